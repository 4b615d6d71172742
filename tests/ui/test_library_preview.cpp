/*
 * Tests the preview bar of the library panel by driving its widgets as a user would and reading
 * the outcome from a scripted output. A double click on a row ends as a file path in the backend's
 * media field, and the bar's labels, buttons and timer are then compared with it. Where progress
 * matters, a test sets pos, time, length or playing on the backend and calls tick() itself, so
 * nothing waits for the 200 ms timer. The fixture keeps a plain pointer to the backend, which is
 * valid only as long as the player that owns it.
 */
#include "player/audio_backend.h"
#include "player/preview_player.h"
#include "ui/draggable_library_list.h"
#include "ui/library/preview_bar.h"
#include "ui/library_panel.h"

#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QTimer>
#include <QtTest>

// Lets a SongRecord travel in a QVariant, which is how QSignalSpy keeps signal arguments and how
// value<SongRecord>() reads them back.
Q_DECLARE_METATYPE(SongRecord)

namespace {

// A preview output whose state the test sets, so the bar's reading of it can be checked.
class ScriptedBackend final : public AudioBackend {
public:
    bool is_simulated() const override { return true; }
    quint64 generation() const override { return _generation; }
    void set_media(const QString &location, bool, qint64, qint64) override
    {
        // Only the location is kept; the other three arguments are dropped, so no test here can
        // check them.
        media = location;
        // Goes up on every load, so loading the same file twice still gives two different numbers.
        ++_generation;
    }
    void play() override { playing = true; }
    void pause() override { playing = false; }
    void stop() override
    {
        playing = false;
        ++stops;
    }
    void seek_to_start() override {}
    // Appended, not overwritten, so a test can check the number and order of seeks. pos stays as
    // the test left it.
    void set_position(double fraction) override { seeks << fraction; }
    void set_volume(int value) override { volume = value; }
    void set_audio_device(const QString &) override {}
    void set_rate(double) override {}
    void set_gain_db(double) override {}
    bool is_playing() const override { return playing; }
    double position() const override { return pos; }
    qint64 time_ms() const override { return time; }
    qint64 length_ms() const override { return length; }
    PollSample poll_sample(int) override { return {}; }
    bool ended_without_audio() const override { return false; }

    QString media;
    bool playing = false;
    int stops = 0;
    // Starts at -1 so that a volume never passed on differs from one set to 0.
    int volume = -1;
    QList<double> seeks;
    // A fraction of the song, 0.3 for example. Nothing derives it from time and length, so a test
    // that needs all three to agree must set them so: 0.3 with 30'000 of 100'000 ms.
    double pos = 0.0;
    qint64 time = 0;
    qint64 length = 0;

private:
    quint64 _generation = 0;
};

// The path comes from the id, so "a" gives /music/a.mp3. No such file is needed, because the
// scripted backend only records the location.
SongRecord song(const QString &id, const QString &title, const QString &artist)
{
    SongRecord s;
    s.id = id;
    s.title = title;
    s.artist = artist;
    s.file_format = QStringLiteral("mp3");
    s.local_path = QStringLiteral("/music/") + id + QStringLiteral(".mp3");
    return s;
}

// A shown panel with two songs and, unless told otherwise, a scripted preview output.
struct Fixture {
    // With false, backend and player stay null, so such a test must look at the panel and the bar
    // only.
    explicit Fixture(bool with_player = true)
    {
        if (with_player) {
            auto owned = std::make_unique<ScriptedBackend>();
            // Taken before the move: afterwards owned is empty and get() would return null. The
            // player owns the backend from then on.
            backend = owned.get();
            player = std::make_unique<PreviewPlayer>(std::move(owned));
            panel.set_preview_player(player.get());
        }
        panel.load_songs(
            {song(QStringLiteral("a"), QStringLiteral("Alpha"), QStringLiteral("Artist A")),
             song(QStringLiteral("b"), QStringLiteral("Beta"), QString())});
        panel.resize(700, 500);
        panel.show();
        // Only stored here; double_click_row() checks it before it sends mouse events.
        exposed = QTest::qWaitForWindowExposed(&panel);
    }

    PreviewBar *bar() { return panel.preview_bar(); }

    // A failed QVERIFY returns from this helper alone: the test is marked as failed, but the
    // calling slot runs on.
    void double_click_row(int row)
    {
        QVERIFY(exposed);
        DraggableLibraryList *list = panel.list();
        // Left of the Danse zone, where a double click means "preview".
        const QPoint at = list->row_rect(row).topLeft() + QPoint(20, 10);
        // What a user's double click delivers: press, release, double click, release.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseRelease(list->viewport(), Qt::LeftButton, {}, at);
    }

    bool exposed = false;
    ScriptedBackend *backend = nullptr;
    // Declared before panel, so it is destroyed after it: the panel, which was given a plain
    // pointer to the player, goes first.
    std::unique_ptr<PreviewPlayer> player;
    LibraryPanel panel;
};

}  // namespace

