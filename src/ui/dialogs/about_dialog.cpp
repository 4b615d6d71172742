/*
 * Shows a read-only box whose whole text is put together once, in the constructor, from the
 * build's version constants and the two paths handed in. Nothing is read back from it, and its
 * Close button is its only control.
 */
#include "ui/dialogs/about_dialog.h"

#include "app/version.h"
#include "translations/translations.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

using translations::_;

AboutDialog::AboutDialog(const QString &db_path, const QString &log_path, QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("about_dialog"));
    setWindowTitle(_("about.title"));
    auto *layout = new QVBoxLayout(this);
    layout->setSpacing(10);

    auto *name = new QLabel(_("app.title"));
    name->setObjectName(QStringLiteral("track_title"));
    layout->addWidget(name);

    const QString log = log_path.isEmpty() ? _("about.no_log") : QDir::toNativeSeparators(log_path);
    // Each entry becomes one line of the label when joined below; the empty string leaves a blank
    // line between the licence and the paths.
    const QStringList lines{
        _("about.version", {{QStringLiteral("version"), QString::fromLatin1(APP_VERSION)},
                            {QStringLiteral("date"), QString::fromLatin1(APP_RELEASE_DATE)}}),
        _("about.licence"),
        QString(),
        _("about.log", {{QStringLiteral("path"), log}}),
        _("about.database", {{QStringLiteral("path"), QDir::toNativeSeparators(db_path)}}),
    };
    _details = new QLabel(lines.join(QLatin1Char('\n')));
    _details->setObjectName(QStringLiteral("about_details"));
    // The paths are there to be copied into a file manager or a mail.
    _details->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(_details);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close);
    buttons->button(QDialogButtonBox::Close)->setText(_("btn.close"));
    // Close has the reject role in QDialogButtonBox, so its click arrives as rejected, and
    // accepted would never fire here.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}
