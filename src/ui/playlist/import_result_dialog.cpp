/*
 * Shows how an import went and asks what to do with the entries that were found. The unmatched
 * ones are listed through a small model of their own, which makes the text of a row on demand. The
 * target decides which buttons exist, and each of them ends in _choose, which stores the choice
 * and accepts. Nothing is imported here: the caller reads choice() and list_name() once the dialog
 * has closed, while a request for new folders goes out as a signal with the dialog still open.
 */
#include "ui/playlist/import_result_dialog.h"

#include "translations/translations.h"

#include <QAbstractListModel>
#include <QBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>

using translations::_;

namespace {

// The entries that were not found, each row's text made only when the view draws it: a list
// of many thousand entries opens at once.
class UnmatchedLines : public QAbstractListModel {
public:
    // _rows holds places in the full list, not copies of the lines, so a row still knows its
    // number in the imported file. If the second and fifth of five lines are unmatched, _rows is
    // {1, 4} and the second row shown is numbered 5.
    UnmatchedLines(const PlaylistImport &result, QObject *parent)
        : QAbstractListModel(parent), _lines(result.lines)
    {
        for (qsizetype i = 0; i < _lines.size(); ++i)
            if (!is_matched(_lines[i].how))
                _rows.push_back(i);
    }

    // In a flat list the entries have no children, so a valid parent has no rows.
    int rowCount(const QModelIndex &parent = {}) const override
    {
        return parent.isValid() ? 0 : int(_rows.size());
    }

    QVariant data(const QModelIndex &index, int role) const override
    {
        if (!index.isValid() || index.row() >= int(_rows.size()))
            return {};
        const qsizetype at = _rows[size_t(index.row())];
        const ImportLine &line = _lines[at];
        // A tooltip takes markup when it looks like markup; the path is shown as written.
        if (role == Qt::ToolTipRole)
            return QStringLiteral("<p style=\"white-space:pre\">%1</p>")
                .arg(line.path.toHtmlEscaped());
        if (role != Qt::DisplayRole)
            return {};
        // An entry without a location is named by its artist and title instead.
        const QString what = line.item.location.isEmpty()
                                 ? line.item.artist + QStringLiteral(" - ") + line.item.title
                                 : line.item.location;
        // The number goes in first and takes %1; the two texts then fill %2 and %3 in one pass.
        // With separate arg() calls, a file name containing "%3" would itself be taken for a place
        // to fill.
        return QStringLiteral("%1.  %2\n      %3")
            .arg(at + 1)
            .arg(what, import_match_text(line.how));
    }

private:
    QList<ImportLine> _lines;
    std::vector<qsizetype> _rows;
};

}  // namespace

ImportResultDialog::ImportResultDialog(const PlaylistImport &result, Target target, QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("import_result_dialog"));
    setWindowTitle(_("import.title"));
    setMinimumWidth(560);
    auto *layout = new QVBoxLayout(this);
    const int total = int(result.lines.size());
    _summary = new QLabel(_("import.summary", {{QStringLiteral("matched"), result.matched},
                                               {QStringLiteral("total"), total},
                                               {QStringLiteral("name"), result.name}}));
    _summary->setWordWrap(true);
    _summary->setObjectName(QStringLiteral("import_summary"));
    // The name comes from the import, so characters that look like markup are to be shown as
    // written.
    _summary->setTextFormat(Qt::PlainText);
    layout->addWidget(_summary);

    _unmatched = new QListView;
    _unmatched->setObjectName(QStringLiteral("import_unmatched"));
    // Every row has the same two lines: the view measures one, not each.
    _unmatched->setUniformItemSizes(true);
    // setModel does not take ownership, so the view is also made the model's parent.
    _unmatched->setModel(new UnmatchedLines(result, _unmatched));
    if (_unmatched->model()->rowCount() == 0) {
        _unmatched->hide();
    } else {
        auto *caption = new QLabel(_("import.unmatched_caption"));
        layout->addWidget(caption);
        layout->addWidget(_unmatched, 1);
    }

    if (!result.outside_folders.isEmpty()) {
        auto *row = new QHBoxLayout;
        auto *folders = new QLabel(
            _("import.outside_folders",
              {{QStringLiteral("folders"), result.outside_folders.join(QStringLiteral(", "))}}));
        folders->setWordWrap(true);
        folders->setTextFormat(Qt::PlainText);
        row->addWidget(folders, 1);
        _add_folders = new QPushButton(_("import.add_folders"));
        row->addWidget(_add_folders);
        layout->addLayout(row);
        // The lambda keeps its own copy of the result, as the constructor's reference may not last
        // until the click. Disabling the button allows one request per dialog.
        connect(_add_folders, &QPushButton::clicked, this, [this, result] {
            _add_folders->setEnabled(false);
            emit add_folders_requested(result.outside_folders);
        });
    }

    auto *buttons = new QHBoxLayout;
    // Buttons that belong to the other target stay null, and so do their accessors' results; a
    // caller must know which target it asked for.
    if (target == Target::NamedList) {
        buttons->addWidget(new QLabel(_("import.list_name")));
        _name = new QLineEdit(result.name);
        buttons->addWidget(_name, 1);
        _save = new QPushButton(_("import.save_list"));
        buttons->addWidget(_save);
        connect(_save, &QPushButton::clicked, this, [this] { _choose(Choice::SaveAsList); });
        connect(_name, &QLineEdit::textChanged, this,
                [this](const QString &text) { _save->setEnabled(!text.trimmed().isEmpty()); });
        // The text given to the line edit's constructor came before the connection, so the first
        // state is set by hand. A name of blanks alone counts as empty.
        _save->setEnabled(result.matched > 0 && !result.name.trimmed().isEmpty());
        // The handler above looks at the text alone. Locking the field keeps typing from enabling
        // the save button when there is nothing to save.
        if (result.matched == 0)
            _name->setEnabled(false);
    } else {
        buttons->addStretch();
        _append = new QPushButton(_("import.append"));
        _replace = new QPushButton(_("import.replace"));
        buttons->addWidget(_append);
        buttons->addWidget(_replace);
        connect(_append, &QPushButton::clicked, this, [this] { _choose(Choice::Append); });
        connect(_replace, &QPushButton::clicked, this, [this] { _choose(Choice::Replace); });
        _append->setEnabled(result.matched > 0);
        _replace->setEnabled(result.matched > 0);
        // Enter thus appends, the choice that keeps the present list.
        _append->setDefault(true);
    }
    auto *cancel = new QPushButton(_("btn.cancel"));
    buttons->addWidget(cancel);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    layout->addLayout(buttons);
}

QString ImportResultDialog::list_name() const
{
    // There is no name field when the target is the dance list.
    return _name ? _name->text().trimmed() : QString();
}

void ImportResultDialog::_choose(Choice choice)
{
    // Stored before accept(), which ends exec() and lets the caller read it. Cancelling goes past
    // this method and leaves Choice::None.
    _choice = choice;
    accept();
}
