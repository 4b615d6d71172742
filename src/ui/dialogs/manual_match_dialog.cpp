/*
 * Looks up library files for the text in the field and lets the user take one of them. search
 * fills _results and the list in the same order, so a row number is also an index into _results,
 * and use_selected depends on that. The use button and a double click both end in use_selected,
 * which either stores the choice and accepts or leaves the dialog as it was.
 */
#include "ui/dialogs/manual_match_dialog.h"

#include "translations/translations.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLoggingCategory>
#include <QPushButton>
#include <QVBoxLayout>

#include <exception>

using translations::_;

Q_LOGGING_CATEGORY(lcManualMatch, "ui.manual_match_dialog")

namespace {

constexpr int MIN_WIDTH = 500;
constexpr int MIN_HEIGHT = 400;

}  // namespace

ManualMatchDialog::ManualMatchDialog(const SongRecord &song, QWidget *parent,
                                     const QString &db_path)
    : QDialog(parent), _db_path(db_path)
{
    setWindowTitle(_("match.title", {{QStringLiteral("title"),
                                      song.title.isEmpty() ? QStringLiteral("?") : song.title}}));
    setMinimumSize(MIN_WIDTH, MIN_HEIGHT);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(8);

    // The prompt is rich text, so title and artist are escaped; a title with "<" in it would
    // otherwise be read as markup.
    _prompt =
        new QLabel(_("match.label", {{QStringLiteral("title"), song.title.toHtmlEscaped()},
                                     {QStringLiteral("artist"), song.artist.toHtmlEscaped()}}));
    _prompt->setTextFormat(Qt::RichText);
    _prompt->setWordWrap(true);
    layout->addWidget(_prompt);

    _field = new QLineEdit(song.title);
    _field->setPlaceholderText(_("match.search"));
    layout->addWidget(_field);
    _list = new QListWidget;
    layout->addWidget(_list, 1);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    _use = new QPushButton(_("match.use"));
    _use->setEnabled(false);
    _cancel = new QPushButton(_("btn.cancel"));
    buttons->addWidget(_use);
    buttons->addWidget(_cancel);
    layout->addLayout(buttons);

    // Searches for the song's own title at once, so likely files are listed before the user types.
    search(_field->text());
    connect(_field, &QLineEdit::textChanged, this, &ManualMatchDialog::search);
    // The row is -1 when no row is current, which keeps the button off.
    connect(_list, &QListWidget::currentRowChanged, this,
            [this](int row) { _use->setEnabled(row >= 0 && row < _results.size()); });
    connect(_list, &QListWidget::itemDoubleClicked, this, &ManualMatchDialog::use_selected);
    connect(_use, &QPushButton::clicked, this, &ManualMatchDialog::use_selected);
    connect(_cancel, &QPushButton::clicked, this, &ManualMatchDialog::reject);
}

QString ManualMatchDialog::row_text(const MatchCandidate &candidate)
{
    return candidate.title + QStringLiteral("  ·  ") + candidate.artist + QStringLiteral("  [") +
           candidate.file_format + QLatin1Char(']');
}

void ManualMatchDialog::search(const QString &text)
{
    _list->clear();
    // Emptied before the lookup, so a failed search leaves no hits from an earlier text behind,
    // neither in the list nor here.
    _results.clear();
    try {
        _results = search_match_candidates(text, RESULT_LIMIT, _db_path);
    } catch (const std::exception &error) {
        qCWarning(lcManualMatch).noquote()
            << QStringLiteral("Manuel match søgning fejl: %1").arg(QString::fromUtf8(error.what()));
    }
    for (const MatchCandidate &candidate : _results)
        _list->addItem(row_text(candidate));
    // A new set of hits needs a new choice before the button works again.
    _use->setEnabled(false);
}

void ManualMatchDialog::use_selected()
{
    const int row = _list->currentRow();
    // A row outside _results has no file to take, and at() must not be called with it.
    if (row < 0 || row >= _results.size())
        return;
    const MatchCandidate &candidate = _results.at(row);
    // The library may be behind the disk: a file that has gone since its last scan is
    // not taken, and the user can choose another.
    if (candidate.local_path.isEmpty() || !QFileInfo::exists(candidate.local_path))
        return;
    // Stored as a copy, since the reference points into _results, which the next search clears.
    _chosen = candidate;
    accept();
}
