// The window's "Opret dans..." and the library's "✉  Send som mail", each on a database of its
// own; the mail client is a stand-in on a private search path.
#include "core/settings_store.h"
#include "local/dances_ops.h"
#include "local/db/local_db.h"
#include "support/ui/main_window_fixture.h"
#include "support/ui/modal_answerer.h"
#include "ui/dialogs/create_dance_dialog.h"
#include "ui/library_panel.h"
#include "ui/main_window.h"

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <functional>
#include <memory>

namespace {

// Fills the create-dance dialog and presses OK.
std::function<void(QDialog *)> answer(const QString &name, int level_index,
                                      const QString &choreographer)
{
    // Captures by copy, because the function runs later, when the arguments given to answer() may
    // be gone. A failing QVERIFY in here returns from this function only, not from the test that
    // started it.
    return [=](QDialog *modal) {
        auto *dialog = qobject_cast<CreateDanceDialog *>(modal);
        QVERIFY(dialog);
        dialog->name_field()->setText(name);
        // Entry 0 of the box is "no level", so index n selects the level at n - 1 in
        // get_dance_levels().
        dialog->level_box()->setCurrentIndex(level_index);
        dialog->choreographer_field()->setText(choreographer);
        dialog->buttons()->button(QDialogButtonBox::Ok)->click();
    };
}

// Counts exact matches of the stored name, so a name saved with its surrounding blanks would not
// be counted.
int dances_named(const QString &db_path, const QString &name)
{
    return get_db(db_path, [&](DbConnection &db) {
        return db.query_value(QStringLiteral("SELECT COUNT(*) FROM dances WHERE name = ?"), {name})
            .toInt();
    });
}

}  // namespace

// Tests drive a real MainWindow through its actions and signals, then read the status bar, the
// message boxes and the database. A ModalAnswerer has to be set up before a dialog is opened,
// since the call that opens it returns only after the dialog has been answered.
class TestWindowCommands : public QObject {
    Q_OBJECT

    QTemporaryDir _dir;
    // Numbers the database folders; it is raised before use, so the first window gets w1/local.db
    // and the next w2/local.db.
    int _count = 0;

    // A window on a fresh database of its own.
    std::unique_ptr<MainWindow> window(QString *db_path = nullptr, bool ready = true)
    {
        const QString path = _dir.filePath(QStringLiteral("w%1/local.db").arg(++_count));
        if (ready)
            init_db(path);
        // Lets a test open the same database beside the window and check what was stored.
        if (db_path)
            *db_path = path;
        return std::make_unique<fixtures::TestWindow>(load_settings_without_password(), path);
    }

private slots:
    // The default database, whose levels the dialog layout test reads through DB_PATH().
    void initTestCase() { init_db(); }

    void create_dance_dialog_layout()
    {
        CreateDanceDialog dialog(get_dance_levels(DB_PATH()));
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Opret dans"));
        // Equal minimum and maximum make the width fixed at 380.
        QCOMPARE(dialog.minimumWidth(), 380);
        QCOMPARE(dialog.maximumWidth(), 380);
        auto *form = dialog.findChild<QFormLayout *>();
        QVERIFY(form);
        QStringList labels;
        for (int row = 0; row < form->rowCount(); ++row)
            labels << qobject_cast<QLabel *>(form->itemAt(row, QFormLayout::LabelRole)->widget())
                          ->text();
        QCOMPARE(labels, QStringList({"Dans-navn:", "Niveau:", "Koreograf:"}));
        QCOMPARE(dialog.name_field()->placeholderText(), QStringLiteral("f.eks. Cowboy Cha Cha"));
        QCOMPARE(dialog.choreographer_field()->placeholderText(),
                 QStringLiteral("Koreografens navn (valgfri)"));
        QCOMPARE(dialog.level_box()->itemText(0), QStringLiteral("— intet niveau —"));
        // An invalid value is what marks "no level"; the real levels follow it, hence the count of
        // one more than get_dance_levels() below.
        QVERIFY(!dialog.level_box()->itemData(0).isValid());
        QCOMPARE(dialog.level_box()->count(), get_dance_levels(DB_PATH()).size() + 1);
        // A widget gets the application's focus only in a shown, active window, so the focus check
        // has to come after this.
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QCOMPARE(QApplication::focusWidget(), dialog.name_field());
    }

