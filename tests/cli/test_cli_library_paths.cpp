// Library folders are registered by their absolute, canonical path: a relative path, a link
// and the real path are one folder, registered (and so scanned) once.
#include "local/db/local_db.h"
#include "support/cli_runner.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace {

int cli(const QStringList &args, const QString &working_dir, QString *out)
{
    fixtures::CliOptions options;
    options.working_dir = working_dir;
    const fixtures::CliRun run = fixtures::run_cli(args, options);
    *out = run.out + run.err;
    return run.code;
}

}  // namespace

class TestCliLibraryPaths : public QObject {
    Q_OBJECT
private slots:
    void one_folder_under_several_spellings()
    {
        QTemporaryDir dir;
        const QString real = QDir(dir.path()).canonicalPath() + QStringLiteral("/lib2k");
        QVERIFY(QDir().mkpath(real));
        QVERIFY(QFile::link(real, dir.filePath(QStringLiteral("link2k"))));
        const QString db = dir.filePath(QStringLiteral("local.db"));
        QString out;

        QCOMPARE(cli({"library", "add", "lib2k", "--db", db}, dir.path(), &out), 0);
        QVERIFY2(out.contains(QStringLiteral("Added: ") + real), qPrintable(out));
        QCOMPARE(cli({"library", "add", "link2k/", "--db", db}, dir.path(), &out), 0);
        QVERIFY2(out.contains(QStringLiteral("Already registered: ") + real), qPrintable(out));
        QCOMPARE(get_libraries(db).size(), 1);
        QCOMPARE(get_libraries(db).first().path, real);

        // A folder an earlier version stored through its link is recognised too.
        get_db(db, [&](DbConnection &c) {
            c.execute(QStringLiteral("UPDATE libraries SET path = ?"),
                      {dir.filePath(QStringLiteral("link2k"))});
        });
        QCOMPARE(cli({"library", "add", real, "--db", db}, dir.path(), &out), 0);
        QVERIFY2(out.contains(QStringLiteral("Already registered as ")), qPrintable(out));
        QCOMPARE(get_libraries(db).size(), 1);
        QCOMPARE(cli({"library", "remove", "lib2k", "--db", db}, dir.path(), &out), 0);
        QVERIFY(get_libraries(db).isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestCliLibraryPaths)
#include "test_cli_library_paths.moc"
