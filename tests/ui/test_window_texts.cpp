/*
 * Builds the application's windows one after another in each pairing of theme and language, and
 * measures whether their texts fit the space they are given. One set of sample data, a database, a
 * local service and a playlist, is prepared once and shared by all windows. A table describes how
 * to open each window and which states to step through; every state is handed to the measuring
 * functions, whose findings are collected and reported together at the end. Language and theme
 * have to be set before a window is built.
 */
#include "core/settings_store.h"
#include "event/playlist_model.h"
#include "event/playlist_store.h"
#include "local/dances_ops.h"
#include "local/db/local_db.h"
#include "local/lists_ops.h"
#include "support/library_db.h"
#include "support/stand_in_service.h"
#include "translations/translations.h"
#include "ui/dialogs/about_dialog.h"
#include "ui/dialogs/alt_dance_picker_dialog.h"
#include "ui/dialogs/create_dance_dialog.h"
#include "ui/dialogs/dance_info_dialog.h"
#include "ui/dialogs/dance_picker_dialog.h"
#include "ui/dialogs/keyboard_help_dialog.h"
#include "ui/dialogs/manual_match_dialog.h"
#include "ui/dialogs/register_dialog.h"
#include "ui/dialogs/settings_dialog.h"
#include "ui/dialogs/share_dialog.h"
#include "ui/dialogs/tag_editor_dialog.h"
#include "ui/library/library_manager_dialog.h"
#include "ui/main_window.h"
#include "ui/playlist/playlist_browser_dialog.h"
#include "ui/playlist/playlist_info_window.h"
#include "ui/playlist/playlist_panel.h"
#include "ui/themes.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>
#include <memory>

// Every window of the program, in both themes and both languages, shows the whole text of
// each of its buttons, boxes and one-line labels: a text cut at a border reads as another
// word. With QUAVERA_SCREENSHOT_DIR set, each window is also drawn to a PNG there.

