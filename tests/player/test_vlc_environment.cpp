// The plug-in path set at start-up for the packaged application.
#include "player/vlc_environment.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

// Builds throwaway folder trees and checks, for each, what prepare_vlc_plugin_path returns and
// what it leaves in VLC_PLUGIN_PATH. The variable belongs to the whole process, so it is unset
// before and after each test function and data row; otherwise a path set by one would reach the
// next as an existing value. The trees live in a QTemporaryDir of the test function, which has to
// outlast every use of the path that make_layout returns.
class TestVlcEnvironment : public QObject {
    Q_OBJECT
private slots:
    void init() { qunsetenv("VLC_PLUGIN_PATH"); }
    void cleanup() { qunsetenv("VLC_PLUGIN_PATH"); }
    void packaged_layout_sets_plugin_path();
    void existing_value_is_left_unchanged();
    void unpackaged_layout_sets_nothing_data();
    void unpackaged_layout_sets_nothing();
};

namespace {

// An executable folder with a "plugins" folder shaped like VLC's, holding the given files.
QString make_layout(const QTemporaryDir &dir, const QStringList &files)
{
    for (const QString &file : files) {
        const QString path = dir.filePath(file);
        // QFile::open does not create missing parent folders, so the path is made first. The files
        // stay empty: only their names and places matter to the checks.
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile out(path);
        out.open(QIODevice::WriteOnly);
    }
    return dir.path();
}

}  // namespace

void TestVlcEnvironment::packaged_layout_sets_plugin_path()
{
    QTemporaryDir dir;
    const QString exe_dir = make_layout(dir, {"plugins/audio_output/libalsa_plugin.so"});
    QVERIFY(has_bundled_vlc_plugins(exe_dir));
    QVERIFY(prepare_vlc_plugin_path(exe_dir));
    QCOMPARE(qEnvironmentVariable("VLC_PLUGIN_PATH"), QDir(exe_dir).filePath("plugins"));
}

void TestVlcEnvironment::existing_value_is_left_unchanged()
{
    QTemporaryDir dir;
    const QString exe_dir = make_layout(dir, {"plugins/codec/libmpg123_plugin.so"});
    qputenv("VLC_PLUGIN_PATH", "/opt/own/vlc/plugins");
    QVERIFY(!prepare_vlc_plugin_path(exe_dir));
    QCOMPARE(qEnvironmentVariable("VLC_PLUGIN_PATH"), QStringLiteral("/opt/own/vlc/plugins"));
}

void TestVlcEnvironment::unpackaged_layout_sets_nothing_data()
{
    QTest::addColumn<QStringList>("files");
    QTest::newRow("no plugins folder") << QStringList{"quavera-player"};
    // A plugins folder is there, but it holds Qt's image formats, so the mere existence of the
    // folder must not count as VLC's.
    QTest::newRow("plugins of something else") << QStringList{"plugins/imageformats/libqjpeg.so"};
}

void TestVlcEnvironment::unpackaged_layout_sets_nothing()
{
    QFETCH(QStringList, files);
    QTemporaryDir dir;
    const QString exe_dir = make_layout(dir, files);
    QVERIFY(!prepare_vlc_plugin_path(exe_dir));
    QVERIFY(!qEnvironmentVariableIsSet("VLC_PLUGIN_PATH"));
    // The build folder of the test itself is not a packaged application either.
    QVERIFY(!prepare_vlc_plugin_path());
    QVERIFY(!qEnvironmentVariableIsSet("VLC_PLUGIN_PATH"));
}

QTEST_GUILESS_MAIN(TestVlcEnvironment)
#include "test_vlc_environment.moc"
