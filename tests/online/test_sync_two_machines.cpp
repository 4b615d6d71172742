// Two machines with their own databases exchange lists through the stand-in service: the
// same recordings have other ids on each, and the lists arrive with their songs matched to
// the machine's own songs and files.
#include "online/sync_fixture.h"
#include "support/stand_in_service.h"

#include <QtTest>

using namespace sync_fixture;

namespace {

QStringList list_rows(const QString &db, const QString &name)
{
    QStringList lines;
    const QList<DbRow> all =
        rows(db,
             QStringLiteral("SELECT s.title, ifnull(f.local_path, '-'), ps.position, ps.status, "
                            "ps.is_workshop FROM playlist_songs ps JOIN playlists p ON p.id = "
                            "ps.playlist_id JOIN songs s ON s.id = ps.song_id LEFT JOIN files f ON "
                            "f.id = ps.file_id WHERE p.name = ? ORDER BY ps.position"),
             {name});
    for (const DbRow &row : all) {
        lines << QStringLiteral("%1|%2|%3|%4|%5")
                     .arg(row[0].toString(), row[1].toString(), row[2].toString(),
                          row[3].toString(), row[4].toString());
    }
    return lines;
}

}  // namespace

class TestSyncTwoMachines : public QObject {
    Q_OBJECT

private slots:
    void lists_travel_both_ways()
    {
        StandInService service;
        const QString anna = service.add_account(QStringLiteral("anna"), QStringLiteral("pw"),
                                                 QStringLiteral("anna@example.org"));
        const QString bo = service.add_account(QStringLiteral("bo"), QStringLiteral("pw"),
                                               QStringLiteral("bo@example.org"));
        QTemporaryDir dir_a;
        QTemporaryDir dir_b;
        const QString a = new_db(dir_a);
        const QString b = new_db(dir_b);

        // Machine A: a catalogue with a named list.
        add_song(a, QStringLiteral("a1"), QStringLiteral("Æblerock"), QStringLiteral("Bånd"));
        add_song(a, QStringLiteral("a2"), QStringLiteral("Tush Push"), QStringLiteral("Band"));
        add_song(a, QStringLiteral("a3"), QStringLiteral("Only on A"), QStringLiteral("Solo"));
        const qint64 cha = dance(a, QStringLiteral("Cha Cha"), QStringLiteral("Anna"));
        tag(a, QStringLiteral("a1"), cha);
        alt(a, QStringLiteral("a1"), dance(a, QStringLiteral("Waltz")), 4);
        add_playlist(a, QStringLiteral("A-fri"), QStringLiteral("Fredag"));
        add_entry(a, QStringLiteral("A-fri"), QStringLiteral("a1"), 1);
        add_entry(a, QStringLiteral("A-fri"), QStringLiteral("a2"), 2, QStringLiteral("played"), {},
                  {}, true);
        add_entry(a, QStringLiteral("A-fri"), QStringLiteral("a3"), 3);
        SyncManager manager_a(service.url(), anna, a);
        const Outcome first = run(manager_a, true);
        QVERIFY2(first.result, qPrintable(first.error));
        const QString fredag =
            service.playlist_named(QStringLiteral("anna"), QStringLiteral("Fredag"))->id;
        service.share_playlist(fredag, QStringLiteral("bo@example.org"));

        // Machine B: the same two recordings under its own ids, and a list of its own.
        add_song(b, QStringLiteral("b1"), QStringLiteral("Æblerock"), QStringLiteral("Bånd"));
        add_song(b, QStringLiteral("b2"), QStringLiteral("Tush Push"), QStringLiteral("Band"));
        add_playlist(b, QStringLiteral("B-sat"), QStringLiteral("Lørdag"));
        add_entry(b, QStringLiteral("B-sat"), QStringLiteral("b2"), 1);
        add_entry(b, QStringLiteral("B-sat"), QStringLiteral("b1"), 2);
        SyncManager manager_b(service.url(), bo, b);
        const Outcome second = run(manager_b, true);
        QVERIFY2(second.result, qPrintable(second.error));

        // B's songs took the server's ids, which are A's songs' ids.
        QCOMPARE(second.result->song_id_map,
                 (QHash<QString, QString>{{"b1", "srv-a1"}, {"b2", "srv-a2"}}));
        QCOMPARE(list_rows(b, QStringLiteral("Fredag (anna)")),
                 (QStringList{"Æblerock|/music/b1-0.mp3|1|pending|0",
                              "Tush Push|/music/b2-0.mp3|2|played|1", "Only on A|-|3|pending|0"}));
        QCOMPARE(value(b, QStringLiteral("SELECT server_permission || is_linked FROM playlists "
                                         "WHERE name = 'Fredag (anna)'"))
                     .toString(),
                 QStringLiteral("view1"));
        // A's rating of an alternative reaches B as the community's.
        QCOMPARE(value(b, QStringLiteral("SELECT c.avg_rating || '|' || c.rating_count || '|' || "
                                         "ifnull(c.my_rating, 'NULL') FROM community_alt_dances c "
                                         "WHERE c.song_id = 'srv-a1'"))
                     .toString(),
                 QStringLiteral("4.0|1|NULL"));

        // B shares its list with A; A's next sync brings it, matched to A's songs and files.
        service.share_playlist(
            service.playlist_named(QStringLiteral("bo"), QStringLiteral("Lørdag"))->id,
            QStringLiteral("anna@example.org"));
        const Outcome third = run(manager_a, true);
        QVERIFY2(third.result, qPrintable(third.error));
        QCOMPARE(list_rows(a, QStringLiteral("Lørdag (bo)")),
                 (QStringList{"Tush Push|/music/a2-0.mp3|1|pending|0",
                              "Æblerock|/music/a1-0.mp3|2|pending|0"}));
        // A's own list came back from the server unchanged, under its own name.
        QCOMPARE(list_rows(a, QStringLiteral("Fredag")),
                 (QStringList{"Æblerock|/music/a1-0.mp3|1|pending|0",
                              "Tush Push|/music/a2-0.mp3|2|played|1",
                              "Only on A|/music/a3-0.mp3|3|pending|0"}));
        QCOMPARE(value(a, QStringLiteral("SELECT count(*) FROM songs")).toInt(), 3);
        // Its tag came back as it was, without a second copy.
        QCOMPARE(value(a, QStringLiteral("SELECT count(*) FROM song_dances")).toInt(), 1);
    }
};

QTEST_GUILESS_MAIN(TestSyncTwoMachines)
#include "test_sync_two_machines.moc"
