/*
 * Holds the application's dark and light style sheets as text and switches between them. The light
 * sheet is the dark one with overrides appended; in either, the accent placeholders are then
 * replaced by palette colours. apply_theme sets the finished sheet on the application and
 * afterwards lets ThemeNotifier signal a change to widgets that paint their own colours. The
 * notifier keeps the one piece of shared state, the current theme, which starts out as dark.
 */
#include "ui/themes.h"

#include "ui/palette.h"

#include <QApplication>

namespace {

// Fonts used by the rules; kept here so both sheets spell them the same way.
#define FONT_DEFAULT "'Barlow', 'Segoe UI', sans-serif"
// These have to be macros: the compiler joins neighbouring string literals, so the sheet can close
// its raw string, name the font and open the next one, which a constant variable could not do. The
// blank before the macro name in the sheet matters too, because a name glued to a closing quote is
// read as a literal suffix.
#define FONT_MONO "'Courier New', monospace"
// The single quotes are part of the style sheet text, and the families after the first are
// fallbacks. The light overrides name no font, so a change here shows in both themes.
#define FONT_TITLE "'Rajdhani', 'Segoe UI', sans-serif"

// The library and dance lists are views on models (an item widget is too slow for large
// libraries), so they are named next to QListWidget in every list rule.
const char DARK_SHEET[] = R"QSS(
QWidget {
    background-color: #1a1c1f;
    color: #e8eaf0;
    font-family: )QSS" FONT_DEFAULT R"QSS(;
    font-size: 13px;
}
QMainWindow, #root {
    background-color: #111214;
}
QPushButton {
    background-color: #30343c;
    color: #9aa0b0;
    border: 1px solid #4a5060;
    border-radius: 4px;
    padding: 6px 14px;
}
QPushButton:hover {
    background-color: #454a56;
    color: #e8eaf0;
    border-color: @accent;
}
QPushButton:pressed {
    background-color: #22252a;
}
QPushButton:checked {
    background-color: @accent;
    color: #111214;
    border-color: #c47a10;
}
QPushButton:disabled {
    background-color: #24272c;
    color: #4a5060;
    border-color: #30343c;
}
QPushButton#btn_play {
    background-color: @accent;
    color: #111214;
    border-color: #c47a10;
    font-size: 22px;
    font-weight: bold;
}
QPushButton#btn_play:hover {
    background-color: #c47a10;
}
QPushButton#btn_play_small {
    background-color: @accent;
    color: #111214;
    border-color: #c47a10;
    font-size: 14px;
    font-weight: bold;
    padding: 0px;
}
QPushButton#btn_play_small:hover {
    background-color: #c47a10;
}
QPushButton#btn_stop_small {
    color: #e74c3c;
    font-size: 12px;
    padding: 0px;
}
QPushButton#btn_stop_small:hover {
    border-color: #e74c3c;
}
QPushButton#btn_stop {
    color: #e74c3c;
}
QPushButton#btn_stop:hover {
    border-color: #e74c3c;
}
QPushButton#btn_demo {
    color: #3b8fd4;
    border-color: #3b8fd4;
    font-size: 11px;
    padding: 4px 2px;
}
QPushButton#btn_demo:hover, QPushButton#btn_demo:checked {
    background-color: #3b8fd4;
    color: #111214;
    border-color: #3b8fd4;
}
/* locked while a song plays in the hall */
QPushButton#btn_demo:disabled {
    background-color: transparent;
    color: #5a6070;
    border-color: #3a3e46;
}
QPushButton#btn_info_row {
    color: #3b8fd4;
    border-color: #3b8fd4;
    padding: 2px 6px;
}
QPushButton#btn_info_row:hover {
    background-color: rgba(59, 143, 212, 0.15);
}
QPushButton#btn_rm_row {
    color: #e74c3c;
    border-color: #e74c3c;
    padding: 2px 6px;
}
QPushButton#btn_rm_row:hover {
    background-color: rgba(231, 76, 60, 0.15);
}
QSlider::groove:horizontal {
    height: 4px;
    background: #2c3038;
    border-radius: 2px;
}
QSlider::sub-page:horizontal {
    background: @accent;
    border-radius: 2px;
}
QSlider::handle:horizontal {
    background: @accent;
    width: 12px;
    height: 12px;
    margin: -4px 0;
    border-radius: 6px;
}
QSlider#vol_slider::groove:horizontal {
    height: 6px;
    background: #2c3038;
    border-radius: 3px;
}
QSlider#vol_slider::sub-page:horizontal {
    background: @accent;
    border-radius: 3px;
}
QSlider#vol_slider::handle:horizontal {
    background: @accent;
    border: 3px solid #f0c060;
    width: 22px;
    height: 22px;
    margin: -9px 0;
    border-radius: 12px;
}
QListWidget, QListView#library_list,
QListView#playlist_list {
    background-color: #1a1c1f;
    border: none;
    outline: none;
}
QListWidget::item, QListView#library_list::item,
QListView#playlist_list::item {
    padding: 6px 10px;
    border-bottom: 1px solid #22252a;
}
/* "Kompakt": one line per entry, with less room around it */
QListView#playlist_list[compact="true"]::item {
    padding: 1px 10px;
}
QListWidget::item:selected, QListView#library_list::item:selected,
QListView#playlist_list::item:selected {
    background-color: #2c3038;
    color: #e8eaf0;
    border-left: 2px solid @accent;
}
QListWidget::item:hover, QListView#library_list::item:hover,
QListView#playlist_list::item:hover {
    background-color: #22252a;
}
QLineEdit {
    background-color: #111214;
    border: 1px solid #3a3e46;
    border-radius: 3px;
    padding: 5px 8px;
    color: #e8eaf0;
}
QLineEdit:focus {
    border-color: @accent;
}
QLabel#track_title {
    font-size: 20px;
    font-weight: bold;
    color: #e8eaf0;
    font-family: )QSS" FONT_TITLE R"QSS(;
}
/* The names of alternative dances are row text: in the title's 20 px a name of a few words
   pushes the row's level and remove button out of the tag editor's column. */
