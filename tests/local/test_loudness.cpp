// The loudness of audio files: measured on decoded audio and compared with FFmpeg's own
// EBU R128 meter, read from the gain tags other programs wrote, written back as ReplayGain
// tags, and turned into the levelling gain the players apply.
#include "local/loudness.h"
#include "local/tags/tag_reader.h"
#include "local/tags/tag_writer.h"
#include "support/audio_fixtures.h"

#include <cmath>
#include <limits>

using Tags = QMap<QString, QString>;

namespace {

// FFmpeg's ebur128 filter's integrated loudness of the file, with the three decimals of its
// frame metadata (its summary line rounds to one), from the last frame, which has seen all; a
// mono file counts as dual mono, as the player measures it.
double ffmpeg_lufs(const QString &path)
{
    // ametadata prints the running loudness of each frame to standard output, and the null muxer
    // throws the audio away. framelog=verbose moves the filter's own frame lines to a log level
    // that "-v error" hides, so they do not mix with the values that are parsed.
    QString output;
    fixtures::run_tool(
        QStringLiteral("ffmpeg"),
        {QStringLiteral("-nostdin"), QStringLiteral("-nostats"), QStringLiteral("-v"),
         QStringLiteral("error"), QStringLiteral("-i"), path, QStringLiteral("-af"),
         QStringLiteral("ebur128=metadata=1:framelog=verbose:dualmono=true,ametadata=mode=print:"
                        "key=lavfi.r128.I:file=-"),
         QStringLiteral("-f"), QStringLiteral("null"), QStringLiteral("-")},
        &output);
    static const QRegularExpression integrated(QStringLiteral(R"(lavfi\.r128\.I=(-?[\d.]+))"));
    // Stays NaN when no value was printed, for example when ffmpeg could not read the file; the
    // caller checks for that before comparing.
    double lufs = std::numeric_limits<double>::quiet_NaN();
    // Each match overwrites the one before, which leaves the value of the last frame.
    for (auto it = integrated.globalMatch(output); it.hasNext();)
        lufs = it.next().captured(1).toDouble();
    return lufs;
}

// Makes a file with ffmpeg from a lavfi source and a filter chain.
bool make_audio(const QString &path, const QString &source, const QString &filters,
                const QStringList &codec = {})
{
    // -y lets ffmpeg overwrite without asking, as nobody is there to answer.
    QStringList args = {QStringLiteral("-nostdin"), QStringLiteral("-y"),
                        QStringLiteral("-v"),       QStringLiteral("error"),
                        QStringLiteral("-f"),       QStringLiteral("lavfi"),
                        QStringLiteral("-i"),       source};
    // Silence is made without a filter chain, and -af needs an argument, so the option is left out
    // when there is none.
    if (!filters.isEmpty())
        args << QStringLiteral("-af") << filters;
    // ffmpeg applies options to the file named after them, so the codec options have to stand
    // between the input and the output path. The container and the default codec follow from the
    // path's extension.
    args << codec << path;
    return fixtures::run_tool(QStringLiteral("ffmpeg"), args) == 0;
}

// The fixed seed gives the same noise on each run, so a result near the tolerance does not come
// and go.
const QString PINK = QStringLiteral("anoisesrc=color=pink:duration=6:sample_rate=44100:seed=7");
// 997 has no factor in common with 48000, so the samples fall at ever different points of the wave
// and come close to its true top. A tone of 1000 Hz would repeat the same 48 samples.
const QString SINE = QStringLiteral("sine=frequency=997:duration=6:sample_rate=48000");
// A 1 kHz blip of 20 ms every half second, in stereo.
const QString CLICKS =
    QStringLiteral("aevalsrc='if(lt(mod(t\\,0.5)\\,0.02)\\,sin(2*PI*1000*t)\\,0)|"
                   "if(lt(mod(t\\,0.5)\\,0.02)\\,sin(2*PI*1000*t)\\,0)':s=44100:d=6");

}  // namespace

