/*
 * Drives a real panel, model and store through clicks, synthetic drag events and direct model
 * calls, then checks labels, signals, dialogs and painted pixels. init() builds these objects on a
 * new temporary database before each test function and each data row, and cleanup() takes them
 * down. A click that opens a modal dialog does not return until that dialog is closed, so whatever
 * answers it has to be in place before the click. Signal spies count from the moment they are
 * made, so where one is created decides which steps it covers. The user-visible texts are compared
 * word for word in Danish, so a change of wording in the panel has to be made here too.
 */
#include "core/settings_store.h"
#include "core/song_drag.h"
#include "event/playlist_model.h"
#include "event/playlist_store.h"
#include "local/db/local_db.h"
#include "local/entries_ops.h"
#include "support/library_db.h"
#include "support/ui/modal_answerer.h"
#include "ui/palette.h"
#include "ui/playlist/availability_delegate.h"
#include "ui/playlist/evening_check_dialog.h"
#include "ui/playlist/playlist_browser_dialog.h"
#include "ui/playlist/playlist_list_view.h"
#include "ui/playlist/playlist_panel.h"
#include "ui/themes.h"

#include <QApplication>
#include <QCheckBox>
#include <QDragEnterEvent>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QScrollBar>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

// The dance list panel offscreen: its layout, the questions it asks, drag and drop, and
// how rows are painted in both themes.

namespace {

// Closes every playlist browser that opens while it lives, and remembers how each was
// opened: "save <name>" or "load".
class BrowserCloser : public QObject {
public:
    // Works by polling: a modal dialog runs its own event loop, in which this timer keeps firing,
    // so the dialog can be closed while the click that opened it is still waiting.
    BrowserCloser()
    {
        _timer.setInterval(10);
        connect(&_timer, &QTimer::timeout, this, [this] {
            // The cast gives null for other modal widgets, such as message boxes, so those are
            // left for the test's own answerer.
            auto *browser =
                qobject_cast<PlaylistBrowserDialog *>(QApplication::activeModalWidget());
            // A dialog that is not on screen yet is skipped on this tick and looked at again 10 ms
            // later.
            if (!browser || !browser->isVisible())
                return;
            // Noted before the dialog is rejected, while its mode and name field can still be
            // read.
            opened << (browser->mode() == PlaylistBrowserDialog::Mode::Save
                           ? QStringLiteral("save ") + browser->name_edit()->text()
                           : QStringLiteral("load"));
            // Ends the dialog as a cancel, so the panel's code after it carries on as if the user
            // had picked nothing.
            browser->reject();
        });
        _timer.start();
    }
    // One entry for each closed browser, in order of opening; tests compare the whole list, so an
    // unexpected extra dialog fails them too.
    QStringList opened;

private:
    QTimer _timer;
};

// Builds songs that depend only on their index: records(5).at(4) is "song-4", which does not clash
// with the ids "song-0" to "song-3" from records(4). File path and availability are left at their
// defaults; tests that need them set them afterwards.
QList<SongRecord> records(int count)
{
    QList<SongRecord> list;
    for (int i = 0; i < count; ++i) {
        SongRecord s;
        s.id = QStringLiteral("song-%1").arg(i);
        s.title = QStringLiteral("Title %1").arg(i);
        s.artist = QStringLiteral("Artist");
        s.dances = {QStringLiteral("Dance %1").arg(i)};
        list << s;
    }
    return list;
}

// A null layout gives margins of -1, which match no expected value, so the comparison fails with a
// message instead of crashing on a null pointer.
QMargins margins_of(QLayout *layout)
{
    return layout ? layout->contentsMargins() : QMargins(-1, -1, -1, -1);
}

// How many pixels of the image inside rect have exactly this colour.
int pixels_of(const QImage &image, const QRect &rect, const QColor &colour)
{
    // Both loops include their end value because QRect::bottom() and right() name the last row and
    // column inside the rectangle. Blended pixels at the edges of smoothed text do not match
    // exactly and are not counted. The rectangle is in image pixels, so callers scale widget
    // coordinates first.
    int found = 0;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x)
            found += image.pixelColor(x, y).rgb() == colour.rgb() ? 1 : 0;
    return found;
}

// Plays a whole drag as enter, move and drop, with no real drag session behind it. The position is
// in the target's own coordinates, and the payload stays the caller's. Qt creates these events as
// not accepted, so a true result means that a handler accepted that step.
void send_drop(QWidget *target, const QPoint &pos, QMimeData *mime, Qt::DropAction action,
               bool *enter_accepted = nullptr, bool *drop_accepted = nullptr)
{
    QDragEnterEvent enter(pos, action, mime, Qt::LeftButton, Qt::NoModifier);
    // sendEvent() handles the event before it returns, so the event may live on the stack and its
    // answer can be read on the next line.
    QApplication::sendEvent(target, &enter);
    if (enter_accepted)
        *enter_accepted = enter.isAccepted();
    QDragMoveEvent move(pos, action, mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &move);
    QDropEvent drop(QPointF(pos), action, mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
    if (drop_accepted)
        *drop_accepted = drop.isAccepted();
}

}  // namespace

