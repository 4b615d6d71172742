// What a later start hands the running player: its files, whatever characters their paths
// hold, and in their order, before the request for the window.
#include "core/single_instance.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <thread>

class TestSingleInstance : public QObject {
    Q_OBJECT
private slots:
    void files_reach_the_running_player()
    {
        QTemporaryDir dir;
        const QString db = dir.filePath(QStringLiteral("local.db"));
        SingleInstance running(db);
        QCOMPARE(running.start(), SingleInstance::Outcome::First);
        QSignalSpy files(&running, &SingleInstance::files_handed_over);
        QSignalSpy raised(&running, &SingleInstance::activation_requested);

        const QStringList handed{
            QStringLiteral("/music/Boots & Spurs.mp3"),
            QStringLiteral("/music/ÆØÅ 100%/line\nbreak.flac"),
            QStringLiteral("/lists/evening.m3u8"),
        };
        // The later start blocks until it is answered, so it runs beside this thread's loop.
        std::atomic<int> outcome{-1};
        std::thread later([&] {
            SingleInstance second(db);
            outcome = int(second.start(handed));
        });
        QTRY_VERIFY_WITH_TIMEOUT(outcome != -1, 20000);
        later.join();
        QCOMPARE(outcome.load(), int(SingleInstance::Outcome::HandedOver));
        QCOMPARE(files.size(), 1);
        QCOMPARE(files.first().first().toStringList(), handed);
        QCOMPARE(raised.size(), 1);

        // Without files the window is asked for as before, and no file list is sent.
        std::thread plain([&] {
            SingleInstance second(db);
            outcome = int(second.start());
        });
        QTRY_COMPARE_WITH_TIMEOUT(raised.size(), 2, 20000);
        plain.join();
        QCOMPARE(files.size(), 1);
    }
};

QTEST_GUILESS_MAIN(TestSingleInstance)
#include "test_single_instance.moc"
