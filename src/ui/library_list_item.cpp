/*
 * Works out a row's text, colour and height from the shared song record each time the view asks,
 * so no copy of the text is kept in the item. row_text() needs nothing but a record, and song_of()
 * leads from a plain list item back to its record.
 */
#include "ui/library_list_item.h"

#include <QBrush>
#include <QSize>

namespace {

const QString DASH = QStringLiteral("—");
const QString SEP = QStringLiteral("  ·  ");

}  // namespace

LibraryListItem::LibraryListItem(std::shared_ptr<SongRecord> song)
    : QListWidgetItem(nullptr, TYPE), _song(std::move(song))
{
}

QVariant LibraryListItem::data(int role) const
{
    switch (role) {
    case Qt::DisplayRole:
        return row_text(*_song);
    case Qt::ForegroundRole:
        return _color.isValid() ? QVariant(QBrush(_color)) : QVariant();
    case Qt::SizeHintRole:
        return QSize(0, ROW_HEIGHT);
    default:
        return QListWidgetItem::data(role);
    }
}

std::shared_ptr<SongRecord> LibraryListItem::song_of(const QListWidgetItem *item)
{
    // The constructor gives each item of this class the TYPE number, and a match here is what
    // makes the cast below valid.
    if (!item || item->type() != TYPE)
        return nullptr;
    return static_cast<const LibraryListItem *>(item)->_song;
}

QString LibraryListItem::row_text(const SongRecord &song)
{
    QStringList parts;
    // The three lists are matched by position. value(i) gives an empty string past the end of a
    // shorter list, and that part is then left out.
    for (qsizetype i = 0; i < song.dances.size(); ++i) {
        QString part = song.dances.at(i);
        const QString level = song.dance_levels.value(i);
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
