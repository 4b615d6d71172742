// The library's loudness run: started after each scan, its progress in the status bar and
// in the folder manager, its options from the settings.
#include "event/event_controller.h"
#include "event/loudness_run.h"
#include "event/startup_sequence.h"
#include "translations/translations.h"
#include "ui/library_panel.h"
#include "ui/main_window.h"

#include <QLabel>
#include <QPointer>

#include <cmath>

using translations::_;

namespace {

constexpr int LOUDNESS_DONE_MS = 4000;

// "+3.5" or "−6.2": the sign always shown, a real minus.
QString levelling_text(double gain)
{
    QString text = QString::number(gain, 'f', 1);
    if (gain > 0)
        text.prepend(QLatin1Char('+'));
    text.replace(QLatin1Char('-'), QChar(0x2212));
    return text;
}

}  // namespace

void MainWindow::_connect_loudness(LoudnessRun *run)
{
    _loudness = run;
    if (!run)
        return;
    run->setParent(this);
    const auto levelling = [run](const SettingsValues &values) {
        run->set_options(values.loudness_trust_tags, values.loudness_write_tags);
        run->set_levelling(values.loudness_level ? std::optional<double>(values.loudness_target)
                                                 : std::nullopt);
    };
    levelling(_settings);
    connect(this, &MainWindow::settings_applied, run, levelling);
    connect(_startup, &StartupSequence::db_ready, run, &LoudnessRun::load_levels);
    // The songs a scan found are measured once it ends; a run still going takes them after.
    connect(_startup, &StartupSequence::scan_finished, run, [run] { run->start(); });
    connect(run, &LoudnessRun::progress_changed, this, [this](int done, int total) {
        if (total > 0)
            _set_status(_("loudness.progress",
                          {{QStringLiteral("done"), done}, {QStringLiteral("total"), total}}),
                        0);
    });
    connect(run, &LoudnessRun::run_finished, this, [this, run](int count) {
        if (count > 0 || (run->progress() && run->progress()->second > 0))
            _set_status(_("loudness.done", {{QStringLiteral("count"), count}}), LOUDNESS_DONE_MS);
    });
    _library_panel->set_loudness_run(run);

    // The hall plays each song levelled; the now-playing display says by how much on hover.
    _controller->set_levelling([run = QPointer<LoudnessRun>(run)](const QString &song_id) {
        return run ? run->levelling_gain_db(song_id) : 0.0;
    });
    connect(_controller, &EventController::now_playing, this, [this, run = QPointer(run)] {
        const double gain = _controller->loaded_levelling_db();
        // The gain the hall applies; when the peak or the largest lift held it back, also
        // what the target asked for.
        const std::optional<SongRecord> &song = _controller->current_song();
        const Levelling levelled = run && song ? run->levelling(song->id) : Levelling{};
        const QVariantHash values{{QStringLiteral("gain"), levelling_text(gain)},
                                  {QStringLiteral("wanted"), levelling_text(levelled.wanted_db)}};
        const bool limited = levelled.limited() && std::abs(levelled.gain_db - gain) < 0.05;
        const QString text = gain == 0.0 && !limited ? QString()
                             : !limited              ? _("loudness.gain", values)
                             : levelled.limit == Levelling::Limit::Peak
                                 ? _("loudness.gain_peak", values)
                                 : _("loudness.gain_range", values);
        _track_title->setToolTip(text);
        _track_meta->setToolTip(text);
    });
}
