/*
 * Checks how a song's edited dances are parsed, tidied, stored and written into the audio file,
 * and how the details of those dances are loaded and saved. Tests set up dances with dance() and
 * add_alt(), call the saving functions, and read the result back with stored_dances or
 * stored_alts; written files are also read by mutagen. One database serves the whole run while
 * init() supplies a new song each time, so links start empty but dances from earlier tests remain.
 * A test that expects a dance to be absent therefore needs a name no other test stores in that
 * form.
 */
#include "local/db/local_db.h"
#include "local/song_dances_ops.h"
#include "local/tags/tag_reader.h"
#include "support/tag_fixtures.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

Q_DECLARE_METATYPE(std::optional<qint64>)

namespace {

// The dances of a file as mutagen reads them, in tag order.
QStringList mutagen_dances(const QString &path)
{
    const QJsonObject dump = tag_fixtures::mutagen_dump(path);
    // Keyed by the number as an integer, so dance 10 comes after dance 2. The JSON object hands
    // out its keys sorted as text, which would put DANCE_10 first.
    QMap<int, QString> numbered;
    if (dump.contains(QStringLiteral("frames"))) {
        const QJsonObject frames = dump[QStringLiteral("frames")].toObject();
        // The prefix is 19 characters long, so TXXX:QUAVERA_DANCE_2 leaves 2 as the key.
        for (auto it = frames.begin(); it != frames.end(); ++it)
            if (it.key().startsWith(QStringLiteral("TXXX:QUAVERA_DANCE_")))
                numbered[it.key().mid(19).toInt()] = it.value().toArray()[0].toString();
        return numbered.values();
    }
    const QJsonObject tags = dump[QStringLiteral("tags")].toObject();
    // Here a single key holds all dances as one list that is already in tag order, so no numbers
    // are needed.
    if (tags.contains(QStringLiteral("----:QUAVERA:DANCE"))) {
        QStringList names;
        for (const QJsonValue &value : tags[QStringLiteral("----:QUAVERA:DANCE")].toArray())
            names << value.toString();
        return names;
    }
    // The remaining formats number their keys as well; the prefix has 14 characters, so
    // quavera_dance.3 leaves 3.
    for (auto it = tags.begin(); it != tags.end(); ++it)
        if (it.key().startsWith(QStringLiteral("quavera_dance.")))
            numbered[it.key().mid(14).toInt()] = it.value().toArray()[0].toString();
    return numbered.values();
}

// One linked dance as the database holds it. The comparison covers all four fields, so a wrong
// order fails a test just as a wrong name does.
struct StoredDance {
    QString name;
    // Kept as a QVariant so that a NULL level compares equal to QVariant() and does not turn into
    // 0.
    QVariant level_id;
    QString choreographer;
    int order;
    bool operator==(const StoredDance &) const = default;
};

QList<StoredDance> stored_dances(const QString &song)
{
    QList<StoredDance> rows;
    auto db = get_db();
    for (const DbRow &row :
         db.query(QStringLiteral("SELECT d.name, d.level_id, d.choreographer, sd.dance_order "
                                 "FROM song_dances sd JOIN dances d ON d.id = sd.dance_id "
                                 "WHERE sd.song_id = ? ORDER BY sd.dance_order"),
                  {song}))
        rows << StoredDance{row[0].toString(), row[1], row[2].toString(), row[3].toInt()};
    // Ends any transaction the read belongs to, so that none is left open when the next save runs.
    db.commit();
    return rows;
}

// Name, level and choreographer together tell dances apart: Clash by Ann and Clash by Bob get two
// ids, while a second call with the same three values finds the first dance. Because of the
// commit, the dance survives when a later save fails and is rolled back.
qint64 dance(const QString &name, std::optional<qint64> level, const QString &choreographer = {})
{
    return get_db([&](DbConnection &db) {
        const qint64 id = get_or_create_dance(db, name, level, choreographer);
        db.commit();
        return id;
    });
}

// Writes the row straight into the table, because the alternatives passed to save_song_dances have
// no field for a rating.
void add_alt(const QString &song, qint64 dance_id, const QVariant &rating)
{
    get_db([&](DbConnection &db) {
        db.execute(QStringLiteral("INSERT INTO song_alt_dances (id, song_id, dance_id, "
                                  "user_rating) VALUES (?, ?, ?, ?)"),
                   {new_uuid(), song, dance_id, rating});
        db.commit();
    });
}

// (dance id, choreographer, rating) of the song's alternatives by name.
QList<QVariantList> stored_alts(const QString &song)
{
    // Each inner list holds id, name, choreographer and rating at positions 0 to 3. A rating that
    // was never given comes back as an invalid QVariant.
    QList<QVariantList> rows;
    auto db = get_db();
    for (const DbRow &row :
         db.query(QStringLiteral("SELECT d.id, d.name, d.choreographer, sad.user_rating "
                                 "FROM song_alt_dances sad JOIN dances d ON d.id = sad.dance_id "
                                 "WHERE sad.song_id = ? ORDER BY d.name, d.choreographer"),
                  {song}))
        rows << QVariantList{row[0], row[1], row[2], row[3]};
    db.commit();
    return rows;
}

}  // namespace

