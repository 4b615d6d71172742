/*
 * Builds a main window whose two players run on simulated backends. Both public constructors end
 * in the private one, which receives parts that _compose() has already rewired and keeps pointers
 * to the backends for the test.
 */
#include "support/ui/main_window_fixture.h"

#include "event/event_controller.h"
#include "event/playlist_model.h"
#include "local/db/local_db.h"
#include "player/player.h"
#include "player/preview_player.h"
#include "player/simulated_backend.h"

namespace fixtures {

// The backend pointers are for driving only: the unique_ptrs that own the backends are moved into
// the players.
struct TestWindow::Composed {
    MainWindowParts parts;
    SimulatedBackend *main_backend = nullptr;
    SimulatedBackend *preview_backend = nullptr;
};

TestWindow::Composed TestWindow::_compose(const WindowSetup &setup)
{
    Composed composed;
    MainWindowParts &parts = composed.parts;
    parts = MainWindowParts::create(setup.settings,
                                    setup.db_path.isEmpty() ? DB_PATH() : setup.db_path, true);
    // The program's parts keep their backends to themselves: both players are made again on
    // backends the test holds, and the controller, which is tied to the main player, with them.
    delete parts.controller;
    delete parts.player;
    delete parts.preview_player;
    auto main = std::make_unique<SimulatedBackend>();
    auto preview = std::make_unique<SimulatedBackend>();
    // Taken before the moves below, which leave both unique_ptrs empty.
    composed.main_backend = main.get();
    composed.preview_backend = preview.get();
    parts.player = new Player(std::move(main));
    parts.preview_player = new PreviewPlayer(std::move(preview));
    // Comes after the new main player because it is built on it; the playlist and its store are
    // the ones create() made.
    parts.controller = new EventController(parts.player, parts.playlist, parts.playlist_store);
    parts.sleep_inhibitor = setup.sleep_inhibitor;
    return composed;
}

TestWindow::TestWindow(const SettingsValues &settings, const QString &db_path)
    : TestWindow(WindowSetup{settings, db_path, nullptr})
{
}

// _compose() is evaluated before the MainWindow base exists, so it is static and must not touch
// the window.
TestWindow::TestWindow(const WindowSetup &setup) : TestWindow(setup, _compose(setup)) {}

// The spy is made after the MainWindow constructor has run, so it records a _db_ready that comes
// later, from the event loop, and not one emitted during construction.
TestWindow::TestWindow(const WindowSetup &setup, const Composed &composed)
    : MainWindow(setup.settings, composed.parts), _main_backend(composed.main_backend),
      _preview_backend(composed.preview_backend),
      _ready(std::make_unique<QSignalSpy>(this, &MainWindow::_db_ready))
{
}

TestWindow::~TestWindow() = default;

PlaylistModel *TestWindow::model() const
{
    return findChild<PlaylistModel *>();
}

// QSignalSpy::wait() waits for a new emission. Without the check for a recorded one, a call made
// after the start-up had finished would run into the timeout.
bool TestWindow::wait_until_ready(int timeout_ms)
{
    return !_ready->isEmpty() || _ready->wait(timeout_ms);
}

}  // namespace fixtures