// The tests share no state: each makes its own file in a temporary directory or works on plain
// values. Those that need audio depend on the ffmpeg tool, and the tag tests also on Python with
// mutagen, which acts as the second program. Two conversions run through them all: a ReplayGain
// value is -18 minus the loudness in dB, and an R128 value is -23 minus the loudness, in steps of
// 1/256 dB.
class TestLoudness : public QObject {
    Q_OBJECT
private slots:
    // Within 0.1 LU of FFmpeg's meter on the same file, from -30 to -6 LUFS, through the
    // decoders the library meets (MP3, FLAC, Ogg, AAC, Opus, WAV) and their sample formats.
    void agrees_with_ffmpeg_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("filters");
        QTest::addColumn<QStringList>("codec");
        QTest::newRow("pink -30 mp3") << "pink.mp3" << PINK << "volume=-19dB" << QStringList{};
        // FLAC has no 32-bit output here; ffmpeg takes s32 samples as the way to ask its encoder
        // for 24 bits, so the decoder hands over wide samples instead of 16-bit ones.
        QTest::newRow("pink -14 flac 24-bit")
            << "pink.flac" << PINK << "volume=-3dB"
            << QStringList{QStringLiteral("-sample_fmt"), QStringLiteral("s32")};
        QTest::newRow("sine -6 wav") << "sine.wav" << SINE << "volume=-3dB" << QStringList{};
        // A meter that counted mono as one channel would read about 3 LU lower than dual mono, far
        // outside the 0.1 allowed.
        QTest::newRow("sine -23 ogg mono")
            << "sine.ogg" << SINE << "volume=-20dB"
            << QStringList{QStringLiteral("-ac"), QStringLiteral("1")};
        // The blips fill 20 ms of each 500 ms, 4 % of the time, so loudness depends on how blocks
        // are averaged and gated, not on a steady level.
        QTest::newRow("clicks m4a") << "clicks.m4a" << CLICKS << "volume=-6dB" << QStringList{};
        QTest::newRow("pink opus") << "pink.opus" << PINK << "volume=-8dB" << QStringList{};
        // All six channels carry the same noise. The R128 measure leaves out the LFE and weights
        // the surround channels higher, so mixing up the channel order or counting all alike would
        // change the result.
        QTest::newRow("pink 5.1 flac")
            << "surround.flac" << PINK
            << "volume=-12dB,pan=5.1|FL=c0|FR=c0|FC=c0|LFE=c0|BL=c0|BR=c0" << QStringList{};
    }
    void agrees_with_ffmpeg()
    {
        QFETCH(QString, name);
        QFETCH(QString, source);
        QFETCH(QString, filters);
        QFETCH(QStringList, codec);
        QTemporaryDir dir;
        const QString path = dir.filePath(name);
        QVERIFY(make_audio(path, source, filters, codec));
        const double expected = ffmpeg_lufs(path);
        // Without this a NaN from a failed ffmpeg run would fail the comparison below and look
        // like an error in the measurement.
        QVERIFY2(std::isfinite(expected), "ffmpeg gave no loudness");

        const LoudnessResult result = measure_loudness(path);
        QVERIFY2(result.measure, qUtf8Printable(result.error));
        QVERIFY2(std::fabs(result.measure->lufs - expected) <= 0.1,
                 qUtf8Printable(
                     QStringLiteral("%1 LUFS, ffmpeg %2").arg(result.measure->lufs).arg(expected)));
        // The peak is linear, with 1.0 as full scale. It is optional, so its presence is checked
        // before it is read; the upper bound leaves a little room above full scale.
        QVERIFY(result.measure->peak);
        QVERIFY(*result.measure->peak > 0 && *result.measure->peak <= 1.01);
    }

    // ffmpeg's sine source is at 1/8 of full scale; at half its volume it peaks at 1/16.
    void sample_peak()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("half.wav"));
        // Float samples keep the small level without rounding to 16 bits: 0.125 times 0.5 is
        // 0.0625, the value expected below.
        QVERIFY(make_audio(path, SINE, QStringLiteral("volume=0.5"),
                           {QStringLiteral("-c:a"), QStringLiteral("pcm_f32le")}));
        const LoudnessResult result = measure_loudness(path);
        QVERIFY(result.measure && result.measure->peak);
        QVERIFY2(std::fabs(*result.measure->peak - 0.0625) < 0.001,
                 qUtf8Printable(QString::number(*result.measure->peak)));
    }

    void silence_has_no_loudness()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("silence.flac"));
        QVERIFY(make_audio(path, QStringLiteral("anullsrc=r=44100:cl=stereo:d=3"), QString()));
        const LoudnessResult result = measure_loudness(path);
        QVERIFY2(result.measure, qUtf8Printable(result.error));
        // Silence counts as a successful measurement with a loudness of minus infinity, not as an
        // error. Code that stores or shows the value has to allow for that.
        QVERIFY(std::isinf(result.measure->lufs) && result.measure->lufs < 0);
        // Target minus loudness would be an infinite lift, so the gain must come out as 0 instead.
        QCOMPARE(levelling_gain_db(-18, result.measure->lufs, result.measure->peak), 0.0);
    }

    // Whatever the file holds, the answer is an error, never a crash or a hang.
    void undecodable_files_give_an_error_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("name");
        QTest::newRow("empty") << QByteArray() << "empty.mp3";
        QTest::newRow("text") << QByteArray("not audio at all\n").repeated(100) << "text.flac";
        QTest::newRow("random bytes") << QByteArray(20000, '\xA7') << "noise.m4a";
        // The length is given because the bytes contain zeros; without it QByteArray would stop at
        // the first one and keep only "fLaC".
        QTest::newRow("flac header only") << QByteArray("fLaC\0\0\0\x22", 8) << "cut.flac";
    }
    void undecodable_files_give_an_error()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, name);
        QTemporaryDir dir;
        const QString path = dir.filePath(name);
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
        // Closed before measuring, so the buffered content is on disk when measure_loudness opens
        // the path itself.
        file.close();
        const LoudnessResult result = measure_loudness(path);
        // A failure shows in two places: no measure, and a text that says why. A path with no file
        // behind it also gives no measure.
        QVERIFY(!result.measure);
        QVERIFY(!result.error.isEmpty());
        QVERIFY(!measure_loudness(dir.filePath(QStringLiteral("absent.mp3"))).measure);
    }

    // A file cut short mid-stream measures what is there, as a player plays it.
    void truncated_file_measures_what_is_there()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("cut.mp3"));
        QVERIFY(make_audio(path, PINK, QStringLiteral("volume=-10dB")));
        QFile file(path);
        // Half of a six-second file still leaves far more than the 400 ms block that R128 loudness
        // needs, so a finite value can be expected. The broken end must not turn the result into
        // an error.
        QVERIFY(file.resize(file.size() / 2));
        const LoudnessResult result = measure_loudness(path);
        QVERIFY2(result.measure, qUtf8Printable(result.error));
        QVERIFY(std::isfinite(result.measure->lufs));
    }

    void raised_stop_flag_stops_at_once()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("pink.flac"));
        QVERIFY(make_audio(path, PINK, QString()));
        // Raised before the call, so the measurement has to look at the flag before it finishes
        // the file. It is const because measure_loudness only reads it.
        const std::atomic_bool stop{true};
        const LoudnessResult result = measure_loudness(path, &stop);
        // Stopping is reported in a field of its own, so a caller can tell it from a file that
        // could not be decoded.
        QVERIFY(result.cancelled);
        QVERIFY(!result.measure);
    }

    void tag_values_data()
    {
        QTest::addColumn<Tags>("tags");
        QTest::addColumn<double>("lufs");  // NaN: no loudness
        QTest::addColumn<double>("peak");  // -1: no peak
        const double none = std::numeric_limits<double>::quiet_NaN();
        // The loudness is -18 minus the gain: -18 + 6.52 gives -11.48. The peak is taken over as
        // it stands.
        QTest::newRow("id3 txxx") << Tags{{"REPLAYGAIN_TRACK_GAIN", "-6.52 dB"},
                                          {"REPLAYGAIN_TRACK_PEAK", "0.988553"}}
                                  << -11.48 << 0.988553;
        // Tag names match in either case, and the plus sign has to be accepted: -18 - 2.50 gives
        // -20.5.
        QTest::newRow("vorbis lower case, plus sign")
            << Tags{{"replaygain_track_gain", "+2.50 dB"}} << -20.5 << -1.0;
        // MP4 puts a prefix before the name, which must not hide it: -18 + 3.00 gives -15.
        QTest::newRow("mp4 freeform")
            << Tags{{"----:com.apple.iTunes:replaygain_track_gain", "-3.00 dB"}} << -15.0 << -1.0;
        // An R128 gain is a whole number of 1/256 dB relative to -23, not -18: -1331 / 256 is
        // about -5.2, which gives about -17.8.
        QTest::newRow("opus r128")
            << Tags{{"r128_track_gain", "-1331"}} << -23.0 + 1331 / 256.0 << -1.0;
        // An album gain describes a whole record, so taking it for the track would give a wrong
        // level; no value is better.
        QTest::newRow("album gain only is not a track gain")
            << Tags{{"replaygain_album_gain", "-4 dB"}} << none << -1.0;
        QTest::newRow("not a number") << Tags{{"replaygain_track_gain", "loud"}} << none << -1.0;
        QTest::newRow("none") << Tags{} << none << -1.0;
    }
    void tag_values()
    {
        QFETCH(Tags, tags);
        QFETCH(double, lufs);
        QFETCH(double, peak);
        const std::optional<LoudnessMeasure> measure = loudness_from_tags(tags);
        // NaN as the expected loudness means that no measure at all may come back.
        QCOMPARE(measure.has_value(), !std::isnan(lufs));
        if (!measure)
            return;
        QVERIFY(std::fabs(measure->lufs - lufs) < 1e-9);
        QCOMPARE(measure->peak.has_value(), peak >= 0);
        if (peak >= 0)
            QCOMPARE(*measure->peak, peak);
    }

    // Tags written by an independent tool come through the tag reader in every container.
    void reader_takes_gain_tags_others_wrote_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("script");
        QTest::addColumn<double>("lufs");
        // Gain -4.00 gives -18 + 4 = -14. The flac row below goes the other way: a gain of 1.5
        // means a song quieter than the reference, -18 - 1.5 = -19.5.
        QTest::newRow("mp3") << "a.mp3"
                             << "from mutagen.id3 import ID3, TXXX\n"
                                "t = ID3(sys.argv[1])\n"
                                "t.add(TXXX(encoding=3, desc='REPLAYGAIN_TRACK_GAIN', "
                                "text=['-4.00 dB']))\n"
                                "t.add(TXXX(encoding=3, desc='REPLAYGAIN_TRACK_PEAK', "
                                "text=['0.5']))\nt.save()\n"
                             << -14.0;
        QTest::newRow("flac") << "a.flac"
                              << "from mutagen.flac import FLAC\nf = FLAC(sys.argv[1])\n"
                                 "f['REPLAYGAIN_TRACK_GAIN'] = '1.5 dB'\nf.save()\n"
                              << -19.5;
        QTest::newRow("m4a") << "a.m4a"
                             << "from mutagen.mp4 import MP4, MP4FreeForm\nf = MP4(sys.argv[1])\n"
                                "f['----:com.apple.iTunes:replaygain_track_gain'] = "
                                "[MP4FreeForm(b'-2.00 dB')]\nf.save()\n"
                             << -16.0;
        // -512 / 256 is -2 dB against -23, so the loudness is -21. Read as a ReplayGain value
        // against -18 it would come out quite different.
        QTest::newRow("opus") << "a.opus"
                              << "from mutagen.oggopus import OggOpus\nf = OggOpus(sys.argv[1])\n"
                                 "f['R128_TRACK_GAIN'] = '-512'\nf.save()\n"
                              << -21.0;
    }
    void reader_takes_gain_tags_others_wrote()
    {
        QFETCH(QString, name);
        QFETCH(QString, script);
        QFETCH(double, lufs);
        QTemporaryDir dir;
        const QString path = dir.filePath(name);
        QVERIFY(fixtures::make_tone(path, 1));
        QString output;
        // The scripts use sys.argv[1] for the path, so the import of sys is put in front of each.
        // The script's output becomes the failure message, which shows for example that mutagen is
        // not installed.
        QVERIFY2(fixtures::run_python(QStringLiteral("import sys\n") + script, {path}, &output) ==
                     0,
                 qUtf8Printable(output));
        // Follows the path the library takes: the tag reader collects unknown fields in
        // extra_tags, and loudness_from_tags picks the gain out of them whatever the container
        // called it.
        const std::optional<LoudnessMeasure> measure =
            loudness_from_tags(read_tags(path, stderr).extra_tags);
        QVERIFY(measure);
        QVERIFY2(std::fabs(measure->lufs - lufs) < 1e-6,
                 qUtf8Printable(QString::number(measure->lufs)));
    }

    // What the writer stores, another program reads as the same loudness.
    void written_tags_read_back_data()
    {
        // The field is the name under which mutagen lists the tag, which differs by container; the
        // script compares it without regard to case.
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("field");
        QTest::newRow("mp3") << "w.mp3"
                             << "TXXX:REPLAYGAIN_TRACK_GAIN";
        QTest::newRow("flac") << "w.flac"
                              << "replaygain_track_gain";
        QTest::newRow("m4a") << "w.m4a"
                             << "----:com.apple.iTunes:replaygain_track_gain";
        QTest::newRow("opus") << "w.opus"
                              << "r128_track_gain";
    }
    void written_tags_read_back()
    {
        QFETCH(QString, name);
        QFETCH(QString, field);
        QTemporaryDir dir;
        const QString path = dir.filePath(name);
        // The title is there to show that writing the gain leaves other tags alone; it is read
        // again at the end.
        QVERIFY(fixtures::make_tone(path, 1, 440,
                                    {QStringLiteral("-metadata"), QStringLiteral("title=Vals")}));
        const double lufs = -9.37;
        // The writer gets the texts for both conventions and stores the one that suits the
        // container. For -9.37 they are "-8.63 dB" and, from -13.63 times 256 = -3489.28, the
        // whole number -3489.
        QVERIFY(write_replaygain_to_file(
            path, {replaygain_gain_text(lufs), replaygain_peak_text(0.75), r128_gain_text(lufs)},
            stderr));
        // Twice: the second replaces, never adds.
        QVERIFY(write_replaygain_to_file(
            path, {replaygain_gain_text(lufs), replaygain_peak_text(0.75), r128_gain_text(lufs)},
            stderr));
        QString output;
        // Prints how many values the field holds and then the first one. The value type depends on
        // the container: an ID3 frame keeps its list in .text, MP4 gives bytes that need decoding,
        // and the others are plain lists of text.
        QCOMPARE(fixtures::run_python(
                     QStringLiteral("import sys, mutagen\nf = mutagen.File(sys.argv[1])\n"
                                    "k = [k for k in f.tags.keys() if k.lower() == "
                                    "sys.argv[2].lower()]\n"
                                    "v = f.tags[k[0]]\n"
                                    "v = v.text if hasattr(v, 'text') else v\n"
                                    "print(len(v), bytes(v[0]).decode() if isinstance(v[0], "
                                    "bytes) else v[0])\n"),
                     {path, field}, &output),
                 0);
        // The leading 1 is the count, so a second write that added a value would give 2. Opus
        // files are expected to carry the R128 number, the others the ReplayGain text.
        const QString expected = name.endsWith(QLatin1String(".opus"))
                                     ? QStringLiteral("1 %1").arg(r128_gain_text(lufs))
                                     : QStringLiteral("1 -8.63 dB");
        QCOMPARE(output.trimmed(), expected);
        const TagRecord record = read_tags(path, stderr);
        QCOMPARE(record.title, QStringLiteral("Vals"));
        const std::optional<LoudnessMeasure> measure = loudness_from_tags(record.extra_tags);
        QVERIFY(measure);
        // Looser than in the reading tests because the texts are rounded: -3489 / 256 reads back
        // as about -9.371, which is 0.001 off.
        QVERIFY(std::fabs(measure->lufs - lufs) < 0.01);
    }

    // The gain is target minus loudness. A cut is applied in full, but a lift may go no further
    // than the point where the peak reaches full scale, which is -20 * log10(peak) dB above the
    // present level.
    void levelling_gain_data()
    {
        QTest::addColumn<double>("target");
        QTest::addColumn<double>("lufs");
        QTest::addColumn<double>("peak");  // -1: unknown
        QTest::addColumn<double>("gain");
        const double inf = std::numeric_limits<double>::infinity();
        QTest::newRow("loud song is cut") << -18.0 << -8.0 << 1.0 << -10.0;
        // Wanted is -18 + 24 = 6 dB, and a peak of 0.25 leaves room for about 12, so the lift is
        // given in full.
        QTest::newRow("quiet song is lifted") << -18.0 << -24.0 << 0.25 << 6.0;
        // Wanted is 10 dB, but a peak of 0.5 can only double before it reaches 1.0, so the gain
        // stops at about 6.02 dB.
        QTest::newRow("lift held at full scale") << -14.0 << -24.0 << 0.5 << 20 * std::log10(2.0);
        // A peak of 1.2 is already above full scale, so the room is negative, about -1.6 dB. The
        // lift then ends at 0 and does not turn into a cut.
        QTest::newRow("clipped song is not lifted") << -14.0 << -20.0 << 1.2 << 0.0;
        QTest::newRow("clipped song is still cut") << -18.0 << -6.0 << 1.2 << -12.0;
        // With no peak there is nothing to hold the lift against, so the full 3 dB are given, even
        // though they might clip.
        QTest::newRow("unknown peak lifts fully") << -18.0 << -21.0 << -1.0 << 3.0;
        QTest::newRow("at target") << -18.0 << -18.0 << 0.9 << 0.0;
        // Both inputs are extreme here: the loudness is minus infinity and a peak of 0 has no
        // logarithm. The answer still has to be a plain 0.
        QTest::newRow("silent") << -18.0 << -inf << 0.0 << 0.0;
        QTest::newRow("no number")
            << -18.0 << std::numeric_limits<double>::quiet_NaN() << 0.5 << 0.0;
    }
    void levelling_gain()
    {
        QFETCH(double, target);
        QFETCH(double, lufs);
        QFETCH(double, peak);
        QFETCH(double, gain);
        // The negative placeholder from the data rows becomes an empty optional; a peak of 0 is
        // passed on as a real value.
        const double result =
            levelling_gain_db(target, lufs, peak < 0 ? std::nullopt : std::optional<double>(peak));
        QVERIFY2(std::fabs(result - gain) < 1e-9, qUtf8Printable(QString::number(result)));
        // Checks the rule itself and not just the table: after a lift the peak stays within full
        // scale. For the held lift 0.5 times 2 gives exactly 1.0, hence the small margin. Cuts are
        // left out, since a clipped peak may stay above 1.0.
        if (peak > 0 && result > 0)
            QVERIFY(peak * std::pow(10.0, result / 20.0) <= 1.0 + 1e-9);
    }

    void tag_texts()
    {
        // -18 + 12.8 is -5.2, written with two decimals and the unit. A positive gain has no plus
        // sign, though the reader accepts one.
        QCOMPARE(replaygain_gain_text(-12.8), QStringLiteral("-5.20 dB"));
        QCOMPARE(replaygain_gain_text(-20.5), QStringLiteral("2.50 dB"));
        // Six decimals are kept, so 0.9885531 loses its last digit.
        QCOMPARE(replaygain_peak_text(0.9885531), QStringLiteral("0.988553"));
        // The reverse of the "opus r128" row in tag_values_data: the same loudness has to give
        // back exactly -1331, so reading and writing agree on the reference and the step.
        QCOMPARE(r128_gain_text(-23.0 + 1331 / 256.0), QStringLiteral("-1331"));
    }
};

QTEST_GUILESS_MAIN(TestLoudness)
#include "test_loudness.moc"
