/*
 * Exercises the dance functions of the local database: levels, get-or-create, suggestions, and the
 * dances, alternatives and community ratings of a song. The test methods share one database, set
 * up once with a single song, and nothing is removed between them. Rows made by one test are
 * therefore visible to later ones, and several expected lists and counts depend on the methods
 * running in the order they are declared. Test data goes in through two small helpers, one
 * returning a dance id and one inserting a row that ties a dance to the song.
 */
#include "local/db/local_db.h"

#include <QtTest>

class TestDbDances : public QObject {
    Q_OBJECT

    QString _song;

    static qint64 dance(const QString &name, std::optional<qint64> level,
                        const QString &choreographer = QString())
    {
        // Each call gets its own connection and passes the callback's result on. No commit is
        // written here, yet later calls read these rows through other connections, so the tests
        // rely on this form of get_db committing once the callback has finished.
        return get_db(
            [&](DbConnection &db) { return get_or_create_dance(db, name, level, choreographer); });
    }

    // Inserts one link row with a fresh id. extra_columns is pasted straight after dance_id, so it
    // must start with a comma and name as many columns as extra_values has entries. Both
    // song_dances and song_alt_dances go through here.
    static void link(const QString &table, const QString &song, qint64 dance_id,
                     const QVariantList &extra_values, const QString &extra_columns)
    {
        get_db([&](DbConnection &db) {
            QVariantList values{new_uuid(), song, dance_id};
            values << extra_values;
            // One question mark is added per extra value. With {1} and ", dance_order" the
            // statement becomes INSERT INTO song_dances (id, song_id, dance_id, dance_order)
            // VALUES (?, ?, ?, ?).
            QString placeholders = QStringLiteral("?, ?, ?");
            for (int i = 0; i < extra_values.size(); ++i)
                placeholders += QStringLiteral(", ?");
            // Table and column names cannot be bound as SQL parameters, so they are put into the
            // text, while the values themselves are bound.
            db.execute(QStringLiteral("INSERT INTO %1 (id, song_id, dance_id%2) VALUES (%3)")
                           .arg(table, extra_columns, placeholders),
                       values);
        });
    }

private slots:
    void initTestCase()
    {
        init_db();
        // Here get_db hands out the connection itself, and the song is committed explicitly so
        // that the connections opened by the tests can see it.
        auto db = get_db();
        _song = find_or_create_song(db, "Song", "Artist", "", 0, 0, "", "");
        db.commit();
    }

    void levels_in_sort_order()
    {
        get_db([](DbConnection &db) {
            // The new level is the eleventh row and gets id 11, but its sort_order of 15 puts it
            // second in the list. That tells sorting by sort_order apart from sorting by id. The
            // row stays in the database for the tests that follow.
            db.execute(
                QStringLiteral("INSERT INTO dance_levels (sort_order, name) VALUES (15, 'Egen')"));
        });
        const QList<DanceLevel> levels = get_dance_levels();
        QCOMPARE(levels.size(), 11);
        QCOMPARE(levels[0].name, QStringLiteral("Absolute Beginner"));
        QCOMPARE(levels[1].name, QStringLiteral("Egen"));
        QCOMPARE(levels[1].id, 11);
        QCOMPARE(levels.last().sort_order, 99);
        QCOMPARE(levels.last().description, QStringLiteral("Fuld beherskelse af trin og teknik"));
    }

