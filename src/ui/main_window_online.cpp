// The window's side of the online session: the connection label and the menu's two commands,
// the start-up's automatic login, and what a synchronisation changes in what the window holds.
#include "event/event_controller.h"
#include "event/playlist_model.h"
#include "event/playlist_store.h"
#include "event/startup_sequence.h"
#include "online/online_session.h"
#include "translations/translations.h"
#include "ui/main_window.h"
#include "ui/playlist/playlist_panel.h"

#include <QAction>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>

using translations::_;

void MainWindow::_connect_online_session()
{
    connect(_session, &OnlineSession::status_message, this, &MainWindow::_set_status);
    connect(_session, &OnlineSession::online_changed, this, &MainWindow::_show_online_state);
    connect(_session, &OnlineSession::songs_rekeyed, this, &MainWindow::_on_songs_rekeyed);
    connect(_online_action, &QAction::triggered, _session, &OnlineSession::go_online);
    connect(_sync_action, &QAction::triggered, _session, &OnlineSession::manual_sync);
    connect(_startup, &StartupSequence::password_loaded, _session, &OnlineSession::set_password);
    connect(_startup, &StartupSequence::auto_login_due, _session, &OnlineSession::auto_login);
    // A login over plain http to another machine waits for the user's yes, once a session.
    _session->set_plain_http_consent([this](const QString &url) {
        const QString question = _("online.unencrypted", {{QStringLiteral("url"), url}}) +
                                 QStringLiteral("\n\n") + _("online.unencrypted_ask");
        return QMessageBox::question(this, _("online.unencrypted_title"), question,
                                     QMessageBox::Yes | QMessageBox::No,
                                     QMessageBox::No) == QMessageBox::Yes;
    });
    // A saved settings dialog gives the next login its user, password and address.
    connect(this, &MainWindow::settings_applied, _session, &OnlineSession::set_settings);
    // A change of the dance list goes to the bound list's rows and the live view at once,
    // and, when the user made it, to the service once the list has been quiet for a while
    // (what a synchronisation's own answer changed must not start the next one).
    connect(_playlist_panel, &PlaylistPanel::playlist_edited, _session,
            &OnlineSession::playlist_changed);
    connect(_playlist_panel, &PlaylistPanel::playlist_changed, _controller,
            &EventController::_sync_event_status_to_playlist);
    // The live status and the shared lists go to the server the session signed in to, with
    // its token.
    const CredentialsProvider credentials = [session = QPointer<OnlineSession>(_session)] {
        return session ? session->credentials() : OnlineCredentials{};
    };
    _controller->set_credentials_provider(credentials);
    _playlist_panel->set_online_credentials(credentials);
    connect(_playlist_panel, &PlaylistPanel::sync_requested, _session, &OnlineSession::manual_sync);

    // What a synchronisation brought shows in a list not yet used.
    connect(_session, &OnlineSession::sync_finished, _playlist_store, [this](bool ok) {
        if (ok)
            _playlist_store->reload_after_sync();
    });
    _show_online_state();
}

void MainWindow::_show_online_state()
{
    _conn_label->setText(_session->label_text());
    _conn_label->setStyleSheet(_session->label_style());
    _online_action->setText(_session->toggle_text());
}

void MainWindow::_on_songs_rekeyed(const QHash<QString, QString> &song_id_map)
{
    // The list's next save must name the songs by the ids the database now has.
    _playlist_store->follow_song_ids(song_id_map);
    _reload_library();
}
