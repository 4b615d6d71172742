#pragma once

#include <QColor>

// The colours that painted widgets and both style sheets share, named once. The sheets spell
// them as tokens (@accent, ...) that apply_theme fills in from here.
namespace palette {

inline const QColor ACCENT{0xe8, 0xa0, 0x20};        // played part, dance matches, buttons
inline const QColor ACCENT_LIGHT{0xc0, 0x70, 0x10};  // the accent on the light theme
inline const QColor ON_ACCENT{0x11, 0x11, 0x11};     // text drawn on the accent
inline const QColor MUTED{0x5a, 0x60, 0x70};         // missing files, meter letters
inline const QColor DEMO{0x3b, 0x8f, 0xd4};          // where a demo stops
inline const QColor FADE{0x6a, 0x70, 0x80};          // where a demo's fade ends
inline const QColor TRACK{0x2c, 0x30, 0x38};         // the unplayed part of the progress bar

}  // namespace palette