    void get_or_create_dance_identity()
    {
        // A dance is identified by name, level and choreographer together. Changing any one of the
        // three, or only the case of the name, must give another id, while repeating all three
        // must give the same id back.
        const qint64 cha = dance("Cha Cha", std::nullopt);
        QCOMPARE(dance("Cha Cha", std::nullopt, QString("")), cha);  // absent = empty
        QVERIFY(dance("cha cha", std::nullopt) != cha);              // case counts
        const qint64 with_level = dance("Cha Cha", 2);
        QVERIFY(with_level != cha);
        QCOMPARE(dance("Cha Cha", 2), with_level);
        QVERIFY(dance("Cha Cha", std::nullopt, "Jo") != cha);
        // The result is dereferenced without a check, because the row with this id must exist
        // after the calls above.
        const DbRow row = *get_db([&](DbConnection &db) {
            return db.query_one(QStringLiteral("SELECT * FROM dances WHERE id = ?"), {cha});
        });
        QVERIFY(row.is_null("level_id"));
        QCOMPARE(row["choreographer"].toString(), QString(""));
        // The same dance was asked for twice above and the count is still 1, so finding an
        // existing dance does not raise use_count.
        QCOMPARE(row["use_count"].toInt(), 1);
        QCOMPARE(row["source"].toString(), QStringLiteral("local"));
    }

    void get_or_create_dance_does_not_commit()
    {
        {
            // The inner block ends the life of the connection without a commit. The suggestions
            // are read only afterwards and through another connection, so an insert that
            // get_or_create_dance had committed by itself would show up there.
            DbConnection db = open_db(DB_PATH(), 10000, true);
            get_or_create_dance(db, "Uncommitted", std::nullopt);
        }
        QVERIFY(get_dance_suggestions("Uncommitted").isEmpty());
    }

    // Needs the four dances left by get_or_create_dance_identity: three named "Cha Cha" (no level,
    // level 2, and choreographer "Jo") and one named "cha cha".
    void suggestions_by_prefix()
    {
        dance("Chill Out", 3, "Ann");
        // Contains "ch" only in its second word, so a search that looked inside the name instead
        // of at its start would wrongly list it.
        dance("Electric Chair", std::nullopt);
        dance("C_X", std::nullopt);
        const QList<DanceSuggestion> found = get_dance_suggestions("ch");
        QStringList names;
        for (const DanceSuggestion &s : found)
            names << s.name;
        // Same use_count everywhere, so by name (character code).
        QCOMPARE(names, (QStringList{"Cha Cha", "Cha Cha", "Cha Cha", "Chill Out", "cha cha"}));
        // Capital C has a lower character code than small c, so "Chill Out" comes fourth, ahead of
        // "cha cha", although the search itself ignores case.
        const DanceSuggestion &chill = found[3];
        QCOMPARE(chill.level_id, std::optional<qint64>(3));
        QCOMPARE(chill.level_name, QStringLiteral("High Beginner"));
        QCOMPARE(chill.choreographer, QStringLiteral("Ann"));
        QCOMPARE(chill.use_count, 1);
        // The last entry is "cha cha", which was made without a level; a missing level gives a
        // null name.
        QVERIFY(found.last().level_name.isNull());
        // The second argument caps the list: five dances match, two are returned.
        QCOMPARE(get_dance_suggestions("ch", 2).size(), 2);
        // The typed text is literal: an underscore is an underscore.
        QCOMPARE(get_dance_suggestions("c_").size(), 1);
        // With no text typed everything is listed: the four dances from the identity test and the
        // three made above. The uncommitted one is not among them.
        QCOMPARE(get_dance_suggestions().size(), 7);
    }