QGroupBox QLabel#track_title {
    font-size: 13px;
}
QLabel#track_meta {
    font-size: 11px;
    color: #9aa0b0;
    font-family: )QSS" FONT_MONO R"QSS(;
}
QLabel#section_title {
    font-size: 11px;
    font-weight: bold;
    color: #5a6070;
    letter-spacing: 2px;
    font-family: )QSS" FONT_MONO R"QSS(;
    padding: 6px 10px;
    background-color: #22252a;
    border-bottom: 1px solid #3a3e46;
}
/* a heading inside a dialog's text: read, not glanced at, so body size and full contrast */
QLabel#help_heading {
    font-size: 13px;
    font-weight: bold;
    color: #e8eaf0;
    padding: 5px 10px;
    min-height: 18px;
    background-color: #22252a;
}
QLabel#vol_label {
    font-size: 10px;
    color: #5a6070;
    font-family: )QSS" FONT_MONO R"QSS(;
    letter-spacing: 1px;
}
QLabel#vol_val {
    font-size: 11px;
    color: #9aa0b0;
    font-family: )QSS" FONT_MONO R"QSS(;
    min-width: 28px;
}
QLabel#result_count {
    font-size: 12px;
    color: #9aa0b0;
    font-family: )QSS" FONT_MONO R"QSS(;
    padding: 3px 10px;
}
QFrame#now_playing_frame {
    background-color: #1a1c1f;
    border: 1px solid #3a3e46;
    border-top-left-radius: 4px;
    border-top-right-radius: 4px;
    border-bottom-right-radius: 0px;
    border-bottom-left-radius: 0px;
}
QFrame#track_display {
    background-color: #111214;
    border: 1px solid #3a3e46;
    border-radius: 3px;
    padding: 4px;
}
QFrame#track_display QLabel {
    background-color: transparent;
}
QFrame#transport_frame {
    background-color: #1a1c1f;
    border: 1px solid #3a3e46;
    border-top: none;
    border-top-left-radius: 0px;
    border-top-right-radius: 0px;
    border-bottom-right-radius: 4px;
    border-bottom-left-radius: 4px;
}
QFrame#progress_frame {
    background-color: #1a1c1f;
    border: 1px solid #3a3e46;
    border-top: none;
    border-bottom: none;
}
QScrollBar:vertical {
    background: #1a1c1f;
    width: 6px;
    border-radius: 3px;
}
QScrollBar::handle:vertical {
    background: #4a5060;
    border-radius: 3px;
    min-height: 20px;
}
QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical {
    height: 0px;
}
QMenu {
    background-color: #22252a;
    color: #e8eaf0;
    border: 1px solid #4a5060;
    padding: 4px 0px;
    font-size: 14px;
}
QMenu::item {
    padding: 8px 24px;
    border-radius: 0px;
}
QMenu::item:selected {
    background-color: @accent;
    color: #111214;
}
QMenu::separator {
    height: 1px;
    background: #3a3e46;
    margin: 4px 8px;
}
QFrame#topbar {
    background-color: #1a1c1f;
    border: 1px solid #3a3e46;
    border-radius: 4px;
}
QLabel#logo {
    font-size: 16px;
    font-weight: bold;
    letter-spacing: 3px;
    color: @accent;
    font-family: )QSS" FONT_TITLE R"QSS(;
}
QLabel#conn_label {
    font-size: 11px;
    color: #5a6070;
    font-family: )QSS" FONT_MONO R"QSS(;
    letter-spacing: 1px;
}
/* entry choices: a picker's rows with stars lie on the list's own row colours */
QWidget#alt_rated_row, QWidget#alt_rated_row QLabel, QWidget#alt_rated_row StarRatingWidget {
    background: transparent;
}
/* the pickers' "choose" button keeps the accent of its object name, not the player's large
   type: the dialogs are narrow and their buttons sit in one row */