namespace {

// A fixed list, so the settings dialog looks the same whatever sound hardware the machine has.
const AudioDeviceList DEVICES{{QStringLiteral("hw:0"), QStringLiteral("Built-in Audio")}};

// Names a widget for a finding: its class, followed by # and the object name if it has one, as in
// QPushButton#save.
QString name_of(const QWidget *widget)
{
    const QString name = widget->objectName();
    return QString::fromLatin1(widget->metaObject()->className()) +
           (name.isEmpty() ? QString() : QLatin1Char('#') + name);
}

// A push button's lines fit between its padding, as the theme draws it.
QString cut_button(QPushButton *button)
{
    // Applies the style sheet's font and padding now; measured earlier, the text could be compared
    // in the wrong font.
    button->ensurePolished();
    QStyleOptionButton option;
    option.initFrom(button);
    option.text = button->text();
    // The style works out the area inside border and padding, which is what the text really has,
    // not the full width of the button.
    const QRect contents =
        button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
    const QFontMetrics metrics = button->fontMetrics();
    const QStringList lines = button->text().split(QLatin1Char('\n'));
    for (const QString &line : lines) {
        // Each line is measured alone, because a line break in the text starts a new row. A line
        // exactly as wide as the space still passes.
        if (metrics.horizontalAdvance(line) > contents.width())
            return QStringLiteral("%1 \"%2\": %3 px of text in %4 px")
                .arg(name_of(button), line)
                .arg(metrics.horizontalAdvance(line))
                .arg(contents.width());
    }
    // Height is compared with the whole button, without taking padding off: two lines of 17 px
    // need 34, so a button 30 px high is reported and one of 34 px is not.
    if (lines.size() * metrics.height() > button->height())
        return QStringLiteral("%1 \"%2\": %3 px high in %4 px")
            .arg(name_of(button), button->text())
            .arg(lines.size() * metrics.height())
            .arg(button->height());
    // An empty result means that the text fits; cut_texts() drops these. The other cut_ functions
    // keep to the same rule.
    return QString();
}

// Every entry of a box fits its field when it is the chosen one.
QString cut_box(QComboBox *box)
{
    box->ensurePolished();
    QStyleOptionComboBox option;
    option.initFrom(box);
    // The style may place the field differently in an editable box, so the option has to say which
    // kind this is.
    option.editable = box->isEditable();
    const QRect field = box->style()->subControlRect(QStyle::CC_ComboBox, &option,
                                                     QStyle::SC_ComboBoxEditField, box);
    // All entries are measured, not just the current one, since a long entry would be cut only
    // once the user picks it.
    for (int i = 0; i < box->count(); ++i) {
        const int width = box->fontMetrics().horizontalAdvance(box->itemText(i));
        if (width > field.width())
            return QStringLiteral("%1 \"%2\": %3 px of text in %4 px")
                .arg(name_of(box), box->itemText(i))
                .arg(width)
                .arg(field.width());
    }
    return QString();
}

// Measures plain one-line labels only. Wrapped text, text with line breaks and rich text are
// passed over, because the advance width of the raw string says nothing about the width they take.
QString cut_label(QLabel *label)
{
    const QString text = label->text();
    if (text.isEmpty() || label->wordWrap() || text.contains(QLatin1Char('\n')) ||
        Qt::mightBeRichText(text))
        return QString();
    label->ensurePolished();
    const int width = label->fontMetrics().horizontalAdvance(text);
    // The margin is taken off on both sides: a contents width of 120 with a margin of 4 leaves 112
    // for the text.
    const int room = label->contentsRect().width() - 2 * label->margin();
    if (width > room)
        return QStringLiteral("%1 \"%2\": %3 px of text in %4 px")
            .arg(name_of(label), text)
            .arg(width)
            .arg(room);
    return QString();
}

// A check box or radio button has the width its indicator and text ask for.
QString cut_choice(QAbstractButton *button)
{
    // The size hint already includes indicator, spacing and text, so no part needs measuring by
    // itself.
    if (button->width() < button->sizeHint().width())
        return QStringLiteral("%1 \"%2\": %3 px for %4 px")
            .arg(name_of(button), button->text())
            .arg(button->width())
            .arg(button->sizeHint().width());
    return QString();
}

// Every tab of a bar is in view with its whole name.
QString cut_tabs(QTabBar *bar)
{
    for (int i = 0; i < bar->count(); ++i) {
        // Two ways to fail: a tab lies partly or wholly outside the bar, as when the bar has to
        // scroll, or it is narrower than its name. A tab ending at 340 px in a bar of 300 px is
        // reported for the first reason.
        if (!bar->rect().contains(bar->tabRect(i)) ||
            bar->tabRect(i).width() < bar->fontMetrics().horizontalAdvance(bar->tabText(i)))
            return QStringLiteral("%1 tab \"%2\" at %3 px in a bar of %4 px")
                .arg(name_of(bar), bar->tabText(i))
                .arg(bar->tabRect(i).right())
                .arg(bar->width());
    }
    return QString();
}

// Runs the matching check on every widget below the window and returns the findings, an empty list
// when all is well. Widgets hidden in the present state, such as those on other tab pages, are
// left out, so the caller has to bring up each state and call this again.
QStringList cut_texts(QWidget *window)
{
    QStringList found;
    const auto shown = [window](QWidget *widget) { return widget->isVisibleTo(window); };
    for (QPushButton *button : window->findChildren<QPushButton *>()) {
        // A button without text, one with just an icon for example, has nothing to cut.
        if (shown(button) && !button->text().isEmpty())
            found << cut_button(button);
    }
    for (QComboBox *box : window->findChildren<QComboBox *>()) {
        if (shown(box))
            found << cut_box(box);
    }
    for (QLabel *label : window->findChildren<QLabel *>()) {
        if (shown(label))
            found << cut_label(label);
    }
    // Searched by the common base class and narrowed to check boxes and radio buttons; push
    // buttons have had their own check above.
    for (QAbstractButton *button : window->findChildren<QAbstractButton *>()) {
        if (shown(button) &&
            (qobject_cast<QCheckBox *>(button) || qobject_cast<QRadioButton *>(button)))
            found << cut_choice(button);
    }
    for (QTabBar *bar : window->findChildren<QTabBar *>()) {
        if (shown(bar))
            found << cut_tabs(bar);
    }
    // Nothing reaches past the window's right edge.
    for (QWidget *widget : window->findChildren<QWidget *>()) {
        // Only widgets that carry text count here; a plain container may be wider than the window
        // without any text being lost.
        const bool text = qobject_cast<QAbstractButton *>(widget) ||
                          qobject_cast<QLabel *>(widget) || qobject_cast<QComboBox *>(widget);
        if (text && shown(widget) &&
            widget->mapTo(window, QPoint(widget->width(), 0)).x() > window->width())
            found << QStringLiteral("%1 reaches past the window's edge").arg(name_of(widget));
    }
    // Takes out the empty strings that the checks return for texts that fit.
    found.removeAll(QString());
    return found;
}

// Describes one window to look at. It holds a function rather than a finished widget, so that the
// window is built when its turn comes, under the language and theme then in force.
struct Shown {
    QString name;
    std::function<std::unique_ptr<QWidget>()> open;
    // Steps through the states worth looking at (a settings tab each); none by default.
    int states = 1;
    // Called with 0 up to states - 1 before each measurement; left empty, the window is measured
    // as it opened.
    std::function<void(QWidget *, int)> show_state = {};
};

}  // namespace