    // Every letter matches in either case, Danish ones included, and % and _ are what they
    // are; SQLite's LIKE folds ASCII only and takes both as wildcards. The tag editor's form
    // also finds a choreographer's dances by any part of the choreographer's name.
    void suggestions_fold_every_letter_and_take_the_text_literally_data()
    {
        // Each row gives the typed text, whether the search that includes choreographers is used,
        // and the exact names expected in order. Rows expecting an empty list check that something
        // similar is not matched.
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("choreographers");
        QTest::addColumn<QStringList>("found");
        const QStringList aaben{"Åben Vals"};
        QTest::newRow("å finds Å") << "å" << false << aaben;
        QTest::newRow("ÅBEN finds Åben") << "ÅBEN" << false << aaben;
        // Both names start with the letter in one case or the other. The capital comes first
        // because results of equal use_count are ordered by character code, and Ø lies before ø.
        QTest::newRow("ø finds both cases")
            << "ø" << false << QStringList{"Øresund Shuffle", "øl Polka"};
        QTest::newRow("ØRE finds Øre") << "ØRE" << false << QStringList{"Øresund Shuffle"};
        QTest::newRow("ØL finds øl") << "ØL" << false << QStringList{"øl Polka"};
        QTest::newRow("æR finds Ær") << "æR" << false << QStringList{"Ærø Stomp"};
        // The typed text is a plain a followed by a combining ring, two code points, while the
        // stored name was written with the single letter Å. They match only if both are brought to
        // the same form before being compared.
        QTest::newRow("decomposed å") << QString::fromUtf8("a\xcc\x8a") << false << aaben;
        QTest::newRow("percent alone") << "%" << false << QStringList{};
        // "500 Waltz" is in the database as a decoy: it would match too if the percent sign worked
        // as a wildcard. "LineXUp" and "AxB" do the same job for the underscore and backslash
        // rows.
        QTest::newRow("percent inside") << "50%" << false << QStringList{"50% Cha"};
        QTest::newRow("underscore") << "Line_" << false << QStringList{"Line_Up"};
        QTest::newRow("backslash") << "a\\" << false << QStringList{"A\\B"};
        // Same text as the next row but with the plain search, which must not look at
        // choreographers.
        QTest::newRow("choreographer not in pickers") << "thompson" << false << QStringList{};
        QTest::newRow("choreographer's surname")
            << "thompson" << true << QStringList{"Zydeco Zing"};
        QTest::newRow("choreographer in Danish letters")
            << "ÅS" << true << QStringList{"Hygge Hop"};
        QTest::newRow("choreographer literal") << "%" << true << QStringList{};
        // "Åben Vals" contains "ben", but widening the search to choreographers must not loosen
        // the rule for names, which still match from their first letter.
        QTest::newRow("name still by its start") << "ben" << true << QStringList{};
        // "Hygge Hop" is found by the start of its name and "Zydeco Zing" by the h inside
        // "Thompson", and the two kinds of match come back as one list in name order.
        QTest::newRow("names and choreographers together")
            << "h" << true << QStringList{"Hygge Hop", "Zydeco Zing"};
    }

    void suggestions_fold_every_letter_and_take_the_text_literally()
    {
        QFETCH(QString, typed);
        QFETCH(bool, choreographers);
        QFETCH(QStringList, found);
        // The method runs once per data row, and the static initialiser makes the dances on the
        // first of those runs only. They are not made in the _data method, whose job is just the
        // table.
        static const bool made = [] {
            for (const char *name : {"Åben Vals", "Øresund Shuffle", "øl Polka", "Ærø Stomp",
                                     "50% Cha", "500 Waltz", "Line_Up", "LineXUp", "A\\B", "AxB"})
                dance(QString::fromUtf8(name), std::nullopt);
            dance(QStringLiteral("Zydeco Zing"), std::nullopt, QStringLiteral("Jo Thompson"));
            dance(QStringLiteral("Hygge Hop"), std::nullopt, QStringLiteral("Søren Ås"));
            return true;
        }();
        Q_UNUSED(made);
        QStringList names;
        for (const DanceSuggestion &suggestion :
             choreographers ? get_dance_suggestions_with_choreographers(typed)
                            : get_dance_suggestions(typed))
            names << suggestion.name;
        QCOMPARE(names, found);
    }

