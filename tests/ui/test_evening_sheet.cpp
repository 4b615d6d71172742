// The evening on paper and in the CSV table counts what the hall hears: each entry's length at
// its tempo between its start and end, and, printed during the evening, the plan from the
// current entry on with the entries behind it marked as what became of them.
#include "local/playlist_export.h"
#include "print/evening_sheet.h"

#include <QtTest>

namespace {

SongRecord song(const QString &title, int seconds, double entry_tempo = 0.0,
                SongAdjustments adjustments = {})
{
    SongRecord record;
    record.id = title;
    record.title = title;
    record.duration_sec = seconds;
    record.entry_tempo = entry_tempo;
    record.adjustments = adjustments;
    return record;
}

}  // namespace

class TestEveningSheet : public QObject {
    Q_OBJECT
private slots:
    // A walk-through at 85 % of a 2:30 song lasts 2:56; a song cut to 60..180 s lasts 2:00;
    // the plan adds them up with the pauses between the songs.
    void lengths_are_heard_lengths()
    {
        EveningSheet sheet;
        sheet.pause_seconds = 60;
        sheet.songs = {
            song(QStringLiteral("walk"), 150, 0.85),
            song(QStringLiteral("cut"), 240, 0.0, SongAdjustments{1.0, 60000, 180000, 0, 0, 0.0}),
            song(QStringLiteral("plain"), 200)};
        QCOMPARE(sheet.heard_seconds(0), 176);
        QCOMPARE(sheet.heard_seconds(1), 120);
        QCOMPARE(sheet.planned_offset(0), 0);
        QCOMPARE(sheet.planned_offset(1), 176 + 60);
        QCOMPARE(sheet.planned_offset(2), 176 + 60 + 120 + 60);
        QCOMPARE(sheet.total_seconds(), 176 + 60 + 120 + 60 + 200);
    }

    // Printed mid-evening: the played and skipped entries have no plan, the playing one starts
    // the plan (its music has begun, as the info window counts it), the rest follow it.
    void printed_mid_evening_plans_from_the_current_entry()
    {
        EveningSheet sheet;
        sheet.pause_seconds = 60;
        sheet.workshop_seconds = 600;
        sheet.songs = {song(QStringLiteral("a"), 100), song(QStringLiteral("b"), 100),
                       song(QStringLiteral("c"), 100), song(QStringLiteral("d"), 100, 0.5),
                       song(QStringLiteral("e"), 100)};
        sheet.songs[4].is_workshop = true;
        sheet.statuses = {QStringLiteral("played"), QStringLiteral("skipped"),
                          QStringLiteral("playing"), QStringLiteral("pending"),
                          QStringLiteral("pending")};
        QVERIFY(sheet.is_done(0));
        QVERIFY(sheet.is_done(1));
        QCOMPARE(sheet.planned_offset(0), -1);
        QCOMPARE(sheet.planned_offset(1), -1);
        QCOMPARE(sheet.planned_offset(2), 0);
        QCOMPARE(sheet.planned_offset(3), 60);
        QCOMPARE(sheet.planned_offset(4), 60 + 200 + 60 + 600);
        // What the info window gives as the time left: the pending music, a pause between
        // each two remaining entries and the pending workshops.
        QCOMPARE(sheet.total_seconds(), 200 + 100 + 2 * 60 + 600);
    }

    // The CSV table has the entry's tempo and its length as heard beside the file's length.
    void csv_has_tempo_and_heard_length()
    {
        const QByteArray csv = export_csv(
            {song(QStringLiteral("walk"), 150, 0.85),
             song(QStringLiteral("cut"), 240, 0.0, SongAdjustments{1.0, 60000, 180000, 0, 0, 0.0})},
            {QStringLiteral("played")});
        const QStringList lines = QString::fromUtf8(csv.mid(3)).split(QStringLiteral("\r\n"));
        QCOMPARE(lines.value(0).split(QLatin1Char(',')).mid(7),
                 (QStringList{QStringLiteral("Længde"), QStringLiteral("Tempo"),
                              QStringLiteral("Spilletid"), QStringLiteral("Status")}));
        QCOMPARE(lines.value(1).split(QLatin1Char(',')).mid(7),
                 (QStringList{QStringLiteral("2:30"), QStringLiteral("85 %"),
                              QStringLiteral("2:56"), QStringLiteral("Afspillet")}));
        QCOMPARE(lines.value(2).split(QLatin1Char(',')).mid(7),
                 (QStringList{QStringLiteral("4:00"), QStringLiteral("100 %"),
                              QStringLiteral("2:00"), QStringLiteral("Venter")}));
    }
};

QTEST_MAIN(TestEveningSheet)
#include "test_evening_sheet.moc"
