/*
 * Serves a public live view of a playlist found by its slug: one function builds a JSON snapshot
 * from the database, the other returns a fixed HTML page. The page works out its own address in
 * the browser, fetches a snapshot from "/state" below it and takes later ones from "/events",
 * drawing both with the same script. The JSON keys and status words are therefore a contract
 * between the C++ and the script, and have to change together. Nothing is kept in memory between
 * calls.
 */
#include "server/live_page.h"

#include "server/server_store.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSqlQuery>

namespace live_page {

namespace {

// 6 * 3600 * 1000 = 21,600,000 ms, so a state counts as live for six hours after its last update.
constexpr qint64 ACTIVE_MS = 6LL * 3600 * 1000;

// A field the row lacks is left out of the result, because QJsonObject does not store undefined
// values; the page's script copes with absent fields.
QJsonValue brief(const QJsonObject &row)
{
    return QJsonObject{{QStringLiteral("title"), row.value(QLatin1String("title"))},
                       {QStringLiteral("artist"), row.value(QLatin1String("artist"))},
                       {QStringLiteral("dance"), row.value(QLatin1String("dance"))},
                       {QStringLiteral("is_workshop"), row.value(QLatin1String("is_workshop"))}};
}

}  // namespace

// An empty object means that the slug was unusable or that no undeleted playlist has it; the
// caller can't tell these apart.
QJsonObject state(const QString &slug)
{
    // Rejected before the database is asked; a slug of exactly 64 UTF-16 units still passes.
    if (slug.isEmpty() || slug.size() > 64)
        return {};
    // The LEFT JOIN keeps a playlist that has no live_state row: its state columns are then null,
    // which gives an empty song list, time 0 and seq 0, so it is reported as inactive rather than
    // unknown. The columns are read by position below, so their order matters.
    QSqlQuery query = server_store::run(
        QStringLiteral("SELECT p.name, l.state_json, l.updated_ms, l.seq FROM playlists p LEFT "
                       "JOIN live_state l ON l.playlist_id = p.id WHERE p.live_slug = ? AND "
                       "p.deleted = 0"),
        {slug});
    if (!query.next())
        return {};
    // Null or malformed JSON ends up as an empty array, and both loops below are then skipped.
    const QJsonArray songs = QJsonDocument::fromJson(query.value(1).toString().toUtf8()).array();
    const qint64 updated = query.value(2).toLongLong();
    // The entry playing now, else none; the next is the first pending entry after it (or
    // after the last one that ended).
    qsizetype current = -1;
    qsizetype last_done = -1;
    // No early exit: if several entries are marked as playing, the last one wins, and last_done
    // may lie beyond current.
    for (qsizetype i = 0; i < songs.size(); ++i) {
        const QString status = songs.at(i).toObject().value(QLatin1String("status")).toString();
        if (status == QLatin1String("playing"))
            current = i;
        else if (status == QLatin1String("played") || status == QLatin1String("skipped"))
            last_done = i;
    }
    qsizetype next = -1;
    // With played, playing, pending the search starts at max(1, 0) + 1 = 2. If nothing has
    // started, both are -1 and it starts at 0. Pending entries before that point are passed over.
    for (qsizetype i = std::max(current, last_done) + 1; i < songs.size(); ++i) {
        if (songs.at(i).toObject().value(QLatin1String("status")).toString() ==
            QLatin1String("pending")) {
            next = i;
            break;
        }
    }
    // A state exactly six hours old is already inactive.
    const bool active = updated > 0 && server_store::now_ms() - updated < ACTIVE_MS;
    // When inactive, current and next are null even if an entry is still marked as playing, which
    // makes the page hide both boxes. The full list is sent regardless.
    return QJsonObject{{QStringLiteral("name"), query.value(0).toString()},
                       {QStringLiteral("seq"), query.value(3).toLongLong()},
                       {QStringLiteral("updated_ms"), updated},
                       {QStringLiteral("active"), active},
                       {QStringLiteral("current"), active && current >= 0
                                                       ? brief(songs.at(current).toObject())
                                                       : QJsonValue()},
                       {QStringLiteral("next"),
                        active && next >= 0 ? brief(songs.at(next).toObject()) : QJsonValue()},
                       {QStringLiteral("songs"), songs}};
}

// The page is the same for every playlist. Its script ignores a state whose seq is below the last
// one shown, so a slow "/state" answer with seq 6 can't overwrite an event with seq 7; an equal
// seq is drawn again. The active flag is not recomputed in the browser, so an open page changes to
// idle only when a new state arrives.
QByteArray html()
{
    // Every text from the state is put in with textContent, never as markup.
    return QByteArrayLiteral(R"HTML(<!DOCTYPE html>
<html lang="da">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>Live</title>
<style>
body { margin: 0; font-family: sans-serif; background: #16181d; color: #e8e8e8; }
main { max-width: 44rem; margin: 0 auto; padding: 1rem; }
h1 { font-size: 1.3rem; margin: 0 0 1rem; }
.now, .next { border-radius: 10px; padding: 0.8rem 1rem; margin-bottom: 0.8rem; }
.now { background: #1f4d2b; }
.next { background: #283041; }
.label { font-size: 0.8rem; text-transform: uppercase; opacity: 0.75; }
.dance { font-size: 1.6rem; font-weight: bold; margin: 0.2rem 0; }
.song { opacity: 0.9; }
.ws { display: inline-block; font-size: 0.75rem; background: #b8860b; color: #111;
      border-radius: 4px; padding: 0 0.4rem; margin-left: 0.4rem; vertical-align: middle; }
ol { padding-left: 1.6rem; }
li { padding: 0.25rem 0; }
li.played, li.skipped { opacity: 0.45; }
li.skipped .t { text-decoration: line-through; }
li.playing { color: #7fe08f; font-weight: bold; }
.idle { opacity: 0.7; font-style: italic; }
</style>
</head>
<body>
<main>
<h1 id="name"></h1>
<div id="idle" class="idle" hidden>Ingen aktiv dans</div>
<div id="now" class="now" hidden><div class="label">Nu</div><div class="dance"></div><div class="song"></div></div>
<div id="next" class="next" hidden><div class="label">Næste</div><div class="dance"></div><div class="song"></div></div>
<ol id="list"></ol>
</main>
<script>
"use strict";
function fill(box, item) {
  if (!item) { box.hidden = true; return; }
  box.hidden = false;
  const dance = box.querySelector(".dance");
  dance.textContent = item.dance || item.title || "";
  if (item.is_workshop) {
    const mark = document.createElement("span");
    mark.className = "ws"; mark.textContent = "Workshop";
    dance.appendChild(mark);
  }
  box.querySelector(".song").textContent =
    (item.title || "") + (item.artist ? " \u2014 " + item.artist : "");
}
let seen = -1;
function show(state) {
  if (typeof state.seq === "number" && state.seq < seen) return;
  seen = state.seq;
  document.getElementById("name").textContent = state.name || "";
  document.title = state.name || "Live";
  document.getElementById("idle").hidden = !!state.active;
  fill(document.getElementById("now"), state.current);
  fill(document.getElementById("next"), state.next);
  const list = document.getElementById("list");
  list.textContent = "";
  for (const song of state.songs || []) {
    const li = document.createElement("li");
    li.className = song.status || "pending";
    const t = document.createElement("span");
    t.className = "t";
    t.textContent = (song.dance ? song.dance + ": " : "") + (song.title || "") +
                    (song.artist ? " \u2014 " + song.artist : "");
    li.appendChild(t);
    if (song.is_workshop) {
      const mark = document.createElement("span");
      mark.className = "ws"; mark.textContent = "Workshop";
      li.appendChild(mark);
    }
    list.appendChild(li);
  }
}
const base = location.pathname.replace(/\/+$/, "");
fetch(base + "/state").then(r => r.ok ? r.json() : null).then(s => { if (s) show(s); });
const events = new EventSource(base + "/events");
events.onmessage = e => { try { show(JSON.parse(e.data)); } catch (err) {} };
</script>
</body>
</html>
)HTML");
}

}  // namespace live_page
