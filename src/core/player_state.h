#pragma once

#include <QString>

// The states the main player reports through state_changed, as the controller and the
// window compare them.
namespace player_state {

inline const QString PLAYING = QStringLiteral("playing");
inline const QString PAUSED = QStringLiteral("paused");
inline const QString STOPPED = QStringLiteral("stopped");
// A demo ran through its fade and stopped by itself.
inline const QString DEMO_ENDED = QStringLiteral("demo_ended");

}  // namespace player_state
