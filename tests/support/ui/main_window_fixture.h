#pragma once

#include "core/settings_store.h"
#include "ui/main_window.h"

#include <QSignalSpy>
#include <QString>

#include <memory>

class PlaylistModel;
class SimulatedBackend;
class SleepInhibitor;

namespace fixtures {

// What a test window is made of besides the program's own parts.
struct WindowSetup {
    SettingsValues settings = load_settings_without_password();
    QString db_path;                            // empty: the suite's database (DB_PATH())
    SleepInhibitor *sleep_inhibitor = nullptr;  // none: the window keeps nothing awake
};

// The main window as the program composes it, on simulated audio backends the test can drive,
// over the suite's database or one of the test's own.
class TestWindow : public MainWindow {
public:
    explicit TestWindow(const SettingsValues &settings = load_settings_without_password(),
                        const QString &db_path = {});
    explicit TestWindow(const WindowSetup &setup);
    ~TestWindow() override;

    // The backends under the main player and the preview player.
    SimulatedBackend *main_backend() const { return _main_backend; }
    SimulatedBackend *preview_backend() const { return _preview_backend; }
    PlaylistModel *model() const;
    // Waits until the start-up has opened the database and brought back the last list;
    // false when that did not happen within the time.
    bool wait_until_ready(int timeout_ms = 10000);

private:
    struct Composed;
    TestWindow(const WindowSetup &setup, const Composed &composed);
    static Composed _compose(const WindowSetup &setup);

    SimulatedBackend *_main_backend = nullptr;
    SimulatedBackend *_preview_backend = nullptr;
    std::unique_ptr<QSignalSpy> _ready;
};

}  // namespace fixtures
