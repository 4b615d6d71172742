/*
 * Pins down the JSON text form of a tag map in both directions, and the keys a record puts in its
 * JSON object. The first data table holds exact output text, which is also read back; the second
 * gives the reader text in other layouts, plus unusable input that must yield an empty map.
 */
#include "local/tags/tag_record.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

using Tags = QMap<QString, QString>;

class TestTagRecord : public QObject {
    Q_OBJECT

private slots:
    void json_text_data();
    void json_text();
    void reads_any_json_data();
    void reads_any_json();
    void record_json_keys();
};

void TestTagRecord::json_text_data()
{
    QTest::addColumn<Tags>("tags");
    QTest::addColumn<QString>("text");
    QTest::newRow("empty") << Tags{} << "{}";
    QTest::newRow("two members") << Tags{{"a", "1"}, {"b", "x y"}} << R"({"a": "1", "b": "x y"})";
    QTest::newRow("danish label and value")
        << Tags{{"år", "Søren"}} << R"({"\u00e5r": "S\u00f8ren"})";
    // U+1F3B5 lies above U+FFFF, so QString holds it as the surrogate pair D83C DFB5, and each
    // half gets its own escape.
    QTest::newRow("outside the basic plane as two code units")
        << Tags{{"k", QStringLiteral("🎵")}} << R"({"k": "\ud83c\udfb5"})";
    QTest::newRow("quotes, backslash and control characters")
        << Tags{{"q\"", "a\\b\nc\td\x01\x7f"}} << R"({"q\"": "a\\b\nc\td\u0001\u007f"})";
}

void TestTagRecord::json_text()
{
    QFETCH(Tags, tags);
    QFETCH(QString, text);
    QCOMPARE(extra_tags_to_json_text(tags), text);
    // Whatever we write is plain ASCII JSON that any reader takes back unchanged.
    for (const QChar ch : extra_tags_to_json_text(tags))
        QVERIFY(ch.unicode() >= 0x20 && ch.unicode() < 0x7f);
    QCOMPARE(extra_tags_from_json_text(text), tags);
}

void TestTagRecord::reads_any_json_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<Tags>("tags");
    QTest::newRow("compact, raw UTF-8")
        << R"({"år":"Søren","b":"2"})" << Tags{{"år", "Søren"}, {"b", "2"}};
    // Values that are not strings become their JSON spelling, so null turns into the text "null"
    // and the member is kept.
    QTest::newRow("numbers and null keep their JSON form")
        << R"({ "n": 3, "f": 1.5, "z": null, "t": true })"
        << Tags{{"n", "3"}, {"f", "1.5"}, {"z", "null"}, {"t", "true"}};
    QTest::newRow("not an object") << "[1, 2]" << Tags{};
    QTest::newRow("not JSON") << "{broken" << Tags{};
    QTest::newRow("empty text") << "" << Tags{};
}

void TestTagRecord::reads_any_json()
{
    QFETCH(QString, text);
    QFETCH(Tags, tags);
    QCOMPARE(extra_tags_from_json_text(text), tags);
}

void TestTagRecord::record_json_keys()
{
    TagRecord record;
    record.local_path = "/m/a.mp3";
    record.title = "a";
    record.file_format = "mp3";
    record.dances = {"A", "B"};
    record.extra_tags = {{"genre", "Pop"}};
    QJsonObject json = record.to_json();
    // QJsonObject returns its keys sorted, so this list must stay alphabetical. There is no "mbid"
    // here because the record has none yet; the key is looked up further down, once the field is
    // set.
    const QStringList keys = {
        "album",        "artist",     "bpm",         "can_write_dances", "dances",
        "duration_sec", "extra_tags", "file_format", "file_modified_at", "local_path",
        "title"};
    QCOMPARE(json.keys(), keys);
    QCOMPARE(json.value("dances").toArray(), QJsonArray({"A", "B"}));
    QCOMPARE(json.value("extra_tags").toObject().value("genre").toString(), QStringLiteral("Pop"));

    record.mbid = "id";
    json = record.to_json();
    QCOMPARE(json.value("mbid").toString(), QStringLiteral("id"));
}

QTEST_GUILESS_MAIN(TestTagRecord)
#include "test_tag_record.moc"
