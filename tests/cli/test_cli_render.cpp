#include "local/adjustments_ops.h"
#include "local/bpm.h"
#include "local/db/local_db.h"
#include "support/audio_fixtures.h"
#include "support/cli_runner.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <unistd.h>
#include <vector>

// What "render" writes is what the hall hears: generated click tracks over a steady tone go
// through the player and come back measured here, by the program's own tempo analysis and by
// the samples themselves. Renders run at the pace of playback, so the clips are short.

namespace {

constexpr int RATE = 44100;

// The samples of a 16-bit stereo WAV as written by render, mixed to mono in -1..1.
std::vector<double> mono_samples(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    std::vector<double> mono;
    const auto *pcm = reinterpret_cast<const qint16 *>(bytes.constData() + 44);
    const qsizetype frames = (bytes.size() - 44) / 4;
    mono.reserve(size_t(frames));
    for (qsizetype i = 0; i < frames; ++i)
        mono.push_back((pcm[2 * i] + pcm[2 * i + 1]) / 65536.0);
    return mono;
}

double rms(const std::vector<double> &samples, double from_s, double to_s)
{
    const size_t from = size_t(from_s * RATE);
    const size_t to = std::min(samples.size(), size_t(to_s * RATE));
    double sum = 0;
    for (size_t i = from; i < to; ++i)
        sum += samples[i] * samples[i];
    return to > from ? std::sqrt(sum / double(to - from)) : 0.0;
}

// The strongest frequency between low and high (0.5 Hz steps) over one second of the samples,
// by the Goertzel recurrence: a small Fourier transform of just the band that matters.
double strongest_hz(const std::vector<double> &samples, double from_s, double low, double high)
{
    const size_t from = size_t(from_s * RATE);
    const size_t to = std::min(samples.size(), from + RATE);
    double best_hz = 0;
    double best_power = -1;
    for (double hz = low; hz <= high; hz += 0.5) {
        const double coefficient = 2.0 * std::cos(2.0 * M_PI * hz / RATE);
        double s1 = 0, s2 = 0;
        for (size_t i = from; i < to; ++i) {
            const double s0 = samples[i] + coefficient * s1 - s2;
            s2 = s1;
            s1 = s0;
        }
        const double power = s1 * s1 + s2 * s2 - coefficient * s1 * s2;
        if (power > best_power) {
            best_power = power;
            best_hz = hz;
        }
    }
    return best_hz;
}

// Where in the chirp the 100 ms of samples from from_s come from: the pitch, measured between
// the first and last rising zero crossing, read back as a time.
double chirp_time_at(const std::vector<double> &samples, double from_s)
{
    const size_t from = size_t(from_s * RATE);
    const size_t to = std::min(samples.size(), from + RATE / 10);
    double first = -1, last = -1;
    int crossings = 0;
    for (size_t i = from + 1; i < to; ++i) {
        if (samples[i - 1] <= 0 && samples[i] > 0) {
            const double at = double(i - 1) + -samples[i - 1] / (samples[i] - samples[i - 1]);
            if (first < 0)
                first = at;
            last = at;
            ++crossings;
        }
    }
    if (crossings < 3)
        return -1;
    const double hz = (crossings - 1) / ((last - first) / RATE);
    return (hz - 200.0) / 20.0 - 0.05;
}

fixtures::CliRun render(const QStringList &args)
{
    fixtures::CliOptions options;
    options.environment.insert(QStringLiteral("QUAVERA_VLC_ARGS"), QStringLiteral("--aout=adummy"));
    return fixtures::run_cli(QStringList{QStringLiteral("render")} + args, options);
}

}  // namespace

class TestCliRender : public QObject {
    Q_OBJECT

    QTemporaryDir _dir;
    QString _clicks;

private slots:
    void initTestCase()
    {
        _clicks = _dir.filePath(QStringLiteral("clicks.wav"));
        QVERIFY(fixtures::make_clicks_over_tone(_clicks, 9, 120, 440));
    }

    // The tempo changes by the factor and the pitch does not; the part between start and end
    // lasts its length divided by the factor.
    void tempo_changes_and_pitch_stays_data()
    {
        QTest::addColumn<double>("factor");
        QTest::newRow("walk-through at 85 %") << 0.85;
        QTest::newRow("faster at 115 %") << 1.15;
    }

