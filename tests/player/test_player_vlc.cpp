// The players on real libVLC, without a sound card: adummy where only the timing matters,
// and amem where the samples themselves are checked.
#include "player/player.h"
#include "player/preview_player.h"
#include "player/vlc_backend.h"
#include "support/audio_fixtures.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <vlc/vlc.h>

#include <chrono>
#include <cmath>
#include <mutex>
#include <thread>
#include <vector>

namespace {

constexpr int RATE = 44100;
const QStringList HEADLESS{QStringLiteral("--aout=adummy")};

// Receives the decoded samples (stereo, 16 bit) of one media player, with libVLC's software
// volume applied. Its drain waits until the last sample has been "played", as a sound card
// that empties its buffer does, so the end of the media is reported as it would be there.
class SampleTap {
public:
    void attach(libvlc_media_player_t *player)
    {
        libvlc_audio_set_callbacks(player, &SampleTap::_play, nullptr, nullptr, nullptr,
                                   &SampleTap::_drain, this);
        libvlc_audio_set_format(player, "S16N", RATE, 2);
    }
    // Mean absolute level of the left channel over frames [from, to) of what was received.
    double level(qint64 from, qint64 to)
    {
        std::lock_guard lock(_mutex);
        to = std::min<qint64>(to, qint64(_left.size()));
        double sum = 0;
        for (qint64 i = from; i < to; ++i)
            sum += std::abs(_left[size_t(i)]);
        return to > from ? sum / double(to - from) : 0.0;
    }
    qint64 frames()
    {
        std::lock_guard lock(_mutex);
        return qint64(_left.size());
    }
    std::vector<int16_t> samples()
    {
        std::lock_guard lock(_mutex);
        return _left;
    }
    // libVLC's play time of the end of the last clearly audible block.
    int64_t last_audible_end()
    {
        std::lock_guard lock(_mutex);
        return _last_audible_end;
    }

private:
    static void _play(void *data, const void *samples, unsigned count, int64_t pts)
    {
        auto *self = static_cast<SampleTap *>(data);
        const auto *pcm = static_cast<const int16_t *>(samples);
        std::lock_guard lock(self->_mutex);
        bool audible = false;
        for (unsigned i = 0; i < count; ++i) {
            self->_left.push_back(pcm[2 * i]);
            audible = audible || std::abs(pcm[2 * i]) > 1000;
        }
        self->_last_end = pts + int64_t(count) * 1000000 / RATE;
        if (audible)
            self->_last_audible_end = self->_last_end;
    }
    static void _drain(void *data)
    {
        auto *self = static_cast<SampleTap *>(data);
        int64_t end;
        {
            std::lock_guard lock(self->_mutex);
            end = self->_last_end;
        }
        const int64_t wait = libvlc_delay(end);
        if (wait > 0)
            std::this_thread::sleep_for(std::chrono::microseconds(wait));
    }

    std::mutex _mutex;
    std::vector<int16_t> _left;
    int64_t _last_end = 0;
    int64_t _last_audible_end = 0;
};

// Where in the chirp the 100 ms of samples from frame `from` come from, by their pitch between
// the first and last rising zero crossing; -1 without a tone there.
double chirp_time_at(const std::vector<int16_t> &samples, size_t from)
{
    const size_t to = std::min(samples.size(), from + RATE / 10);
    double first = -1, last = -1;
    int crossings = 0;
    for (size_t i = from + 1; i < to; ++i) {
        const double a = samples[i - 1], b = samples[i];
        if (a <= 0 && b > 0) {
            const double at = double(i - 1) + -a / (b - a);
            if (first < 0)
                first = at;
            last = at;
            ++crossings;
        }
    }
    if (crossings < 3)
        return -1;
    return ((crossings - 1) / ((last - first) / RATE) - 200.0) / 20.0 - 0.05;
}

// The first frame of clearly audible sound.
size_t first_audible(const std::vector<int16_t> &samples)
{
    for (size_t i = 0; i < samples.size(); ++i)
        if (std::abs(samples[i]) > 300)
            return i;
    return samples.size();
}

double rms_db(const std::vector<int16_t> &samples, size_t from, size_t to)
{
    to = std::min(to, samples.size());
    double sum = 0;
    for (size_t i = from; i < to; ++i)
        sum += double(samples[i]) * samples[i];
    return to > from ? 10.0 * std::log10(sum / double(to - from) + 1e-12) : -1000.0;
}

QStringList states(const QSignalSpy &spy)
{
    QStringList out;
    for (const QList<QVariant> &args : spy)
        out << args.at(0).toString();
    return out;
}

}  // namespace

