/*
 * Builds the floor menu, the state and page objects behind it, and a second window that is created
 * only when it is first shown. The checkable show action is the one switch: the menu, the window's
 * own closing, the screen choice and the restore at start all set it, and its toggled signal runs
 * _show_floor_window. Full screen works the same way through its own action. Openness, screen
 * name, geometry and the full-screen choice pass between runs through read_state and write_state.
 * _setup_floor has to run before _connect_floor, which connects the actions it made.
 */
#include "ui/main_window.h"

#include "event/floor_page.h"
#include "event/floor_state.h"
#include "translations/translations.h"
#include "ui/floor/floor_message_dialog.h"
#include "ui/floor/floor_window.h"
#include "ui/themes.h"

#include <QAction>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QSignalBlocker>
#include <QTimer>

Q_LOGGING_CATEGORY(lcFloor, "ui.main_window_floor")

using translations::_;

namespace {

constexpr int PAGE_FAILED_MESSAGE_MS = 10000;
constexpr int ONE_SCREEN_MESSAGE_MS = 8000;

// Null when no connected screen has the name, as after a projector is unplugged, so each caller
// needs an answer for that.
QScreen *screen_named(const QString &name)
{
    for (QScreen *screen : QGuiApplication::screens()) {
        if (screen->name() == name)
            return screen;
    }
    return nullptr;
}

}  // namespace

// Null until the floor has been shown once; after that the same window is hidden and shown again.
FloorWindow *MainWindow::floor_window() const
{
    return _floor_window;
}

// Null until the message command is first used.
FloorMessageDialog *MainWindow::floor_message_dialog() const
{
    return _floor_message;
}

void MainWindow::_setup_floor(QMenu *before)
{
    auto *menu = new QMenu(_("menu.floor"), this);
    menuBar()->insertMenu(before->menuAction(), menu);
    _floor_action = menu->addAction(_("floor.show"));
    _floor_action->setCheckable(true);
    _floor_action->setShortcut(QKeySequence(QStringLiteral("F9")));
    _floor_full_action = menu->addAction(_("floor.full_screen"));
    _floor_full_action->setCheckable(true);
    _floor_full_action->setShortcut(QKeySequence(QStringLiteral("Shift+F9")));
    _floor_screen_menu = menu->addMenu(_("floor.screen"));
    menu->addSeparator();
    // Reached in one key on a live night: the dialog opens with the message ready to type over.
    _floor_message_action = menu->addAction(_("floor.message"));
    _floor_message_action->setShortcut(QKeySequence(QStringLiteral("Ctrl+M")));
}

void MainWindow::_connect_floor()
{
    _floor_state = new FloorState(_controller, _playlist, this);
    _floor_page = new FloorPage(_floor_state, this);
    connect(_floor_page, &FloorPage::failed, this, [this](const QString &message) {
        _set_status(message, PAGE_FAILED_MESSAGE_MS, StatusKind::Notice);
    });
    // An address that arrives before the window exists is not lost: _show_floor_window asks the
    // page for it when it creates the window.
    connect(_floor_page, &FloorPage::address_changed, this, [this](const QString &address) {
        if (_floor_window)
            _floor_window->set_page_address(address);
    });
    connect(this, &MainWindow::settings_applied, _floor_page, &FloorPage::apply_settings);
    // Comes after the two connections above, so a failure or a new address from this first call is
    // heard.
    _floor_page->apply_settings(_settings);

    connect(_floor_action, &QAction::toggled, this, &MainWindow::_show_floor_window);
    // The choice is stored even while the window is hidden, and the next show reads it from the
    // action. The window's full_screen_changed sets this action in return; that does not go round
    // in circles, since toggled fires only when the value really changes.
    connect(_floor_full_action, &QAction::toggled, this, [this](bool full) {
        write_state(state_keys::FLOOR_FULL_SCREEN, full);
        if (_floor_window && _floor_window->isVisible())
            _floor_window->set_full_screen(full);
    });
    // A stored true runs the handler above, which finds no window yet and just writes the same
    // value back. A stored false changes nothing, so no signal comes.
    _floor_full_action->setChecked(read_state(state_keys::FLOOR_FULL_SCREEN).value_or(false));
    connect(_floor_screen_menu, &QMenu::aboutToShow, this, &MainWindow::_fill_floor_screen_menu);
    connect(_floor_message_action, &QAction::triggered, this, [this] {
        if (!_floor_message)
            _floor_message = new FloorMessageDialog(_floor_state, this);
        _floor_message->open_for_typing();
    });

    // Open at the last quit: open again, once this window is on screen.
    if (read_state(state_keys::FLOOR_WINDOW_OPEN).value_or(false))
        QTimer::singleShot(0, this, [this] {
            // The flag holds only during setChecked, which calls _show_floor_window directly. With
            // a queued connection the slot would run after the flag was cleared again.
            _floor_restoring = true;
            _floor_action->setChecked(true);
            _floor_restoring = false;
        });
}