    void tempo_changes_and_pitch_stays()
    {
        QFETCH(double, factor);
        const QString out = _dir.filePath(QStringLiteral("tempo-%1.wav").arg(factor));
        const fixtures::CliRun run =
            render({_clicks, out, QStringLiteral("--tempo"), QString::number(factor),
                    QStringLiteral("--start"), QStringLiteral("1"), QStringLiteral("--end"),
                    QStringLiteral("8")});
        QVERIFY2(run.code == 0, qPrintable(run.err));

        const std::vector<double> samples = mono_samples(out);
        const double seconds = double(samples.size()) / RATE;
        QVERIFY2(std::abs(seconds - 7.0 / factor) <= 0.050, qPrintable(QString::number(seconds)));

        const std::optional<double> bpm = analyze_bpm(out);
        QVERIFY(bpm);
        QVERIFY2(std::abs(*bpm - 120.0 * factor) <= 120.0 * factor * 0.005,
                 qPrintable(QString::number(*bpm)));

        const double hz = strongest_hz(samples, seconds / 2, 300, 600);
        QVERIFY2(std::abs(hz - 440.0) <= 4.4, qPrintable(QString::number(hz)));
    }

    // Fades rise and fall over their length, and the gain lands on the level in between.
    void fades_and_gain()
    {
        const QString tone = _dir.filePath(QStringLiteral("tone.wav"));
        QVERIFY(fixtures::make_tone(tone, 5, 440, {QStringLiteral("-ac"), QStringLiteral("2")}));
        const QString out = _dir.filePath(QStringLiteral("faded.wav"));
        const fixtures::CliRun run =
            render({tone, out, QStringLiteral("--end"), QStringLiteral("4"),
                    QStringLiteral("--fade-in"), QStringLiteral("1"), QStringLiteral("--fade-out"),
                    QStringLiteral("1"), QStringLiteral("--gain"), QStringLiteral("-6")});
        QVERIFY2(run.code == 0, qPrintable(run.err));
        const std::vector<double> samples = mono_samples(out);
        const std::vector<double> source = mono_samples(tone);
        const double seconds = double(samples.size()) / RATE;
        QVERIFY2(std::abs(seconds - 4.0) <= 0.050, qPrintable(QString::number(seconds)));

        // Quarter-second steps: each louder than the one before during the fade-in, each
        // quieter during the fade-out, and the first and last nearly silent.
        const double full = rms(samples, 1.5, 2.5);
        QList<double> in, out_steps;
        for (int i = 0; i < 4; ++i) {
            in << rms(samples, i * 0.25, (i + 1) * 0.25);
            out_steps << rms(samples, 3.0 + i * 0.25, 3.0 + (i + 1) * 0.25);
        }
        for (int i = 1; i < 4; ++i) {
            QVERIFY2(in[i] > in[i - 1], qPrintable(QString::number(i)));
            QVERIFY2(out_steps[i] < out_steps[i - 1], qPrintable(QString::number(i)));
        }
        QVERIFY(in[0] < full * 0.5);
        QVERIFY(out_steps[3] < full * 0.5);

        const double gain_db = 20.0 * std::log10(full / rms(source, 1.5, 2.5));
        QVERIFY2(std::abs(gain_db - -6.0) <= 0.2, qPrintable(QString::number(gain_db)));
    }

    // --song starts from the song's stored adjustments; an option given beside it wins.
    void stored_adjustments_of_the_song()
    {
        const QString db = _dir.filePath(QStringLiteral("local.db"));
        init_db(db);
        {
            auto c = get_db(db);
            c.execute(QStringLiteral("INSERT INTO songs (id, title) VALUES ('s1', 'Clicks')"));
            c.execute(QStringLiteral("INSERT INTO files (id, song_id, local_path) VALUES "
                                     "('f1', 's1', ?)"),
                      {_clicks});
            c.commit();
        }
        QVERIFY(set_song_adjustments(QStringLiteral("s1"),
                                     SongAdjustments{1.0, 3000, 5000, 0, 0, 0.0}, db));
        const QString out = _dir.filePath(QStringLiteral("song.wav"));
        const fixtures::CliRun run =
            render({_clicks, out, QStringLiteral("--song"), QStringLiteral("--db"), db,
                    QStringLiteral("--end"), QStringLiteral("6")});
        QVERIFY2(run.code == 0, qPrintable(run.err));
        const double seconds = double(mono_samples(out).size()) / RATE;
        QVERIFY2(std::abs(seconds - 3.0) <= 0.050, qPrintable(QString::number(seconds)));
        // A file the library does not hold has nothing stored to start from.
        QCOMPARE(render({_dir.filePath(QStringLiteral("faded.wav")), out, QStringLiteral("--song"),
                         QStringLiteral("--db"), db})
                     .code,
                 1);
    }

    // The part between start and end of every format the library takes: it begins where the
    // start says (formats whose seeking is coarse included) and lasts end - start.
    void cut_lands_on_the_start_and_end_data()
    {
        QTest::addColumn<QString>("extension");
        QTest::addColumn<QStringList>("codec");
        QTest::newRow("MP3, 128 kbit/s CBR") << "mp3" << QStringList{"-b:a", "128k"};
        QTest::newRow("Ogg Vorbis") << "ogg" << QStringList{};
        QTest::newRow("FLAC") << "flac" << QStringList{};
        QTest::newRow("M4A") << "m4a" << QStringList{};
        QTest::newRow("Opus") << "opus" << QStringList{};
        QTest::newRow("WAV") << "wav" << QStringList{};
    }

