#pragma once

#include <QString>

// ~/.quavera/local.db. A function rather than a constant, so it follows HOME.
QString DB_PATH();
