#pragma once

#include "core/song_record.h"

#include <QList>
#include <QString>

namespace fixtures {

// A made-up library of `count` songs with repeating artists, dances, levels and
// choreographers, so searches find realistic numbers of rows. Song i is always the same.
QList<SongRecord> make_library(int count);

// Creates the database at db_path (if needed) and stores the songs with one present file
// each, their dances (levels by name among the seeded ones, choreographers) and alternative
// dances, in one transaction, with plain SQL. The records' ids are filled in.
void store_library(const QString &db_path, QList<SongRecord> &songs);

}  // namespace fixtures
