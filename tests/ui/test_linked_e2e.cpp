// Two copies of the program, each with its own database, signed in to one stand-in service as
// two users. Anna saves a dance list, synchronises it and shares it with Bo from the playlist
// browser; Bo fetches it and has it loaded linked; Anna adds a song and synchronises; after
// Bo's next synchronisation Bo's dance list shows it. Driven through the windows, the
// browser, the share dialog and the menu, as the two users would.
#include "core/settings_store.h"
#include "event/playlist_model.h"
#include "event/playlist_store.h"
#include "event/startup_sequence.h"
#include "local/library_read.h"
#include "online/online_session.h"
#include "online/sync_fixture.h"
#include "support/stand_in_service.h"
#include "support/ui/main_window_fixture.h"
#include "support/ui/modal_answerer.h"
#include "ui/dialogs/share_dialog.h"
#include "ui/main_window.h"
#include "ui/playlist/playlist_browser_dialog.h"
#include "ui/playlist/playlist_panel.h"
#include "ui/themes.h"

#include <QAction>
#include <QApplication>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>

using namespace sync_fixture;

namespace {

// One copy of the program: its own folder and database, the same three recordings under
// ids of its own, and its user's settings.
struct Program {
    QTemporaryDir home;
    QString db;
    SettingsValues settings;
    std::unique_ptr<fixtures::TestWindow> window;

    Program(const QString &prefix, const QString &server_url, const QString &user)
    {
        db = new_db(home);
        add_song(db, prefix + QStringLiteral("-1"), QStringLiteral("Alpha"), QStringLiteral("A"));
        add_song(db, prefix + QStringLiteral("-2"), QStringLiteral("Beta"), QStringLiteral("B"));
        add_song(db, prefix + QStringLiteral("-3"), QStringLiteral("Gamma"), QStringLiteral("G"));
        settings.server_url = server_url;
        settings.username = user;
        settings.password = QStringLiteral("pw");
        window = std::make_unique<fixtures::TestWindow>(settings, db);
        window->show();
    }
    // The start-up has opened the database and brought back the last list (none here).
    bool wait_for_start() const { return window->wait_until_ready(); }
    ~Program() { window->playlist_store()->flush(); }

    PlaylistModel *model() const { return window->playlist_panel()->model(); }
    QStringList titles() const
    {
        QStringList all;
        for (const SongRecord &song : model()->get_songs())
            all << song.title;
        return all;
    }
    SongRecord song(const QString &title) const
    {
        for (const SongRecord &record : read_library(db))
            if (record.title == title)
                return record;
        return {};
    }
    // Goes online from the menu; whether the first synchronisation succeeded.
    bool go_online() const { return synchronised(window->online_action()); }
    // "↕  Synkroniser nu"; whether it succeeded.
    bool sync_now() const { return synchronised(window->sync_action()); }
    bool synchronised(QAction *action) const
    {
        QSignalSpy synced(window->online_session(), &OnlineSession::sync_finished);
        action->trigger();
        return synced.wait(10000) && synced.at(0).at(0).toBool();
    }
};

void select_row(QListWidget *list, const QString &start)
{
    for (int i = 0; i < list->count(); ++i)
        if (list->item(i)->text().startsWith(start))
            list->setCurrentRow(i);
}

}  // namespace

