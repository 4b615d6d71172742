/*
 * Checks the program's log: which messages reach it, the shape of its lines, when it is moved
 * aside, and what happens when it can't be made. Logging is state of the whole process, so the
 * tests depend on each other. The first one needs a home without a log folder and installs the
 * message filter that later ones rely on. A test that points the log elsewhere must call
 * setup_logging() again before it ends.
 */
#include "core/app_logger.h"

#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

// The part before the dot matters: "local." marks a category as the program's own, and messages
// from other categories stay out of the log.
Q_LOGGING_CATEGORY(lcProbe, "local.probe")

namespace {

// The file is read afresh on each call, so counts taken before and after a message can be
// compared. The empty piece after the last newline is skipped: three messages give three lines. A
// log that can't be opened gives an empty list.
QStringList log_lines()
{
    QFile file(QDir::homePath() + QStringLiteral("/.quavera/app.log"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

}  // namespace

class TestAppLogger : public QObject {
    Q_OBJECT

private slots:
    void creates_folder_and_writes_lines()
    {
        // This holds just once per home, so this test must stay ahead of the others that set up
        // logging there.
        QVERIFY(!QDir(QDir::homePath() + QStringLiteral("/.quavera")).exists());
        QVERIFY(setup_logging());
        install_qt_message_filter();

        qCDebug(lcProbe) << "debug is below the threshold";
        qCInfo(lcProbe, "Database initialiseret");
        qCWarning(lcProbe, "Fil mangler: %s", "sang.mp3");
        qCCritical(lcProbe, "Kunne ikke åbne æøå");

        const QStringList lines = log_lines();
        // Four messages were sent and three lines are expected, since the debug one is below the
        // threshold.
        QCOMPARE(lines.size(), 3);
        const QRegularExpression shape(
            QStringLiteral(R"(^\d\d:\d\d:\d\d \[(INFO|WARNING|ERROR)\] local\.probe: .+$)"));
        for (const QString &line : lines)
            QVERIFY2(shape.match(line).hasMatch(), qPrintable(line));
        QVERIFY(lines[0].endsWith(QStringLiteral("[INFO] local.probe: Database initialiseret")));
        QVERIFY(lines[1].contains(QStringLiteral("[WARNING] local.probe: Fil mangler: sang.mp3")));
        QVERIFY(lines[2].endsWith(QStringLiteral("[ERROR] local.probe: Kunne ikke åbne æøå")));
    }

    void qt_messages_never_reach_the_log()
    {
        const int before = log_lines().size();
        qWarning("QFont::setPointSize: Point size <= 0 (-1)");
        // This text matches none of the filtered fragments, so it has to be kept out because of
        // its category.
        qWarning("some other Qt warning");
        QCOMPARE(log_lines().size(), before);
    }

    void filter_fragments_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("dropped");
        QTest::newRow("registerTimer") << "QObject::registerTimer: timers cannot be set" << true;
        QTest::newRow("scheme") << "Unhandled scheme: smb" << true;
        QTest::newRow("point size") << "Point size <= 0 (0), must be greater than 0" << true;
        QTest::newRow("setPointSize") << "QFont::setPointSize: x" << true;
        QTest::newRow("QFont") << "QFont::fromString: invalid" << true;
        QTest::newRow("stop") << "QObject::killTimer: Timers cannot be stopped from another thread"
                              << true;
        QTest::newRow("start")
            << "QObject::startTimer: Timers cannot be started from another thread" << true;
        QTest::newRow("children")
            << "QObject: Cannot create children for a parent that is in a different thread" << true;
        QTest::newRow("dispatcher")
            << "QSocketNotifier: event dispatcher has already been destroyed" << true;
        QTest::newRow("other") << "QWidget::repaint: Recursive repaint detected" << false;
        // The match is case-sensitive: "QFont::" is dropped, "qfont::" is not.
        QTest::newRow("case differs") << "qfont::something" << false;
    }
    void filter_fragments()
    {
        QFETCH(QString, message);
        QFETCH(bool, dropped);
        QCOMPARE(is_filtered_qt_message(message), dropped);
    }

    void program_categories_data()
    {
        QTest::addColumn<QString>("category");
        QTest::addColumn<bool>("ours");
        QTest::newRow("ui") << "ui.main_window" << true;
        QTest::newRow("local") << "local.local_db" << true;
        QTest::newRow("qt") << "qt.qpa.xcb" << false;
        QTest::newRow("default") << "default" << false;
        // The whole first part must match, so "uix.main" is not taken for "ui".
        QTest::newRow("prefix only") << "uix.main" << false;
    }
    void program_categories()
    {
        QFETCH(QString, category);
        QFETCH(bool, ours);
        QCOMPARE(is_program_category(category.toUtf8().constData()), ours);
    }

    // On Linux a Qt message is printed nowhere; checked in a child so its output can be read.
    void no_qt_message_is_printed()
    {
        // The same function plays both roles. With the variable set it is the child: it sends its
        // messages and returns before it could start another child.
        if (qEnvironmentVariableIsSet("QUAVERA_TEST_CHILD")) {
            setup_logging();
            install_qt_message_filter();
            qWarning("QFont::fromString: invalid description");
            qWarning("plain Qt warning");
            qCritical("plain Qt critical");
            return;
        }
        QProcess child;
        // The variable is added to a copy of the current environment, so the child keeps its HOME
        // and library paths.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QUAVERA_TEST_CHILD"), QStringLiteral("1"));
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("no_qt_message_is_printed"), QStringLiteral("-silent")});
        QVERIFY(child.waitForFinished(30000));
        QCOMPARE(child.exitCode(), 0);
        // Both streams are checked, because Qt's own messages normally go to standard error while
        // the test report goes to standard output.
        const QByteArray out = child.readAllStandardOutput() + child.readAllStandardError();
        QVERIFY2(!out.contains("QFont::") && !out.contains("plain Qt"), out.constData());
    }

