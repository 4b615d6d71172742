/*
 * Fills a database and records with texts that carry markup, opens each place that shows such
 * texts and checks that its labels treat them as plain characters. initTestCase() prepares the
 * songs and the library folder once; each data row then names a place, every_label_is_plain()
 * builds it, and walk() goes through its labels. A row passes only if enough labels showed the
 * markup and none of them could interpret it, so a place that stopped showing the text fails too.
 */
#include "event/playlist_model.h"
#include "local/db/local_db.h"
#include "local/playlist_import.h"
#include "support/library_db.h"
#include "support/ui/main_window_fixture.h"
#include "ui/dialogs/alt_dance_picker_dialog.h"
#include "ui/dialogs/dance_picker_dialog.h"
#include "ui/dialogs/register_dialog.h"
#include "ui/dialogs/tempo_dialog.h"
#include "ui/library/library_manager_dialog.h"
#include "ui/library/preview_bar.h"
#include "ui/library_panel.h"
#include "ui/playlist/import_result_dialog.h"

#include <QLabel>
#include <QListWidget>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

// Titles, artists, dance names, list names and folders come from files, playlists and other
// users. Each place that shows them gets a song whose every text carries markup, and every
// label there that shows it must show it as the characters it is: a title is never a banner
// or an image.

namespace {

// Must stay above BANNER, which is built from it when the program starts.
const QString MARK = QStringLiteral("<h1>");
const QString BANNER = MARK + QStringLiteral("Big<img src=\"/tmp/x.png\">");

// Looks for the opening tag alone, so a label that shortens the text or adds words around it still
// counts; ignoring case also catches one that shows it in capitals.
bool shows_markup(const QLabel *label)
{
    return label->text().contains(MARK, Qt::CaseInsensitive);
}

}  // namespace

// The directory, database and songs are made once and shared by all rows, which only read the
// songs.
class TestPlainLabels : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> _dir;
    QString _db;
    QList<SongRecord> _songs;

    // Every label of the widget that shows the markup must be plain text; returns how many
    // showed it.
    static int walk(const QWidget *widget)
    {
        int showing = 0;
        // The search goes through all levels of children and includes hidden labels, so the widget
        // need not be shown.
        for (const QLabel *label : widget->findChildren<QLabel *>()) {
            if (!shows_markup(label))
                continue;
            ++showing;
            // Only an explicit PlainText will do. QLabel's default, AutoText, guesses from the
            // content and would take a text beginning with "<h1>" for rich text.
            if (label->textFormat() != Qt::PlainText) {
                qWarning("label %s (%s) reads its text as markup",
                         qUtf8Printable(label->objectName()), qUtf8Printable(label->text()));
                // One bad label ends the walk; −1 is below every minimum in the data table, so the
                // row is sure to fail however many good labels came before.
                return -1;
            }
        }
        return showing;
    }

private slots:
    void initTestCase()
    {
        // Deletes the directory and the database in it when the test object is destroyed.
        _dir = std::make_unique<QTemporaryDir>();
        QVERIFY(_dir->isValid());
        _db = _dir->path() + QStringLiteral("/q.db");
        _songs = fixtures::make_library(2);
        for (SongRecord &song : _songs) {
            // The original text is kept behind the markup, so different songs still have different
            // titles.
            song.title = BANNER + song.title;
            song.artist = BANNER + song.artist;
            for (QString &dance : song.dances)
                dance = BANNER + dance;
            for (QString &choreographer : song.dance_choreographers)
                choreographer = BANNER + choreographer;
            for (QString &dance : song.alt_dances)
                dance = BANNER + dance;
        }
        // Stored after the texts are changed, so dialogs that read from the database meet the
        // markup as well.
        fixtures::store_library(_db, _songs);
        // Only MARK is used in the folder name: BANNER contains slashes, which would split it into
        // several nested directories.
        const QString folder = _dir->path() + QLatin1Char('/') + MARK + QStringLiteral("Mappe");
        QVERIFY(QDir().mkpath(folder));
        add_library(folder, _db);
    }

    void every_label_is_plain_data()
    {
        QTest::addColumn<QString>("place");
        // A minimum, not an exact count. Without it a place with no matching label would pass with
        // nothing checked.
        QTest::addColumn<int>("at_least");
        // The now-playing display (title, artist, dances, what comes next), the dance list's
        // title and the preview bar.
        QTest::newRow("main window") << "window" << 5;
        QTest::newRow("dance picker") << "dance picker" << 2;
        QTest::newRow("alternative picker") << "alt picker" << 2;
        QTest::newRow("tempo dialog") << "tempo" << 1;
        QTest::newRow("folder manager") << "folders" << 1;
        QTest::newRow("import result") << "import" << 2;
        QTest::newRow("registration") << "register" << 1;
    }

    // Each branch opens one place and leaves its count in showing. A place name that no branch
    // knows leaves 0, which is below every minimum.
    void every_label_is_plain()
    {
        QFETCH(QString, place);
        QFETCH(int, at_least);
        const SongRecord &song = _songs[0];
        int showing = 0;
        if (place == QLatin1String("window")) {
            fixtures::WindowSetup setup;
            setup.db_path = _db;
            fixtures::TestWindow window(setup);
            // The list is filled only once the window's start has finished.
            QVERIFY(window.wait_until_ready());
            window.model()->load_songs(_songs, true, BANNER);
            window.model()->select_entry(0);
            // Uses the second song, so the preview bar has a text of its own beside the first song
            // in the now-playing display.
            window.library_panel()->preview_bar()->start(_songs[1]);
            showing = walk(&window);
        } else if (place == QLatin1String("dance picker")) {
            // The dialog is never shown; emitting itemClicked for the marked entries stands in for
            // the user's click.
            DancePickerDialog picker(song.dances.value(0), song.title, {}, nullptr, _db);
            // The chosen dance's level and choreographer show under the list.
            for (int i = 0; i < picker.list()->count(); ++i)
                if (picker.list()->item(i)->text().contains(MARK))
                    emit picker.list()->itemClicked(picker.list()->item(i));
            showing = walk(&picker);
        } else if (place == QLatin1String("alt picker")) {
            AltDancePickerDialog picker(song, nullptr, _db);
            showing = walk(&picker);
        } else if (place == QLatin1String("tempo")) {
            TempoDialog dialog(song, true);
            showing = walk(&dialog);
        } else if (place == QLatin1String("folders")) {
            LibraryManagerDialog dialog(_db);
            showing = walk(&dialog);
        } else if (place == QLatin1String("import")) {
            PlaylistImport result;
            result.name = BANNER;
            // The list name and this folder path are the two marked texts that the row's minimum
            // of 2 counts on.
            result.outside_folders = {QStringLiteral("/music/") + BANNER};
            ImportResultDialog dialog(result, ImportResultDialog::Target::DanceList);
            showing = walk(&dialog);
        } else if (place == QLatin1String("register")) {
            // Here the markup arrives in the server address, the only text the dialog is given.
            RegisterDialog dialog(QStringLiteral("https://example.org/") + BANNER);
            showing = walk(&dialog);
        }
        // The message tells the two failures apart: a number of 0 or more means too few labels
        // showed the text, −1 that one was not plain.
        QVERIFY2(showing >= at_least,
                 qPrintable(QStringLiteral("%1 label(s) showed the title as plain text, "
                                           "%2 expected (-1: one read it as markup)")
                                .arg(showing)
                                .arg(at_least)));
    }
};

// Creates the application object and runs the slots above, once for each data row.
QTEST_MAIN(TestPlainLabels)
#include "test_plain_labels.moc"
