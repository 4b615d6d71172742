/*
 * Drives the dialog that edits the details of a song's dances through its own fields and buttons,
 * then reads the result back from the database. The helpers store a song with its dances first,
 * and the dialog is built from that record. Saving runs in the background, so a test waits until
 * is_saving is false before it looks at the outcome. One database serves all tests, which is why
 * each song gets a fresh title and the tests use different dance names. The last test covers which
 * typed addresses may be opened.
 */
#include "core/web_address.h"
#include "local/db/local_db.h"
#include "local/song_dances_ops.h"
#include "support/ui/modal_answerer.h"
#include "ui/dialogs/dance_info_dialog.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

class TestDanceInfo : public QObject {
    Q_OBJECT

    int _count = 0;

    // The running number gives "Info 1", "Info 2" and so on. With a repeated title,
    // find_or_create_song could hand back the song of an earlier test together with its dances.
    SongRecord song(const QList<EditedDance> &dances, const QList<EditedAlt> &alts)
    {
        SongRecord record;
        record.title = QStringLiteral("Info %1").arg(++_count);
        auto db = get_db();
        record.id = find_or_create_song(db, record.title, QStringLiteral("A"), QString(), 0, 0,
                                        QString(), QString());
        // save_song_dances gets just the id and not this connection, so the song must be committed
        // before it is called.
        db.commit();
        save_song_dances(record.id, dances, alts);
        return record;
    }

    // Stores a dance that belongs to no song yet and returns its id. The commit happens inside the
    // callback, while the connection is at hand.
    static qint64 dance(const QString &name, std::optional<qint64> level, const QString &who = {})
    {
        return get_db([&](DbConnection &db) {
            const qint64 id = get_or_create_dance(db, name, level, who);
            db.commit();
            return id;
        });
    }

private slots:
    // Runs once for the whole class and not before each test, so rows stored by one test are still
    // there in the next.
    void initTestCase() { init_db(); }

    void without_dances_shows_the_short_form()
    {
        DanceInfoDialog dialog(song({}, {}));
        // Without dances there is nothing to choose from, and the selector is null rather than
        // empty. Code that uses it has to check first.
        QVERIFY(!dialog.dance_selector());
        QVERIFY(dialog.findChildren<QLabel *>().size() >= 2);
        bool found = false;
        for (QLabel *label : dialog.findChildren<QLabel *>())
            found = found || label->text() == QStringLiteral("Ingen danse tagget på denne sang.");
        QVERIFY(found);
        QCOMPARE(dialog.close_button()->text(), QStringLiteral("Luk"));
    }

    void edits_survive_switching_and_are_trimmed()
    {
        // Level 2 is what the selector later shows as "Begynder", after the dance name and a
        // slash; the second dance has no level.
        const SongRecord record = song({{QStringLiteral("Info One"), 2, QString()},
                                        {QStringLiteral("Info Two"), std::nullopt, QString()}},
                                       {});
        DanceInfoDialog dialog(record);
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Dans-info — ") + record.title);
        QCOMPARE(dialog.dance_selector()->itemText(0), QStringLiteral("Info One / Begynder"));
        dialog.choreographer_field()->setText(QStringLiteral("  Ann  "));
        dialog.stepsheet_field()->setText(QStringLiteral(" www.example.com/one "));
        dialog.notes_field()->setPlainText(QStringLiteral("\n  first notes \n"));
        // Leaving an entry stores what was typed for it, and the fields then show the next one.
        // The empty choreographer proves that nothing carried over from "Info One"; going back
        // shows "Ann", already trimmed.
        dialog.dance_selector()->setCurrentIndex(1);
        QCOMPARE(dialog.choreographer_field()->text(), QString());
        // Blanks alone are trimmed down to nothing, so the stored address is empty.
        dialog.video_field()->setText(QStringLiteral("   "));
        dialog.dance_selector()->setCurrentIndex(0);
        QCOMPARE(dialog.choreographer_field()->text(), QStringLiteral("Ann"));
        dialog.save_button()->click();
        // The click returns before the data is stored. The dialog's result and the database are
        // meaningful once the save has ended.
        QTRY_VERIFY(!dialog.is_saving());
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        const QList<DanceInfoEntry> stored = load_dance_info(record.id).entries;
        QCOMPARE(stored[0].choreographer, QStringLiteral("Ann"));
        QCOMPARE(stored[0].stepsheet_url, QStringLiteral("www.example.com/one"));
        QCOMPARE(stored[0].notes, QStringLiteral("first notes"));
        QCOMPARE(stored[1].video_url, QString());
    }

