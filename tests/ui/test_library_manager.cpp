/*
 * Checks the folder manager dialog: what its rows show, how folders are added and removed, and
 * what becomes of a BPM run when its folder is removed or the dialog closes. Each slot gets an
 * empty database of its own, usually filled with folders of copied click tracks, and compares the
 * dialog's widgets with what the database holds. BPM runs work in a separate thread, found by
 * folder id through worker_for(), so their results are awaited with timeouts. Message boxes block
 * their caller, so the answer is always prepared before the action that opens one.
 */
#include "local/bpm_scan_worker.h"
#include "local/db/local_db.h"
#include "local/library_read.h"
#include "local/scanner.h"
#include "support/audio_fixtures.h"
#include "support/library_db.h"
#include "support/ui/modal_answerer.h"
#include "ui/draggable_library_list.h"
#include "ui/library/library_manager_dialog.h"
#include "ui/library_panel.h"
#include "ui/themes.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFrame>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <chrono>

namespace {

// The condition is pasted into the SQL as it is, so it has to be a fixed text written in a test,
// such as "bpm > 0".
int bpm_count(const QString &db_path, const QString &where)
{
    auto db = get_db(db_path);
    const int n =
        db.query_value(QStringLiteral("SELECT COUNT(*) FROM songs WHERE ") + where).toInt();
    db.commit();
    return n;
}

// Gives -1 for a folder that is not registered; the callers look up folders that _folder() has
// just added.
qint64 folder_id(const QString &db_path, const QString &path)
{
    return find_library(path, db_path).value_or(-1);
}

}  // namespace

class TestLibraryManager : public QObject {
    Q_OBJECT
private:
    QTemporaryDir _dir;
    QString _db_path;
    QString _clicks;
    // Raised by init() before each slot and data row, and used in file names so that slots sharing
    // _dir do not meet each other's folders or databases.
    int _case = 0;

    // A folder of `count` copies of the click track, registered, with songs whose BPM is
    // `bpm` (0: none yet).
    QString _folder(const QString &name, int count, int bpm)
    {
        // With _case at 4, the name "run" becomes the folder "run-4". Two slots use the name
        // "busy", and the number keeps their folders apart.
        const QString folder = _dir.filePath(QStringLiteral("%1-%2").arg(name).arg(_case));
        QDir().mkpath(folder);
        QList<SongRecord> songs;
        for (int i = 0; i < count; ++i) {
            SongRecord s;
            s.title = QStringLiteral("%1 %2").arg(name).arg(i);
            s.artist = QStringLiteral("Artist");
            s.bpm = bpm;
            s.file_format = QStringLiteral("wav");
            s.local_path = folder + QStringLiteral("/%1.wav").arg(i);
            // QFile::copy does not overwrite an existing file, which is one more reason why the
            // folder has to be new for each case.
            QFile::copy(_clicks, s.local_path);
            songs << s;
        }
        // The songs are stored before their folder is registered. rows_show_counts_and_states adds
        // more songs afterwards, and the dialog counts both kinds as belonging to the folder.
        fixtures::store_library(_db_path, songs);
        add_library(folder, _db_path);
        return folder;
    }

private slots:
    // The click track is made once and copied by _folder(), so every song made there has a real
    // file that can be analysed.
    void initTestCase()
    {
        QVERIFY(_dir.isValid());
        _clicks = _dir.filePath(QStringLiteral("clicks.wav"));
        QVERIFY(fixtures::make_clicks(_clicks, 12));
    }

    void init()
    {
        ++_case;
        // A new file for each case instead of emptying the old one, so no slot finds folders or
        // songs left by another.
        _db_path = _dir.filePath(QStringLiteral("local-%1.db").arg(_case));
        init_db(_db_path);
    }

