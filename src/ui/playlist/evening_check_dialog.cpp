/*
 * Shows the findings of an evening check as lines to choose from, under a summary. The constructor
 * builds the texts from the songs and findings and keeps neither, so the lines stay as made even
 * when the dance list changes behind the window. Choosing a line sends the index stored on its
 * item through entry_chosen and leaves the dialog open.
 */
#include "ui/playlist/evening_check_dialog.h"

#include "translations/translations.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

using translations::_;

EveningCheckDialog::EveningCheckDialog(const QList<SongRecord> &songs,
                                       const QList<evening_check::Finding> &findings,
                                       QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("evening_check_dialog"));
    setWindowTitle(_("evening.title"));
    setModal(false);
    resize(620, 380);
    auto *layout = new QVBoxLayout(this);
    _summary = new QLabel(
        findings.isEmpty()
            ? _("evening.all_ok", {{QStringLiteral("count"), static_cast<int>(songs.size())}})
            : _("evening.found", {{QStringLiteral("count"), static_cast<int>(findings.size())}}));
    _summary->setWordWrap(true);
    layout->addWidget(_summary);
    _list = new QListWidget;
    _list->setObjectName(QStringLiteral("evening_check_list"));
    for (const evening_check::Finding &finding : findings) {
        // value() gives a default record for an index outside the songs, where at() would assert.
        auto *item = new QListWidgetItem(evening_check::line(songs.value(finding.idx), finding));
        item->setData(Qt::UserRole, finding.idx);
        _list->addItem(item);
    }
    _list->setVisible(!findings.isEmpty());
    layout->addWidget(_list, 1);
    const auto choose = [this](QListWidgetItem *item) {
        if (item)
            emit entry_chosen(item->data(Qt::UserRole).toInt());
    };
    connect(_list, &QListWidget::itemActivated, this, choose);
    connect(_list, &QListWidget::itemClicked, this, choose);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close);
    buttons->button(QDialogButtonBox::Close)->setText(_("btn.close"));
    // The standard Close button has the reject role, so pressing it arrives as rejected.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

QStringList EveningCheckDialog::lines() const
{
    QStringList out;
    for (int i = 0; i < _list->count(); ++i)
        out << _list->item(i)->text();
    return out;
}
