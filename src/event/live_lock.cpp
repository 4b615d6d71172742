/*
 * Decides whether an action may disturb the music: allow lets everything through in silence, and
 * otherwise follows the action's rule, refusing with a message or asking and passing on the
 * answer. The texts are looked up by action, and the asking and refusing themselves are left to
 * the functions set from outside.
 */
#include "event/live_lock.h"

#include "translations/translations.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcLiveLock, "event.live_lock")

using translations::_;

// An empty function counts as silence, so allow would then let every action through.
LiveLock::LiveLock(std::function<bool()> music_playing) : _music_playing(std::move(music_playing))
{
}

LiveLock::Rule LiveLock::rule(LiveAction action)
{
    // A demo is for a song that is not playing; there is nothing to ask.
    return action == LiveAction::Demo ? Rule::Refuse : Rule::Ask;
}

QString LiveLock::title(LiveAction action)
{
    // There is no default case, so a compiler can warn when a new action lacks a title.
    switch (action) {
    case LiveAction::Demo:
        return _("player.btn_demo");
    case LiveAction::StartEvent:
        return _("playlist.start_dialog");
    case LiveAction::LibraryPlay:
        return _("library.play_playing_title");
    case LiveAction::LoadList:
    case LiveAction::ImportReplace:
        return _("playlist.load_dialog");
    case LiveAction::NewList:
        return _("playlist.new_dialog");
    case LiveAction::Quit:
        return _("app.quit_playing_title");
    }
    return {};
}

QString LiveLock::question(LiveAction action, const QString &subject)
{
    switch (action) {
    case LiveAction::Demo:
        // allow does not get here for a demo, whose rule refuses first; a direct caller gets the
        // refusal text.
        return refused_text(action);
    case LiveAction::StartEvent:
        return _("live.start_event");
    case LiveAction::LibraryPlay:
        return _("library.play_playing", {{QStringLiteral("title"), subject}});
    case LiveAction::LoadList:
    case LiveAction::ImportReplace:
        return _("live.replace_list");
    case LiveAction::NewList:
        return _("live.new_list");
    case LiveAction::Quit:
        return _("app.quit_playing");
    }
    return {};
}

QString LiveLock::refused_text(LiveAction action)
{
    // A demo is the one action with the Refuse rule, so one text serves.
    Q_UNUSED(action);
    return _("live.demo_locked");
}

bool LiveLock::allow(LiveAction action, const QString &subject) const
{
    if (!music_playing())
        return true;
    if (rule(action) == Rule::Refuse) {
        qCInfo(lcLiveLock, "Afvist mens musikken spiller: %s", qUtf8Printable(title(action)));
        // Without a refuser the action is still refused, only silently.
        if (_refuse)
            _refuse(refused_text(action));
        return false;
    }
    // Without a way to ask, the music wins.
    const bool yes = _ask && _ask(action, title(action), question(action, subject));
    qCInfo(lcLiveLock, "Spurgt mens musikken spiller: %s — %s", qUtf8Printable(title(action)),
           yes ? "ja" : "nej");
    return yes;
}