class TestPlayerVlc : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void song_is_heard_to_its_end_and_ends_once();
    void demo_of_two_seconds_ends_at_two();
    void fade_lowers_the_samples();
    void unplayable_file_is_reported_data();
    void unplayable_file_is_reported();
    void start_lands_on_the_start_data();
    void start_lands_on_the_start();
    void start_past_the_end_is_not_played();
    void gain_is_heard_in_full_data();
    void gain_is_heard_in_full();
    void preview_plays_pauses_and_seeks();
    void devices_without_sound_card();

private:
    std::unique_ptr<Player> make_player(SampleTap *tap = nullptr);

    QTemporaryDir _dir;
    QString _tail_song;  // 2 s of silence, then 1 s of tone
    QString _tone;       // 4 s of tone
};

void TestPlayerVlc::initTestCase()
{
    QVERIFY(_dir.isValid());
    _tail_song = _dir.filePath(QStringLiteral("tail.mp3"));
    _tone = _dir.filePath(QStringLiteral("tone.mp3"));
    QCOMPARE(fixtures::run_tool(QStringLiteral("ffmpeg"),
                                {"-nostdin", "-y", "-loglevel", "error", "-f", "lavfi", "-i",
                                 "anullsrc=r=44100:cl=mono:d=2", "-f", "lavfi", "-i",
                                 "sine=frequency=440:duration=1:sample_rate=44100",
                                 "-filter_complex", "[0][1]concat=n=2:v=0:a=1", _tail_song}),
             0);
    QVERIFY(fixtures::make_tone(_tone, 4));
}

std::unique_ptr<Player> TestPlayerVlc::make_player(SampleTap *tap)
{
    std::unique_ptr<VlcBackend> backend = VlcBackend::create(HEADLESS);
    if (!backend)
        return nullptr;
    if (tap)
        tap->attach(backend->media_player());
    return std::make_unique<Player>(std::move(backend));
}

void TestPlayerVlc::song_is_heard_to_its_end_and_ends_once()
{
    SampleTap tap;
    std::unique_ptr<Player> player = make_player(&tap);
    QVERIFY(player);
    QSignalSpy ended(player.get(), &Player::song_ended);
    QSignalSpy failed(player.get(), &Player::playback_failed);
    QSignalSpy state(player.get(), &Player::state_changed);
    int64_t clock_at_end = 0;
    connect(player.get(), &Player::song_ended, this, [&] { clock_at_end = libvlc_clock(); });

    player->load(_tail_song, 3);
    player->play();
    QVERIFY(ended.wait(10000));

    // Everything up to the last second's tone was played before the end was reported, so
    // the caller can stop or load the next song without cutting anything audible.
    QVERIFY(tap.frames() >= 3 * RATE - RATE / 20);
    QVERIFY(tap.level(2 * RATE + RATE / 10, 3 * RATE - RATE / 10) > 1000);
    QVERIFY2(tap.last_audible_end() <= clock_at_end,
             qPrintable(QStringLiteral("end reported %1 ms before the tone was heard")
                            .arg((tap.last_audible_end() - clock_at_end) / 1000)));
    QCOMPARE(state.last().at(0).toString(), QStringLiteral("stopped"));
    QCOMPARE(states(state), (QStringList{"stopped", "playing", "stopped"}));

    // No second end follows (several poll periods later), and nothing failed.
    QTest::qWait(3 * Player::POLL_MS);
    QCOMPARE(ended.size(), 1);
    QCOMPARE(failed.size(), 0);

    // Played again after its end, the song starts over.
    player->play();
    QTRY_VERIFY_WITH_TIMEOUT(player->is_playing(), 5000);
    player->stop();
    QVERIFY(!player->is_playing());
}

void TestPlayerVlc::demo_of_two_seconds_ends_at_two()
{
    std::unique_ptr<Player> player = make_player();
    QVERIFY(player);
    QSignalSpy ended(player.get(), &Player::song_ended);
    QSignalSpy state(player.get(), &Player::state_changed);
    QSignalSpy times(player.get(), &Player::time_changed);

    player->load(_tone, 4);
    player->play_demo(2, 0);
    QTRY_VERIFY_WITH_TIMEOUT(states(state).contains("demo_ended"), 6000);
    QCOMPARE(states(state), (QStringList{"stopped", "playing", "stopped", "demo_ended"}));
    int highest = 0;
    for (const QList<QVariant> &args : times)
        highest = std::max(highest, args.at(0).toInt());
    QCOMPARE(highest, 2);
    QCOMPARE(times.last(), (QList<QVariant>{0, 4}));
    QVERIFY(!player->is_playing());
    QCOMPARE(ended.size(), 0);

    // Play after the demo starts the song from its beginning.
    times.clear();
    player->play();
    QTRY_VERIFY_WITH_TIMEOUT(player->is_playing() && !times.isEmpty(), 5000);
    QCOMPARE(times.first().at(0).toInt(), 0);
    player->stop();
}

