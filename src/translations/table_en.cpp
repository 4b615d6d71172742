#include "translations/tables.h"

namespace translations {

const Table &english_table()
{
    static const Table table = {
        {"app.title", "Quavera Player"},
        {"level.none", "— no level —"},
        {"level.beginner", "Beginner"},
        {"level.let_ovet", "Easy"},
        {"level.easy", "Easy"},
        {"level.ovet", "Intermediate"},
        {"level.intermediate", "Intermediate"},
        {"level.erfaren", "Experienced"},
        {"level.experienced", "Experienced"},
        {"level.ekspert", "Expert"},
        {"level.expert", "Expert"},
        {"tags.dances", "Dances"},
        {"tags.alts", "Alternative dances"},
        {"tags.no_level", "— no level —"},
    };
    return table;
}

}  // namespace translations
