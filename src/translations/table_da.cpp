#include "translations/tables.h"

namespace translations {

const Table &danish_table()
{
    static const Table table = {
        {"app.title", "Quavera Player"},
        {"level.none", "— intet niveau —"},
        {"level.beginner", "Begynder"},
        {"level.let_ovet", "Let øvet"},
        {"level.easy", "Let øvet"},
        {"level.ovet", "Øvet"},
        {"level.intermediate", "Øvet"},
        {"level.erfaren", "Erfaren"},
        {"level.experienced", "Erfaren"},
        {"level.ekspert", "Ekspert"},
        {"level.expert", "Ekspert"},
        {"tags.dances", "Danse"},
        {"tags.alts", "Alternativ-danse"},
        {"tags.no_level", "— intet niveau —"},
    };
    return table;
}

}  // namespace translations
