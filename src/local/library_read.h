#pragma once

#include "core/song_record.h"
#include "local/db/db_path.h"

#include <QList>
#include <QString>

// The library as the library panel shows it: one record per song that has at least one
// file not marked missing, ordered by artist and then title, with one of its present files,
// its dances (in dance order, with their level names and choreographers aligned, empty
// text where a dance has none) and the names of its alternative dances. Opens its own
// connection, so it can run on any thread; throws DbError on failure.
QList<SongRecord> read_library(const QString &db_path = DB_PATH());
