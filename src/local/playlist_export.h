#pragma once

#include "core/song_record.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// A list written for other programs: an extended M3U in UTF-8 that players read back, and a
// CSV that a spreadsheet opens. Both are built in memory; the caller writes the file.

// #EXTM3U with the list's name, then per entry "#EXTINF:<seconds>,<artist> - <title>" and its
// file: absolute, or relative to the folder of out_path when relative is set. Entries without
// a file are left out, as no player could find them. A path that would not read back as
// itself (a line break in it, a leading "#", white space at its ends) is written as a file:
// URL, so no file name can add entries of its own.
QByteArray export_m3u8(const QList<SongRecord> &songs, const QString &name, const QString &out_path,
                       bool relative);

// One row per entry after a header row: position, dance, level, choreographer, title, artist,
// BPM, length (m:ss), tempo ("85 %"), length as heard (at the tempo, between the entry's start
// and end), status. UTF-8 with a byte-order mark so that spreadsheets take it as
// UTF-8, fields quoted where they must be, and a text that a spreadsheet would take for a
// formula (starting with = + - @) gets a leading apostrophe. statuses may be shorter than
// songs (the rest are "pending").
QByteArray export_csv(const QList<SongRecord> &songs, const QStringList &statuses);

// One CSV field as export_csv writes it.
QString csv_field(const QString &text);

// The dance an entry announces (the chosen one, else its first), and that dance's level and
// choreographer when the library knows them.
struct EntryDance {
    QString name;
    QString level;
    QString choreographer;
};
EntryDance entry_dance(const SongRecord &song);

// "3:05".
QString length_text(int seconds);
// The tempo as the user reads it ("85 %").
QString tempo_text(double tempo);
// The status as the user reads it ("Afspillet").
QString status_text(const QString &status);
