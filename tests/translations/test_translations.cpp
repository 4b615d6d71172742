/*
 * Checks the translation tables themselves and then the functions that read them. The table tests
 * compare the Danish and English tables entry by entry: same keys in the same order, well-formed
 * names, no lost placeholders. The lookup tests load a language and compare the texts that come
 * back. The loaded language is state shared by the whole process, so those tests call
 * load_language themselves instead of relying on what ran before. The exception is the first test,
 * which needs that state untouched; Qt Test runs the slots in the order they are declared.
 */
#include "translations/tables.h"
#include "translations/translations.h"

#include <QRegularExpression>
#include <QSet>
#include <QStringList>
#include <QtTest>

using translations::_;

namespace {

// Returns a list rather than a set so that order and repeated keys survive; the caller compares
// the order and counts the duplicates.
QStringList keys_of(const translations::Table &table)
{
    QStringList keys;
    for (const auto &[key, value] : table)
        keys << QString::fromUtf8(key);
    return keys;
}

// Collects the names between braces: "{played} / {total} afspillet" gives played and total. As a
// set it ignores order and repetition, so a translation may turn its sentence around or use a name
// twice.
QSet<QString> placeholders_in(const QString &text)
{
    // Group 1 captures the name without its braces. At least one character is required, so a bare
    // "{}" does not count as a placeholder. Being static, the pattern is compiled once and not for
    // every text.
    static const QRegularExpression placeholder(QStringLiteral("\\{([A-Za-z0-9_]+)\\}"));
    QSet<QString> names;
    for (auto it = placeholder.globalMatch(text); it.hasNext();)
        names.insert(it.next().captured(1));
    return names;
}

}  // namespace

class TestTranslations : public QObject {
    Q_OBJECT

private slots:
    // Runs first: nothing in this process has called load_language yet.
    void danish_before_any_load_language();

    void tables_share_keys_in_group_order();
    void every_key_and_value_is_well_formed();
    void english_keeps_danish_placeholders();

    void lookup_follows_language_code_data();
    void lookup_follows_language_code();

    void placeholders_data();
    void placeholders();

    void translate_level_data();
    void translate_level();

    void qt_texts_follow_the_language();
};

// Covers the state before any choice: the code reads "da" rather than being empty, and both the
// key lookup and the level lookup already answer in Danish.
void TestTranslations::danish_before_any_load_language()
{
    QCOMPARE(translations::current_lang(), QStringLiteral("da"));
    QCOMPARE(_(QStringLiteral("tags.dances")), QStringLiteral("Danse"));
    QCOMPARE(translations::translate_level(QString()), QStringLiteral("— intet niveau —"));
}

void TestTranslations::tables_share_keys_in_group_order()
{
    const QStringList all = keys_of(translations::danish_table());
    const QStringList english = keys_of(translations::english_table());
    QCOMPARE(english, all);
    // The set drops repeated keys, so equal sizes mean that no key occurs twice. The English list
    // needs no check of its own, as it was just found equal to this one.
    QCOMPARE(QSet<QString>(all.begin(), all.end()).size(), all.size());

    // The original 164 keys lead both tables, in their groups and order; the window's and
    // dialogs' other texts follow them.
    QVERIFY(all.size() >= 164);
    // The sizes in the list below add up to 164 as well. Keys added after these do not disturb the
    // comparison; one inserted among them shifts the groups and fails it.
    const QStringList danish = all.mid(0, 164);

    // Each group is one contiguous run, in this order and of this size.
    const QList<QPair<QString, int>> expected = {
        {"app", 5},     {"menu", 5},      {"library", 19}, {"folders", 11}, {"playlist", 29},
        {"player", 10}, {"settings", 34}, {"tags", 15},    {"level", 10},   {"online", 6},
        {"scan", 6},    {"error", 4},     {"mail", 4},     {"btn", 5},      {"dialog", 1},
    };
    // Counts runs of equal group names, not totals per group. A "menu" key placed among the
    // "library" keys would start a new "menu" entry and split "library" in two, so the comparison
    // would fail even with every key present.
    QList<QPair<QString, int>> groups;
    for (const QString &key : danish) {
        const QString group = key.section(QLatin1Char('.'), 0, 0);
        // The part before the first dot is the group: "tags.dances" gives "tags". The isEmpty test
        // must come first, because last() may not be called on an empty list.
        if (groups.isEmpty() || groups.last().first != group)
            groups.append({group, 0});
        ++groups.last().second;
    }
    QCOMPARE(groups, expected);

    // The level keys come in this order: the name lookup of translate_level depends on it.
    QCOMPARE(danish.mid(danish.indexOf("level.none"), 10),
             QStringList({"level.none", "level.beginner", "level.let_ovet", "level.easy",
                          "level.ovet", "level.intermediate", "level.erfaren", "level.experienced",
                          "level.ekspert", "level.expert"}));
}