void TestPlayerVlc::fade_lowers_the_samples()
{
    SampleTap tap;
    std::unique_ptr<Player> player = make_player(&tap);
    QVERIFY(player);
    QSignalSpy state(player.get(), &Player::state_changed);

    // No demo before the fade: 78 at second 0, then 65 and 46, stop at 3.
    player->load(_tone, 4);
    player->play_demo(0, 3);
    QTRY_VERIFY_WITH_TIMEOUT(states(state).contains("demo_ended"), 6000);

    const qint64 received = tap.frames();
    QVERIFY(received > RATE);
    const double first = tap.level(0, RATE / 2);
    const double last = tap.level(received - RATE / 2, received);
    QVERIFY2(first > 1000, qPrintable(QString::number(first)));
    QVERIFY2(last < first / 2, qPrintable(QStringLiteral("%1 -> %2").arg(first).arg(last)));
}

void TestPlayerVlc::unplayable_file_is_reported_data()
{
    QTest::addColumn<QByteArray>("content");  // empty: the file does not exist
    QTest::newRow("missing file") << QByteArray();
    QTest::newRow("text file") << QByteArray("This is not a song.\n").repeated(50);
    QByteArray noise;
    quint32 x = 12345;
    for (int i = 0; i < 20000; ++i) {
        x = x * 1103515245u + 12345u;
        noise.append(char(x >> 24));
    }
    QTest::newRow("noise") << noise;
}

void TestPlayerVlc::unplayable_file_is_reported()
{
    QFETCH(QByteArray, content);
    const QString path = _dir.filePath(QStringLiteral("bad-%1.mp3").arg(QTest::currentDataTag()));
    if (!content.isEmpty()) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    std::unique_ptr<Player> player = make_player();
    QVERIFY(player);
    QSignalSpy failed(player.get(), &Player::playback_failed);
    QSignalSpy ended(player.get(), &Player::song_ended);
    QSignalSpy state(player.get(), &Player::state_changed);

    player->load(path, 200);
    player->play();
    QVERIFY(failed.wait(5000));
    QCOMPARE(failed.at(0).at(0).toString(), path);
    QCOMPARE(ended.size(), 0);
    QCOMPARE(state.last().at(0).toString(), QStringLiteral("stopped"));
}

void TestPlayerVlc::start_lands_on_the_start_data()
{
    QTest::addColumn<QString>("extension");
    QTest::addColumn<QStringList>("codec");
    QTest::newRow("MP3") << "mp3" << QStringList{"-b:a", "128k"};
    QTest::newRow("FLAC") << "flac" << QStringList{};
    QTest::newRow("Ogg Vorbis") << "ogg" << QStringList{};
    QTest::newRow("M4A") << "m4a" << QStringList{};
    QTest::newRow("WAV") << "wav" << QStringList{};
    QTest::newRow("Opus") << "opus" << QStringList{};
}

// The hall's first sound of a song with a start position is the file at that position, for
// every format the library takes (Ogg's own demuxer started 10 s late or played nothing).
void TestPlayerVlc::start_lands_on_the_start()
{
    QFETCH(QString, extension);
    QFETCH(QStringList, codec);
    const QString song = _dir.filePath(QStringLiteral("chirp.") + extension);
    QVERIFY(fixtures::make_chirp(song, 40, codec));
    for (const qint64 start_ms : {10000, 30000}) {
        SampleTap tap;
        std::unique_ptr<Player> player = make_player(&tap);
        QVERIFY(player);
        QSignalSpy ended(player.get(), &Player::song_ended);
        QSignalSpy failed(player.get(), &Player::playback_failed);
        PlayAdjustments window;
        window.start_ms = start_ms;
        window.end_ms = start_ms + 1500;
        player->set_volume(100);
        player->load(song, 40, window);
        player->play();
        QVERIFY(ended.wait(8000));
        QCOMPARE(failed.size(), 0);
        const std::vector<int16_t> samples = tap.samples();
        const size_t first = first_audible(samples);
        QVERIFY2(first < samples.size(), "nothing was heard");
        // From a tenth of a second in: a decoder's first frame after a seek can be out of tune.
        const double heard = chirp_time_at(samples, first + RATE / 10) - 0.1;
        qInfo("start %.3f s heard from %.3f s", start_ms / 1000.0, heard);
        QVERIFY2(std::abs(heard - start_ms / 1000.0) <= 0.100,
                 qPrintable(
                     QStringLiteral("start %1 s began at %2 s").arg(start_ms / 1000.0).arg(heard)));
    }
}