void MainWindow::_show_floor_window(bool show)
{
    if (!show) {
        if (_floor_window) {
            // Hidden before saving, because _save_floor_state takes the open flag from
            // isVisible(). The window object stays, so its screen and geometry can still be read.
            _floor_window->hide();
            _save_floor_state();
        }
        return;
    }
    // Created once, so the connections below are made once too. The theme and the address are set
    // by hand here because their signals only tell of later changes.
    if (!_floor_window) {
        _floor_window = new FloorWindow(_floor_state, this);
        _floor_window->set_dark(ThemeNotifier::instance()->is_dark());
        _floor_window->set_page_address(_floor_page->address());
        connect(ThemeNotifier::instance(), &ThemeNotifier::theme_changed, _floor_window,
                &FloorWindow::set_dark);
        connect(_floor_window, &FloorWindow::full_screen_changed, _floor_full_action,
                &QAction::setChecked);
        // Unchecking the action comes back here with show false, so closing the window also saves
        // its state.
        connect(_floor_window, &FloorWindow::closed, this,
                [this] { _floor_action->setChecked(false); });
        if (const auto geometry = read_state(state_keys::FLOOR_GEOMETRY))
            _floor_window->restoreGeometry(*geometry);
    }
    // The screen it was on; else, with two screens, the one this window is not on.
    QScreen *screen = screen_named(read_state(state_keys::FLOOR_SCREEN).value_or(QString()));
    if (!screen) {
        // With this window on the first of two screens, the loop passes that one and takes the
        // second. With a single screen it finds none, and the floor window stays where it opens.
        for (QScreen *candidate : QGuiApplication::screens()) {
            if (candidate != this->screen()) {
                screen = candidate;
                break;
            }
        }
    }
    _floor_window->show();
    // A window already on the right screen is not moved, which leaves its restored geometry alone.
    if (screen && screen != _floor_window->screen())
        _floor_window->move_to_screen(screen);
    // Full screen comes after the move, so that it fills the chosen screen and not the one the
    // window opened on.
    if (_floor_full_action->isChecked()) {
        // With one screen, full screen at start would cover the DJ's own window before a key
        // is pressed: it opens as a window, and the choice is kept for an evening with two.
        if (_floor_restoring && QGuiApplication::screens().size() < 2) {
            // Without the blocker, unchecking would run the toggled handler and write false over
            // the stored choice.
            const QSignalBlocker keep(_floor_full_action);
            _floor_full_action->setChecked(false);
            _set_status(_("floor.one_screen"), ONE_SCREEN_MESSAGE_MS, StatusKind::Notice);
        } else {
            _floor_window->set_full_screen(true);
        }
    }
    write_state(state_keys::FLOOR_WINDOW_OPEN, true);
}

void MainWindow::_fill_floor_screen_menu()
{
    // Filled anew at each opening, since screens come and go while the program runs; clear() also
    // deletes the old actions, which the menu owns.
    _floor_screen_menu->clear();
    const QList<QScreen *> screens = QGuiApplication::screens();
    const QScreen *current = _floor_window ? _floor_window->screen() : nullptr;
    for (qsizetype i = 0; i < screens.size(); ++i) {
        QScreen *screen = screens.at(i);
        const QSize size = screen->size();
        QAction *action = _floor_screen_menu->addAction(
            _("floor.screen_item", {{QStringLiteral("n"), i + 1},
                                    {QStringLiteral("name"), screen->name()},
                                    {QStringLiteral("width"), size.width()},
                                    {QStringLiteral("height"), size.height()}}));
        action->setCheckable(true);
        action->setChecked(screen == current);
        // The name is captured, not the pointer: a screen can disappear while the menu is open,
        // and the lookup then gives null instead of a dangling pointer.
        connect(action, &QAction::triggered, this, [this, name = screen->name()] {
            // Stored before the action is checked, because _show_floor_window reads the screen
            // name back from there.
            write_state(state_keys::FLOOR_SCREEN, name);
            if (!_floor_action->isChecked())
                _floor_action->setChecked(true);
            else if (QScreen *chosen = screen_named(name))
                _floor_window->move_to_screen(chosen);
        });
    }
}

void MainWindow::_save_floor_state()
{
    const bool open = _floor_window && _floor_window->isVisible();
    write_state(state_keys::FLOOR_WINDOW_OPEN, open);
    if (!_floor_window)
        return;
    if (QScreen *screen = _floor_window->screen())
        write_state(state_keys::FLOOR_SCREEN, screen->name());
    // A full-screen geometry is not stored, so the last windowed size and place remain for the
    // next restore.
    if (!_floor_window->is_full_screen())
        write_state(state_keys::FLOOR_GEOMETRY, _floor_window->saveGeometry());
}
