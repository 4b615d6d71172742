#pragma once

#include <utility>
#include <vector>

namespace translations {

// One table in its order: key, UTF-8 value.
using Table = std::vector<std::pair<const char *, const char *>>;

const Table &danish_table();
const Table &english_table();

}  // namespace translations