DancePickerDialog QPushButton#btn_play, AltDancePickerDialog QPushButton#btn_play {
    font-size: 13px;
}
/* buttons that hold one symbol in a few pixels (the dance info's "open" arrows, the dance
   list's info button) keep their room for the symbol instead of the usual padding */
QPushButton#btn_symbol {
    padding: 2px 0px;
}
/* the tag editor's "•••" fills its 36 px row button only with a narrower padding */
TagEditorDialog QPushButton#btn_info_row {
    padding: 2px 4px;
}
/* a radio button's ring stands out from the panel, and the chosen one shows the accent */
QRadioButton::indicator {
    width: 12px;
    height: 12px;
    border: 1px solid #6a7080;
    border-radius: 7px;
    background-color: #111214;
}
QRadioButton::indicator:hover {
    border-color: @accent;
}
QRadioButton::indicator:checked {
    border-color: @accent;
    background-color: qradialgradient(cx: 0.5, cy: 0.5, radius: 0.5, fx: 0.5, fy: 0.5,
        stop: 0 @accent, stop: 0.55 @accent, stop: 0.65 #111214, stop: 1 #111214);
}
/* settings dialog */
QLabel#server_warning {
    color: @accent;
    font-size: 11px;
    padding: 0px 10px;
}
QPushButton#mail_browse {
    padding: 0px;
}
/* every check box, like the radio buttons: a box that stands out from the panel */
QCheckBox::indicator {
    width: 12px;
    height: 12px;
    border: 1px solid #6a7080;
    border-radius: 2px;
    background-color: #111214;
}
QCheckBox::indicator:hover {
    border-color: @accent;
}
QCheckBox::indicator:checked {
    background-color: @accent;
    border-color: #c47a10;
    image: url(:/icons/check.svg);
}
)QSS";