class TestSongDancesOps : public QObject {
    Q_OBJECT

    QTemporaryDir _dir;
    QString _song;
    int _songs = 0;

    // An existing song would be handed back for a title and artist already known, so the rising
    // number is what makes the song new: Song 1, Song 2 and so on.
    QString new_song()
    {
        auto db = get_db();
        const QString id =
            find_or_create_song(db, QStringLiteral("Song %1").arg(++_songs),
                                QStringLiteral("Artist"), QString(), 0, 0, QString(), QString());
        db.commit();
        return id;
    }

private slots:
    void initTestCase()
    {
        init_db();
        QVERIFY(_dir.isValid());
    }

    // Runs before each test function and each data row, so the rows of one data table also work on
    // separate songs.
    void init() { _song = new_song(); }

    // A slash without spaces around it belongs to the name, and only the first separator counts: A
    // / B / Beginner gives the name A, and the rest, B / Beginner, matches no level. Text after
    // the separator that is not a known level is dropped while the name is kept.
    void split_typed_text_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QVariant>("level");

        QTest::newRow("level in other case") << "Cha Cha / bEGINNER"
                                             << "Cha Cha" << QVariant(2);
        QTest::newRow("spaces trimmed") << "  Cha Cha  /   Improver  "
                                        << "Cha Cha" << QVariant(5);
        QTest::newRow("translated level") << "Cha Cha / Begynder"
                                          << "Cha Cha" << QVariant();
        QTest::newRow("unknown level") << "Cha Cha / Hard"
                                       << "Cha Cha" << QVariant();
        QTest::newRow("slash without spaces") << "AC/DC Stomp"
                                              << "AC/DC Stomp" << QVariant();
        QTest::newRow("first separator splits") << "A / B / Beginner"
                                                << "A" << QVariant();
        QTest::newRow("no separator") << " Electric Slide "
                                      << "Electric Slide" << QVariant();
    }

    void split_typed_text()
    {
        QFETCH(QString, text);
        QFETCH(QString, name);
        QFETCH(QVariant, level);
        const QList<DanceLevel> levels = get_dance_levels();
        // The data rows expect fixed ids, such as 2 for Beginner. This stops the test early if the
        // list of levels has been rearranged.
        QCOMPARE(levels[1].name, QStringLiteral("Beginner"));
        const NameAndLevel split = ::split_name_and_level(text, levels);
        QCOMPARE(split.name, name);
        // Both sides become either a qlonglong or an invalid QVariant, so the int from the data
        // table and the qint64 from the split compare with the same type, and a missing level
        // stays distinct from level 0.
        QCOMPARE(split.level_id ? QVariant(qlonglong(*split.level_id)) : QVariant(),
                 level.isValid() ? QVariant(qlonglong(level.toLongLong())) : QVariant());
    }

    // The name alone decides whether a row stays: the first row has a level and a choreographer
    // and still goes, because its name is only spaces. The same holds for alternatives.
    void blank_rows_dropped_and_fields_trimmed()
    {
        const QList<EditedDance> kept =
            kept_dances({{QStringLiteral("  "), 2, QStringLiteral("X")},
                         {QStringLiteral(" Cha Cha "), std::nullopt, QStringLiteral(" Ann ")},
                         {QString(), std::nullopt, QString()}});
        QCOMPARE(kept, (QList<EditedDance>{
                           {QStringLiteral("Cha Cha"), std::nullopt, QStringLiteral("Ann")}}));
        QCOMPARE(kept_alts({{QString(), 2, std::nullopt}, {QStringLiteral("A"), 2, std::nullopt}})
                     .size(),
                 1);
    }

    // dance_order is the row's place in the edited list, counted from 1, and a repeated row uses
    // up its number: Cha Cha 1, Waltz 2, the second Cha Cha 3 but not stored, Polka 4. Code that
    // reads the order must not expect consecutive numbers.
    void duplicate_dance_stored_once_with_gap()
    {
        save_song_dances(_song,
                         {{QStringLiteral("Cha Cha"), 2, QStringLiteral("Ann")},
                          {QStringLiteral("Waltz"), std::nullopt, QString()},
                          {QStringLiteral("Cha Cha"), 2, QStringLiteral("Ann")},
                          {QStringLiteral("Polka"), 3, QString()}},
                         {});
        QCOMPARE(stored_dances(_song),
                 (QList<StoredDance>{{QStringLiteral("Cha Cha"), 2, QStringLiteral("Ann"), 1},
                                     {QStringLiteral("Waltz"), QVariant(), QString(), 2},
                                     {QStringLiteral("Polka"), 3, QString(), 4}}));
    }

    // A save takes the song's complete list: what was stored before and is not passed again loses
    // its link.
    void save_replaces_previous_dances()
    {
        save_song_dances(_song, {{QStringLiteral("A"), std::nullopt, QString()}}, {});
        save_song_dances(_song, {{QStringLiteral("B"), std::nullopt, QString()}}, {});
        QCOMPARE(stored_dances(_song).size(), 1);
        QCOMPARE(stored_dances(_song)[0].name, QStringLiteral("B"));
    }

    // An alternative passed with its dance id keeps the rating its row had before the save, here
    // 4. One passed without an id starts with no rating at all.
    void kept_alternative_keeps_rating_new_has_none()
    {
        const qint64 kept = dance(QStringLiteral("Kept"), 2);
        add_alt(_song, kept, 4);
        save_song_dances(
            _song, {},
            {{QStringLiteral("Kept"), 2, kept}, {QStringLiteral("Fresh"), 2, std::nullopt}});
        const QList<QVariantList> alts = stored_alts(_song);
        QCOMPARE(alts.size(), 2);
        // stored_alts sorts by name, so Fresh comes first although it was passed last.
        QCOMPARE(alts[0][1].toString(), QStringLiteral("Fresh"));
        QVERIFY(!alts[0][3].isValid());
        QCOMPARE(alts[1][0].toLongLong(), kept);
        QCOMPARE(alts[1][3].toInt(), 4);
    }

    void loaded_alternative_keeps_its_choreographed_dance()
    {
        // Before, a loaded alternative was re-linked to a choreographer-less dance of the
        // same name on every save, losing its details.
        const qint64 with_author = dance(QStringLiteral("Tush Push"), 3, QStringLiteral("Jim"));
        add_alt(_song, with_author, 5);
        save_song_dances(_song, {}, {{QStringLiteral("Tush Push"), 3, with_author}});
        const QList<QVariantList> alts = stored_alts(_song);
        QCOMPARE(alts.size(), 1);
        QCOMPARE(alts[0][0].toLongLong(), with_author);
        QCOMPARE(alts[0][3].toInt(), 5);
        // A dance with this name and level but no choreographer would mean that the save had
        // matched by name instead of by id.
        QVERIFY(!find_dance(QStringLiteral("Tush Push"), 3, QString()));
    }

    // Without an id, an alternative is looked up by name, level and an empty choreographer. The
    // dance by Bill shares name and level but is not taken, so a new one is created beside it.
    void added_alternative_goes_to_choreographer_less_dance()
    {
        const qint64 with_author = dance(QStringLiteral("Boot Scootin"), 4, QStringLiteral("Bill"));
        // The plain dance must be absent beforehand, or finding it afterwards would not prove that
        // the save created it.
        QVERIFY(!find_dance(QStringLiteral("Boot Scootin"), 4, QString()));
        save_song_dances(_song, {}, {{QStringLiteral("Boot Scootin"), 4, std::nullopt}});
        const std::optional<qint64> plain =
            find_dance(QStringLiteral("Boot Scootin"), 4, QString());
        QVERIFY(plain);
        QVERIFY(*plain != with_author);
        QCOMPARE(stored_alts(_song)[0][0].toLongLong(), *plain);
        // A second save finds the dance it created instead of making another.
        save_song_dances(_song, {}, {{QStringLiteral("Boot Scootin"), 4, std::nullopt}});
        QCOMPARE(stored_alts(_song)[0][0].toLongLong(), *plain);
    }

    void failure_stores_nothing()
    {
        save_song_dances(_song, {{QStringLiteral("Before"), std::nullopt, QString()}}, {});
        // A level that does not exist breaks the foreign key half way through the save.
        QVERIFY_THROWS_EXCEPTION(DbError,
                                 save_song_dances(_song,
                                                  {{QStringLiteral("After"), std::nullopt, {}},
                                                   {QStringLiteral("Broken"), 999, {}}},
                                                  {}));
        // The save replaces the old link and creates the dance After before level 999 is refused.
        // All of it is one transaction, so the link to Before must be back and After must be gone.
        QCOMPARE(stored_dances(_song).size(), 1);
        QCOMPARE(stored_dances(_song)[0].name, QStringLiteral("Before"));
        QVERIFY(!find_dance(QStringLiteral("After"), std::nullopt, QString()));
    }

    void file_write_reads_back_data()
    {
        QTest::addColumn<QString>("extension");
        for (const char *extension : {".mp3", ".flac", ".ogg", ".opus", ".m4a"})
            QTest::newRow(extension) << QString::fromLatin1(extension);
    }

    void file_write_reads_back()
    {
        QFETCH(QString, extension);
        const QString path = _dir.filePath(QStringLiteral("song") + extension);
        QVERIFY(tag_fixtures::make_audio(path));
        // The blank row falls out here, leaving three names for the file. Æblevals has a letter
        // outside ASCII and so tests the text encoding of each format.
        const QList<EditedDance> dances =
            kept_dances({{QStringLiteral("Cha Cha"), 2, QString()},
                         {QStringLiteral("  "), std::nullopt, QString()},
                         {QStringLiteral("Æblevals"), std::nullopt, QString()},
                         {QStringLiteral("Cha Cha"), 2, QString()}});
        QStringList names;
        for (const EditedDance &dance : dances)
            names << dance.name;
        save_song_dances(_song, dances, {});
        const DanceFileResult result = write_song_dance_file(path, names);
        QCOMPARE(result.outcome, DanceFileOutcome::Written);
        // Both rows of the repeated dance reach the file, though the database holds it once.
        const QStringList expected{QStringLiteral("Cha Cha"), QStringLiteral("Æblevals"),
                                   QStringLiteral("Cha Cha")};
        // The file is read twice, because a writer and a reader sharing the same mistake would
        // agree with each other; mutagen is the independent witness.
        QCOMPARE(read_tags(path).dances, expected);
        QCOMPARE(mutagen_dances(path), expected);
        QCOMPARE(stored_dances(_song).size(), 2);
    }

    // Skipped stands for a write that is not attempted, either for a .wav file or for a song
    // without a path. Refused is the answer when a path is given but no file is there.
    void file_write_skipped_or_refused_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("make");
        QTest::addColumn<DanceFileOutcome>("outcome");
        QTest::newRow("wav") << "song.wav" << true << DanceFileOutcome::Skipped;
        QTest::newRow("no local path") << "" << false << DanceFileOutcome::Skipped;
        QTest::newRow("file gone") << "gone.mp3" << false << DanceFileOutcome::Refused;
    }

    void file_write_skipped_or_refused()
    {
        QFETCH(QString, file);
        QFETCH(bool, make);
        QFETCH(DanceFileOutcome, outcome);
        // An empty name passed to filePath would give the temporary folder itself, so the row
        // without a local path needs an empty string instead.
        const QString path = file.isEmpty() ? QString() : _dir.filePath(file);
        if (make)
            QVERIFY(tag_fixtures::make_audio(path));
        const QByteArray before = make ? tag_fixtures::file_bytes(path) : QByteArray();
        // The log line has to be announced before the call, and the test fails if it does not
        // come: information for a skip, a warning for a missing file.
        if (outcome == DanceFileOutcome::Skipped)
            QTest::ignoreMessage(QtInfoMsg,
                                 QRegularExpression(QStringLiteral("^Springer fil-skrivning")));
        else
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("findes ikke")));
        const DanceFileResult result = write_song_dance_file(path, {QStringLiteral("A")});
        QCOMPARE(result.outcome, outcome);
        // The outcome alone does not show that the file was left alone, so its bytes are compared
        // as well.
        if (make)
            QCOMPARE(tag_fixtures::file_bytes(path), before);
    }

    void dance_info_round_trip()
    {
        const qint64 tagged = dance(QStringLiteral("Zydeco"), 2);
        const qint64 both = dance(QStringLiteral("Alpha"), std::nullopt);
        save_song_dances(_song,
                         {{QStringLiteral("Zydeco"), 2, QString()},
                          {QStringLiteral("Alpha"), std::nullopt, QString()}},
                         {{QStringLiteral("Alpha"), std::nullopt, both}});
        // The song's dances come first in their order, then its alternatives: Zydeco at 0, Alpha
        // at 1, and Alpha again at 2 with is_alt set.
        DanceInfoList list = load_dance_info(_song);
        QVERIFY(list.error.isEmpty());
        QCOMPARE(list.entries.size(), 3);
        QCOMPARE(list.entries[0].dance_id, tagged);
        QCOMPARE(list.entries[0].level_name, QStringLiteral("Beginner"));
        QVERIFY(list.entries[2].is_alt);
        QCOMPARE(list.entries[2].dance_id, both);
        // The same dance listed twice: the alternative, coming later, wins.
        list.entries[1].notes = QStringLiteral("from the tag");
        list.entries[2].notes = QStringLiteral("from the alternative");
        save_dance_info(list.entries);
        // Entry 1 returns the text saved through entry 2, because notes are stored with the dance
        // and both entries refer to the same id.
        QCOMPARE(load_dance_info(_song).entries[1].notes, QStringLiteral("from the alternative"));
    }

    // Changing Bob to Ann would make a second Clash at level 2 by Ann, which ends in a DbError.
    // The valid change to the notes of Other comes earlier in the list, so there is something to
    // undo when the second entry fails.
    void dance_info_collision_stores_nothing()
    {
        dance(QStringLiteral("Clash"), 2, QStringLiteral("Ann"));
        const qint64 mine = dance(QStringLiteral("Clash"), 2, QStringLiteral("Bob"));
        const qint64 other = dance(QStringLiteral("Other"), std::nullopt);
        save_song_dances(_song,
                         {{QStringLiteral("Other"), std::nullopt, QString()},
                          {QStringLiteral("Clash"), 2, QStringLiteral("Bob")}},
                         {});
        QList<DanceInfoEntry> entries = load_dance_info(_song).entries;
        QCOMPARE(entries[1].dance_id, mine);
        entries[0].notes = QStringLiteral("changed first");
        entries[1].choreographer = QStringLiteral("Ann");
        QVERIFY_THROWS_EXCEPTION(DbError, save_dance_info(entries));
        QCOMPARE(get_dance_choreographer(mine), QStringLiteral("Bob"));
        // Still empty: the note saved just before the collision was rolled back with it.
        QCOMPARE(load_dance_info(_song).entries[0].notes, QString());
        QCOMPARE(load_dance_info(_song).entries[0].dance_id, other);
    }
};

QTEST_GUILESS_MAIN(TestSongDancesOps)
#include "test_song_dances_ops.moc"
