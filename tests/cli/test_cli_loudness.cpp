// quavera-cli loudness as a script sees it: JSON on standard output for many files in one
// call, an error entry and exit status 1 for a file that cannot be decoded, and the library
// run with its progress on standard error.
#include "support/audio_fixtures.h"
#include "support/cli_runner.h"

#include <cmath>
#include <sys/stat.h>

// Tests on real audio made with ffmpeg in a temporary directory. Each runs quavera-cli as a
// process and compares its figures with levels known from how the sound was made, within a
// tolerance, since encoding and measuring are not exact.
class TestCliLoudness : public QObject {
    Q_OBJECT
private slots:
    // Two good files and one that cannot be decoded go into a single call, so the test covers the
    // figures, the order of the entries and a partial failure at once.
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
        // Nothing ever writes to this named pipe, so a plain open for reading would wait for ever.
        // The command has to report it as an error and still finish.
        QCOMPARE(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);

        const fixtures::CliRun run =
            fixtures::run_cli({QStringLiteral("loudness"), loud, quiet, pipe,
                               QStringLiteral("--target"), QStringLiteral("-14")});
        QVERIFY(run.finished);
        // One bad file is enough for status 1, though the other two are measured and listed.
        QCOMPARE(run.code, 1);
        QJsonParseError error;
        const QJsonArray results = QJsonDocument::fromJson(run.out.toUtf8(), &error).array();
        QVERIFY2(error.error == QJsonParseError::NoError, qUtf8Printable(run.out));
        // One entry for each argument, in the order given: the failed file keeps its place as the
        // third.
        QCOMPARE(results.size(), 3);
        const QJsonObject first = results[0].toObject();
        const QJsonObject second = results[1].toObject();
        QCOMPARE(first[QStringLiteral("file")].toString(), loud);
        // ffmpeg's tone is 18 dB below full scale: both songs are far from their peak limit.
        for (const QJsonObject &song : {first, second})
            QVERIFY(std::fabs(song[QStringLiteral("lufs")].toDouble() +
                              song[QStringLiteral("gain")].toDouble() + 14.0) < 0.02);
        // The two tones were made 29 dB apart; asking for more than 25 leaves room for the MP3
        // encoding.
        QVERIFY(first[QStringLiteral("lufs")].toDouble() >
                second[QStringLiteral("lufs")].toDouble() + 25);
        // The tone's amplitude is 0.125, and -1 dB multiplies it by 10^-0.05, about 0.891, which
        // gives a peak of about 0.111.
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
        // The loudness run takes its songs from the database, so the music has to be scanned into
        // it first.
        QCOMPARE(fixtures::run_cli({QStringLiteral("scan"), music, QStringLiteral("--db"), db,
                                    QStringLiteral("--no-pause")})
                     .code,
                 0);

