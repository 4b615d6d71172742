/*
 * Drives the tag editor as a user would, by typing, clicking and saving, then reads back the rows,
 * the stored dances and the tags in the audio file. The database is set up once and not cleared
 * between tests, so each test takes a song of its own, while dances made by one test stay for the
 * next. Tests that look at file writing get a generated audio file; the others use a record
 * without a path. A save finishes later than the call, so tests wait for is_saving to turn false
 * before they read a result. One test goes through the main window instead, to see how a refused
 * write is reported.
 */
#include "core/settings_store.h"
#include "local/adjustments_ops.h"
#include "local/db/local_db.h"
#include "local/song_dances_ops.h"
#include "local/tags/tag_reader.h"
#include "support/tag_fixtures.h"
#include "support/ui/modal_answerer.h"
#include "translations/translations.h"
#include "ui/dialogs/dance_info_dialog.h"
#include "ui/dialogs/dance_line_edit.h"
#include "ui/dialogs/tag_editor_dialog.h"
#include "ui/dialogs/tempo_dialog.h"
#include "ui/library_panel.h"
#include "ui/main_window.h"
#include "ui/themes.h"

#include <QApplication>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <functional>

using translations::_;

namespace {

// Joins name and position, as in "Cha Cha#1,Tango#3", so one comparison covers the names, their
// order and any gap in the numbering.
QString stored_names(const QString &song)
{
    QStringList names;
    for (const SongDance &dance : get_dances_for_song(song))
        names << QStringLiteral("%1#%2").arg(dance.name).arg(dance.dance_order);
    return names.join(QLatin1Char(','));
}

// Returns the id of the dance with this name, level and choreographer, making it if needed;
// calling it twice with the same values is therefore harmless. The commit comes before the id is
// handed out, so the dialog under test reads a stored row.
qint64 dance(const QString &name, std::optional<qint64> level, const QString &who = {})
{
    return get_db([&](DbConnection &db) {
        const qint64 id = get_or_create_dance(db, name, level, who);
        db.commit();
        return id;
    });
}

// Turns the three dance tables into one byte string, for comparing the state before and after an
// action. Rows are sorted by their first column instead of coming in whatever order the database
// picks. Changes in other tables do not show here.
QByteArray database_dump()
{
    QByteArray dump;
    auto db = get_db();
    for (const QString &table : {QStringLiteral("dances"), QStringLiteral("song_dances"),
                                 QStringLiteral("song_alt_dances")})
        for (const DbRow &row : db.query(QStringLiteral("SELECT * FROM %1 ORDER BY 1").arg(table)))
            for (int i = 0; i < row.size(); ++i)
                dump += row[i].toString().toUtf8() + '|';
    db.commit();
    return dump;
}

}  // namespace

class TestTagEditor : public QObject {
    Q_OBJECT

    QTemporaryDir _dir;
    // Raised before use, so the first song is "Song 1" with the file s1.mp3. The number keeps
    // titles apart; with equal titles, find_or_create_song could hand two tests the same song.
    int _count = 0;

    // The extension is given with its dot: ".mp3" names the file s1.mp3 and gives the format
    // "mp3". Without a file local_path stays empty, and a save then reaches the database only.
    SongRecord song(const QString &extension = QStringLiteral(".mp3"), bool with_file = true)
    {
        SongRecord record;
        record.title = QStringLiteral("Song %1").arg(++_count);
        auto db = get_db();
        record.id = find_or_create_song(db, record.title, QStringLiteral("Artist"), QString(), 0, 0,
                                        QString(), QString());
        db.commit();
        record.file_format = extension.mid(1);
        if (with_file) {
            record.local_path = _dir.filePath(QStringLiteral("s%1%2").arg(_count).arg(extension));
            // QVERIFY cannot stand here, because on failure it returns without a value and this
            // function must return a record. qFatal ends the whole run instead.
            if (!tag_fixtures::make_audio(record.local_path))
                qFatal("ffmpeg failed");
        }
        return record;
    }

    // setText puts in the whole text at once and the key follows immediately, so Return arrives
    // before any delayed search has run. The key goes through Qt's normal event handling, so a
    // dialog that also took Return as "accept" would close and be noticed.
    static void type_return(QLineEdit *field, const QString &text)
    {
        field->setFocus();
        field->setText(text);
        QTest::keyClick(field, Qt::Key_Return);
    }

private slots:
    // Qt Test calls this once before the other slots, and runs none of them if it fails. The
    // database must exist before the first song or dialog is made.
    void initTestCase()
    {
        init_db();
        QVERIFY(_dir.isValid());
    }