void TestTranslations::every_key_and_value_is_well_formed()
{
    // Demands exactly one dot with a lower-case name on each side: "tags.dances" passes, while
    // "no_group_key" or "Tags.dances" would not.
    static const QRegularExpression key_pattern(QStringLiteral("^[a-z0-9_]+\\.[a-z0-9_]+$"));
    // The loop runs over the addresses of the tables, as a braced list of the tables themselves
    // would copy both.
    for (const auto *table : {&translations::danish_table(), &translations::english_table()}) {
        for (const auto &[key, value] : *table) {
            const QString name = QString::fromUtf8(key);
            // The key is passed as the failure message, since the loop would otherwise not tell
            // which entry broke the rule. The test ends at the first such entry.
            QVERIFY2(key_pattern.match(name).hasMatch(), key);
            QVERIFY2(!QString::fromUtf8(value).isEmpty(), key);
        }
    }
}

void TestTranslations::english_keeps_danish_placeholders()
{
    const auto &danish = translations::danish_table();
    const auto &english = translations::english_table();
    // Entries are paired by index below, so the sizes must agree before english[i] is read. That
    // the same index means the same key is established by tables_share_keys_in_group_order.
    QCOMPARE(english.size(), danish.size());
    int with_placeholders = 0;
    for (size_t i = 0; i < danish.size(); ++i) {
        const QSet<QString> needed = placeholders_in(QString::fromUtf8(danish[i].second));
        const QSet<QString> present = placeholders_in(QString::fromUtf8(english[i].second));
        // The check goes one way: the English text must have every name the Danish one has, but
        // may use more. A missing name would mean that a value handed in is never shown.
        QVERIFY2(present.contains(needed), danish[i].first);
        with_placeholders += needed.isEmpty() ? 0 : 1;
    }
    // Guards the check above against a pattern that never matches.
    QVERIFY(with_placeholders > 0);
}

void TestTranslations::lookup_follows_language_code_data()
{
    // The values of each row must follow the order of these columns. Plain literals fit the
    // QString columns because Qt Test stores them as QString, read as UTF-8.
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("expected");

    QTest::newRow("da") << "da"
                        << "tags.dances"
                        << "Danse";
    QTest::newRow("en") << "en"
                        << "tags.dances"
                        << "Dances";
    QTest::newRow("other code is Danish") << "de"
                                          << "tags.dances"
                                          << "Danse";
    // The code is matched exactly, case included: "en" selects English, whereas "EN" falls back to
    // Danish like any other code.
    QTest::newRow("capital EN is Danish") << "EN"
                                          << "tags.dances"
                                          << "Danse";
    QTest::newRow("empty code is Danish") << ""
                                          << "tags.alts"
                                          << "Alternativ-danse";
    QTest::newRow("en alts") << "en"
                             << "tags.alts"
                             << "Alternative dances";
    // A key that is in neither table comes back as the text itself, in both languages, whether or
    // not it has a group part.
    QTest::newRow("unknown key da") << "da"
                                    << "tags.nothing_here"
                                    << "tags.nothing_here";
    QTest::newRow("unknown key en") << "en"
                                    << "no_group_key"
                                    << "no_group_key";
}

void TestTranslations::lookup_follows_language_code()
{
    QFETCH(QString, code);
    QFETCH(QString, key);
    QFETCH(QString, expected);

    // Start from the other table so that a switch that does nothing is caught.
    translations::load_language(code == QLatin1String("en") ? "da" : "en");
    translations::load_language(code);
    // The code is kept as it was given, even when its texts fall back: after "de" the current
    // language reads "de" while the lookup answers in Danish.
    QCOMPARE(translations::current_lang(), code);
    QCOMPARE(_(key), expected);
}

void TestTranslations::placeholders_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QVariantHash>("values");
    QTest::addColumn<QString>("expected");

    QTest::newRow("all named") << "da"
                               << "playlist.progress" << QVariantHash{{"played", 3}, {"total", 12}}
                               << "3 / 12 afspillet";
    // Zero is a value like any other and is written out; it is not treated as a missing one.
    QTest::newRow("english") << "en"
                             << "playlist.progress" << QVariantHash{{"played", 0}, {"total", 0}}
                             << "0 / 0 played";
    QTest::newRow("no values keeps braces")
        << "da"
        << "playlist.progress" << QVariantHash{} << "{played} / {total} afspillet";
    QTest::newRow("missing name stays")
        << "da"
        << "playlist.progress" << QVariantHash{{"played", 4}} << "4 / {total} afspillet";
    QTest::newRow("only unknown names")
        << "da"
        << "playlist.progress" << QVariantHash{{"count", 9}} << "{played} / {total} afspillet";
    // Here played is replaced by the text "{total}", which must stay although total has the value
    // 5. Replacing the names one after another over the whole text could give "5 / 5 afspillet"
    // instead.
    QTest::newRow("value with braces is not expanded again")
        << "da"
        << "playlist.progress" << QVariantHash{{"played", "{total}"}, {"total", 5}}
        << "{total} / 5 afspillet";
    QTest::newRow("text value and literal quotes")
        << "da"
        << "playlist.saved_as" << QVariantHash{{"name", "Fredag"}} << "✓ gemt som \"Fredag\"";
}