// The members below are filled once in initTestCase() and reused by every data row, so the windows
// are expected to show this data, not to change it.
class TestWindowTexts : public QObject {
    Q_OBJECT

    std::unique_ptr<StandInService> _service;
    OnlineCredentials _credentials;
    QString _shared_list;
    SongRecord _song;
    // A song without dances, for the empty state of the dance dialog.
    SongRecord _bare_song;
    // Model, store and panel are linked by plain pointers: the store uses the model, and the panel
    // uses both. They are created in this order and released in reverse.
    std::unique_ptr<PlaylistModel> _model;
    std::unique_ptr<PlaylistStore> _store;
    std::unique_ptr<PlaylistPanel> _panel;

    // Lists the windows together with the functions that open them. The functions reach the sample
    // data through this object, so they may only be called while it lives and after initTestCase()
    // has filled it.
    QList<Shown> windows()
    {
        QList<Shown> out;
        out << Shown{QStringLiteral("main_window"), [] {
                         const SettingsValues settings = load_settings_without_password();
                         auto window = std::make_unique<MainWindow>(
                             settings, MainWindowParts::create(settings, DB_PATH(), true));
                         // A set size, so that the result does not depend on what size the window
                         // would choose for itself.
                         window->resize(1366, 740);
                         return std::unique_ptr<QWidget>(std::move(window));
                     }};
        out << Shown{QStringLiteral("settings"),
                     [] {
                         auto dialog = std::make_unique<SettingsDialog>(DEVICES);
                         // The password arrives after the dialog is built, so events are processed
                         // until it is there. If it does not come in time there is only a warning,
                         // and the dialog's texts are still checked.
                         if (!QTest::qWaitFor([&] { return dialog->is_password_loaded(); }))
                             qWarning("the password never arrived");
                         return std::unique_ptr<QWidget>(std::move(dialog));
                     },
                     5,
                     [](QWidget *widget, int tab) {
                         // The cast holds because this function is only ever called with the
                         // widget made by the open function beside it.
                         auto *dialog = static_cast<SettingsDialog *>(widget);
                         dialog->tabs()->setCurrentIndex(tab);
                     }};
        out << Shown{QStringLiteral("register"), [] {
                         return std::unique_ptr<QWidget>(std::make_unique<RegisterDialog>(
                             QStringLiteral("http://127.0.0.1:9")));
                     }};
        out << Shown{QStringLiteral("create_dance"), [] {
                         return std::unique_ptr<QWidget>(
                             std::make_unique<CreateDanceDialog>(get_dance_levels()));
                     }};
        // The translated text is looked up inside the function, so it follows the language in
        // force when the dialog opens.
        out << Shown{QStringLiteral("keyboard_help"), [] {
                         return std::unique_ptr<QWidget>(std::make_unique<KeyboardHelpDialog>(
                             MainWindow::transport_key_rows(),
                             KeyboardHelpDialog::Rows{{QStringLiteral("Ctrl+Shift+S"),
                                                       translations::_("menu.sync_now")}}));
                     }};
        out << Shown{QStringLiteral("about"), [] {
                         return std::unique_ptr<QWidget>(std::make_unique<AboutDialog>(
                             DB_PATH(), QStringLiteral("/home/someone/.quavera/app.log")));
                     }};
        out << Shown{QStringLiteral("tag_editor"), [this] {
                         return std::unique_ptr<QWidget>(std::make_unique<TagEditorDialog>(_song));
                     }};
        out << Shown{QStringLiteral("dance_info"), [this] {
                         return std::unique_ptr<QWidget>(std::make_unique<DanceInfoDialog>(_song));
                     }};
        // The same dialog with nothing to list, where other texts may appear than for a song with
        // dances.
        out << Shown{QStringLiteral("dance_info_empty"), [this] {
                         return std::unique_ptr<QWidget>(
                             std::make_unique<DanceInfoDialog>(_bare_song));
                     }};
        // value(0) yields a default entry when a song has no dances, where at(0) would stop the
        // program.
        out << Shown{QStringLiteral("dance_picker"), [this] {
                         return std::unique_ptr<QWidget>(std::make_unique<DancePickerDialog>(
                             _song.dances.value(0), _song.title, _song.dances));
                     }};
        out << Shown{QStringLiteral("alt_dance_picker"), [this] {
                         return std::unique_ptr<QWidget>(
                             std::make_unique<AltDancePickerDialog>(_song));
                     }};
        out << Shown{QStringLiteral("manual_match"), [this] {
                         return std::unique_ptr<QWidget>(
                             std::make_unique<ManualMatchDialog>(_song));
                     }};
        out << Shown{QStringLiteral("share"), [this] {
                         auto dialog = std::make_unique<ShareDialog>(
                             _shared_list, QStringLiteral("Fredag"), _credentials);
                         QTest::qWait(200);  // the invitations arrive from loopback
                         return std::unique_ptr<QWidget>(std::move(dialog));
                     }};
        out << Shown{QStringLiteral("library_manager"), [] {
                         return std::unique_ptr<QWidget>(
                             std::make_unique<LibraryManagerDialog>(DB_PATH()));
                     }};
        // One dialog class serves saving and loading, so it is listed once for each mode under a
        // name of its own.
        for (const auto mode :
             {PlaylistBrowserDialog::Mode::Save, PlaylistBrowserDialog::Mode::Load}) {
            out << Shown{
                mode == PlaylistBrowserDialog::Mode::Save ? QStringLiteral("playlist_browser_save")
                                                          : QStringLiteral("playlist_browser_load"),
                [this, mode] {
                    // Copied into a local first, so that the function given to the dialog holds
                    // its own credentials and does not refer back to this object.
                    const OnlineCredentials credentials = _credentials;
                    return std::unique_ptr<QWidget>(std::make_unique<PlaylistBrowserDialog>(
                        mode, QList<SongRecord>{_song, _bare_song}, QStringLiteral("Fredag"),
                        DB_PATH(), [credentials] { return credentials; }));
                }};
        }
        // The window borrows the shared panel and does not own it, which is why the panel is
        // released only in cleanupTestCase().
        out << Shown{QStringLiteral("playlist_info"), [this] {
                         return std::make_unique<PlaylistInfoWindow>(_panel.get(), nullptr);
                     }};
        return out;
    }

private slots:
    // Fills the database first, then the service, then the playlist objects. Each step builds on
    // an earlier one: rows refer to stored songs, and the shared list needs an account.
    void initTestCase()
    {
        init_db();
        QList<SongRecord> songs = fixtures::make_library(12);
        // A title longer than any window is wide, in the language that leaves it least room.
        songs[1].title = QStringLiteral(
            "Everybody Wants to Dance Tonight Under the Bright Lights of the Old Town Hall "
            "(Extended Anniversary Remix)");
        // Stored after the title was changed, so that the database and the copy kept in _song
        // agree.
        fixtures::store_library(DB_PATH(), songs);
        _song = songs[1];
        _bare_song = songs[3];  // no dances and no alternatives
        {
            // The connection is confined to this block and closed at its end, after the explicit
            // commit, before the calls below use the database.
            auto db = get_db();
            // The community table has to exist before the insert that follows.
            ensure_community_alt_dances(db);
            // The dance is looked up by name. If no dance has that name the SELECT is empty and
            // nothing is inserted, without an error.
            db.execute(QStringLiteral(
                           "INSERT INTO community_alt_dances (id, song_id, dance_id, avg_rating, "
                           "rating_count, my_rating) SELECT 'c1', '%1', id, 3.5, 4, 2 FROM dances "
                           "WHERE name = 'Lonely Drum' LIMIT 1")
                           .arg(_song.id));
            // A second kind of alternative, the user's own, so that both sources have something to
            // show for this song.
            db.execute(QStringLiteral("INSERT INTO song_alt_dances (id, song_id, dance_id, "
                                      "user_rating) SELECT 'a1', '%1', id, 4 FROM dances WHERE "
                                      "name = 'Black Coffee' LIMIT 1")
                           .arg(_song.id));
            // A long name among the alternatives, shown in the title type.
            db.execute(QStringLiteral(
                "INSERT INTO dances (name, level_id, choreographer) SELECT 'Islands in the Sun "
                "Shuffle', id, '' FROM dance_levels WHERE name = 'Intermediate'"));
            // The dance just added is found by its name again, since its id was assigned by the
            // database.
            db.execute(QStringLiteral("INSERT INTO song_alt_dances (id, song_id, dance_id) "
                                      "SELECT 'a2', '%1', id FROM dances WHERE name = 'Islands "
                                      "in the Sun Shuffle'")
                           .arg(_song.id));
            db.execute(QStringLiteral("INSERT INTO libraries (path) VALUES ('/music')"));
            db.commit();
        }
        // The tags contain Danish letters and a comma, so the playlist windows have a text of that
        // kind to show.
        create_playlist(QStringLiteral("Fredag i klubben"), QString(),
                        QStringLiteral("stævne, øvning"));

        _service = std::make_unique<StandInService>();
        // The account comes first: its token is needed for signing in, and the list added below
        // belongs to it.
        _credentials.token = _service->add_account(QStringLiteral("anna"), QStringLiteral("pw"),
                                                   QStringLiteral("anna@example.org"));
        _credentials.server_url = _service->url();
        _shared_list = _service->add_playlist(QStringLiteral("anna"), QStringLiteral("Fredag"));
        // One invitation, so that the share dialog has a row to draw.
        _service->share_playlist(_shared_list, QStringLiteral("bo@example.org"));

        _model = std::make_unique<PlaylistModel>();
        _store = std::make_unique<PlaylistStore>(_model.get(), DB_PATH());
        _panel = std::make_unique<PlaylistPanel>(_model.get(), _store.get());
        // Songs and states are matched by position, six of each. The long title sits at index 1
        // and so is among them.
        _model->replace_entries(songs.mid(0, 6),
                                {"played", "played", "playing", "pending", "skipped", "pending"});
    }