    void close_discards_every_entry()
    {
        const SongRecord record = song({{QStringLiteral("Keep A"), std::nullopt, QString()},
                                        {QStringLiteral("Keep B"), std::nullopt, QString()}},
                                       {});
        DanceInfoDialog dialog(record);
        dialog.notes_field()->setPlainText(QStringLiteral("a"));
        // Switching puts the first note aside in the dialog. Closing must drop that one too, not
        // just the text still in the field.
        dialog.dance_selector()->setCurrentIndex(1);
        dialog.notes_field()->setPlainText(QStringLiteral("b"));
        dialog.close_button()->click();
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        for (const DanceInfoEntry &entry : load_dance_info(record.id).entries)
            QCOMPARE(entry.notes, QString());
    }

    void listed_twice_the_alternative_wins()
    {
        // Created beforehand because the alternative refers to the dance by id. The tag uses the
        // same name, so both entries of the dialog lead to one stored dance.
        const qint64 both = dance(QStringLiteral("Both Ways"), std::nullopt);
        const SongRecord record = song({{QStringLiteral("Both Ways"), std::nullopt, QString()}},
                                       {{QStringLiteral("Both Ways"), std::nullopt, both}});
        DanceInfoDialog dialog(record);
        QCOMPARE(dialog.dance_selector()->count(), 2);
        QCOMPARE(dialog.dance_selector()->itemText(1), QStringLiteral("↪ Both Ways"));
        dialog.notes_field()->setPlainText(QStringLiteral("tag"));
        dialog.dance_selector()->setCurrentIndex(1);
        dialog.notes_field()->setPlainText(QStringLiteral("alternative"));
        dialog.save();
        QTRY_VERIFY(!dialog.is_saving());
        // Entry 0 is the tag, for which "tag" was typed. It reads "alternative" because both share
        // one row and the alternative's text prevails.
        QCOMPARE(load_dance_info(record.id).entries[0].notes, QStringLiteral("alternative"));
    }

    void collision_fails_and_stores_nothing()
    {
        // The dance by Ann at level 3 already exists. The song has the same name and level by Bob,
        // so changing Bob to Ann below would make two dances alike in all three.
        dance(QStringLiteral("Same Dance"), 3, QStringLiteral("Ann"));
        const SongRecord record = song({{QStringLiteral("Other Dance"), std::nullopt, QString()},
                                        {QStringLiteral("Same Dance"), 3, QStringLiteral("Bob")}},
                                       {});
        DanceInfoDialog dialog(record);
        // Shown for real, since the test later asks whether the dialog is still visible after the
        // failure.
        dialog.show();
        dialog.notes_field()->setPlainText(QStringLiteral("would be lost"));
        dialog.dance_selector()->setCurrentIndex(1);
        dialog.choreographer_field()->setText(QStringLiteral("Ann"));
        // Must be ready before save is called: the error box is modal and would otherwise wait for
        // a click that never comes.
        fixtures::ModalAnswerer answer;
        answer.boxes(QMessageBox::Ok);
        dialog.save();
        // The box comes once the save has failed in the background.
        QTRY_VERIFY(!answer.seen.isEmpty() && !dialog.is_saving());
        QVERIFY(
            answer.seen.value(0).summary().startsWith(QStringLiteral("Fejl|Kunne ikke gemme: ")));
        QVERIFY(dialog.isVisible());
        // The dialog stays open with what was typed, so the user can change it and try again.
        QCOMPARE(dialog.choreographer_field()->text(), QStringLiteral("Ann"));
        const QList<DanceInfoEntry> stored = load_dance_info(record.id).entries;
        // The note on the other dance had no conflict of its own, yet it is not stored either: a
        // save goes through as a whole or not at all.
        QCOMPARE(stored[0].notes, QString());
        QCOMPARE(stored[1].choreographer, QStringLiteral("Bob"));
    }