// A rule here needs to list only what changes: QLineEdit sets border-color and keeps the dark
// sheet's 1px width, radius and padding. Between equal selectors the later rule wins, but a more
// specific dark one still beats a plain light one. The light QPushButton background does not reach
// a hovered button, because the dark :hover rule is more specific, so :hover is restated. A new
// dark rule for a state or a #name that sets colours may therefore need a counterpart here.
// Accents are written as @accent_light, while dark rules left standing keep @accent.
const char LIGHT_OVERRIDES[] = R"QSS(
QWidget {
    background-color: #d8dae0;
    color: #1a1c22;
}
QMainWindow, #root {
    background-color: #c8cad0;
}
QPushButton {
    background-color: #b0b4bc;
    color: #1a1c22;
    border-color: #8890a0;
}
QPushButton:hover {
    background-color: #c8ccd4;
    color: #1a1c22;
    border-color: @accent_light;
}
QPushButton:disabled {
    background-color: #c4c7cd;
    color: #8890a0;
    border-color: #a8acb4;
}
QPushButton#btn_play {
    background-color: @accent_light;
    color: #fff;
    border-color: #a05808;
}
QPushButton#btn_play_small {
    background-color: @accent_light;
    color: #fff;
    border-color: #a05808;
}
QPushButton#btn_play_small:hover {
    background-color: #a05808;
}
QPushButton#btn_info_row {
    color: #1a6fb0;
    border-color: #1a6fb0;
    padding: 2px 6px;
}
QPushButton#btn_info_row:hover {
    background-color: rgba(26, 111, 176, 0.12);
}
QPushButton#btn_rm_row {
    color: #c0392b;
    border-color: #c0392b;
    padding: 2px 6px;
}
QPushButton#btn_rm_row:hover {
    background-color: rgba(192, 57, 43, 0.12);
}
QListWidget, QListView#library_list,
QListView#playlist_list {
    background-color: #d8dae0;
    color: #1a1c22;
}
QListWidget::item, QListView#library_list::item,
QListView#playlist_list::item {
    color: #1a1c22;
}
QListWidget::item:selected, QListView#library_list::item:selected,
QListView#playlist_list::item:selected {
    background-color: #a05808;
    color: #ffffff;
    border-left: 2px solid #7a4500;
}
QListWidget::item:hover, QListView#library_list::item:hover,
QListView#playlist_list::item:hover {
    background-color: #c8ccd4;
    color: #1a1c22;
}
QLineEdit {
    background-color: #c8cad0;
    border-color: #aab0bc;
    color: #1a1c22;
}
QLineEdit:focus {
    border-color: @accent_light;
}
QFrame#now_playing_frame, QFrame#transport_frame, QFrame#progress_frame {
    background-color: #d8dae0;
    border-color: #aab0bc;
}
QFrame#track_display {
    background-color: #c8cad0;
    border-color: #aab0bc;
}
QFrame#topbar {
    background-color: #d8dae0;
    border-color: #aab0bc;
}
QLabel#section_title {
    background-color: #e4e6ec;
    color: #1a1c22;
    border-color: #aab0bc;
}
QLabel#help_heading {
    background-color: #e4e6ec;
    color: #1a1c22;
}
QLabel#track_title {
    color: #1a1c22;
}
QLabel#track_meta {
    color: #4a5060;
}
QLabel#result_count {
    color: #4a5060;
}
QSlider::groove:horizontal {
    background: #b0b4bc;
}
QScrollBar:vertical {
    background: #d8dae0;
}
QScrollBar::handle:vertical {
    background: #8890a0;
}
QMenu {
    background-color: #e4e6ec;
    color: #1a1c22;
    border: 1px solid #aab0bc;
}
QMenu::item:selected {
    background-color: #a05808;
    color: #ffffff;
}
QRadioButton::indicator {
    border-color: #6a7080;
    background-color: #c8cad0;
}
QRadioButton::indicator:hover {
    border-color: @accent_light;
}
QRadioButton::indicator:checked {
    border-color: @accent_light;
    background-color: qradialgradient(cx: 0.5, cy: 0.5, radius: 0.5, fx: 0.5, fy: 0.5,
        stop: 0 @accent_light, stop: 0.55 @accent_light, stop: 0.65 #c8cad0, stop: 1 #c8cad0);
}
/* settings dialog */
QLabel#server_warning {
    color: #a05808;
}
QCheckBox::indicator {
    border-color: #6a7080;
    background-color: #c8cad0;
}
QCheckBox::indicator:hover {
    border-color: @accent_light;
}
QCheckBox::indicator:checked {
    background-color: @accent_light;
    border-color: #a05808;
}
)QSS";

