/*
 * Chooses the audio output for a player: VlcBackend when it can be created, else SimulatedBackend,
 * so callers get a backend either way. Without arguments, create_audio_backend takes its options
 * from the environment.
 */
#include "player/audio_backend.h"

#include "player/simulated_backend.h"
#include "player/vlc_backend.h"

#include <QLoggingCategory>

#include <atomic>
#include <cstdio>

Q_LOGGING_CATEGORY(lcBackend, "player.audio_backend")

QStringList vlc_arguments(const QStringList &extra_args)
{
    return QStringList{QStringLiteral("--no-video"), QStringLiteral("--quiet")} + extra_args;
}

QStringList extra_vlc_arguments_from_environment()
{
    // An unset variable or repeated spaces give no empty options.
    return qEnvironmentVariable("QUAVERA_VLC_ARGS").split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

std::unique_ptr<AudioBackend> create_audio_backend(const QStringList &extra_args)
{
    if (std::unique_ptr<VlcBackend> vlc = VlcBackend::create(extra_args))
        return vlc;
    // Said once per process, however many players fall back.
    static std::atomic<bool> warned{false};
    // exchange sets the flag and returns its old value in one step, so two threads cannot both see
    // false.
    if (!warned.exchange(true)) {
        std::fputs("Advarsel: lydbiblioteket (libVLC) mangler - afspilning er slået fra\n", stdout);
        std::fflush(stdout);
        qCWarning(lcBackend, "Lydbiblioteket (libVLC) mangler - afspilning er slået fra");
    }
    return std::make_unique<SimulatedBackend>();
}

std::unique_ptr<AudioBackend> create_audio_backend()
{
    return create_audio_backend(extra_vlc_arguments_from_environment());
}
