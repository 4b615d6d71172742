#pragma once

#include "local/db/db_path.h"
#include "local/db/db_records.h"

#include <QString>

#include <optional>

// How a library folder is spelled when it is registered: absolute, with links resolved, so
// that one folder reached through a link and through its real path is scanned once.
namespace library_path {

// The canonical form of an existing folder (links resolved); for a path that does not exist
// (a disconnected drive), the absolute, cleaned path. Forward slashes.
QString canonical_folder(const QString &path);

// A registered folder that is the same folder as `canonical` under another spelling (a link,
// a relative path stored by an earlier version); nothing when none is.
std::optional<LibraryFolder> registered_elsewhere(const QString &canonical,
                                                  const QString &db_path = DB_PATH());

}  // namespace library_path