// A start past the end of a (truncated) file plays nothing: that is no song that was played.
void TestPlayerVlc::start_past_the_end_is_not_played()
{
    std::unique_ptr<Player> player = make_player();
    QVERIFY(player);
    QSignalSpy ended(player.get(), &Player::song_ended);
    QSignalSpy failed(player.get(), &Player::playback_failed);
    PlayAdjustments window;
    window.start_ms = 60000;
    player->load(_tone, 150, window);
    player->play();
    QVERIFY(failed.wait(8000));
    QCOMPARE(ended.size(), 0);
}

void TestPlayerVlc::gain_is_heard_in_full_data()
{
    QTest::addColumn<double>("gain_db");
    QTest::newRow("cut 12 dB") << -12.0;
    QTest::newRow("lift 6 dB") << 6.0;
    QTest::newRow("lift 12 dB") << 12.0;
    QTest::newRow("lift 18 dB") << 18.0;
    QTest::newRow("lift 24 dB") << 24.0;
}

// Levelling lifts a quiet song by the whole gain (the equaliser alone stops near +8 dB), at
// the user's full volume and below it.
void TestPlayerVlc::gain_is_heard_in_full()
{
    QFETCH(double, gain_db);
    const QString quiet = _dir.filePath(QStringLiteral("quiet.wav"));
    if (!QFile::exists(quiet))
        QVERIFY(fixtures::make_tone(quiet, 4, 440,
                                    {QStringLiteral("-af"), QStringLiteral("volume=-24dB"),
                                     QStringLiteral("-ac"), QStringLiteral("2")}));
    const auto heard_db = [&](double gain, int volume) {
        SampleTap tap;
        std::unique_ptr<Player> player = make_player(&tap);
        if (!player)
            return -1000.0;
        QSignalSpy ended(player.get(), &Player::song_ended);
        PlayAdjustments adjustments;
        adjustments.gain_db = gain;
        player->set_volume(volume);
        player->load(quiet, 4, adjustments);
        player->play();
        ended.wait(8000);
        // The sample callback keeps libVLC's software volume only once the decoder runs, and
        // receives the samples about a second ahead: its first second is at the level the
        // volume had before (a sound card's output sets the volume at its start).
        return rms_db(tap.samples(), 2 * RATE, 3 * RATE + RATE / 2);
    };
    for (const int volume : {100, 78}) {
        const double reference = heard_db(0.0, volume);
        const double levelled = heard_db(gain_db, volume);
        qInfo("volume %d, gain %+.1f dB: heard %+.2f dB", volume, gain_db, levelled - reference);
        QVERIFY2(std::abs(levelled - reference - gain_db) <= 0.3,
                 qPrintable(QStringLiteral("volume %1: %2 dB became %3 dB")
                                .arg(volume)
                                .arg(reference)
                                .arg(levelled)));
    }
}

void TestPlayerVlc::preview_plays_pauses_and_seeks()
{
    std::unique_ptr<VlcBackend> backend = VlcBackend::create(HEADLESS);
    QVERIFY(backend);
    PreviewPlayer preview(std::move(backend));
    QVERIFY(!preview.is_playing());
    QCOMPARE(preview.get_time(), 0);

    preview.play(_tone);
    QTRY_VERIFY_WITH_TIMEOUT(preview.is_playing() && preview.get_duration() > 0, 5000);
    QCOMPARE(preview.get_duration(), 4);
    preview.pause();
    QTRY_VERIFY_WITH_TIMEOUT(!preview.is_playing(), 5000);
    preview.seek(0.6);
    preview.resume();
    QTRY_VERIFY_WITH_TIMEOUT(preview.get_time() >= 2, 5000);
    QVERIFY(preview.get_position() >= 0.5);
    preview.stop();
    QVERIFY(!preview.is_playing());
    QCOMPARE(preview.get_position(), 0.0);
}

void TestPlayerVlc::devices_without_sound_card()
{
    // The default output without a card still answers; it lists its fallbacks or nothing.
    const AudioDeviceList devices = Player::get_audio_devices(QStringList());
    for (const AudioDevice &device : devices)
        QVERIFY(!device.id.isEmpty());
    QVERIFY(Player::get_audio_devices(HEADLESS).isEmpty());
}

QTEST_GUILESS_MAIN(TestPlayerVlc)
#include "test_player_vlc.moc"
