// quavera-cli loudness as a script sees it: JSON on standard output for many files in one
// call, an error entry and exit status 1 for a file that cannot be decoded, and the library
// run with its progress on standard error.
#include "support/audio_fixtures.h"
#include "support/cli_runner.h"

#include <cmath>
#include <sys/stat.h>

class TestCliLoudness : public QObject {
    Q_OBJECT
private slots:
    void files_give_lufs_peak_and_gain()
    {
        QTemporaryDir dir;
        const QString loud = dir.filePath(QStringLiteral("loud.flac"));
        const QString quiet = dir.filePath(QStringLiteral("quiet.mp3"));
        QVERIFY(fixtures::make_tone(loud, 2, 440,
                                    {QStringLiteral("-af"), QStringLiteral("volume=-1dB")}));
        QVERIFY(fixtures::make_tone(quiet, 2, 440,
                                    {QStringLiteral("-af"), QStringLiteral("volume=-30dB")}));
        const QString pipe = dir.filePath(QStringLiteral("pipe.mp3"));
        QCOMPARE(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);

        const fixtures::CliRun run =
            fixtures::run_cli({QStringLiteral("loudness"), loud, quiet, pipe,
                               QStringLiteral("--target"), QStringLiteral("-14")});
        QVERIFY(run.finished);
        QCOMPARE(run.code, 1);
        QJsonParseError error;
        const QJsonArray results = QJsonDocument::fromJson(run.out.toUtf8(), &error).array();
        QVERIFY2(error.error == QJsonParseError::NoError, qUtf8Printable(run.out));
        QCOMPARE(results.size(), 3);
        const QJsonObject first = results[0].toObject();
        const QJsonObject second = results[1].toObject();
        QCOMPARE(first[QStringLiteral("file")].toString(), loud);
        // ffmpeg's tone is 18 dB below full scale: both songs are far from their peak limit.
        for (const QJsonObject &song : {first, second})
            QVERIFY(std::fabs(song[QStringLiteral("lufs")].toDouble() +
                              song[QStringLiteral("gain")].toDouble() + 14.0) < 0.02);
        QVERIFY(first[QStringLiteral("lufs")].toDouble() >
                second[QStringLiteral("lufs")].toDouble() + 25);
        QVERIFY(std::fabs(first[QStringLiteral("peak")].toDouble() - 0.125 * std::pow(10, -0.05)) <
                0.01);
        QCOMPARE(second[QStringLiteral("target")].toDouble(), -14.0);
        QVERIFY(results[2].toObject().contains(QStringLiteral("error")));
        QVERIFY(run.err.contains(pipe));
    }

    void scan_fills_the_library_with_progress_on_standard_error()
    {
        QTemporaryDir dir;
        const QString music = dir.filePath(QStringLiteral("music"));
        QVERIFY(QDir().mkpath(music));
        QVERIFY(fixtures::make_tone(music + QStringLiteral("/a.mp3"), 1));
        QVERIFY(fixtures::make_tone(music + QStringLiteral("/b.flac"), 1));
        const QString db = dir.filePath(QStringLiteral("local.db"));
        QCOMPARE(fixtures::run_cli({QStringLiteral("scan"), music, QStringLiteral("--db"), db,
                                    QStringLiteral("--no-pause")})
                     .code,
                 0);

        const QStringList args = {QStringLiteral("loudness"), QStringLiteral("--scan"),
                                  QStringLiteral("--db"), db, QStringLiteral("--no-pause")};
        const fixtures::CliRun first = fixtures::run_cli(args);
        QCOMPARE(first.code, 0);
        QCOMPARE(first.out, QStringLiteral("stored 2\n"));
        QVERIFY2(first.err.contains(QStringLiteral("Lydstyrke: 2/2")), qUtf8Printable(first.err));
        QCOMPARE(fixtures::run_cli(args).out, QStringLiteral("stored 0\n"));
    }

    // A loud and a quiet song, rendered as the hall plays them with the target -18, come out
    // equally loud.
    void rendered_songs_meet_the_target()
    {
        QTemporaryDir dir;
        const QString music = dir.filePath(QStringLiteral("music"));
        QVERIFY(QDir().mkpath(music));
        const QString db = dir.filePath(QStringLiteral("local.db"));
        const auto make = [](const QString &path, const QString &source) {
            return fixtures::run_tool(QStringLiteral("ffmpeg"),
                                      {QStringLiteral("-nostdin"), QStringLiteral("-y"),
                                       QStringLiteral("-v"), QStringLiteral("error"),
                                       QStringLiteral("-f"), QStringLiteral("lavfi"),
                                       QStringLiteral("-i"), source, QStringLiteral("-ac"),
                                       QStringLiteral("2"), path}) == 0;
        };
        // About -8 LUFS (a 1 kHz sine 8 dB below full scale) and -24 LUFS (pink noise).
        const QString loud = music + QStringLiteral("/loud.wav");
        const QString quiet = music + QStringLiteral("/quiet.wav");
        QVERIFY(make(loud, QStringLiteral("aevalsrc=0.398*sin(2*PI*997*t):s=44100:d=4")));
        QVERIFY(make(quiet, QStringLiteral("anoisesrc=color=pink:d=4:seed=5:a=0.34")));
        QCOMPARE(fixtures::run_cli({QStringLiteral("scan"), music, QStringLiteral("--db"), db,
                                    QStringLiteral("--no-pause")})
                     .code,
                 0);
        QCOMPARE(fixtures::run_cli({QStringLiteral("loudness"), QStringLiteral("--scan"),
                                    QStringLiteral("--db"), db, QStringLiteral("--no-pause")})
                     .code,
                 0);
        for (const QString &song : {loud, quiet}) {
            const QString out =
                dir.filePath(QFileInfo(song).baseName() + QStringLiteral("-out.wav"));
            const fixtures::CliRun render = fixtures::run_cli(
                {QStringLiteral("render"), song, out, QStringLiteral("--song"),
                 QStringLiteral("--level"), QStringLiteral("-18"), QStringLiteral("--db"), db});
            QVERIFY2(render.code == 0, qUtf8Printable(render.err));
            QVERIFY2(render.err.contains(QStringLiteral("Udlignet")), qUtf8Printable(render.err));
            const fixtures::CliRun measured =
                fixtures::run_cli({QStringLiteral("loudness"), song, out});
            const QJsonArray results = QJsonDocument::fromJson(measured.out.toUtf8()).array();
            QCOMPARE(results.size(), 2);
            const double before = results[0].toObject()[QStringLiteral("lufs")].toDouble();
            const double after = results[1].toObject()[QStringLiteral("lufs")].toDouble();
            QVERIFY2(std::fabs(after + 18.0) < 0.5,
                     qUtf8Printable(
                         QStringLiteral("%1: %2 LUFS became %3").arg(song).arg(before).arg(after)));
        }
    }

    void usage_errors_exit_with_2()
    {
        QCOMPARE(fixtures::run_cli({QStringLiteral("loudness")}).code, 2);
        QCOMPARE(fixtures::run_cli({QStringLiteral("loudness"), QStringLiteral("a.mp3"),
                                    QStringLiteral("--target"), QStringLiteral("loud")})
                     .code,
                 2);
    }
};

QTEST_GUILESS_MAIN(TestCliLoudness)
#include "test_cli_loudness.moc"