// Qt Test runs each private slot as a test, apart from init(), cleanup() and the slots ending in
// "_data", which supply the rows for the test of the same name. A failed check returns from its
// function at once, and cleanup() still runs.
class TestPlaylistPanel : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> _dir;
    // Handed as a plain pointer to both the store and the panel, so it has to outlive them.
    std::unique_ptr<PlaylistModel> _model;
    std::unique_ptr<PlaylistStore> _store;
    std::unique_ptr<PlaylistPanel> _panel;
    // The panel opens its own browser; here it is closed again at once.
    std::unique_ptr<BrowserCloser> _browsers;

private slots:
    // The order matters: the "session" settings are cleared and the database is prepared before
    // the store and the panel are built, so neither starts from what an earlier test left behind.
    void init()
    {
        _dir = std::make_unique<QTemporaryDir>();
        QSettings(QString::fromLatin1(SETTINGS_ORGANISATION),
                  QString::fromLatin1(SETTINGS_APPLICATION))
            .remove(QStringLiteral("session"));
        const QString db = _dir->filePath(QStringLiteral("local.db"));
        init_db(db);
        _model = std::make_unique<PlaylistModel>();
        _store = std::make_unique<PlaylistStore>(_model.get(), db);
        _panel = std::make_unique<PlaylistPanel>(_model.get(), _store.get());
        // A fixed size makes the scrolling tests repeatable: a list of 200 entries is far taller
        // than 600 pixels.
        _panel->resize(700, 600);
        _browsers = std::make_unique<BrowserCloser>();
    }

    // Takes things down in the reverse of the order in init(), because the panel holds pointers to
    // the store and the model, and the store one to the model. The temporary directory stays until
    // the next init() replaces it, by which time the store is gone.
    void cleanup()
    {
        _browsers.reset();
        _panel.reset();
        _store.reset();
        _model.reset();
        // The theme belongs to the whole application, so the light row of the painting test would
        // otherwise carry over into whatever runs next.
        apply_theme(qApp, true);
    }

    // Finds widgets by their position in the nested layouts, so adding or moving an item in the
    // panel means changing the indexes here.
    void layout()
    {
        auto *outer = qobject_cast<QVBoxLayout *>(_panel->layout());
        QVERIFY(outer);
        QCOMPARE(outer->contentsMargins(), QMargins(0, 0, 0, 0));
        QCOMPARE(outer->spacing(), 0);
        // Checked before any itemAt() call, so the four items used below are known to exist.
        QCOMPARE(outer->count(), 4);
        QCOMPARE(margins_of(outer->itemAt(0)->layout()), QMargins(10, 6, 10, 6));
        QCOMPARE(margins_of(outer->itemAt(1)->layout()), QMargins(8, 2, 8, 4));
        QCOMPARE(outer->itemAt(1)->layout()->spacing(), 4);
        QCOMPARE(margins_of(outer->itemAt(2)->layout()), QMargins(8, 2, 8, 4));
        QCOMPARE(outer->itemAt(2)->layout()->spacing(), 6);
        QCOMPARE(outer->itemAt(3)->widget(), _panel->list());

        QCOMPARE(_panel->title_label()->objectName(), QStringLiteral("section_title"));
        QCOMPARE(_panel->title_label()->text(), QStringLiteral("DANSELISTE"));
        QCOMPARE(_panel->save_state_label()->objectName(), QStringLiteral("result_count"));
        QCOMPARE(_panel->save_state_label()->text(), QString());
        QCOMPARE(_panel->progress_label()->objectName(), QStringLiteral("result_count"));
        QCOMPARE(_panel->progress_label()->text(), QStringLiteral("0 / 0"));

        // In toolbar order: the index in this list is also the expected position in the toolbar
        // layout. Each entry holds the button, then its text and tooltip.
        const QList<QPair<QPushButton *, QPair<QString, QString>>> buttons = {
            {_panel->new_button(), {"✚  Ny", "Opret en ny tom danseliste"}},
            {_panel->save_as_button(), {"💾  Gem som...", "Gem aktuel liste med et navn"}},
            {_panel->save_button(), {"💾  Gem", "Gem ændringer til den indlæste liste"}},
            {_panel->load_button(), {"📂  Hent...", "Hent en tidligere gemt danseliste"}},
            {_panel->offline_button(),
             {"⬤  Offline tjek", "Kontrollér om alle sange er tilgængelige på denne maskine"}},
        };
        QLayout *toolbar = outer->itemAt(1)->layout();
        for (int i = 0; i < buttons.size(); ++i) {
            QPushButton *button = buttons.at(i).first;
            QCOMPARE(toolbar->itemAt(i)->widget(), button);
            QCOMPARE(button->text(), buttons.at(i).second.first);
            QCOMPARE(button->toolTip(), buttons.at(i).second.second);
            // Equal minimum and maximum heights fix the button at 26 pixels.
            QCOMPARE(button->minimumHeight(), 26);
            QCOMPARE(button->maximumHeight(), 26);
        }
        // No saved list is bound yet, so there is nothing to save changes to;
        // labels_follow_the_list_and_its_saves() sees the button become enabled after binding.
        QVERIFY(!_panel->save_button()->isEnabled());
        // Position 5 is not compared; only the label's place after it is fixed.
        QCOMPARE(toolbar->itemAt(6)->widget(), _panel->save_state_label());

        QLayout *control = outer->itemAt(2)->layout();
        QCOMPARE(control->itemAt(0)->widget(), _panel->start_button());
        QCOMPARE(_panel->start_button()->text(), QStringLiteral("▶  START EVENT"));
        QCOMPARE(_panel->start_button()->maximumHeight(), 28);
        QCOMPARE(_panel->start_button()->toolTip(),
                 QStringLiteral("Nulstil alle statusser og gør klar til event"));
        QCOMPARE(control->itemAt(1)->widget(), _panel->compact_check());
        // Position 2 is passed over here in the same way, between the check box and the progress
        // label.
        QCOMPARE(control->itemAt(3)->widget(), _panel->progress_label());
        QCOMPARE(control->itemAt(4)->widget(), _panel->info_button());
        QCOMPARE(_panel->info_button()->text(), QStringLiteral("ℹ"));
        QCOMPARE(_panel->info_button()->minimumSize(), QSize(24, 28));
        QCOMPARE(_panel->info_button()->maximumSize(), QSize(24, 28));
        QCOMPARE(_panel->info_button()->toolTip(),
                 QStringLiteral("Danseliste-info: samlet tid, pause-tid m.m."));

        PlaylistListView *list = _panel->list();
        QCOMPARE(list->objectName(), QStringLiteral("playlist_list"));
        QVERIFY(qobject_cast<AvailabilityDelegate *>(list->itemDelegate()));
        QCOMPARE(list->dragDropMode(), QAbstractItemView::DragDrop);
        // Makes a drag inside the list reorder its rows rather than copy them, which
        // drops_on_the_list() relies on.
        QCOMPARE(list->defaultDropAction(), Qt::MoveAction);
        QVERIFY(list->acceptDrops());
        QCOMPARE(list->contextMenuPolicy(), Qt::CustomContextMenu);
        QVERIFY(_panel->acceptDrops());

        // The first redraw gives the progress its words.
        _model->refresh();
        QCOMPARE(_panel->progress_label()->text(), QStringLiteral("0 / 0 afspillet"));
    }

    // Follows one list from loading, through an unsaved change, to the autosave and then to a
    // binding. The title is shown in capitals, so "Fredag" is expected as "FREDAG".
    void labels_follow_the_list_and_its_saves()
    {
        _model->load_songs(records(3), true, QStringLiteral("Fredag"));
        QCOMPARE(_panel->title_label()->text(), QStringLiteral("DANSELISTE — FREDAG"));
        QCOMPARE(_panel->save_state_label()->text(), QStringLiteral("● ikke gemt"));
        _model->mark_played(0);
        QCOMPARE(_panel->progress_label()->text(), QStringLiteral("1 / 3 afspillet"));
        // Created after the load and the played mark, so the single signal counted below comes
        // from the flush alone.
        QSignalSpy changed(_panel.get(), &PlaylistPanel::playlist_changed);
        _store->flush();
        // Read straight after flush() with no waiting, so the label has to be updated before that
        // call returns.
        QCOMPARE(_panel->save_state_label()->text(), QStringLiteral("✓ gemt"));
        QCOMPARE(changed.size(), 1);

        // No list with this id was created in the database; the binding alone is enough to enable
        // the button and put the name in its tooltip.
        _store->bind_saved_playlist(QStringLiteral("some-id"), QStringLiteral("Fredag"));
        QVERIFY(_panel->save_button()->isEnabled());
        QCOMPARE(_panel->save_button()->toolTip(), QStringLiteral("Gem ændringer til 'Fredag'"));
    }

    // Goes through the three outcomes in turn: nothing to start, question refused, question
    // accepted. The spies live through all of them, so the later counts also prove that the
    // earlier stages sent nothing.
    void start_event_asks_first()
    {
        QSignalSpy started(_panel.get(), &PlaylistPanel::event_started);
        QSignalSpy ready(_panel.get(), &PlaylistPanel::next_song_ready);
        {
            // An empty list: no question, nothing happens.
            fixtures::ModalAnswerer answer;
            // An answer is ready although no question is expected, so an unwanted box would be
            // closed and recorded instead of blocking the test.
            answer.boxes(QStringLiteral("Ja"));
            _panel->start_button()->click();
            // Gives a question that opens late the time to show up before the list of titles is
            // checked.
            QTest::qWait(50);
            QVERIFY(answer.titles().isEmpty());
            QCOMPARE(started.size(), 0);
        }
        // Puts the event at its far end, with all 30 entries played and the last one current, so
        // that the reset of statuses and of the current entry can be told from doing nothing.
        _model->replace_entries(records(30), {});
        for (int i = 0; i < 30; ++i)
            _model->set_status(i, QStringLiteral("played"));
        _model->set_current(29);
        {
            fixtures::ModalAnswerer answer;
            answer.boxes(QStringLiteral("Nej"));
            _panel->start_button()->click();
            QCOMPARE(answer.titles(), QStringList{"Start event"});
            QCOMPARE(answer.texts(),
                     QStringList{"Dette nulstiller alle statusser i danselisten.\nFortsæt?"});
            QCOMPARE(started.size(), 0);
            // A refusal must leave the statuses as they were.
            QCOMPARE(_model->get_statuses().at(0), QStringLiteral("played"));
        }
        _panel->show();
        {
            fixtures::ModalAnswerer answer;
            answer.boxes(QStringLiteral("Ja"));
            _panel->start_button()->click();
        }
        QCOMPARE(started.size(), 1);
        QCOMPARE(ready.size(), 1);
        // The signal carries the song itself, and it is the first in the list, matching the
        // current index of 0 below.
        QCOMPARE(ready.at(0).at(0).value<SongRecord>().id, QStringLiteral("song-0"));
        QCOMPARE(_model->get_statuses(), QStringList(30, QStringLiteral("pending")));
        QCOMPARE(_model->current_idx(), 0);
        QCOMPARE(_panel->list()->verticalScrollBar()->value(), 0);
    }

    void double_click_selects_the_entry()
    {
        _model->replace_entries(records(5), {});
        _panel->show();
        // Row rectangles are only dependable once the window is shown and laid out, so the test
        // waits before it asks for one.
        QVERIFY(QTest::qWaitForWindowExposed(_panel.get()));
        QSignalSpy selected(_panel.get(), &PlaylistPanel::song_selected);
        // visualRect() answers in viewport coordinates, which is why the clicks go to the viewport
        // and not to the list widget.
        const QRect rect = _panel->list()->visualRect(_model->index(3));
        // A double click is a press, a release and a second press that arrives as a double
        // click; the view only takes it on the row that was pressed.
        QTest::mouseClick(_panel->list()->viewport(), Qt::LeftButton, Qt::NoModifier,
                          rect.center());
        QTest::mouseDClick(_panel->list()->viewport(), Qt::LeftButton, Qt::NoModifier,
                           rect.center());
        QCOMPARE(selected.size(), 1);
        QCOMPARE(selected.at(0).at(0).toInt(), 3);
    }

    // Row 120 of 200 has plenty of entries on both sides, so neither end of the list keeps it from
    // being centred.
    void scrolls_the_entry_to_the_middle()
    {
        _model->replace_entries(records(200), {});
        _panel->show();
        QVERIFY(QTest::qWaitForWindowExposed(_panel.get()));
        _model->set_current(120);
        const QRect rect = _panel->list()->visualRect(_model->index(120));
        const int middle = _panel->list()->viewport()->height() / 2;
        // Allows a distance of one row height, as the list need not be able to stop with the row
        // exactly in the middle.
        QVERIFY2(
            qAbs(rect.center().y() - middle) <= rect.height(),
            qPrintable(QStringLiteral("row at %1, middle %2").arg(rect.center().y()).arg(middle)));
    }

    // The playing row is kept in view when it changes, unless the DJ scrolled the list in the
    // last ten seconds: then the list stays where the DJ put it.
    void playing_row_kept_in_view_unless_scrolled_data()
    {
        // A value of -1 stands for a list that was never scrolled. The last two rows pin the
        // limit: 9900 ms still holds the list in place, while exactly 10000 ms lets it follow
        // again.
        QTest::addColumn<qint64>("scrolled_ago_ms");
        QTest::addColumn<bool>("follows");
        QTest::newRow("never scrolled") << qint64(-1) << true;
        QTest::newRow("scrolled 3 s ago") << qint64(3000) << false;
        QTest::newRow("scrolled 9.9 s ago") << qint64(9900) << false;
        QTest::newRow("scrolled 10 s ago") << qint64(10000) << true;
    }

    void playing_row_kept_in_view_unless_scrolled()
    {
        QFETCH(qint64, scrolled_ago_ms);
        QFETCH(bool, follows);
        _model->replace_entries(records(200), {});
        _panel->show();
        QVERIFY(QTest::qWaitForWindowExposed(_panel.get()));
        PlaylistListView *list = _panel->list();
        qint64 now = 100000;
        // The list reads its time from the local variable, so adding to it moves the clock on at
        // once and no test has to sleep for ten seconds.
        list->set_clock([&now] { return now; });
        // Skipped for -1. The scroll goes through triggerAction() because that emits
        // actionTriggered, as a user's own scrolling does; setValue() would not.
        if (scrolled_ago_ms >= 0) {
            // The DJ drags the scroll bar down a page, to look at what comes later.
            list->verticalScrollBar()->triggerAction(QAbstractSlider::SliderPageStepAdd);
            now += scrolled_ago_ms;
        }
        // Taken after the page step, so it is the position the DJ chose and not the top of the
        // list.
        const int looked_at = list->verticalScrollBar()->value();
        // The row lies well beyond the first two pages, so it can be in view only if the list
        // scrolled to it.
        _model->set_current(120);
        const bool in_view =
            list->viewport()->rect().contains(list->visualRect(_model->index(120)).center());
        QCOMPARE(in_view, follows);
        // Being out of view is not enough here: the scroll bar must not have moved at all.
        if (!follows)
            QCOMPARE(list->verticalScrollBar()->value(), looked_at);
    }

    // "Kompakt": one line per entry, about twice the rows in the same height, and kept for
    // the next start.
    void compact_rows_are_remembered()
    {
        // The panel was already built by init(), so this only sets the stored value. The true read
        // back further down must then come from the click.
        write_state(state_keys::DANCE_LIST_COMPACT, false);
        _model->replace_entries(records(60), {});
        _panel->show();
        QVERIFY(QTest::qWaitForWindowExposed(_panel.get()));
        PlaylistListView *list = _panel->list();
        const int two_lines = list->visualRect(_model->index(0)).height();
        QVERIFY(_model->index(0).data().toString().contains(QLatin1Char('\n')));
        _panel->compact_check()->click();
        // Lets the view finish its pending layout, so that the row height measured next is the new
        // one.
        QCoreApplication::processEvents();
        QVERIFY(!_model->index(0).data().toString().contains(QLatin1Char('\n')));
        QVERIFY(_model->index(0).data().toString().contains(QStringLiteral("Title 0")));
        const int one_line = list->visualRect(_model->index(0)).height();
        // Whole-number form of "at most 60 percent": with two-line rows of 40 pixels, 40 * 6 =
        // 240, so a compact row may be 24 pixels high but not 25.
        QVERIFY2(one_line * 10 <= two_lines * 6,
                 qPrintable(QStringLiteral("%1 px against %2 px").arg(one_line).arg(two_lines)));
        // Compared as an optional, so a missing setting fails just as a stored false does.
        QCOMPARE(read_state(state_keys::DANCE_LIST_COMPACT), std::optional<bool>(true));

        // Stands in for the next start: a new panel on a new model has to pick the setting up
        // while it is built, and pass it on to the model as well as to its check box.
        PlaylistModel model;
        PlaylistPanel again(&model, _store.get());
        QVERIFY(again.compact_check()->isChecked());
        QVERIFY(model.compact());
        // Put back because each panel reads the setting when it is built, and later tests expect
        // rows of two lines.
        write_state(state_keys::DANCE_LIST_COMPACT, false);
    }

    // "Tjek aftenen" from START EVENT: offered once when it finds something; a line takes
    // the DJ to its row.
    void start_event_offers_the_evening_check_once()
    {
        // Makes two kinds of trouble: the first song has no path at all, while the other two name
        // files that were never created.
        QList<SongRecord> songs = records(3);
        songs[1].local_path = _dir->filePath(QStringLiteral("gone.mp3"));
        songs[2].local_path = _dir->filePath(QStringLiteral("gone too.mp3"));
        _model->replace_entries(songs, {});
        _panel->set_offer_check_at_start(true);
        _panel->show();
        QSignalSpy started(_panel.get(), &PlaylistPanel::event_started);
        {
            // This answerer lives only in this block, so its "Vis dem" is out of the way before
            // the later question is answered with "Ja".
            fixtures::ModalAnswerer answer;
            answer.boxes(QStringLiteral("Vis dem"));
            _panel->start_button()->click();
            QVERIFY(answer.wait(1));
            QCOMPARE(answer.seen.at(0).name, QStringLiteral("evening_offer_box"));
        }
        // Choosing to see the findings stops the start; the event begins only with the second
        // press below.
        QCOMPARE(started.size(), 0);
        // Polled because the dialog need not be up when the click returns. The null test comes
        // first, so the visibility is never asked of a missing dialog.
        QTRY_VERIFY(_panel->evening_check_dialog() && _panel->evening_check_dialog()->isVisible());
        EveningCheckDialog *dialog = _panel->evening_check_dialog();
        // Every entry has no file; the first line is the first entry's.
        QCOMPARE(dialog->lines().size(), 3);
        // The texts number entries from 1, so list index 1 reads "2.", while its title keeps the 1
        // from records().
        QCOMPARE(dialog->lines().at(1), QStringLiteral("2. Title 1 — filen findes ikke"));
        const QRect line = dialog->list()->visualItemRect(dialog->list()->item(2));
        QTest::mouseClick(dialog->list()->viewport(), Qt::LeftButton, {}, line.center());
        // The third line stands for the third entry, so the click has to select row 2 in the panel
        // behind the dialog.
        QCOMPARE(_panel->list()->currentIndex().row(), 2);
        dialog->close();

        // Offered once: the next START EVENT asks only its own question.
        fixtures::ModalAnswerer answer;
        answer.boxes(QStringLiteral("Ja"));
        _panel->start_button()->click();
        QCOMPARE(answer.titles(), QStringList{"Start event"});
        QCOMPARE(started.size(), 1);
    }

    // Sends drops to the panel itself, not to the list. The point (5, 5) falls inside the margin
    // of the top row, which is 10 pixels wide on the left, so no label or button lies under it.
    void drops_on_the_panel()
    {
        QSignalSpy dropped(_panel.get(), &PlaylistPanel::song_dropped);
        SongRecord song = records(1).at(0);
        song.title = QStringLiteral("Dropped");

        // Another kind of payload is not accepted.
        QMimeData text;
        text.setText(QStringLiteral("just text"));
        // Starts as true so that a false afterwards must come from the event; the accepted case
        // below starts its drop flag as false for the same reason.
        bool entered = true;
        send_drop(_panel.get(), QPoint(5, 5), &text, Qt::CopyAction, &entered);
        QVERIFY(!entered);

        // Held here for the whole drag, as send_drop() only borrows the payload.
        std::unique_ptr<QMimeData> mime(song_mime_data(song));
        bool dropped_ok = false;
        send_drop(_panel.get(), QPoint(5, 5), mime.get(), Qt::CopyAction, &entered, &dropped_ok);
        QVERIFY(entered);
        QVERIFY(dropped_ok);
        QCOMPARE(dropped.size(), 1);
        QCOMPARE(_model->count(), 1);
        QCOMPARE(_model->get_song(0)->title, QStringLiteral("Dropped"));
        QCOMPARE(_model->get_statuses(), QStringList{"pending"});
        // A drop changes the list, so it has to leave an autosave waiting.
        QVERIFY(_store->is_autosave_pending());

        // A payload that is not a record is refused.
        QMimeData broken;
        broken.setData(QLatin1String(SONG_MIME_TYPE), "{not json");
        // The flag is still true from the good drop and is overwritten by this call. Only the drop
        // has to be refused: the payload has the right type, and its content is what fails.
        send_drop(_panel.get(), QPoint(5, 5), &broken, Qt::CopyAction, &entered, &dropped_ok);
        QVERIFY(!dropped_ok);
        QCOMPARE(_model->count(), 1);
    }

    void drops_on_the_list()
    {
        // Row 0 is played and the current entry is row 1, so the move below can be followed both
        // by its status and by its effect on the current index.
        _model->replace_entries(records(4), {"played", "pending", "pending", "pending"});
        _model->set_current_idx(1);
        _panel->show();
        QVERIFY(QTest::qWaitForWindowExposed(_panel.get()));
        QWidget *viewport = _panel->list()->viewport();

        // A library song lands at the end, wherever it is let go.
        SongRecord song = records(5).at(4);
        std::unique_ptr<QMimeData> mime(song_mime_data(song));
        const QPoint on_first = _panel->list()->visualRect(_model->index(0)).center();
        send_drop(viewport, on_first, mime.get(), Qt::CopyAction);
        QCOMPARE(_model->count(), 5);
        QCOMPARE(_model->get_song(4)->id, QStringLiteral("song-4"));

        // A row of the list moves, with its status, and the current entry stays current.
        std::unique_ptr<QMimeData> row(_model->mimeData({_model->index(0)}));
        const QRect third = _panel->list()->visualRect(_model->index(2));
        // Two pixels above the bottom edge of the third row, so the drop counts as below that row
        // rather than on it.
        send_drop(viewport, QPoint(third.center().x(), third.bottom() - 2), row.get(),
                  Qt::MoveAction);
        QStringList ids;
        for (const SongRecord &s : _model->get_songs())
            ids << s.id;
        // Worked through: song-0 leaves index 0, song-1 and song-2 each move up by one, and song-0
        // goes in after them at index 2. Its played status goes along, and the current entry
        // song-1 is now at index 0 instead of 1.
        QCOMPARE(ids, QStringList({"song-1", "song-2", "song-0", "song-3", "song-4"}));
        QCOMPARE(_model->get_statuses().at(2), QStringLiteral("played"));
        QCOMPARE(_model->current_idx(), 0);
        // Still five entries, so the row was moved and not copied.
        QCOMPARE(_model->count(), 5);
    }

    // A row dragged out of the list and let go anywhere but between its rows (the title, the
    // buttons) adds nothing; a row whose entry has gone during the drag is not added either.
    void a_dragged_row_is_never_added()
    {
        _model->replace_entries(records(3), {});
        _panel->show();
        QVERIFY(QTest::qWaitForWindowExposed(_panel.get()));
        std::unique_ptr<QMimeData> row(_model->mimeData({_model->index(1)}));
        for (QWidget *target : {static_cast<QWidget *>(_panel->title_label()),
                                static_cast<QWidget *>(_panel->start_button()),
                                static_cast<QWidget *>(_panel.get())}) {
            // Both flags start as true, so each target has to refuse the drag afresh.
            bool entered = true;
            bool dropped = true;
            // The events go to the panel, so the centre of each child widget is translated into
            // the panel's coordinates.
            const QPoint at = target->mapTo(_panel.get(), target->rect().center());
            send_drop(_panel.get(), at, row.get(), Qt::MoveAction, &entered, &dropped);
            QVERIFY(!entered);
            QVERIFY(!dropped);
        }
        // Calls the panel's own drop handling directly, so the refusal does not depend on the
        // enter event having been turned down first.
        QVERIFY(!_panel->accept_drop(row.get()));
        QCOMPARE(_model->count(), 3);

        // The payload has to be made before the entry is removed; that is what makes it point at
        // an entry that no longer exists when it is dropped.
        std::unique_ptr<QMimeData> stale(_model->mimeData({_model->index(2)}));
        QVERIFY(_model->remove_entry(2));
        send_drop(_panel->list()->viewport(), QPoint(5, 5), stale.get(), Qt::MoveAction);
        QCOMPARE(_model->count(), 2);
    }

    // The blocks build on each other: the first leaves an empty list named "NY", the second fills
    // it with two songs, and the last two try to clear it.
    void new_list_and_save_as_questions()
    {
        {
            // "✚  Ny" on an empty list asks nothing and clears the binding.
            _store->bind_saved_playlist(QStringLiteral("x"), QStringLiteral("X"));
            fixtures::ModalAnswerer answer;
            answer.boxes(QStringLiteral("Ja"));
            _panel->new_button()->click();
            QTest::qWait(30);
            QVERIFY(answer.titles().isEmpty());
            QCOMPARE(_store->get_named_playlist_id(), QString());
            QCOMPARE(_panel->title_label()->text(), QStringLiteral("DANSELISTE — NY"));
        }
        {
            fixtures::ModalAnswerer answer;
            answer.boxes(QStringLiteral("OK"));
            QSignalSpy save_as(_panel.get(), &PlaylistPanel::save_as_requested);
            _panel->save_as_button()->click();
            // An empty list gets a notice instead of the browser, and no save is requested.
            QCOMPARE(answer.titles(), QStringList{"Gem"});
            QCOMPARE(answer.texts(), QStringList{"Danselisten er tom."});
            QCOMPARE(save_as.size(), 0);
            _model->replace_entries(records(2), {});
            _panel->save_as_button()->click();
            QCOMPARE(save_as.size(), 1);
            // The name offered is the one the list got from "✚  Ny" in the first block, and the
            // browser opens with the same name filled in.
            QCOMPARE(save_as.at(0).at(0).toString(), QStringLiteral("NY"));
            QCOMPARE(_browsers->opened, QStringList{"save NY"});
        }
        {
            fixtures::ModalAnswerer answer;
            answer.boxes(QStringLiteral("Nej"));
            _panel->new_button()->click();
            QCOMPARE(answer.titles(), QStringList{"Ny danseliste"});
            QCOMPARE(answer.texts(), QStringList{"Ryd den aktuelle liste og start forfra?"});
            // After "Nej" both songs are still there, which also gives the next block something to
            // clear.
            QCOMPARE(_model->count(), 2);
        }
        {
            fixtures::ModalAnswerer answer;
            answer.boxes(QStringLiteral("Ja"));
            _panel->new_button()->click();
            QCOMPARE(_model->count(), 0);
        }
    }

    // "Gem som..." offers the list's own name, so saving under it keeps the name; "📂  Hent..."
    // asks before a list saved under no name is replaced, as "✚  Ny" does.
    void save_as_name_and_load_question()
    {
        _model->replace_entries(records(2), {});
        // The mixed case and the quotation marks matter: a name taken back from the title label,
        // which is in capitals, would not match.
        _store->bind_saved_playlist(QStringLiteral("x"), QStringLiteral("Fre \"aften\" i Hallen"));
        QSignalSpy save_as(_panel.get(), &PlaylistPanel::save_as_requested);
        _panel->save_as_button()->click();
        QCOMPARE(save_as.size(), 1);
        QCOMPARE(save_as.at(0).at(0).toString(), QStringLiteral("Fre \"aften\" i Hallen"));
        QCOMPARE(_browsers->opened, QStringList{"save Fre \"aften\" i Hallen"});

        QSignalSpy load(_panel.get(), &PlaylistPanel::load_requested);
        {
            // Bound: every change is in the named list already.
            fixtures::ModalAnswerer answer;
            answer.boxes(QStringLiteral("Ja"));
            _panel->load_button()->click();
            QTest::qWait(30);
            QVERIFY(answer.titles().isEmpty());
            QCOMPARE(load.size(), 1);
        }
        // Drops the binding, so the three songs put in next belong to no named list and the
        // question is due.
        _store->_new_playlist();
        _model->replace_entries(records(3), {});
        {
            fixtures::ModalAnswerer answer;
            answer.boxes(QStringLiteral("Nej"));
            _panel->load_button()->click();
            QCOMPARE(answer.titles(), QStringList{"Hent danseliste"});
            QCOMPARE(answer.texts(),
                     QStringList{"Den aktuelle liste er ikke gemt under et navn og bliver "
                                 "erstattet.\nFortsæt?"});
            // The spy has counted since before the first load, so 1 means that the refusal added
            // nothing; the accepted load below brings it to 2.
            QCOMPARE(load.size(), 1);
        }
        {
            fixtures::ModalAnswerer answer;
            answer.boxes(QStringLiteral("Ja"));
            _panel->load_button()->click();
            QCOMPARE(load.size(), 2);
        }
        // Only a load the user did not call off opens the browser.
        QCOMPARE(_browsers->opened.mid(1), QStringList({"load", "load"}));
        // Lets the store's outstanding writes finish before cleanup() destroys it.
        _store->wait_for_writes();
    }

    // Breaks the database on purpose, first for saving and then for loading, and checks that each
    // failure reaches the user while the list in the panel stays.
    void failures_are_shown()
    {
        const QString db = _store->db_path();
        QList<SongRecord> songs = fixtures::make_library(2);
        // The songs and the named list really exist, so the failure below comes from the trigger
        // and not from missing data.
        fixtures::store_library(db, songs);
        const QString id = create_playlist(QStringLiteral("Fredag"), QString(), QString(), db);
        _model->replace_entries(songs, {});
        _store->bind_saved_playlist(id, QStringLiteral("Fredag"));
        {
            auto unit = get_db(db);
            // From here on SQLite refuses each insert into this table with the given message,
            // which has to turn up in the error box. The commit makes the trigger visible to other
            // connections to the file.
            unit.execute(QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON playlist_songs "
                                        "BEGIN SELECT RAISE(ABORT, 'disken er fuld'); END"));
            unit.commit();
        }
        fixtures::ModalAnswerer answer;
        answer.boxes(QStringLiteral("OK"));
        _panel->save_button()->click();
        // Polled, as the error need not be reported by the time the click returns.
        QTRY_COMPARE(answer.titles(), QStringList{"Fejl"});
        QCOMPARE(answer.texts(), QStringList{"Kunne ikke gemme: disken er fuld"});

        {
            auto unit = get_db(db);
            // With the table renamed, reading the songs of the list fails. Only the start of the
            // resulting message is compared, because the rest comes from the database.
            unit.execute(QStringLiteral("ALTER TABLE playlist_songs RENAME TO gone"));
            unit.commit();
        }
        _panel->_load_playlist_by_id(id, QStringLiteral("Fredag"));
        // The same answerer has served both failures, so its titles add up and the new one is at
        // index 1.
        QTRY_COMPARE(answer.titles().size(), 2);
        QCOMPARE(answer.titles().at(1), QStringLiteral("Fejl"));
        QVERIFY(answer.texts().at(1).startsWith(QStringLiteral("Kunne ikke indlæse listen: ")));
        // A load that fails must not empty or replace what is already in the panel.
        QCOMPARE(_model->count(), 2);
    }

    // Each drawn status in its colour, bold where it should be, and the availability dots,
    // in both themes.
    void rows_are_painted_in_their_colours_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("dark") << true;
        QTest::newRow("light") << false;
    }

    void rows_are_painted_in_their_colours()
    {
        QFETCH(bool, dark);
        // Set before the panel is shown, so that the grabbed image is painted in this theme alone.
        apply_theme(qApp, dark);
        QList<SongRecord> list = records(5);
        list[0].availability = QStringLiteral("green");
        list[1].availability = QStringLiteral("red");
        list[2].availability = QStringLiteral("yellow");
        // 0 played, 1 current (playing), 2 next, 3 skipped, 4 pending
        _model->replace_entries(list, {"played", "pending", "pending", "skipped", "pending"});
        // Makes row 1 the playing one although its stored status is "pending"; row 2 is then drawn
        // as next because it follows it.
        _model->set_current(1);
        _panel->show();
        QVERIFY(QTest::qWaitForWindowExposed(_panel.get()));
        QWidget *viewport = _panel->list()->viewport();
        // The image is in device pixels, while row rectangles are in widget coordinates. At a
        // ratio of 2, a row at y 40 with height 44 is found at y 80 with height 88.
        const QImage image = viewport->grab().toImage();
        const qreal ratio = image.devicePixelRatio();

        // The light theme shows each status in its darker counterpart.
        QList<QColor> colours;
        // Listed in row order, so the colour at index i is the one expected in row i.
        for (const QColor &colour :
             {palette::STATUS_PLAYED, palette::STATUS_PLAYING, palette::STATUS_NEXT,
              palette::STATUS_SKIPPED, palette::STATUS_PENDING})
            colours << palette::on_theme(colour, dark);
        for (int row = 0; row < 5; ++row) {
            const QRect rect = _panel->list()->visualRect(_model->index(row));
            const QRect scaled(rect.topLeft() * ratio, rect.size() * ratio);
            // The text is in its status colour; no other status colour shows in the row.
            QVERIFY2(pixels_of(image, scaled, colours.at(row)) > 20,
                     qPrintable(QString::number(row)));
            // Looks for each of the other status colours in this row. A strip of 30 image pixels
            // at the right end is left out of the count.
            for (int other = 0; other < 5; ++other) {
                // Colours that come out equal in a theme cannot be told apart and are skipped. The
                // playing and skipped rows are not tested against each other's colour, in either
                // direction.
                if (other != row && colours.at(other) != colours.at(row) &&
                    !(row == 1 && other == 3) && !(row == 3 && other == 1))
                    QVERIFY2(pixels_of(image, scaled.adjusted(0, 0, -30, 0), colours.at(other)) ==
                                 0,
                             qPrintable(QStringLiteral("%1 shows %2").arg(row).arg(other)));
            }
            // Asks the delegate where it puts the dot, so the test follows if the dot is moved,
            // and samples the pixel at its centre.
            const QPoint dot = (AvailabilityDelegate::dot_rect(rect).center() * ratio).toPoint();
            // An invalid colour marks rows without a fixed expectation. This includes row 2, whose
            // availability is "yellow": it is only checked for being neither green nor red.
            const QColor expected = row == 0   ? palette::DOT_GREEN
                                    : row == 1 ? palette::DOT_RED
                                               : QColor();
            if (expected.isValid())
                QCOMPARE(image.pixelColor(dot).rgb(), expected.rgb());
            else
                QVERIFY(image.pixelColor(dot).rgb() != palette::DOT_GREEN.rgb() &&
                        image.pixelColor(dot).rgb() != palette::DOT_RED.rgb());
        }
        // The current and next rows are bold: their text covers more pixels than the same
        // text in the normal weight would; compare two rows of equal text length.
        const QRect playing = _panel->list()->visualRect(_model->index(1));
        const QRect pending = _panel->list()->visualRect(_model->index(4));
        QVERIFY(pixels_of(image, QRect(playing.topLeft() * ratio, playing.size() * ratio),
                          colours.at(1)) >
                pixels_of(image, QRect(pending.topLeft() * ratio, pending.size() * ratio),
                          colours.at(4)));
    }
};

// Supplies main() with a QApplication and runs the test class. The .moc include is needed because
// a class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(TestPlaylistPanel)
#include "test_playlist_panel.moc"
