#pragma once

#include <QColor>
#include <QLatin1String>

#include <utility>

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

// The dance list: the text of a row by its drawn status, and the availability dots. The
// model names the status and the dot; AvailabilityDelegate gives them these colours.
inline const QColor STATUS_PENDING{0x9a, 0xa0, 0xb0};
inline const QColor STATUS_PLAYING{0xe8, 0xa0, 0x20};
inline const QColor STATUS_NEXT{0x3b, 0x8f, 0xd4};
inline const QColor STATUS_PLAYED{0x2e, 0xcc, 0x71};
inline const QColor STATUS_SKIPPED{0xe7, 0x4c, 0x3c};
inline const QColor DOT_GREEN{0x27, 0xae, 0x60};
inline const QColor DOT_RED{0xe7, 0x4c, 0x3c};
// A file that is there but cannot be played: neither the green of "ready" nor the red of
// "not here".
inline const QColor DOT_UNPLAYABLE{0x9b, 0x59, 0xb6};

// entry choices: the pickers' sections (own alternatives, the community's, the rest) and
// their separators and empty stars.
inline const QColor PICK_OWN{0x27, 0xae, 0x60};
inline const QColor PICK_COMMUNITY{0xe8, 0xa0, 0x20};
inline const QColor PICK_MUTED{0x5a, 0x60, 0x70};
inline const QColor PICK_OTHER{0xec, 0xee, 0xf4};
// The other dances on the light theme, where the dark theme's near-white would vanish.
inline const QColor PICK_OTHER_LIGHT{0x1a, 0x1c, 0x22};
// The light theme's list rows (#d8dae0, #c8ccd4 under the mouse) would wash out the dark
// theme's bright text colours, so there each is darkened in its own hue until it reads at
// 4.5:1 or better on both.
inline const QColor PENDING_LIGHT{0x4a, 0x50, 0x60};
inline const QColor ORANGE_LIGHT{0x7a, 0x45, 0x00};
inline const QColor BLUE_LIGHT{0x1a, 0x54, 0x88};
inline const QColor GREEN_LIGHT{0x16, 0x62, 0x36};
inline const QColor RED_LIGHT{0xa4, 0x22, 0x14};
inline const QColor MUTED_LIGHT{0x4a, 0x50, 0x60};

// A row text colour as the theme shows it: the dark theme's own, or its light counterpart.
inline QColor on_theme(const QColor &colour, bool dark)
{
    if (dark)
        return colour;
    const std::pair<const QColor &, const QColor &> light[] = {
        {STATUS_PENDING, PENDING_LIGHT}, {STATUS_PLAYING, ORANGE_LIGHT}, {STATUS_NEXT, BLUE_LIGHT},
        {STATUS_PLAYED, GREEN_LIGHT},    {STATUS_SKIPPED, RED_LIGHT},    {PICK_OWN, GREEN_LIGHT},
        {PICK_COMMUNITY, ORANGE_LIGHT},  {ACCENT, ORANGE_LIGHT},         {MUTED, MUTED_LIGHT},
        {PICK_OTHER, PICK_OTHER_LIGHT}};
    for (const auto &[from, to] : light) {
        if (from == colour)
            return to;
    }
    return colour;
}

// The text of a selected list row, which every row takes over from its own colour.
inline QColor selected_text(bool dark)
{
    return dark ? QColor(0xe8, 0xea, 0xf0) : QColor(0xff, 0xff, 0xff);
}

// settings dialog: its tab bar, in the dark theme and in the light one.
inline const QColor TAB_TEXT{0x9a, 0xa0, 0xb0};
inline const QColor TAB_BACKGROUND{0x1e, 0x21, 0x28};
inline const QColor TAB_ACTIVE_TEXT{0xe0, 0xe4, 0xf0};
inline const QColor TAB_SELECTED_BACKGROUND{0x2a, 0x2d, 0x36};
inline const QColor TAB_HOVER_BACKGROUND{0x25, 0x28, 0x30};
inline const QColor TAB_TEXT_LIGHT{0x3a, 0x40, 0x50};
inline const QColor TAB_BACKGROUND_LIGHT{0xc8, 0xca, 0xd0};
inline const QColor TAB_ACTIVE_TEXT_LIGHT{0x11, 0x12, 0x14};
inline const QColor TAB_SELECTED_BACKGROUND_LIGHT{0xe8, 0xea, 0xf0};
inline const QColor TAB_HOVER_BACKGROUND_LIGHT{0xd8, 0xda, 0xe0};

}  // namespace palette
