// With the usual umask 022 the program's folder and files (the library, the log, the settings
// with the AcoustID key, the copy kept before a schema upgrade) are the user's alone: made so
// when they are new, and tightened at start when an earlier version left them open.
#include "core/app_logger.h"
#include "core/settings_store.h"
#include "local/db/db_schema_upgrade.h"
#include "local/db/local_db.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QtTest>

#include <sys/stat.h>

namespace {

// The permission bits, as ls shows them in octal.
int mode_of(const QString &path)
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return -1;
    return int(info.st_mode & 0777);
}

QString folder()
{
    return QDir::homePath() + QStringLiteral("/.quavera");
}

QString settings_file()
{
    return QSettings(QLatin1String(SETTINGS_ORGANISATION), QLatin1String(SETTINGS_APPLICATION))
        .fileName();
}

}  // namespace

class TestPrivateFiles : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        ::umask(022);
        // Each test binary runs with a home of its own (private_home.sh).
        QVERIFY(!QFileInfo::exists(folder()));
    }

    void new_files_are_the_users_alone()
    {
        QVERIFY(setup_logging());
        init_db(DB_PATH());
        SettingsValues values;
        values.acoustid_api_key = QStringLiteral("Kx9Qw2Lm7Z");
        save_settings(values);
        QString copy;
        {
            DbConnection db = open_db(DB_PATH(), 10000, true);
            copy = db_schema_upgrade::keep_copy(db, DB_PATH(), 1);
        }

        QCOMPARE(mode_of(folder()), 0700);
        for (const QString &path :
             {DB_PATH(), folder() + QStringLiteral("/app.log"), settings_file(), copy})
            QVERIFY2(mode_of(path) == 0600,
                     qPrintable(QStringLiteral("%1: %2").arg(path).arg(mode_of(path), 0, 8)));
    }

    void files_left_open_are_tightened_at_start()
    {
        const QStringList files = {DB_PATH(),
                                   DB_PATH() + QStringLiteral("-wal"),
                                   folder() + QStringLiteral("/app.log"),
                                   folder() + QStringLiteral("/app.log.1"),
                                   DB_PATH() + QStringLiteral(".v3.bak"),
                                   settings_file()};
        for (const QString &path : files) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::Append));
            file.close();
            QVERIFY(::chmod(QFile::encodeName(path).constData(), 0644) == 0);
        }
        QVERIFY(::chmod(QFile::encodeName(folder()).constData(), 0755) == 0);

        QVERIFY(setup_logging());

        QCOMPARE(mode_of(folder()), 0700);
        for (const QString &path : files)
            QVERIFY2(mode_of(path) == 0600,
                     qPrintable(QStringLiteral("%1: %2").arg(path).arg(mode_of(path), 0, 8)));
    }
};

QTEST_GUILESS_MAIN(TestPrivateFiles)
#include "test_private_files.moc"
