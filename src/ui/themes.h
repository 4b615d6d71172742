#pragma once

#include <QObject>
#include <QString>

class QApplication;

// The two application-wide colour themes. The light sheet is the dark sheet followed by
// its overrides, so every dark rule it does not override stays in force.
QString dark_style_sheet();
QString light_style_sheet();

// Gives the whole application the dark or the light sheet, and tells the painted widgets.
void apply_theme(QApplication *app, bool dark = true);

// Widgets that paint their own colours follow the theme through this one signal instead of
// being told one by one.
class ThemeNotifier : public QObject {
    Q_OBJECT
public:
    static ThemeNotifier *instance();
    bool is_dark() const { return _dark; }

signals:
    void theme_changed(bool dark);

private:
    ThemeNotifier() = default;
    bool _dark = true;
    friend void apply_theme(QApplication *app, bool dark);
};