    // Covers three readings of a song's dances: its own in dance_order, its alternatives by name,
    // and the alternatives again by the user's rating.
    void dances_and_alternatives_of_a_song()
    {
        const qint64 a = dance("Alpha", 1, "Ann");
        const qint64 b = dance("Bravo", std::nullopt);
        const qint64 c = dance("Charlie", 5);
        // "Bravo" gets place 1 although "Alpha" was created first and also comes first by name, so
        // only sorting by dance_order gives the expected result.
        link("song_dances", _song, b, {1}, ", dance_order");
        link("song_dances", _song, a, {2}, ", dance_order");
        const QList<SongDance> own = get_dances_for_song(_song);
        QCOMPARE(own.size(), 2);
        QCOMPARE(own[0].name, QStringLiteral("Bravo"));
        QVERIFY(!own[0].level_id);
        QVERIFY(own[0].level_name.isNull());
        QCOMPARE(own[1].name, QStringLiteral("Alpha"));
        QCOMPARE(own[1].level_name, QStringLiteral("Absolute Beginner"));
        QCOMPARE(own[1].dance_order, 2);
        // The id in the result is that of the dance, not of the link row, which has a uuid of its
        // own.
        QCOMPARE(own[1].id, a);

        link("song_alt_dances", _song, c, {"god", 3}, ", note, user_rating");
        // An empty QVariant is bound as NULL, meaning the user has not rated this alternative.
        link("song_alt_dances", _song, a, {"", QVariant()}, ", note, user_rating");
        link("song_alt_dances", _song, b, {"", 5}, ", note, user_rating");
        const QList<AltDance> alts = get_alt_dances_for_song(_song);
        QCOMPARE(alts.size(), 3);
        QCOMPARE(alts[0].name, QStringLiteral("Alpha"));
        QCOMPARE(alts[2].name, QStringLiteral("Charlie"));
        QCOMPARE(alts[2].note, QStringLiteral("god"));
        QCOMPARE(alts[2].level_name, QStringLiteral("Improver"));

        // The order is now by rating, highest first: Bravo with 5, Charlie with 3, and Alpha last
        // because it has none.
        const QList<AltDanceRating> rated = get_alt_dances_for_song_with_ratings(_song);
        QCOMPARE(rated[0].name, QStringLiteral("Bravo"));
        QCOMPARE(rated[0].user_rating, std::optional<int>(5));
        QCOMPARE(rated[1].name, QStringLiteral("Charlie"));
        QCOMPARE(rated[2].name, QStringLiteral("Alpha"));
        QVERIFY(!rated[2].user_rating);
        QCOMPARE(rated[2].source, QStringLiteral("local"));
    }

    void community_ratings_best_first()
    {
        // The song may already have alternatives of its own from the previous test. Those are kept
        // in another table and must not appear as community ratings.
        QVERIFY(get_community_alts_for_song(_song).isEmpty());
        const qint64 a = dance("Alpha", 1, "Ann");
        const qint64 b = dance("Bravo", std::nullopt);
        // "Alpha" averages 3.5 from four ratings with none by the user; "Bravo" averages 4.5 from
        // two, one of them the user's 5. "Bravo" must come first, so the average decides and not
        // the number of ratings.
        get_db([&](DbConnection &db) {
            db.execute(QStringLiteral("INSERT INTO community_alt_dances (id, song_id, dance_id, "
                                      "avg_rating, rating_count, my_rating) VALUES "
                                      "(?, ?, ?, 3.5, 4, NULL), (?, ?, ?, 4.5, 2, 5)"),
                       {new_uuid(), _song, a, new_uuid(), _song, b});
        });
        const QList<CommunityAlt> ratings = get_community_alts_for_song(_song);
        QCOMPARE(ratings.size(), 2);
        QCOMPARE(ratings[0].id, b);
        QCOMPARE(ratings[0].avg_rating, 4.5);
        QCOMPARE(ratings[0].my_rating, std::optional<int>(5));
        QVERIFY(ratings[0].level_name.isNull());
        QCOMPARE(ratings[1].name, QStringLiteral("Alpha"));
        QCOMPARE(ratings[1].level_name, QStringLiteral("Absolute Beginner"));
        QCOMPARE(ratings[1].rating_count, 4);
        QVERIFY(!ratings[1].my_rating);
    }
};

// Runs on a QCoreApplication, so no display is needed. The .moc include below is required because
// the Q_OBJECT class is defined in this .cpp file.
QTEST_GUILESS_MAIN(TestDbDances)
#include "test_db_dances.moc"