void TestTranslations::placeholders()
{
    QFETCH(QString, code);
    QFETCH(QString, key);
    QFETCH(QVariantHash, values);
    QFETCH(QString, expected);

    // Each row loads its own language, so the rows do not depend on their order.
    translations::load_language(code);
    QCOMPARE(_(key, values), expected);
}

void TestTranslations::translate_level_data()
{
    // Most names appear under both languages, since the same stored level name must be shown in
    // the language of the moment. An empty name stands for no level and has a text of its own.
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("expected");

    QTest::newRow("empty da") << "da"
                              << ""
                              << "— intet niveau —";
    QTest::newRow("empty en") << "en"
                              << ""
                              << "— no level —";
    QTest::newRow("Let Øvet da") << "da"
                                 << "Let Øvet"
                                 << "Let øvet";
    QTest::newRow("Let Øvet en") << "en"
                                 << "Let Øvet"
                                 << "Easy";
    // Upper-case Ø has to match as well, so comparing without case for ASCII letters alone would
    // not be enough.
    QTest::newRow("ØVET da") << "da"
                             << "ØVET"
                             << "Øvet";
    QTest::newRow("ØVET en") << "en"
                             << "ØVET"
                             << "Intermediate";
    QTest::newRow("expert da") << "da"
                               << "expert"
                               << "Ekspert";
    QTest::newRow("ekspert en") << "en"
                                << "ekspert"
                                << "Expert";
    QTest::newRow("begynder by value da") << "da"
                                          << "begynder"
                                          << "Begynder";
    // A Danish level text is recognised in Danish but not in English, where it comes back
    // untouched, small first letter included. Compare "ekspert", which English does recognise.
    QTest::newRow("begynder en unchanged") << "en"
                                           << "begynder"
                                           << "begynder";
    QTest::newRow("Beginner da") << "da"
                                 << "Beginner"
                                 << "Begynder";
    QTest::newRow("Beginner en") << "en"
                                 << "Beginner"
                                 << "Beginner";
    QTest::newRow("Intermediate da") << "da"
                                     << "Intermediate"
                                     << "Øvet";
    QTest::newRow("Intermediate en") << "en"
                                     << "Intermediate"
                                     << "Intermediate";
    // Names without a level key pass through unchanged, and a known word inside a longer name is
    // not enough: "Absolute Beginner" does not become "Begynder".
    QTest::newRow("Improver da") << "da"
                                 << "Improver"
                                 << "Improver";
    QTest::newRow("Improver en") << "en"
                                 << "Improver"
                                 << "Improver";
    QTest::newRow("Absolute Beginner da") << "da"
                                          << "Absolute Beginner"
                                          << "Absolute Beginner";
    QTest::newRow("High Intermediate en") << "en"
                                          << "High Intermediate"
                                          << "High Intermediate";
    QTest::newRow("Advanced da") << "da"
                                 << "Advanced"
                                 << "Advanced";
}

void TestTranslations::translate_level()
{
    QFETCH(QString, code);
    QFETCH(QString, name);
    QFETCH(QString, expected);

    translations::load_language(code);
    QCOMPARE(translations::translate_level(name), expected);
}

// Qt's own buttons ("Yes" of a question box) speak Danish in the Danish program; the English
// one needs no translation.
void TestTranslations::qt_texts_follow_the_language()
{
    // A lambda, because the translators are consulted at the moment of the call: the same question
    // must give a different answer after each switch.
    const auto yes = [] { return QCoreApplication::translate("QPlatformTheme", "&Yes"); };
    translations::load_language(QStringLiteral("en"));
    // English reports success too, although the source text is already the wanted one. Running it
    // before Danish shows the untranslated "&Yes" first, so the later "&Ja" must come from the
    // second install.
    QVERIFY(translations::install_qt_translations(QCoreApplication::instance()));
    QCOMPARE(yes(), QStringLiteral("&Yes"));
    translations::load_language(QStringLiteral("da"));
    QVERIFY(translations::install_qt_translations(QCoreApplication::instance()));
    QCOMPARE(yes(), QStringLiteral("&Ja"));
}

// Creates a QCoreApplication without any GUI. That is enough for installing translators, which
// needs an application object but no window.
QTEST_GUILESS_MAIN(TestTranslations)
#include "test_translations.moc"
