// The window when the library database cannot be opened: it says so, names the file and the
// reason, and offers to try again; it never shows an empty library as if it were the real one.
#include "core/settings_store.h"
#include "ui/main_window.h"

#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QtTest>

class TestMainWindowDb : public QObject {
    Q_OBJECT
private slots:
    void unopenable_database_is_reported_and_retried()
    {
        QTemporaryDir dir;
        const QString db = dir.filePath(QStringLiteral("local.db"));
        QFile damaged(db);
        QVERIFY(damaged.open(QIODevice::WriteOnly));
        damaged.write(QByteArray(8192, '\x42'));
        damaged.close();
        const SettingsValues settings = load_settings_without_password();
        MainWindow window(settings, MainWindowParts::create(settings, db, true));
        window.show();

        QMessageBox *box = nullptr;
        QTRY_VERIFY((box = window.findChild<QMessageBox *>(QStringLiteral("db_failed_box"))));
        QVERIFY2(box->text().contains(db), qPrintable(box->text()));
        QVERIFY2(box->text().contains(QStringLiteral("not a database")), qPrintable(box->text()));
        QVERIFY(window.statusBar()->currentMessage().startsWith(
            QStringLiteral("Databasen kunne ikke åbnes: ")));
        QTest::qWait(300);
        QVERIFY(window.statusBar()->currentMessage().startsWith(
            QStringLiteral("Databasen kunne ikke åbnes: ")));

        // The cause goes away; the try from the box opens the library.
        QVERIFY(QFile::remove(db));
        auto *retry = box->findChild<QPushButton *>(QStringLiteral("db_retry"));
        QVERIFY(retry);
        retry->click();
        QTRY_COMPARE(window.statusBar()->currentMessage(), QStringLiteral("Bibliotek: 0 sange"));
        QVERIFY(!window.findChild<QMessageBox *>(QStringLiteral("db_failed_box")));
    }
};

QTEST_MAIN(TestMainWindowDb)
#include "test_main_window_db.moc"