    // The language is global to the process and is set back first. The store is flushed while its
    // model still exists, and then the objects go in the reverse of the order they were built in.
    void cleanupTestCase()
    {
        translations::load_language(QStringLiteral("da"));
        _store->flush();
        _panel.reset();
        _store.reset();
        _model.reset();
    }

    void texts_are_whole_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QString>("language");
        // Gives four rows, named "dark da", "light da", "dark en" and "light en".
        for (const char *language : {"da", "en"}) {
            for (const bool dark : {true, false}) {
                QTest::addRow("%s %s", dark ? "dark" : "light", language)
                    << dark << QString::fromLatin1(language);
            }
        }
    }

    void texts_are_whole()
    {
        QFETCH(bool, dark);
        QFETCH(QString, language);
        // Has to come before the windows are built, since texts are looked up while a dialog is
        // being made.
        translations::load_language(language);
        apply_theme(qApp, dark);
        const QString out = qEnvironmentVariable("QUAVERA_SCREENSHOT_DIR");
        // Findings are gathered over all windows instead of failing at the first, so one run shows
        // everything that needs more room.
        QStringList cut;
        for (const Shown &shown : windows()) {
            // Belongs to this round of the loop, so each window is destroyed before the next one
            // is opened.
            std::unique_ptr<QWidget> window = shown.open();
            // The main window applies the theme of the settings when it is built.
            apply_theme(qApp, dark);
            window->show();
            // Sizes are final only after the window has been laid out and shown; measured before
            // that, they would be defaults.
            QVERIFY(QTest::qWaitForWindowExposed(window.get()));
            for (int state = 0; state < shown.states; ++state) {
                if (shown.show_state)
                    shown.show_state(window.get(), state);
                // Lets the layout settle after a change of state, so that the widgets of the new
                // page have their real sizes.
                QCoreApplication::processEvents();
                // Only windows with several states get a number: the fourth settings tab becomes
                // settings_3, while the about dialog stays about.
                const QString name = shown.states > 1
                                         ? QStringLiteral("%1_%2").arg(shown.name).arg(state)
                                         : shown.name;
                for (const QString &text : cut_texts(window.get()))
                    cut << name + QStringLiteral(": ") + text;
                // Drawn for every state, with or without findings. The file name joins window,
                // theme and language, as in settings_3_dark_da.png, so no data row overwrites
                // another's picture.
                if (!out.isEmpty())
                    window->grab().save(
                        QStringLiteral("%1/%2_%3_%4.png")
                            .arg(out, name, dark ? QStringLiteral("dark") : QStringLiteral("light"),
                                 language));
            }
        }
        // Comes before the final check because a failing QVERIFY2 leaves the function at once.
        translations::load_language(QStringLiteral("da"));
        // Prints one finding per line, each starting with the window it was found in.
        QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QLatin1Char('\n'))));
    }
};

QTEST_MAIN(TestWindowTexts)
#include "test_window_texts.moc"
