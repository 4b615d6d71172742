/*
 * Turns text keys and level names into the words shown in the chosen language. Each table gets a
 * hash index on first use, and one pointer says which index is current; load_language moves it,
 * and until then the first lookup settles on Danish. Key lookups end in text_of, which finds the
 * text and fills in its placeholders, while level names are first reshaped into a key and then
 * compared with the displayed texts. load_language has to come before install_qt_translations,
 * because the latter looks at the current table to decide whether Qt's Danish texts are needed.
 */
#include "translations/translations.h"

#include "translations/tables.h"

#include <QCoreApplication>
#include <QHash>
#include <QLibraryInfo>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QTranslator>

Q_LOGGING_CATEGORY(lcTranslations, "translations.translations")

namespace translations {
namespace {

// A table together with its hash index. Both are needed: the hash answers lookups by key, while
// the table can be walked in its written order, which a QHash does not keep.
struct Lookup {
    // Not owned; the table must outlive the Lookup, which holds for the function-local statics
    // used here.
    const Table *table;
    QHash<QString, QString> values;
};

// Converts the UTF-8 literals to QString once, so later lookups need no conversion. Inserting a
// key again replaces its value, so the last of two equal keys wins in the hash.
Lookup make_lookup(const Table &table)
{
    Lookup lookup{&table, {}};
    for (const auto &[key, value] : table)
        lookup.values.insert(QString::fromUtf8(key), QString::fromUtf8(value));
    return lookup;
}

// Each table is indexed once, on first use; the tables never change while the program runs.
const Lookup &danish_lookup()
{
    // Initialisation of a local static runs once even if several threads arrive together, and the
    // object's address then stays fixed, which g_current and the comparison in
    // install_qt_translations depend on.
    static const Lookup lookup = make_lookup(danish_table());
    return lookup;
}

const Lookup &english_lookup()
{
    static const Lookup lookup = make_lookup(english_table());
    return lookup;
}

// Holds the code as it was given, which need not name the table in use: after load_language("de")
// this is "de" while the Danish table is shown.
QString g_lang = QStringLiteral("da");
// Null until load_language or the first lookup sets it, so no table is indexed during static
// initialisation.
const Lookup *g_current = nullptr;

const Lookup &current()
{
    if (!g_current)
        g_current = &danish_lookup();
    return *g_current;
}

}  // namespace

void load_language(const QString &code)
{
    g_lang = code;
    // The comparison is exact and case-sensitive, so "EN" selects Danish. Texts already fetched
    // are plain strings and do not change with the switch.
    g_current = code == QLatin1String("en") ? &english_lookup() : &danish_lookup();
}

bool install_qt_translations(QCoreApplication *app)
{
    // The tables know Danish and English; any other code shows the Danish table.
    if (&current() == &english_lookup())
        return true;
    // The application is the parent and so owns the translator; installTranslator itself does not
    // take ownership, and the translator must stay alive while it is installed.
    auto *translator = new QTranslator(app);
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    if (!translator->load(QStringLiteral("qtbase_da"), folder)) {
        qCWarning(lcTranslations).noquote()
            << QStringLiteral("Qt's danske tekster findes ikke i %1").arg(folder);
        // It was never installed, so it can go at once instead of staying with the application
        // until exit.
        delete translator;
        return false;
    }
    app->installTranslator(translator);
    return true;
}

QString current_lang()
{
    return g_lang;
}

namespace {

QString text_of(const Lookup &lookup, const QString &key, const QVariantHash &values)
{
    const auto found = lookup.values.constFind(key);
    // The key stands in for a missing text and goes through the same placeholder step as a found
    // one.
    QString text = found == lookup.values.constEnd() ? key : *found;
    if (values.isEmpty())
        return text;
    // A placeholder whose name is not given stays as it is, braces included.
    static const QRegularExpression placeholder(QStringLiteral("\\{([A-Za-z0-9_]+)\\}"));
    // The result is built in one pass over the original text, with last marking the end of what
    // has been copied. For "{count} songs" and count 12, the match covers 0 to 7: nothing precedes
    // it, "12" is added, last becomes 7, and the tail " songs" completes "12 songs". Inserted
    // values are not searched again, so a song title containing braces comes out unchanged.
    QString result;
    qsizetype last = 0;
    for (auto it = placeholder.globalMatch(text); it.hasNext();) {
        const auto match = it.next();
        const auto value = values.constFind(match.captured(1));
        // Leaving last where it is makes the next copy, or the tail, take the unmatched
        // placeholder along as ordinary text.
        if (value == values.constEnd())
            continue;
        result += QStringView(text).mid(last, match.capturedStart() - last);
        result += value->toString();
        last = match.capturedEnd();
    }
    result += QStringView(text).mid(last);
    return result;
}

}  // namespace

QString _(const QString &key, const QVariantHash &values)
{
    return text_of(current(), key, values);
}

QString danish(const QString &key, const QVariantHash &values)
{
    // Goes straight to the Danish index without consulting g_current, so load_language has no
    // effect on it.
    return text_of(danish_lookup(), key, values);
}

QString translate_present_level(const QString &name)
{
    // The empty case is caught here because translate_level would turn it into the "no level"
    // text.
    return name.isEmpty() ? name : translate_level(name);
}

QString translate_level(const QString &name)
{
    if (name.isEmpty())
        return _(QStringLiteral("level.none"));

    // Builds the key form of the name. Lowering the case first means the three replacements also
    // cover capital Danish letters: "Let Øvet" becomes "let øvet", "let_øvet" and finally
    // "let_ovet".
    QString item = name.toLower();
    item.replace(QLatin1Char(' '), QLatin1Char('_'));
    item.replace(QStringLiteral("ø"), QStringLiteral("o"));
    item.replace(QStringLiteral("æ"), QStringLiteral("ae"));
    item.replace(QStringLiteral("å"), QStringLiteral("aa"));
    const auto by_key = current().values.constFind(QStringLiteral("level.") + item);
    if (by_key != current().values.constEnd() && !by_key->isEmpty())
        return *by_key;

    // Catches names that are already a displayed text but give no key, such as "— NO LEVEL —",
    // which comes back in the table's own casing. The prefix test keeps other texts out; without
    // it a level called "save" would return as "Save" from a dialog title.
    for (const auto &[key, value] : *current().table) {
        const QString text = QString::fromUtf8(value);
        if (qstrncmp(key, "level.", 6) == 0 && text.compare(name, Qt::CaseInsensitive) == 0)
            return text;
    }
    // A level unknown to the table is shown as it was given, with its own casing.
    return name;
}

}  // namespace translations
