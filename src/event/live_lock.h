#pragma once

#include <QString>

#include <functional>

// Every action that would stop or replace the song in the hall.
enum class LiveAction {
    // The demo button or D: a demo restarts the loaded song.
    Demo,
    // "START EVENT": the statuses go back and the first entry is loaded in place of the song.
    StartEvent,
    // The library's "Afspil": another song in the hall.
    LibraryPlay,
    // A saved list (or a linked one) in place of the dance list.
    LoadList,
    // "Ny": an empty dance list.
    NewList,
    // An imported playlist in place of the dance list.
    ImportReplace,
    // Quitting the program.
    Quit,
};

// While music plays in the hall nothing the DJ does by accident may stop it. Each action of
// LiveAction comes here before it acts: with the hall silent it goes ahead; while music
// plays it is refused outright (a demo) or it asks, with No as the default answer, and goes
// ahead only on Yes. The one place that says which action is refused and which asks.
class LiveLock {
public:
    enum class Rule { Refuse, Ask };
    // What asking looks like: a question with Yes and No, No the default; true on Yes.
    using Asker = std::function<bool(LiveAction action, const QString &title, const QString &text)>;
    // What refusing looks like (a status message saying why).
    using Refuser = std::function<void(const QString &why)>;

    explicit LiveLock(std::function<bool()> music_playing);

    void set_asker(Asker asker) { _ask = std::move(asker); }
    void set_refuser(Refuser refuser) { _refuse = std::move(refuser); }

    static Rule rule(LiveAction action);
    // The question's title and text; subject is what the action brings (a song's title).
    static QString title(LiveAction action);
    static QString question(LiveAction action, const QString &subject = {});
    // Why a refused action does nothing (a status message, a tooltip).
    static QString refused_text(LiveAction action);

    bool music_playing() const { return _music_playing && _music_playing(); }
    // True when the action may go ahead now.
    bool allow(LiveAction action, const QString &subject = {}) const;

private:
    std::function<bool()> _music_playing;
    Asker _ask;
    Refuser _refuse;
};
