#pragma once

#include <QString>

class QApplication;

// The two application-wide colour themes. The light sheet is the dark sheet followed by
// its overrides, so every dark rule it does not override stays in force.
QString dark_style_sheet();
QString light_style_sheet();

// Gives the whole application the dark or the light sheet.
void apply_theme(QApplication *app, bool dark = true);