    void layout_without_folders()
    {
        LibraryManagerDialog dialog(_db_path);
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Musikmapper"));
        QVERIFY(dialog.isModal());
        QVERIFY(dialog.minimumWidth() >= 600 && dialog.minimumHeight() >= 300);
        QVERIFY(dialog.rows().empty());
        // The label exists here because there are no rows to show; adding_a_new_folder_lists_it
        // checks that it is gone once a folder is listed.
        QVERIFY(dialog.message_label());
        QCOMPARE(dialog.message_label()->text(),
                 QStringLiteral("Ingen musikmapper tilføjet endnu."));
        QCOMPARE(dialog.add_button()->text(), QStringLiteral("✚  Tilføj mappe"));
        QCOMPARE(dialog.close_button()->text(), QStringLiteral("Luk"));
        // The note is found by searching all labels of the dialog. The |= keeps an earlier match,
        // so one label with this text and word wrap is enough.
        bool has_note = false;
        for (QLabel *label : dialog.findChildren<QLabel *>())
            has_note |= label->text() ==
                            QStringLiteral("Tilføj eller fjern musikmapper. Fil-scanning starter "
                                           "automatisk når vinduet lukkes.") &&
                        label->wordWrap();
        QVERIFY(has_note);
    }

    // "senest scannet" shows when a scan of the folder last ran to its end.
    void last_scan_is_shown()
    {
        const QString folder = _folder(QStringLiteral("scanned"), 1, 120);
        const QString dash = QStringLiteral("  1 sange  ·  senest scannet: —  ·  0 uden BPM");
        // The dialog is a temporary that lives until the end of the statement, long enough to read
        // the label. A new one is built after the scan, so the text comes from the database and
        // not from an update of an open dialog.
        QCOMPARE(LibraryManagerDialog(_db_path).rows()[0].info_label->text(), dash);
        const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
        scan_library(folder, _db_path, {}, ScanOptions{false});
        const QString shown = LibraryManagerDialog(_db_path).rows()[0].info_label->text();
        // Cuts out the part between "senest scannet: " and the next separator, leaving just the
        // date and time, which must then parse as dd-MM-yyyy HH:mm.
        const QString when = shown.section(QStringLiteral("senest scannet: "), 1)
                                 .section(QStringLiteral("  ·  "), 0, 0);
        const QDateTime scanned = QDateTime::fromString(when, QStringLiteral("dd-MM-yyyy HH:mm"));
        QVERIFY2(scanned.isValid(), qPrintable(shown));
        // The shown time has no seconds, so it may lie almost a minute before the scan. A scan at
        // 14:07:50 shows as 14:07, which is read back as 14:07:00; with "before" at 14:07:49, the
        // extra 60 seconds move the limit to 14:06:49 and the check holds.
        QVERIFY(scanned >= before.addSecs(-60) && scanned <= QDateTime::currentDateTime());
        // A folder without a scan time shows a dash, the same one the unscanned row had above.
        QCOMPARE(LibraryManagerDialog::scanned_text({}), QStringLiteral("—"));
    }