    void address_rules_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("opened");  // empty: nothing opens
        QTest::addColumn<bool>("refused");
        // The third outcome besides opened and refused: with only blanks typed, nothing opens and
        // no message appears.
        QTest::newRow("empty") << "   "
                               << "" << false;
        QTest::newRow("no scheme") << " www.example.com/sheet.pdf "
                                   << "https://www.example.com/sheet.pdf" << false;
        // The part before the colon looks like a scheme, but this is a host with a port, so https
        // is put in front.
        QTest::newRow("host and port") << "example.com:8080/x"
                                       << "https://example.com:8080/x" << false;
        QTest::newRow("http") << "http://example.com/v"
                              << "http://example.com/v" << false;
        QTest::newRow("https any case") << "HTTPS://example.com"
                                        << "https://example.com" << false;
        QTest::newRow("file") << "file:///etc/passwd"
                              << "" << true;
        QTest::newRow("javascript") << "javascript:alert(1)"
                                    << "" << true;
        QTest::newRow("custom scheme") << "steam://run/1"
                                       << "" << true;
        QTest::newRow("absolute path") << "/home/user/sheet.pdf"
                                       << "" << true;
        QTest::newRow("windows path") << "C:\\sheets\\a.pdf"
                                      << "" << true;
        // Shows that an address must have the scheme http or https exactly; merely beginning with
        // "http" does not do.
        QTest::newRow("http-like scheme") << "httpx://example.com"
                                          << "" << true;
        QTest::newRow("space in path") << "https://www.example.com/my file.pdf"
                                       << "https://www.example.com/my%20file.pdf" << false;
        QTest::newRow("space in path, no scheme")
            << "www.example.com/my file.pdf"
            << "https://www.example.com/my%20file.pdf" << false;
        // A space is encoded as %20 in the path, but in the host it makes the address invalid.
        QTest::newRow("space in host") << "https://exa mple.com/x"
                                       << "" << true;
        QTest::newRow("javascript with space") << "javascript: alert(1)"
                                               << "" << true;
        QTest::newRow("file with space") << "file:///home/my sheet.pdf"
                                         << "" << true;
    }

    void address_rules()
    {
        QFETCH(QString, typed);
        QFETCH(QString, opened);
        QFETCH(bool, refused);
        const SongRecord record =
            song({{QStringLiteral("Address Dance"), std::nullopt, QString()}}, {});
        DanceInfoDialog dialog(record);
        QList<QUrl> urls;
        // Collects the addresses instead of opening them, so no browser starts and the test can
        // count the calls.
        dialog.set_url_opener([&](const QUrl &url) { urls << url; });
        dialog.video_field()->setText(typed);
        dialog.video_button()->click();
        QCOMPARE(urls.size(), opened.isEmpty() ? 0 : 1);
        // Refused and empty rows have no address to compare; the size check above has already
        // covered them.
        if (!opened.isEmpty())
            QCOMPARE(urls[0], QUrl(opened));
        // The dialog is never shown here, so isVisible would be false in every row. isVisibleTo
        // tells whether the label would appear if the dialog did.
        QCOMPARE(dialog.status_label()->isVisibleTo(&dialog), refused);
        // Asks the rule itself as well, so that the dialog's message and browsable_address cannot
        // drift apart.
        QCOMPARE(browsable_address(typed).kind == WebAddress::Refused, refused);
    }
};

QTEST_MAIN(TestDanceInfo)
#include "test_dance_info.moc"