    // Qt Test runs format_label once for each row here. Plain literals are stored as QString, so
    // the columns have to be declared with that type for QFETCH to match.
    void format_label_data()
    {
        QTest::addColumn<QString>("extension");
        QTest::addColumn<QString>("label");
        QTest::newRow("mp3") << ".mp3"
                             << "✓ Danse skrives til filen";
        QTest::newRow("m4a") << ".m4a"
                             << "✓ Danse skrives til filen";
        QTest::newRow("wav") << ".wav"
                             << "⚠ Dette format understøtter ikke fil-skrivning";
    }

    void format_label()
    {
        QFETCH(QString, extension);
        QFETCH(QString, label);
        // No file and no path here, so the label has to come from the record's format alone.
        const SongRecord record = song(extension, false);
        TagEditorDialog dialog(record);
        QCOMPARE(dialog.format_label()->text(), label);
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Rediger tags — ") + record.title);
        // The list must not take the keyboard focus away from the field while the user types.
        QCOMPARE(dialog.dance_suggestions()->focusPolicy(), Qt::NoFocus);
    }

    // Text after " / " is a level only if it is the stored English name, in any case: "bEGINNER"
    // gives the level shown as "Begynder", while typing "Begynder" itself gives none. An unknown
    // level is still cut from the name, so "Cha Cha / Hard" becomes "Cha Cha". A slash without
    // spaces around it belongs to the name.
    void typed_dance_and_level_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("level");
        QTest::newRow("stored level, other case") << "Cha Cha / bEGINNER"
                                                  << "Cha Cha"
                                                  << "Begynder";
        QTest::newRow("translated level") << "Cha Cha / Begynder"
                                          << "Cha Cha"
                                          << "— intet niveau —";
        QTest::newRow("unknown level") << "Cha Cha / Hard"
                                       << "Cha Cha"
                                       << "— intet niveau —";
        QTest::newRow("slash inside name") << "AC/DC Stomp"
                                           << "AC/DC Stomp"
                                           << "— intet niveau —";
    }

    void typed_dance_and_level()
    {
        QFETCH(QString, typed);
        QFETCH(QString, name);
        QFETCH(QString, level);
        TagEditorDialog dialog(song(QStringLiteral(".mp3"), false));
        dialog.show();
        type_return(dialog.new_dance_field(), typed);
        // One key press, one row, and the dialog is still open.
        QCOMPARE(dialog.dance_rows().size(), 1);
        QVERIFY(dialog.isVisible());
        QCOMPARE(dialog.dance_rows()[0].name->text(), name);
        QCOMPARE(dialog.dance_rows()[0].name->toolTip(), name);
        QCOMPARE(dialog.dance_rows()[0].level->currentText(), level);
        QCOMPARE(dialog.new_dance_field()->text(), QString());
        // Text of spaces only counts as empty: Return adds no second row.
        type_return(dialog.new_dance_field(), QStringLiteral("   "));
        QCOMPARE(dialog.dance_rows().size(), 1);
    }

    void return_in_alternative_search()
    {
        dance(QStringLiteral("Amber Waltz"), 3, QStringLiteral("Eve"));
        dance(QStringLiteral("Amber Reel"), std::nullopt);
        TagEditorDialog dialog(song(QStringLiteral(".mp3"), false));
        dialog.show();
        // Typed text that matches nothing adds nothing, even before the search pause is over.
        type_return(dialog.alt_search_field(), QStringLiteral("zzz-nothing"));
        QCOMPARE(dialog.alt_suggestions()->count(), 0);
        QCOMPARE(dialog.alt_rows().size(), 0);
        QVERIFY(dialog.isVisible());
        // Nothing waits between typing and Return, so the key must find the match itself. Of the
        // two matching dances "Amber Reel" is taken, although "Amber Waltz" was stored first.
        type_return(dialog.alt_search_field(), QStringLiteral("amber"));
        QCOMPARE(dialog.alt_rows().size(), 1);
        QCOMPARE(dialog.alt_rows()[0].alt.name, QStringLiteral("Amber Reel"));
        // The dance taken has no choreographer, and its row carries no dance id. Compare
        // suggestion_text_and_click, where a dance with a choreographer brings its id along.
        QVERIFY(!dialog.alt_rows()[0].alt.dance_id);
        QCOMPARE(dialog.alt_search_field()->text(), QString());
    }

    // The field says "dance or choreographer": either finds the dance. The level is named as
    // the level boxes name it.
    void suggestion_text_and_click_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::newRow("dance name") << "quokka";
        // Matches inside the name, not only at a word's start, and needs case folding beyond
        // ASCII: "ØDEG" has to find "Ødegård".
        QTest::newRow("choreographer, other case") << "ØDEG";
    }

    void suggestion_text_and_click()
    {
        QFETCH(QString, typed);
        // This runs once per data row. The second run finds the dance made by the first, so there
        // is still exactly one suggestion.
        const qint64 id =
            dance(QStringLiteral("Quokka Shuffle"), 2, QStringLiteral("Quinn Ødegård"));
        TagEditorDialog dialog(song(QStringLiteral(".mp3"), false));
        dialog.new_dance_field()->setText(typed);
        // The suggestions appear only after the search pause, hence the waiting comparison.
        QTRY_COMPARE(dialog.dance_suggestions()->count(), 1);
        QListWidgetItem *item = dialog.dance_suggestions()->item(0);
        QCOMPARE(item->text(), QStringLiteral("Quokka Shuffle  /  Begynder  /  Quinn Ødegård"));
        // The dialog is never shown here, so the signal is sent directly instead of through a
        // mouse click.
        emit dialog.dance_suggestions()->itemClicked(item);
        QCOMPARE(dialog.dance_rows().size(), 1);
        QCOMPARE(dialog.dance_rows()[0].choreographer->text(), QStringLiteral("Quinn Ødegård"));
        QCOMPARE(dialog.dance_rows()[0].level->currentText(), QStringLiteral("Begynder"));
        // The row remembers which dance was picked. The name alone would not tell it from another
        // dance with the same name.
        QCOMPARE(dialog.dance_rows()[0].dance_id, std::optional<qint64>(id));
    }

    void save_writes_database_and_file()
    {
        const SongRecord record = song();
        TagEditorDialog dialog(record);
        // The first and third entries differ only in the case of the level, so they mean the same
        // dance twice.
        for (const QString &typed : {QStringLiteral("Cha Cha / Beginner"), QStringLiteral("Polka"),
                                     QStringLiteral("Cha Cha / beginner")})
            type_return(dialog.new_dance_field(), typed);
        dialog.dance_rows()[1].name->setText(QStringLiteral("  "));  // blank: dropped
        type_return(dialog.new_dance_field(), QStringLiteral("Tango"));
        dialog.save();
        QTRY_VERIFY(!dialog.is_saving());
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        // Dropping the blank row leaves Cha Cha, Cha Cha, Tango, numbered 1, 2 and 3. The database
        // then keeps the first of the two equal dances, so Tango stays at 3. Had the blank row
        // been counted, Tango would be at 4.
        QCOMPARE(stored_names(record.id), QStringLiteral("Cha Cha#1,Tango#3"));
        const QStringList in_file{QStringLiteral("Cha Cha"), QStringLiteral("Cha Cha"),
                                  QStringLiteral("Tango")};
        // The file keeps the repeated dance that the database folds into one, so the two lists
        // differ on purpose.
        QCOMPARE(read_tags(record.local_path).dances, in_file);
        QCOMPARE(dialog.file_result().outcome, DanceFileOutcome::Written);
    }

    // The tempo section's dialog changes nothing until the editor saves; then the song's
    // adjustments are stored with its dances.
    void tempo_section_is_stored_with_the_save()
    {
        const SongRecord record = song();
        TagEditorDialog dialog(record);
        auto *summary = dialog.findChild<QLabel *>(QStringLiteral("tempo_summary"));
        QCOMPARE(summary->text(), QStringLiteral("100 %"));
        fixtures::ModalAnswerer answer;
        // The answer is set up before the click, so that it is ready when the tempo dialog opens.
        answer.first<TempoDialog>([](TempoDialog *tempo) {
            tempo->findChild<QSpinBox *>(QStringLiteral("tempo_percent"))->setValue(85);
            tempo->findChild<QDoubleSpinBox *>(QStringLiteral("tempo_gain"))->setValue(-2);
            tempo->accept();
        });
        dialog.findChild<QPushButton *>(QStringLiteral("tempo_open"))->click();
        QVERIFY(answer.wait());
        QCOMPARE(summary->text(), QStringLiteral("85 %  ·  -2.0 dB"));
        // The summary already shows the new values while the stored adjustments are still the
        // defaults: until the save they live in the editor only.
        QCOMPARE(get_song_adjustments(record.id), SongAdjustments{});
        dialog.save();
        QTRY_VERIFY(!dialog.is_saving());
        // The percentage is stored as a factor, 85 becoming 0.85, and the gain of -2 dB is the
        // last value. The fields in between stay at zero.
        QCOMPARE(get_song_adjustments(record.id), (SongAdjustments{0.85, 0, 0, 0, 0, -2.0}));
    }

    // Two separate reasons for leaving the file alone: a format that cannot take dance tags, and a
    // record without a path.
    void database_only_data()
    {
        QTest::addColumn<QString>("extension");
        QTest::addColumn<bool>("with_file");
        QTest::newRow("wav") << ".wav" << true;
        QTest::newRow("no local path") << ".mp3" << false;
    }

    void database_only()
    {
        QFETCH(QString, extension);
        QFETCH(bool, with_file);
        const SongRecord record = song(extension, with_file);
        const QByteArray before = with_file ? tag_fixtures::file_bytes(record.local_path) : "";
        TagEditorDialog dialog(record);
        type_return(dialog.new_dance_field(), QStringLiteral("Rumba"));
        // These do more than silence the log: Qt Test fails the test if an announced message never
        // comes. They must be in place before save() is called.
        QTest::ignoreMessage(QtInfoMsg, QRegularExpression(QStringLiteral("^Gemmer 1 danse")));
        QTest::ignoreMessage(QtInfoMsg,
                             QRegularExpression(QStringLiteral("^Springer fil-skrivning over")));
        dialog.save();
        QTRY_VERIFY(!dialog.is_saving());
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QCOMPARE(stored_names(record.id), QStringLiteral("Rumba#1"));
        // A skipped file is not a failure. The dialog is still accepted and the dance is in the
        // database.
        QCOMPARE(dialog.file_result().outcome, DanceFileOutcome::Skipped);
        if (with_file)
            QCOMPARE(tag_fixtures::file_bytes(record.local_path), before);
    }

    void cancel_changes_nothing()
    {
        const SongRecord record = song();
        // A first save puts one dance in both the database and the file, so that the cancelled
        // edit below has something it could damage.
        TagEditorDialog first(record);
        type_return(first.new_dance_field(), QStringLiteral("Samba"));
        first.save();
        QTRY_VERIFY(!first.is_saving());
        // Both snapshots are taken after the first save has finished; earlier they would differ
        // from the end state for that reason alone.
        const QByteArray file = tag_fixtures::file_bytes(record.local_path);
        const QByteArray database = database_dump();
        TagEditorDialog dialog(record);
        dialog.show();
        // Adds a dance the database has never seen and removes the stored one. The dump covers the
        // dances table too, so a new dance created while typing, before any save, would be caught.
        type_return(dialog.new_dance_field(), QStringLiteral("Brand New Dance"));
        emit dialog.dance_rows()[0].remove->clicked();
        dialog.cancel_button()->click();
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        QCOMPARE(database_dump(), database);
        QCOMPARE(tag_fixtures::file_bytes(record.local_path), file);
    }

    void loaded_alternative_saved_against_its_dance()
    {
        const SongRecord record = song(QStringLiteral(".mp3"), false);
        const qint64 authored = dance(QStringLiteral("Stroll Along"), 4, QStringLiteral("Jo"));
        // The alternative is stored with the id of a dance that has a choreographer. Name and
        // level alone would not lead back to it.
        save_song_dances(record.id, {}, {{QStringLiteral("Stroll Along"), 4, authored}});
        TagEditorDialog dialog(record);
        QCOMPARE(dialog.alt_rows().size(), 1);
        dialog.save();
        QTRY_VERIFY(!dialog.is_saving());
        // Saving without an edit must write the same id back. Looking the alternative up again by
        // name and level would make a second "Stroll Along" without a choreographer, and the last
        // check shows that there is none.
        QCOMPARE(get_alt_dances_for_song(record.id)[0].id, authored);
        QVERIFY(!find_dance(QStringLiteral("Stroll Along"), 4, QString()));
    }

    void info_button_takes_the_rows_own_choreographer()
    {
        // Two dances with one name: the song is tagged with the second. Before, the first of
        // the name in the database replaced the row's choreographer.
        const SongRecord record = song(QStringLiteral(".mp3"), false);
        dance(QStringLiteral("Twin Step"), std::nullopt, QStringLiteral("Ann"));
        const qint64 mine = dance(QStringLiteral("Twin Step"), std::nullopt, QStringLiteral("Bob"));
        // The choreographer picks the second of the two dances; the first differs in nothing else.
        save_song_dances(record.id,
                         {{QStringLiteral("Twin Step"), std::nullopt, QStringLiteral("Bob")}}, {});
        TagEditorDialog dialog(record);
        int runs = 0;
        // Takes the place of the info dialog: it changes the choreographer in the database, as a
        // user would there. The row can show the new name only if the editor reads it again after
        // the runner returns.
        dialog.set_dance_info_runner([&](const SongRecord &) {
            ++runs;
            QList<DanceInfoEntry> entries = load_dance_info(record.id).entries;
            entries[0].choreographer = QStringLiteral("Robert");
            save_dance_info(entries);
        });
        dialog.dance_rows()[0].info->click();
        QCOMPARE(runs, 1);
        QCOMPARE(dialog.dance_rows()[0].choreographer->text(), QStringLiteral("Robert"));
        QCOMPARE(get_dance_choreographer(mine), QStringLiteral("Robert"));

        // A row without a name asks for one first.
        type_return(dialog.new_dance_field(), QStringLiteral("x"));
        // A row cannot be added with an empty name, so it is added as "x" and cleared afterwards.
        // The run count staying at 1 shows that the info dialog was not opened.
        dialog.dance_rows()[1].name->clear();
        dialog.dance_rows()[1].info->click();
        QCOMPARE(runs, 1);
        QCOMPARE(dialog.dance_rows()[1].name->placeholderText(),
                 QStringLiteral("Skriv dans-navn først..."));
    }

    void refused_file_write_is_named_in_status_bar_data()
    {
        QTest::addColumn<QString>("extension");
        QTest::newRow("mp3") << ".mp3";
        QTest::newRow("flac") << ".flac";
        QTest::newRow("m4a") << ".m4a";
    }

    // The box names the file, its own format and why the writer refused, here a file that
    // vanished after the library was read (once reported as a format without dance tags, and
    // always as "mp3").
    void refused_file_write_is_named_in_status_bar()
    {
        QFETCH(QString, extension);
        SongRecord record = song(extension);
        // The record keeps its path, so the editor does try to write, unlike in database_only
        // where it skips the file.
        QFile::remove(record.local_path);  // the file vanished after the library was read
        SettingsValues settings = load_settings_without_password();
        MainWindow window(settings, MainWindowParts::create(settings, DB_PATH(), true));
        fixtures::ModalAnswerer answer;
        // One helper serves both windows: the warning box is answered with OK, and the editor is
        // filled in by the callback. The QVERIFY inside returns from the callback only, not from
        // the test.
        answer.boxes(QMessageBox::Ok).each<QDialog>([](QDialog *dialog) {
            auto *editor = qobject_cast<TagEditorDialog *>(dialog);
            QVERIFY(editor);
            type_return(editor->new_dance_field(), QStringLiteral("Lost Dance"));
            // Runs the save from the event loop, after this callback has returned, instead of from
            // inside it.
            QTimer::singleShot(0, editor, &TagEditorDialog::save);
        });
        // The emit returns only when the editor and the box are closed, so the checks below need
        // no waiting.
        emit window.library_panel()->edit_tags_requested(record);
        QCOMPARE(answer.seen.size(), 1);
        const QString file = QFileInfo(record.local_path).fileName();
        // For a ".flac" song the text has to say "flac-filen", followed by the file's name and the
        // reason in brackets.
        QCOMPARE(answer.seen[0].summary(),
                 QStringLiteral("Advarsel|Gemt i database, men kunne ikke skrive "
                                "til %1-filen %2.\n(filen findes ikke)")
                     .arg(extension.mid(1), file));
        QVERIFY(
            window.statusBar()->currentMessage().contains(QFileInfo(record.local_path).fileName()));
        // The refused file does not undo the database part: the dance is stored all the same.
        QCOMPARE(stored_names(record.id), QStringLiteral("Lost Dance#1"));
    }

    // Not a check: with QUAVERA_SCREENSHOT_DIR set, both dialogs are drawn in both themes to
    // PNG files there, to be looked at against the layout.
    void screenshots()
    {
        const QString out = qEnvironmentVariable("QUAVERA_SCREENSHOT_DIR");
        // Reported as skipped rather than passed, so a run without pictures can be told apart.
        if (out.isEmpty())
            QSKIP("QUAVERA_SCREENSHOT_DIR not set");
        const SongRecord record = song(QStringLiteral(".mp3"), false);
        const qint64 alt = dance(QStringLiteral("Country Walkin"), 4, QStringLiteral("Sue"));
        // The rows are picked to show different cases: with a level and a choreographer, with
        // neither, and alternatives with and without a dance id.
        save_song_dances(record.id,
                         {{QStringLiteral("Electric Slide"), 2, QStringLiteral("Ric Silver")},
                          {QStringLiteral("Tush Push"), 5, QStringLiteral("Jim Ferrazzano")},
                          {QStringLiteral("Cowboy Cha Cha"), std::nullopt, QString()}},
                         {{QStringLiteral("Country Walkin"), 4, alt},
                          {QStringLiteral("Boot Scootin Boogie"), 3, std::nullopt}});
        // Gives the info dialog a step sheet and notes to draw. It has to follow save_song_dances,
        // which makes sure that the dance named in the UPDATE exists.
        get_db([](DbConnection &db) {
            db.execute(QStringLiteral("UPDATE dances SET stepsheet_url = 'www.example.com/es.pdf', "
                                      "notes = 'Start on vocals' WHERE name = 'Electric Slide'"));
            db.commit();
        });
        // Made with a file that is then deleted, so that saving it below brings up the warning
        // box.
        SongRecord vanished = song(QStringLiteral(".flac"));
        QFile::remove(vanished.local_path);
        // Qt's own buttons follow the language as in the program.
        for (const QString &language : {QStringLiteral("en"), QStringLiteral("da")}) {
            // The language is set before the dialogs are made, so that their texts are built in
            // it.
            translations::load_language(language);
            QVERIFY(translations::install_qt_translations(qApp));
            for (const bool dark : {true, false}) {
                apply_theme(qApp, dark);
                // The theme and language go into each file name, as in tag_editor_dark_en.png, so
                // the four rounds do not overwrite one another.
                const QString name = QStringLiteral("%1_%2").arg(
                    dark ? QStringLiteral("dark") : QStringLiteral("light"), language);
                TagEditorDialog editor(record);
                editor.show();
                editor.new_dance_field()->setText(QStringLiteral("c"));
                // Waits for the delayed search, so that the picture includes the suggestion list.
                QTRY_VERIFY(editor.dance_suggestions()->count() > 0);
                QVERIFY(editor.grab().save(out + QStringLiteral("/tag_editor_%1.png").arg(name)));
                DanceInfoDialog info(record);
                info.show();
                QVERIFY(info.grab().save(out + QStringLiteral("/dance_info_%1.png").arg(name)));

                // The box that tells of a file not written, drawn as it appears.
                QString grabbed;
                fixtures::ModalAnswerer answer;
                // The box can be drawn only while it is open, so the callback grabs it and then
                // closes it. Its text is kept as proof that a box appeared at all; without that, a
                // missing box would go unnoticed.
                answer.each<QMessageBox>([&](QMessageBox *box) {
                    box->grab().save(out + QStringLiteral("/file_not_written_%1.png").arg(name));
                    grabbed = box->text();
                    box->done(QMessageBox::Ok);
                });
                TagEditorDialog failing(vanished);
                failing.show();
                type_return(failing.new_dance_field(), QStringLiteral("Lost Dance"));
                failing.save();
                QTRY_VERIFY(!failing.is_saving());
                QVERIFY(!grabbed.isEmpty());

                // Yes and No are Qt's own buttons, so this picture shows whether Qt's translations
                // were loaded along with the program's.
                QMessageBox question(QMessageBox::Question, _("dialog.confirm"),
                                     _("folders.confirm_remove",
                                       {{QStringLiteral("path"), QStringLiteral("/music/old")}}),
                                     QMessageBox::Yes | QMessageBox::No);
                // show() does not block as exec() would, so nobody has to answer; the box is
                // destroyed at the end of the round.
                question.show();
                QVERIFY(
                    question.grab().save(out + QStringLiteral("/qt_question_%1.png").arg(name)));
            }
        }
        // Goes back to Danish, the language in which the other tests' expected texts are written.
        translations::load_language(QStringLiteral("da"));
    }
};

// Supplies main() with a QApplication, which the widgets need. The slots run in the order they are
// declared, so the pictures, which change theme and language, come last.
QTEST_MAIN(TestTagEditor)
#include "test_tag_editor.moc"
