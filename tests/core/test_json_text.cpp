// The one hand-written JSON form: the drag payload and the further-tags column spell every
// character alike, and what they write reads back as the same text.
#include "core/json_text.h"
#include "core/song_drag.h"
#include "local/tags/tag_record.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

class TestJsonText : public QObject {
    Q_OBJECT
private slots:
    void strings_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("written");
        QTest::newRow("plain") << QStringLiteral("Cowboy Cha Cha") << "\"Cowboy Cha Cha\"";
        QTest::newRow("quote and backslash") << QStringLiteral("a\"b\\c") << "\"a\\\"b\\\\c\"";
        QTest::newRow("controls") << QStringLiteral("a\nb\tc\x01") << "\"a\\nb\\tc\\u0001\"";
        QTest::newRow("delete") << QStringLiteral("a\x7f") << "\"a\\u007f\"";
        QTest::newRow("danish") << QStringLiteral("Øvet") << "\"\\u00d8vet\"";
        QTest::newRow("beyond the basic plane")
            << QStringLiteral("♪🎵") << "\"\\u266a\\ud83c\\udfb5\"";
    }

    void strings()
    {
        QFETCH(QString, text);
        QFETCH(QString, written);
        QString out;
        json_text::append_string(out, text);
        QCOMPARE(out, written);

        // The drag payload and the further-tags column agree with it.
        SongRecord song;
        song.title = text;
        const QByteArray payload = song_payload(song);
        QVERIFY(payload.contains("\"title\": " + written.toLatin1()));
        const QString extras = extra_tags_to_json_text({{QStringLiteral("k"), text}});
        QCOMPARE(extras, QStringLiteral("{\"k\": ") + written + QLatin1Char('}'));

        // Both read back as the same text.
        const QJsonObject back = QJsonDocument::fromJson(payload).object();
        QCOMPARE(back.value(QStringLiteral("title")).toString(), text);
        QCOMPARE(extra_tags_from_json_text(extras).value(QStringLiteral("k")), text);
    }
};

QTEST_GUILESS_MAIN(TestJsonText)
#include "test_json_text.moc"