class TestLinkedE2e : public QObject {
    Q_OBJECT

private slots:
    void a_shared_list_follows_its_owner()
    {
        StandInService service;
        service.add_account(QStringLiteral("anna"), QStringLiteral("pw"),
                            QStringLiteral("anna@example.org"));
        service.add_account(QStringLiteral("bo"), QStringLiteral("pw"),
                            QStringLiteral("bo@example.org"));
        Program anna(QStringLiteral("a"), service.url(), QStringLiteral("anna"));
        Program bo(QStringLiteral("b"), service.url(), QStringLiteral("bo"));
        QVERIFY(anna.wait_for_start());
        QVERIFY(bo.wait_for_start());
        QVERIFY(anna.go_online());
        QVERIFY(bo.go_online());

        // Anna: a list of two songs saved as "Fredag" and synchronised.
        anna.model()->load_songs(
            {anna.song(QStringLiteral("Alpha")), anna.song(QStringLiteral("Beta"))});
        {
            fixtures::ModalAnswerer user;
            user.every_look<QWidget>([](QWidget *modal) {
                if (auto *browser = qobject_cast<PlaylistBrowserDialog *>(modal)) {
                    browser->name_edit()->setText(QStringLiteral("Fredag"));
                    browser->main_button()->click();
                }
            });
            anna.window->playlist_panel()->save_as_button()->click();
        }
        QCOMPARE(anna.model()->title(), QStringLiteral("DANSELISTE — FREDAG"));
        anna.window->playlist_store()->flush();
        QVERIFY(anna.sync_now());

        // Anna shares it with Bo from the browser's "↗  Del...".
        {
            bool asked_to_share = false;
            bool invited = false;
            QString unexpected;
            fixtures::ModalAnswerer user;
            user.every_look<QWidget>([&](QWidget *modal) {
                if (auto *share = qobject_cast<ShareDialog *>(modal)) {
                    if (share->is_busy())
                        return;
                    if (!invited) {
                        share->email_field()->setText(QStringLiteral("bo@example.org"));
                        share->share_button()->click();
                        invited = true;
                    } else if (!share->shares_list()
                                    ->findItems(QStringLiteral("bo@example.org"), Qt::MatchExactly)
                                    .isEmpty()) {
                        share->accept();
                    }
                } else if (auto *browser = qobject_cast<PlaylistBrowserDialog *>(modal)) {
                    if (asked_to_share) {
                        browser->reject();
                        return;
                    }
                    select_row(browser->playlist_list(), QStringLiteral("Fredag"));
                    asked_to_share = true;
                    browser->share_button()->click();
                } else if (auto *box = qobject_cast<QMessageBox *>(modal)) {
                    unexpected = box->text();
                    box->reject();
                }
            });
            anna.window->playlist_panel()->load_button()->click();
            QVERIFY2(unexpected.isEmpty(), qPrintable(unexpected));
            QVERIFY(invited);
        }

        // Bo fetches the shared list from the browser; it is loaded linked and shows the
        // server's version.
        {
            QSignalSpy pulled(bo.window->playlist_store(), &PlaylistStore::linked_pull_finished);
            bool fetched = false;
            QStringList boxes;
            fixtures::ModalAnswerer user;
            user.every_look<QWidget>([&](QWidget *modal) {
                if (auto *choice = qobject_cast<QInputDialog *>(modal)) {
                    choice->accept();
                } else if (auto *box = qobject_cast<QMessageBox *>(modal)) {
                    boxes << box->windowTitle();
                    box->accept();
                } else if (auto *browser = qobject_cast<PlaylistBrowserDialog *>(modal)) {
                    // The fetch answers in the background; the browser closes after it.
                    if (!boxes.isEmpty()) {
                        browser->reject();
                    } else if (!fetched) {
                        fetched = true;
                        browser->fetch_button()->click();
                    }
                }
            });
            bo.window->playlist_panel()->load_button()->click();
            QCOMPARE(boxes, QStringList{QStringLiteral("Linket")});
            QTRY_VERIFY_WITH_TIMEOUT(!pulled.isEmpty(), 10000);
            QCOMPARE(pulled.constLast().at(1).toBool(), true);
        }
        QCOMPARE(bo.model()->title(), QStringLiteral("DANSELISTE — FREDAG 🔗"));
        QCOMPARE(bo.titles(), QStringList({"Alpha", "Beta"}));
        QCOMPARE(bo.window->playlist_store()->save_state(),
                 QStringLiteral("✓ indlæst — 2 sange fundet lokalt  (view)"));
        QVERIFY(!bo.window->playlist_panel()->save_button()->isEnabled());
        QCOMPARE(bo.window->playlist_panel()->save_button()->toolTip(),
                 QStringLiteral("Du har kun læse-adgang til denne delte liste"));
        // Bo's own copies of the songs, with their files.
        QVERIFY(!bo.model()->get_song(0)->file_missing);

        // Anna adds Gamma, saves and synchronises; Bo's next synchronisation brings it.
        anna.model()->append_song(anna.song(QStringLiteral("Gamma")));
        anna.window->playlist_panel()->save_button()->click();
        anna.window->playlist_store()->flush();
        QVERIFY(anna.sync_now());
        QCOMPARE(bo.titles(), QStringList({"Alpha", "Beta"}));
        QVERIFY(bo.sync_now());
        QCOMPARE(bo.titles(), QStringList({"Alpha", "Beta", "Gamma"}));
        QVERIFY(!bo.model()->get_song(2)->file_missing);

        // For looking at it: with QUAVERA_SCREENSHOT_DIR set, Bo's window online and then
        // offline, in both themes.
        if (!qEnvironmentVariableIsEmpty("QUAVERA_SCREENSHOT_DIR")) {
            const QDir out(qEnvironmentVariable("QUAVERA_SCREENSHOT_DIR"));
            bo.window->resize(1280, 760);
            for (const QString &state : {QStringLiteral("online"), QStringLiteral("offline")}) {
                if (state == QLatin1String("offline"))
                    bo.window->online_action()->trigger();
                for (const bool dark : {true, false}) {
                    apply_theme(qApp, dark);
                    QTest::qWait(50);
                    bo.window->grab().save(out.filePath(
                        QStringLiteral("window_%1_%2.png").arg(state, dark ? "dark" : "light")));
                }
            }
            apply_theme(qApp, true);
        }
    }
};

QTEST_MAIN(TestLinkedE2e)
#include "test_linked_e2e.moc"
