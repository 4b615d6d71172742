/*
 * Lays out two lists of key and action pairs as one table and records the same pairs as plain
 * lines on the way. The constructor does all the work: a local function adds one section at a
 * time, and a shared row counter carries on from the first section into the second.
 */
#include "ui/dialogs/keyboard_help_dialog.h"

#include "translations/translations.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

using translations::_;

namespace {

QLabel *section_label(const QString &text)
{
    auto *label = new QLabel(text);
    label->setObjectName(QStringLiteral("help_heading"));
    return label;
}

}  // namespace

KeyboardHelpDialog::KeyboardHelpDialog(const Rows &transport_keys, const Rows &menu_shortcuts,
                                       QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("keyboard_help_dialog"));
    setWindowTitle(_("keys.title"));
    auto *layout = new QVBoxLayout(this);
    layout->setSpacing(8);

    auto *intro = new QLabel(_("keys.intro"));
    intro->setWordWrap(true);
    layout->addWidget(intro);

    // One grid for both sections, so the actions of both line up.
    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(24);
    grid->setVerticalSpacing(6);
    grid->setColumnStretch(1, 1);
    int row = 0;
    // Holds row by reference, so the second section starts where the first stopped. With three
    // keys in the first, its heading takes row 0, the keys rows 1 to 3, and the next heading row
    // 4.
    const auto add_section = [this, grid, &row](const QString &title, const Rows &rows) {
        grid->addWidget(section_label(title), row++, 0, 1, 2);
        for (const auto &[key, action] : rows) {
            auto *key_label = new QLabel(key);
            key_label->setObjectName(QStringLiteral("key_name"));
            key_label->setStyleSheet(QStringLiteral("font-weight: bold;"));
            grid->addWidget(key_label, row, 0);
            // The counter moves on here, once both cells are placed; raising it at the key label
            // would put the action one row too low.
            grid->addWidget(new QLabel(action), row++, 1);
            _lines << key + QStringLiteral(" — ") + action;
        }
    };
    add_section(_("keys.playback"), transport_keys);
    add_section(_("keys.menus"), menu_shortcuts);
    layout->addLayout(grid);

    // What the keys and buttons will not do while the hall plays, so the DJ knows why.
    auto *locked = new QLabel(_("keys.locked"));
    locked->setObjectName(QStringLiteral("keys_locked"));
    locked->setWordWrap(true);
    layout->addWidget(locked);
    _lines << locked->text();

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close);
    buttons->button(QDialogButtonBox::Close)->setText(_("btn.close"));
    // Close has the reject role in a button box, so its click arrives as rejected.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}