#undef FONT_DEFAULT
#undef FONT_MONO
#undef FONT_TITLE

}  // namespace

namespace {

// Fills in the accent colours, so the sheets take them from the same palette as the painted
// widgets. The sheet arrives by value, so the replacements work on this function's own string and
// the caller's stays as it was. Text without a token passes through unchanged.
QString with_palette(QString sheet)
{
    // The longer token first, so @accent does not eat the start of @accent_light.
    sheet.replace(QStringLiteral("@accent_light"), palette::ACCENT_LIGHT.name());
    // In the other order @accent_light would turn into something like #rrggbb_light, which is no
    // colour, and the light replacement would find nothing. name() gives the #rrggbb form, so an
    // alpha value in a palette colour would be lost.
    sheet.replace(QStringLiteral("@accent"), palette::ACCENT.name());
    return sheet;
}

}  // namespace

// The string is built anew at each call; nothing is cached. The dark sheet holds no @accent_light,
// so only the second replacement has work to do.
QString dark_style_sheet()
{
    // Decoded as UTF-8 because the sheet is not pure ASCII: one of its comments holds bullet
    // characters.
    return with_palette(QString::fromUtf8(DARK_SHEET));
}

// An edit to DARK_SHEET reaches this theme as well: a changed padding shows in both unless an
// override sets it, and so does a changed colour.
QString light_style_sheet()
{
    // The order of the two parts decides the result. Both have a QPushButton rule of equal weight,
    // with #30343c in the dark part and #b0b4bc in the light; the later one wins, so swapping them
    // would bring the dark colour back. The parts are joined first because the text then holds
    // both tokens, and with_palette handles them in one pass.
    return with_palette(QString::fromUtf8(DARK_SHEET) + QString::fromUtf8(LIGHT_OVERRIDES));
}

// The constructor is private and every caller gets the same object, which none of them may delete.
// A widget made after a theme change has missed the signal and has to ask is_dark() for the state.
ThemeNotifier *ThemeNotifier::instance()
{
    // Built at the first call and kept until the program ends, so connected widgets can come and
    // go. As a QObject it belongs to the thread of that first call.
    static ThemeNotifier notifier;
    return &notifier;
}

// The sheet and the notifier's flag are checked separately because they can disagree: the flag
// starts as dark even while the application has no sheet yet. A first call with dark = true then
// sets the sheet but sends no signal, so painted widgets have to start out dark by themselves. app
// must not be null.
void apply_theme(QApplication *app, bool dark)
{
    // Built in full even when nothing changes, as the comparison below needs the finished text
    // with the colours filled in.
    const QString sheet = dark ? dark_style_sheet() : light_style_sheet();
    // Re-applying the same sheet would repolish every widget for nothing.
    if (app->styleSheet() != sheet)
        app->setStyleSheet(sheet);
    // The notifier comes after the sheet, so slots reacting to the signal already find the
    // application in its new look.
    ThemeNotifier *notifier = ThemeNotifier::instance();
    // Calling again with the same theme stays silent. This function is a friend of the notifier,
    // which is how it can reach the private flag.
    if (notifier->_dark != dark) {
        // Stored before the signal goes out: a directly connected slot that asks is_dark() instead
        // of using its argument would otherwise still read the old theme.
        notifier->_dark = dark;
        emit notifier->theme_changed(dark);
    }
}