        const QStringList args = {QStringLiteral("loudness"), QStringLiteral("--scan"),
                                  QStringLiteral("--db"), db, QStringLiteral("--no-pause")};
        const fixtures::CliRun first = fixtures::run_cli(args);
        QCOMPARE(first.code, 0);
        // Standard output holds the result alone, so a script can read it; the progress goes to
        // standard error.
        QCOMPARE(first.out, QStringLiteral("stored 2\n"));
        QVERIFY2(first.err.contains(QStringLiteral("Loudness: 2/2")), qUtf8Printable(first.err));
        // The same call again finds both songs already measured and stores nothing.
        QCOMPARE(fixtures::run_cli(args).out, QStringLiteral("stored 0\n"));
    }

    // Songs from -36 to -8 LUFS, rendered as the hall plays them with the target -18, come out
    // at the target; a song whose peak allows less is lifted as far as its peak allows, and
    // both the render and the measurement say so.
    void rendered_songs_meet_the_target()
    {
        QTemporaryDir dir;
        const QString music = dir.filePath(QStringLiteral("music"));
        QVERIFY(QDir().mkpath(music));
        const QString db = dir.filePath(QStringLiteral("local.db"));
        // Renders an ffmpeg lavfi source to a stereo file and returns whether ffmpeg ended with 0.
        // With -nostdin it does not read the test's own input.
        const auto make = [](const QString &path, const QString &source) {
            return fixtures::run_tool(QStringLiteral("ffmpeg"),
                                      {QStringLiteral("-nostdin"), QStringLiteral("-y"),
                                       QStringLiteral("-v"), QStringLiteral("error"),
                                       QStringLiteral("-f"), QStringLiteral("lavfi"),
                                       QStringLiteral("-i"), source, QStringLiteral("-ac"),
                                       QStringLiteral("2"), path}) == 0;
        };
        struct Song {
            QString name;
            QString source;
        };
        // Pink noise of amplitude 0.34 is about -24 LUFS, a 997 Hz sine 8 dB below full scale
        // about -8 LUFS; the last is a quiet tone with a click every second near full scale.
        const auto pink = [](double lufs) {
            // 20 dB is a factor of 10 in amplitude, so -36 LUFS, 12 dB below the reference, gives
            // 0.34 * 10^-0.6, about 0.0854. The fixed seed makes the noise the same on every run.
            return QStringLiteral("anoisesrc=color=pink:d=4:seed=5:a=%1")
                .arg(0.34 * std::pow(10.0, (lufs + 24.0) / 20.0), 0, 'f', 4);
        };
        // Amplitude 0.25 is about 12 dB below full scale and 0.398 about 8 dB. In the last source
        // lt(...) is 1 for the first 2 ms of each second, about 88 samples, and 0 otherwise. Its
        // commas are escaped because a bare comma would end the filter.
        const QList<Song> songs{
            {QStringLiteral("m36.wav"), pink(-36)},
            {QStringLiteral("m32.wav"), pink(-32)},
            {QStringLiteral("m24.wav"), pink(-24)},
            {QStringLiteral("m12.wav"),
             QStringLiteral("aevalsrc=0.25*sin(2*PI*997*t):s=44100:d=4")},
            {QStringLiteral("m8.wav"),
             QStringLiteral("aevalsrc=0.398*sin(2*PI*997*t):s=44100:d=4")},
            {QStringLiteral("clicks.wav"),
             QStringLiteral("aevalsrc=0.02*sin(2*PI*440*t)+0.9*lt(mod(t\\,1)\\,0.002):"
                            "s=44100:d=4")},
        };
        for (const Song &song : songs)
            QVERIFY(make(music + QLatin1Char('/') + song.name, song.source));
        QCOMPARE(fixtures::run_cli({QStringLiteral("scan"), music, QStringLiteral("--db"), db,
                                    QStringLiteral("--no-pause")})
                     .code,
                 0);
        // Has to run after the scan and before the renders, which are given the same database and
        // must find the songs there with their loudness.
        QCOMPARE(fixtures::run_cli({QStringLiteral("loudness"), QStringLiteral("--scan"),
                                    QStringLiteral("--db"), db, QStringLiteral("--no-pause")})
                     .code,
                 0);
        for (const Song &entry : songs) {
            const QString song = music + QLatin1Char('/') + entry.name;
            const QString out = dir.filePath(QStringLiteral("out-") + entry.name);
            const fixtures::CliRun render = fixtures::run_cli(
                {QStringLiteral("render"), song, out, QStringLiteral("--song"),
                 QStringLiteral("--level"), QStringLiteral("-18"), QStringLiteral("--db"), db});
            QVERIFY2(render.code == 0, qUtf8Printable(render.err));
            QVERIFY2(render.err.contains(QStringLiteral("Levelled")), qUtf8Printable(render.err));
            // Measures the original and the render in one call with the same target, so entry 0 is
            // before and entry 1 after.
            const fixtures::CliRun measured =
                fixtures::run_cli({QStringLiteral("loudness"), song, out,
                                   QStringLiteral("--target"), QStringLiteral("-18")});
            const QJsonArray results = QJsonDocument::fromJson(measured.out.toUtf8()).array();
            QCOMPARE(results.size(), 2);
            const QJsonObject before = results[0].toObject();
            const double lufs = before[QStringLiteral("lufs")].toDouble();
            const double gain = before[QStringLiteral("gain")].toDouble();
            const double after = results[1].toObject()[QStringLiteral("lufs")].toDouble();
            // Gathers the figures and the render's own messages, so a failed check shows which
            // song it was and by how much it missed.
            const QString seen = QStringLiteral("%1: %2 LUFS, gain %3, became %4\n%5")
                                     .arg(entry.name)
                                     .arg(lufs)
                                     .arg(gain)
                                     .arg(after)
                                     .arg(render.err);
            // The field is there only for a song that was held back. The clicks reach about 0.92,
            // which leaves less than 1 dB to full scale, while the quiet tone between them asks
            // for far more.
            if (before.contains(QStringLiteral("limited_by"))) {
                // Held back by its peak: lifted by what the peak allows, and told.
                QCOMPARE(before[QStringLiteral("limited_by")].toString(), QStringLiteral("peak"));
                // Requires the limit to cost more than 1 dB, so a mere rounding difference does
                // not pass as one.
                QVERIFY2(gain < before[QStringLiteral("wanted_gain")].toDouble() - 1.0,
                         qUtf8Printable(seen));
                QVERIFY2(render.err.contains(QStringLiteral("peak")), qUtf8Printable(seen));
                // Such a song misses the target, but it must land where the reported gain says,
                // within 0.5 dB.
                QVERIFY2(std::fabs(after - (lufs + gain)) < 0.5, qUtf8Printable(seen));
            } else {
                // Within 0.5 dB of -18, whether lifted or lowered: m8.wav has to come down by
                // about 10 dB.
                QVERIFY2(std::fabs(after + 18.0) < 0.5, qUtf8Printable(seen));
            }
        }
        // The loop accepts either branch for any song, so it would pass even if none were limited.
        // This makes sure that the clicks are. It searches the raw text, so the space after the
        // colon matters.
        const fixtures::CliRun clicks =
            fixtures::run_cli({QStringLiteral("loudness"), music + QStringLiteral("/clicks.wav")});
        QVERIFY2(clicks.out.contains(QStringLiteral("\"limited_by\": \"peak\"")),
                 qUtf8Printable(clicks.out));
    }

    // FFmpeg's own messages stay off standard error: a damaged file gives one line at most.
    void damaged_file_gives_one_line()
    {
        QTemporaryDir dir;
        const QString song = dir.filePath(QStringLiteral("damaged.mp3"));
        QVERIFY(fixtures::make_tone(song, 6));
        QFile file(song);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QByteArray bytes = file.readAll();
        // Overwrites every seventh byte from 2000 on and leaves the start of the file as it was.
        // The value is the low eight bits of i * 31, so the damage is the same for the same file:
        // at 2000 it is 62000 modulo 256, which is 48.
        for (qsizetype i = 2000; i < bytes.size(); i += 7)
            bytes[i] = char(i * 31);
        // readAll has left the position at the end, where the write would append a damaged copy
        // and keep the good one. From 0 it replaces the whole file, as the length is unchanged.
        QVERIFY(file.seek(0));
        file.write(bytes);
        // Flushes the damaged bytes to disk before the CLI opens the file by name.
        file.close();
        // The exit code is left open, since a decoder may or may not get through such a file. What
        // counts is that the run ends and stays quiet.
        const fixtures::CliRun run = fixtures::run_cli({QStringLiteral("loudness"), song});
        QVERIFY(run.finished);
        QVERIFY2(run.err.count(QLatin1Char('\n')) <= 1, qUtf8Printable(run.err));
        // bpm has to decode the same file and is held to the same limit of one line.
        const fixtures::CliRun bpm = fixtures::run_cli({QStringLiteral("bpm"), song});
        QVERIFY2(bpm.err.count(QLatin1Char('\n')) <= 1, qUtf8Printable(bpm.err));
    }

    // A missing file argument and a target that is no number are both faults of the command line.
    // a.mp3 is never made, so status 2 instead of 1 shows that the arguments are judged before any
    // file is opened.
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
