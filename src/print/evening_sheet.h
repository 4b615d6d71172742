#pragma once

#include "core/song_record.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

class QPagedPaintDevice;

// The evening on paper: the list's name and date, the planned start and end, then one block
// per entry (position, the dance in large type with its level and choreographer, the song
// and artist small, length as heard, planned time and the workshop mark). A block is never
// split by a page break. Painted on a printer, a preview or a PDF file alike. Printed during
// the evening, the entries already played or skipped say so instead of a planned time, and
// the plan runs from the current entry at the start time, as the info window counts it.
struct EveningSheet {
    QString name;
    QDateTime start;  // the planned start; the end follows from the entries
    QList<SongRecord> songs;
    QStringList statuses;
    int pause_seconds = 60;      // between two songs
    int workshop_seconds = 600;  // added for each workshop entry

    // Seconds from the start at which entry idx is planned to begin, as the info window
    // counts the evening: each song's length as heard (its tempo, start and end), a pause
    // between two songs, the workshop time before a workshop entry's song. Entries played or
    // skipped are behind the start and have no plan (-1); the playing entry's music has begun.
    int planned_offset(int idx) const;
    // The entry's length as the hall hears it, in seconds.
    int heard_seconds(int idx) const;
    // The entry has been played or skipped.
    bool is_done(int idx) const;
    // The whole evening in seconds.
    int total_seconds() const;
    QDateTime end() const { return start.addSecs(total_seconds()); }
};

// Paints the sheet on the device's pages. The device must be new (nothing painted yet).
// Returns the number of pages.
int paint_evening(QPagedPaintDevice *device, const EveningSheet &sheet);

// Writes the sheet as an A4 PDF file. Needs a QGuiApplication (fonts). Throws
// std::runtime_error when the file cannot be written.
void write_evening_pdf(const QString &path, const EveningSheet &sheet);