    // The log is moved aside once it passes its size, keeping one older file; a log already
    // over the size at start is moved aside too.
    void log_rotates_at_its_size()
    {
        QTemporaryDir dir;
        const QString log = dir.filePath(QStringLiteral("app.log"));
        const QString older = log + QStringLiteral(".1");
        QFile big(log);
        QVERIFY(big.open(QIODevice::WriteOnly));
        big.write(QByteArray(3000, 'o') + '\n');
        big.close();
        // The limit must be set before setup_logging(), which compares the existing file with it.
        // The 3001 bytes are over 2000, so the file is moved aside at once.
        set_log_rotation_bytes(2000);
        QVERIFY(setup_logging(dir.path()));
        QCOMPARE(QFileInfo(older).size(), 3001);
        // A line here is 70 bytes with its newline, so 29 lines, 2030 bytes, pass the limit. That
        // happens three times in 100 lines and leaves 13 lines, 910 bytes, in the current log.
        for (int i = 0; i < 100; ++i)
            qCInfo(lcProbe, "linje %03d med lidt tekst for at fylde op", i);
        // The normal limit comes back before the log does; otherwise the home's log would be
        // measured against 2000 bytes.
        set_log_rotation_bytes(LOG_ROTATION_BYTES);
        QVERIFY(setup_logging());  // back to the private home's log for the other tests

        QVERIFY(QFileInfo(log).size() < 2000);
        QVERIFY(QFileInfo(older).size() >= 2000 && QFileInfo(older).size() < 2100);
        QFile last(log);
        QVERIFY(last.open(QIODevice::ReadOnly));
        QVERIFY(last.readAll().trimmed().endsWith("linje 099 med lidt tekst for at fylde op"));
        // Two files after several moves show that the older one is replaced and not numbered
        // onwards.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files).size(), 2);
    }

    void unwritable_log_folder_does_not_stop_the_program()
    {
        QTemporaryDir dir;
        QFile blocker(dir.filePath(QStringLiteral("not-a-folder")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        // A file where the folder should be: neither the folder nor the log can be made.
        QVERIFY(!setup_logging(blocker.fileName() + QStringLiteral("/.quavera")));
        // After a failed setup the path is empty, so a caller can tell that there is no log.
        // Logging must still be harmless, which the next message tries.
        QCOMPARE(log_file_path(), QString());
        qCInfo(lcProbe, "goes nowhere, and nothing breaks");
        QVERIFY(setup_logging());
    }
};

QTEST_GUILESS_MAIN(TestAppLogger)
#include "test_app_logger.moc"