    void creating_twice_makes_one_dance_and_reports_both()
    {
        QString db_path;
        auto w = window(&db_path);
        // The level at 1 is box entry 2, the index passed to answer() below, because entry 0 means
        // no level.
        const DanceLevel level = get_dance_levels(db_path).at(1);
        QVERIFY(w->new_dance_action()->isEnabled());
        QCOMPARE(w->new_dance_action()->shortcut(), QKeySequence(QStringLiteral("Ctrl+D")));
        for (int round = 0; round < 2; ++round) {
            // Overwrites the message of the previous round. Without it the second round would pass
            // on the text left by the first.
            w->_set_status(QStringLiteral("før"), 0);
            // A new handler per round, so that acted counts one dialog each time.
            fixtures::ModalAnswerer handler;
            handler.boxes(QMessageBox::Ok)
                .each<QDialog>(
                    answer(QStringLiteral(" Cowboy Cha Cha "), 2, QStringLiteral(" Jo ")));
            w->new_dance_action()->trigger();
            QCOMPARE(handler.acted, 1);
            // The message may arrive after trigger() has returned, so it is polled for.
            QTRY_COMPARE(w->statusBar()->currentMessage(),
                         QStringLiteral("Dans \"Cowboy Cha Cha\" oprettet"));
        }
        // Both rounds reported success, yet there is one row. The name was typed with blanks
        // around it and is found without them, so it was trimmed before it was stored.
        QCOMPARE(dances_named(db_path, QStringLiteral("Cowboy Cha Cha")), 1);
        const auto row = get_db(db_path, [](DbConnection &db) {
            return db.query_one(QStringLiteral(
                "SELECT level_id, choreographer FROM dances WHERE name = 'Cowboy Cha Cha'"));
        });
        // Stops here when there is no row, before the result is dereferenced.
        QVERIFY(row);
        QCOMPARE((*row)["level_id"].toLongLong(), level.id);
        QCOMPARE((*row)["choreographer"].toString(), QStringLiteral("Jo"));

        // Another level or choreographer is another dance.
        fixtures::ModalAnswerer other;
        // Only the level differs from the stored dance: entry 0, none, instead of entry 2. Name
        // and choreographer are the same, and the count still has to reach 2.
        other.boxes(QMessageBox::Ok)
            .each<QDialog>(answer(QStringLiteral("Cowboy Cha Cha"), 0, QStringLiteral("Jo")));
        w->new_dance_action()->trigger();
        QTRY_COMPARE(dances_named(db_path, QStringLiteral("Cowboy Cha Cha")), 2);
    }