class TestLibraryPreview : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { qRegisterMetaType<SongRecord>(); }

    void bar_widgets()
    {
        PreviewBar bar;
        QCOMPARE(bar.objectName(), QStringLiteral("track_display"));
        // Equal limits fix the height. The 36 pixel play button and the margins of 8 above and
        // below take 52 of the 62.
        QCOMPARE(bar.maximumHeight(), 62);
        QCOMPARE(bar.minimumHeight(), 62);
        QCOMPARE(bar.layout()->contentsMargins(), QMargins(10, 8, 10, 8));
        QCOMPARE(bar.layout()->spacing(), 10);
        QVERIFY(bar.isHidden());

        QCOMPARE(bar.play_button()->text(), QStringLiteral("▶"));
        QCOMPARE(bar.play_button()->objectName(), QStringLiteral("btn_play_small"));
        QCOMPARE(bar.play_button()->size(), QSize(36, 36));
        QCOMPARE(bar.play_button()->toolTip(), QStringLiteral("Afspil / Pause"));
        QCOMPARE(bar.stop_button()->text(), QStringLiteral("■"));
        QCOMPARE(bar.stop_button()->objectName(), QStringLiteral("btn_stop_small"));
        QCOMPARE(bar.stop_button()->size(), QSize(30, 30));
        QCOMPARE(bar.stop_button()->toolTip(), QStringLiteral("Stop preview"));
        QCOMPARE(bar.title_label()->text(), QStringLiteral("—"));
        QCOMPARE(bar.title_label()->objectName(), QStringLiteral("track_meta"));
        QCOMPARE(bar.position_slider()->orientation(), Qt::Horizontal);
        // One step is a thousandth of the song, so slider value 500 stands for the fraction 0.5.
        QCOMPARE(bar.position_slider()->maximum(), 1000);
        QCOMPARE(bar.position_slider()->minimum(), 0);
        QCOMPARE(bar.time_label()->text(), QStringLiteral("0:00"));
        QCOMPARE(bar.time_label()->objectName(), QStringLiteral("track_meta"));
        QVERIFY(bar.time_label()->maximumWidth() >= 70);
        // Measured in the label's own font: a text wider than the maximum width would be cut off.
        QVERIFY(bar.time_label()->fontMetrics().horizontalAdvance(
                    QStringLiteral("12:34 / 12:34")) <= bar.time_label()->maximumWidth());
        QCOMPARE(bar.time_label()->alignment(), Qt::AlignRight | Qt::AlignVCenter);
        QCOMPARE(bar.volume_slider()->maximum(), 100);
        QCOMPARE(bar.volume_slider()->value(), 78);
        QCOMPARE(bar.volume_slider()->maximumWidth(), 70);
        QCOMPARE(bar.volume_slider()->toolTip(), QStringLiteral("Volumen preview"));
        QCOMPARE(bar.progress_timer()->interval(), 200);
        // It must repeat, since a single shot would update the bar once and then leave it
        // standing.
        QVERIFY(!bar.progress_timer()->isSingleShot());
    }

    void double_click_switches_song_without_hiding_the_bar()
    {
        Fixture f;
        f.double_click_row(0);
        QVERIFY(f.bar()->isVisible());
        QCOMPARE(f.backend->media, QStringLiteral("/music/a.mp3"));
        QCOMPARE(f.bar()->title_label()->text(), QStringLiteral("Alpha  ·  Artist A"));
        QCOMPARE(f.bar()->play_button()->text(), QStringLiteral("⏸"));
        QVERIFY(f.bar()->progress_timer()->isActive());

        f.double_click_row(1);
        QVERIFY(f.bar()->isVisible());
        QCOMPARE(f.backend->media, QStringLiteral("/music/b.mp3"));
        // No artist: the title, the separator and nothing after it.
        QCOMPARE(f.bar()->title_label()->text(), QStringLiteral("Beta  ·  "));
        QCOMPARE(f.bar()->song().id, QStringLiteral("b"));
    }

    // Without a preview player the same gesture emits song_selected with the row's record, and the
    // bar stays hidden.
    void double_click_without_preview_player_plays_on_main_player()
    {
        Fixture f(false);
        QSignalSpy selected(&f.panel, &LibraryPanel::song_selected);
        f.double_click_row(1);
        QCOMPARE(selected.count(), 1);
        QCOMPARE(selected.first().first().value<SongRecord>().id, QStringLiteral("b"));
        QVERIFY(f.bar()->isHidden());
    }

    // An empty local_path stops the preview before the backend is given anything, and the song is
    // not passed on through song_selected either.
    void song_without_file_is_not_previewed()
    {
        Fixture f;
        QSignalSpy selected(&f.panel, &LibraryPanel::song_selected);
        SongRecord s = song(QStringLiteral("x"), QStringLiteral("X"), QString());
        s.local_path.clear();
        f.panel.start_preview(s);
        QVERIFY(f.bar()->isHidden());
        QVERIFY(f.backend->media.isEmpty());
        QCOMPARE(selected.count(), 0);
    }

    void tick_shows_position_and_times()
    {
        Fixture f;
        f.double_click_row(0);
        // 62/187 is 0.33155, which on the slider's scale is 331.55; rounding would show 332.
        f.backend->pos = 62.0 / 187.0;
        // Both times carry part of a second to show that it is dropped: 62'400 ms is 62 s, or
        // 1:02, and 187'900 ms is 187 s, or 3:07, where rounding would give 3:08.
        f.backend->time = 62'400;
        f.backend->length = 187'900;
        f.bar()->tick();
        QCOMPARE(f.bar()->time_label()->text(), QStringLiteral("1:02 / 3:07"));
        QCOMPARE(f.bar()->position_slider()->value(), 331);  // 0.3315... truncated
        // Moving the slider from the timer is not a seek.
        QVERIFY(f.backend->seeks.isEmpty());
    }

    // Qt Test pairs this with time_format() by the _data suffix and runs that slot once per row.
    void time_format_data()
    {
        QTest::addColumn<int>("seconds");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << 0 << "0:00";
        QTest::newRow("under a minute") << 9 << "0:09";
        QTest::newRow("minutes") << 187 << "3:07";
        // 765 is 12 times 60 plus 45. Seconds are padded to two digits, minutes are not.
        QTest::newRow("two-digit minutes") << 765 << "12:45";
    }
    void time_format()
    {
        QFETCH(int, seconds);
        QFETCH(QString, text);
        QCOMPARE(PreviewBar::format_time(seconds), text);
    }

    void pause_leaves_the_slider()
    {
        Fixture f;
        f.double_click_row(0);
        f.backend->pos = 0.3;
        f.backend->time = 30'000;
        f.backend->length = 100'000;
        f.bar()->tick();
        QCOMPARE(f.bar()->position_slider()->value(), 300);

        QTest::mouseClick(f.bar()->play_button(), Qt::LeftButton);
        QVERIFY(!f.backend->playing);
        QCOMPARE(f.bar()->play_button()->text(), QStringLiteral("▶"));
        // The output moves on although paused. If tick() still followed it, the slider would go to
        // 600 and the label to 1:00 / 1:40.
        f.backend->pos = 0.6;
        f.backend->time = 60'000;
        f.bar()->tick();
        QCOMPARE(f.bar()->position_slider()->value(), 300);
        QCOMPARE(f.bar()->time_label()->text(), QStringLiteral("0:30 / 1:40"));
        QCOMPARE(f.bar()->play_button()->text(), QStringLiteral("▶"));

        QTest::mouseClick(f.bar()->play_button(), Qt::LeftButton);
        QVERIFY(f.backend->playing);
        QCOMPARE(f.bar()->play_button()->text(), QStringLiteral("⏸"));
    }

    // Here playback ends without a click, and tick() finds out by asking the player. Unlike the
    // stop button, this leaves the bar visible and the timer running, with the play button back at
    // ▶.
    void end_of_song_keeps_the_bar_and_timer()
    {
        Fixture f;
        f.double_click_row(0);
        f.backend->playing = false;  // played to its end
        f.bar()->tick();
        QVERIFY(f.bar()->isVisible());
        QVERIFY(f.bar()->progress_timer()->isActive());
        QCOMPARE(f.bar()->play_button()->text(), QStringLiteral("▶"));
    }

    void dragging_the_slider_seeks()
    {
        Fixture f;
        f.double_click_row(0);
        QSlider *slider = f.bar()->position_slider();
        // Marks the slider as held, so the position changes below count as a user's drag and not
        // as the kind of update tick() makes. 500 and 250 of 1000 become 0.5 and 0.25, and letting
        // go adds no third seek.
        slider->setSliderDown(true);
        slider->setSliderPosition(500);
        slider->setSliderPosition(250);
        slider->setSliderDown(false);
        QCOMPARE(f.backend->seeks, (QList<double>{0.5, 0.25}));
    }

    void volume_slider_sets_player_volume()
    {
        Fixture f;
        // No song has been started, yet the value still reaches the output.
        f.bar()->volume_slider()->setValue(40);
        QCOMPARE(f.backend->volume, 40);
    }

    void stop_hides_the_bar()
    {
        Fixture f;
        f.double_click_row(0);
        QTest::mouseClick(f.bar()->stop_button(), Qt::LeftButton);
        // Exactly one, which also shows that starting the preview did not call stop().
        QCOMPARE(f.backend->stops, 1);
        QVERIFY(f.bar()->isHidden());
        QVERIFY(!f.bar()->progress_timer()->isActive());
        QCOMPARE(f.bar()->play_button()->text(), QStringLiteral("▶"));
    }

    void player_gone_is_not_touched()
    {
        // The window owns the player; a bar that outlives it must not call into it.
        Fixture f;
        f.double_click_row(0);
        // Destroys the backend along with the player, so f.backend dangles from here on and only
        // the bar may be looked at. The stop button must still hide the bar with no player left.
        f.player.reset();
        f.bar()->tick();
        QTest::mouseClick(f.bar()->play_button(), Qt::LeftButton);
        QTest::mouseClick(f.bar()->stop_button(), Qt::LeftButton);
        QVERIFY(f.bar()->isHidden());
    }
};

QTEST_MAIN(TestLibraryPreview)
#include "test_library_preview.moc"
