#include "ui/library_list_model.h"

#include "translations/translations.h"

#include <QSize>

namespace {

const QString DASH = QStringLiteral("—");
const QString SEP = QStringLiteral("  ·  ");

}  // namespace

LibraryListModel::LibraryListModel(QObject *parent) : QAbstractListModel(parent) {}

void LibraryListModel::set_entries(std::vector<std::shared_ptr<SongRecord>> entries)
{
    beginResetModel();
    _entries = std::move(entries);
    _rows.clear();
    _tints.clear();
    endResetModel();
}

void LibraryListModel::set_rows(std::vector<int> rows, std::vector<RowTint> tints)
{
    beginResetModel();
    _rows = std::move(rows);
    _tints = std::move(tints);
    _tints.resize(_rows.size(), RowTint::Theme);
    endResetModel();
}

int LibraryListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(_rows.size());
}

Qt::ItemFlags LibraryListModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled;
}

std::shared_ptr<SongRecord> LibraryListModel::song_at(const QModelIndex &index) const
{
    if (!index.isValid() || index.model() != this || index.row() >= rowCount())
        return nullptr;
    return _entries[static_cast<size_t>(_rows[static_cast<size_t>(index.row())])];
}

QVariant LibraryListModel::data(const QModelIndex &index, int role) const
{
    const std::shared_ptr<SongRecord> song = song_at(index);
    if (!song)
        return QVariant();
    switch (role) {
    case Qt::DisplayRole:
        return row_text(*song);
    case TINT_ROLE:
        return static_cast<int>(_tints[static_cast<size_t>(index.row())]);
    case Qt::SizeHintRole:
        return QSize(0, ROW_HEIGHT);
    default:
        return QVariant();
    }
}

QString LibraryListModel::row_text(const SongRecord &song)
{
    QStringList parts;
    for (qsizetype i = 0; i < song.dances.size(); ++i) {
        QString part = song.dances.at(i);
        const QString level = translations::translate_present_level(song.dance_levels.value(i));
        const QString choreographer = song.dance_choreographers.value(i);
        if (!level.isEmpty())
            part += QStringLiteral(" / ") + level;
        if (!choreographer.isEmpty())
            part += QStringLiteral(" · ") + choreographer;
        parts << part;
    }

    QString line1;
    if (song.file_missing)
        line1 = QStringLiteral("⚠  ");
    line1 += song.title.isEmpty() ? DASH : song.title;

    QString line2 = QStringLiteral("  ") + (song.artist.isEmpty() ? DASH : song.artist) + SEP +
                    (song.bpm ? QString::number(song.bpm) : QStringLiteral("?")) +
                    QStringLiteral(" BPM") + SEP + song.file_format.toUpper();
    if (!parts.isEmpty())
        line2 += SEP + parts.join(QStringLiteral("  |  "));
    return line1 + QLatin1Char('\n') + line2;
}