    void nothing_happens_without_a_name_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("cancel");
        QTest::newRow("empty name") << "" << false;
        QTest::newRow("only blanks") << "  \t " << false;
        // This name would be accepted with OK, so only the Cancel button can be what keeps the
        // dance from being created.
        QTest::newRow("cancelled") << "Tush Push" << true;
    }

    void nothing_happens_without_a_name()
    {
        QFETCH(QString, name);
        QFETCH(bool, cancel);
        QString db_path;
        auto w = window(&db_path);
        // A marker text: if it is still there at the end, nothing has been reported.
        w->_set_status(QStringLiteral("uændret"), 0);
        fixtures::ModalAnswerer handler;
        handler.boxes(QMessageBox::Ok).each<QDialog>([&](QDialog *modal) {
            auto *dialog = qobject_cast<CreateDanceDialog *>(modal);
            dialog->name_field()->setText(name);
            // A filled-in choreographer must not make up for the missing name.
            dialog->choreographer_field()->setText(QStringLiteral("Someone"));
            dialog->buttons()
                ->button(cancel ? QDialogButtonBox::Cancel : QDialogButtonBox::Ok)
                ->click();
        });
        w->new_dance_action()->trigger();
        // Makes sure the dialog did open; otherwise the checks below would pass without testing
        // anything.
        QCOMPARE(handler.acted, 1);
        // There is no event to wait for when nothing should happen, so a late status message or
        // insert gets a fixed 100 ms to show itself.
        QTest::qWait(100);
        QCOMPARE(w->statusBar()->currentMessage(), QStringLiteral("uændret"));
        const int count = get_db(db_path, [](DbConnection &db) {
            return db.query_value(QStringLiteral("SELECT COUNT(*) FROM dances")).toInt();
        });
        QCOMPARE(count, 0);
        QVERIFY(handler.summaries().isEmpty());
    }

    void failures_are_shown_in_a_box()
    {
        // The levels cannot be read: no dialog, only the error.
        {
            // An ordinary file where the database path needs a folder: nothing can be created
            // below it, so opening the database has to fail.
            const QString blocked = _dir.filePath(QStringLiteral("blocked"));
            QFile file(blocked);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.close();
            const SettingsValues settings = load_settings_without_password();
            // Built directly instead of through window(), which would pick a usable path of its
            // own.
            MainWindow w(settings, MainWindowParts::create(
                                       settings, blocked + QStringLiteral("/sub/local.db"), true));
            fixtures::ModalAnswerer handler;
            // Should the dialog appear after all, it is closed and counted, and the check for 0
            // fails instead of the test hanging.
            handler.boxes(QMessageBox::Ok).each<QDialog>([](QDialog *modal) { modal->reject(); });
            w._create_dance_dialog();
            QCOMPARE(handler.acted, 0);
            QCOMPARE(handler.summaries().size(), 1);
            QVERIFY2(handler.summaries()[0].startsWith(QLatin1String("Fejl|")),
                     qPrintable(handler.summaries()[0]));
            // "Fejl|" is 5 characters long, so a longer summary means that the box has a text
            // besides its title.
            QVERIFY(handler.summaries()[0].size() > 5);
        }
        // The dance cannot be stored: the box says so on its first line.
        QString db_path;
        auto w = window(&db_path);
        fixtures::ModalAnswerer handler;
        handler.boxes(QMessageBox::Ok).each<QDialog>([&](QDialog *modal) {
            // The table is renamed while the dialog is open, after the levels were read and before
            // OK is pressed. That way the dialog still opens and only storing the dance fails.
            get_db(db_path, [](DbConnection &db) {
                db.execute(QStringLiteral("ALTER TABLE dances RENAME TO dances_gone"));
            });
            // answer() only builds the function; the second pair of parentheses runs it on this
            // dialog.
            answer(QStringLiteral("Lost Dance"), 0, QString())(modal);
        });
        w->_create_dance_dialog();
        QTRY_COMPARE(handler.summaries().size(), 1);
        QVERIFY2(
            handler.summaries()[0].startsWith(QLatin1String("Fejl|Kunne ikke oprette dans:\n")),
            qPrintable(handler.summaries()[0]));
        // The reason from the database is passed on in the box, since it names the table that is
        // gone.
        QVERIFY(handler.summaries()[0].contains(QLatin1String("dances")));
        QVERIFY(w->statusBar()->currentMessage() != QStringLiteral("Dans \"Lost Dance\" oprettet"));
    }

    void mail_from_the_library_follows_the_settings()
    {
        // A stand-in Thunderbird and xdg-open that write down their arguments.
        const QString bin = _dir.filePath(QStringLiteral("bin"));
        QVERIFY(QDir().mkpath(bin));
        for (const char *name : {"thunderbird", "xdg-open"}) {
            QFile script(bin + QLatin1Char('/') + QLatin1String(name));
            QVERIFY(script.open(QIODevice::WriteOnly));
            // The arguments are written NUL-terminated to a .tmp file that is then renamed, so an
            // .args file is complete as soon as it exists. mv has a full path because PATH will
            // hold nothing but this folder, while printf is built into the shell.
            script.write("#!/bin/sh\nprintf '%s\\0' \"$@\" > \"$0.tmp\" && /bin/mv \"$0.tmp\" "
                         "\"$0.args\"\n");
            // Closing writes the buffered script out before anything tries to run it.
            script.close();
            QVERIFY(script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                          QFileDevice::ExeOwner));
        }
        // Kept so that the end of the test can put it back; the variable belongs to the whole
        // process.
        const QByteArray old_path = qgetenv("PATH");
        qputenv("PATH", QFile::encodeName(bin));
        // Changing PATH does not hide a program at an absolute path, so the test is skipped where
        // this one exists.
        if (QFileInfo::exists(QStringLiteral("/usr/bin/thunderbird")))
            QSKIP("a real Thunderbird is installed on this machine");

        // The blank in the name shows that the status text carries the whole file name. The file
        // can be empty, since only its presence matters here.
        const QString audio = _dir.filePath(QStringLiteral("the song.mp3"));
        QFile file(audio);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        SongRecord song;
        song.title = QStringLiteral("T");
        song.artist = QStringLiteral("A");
        song.local_path = audio;

        auto w = window();
        // Emitting the panel's signal takes the place of the menu choice. The status text is
        // checked at once, but the started program runs on its own, so its file is polled for.
        emit w->library_panel()->send_mail_requested(song);
        QCOMPARE(w->statusBar()->currentMessage(),
                 QStringLiteral("Thunderbird åbnet med the song.mp3 vedh."));
        QTRY_VERIFY(QFileInfo::exists(bin + QStringLiteral("/thunderbird.args")));

        SettingsValues values = w->settings();
        // The same signal must now take the other route, which shows that changed settings apply
        // to an open window.
        values.mail_client = QStringLiteral("mailto");
        w->apply_settings(values);
        emit w->library_panel()->send_mail_requested(song);
        QCOMPARE(w->statusBar()->currentMessage(),
                 QStringLiteral("Mailprogrammet åbnet via mailto: (uden vedhæftning)"));
        QTRY_VERIFY(QFileInfo::exists(bin + QStringLiteral("/xdg-open.args")));

        // This file was never created. The message has to name that problem rather than report an
        // opened mail program.
        song.local_path = _dir.filePath(QStringLiteral("gone.mp3"));
        emit w->library_panel()->send_mail_requested(song);
        QCOMPARE(w->statusBar()->currentMessage(),
                 QStringLiteral("Filen blev ikke fundet — kan ikke sende mail"));
        qputenv("PATH", old_path);
    }
};

QTEST_MAIN(TestWindowCommands)
#include "test_window_commands.moc"
