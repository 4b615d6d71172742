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