    void cut_lands_on_the_start_and_end()
    {
        QFETCH(QString, extension);
        QFETCH(QStringList, codec);
        const QString song = _dir.filePath(QStringLiteral("chirp.") + extension);
        QVERIFY(fixtures::make_chirp(song, 40, codec));
        const QString out =
            _dir.filePath(QStringLiteral("cut-") + extension + QStringLiteral(".wav"));
        const fixtures::CliRun run =
            render({song, out, QStringLiteral("--start"), QStringLiteral("30"),
                    QStringLiteral("--end"), QStringLiteral("33")});
        QVERIFY2(run.code == 0, qPrintable(run.err));
        const std::vector<double> samples = mono_samples(out);
        const double seconds = double(samples.size()) / RATE;
        QVERIFY2(std::abs(seconds - 3.0) <= 0.050, qPrintable(QString::number(seconds)));
        // Measured from the tenth second on: a decoder's first frame after a seek can be out
        // of tune (MP3's bit reservoir, Opus's pre-roll).
        const double begins = chirp_time_at(samples, 0.1) - 0.1;
        QVERIFY2(std::abs(begins - 30.0) <= 0.100, qPrintable(QString::number(begins)));
        const double later = chirp_time_at(samples, 2.0);
        QVERIFY2(std::abs(later - 32.0) <= 0.100, qPrintable(QString::number(later)));
    }

    // The input is never written over, under its own name or another; an existing output only
    // with --force; and a render that fails leaves nothing behind.
    void output_never_harms_what_is_there()
    {
        QTemporaryDir dir;
        const QString song = dir.filePath(QStringLiteral("song.wav"));
        QVERIFY(fixtures::make_tone(song, 2));
        const auto contents = [](const QString &path) {
            QFile file(path);
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        };
        const QByteArray original = contents(song);
        QVERIFY(original.size() > 44);

        const QString link = dir.filePath(QStringLiteral("link.wav"));
        QCOMPARE(::link(QFile::encodeName(song).constData(), QFile::encodeName(link).constData()),
                 0);
        for (const QStringList &args :
             {QStringList{song, song}, QStringList{song, song, QStringLiteral("--force")},
              QStringList{song, link, QStringLiteral("--force")},
              QStringList{song, dir.filePath(QStringLiteral("./song.wav")),
                          QStringLiteral("--force")}}) {
            const fixtures::CliRun run = render(args);
            QVERIFY2(run.code == 1, qPrintable(args.join(QLatin1Char(' '))));
            QVERIFY2(!run.err.isEmpty(), qPrintable(args.join(QLatin1Char(' '))));
            QCOMPARE(contents(song), original);
        }

        const QString existing = dir.filePath(QStringLiteral("existing.wav"));
        QVERIFY(fixtures::make_tone(existing, 1));
        const QByteArray before = contents(existing);
        QCOMPARE(render({song, existing}).code, 1);
        QCOMPARE(contents(existing), before);
        const fixtures::CliRun forced = render({song, existing, QStringLiteral("--end"),
                                                QStringLiteral("0.5"), QStringLiteral("--force")});
        QVERIFY2(forced.code == 0, qPrintable(forced.err));
        QVERIFY(contents(existing) != before);

        // A file that is no audio fails; neither the output nor a half-written temporary
        // file is left.
        const QString junk = dir.filePath(QStringLiteral("junk.wav"));
        {
            QFile file(junk);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(QByteArray(4096, 'x'));
        }
        QCOMPARE(render({junk, dir.filePath(QStringLiteral("out.wav"))}).code, 1);
        QCOMPARE(QDir(dir.path()).entryList({QStringLiteral("out.wav*")}, QDir::Files),
                 QStringList());
    }

    void wrong_arguments_are_refused_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("code");
        QTest::newRow("no output") << QStringList{QStringLiteral("a.wav")} << 2;
        QTest::newRow("tempo not a number")
            << QStringList{QStringLiteral("a.wav"), QStringLiteral("b.wav"),
                           QStringLiteral("--tempo"), QStringLiteral("fast")}
            << 2;
        QTest::newRow("missing file")
            << QStringList{QStringLiteral("/nonexistent/a.wav"), QStringLiteral("b.wav")} << 1;
    }

    void wrong_arguments_are_refused()
    {
        QFETCH(QStringList, args);
        QFETCH(int, code);
        QCOMPARE(render(args).code, code);
    }
};

QTEST_GUILESS_MAIN(TestCliRender)
#include "test_cli_render.moc"