    void read_error_is_shown()
    {
        // A database file that is not a database.
        const QString broken = _dir.filePath(QStringLiteral("broken.db"));
        QFile file(broken);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(4096, 'x'));
        // Closing writes the buffered bytes to disk, so the dialog meets the full 4096 bytes of
        // content.
        file.close();
        LibraryManagerDialog dialog(broken);
        QVERIFY(dialog.message_label());
        // Only the prefix is compared, since the rest of the text depends on the error that
        // occurred.
        QVERIFY(dialog.message_label()->text().startsWith(QStringLiteral("Fejl: ")));
    }

    void rows_show_counts_and_states()
    {
        // The prefixes a, b and c fix the path order, so each row's index below is known in
        // advance.
        const QString partly = _folder(QStringLiteral("a-partly"), 3, 0);
        const QString analysed = _folder(QStringLiteral("b-analysed"), 2, 120);
        const QString gone = _dir.filePath(QStringLiteral("c-gone"));
        // Registered but never created on disk, which is the state the third row has to show.
        add_library(gone, _db_path);
        // One more file in the first folder that has a BPM, and one marked missing.
        QList<SongRecord> extra(2);
        extra[0].title = QStringLiteral("known");
        extra[0].bpm = 99;
        extra[0].local_path = partly + QStringLiteral("/known.wav");
        extra[1].title = QStringLiteral("lost");
        extra[1].local_path = partly + QStringLiteral("/lost.wav");
        fixtures::store_library(_db_path, extra);
        {
            // The block ends the connection's scope before the dialog reads the same database.
            auto db = get_db(_db_path);
            db.execute(QStringLiteral("UPDATE files SET file_missing = 1 WHERE local_path = ?"),
                       {extra[1].local_path});
            db.commit();
        }

        LibraryManagerDialog dialog(_db_path);
        // QCOMPARE wants the same type on both sides, and size() gives a size_t.
        QCOMPARE(dialog.rows().size(), size_t(3));
        const auto &rows = dialog.rows();
        // In path order.
        QCOMPARE(rows[0].path, partly);
        QCOMPARE(rows[1].path, analysed);
        QCOMPARE(rows[2].path, gone);

        QCOMPARE(rows[0].frame->objectName(), QStringLiteral("track_display"));
        QCOMPARE(rows[0].path_label->text(), partly);
        QCOMPARE(rows[0].path_label->objectName(), QStringLiteral("track_title"));
        // Five songs are stored in this folder: three without a BPM, "known" with 99 and "lost",
        // which is marked missing. The missing one is left out of both numbers, so 3 + 1 gives 4
        // songs, of which 3 lack a BPM.
        QCOMPARE(rows[0].info_label->text(),
                 QStringLiteral("  4 sange  ·  senest scannet: —  ·  3 uden BPM"));
        QCOMPARE(rows[0].bpm_missing_button->text(), QStringLiteral("♩  BPM manglende (3)"));
        QVERIFY(rows[0].bpm_missing_button->isEnabled());
        QVERIFY(rows[0].bpm_all_button->isEnabled());
        QVERIFY(rows[0].status_label->isHidden());
        QCOMPARE(rows[0].remove_button->text(), QStringLiteral("✕  Fjern"));

        QCOMPARE(rows[1].info_label->text(),
                 QStringLiteral("  2 sange  ·  senest scannet: —  ·  0 uden BPM"));
        QCOMPARE(rows[1].bpm_missing_button->text(), QStringLiteral("♩  BPM manglende (0)"));
        // With nothing left to measure this button is off, while the one for all songs stays on so
        // that known values can be measured again.
        QVERIFY(!rows[1].bpm_missing_button->isEnabled());
        QVERIFY(rows[1].bpm_all_button->isEnabled());
        QCOMPARE(rows[1].bpm_all_button->text(), QStringLiteral("♩  BPM alle"));

        QCOMPARE(rows[2].path_label->text(), QStringLiteral("⚠  ") + gone);
        // The object name differs from the "track_title" of a folder that exists; Qt style sheets
        // can select widgets by this name.
        QCOMPARE(rows[2].path_label->objectName(), QStringLiteral("result_count"));
        QCOMPARE(rows[2].info_label->text(),
                 QStringLiteral("  0 sange  ·  senest scannet: —  ·  0 uden BPM  ·  ⚠ mappe "
                                "ikke fundet"));
        QVERIFY(!rows[2].bpm_missing_button->isEnabled());
        QVERIFY(!rows[2].bpm_all_button->isEnabled());
        // A folder that is gone from the disk offers no analysis, but it must still be possible to
        // take it off the list.
        QVERIFY(rows[2].remove_button->isEnabled());
    }

    void adding_a_listed_folder_changes_nothing()
    {
        const QString folder = _folder(QStringLiteral("listed"), 1, 0);
        LibraryManagerDialog dialog(_db_path);
        QSignalSpy changed(&dialog, &LibraryManagerDialog::libraries_changed);
        fixtures::ModalAnswerer answer;
        // Has to come before add_folder(), which does not return until its box has been answered.
        answer.boxes(QMessageBox::Ok);
        dialog.add_folder(folder);
        // value(0) gives an empty entry if no box appeared, so the comparison fails cleanly
        // instead of reading past the end of the list.
        QCOMPARE(answer.seen.value(0).title, QStringLiteral("Allerede tilføjet"));
        QCOMPARE(answer.seen.value(0).text, QStringLiteral("Denne mappe er allerede i listen."));
        QCOMPARE(changed.count(), 0);
        QCOMPARE(get_libraries(_db_path).size(), 1);
        QCOMPARE(dialog.rows().size(), size_t(1));
    }

    // A folder already listed under another spelling is named in the box and not added again.
    void adding_a_folder_listed_under_another_spelling_data()
    {
        QTest::addColumn<bool>("listed_through_link");
        QTest::newRow("real path listed, link added") << false;
        QTest::newRow("link listed by an earlier version, real path added") << true;
    }
    void adding_a_folder_listed_under_another_spelling()
    {
        QFETCH(bool, listed_through_link);
        const QString real =
            QFileInfo(_dir.filePath(QStringLiteral("real-%1").arg(_case))).absoluteFilePath();
        const QString link = _dir.filePath(QStringLiteral("link-%1").arg(_case));
        QVERIFY(QDir().mkpath(real));
        QVERIFY(QFile::link(real, link));
        // Resolves links along the whole path, including any above the temporary directory, so
        // this is the spelling that a lookup by real path arrives at.
        const QString canonical = QFileInfo(real).canonicalFilePath();
        const QString listed = listed_through_link ? link : canonical;
        add_library(listed, _db_path);

        LibraryManagerDialog dialog(_db_path);
        QSignalSpy changed(&dialog, &LibraryManagerDialog::libraries_changed);
        fixtures::ModalAnswerer answer;
        answer.boxes(QMessageBox::Ok);
        // Adds whichever spelling is not in the list: the link when the real path is listed, the
        // real path when the link is.
        dialog.add_folder(listed_through_link ? canonical : link);
        QCOMPARE(answer.seen.value(0).title, QStringLiteral("Allerede tilføjet"));
        // The box names the listed spelling, which the user can find in the rows, and not the one
        // just chosen. When both are the same, as in adding_a_listed_folder_changes_nothing, the
        // path is left out.
        QCOMPARE(answer.seen.value(0).text,
                 QStringLiteral("Denne mappe er allerede i listen som %1.").arg(listed));
        QCOMPARE(changed.count(), 0);
        QCOMPARE(get_libraries(_db_path).size(), 1);
        QCOMPARE(dialog.rows().size(), size_t(1));
    }

    // A folder chosen through a link or with dot segments is stored under its canonical path.
    void added_folder_is_stored_canonical()
    {
        const QString real = _dir.filePath(QStringLiteral("canon-%1").arg(_case));
        const QString link = _dir.filePath(QStringLiteral("canon-link-%1").arg(_case));
        // The subfolder has to exist, because canonicalFilePath() gives an empty string for a path
        // that does not.
        QVERIFY(QDir().mkpath(real + QStringLiteral("/sub")));
        QVERIFY(QFile::link(real, link));
        LibraryManagerDialog dialog(_db_path);
        // "sub/.." leads back to the link's target, and the link itself resolves to the real
        // folder, so both detours must vanish from the stored path.
        dialog.add_folder(link + QStringLiteral("/sub/.."));
        const QList<LibraryFolder> folders = get_libraries(_db_path);
        QCOMPARE(folders.size(), 1);
        QCOMPARE(folders[0].path, QFileInfo(real).canonicalFilePath());
        QCOMPARE(dialog.rows().size(), size_t(1));
        QCOMPARE(dialog.rows()[0].path, QFileInfo(real).canonicalFilePath());
    }

    void adding_a_new_folder_lists_it()
    {
        const QString folder = _dir.filePath(QStringLiteral("fresh"));
        QDir().mkpath(folder);
        LibraryManagerDialog dialog(_db_path);
        QSignalSpy changed(&dialog, &LibraryManagerDialog::libraries_changed);
        dialog.add_folder(folder);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(dialog.rows().size(), size_t(1));
        QCOMPARE(dialog.rows()[0].path, folder);
        QVERIFY(!dialog.message_label());
    }

    void removing_asks_and_announces_later()
    {
        const QString folder = _folder(QStringLiteral("doomed"), 2, 0);
        LibraryManagerDialog dialog(_db_path);
        QSignalSpy changed(&dialog, &LibraryManagerDialog::libraries_changed);

        fixtures::ModalAnswerer answer;
        // The first answer is No: the box appears, but the folder has to stay registered.
        answer.boxes(QMessageBox::No);
        dialog.rows()[0].remove_button->click();
        QCOMPARE(answer.seen.value(0).title, QStringLiteral("Fjern mappe"));
        QCOMPARE(answer.seen.value(0).text,
                 QStringLiteral("Fjern:\n") + folder +
                     QStringLiteral("\n\nAlle sange fra denne mappe slettes fra "
                                    "databasen.\nDans-tags og playlister bevares."));
        QCOMPARE(get_libraries(_db_path).size(), 1);

        answer.boxes(QMessageBox::Yes);
        dialog.rows()[0].remove_button->click();
        // The database and the rows change before the click returns; only the signal to the
        // outside comes later.
        QVERIFY(get_libraries(_db_path).isEmpty());
        QVERIFY(read_library(_db_path).isEmpty());
        QVERIFY(dialog.rows().empty());
        QCOMPARE(changed.count(), 0);  // announced a moment later
        QTRY_COMPARE(changed.count(), 1);
    }

    void bpm_run_reports_and_refreshes()
    {
        const QString folder = _folder(QStringLiteral("run"), 3, 0);
        const qint64 id = folder_id(_db_path, folder);
        LibraryManagerDialog dialog(_db_path);
        // The folder's three songs all start with BPM 0, so the run for missing values covers each
        // of them.
        dialog.rows()[0].bpm_missing_button->click();
        BpmScanWorker *worker = dialog.worker_for(id);
        QVERIFY(worker);
        // The other button of the row while the run goes on: nothing new starts.
        dialog.rows()[0].bpm_all_button->click();
        // The same worker as before, so the second click neither replaced it nor started another
        // beside it.
        QCOMPARE(dialog.worker_for(id), worker);

        QTRY_VERIFY_WITH_TIMEOUT(!dialog.rows()[0].status_label->isHidden(), 30000);
        // The status may already have moved on when it is read, so a progress text and the final
        // one are both accepted here; the next check waits for the final one.
        QVERIFY(
            dialog.rows()[0].status_label->text().endsWith(QStringLiteral("/3 analyseret...")) ||
            dialog.rows()[0].status_label->text() == QStringLiteral("✓  3 analyseret"));
        QTRY_COMPARE_WITH_TIMEOUT(dialog.rows()[0].status_label->text(),
                                  QStringLiteral("✓  3 analyseret"), 30000);
        // By the time the final text is shown, the dialog has let go of its worker, which leaves
        // the folder free for another run.
        QVERIFY(!dialog.worker_for(id));
        QCOMPARE(bpm_count(_db_path, QStringLiteral("bpm > 0")), 3);
        // A moment later the rows are read again: nothing left without BPM.
        QTRY_COMPARE(dialog.rows()[0].bpm_missing_button->text(),
                     QStringLiteral("♩  BPM manglende (0)"));
        QVERIFY(!dialog.rows()[0].bpm_missing_button->isEnabled());
        QVERIFY(dialog.rows()[0].bpm_all_button->isEnabled());
    }

    // Each measured BPM reaches the library's row while the folder manager is still open.
    void bpm_results_reach_the_library_at_once()
    {
        const QString folder = _folder(QStringLiteral("live"), 2, 0);
        const qint64 id = folder_id(_db_path, folder);
        LibraryPanel panel;
        panel.set_db_path(_db_path);
        panel.load_songs(read_library(_db_path));
        // Reads the texts from the list's model at the moment of the call, so each poll sees the
        // rows as they are then.
        const auto row_texts = [&panel] {
            QStringList texts;
            QAbstractItemModel *model = panel.list()->model();
            for (int row = 0; row < model->rowCount(); ++row)
                texts << model->index(row, 0).data().toString();
            return texts;
        };
        // The rows must start out without a BPM; otherwise the check at the end would pass without
        // any result having arrived.
        QVERIFY(row_texts().join(QString()).contains(QStringLiteral("? BPM")));
        QStringList seen_while_open;
        // open_folder_manager() returns only after the dialog has closed, so the run and the
        // polling are set up from the signal that hands over the dialog.
        connect(&panel, &LibraryPanel::folder_manager_opened, this, [&](QDialog *dialog) {
            auto *manager = qobject_cast<LibraryManagerDialog *>(dialog);
            QVERIFY(manager);
            QTimer::singleShot(0, manager, [manager, id] { manager->start_bpm(id, false); });
            auto *poll = new QTimer(manager);
            // The pointer is captured by value because it is a local of the enclosing lambda,
            // which has returned when the timer fires. The references reach variables of the test
            // function, which is still waiting in open_folder_manager().
            connect(poll, &QTimer::timeout, manager, [&, manager] {
                const QStringList texts = row_texts();
                // Also stops once the run has ended, so a result that never reaches the rows fails
                // the checks below instead of leaving the dialog open for good.
                if (!texts.join(QString()).contains(QStringLiteral("? BPM")) ||
                    !manager->worker_for(id)) {
                    seen_while_open = texts;
                    manager->close_button()->click();
                }
            });
            poll->start(20);
        });
        panel.open_folder_manager();
        // An empty list would mean the poll never got to close the dialog, and the loop below
        // would then check nothing.
        QCOMPARE(seen_while_open.size(), 2);
        for (const QString &text : seen_while_open)
            QVERIFY2(!text.contains(QStringLiteral("? BPM")), qPrintable(text));
    }

    void removing_during_a_run_cancels_it()
    {
        // Twenty songs give the run enough work to still be going when the folder is removed.
        const QString folder = _folder(QStringLiteral("busy"), 20, 0);
        const qint64 id = folder_id(_db_path, folder);
        LibraryManagerDialog dialog(_db_path);
        QSignalSpy changed(&dialog, &LibraryManagerDialog::libraries_changed);
        dialog.start_bpm(id, true);
        // The worker deletes itself when it is done, and a QPointer turns null then, so the test
        // can wait for that without touching freed memory.
        QPointer<BpmScanWorker> worker = dialog.worker_for(id);
        QVERIFY(worker);
        QSignalSpy finished(worker.data(), &BpmScanWorker::bpm_finished);
        dialog.remove_folder(id, folder);
        // The dialog forgets the worker at once, although the thread may still be finishing its
        // current song.
        QVERIFY(!dialog.worker_for(id));
        // The spy hears the worker's thread directly, so the signal may already be in.
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 30000);
        // The number reported at the end stays below 20, which shows that the run was cut short
        // and did not just finish.
        QVERIFY(finished.first().first().toInt() < 20);
        QTRY_VERIFY(worker.isNull());  // it cleans up after itself
        QVERIFY(read_library(_db_path).isEmpty());
        QTRY_COMPARE(changed.count(), 1);
        QVERIFY(dialog.rows().empty());
    }

    void luk_leaves_the_run_going_to_its_end()
    {
        const QString folder = _folder(QStringLiteral("long"), 20, 0);
        const qint64 id = folder_id(_db_path, folder);
        // On the heap, so that it can be deleted while the run is still going.
        auto *dialog = new LibraryManagerDialog(_db_path);
        dialog->show();
        dialog->rows()[0].bpm_all_button->click();
        QPointer<BpmScanWorker> worker = dialog->worker_for(id);
        QVERIFY(worker && worker->isRunning());
        dialog->close_button()->click();
        QVERIFY(dialog->isHidden());
        // The button hides the dialog but leaves the worker alone, unlike close(), which cancels
        // it in the next test.
        QVERIFY(worker && worker->isRunning());
        delete dialog;
        // The run's signals find no dialog; its results still reach the database.
        QTRY_VERIFY_WITH_TIMEOUT(worker.isNull(), 60000);
        // All twenty songs got their BPM, so neither closing nor deleting the dialog cost a
        // result.
        QCOMPARE(bpm_count(_db_path, QStringLiteral("bpm > 0")), 20);
    }

    void close_control_cancels_a_running_run()
    {
        // The analysis never reads anything but regular files, so a run cannot be held up
        // for good any more; closing cancels it between songs and waits for it briefly.
        const QString folder = _folder(QStringLiteral("busy"), 20, 0);
        const qint64 id = folder_id(_db_path, folder);

        LibraryManagerDialog dialog(_db_path);
        dialog.show();
        dialog.start_bpm(id, false);
        QPointer<BpmScanWorker> worker = dialog.worker_for(id);
        QVERIFY(worker);
        QElapsedTimer clock;
        clock.start();
        // This is the way a window's own close control takes, not the "Luk" button. It returns
        // true only if the dialog agreed to close, even with a run in progress.
        QVERIFY(dialog.close());
        // The time is only reported, not checked, since it depends on the machine and on the song
        // being analysed.
        qInfo("close took %lld ms", static_cast<long long>(clock.elapsed()));
        QVERIFY(dialog.isHidden());
        // The worker may need a little longer than close() to end and delete itself, so its
        // disappearance is awaited.
        QTRY_VERIFY_WITH_TIMEOUT(worker.isNull(), 30000);
    }

    // For looking at the dialog: set QUAVERA_SCREENSHOT_DIR to get PNGs in both themes.
    void screenshots()
    {
        const QString out = qEnvironmentVariable("QUAVERA_SCREENSHOT_DIR");
        if (out.isEmpty())
            QSKIP("QUAVERA_SCREENSHOT_DIR not set");
        // Twenty songs, so that the run has a good chance of still showing progress when the
        // pictures are taken.
        const QString running = _folder(QStringLiteral("a-running"), 20, 0);
        _folder(QStringLiteral("b-analysed"), 2, 120);
        add_library(_dir.filePath(QStringLiteral("c-missing")), _db_path);
        LibraryManagerDialog dialog(_db_path);
        dialog.resize(640, 460);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        dialog.rows()[0].bpm_all_button->click();
        // The status line is hidden until the run reports something; waiting for it puts it into
        // both pictures.
        QTRY_VERIFY_WITH_TIMEOUT(!dialog.rows()[0].status_label->isHidden(), 30000);
        for (const bool dark : {true, false}) {
            apply_theme(qApp, dark);
            QApplication::processEvents();
            QVERIFY(dialog.grab().save(out + (dark ? QStringLiteral("/folders_dark.png")
                                                   : QStringLiteral("/folders_light.png"))));
        }
        // Cancels the run if it is still going, so that it does not work on after the dialog is
        // gone.
        dialog.close();
    }
};

QTEST_MAIN(TestLibraryManager)
#include "test_library_manager.moc"
