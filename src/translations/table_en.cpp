/*
 * Supplies the English interface texts as one ordered list of key and text pairs, built on the
 * first call and shared by reference from then on. The lookup code in translations.cpp turns the
 * list into a hash for finding a text by key, and also walks the list itself when it matches level
 * names. A text is fetched by its exact key, and its placeholders are filled in afterwards from
 * named values, so both the keys and the names in braces are a contract with the calling code. The
 * rows hold plain pointers to string literals, which live as long as the program.
 */
#include "translations/tables.h"

namespace translations {

// Same keys in the same order as the Danish table; placeholders are kept by name.
const Table &english_table()
{
    // A key should occur once: the index is filled row by row, so a later duplicate would replace
    // the earlier text. A misspelt key shows up on screen as the key itself. Names in braces may
    // hold letters, digits and underscores and must match the caller's value names exactly, or the
    // braces stay in the text. Singular and plural are separate keys because filling in a number
    // does not choose between them. Keys under "level." are in the form translate_level builds,
    // lower case with underscores and no Danish letters: "Let øvet" becomes "let_ovet" and shows
    // "Easy".
    static const Table table = {
        // app
        {"app.title", "Quavera Player"},
        {"app.ready", "Ready"},
        {"app.no_song", "—"},
        {"app.playlist_done", "The dance list is finished"},
        {"app.no_dance_tagged", "no dances tagged"},

        // menu
        {"menu.file", "File"},
        {"menu.go_online", "● Go online"},
        {"menu.go_offline", "● Go offline"},
        {"menu.settings", "Settings..."},
        {"menu.quit", "Quit"},

        // library
        {"library.title", "LIBRARY"},
        {"library.search", "Search in title, artist, album, dance..."},
        {"library.songs", "{count} songs"},
        {"library.song", "{count} song"},
        {"library.results", "{count} results for \"{query}\""},
        {"library.result", "{count} result for \"{query}\""},
        {"library.btn_bpm", "♩  BPM analysis"},
        {"library.btn_manage", "⚙  Folders"},
        {"library.bpm_scanning", "♩  {done}/{total} analysed..."},
        {"library.bpm_all_done", "✓  {count} analysed"},
        {"library.missing", "⚠  {title}"},
        {"library.no_dance", "— no dance —"},
        {"library.ctx_add", "Add to dance list"},
        {"library.ctx_play", "Play"},
        {"library.ctx_tags", "✎  Edit dance tags..."},
        {"library.ctx_bpm", "♩  Analyse BPM"},
        {"library.ctx_send", "Send to"},
        {"library.ctx_mail", "✉  Send as mail"},
        {"library.btn_danse", "Dances"},

        // folders
        {"folders.title", "Music folders"},
        {"folders.active", "Active"},
        {"folders.note",
         "Add or remove music folders. File scanning starts automatically when the window closes."},
        {"folders.btn_add", "＋  Add folder"},
        {"folders.btn_remove", "✕  Remove"},
        {"folders.btn_scan", "Scan now"},
        {"folders.btn_close", "Close"},
        {"folders.never_scanned", "—"},
        {"folders.not_found", "⚠ folder not found"},
        {"folders.songs_count", "{count} songs  ·  last scanned: {last}  ·  {no_bpm} without BPM"},
        {"folders.confirm_remove",
         "Remove:\n{path}\n\nAll songs from this folder are deleted from the database.\n"
         "Dance tags and playlists are kept."},

        // playlist
        {"playlist.title", "DANCE LIST"},
        {"playlist.new_title", "DANCE LIST — NEW"},
        {"playlist.btn_new", "✚  New"},
        {"playlist.btn_save", "💾  Save as..."},
        {"playlist.btn_load", "📂  Load..."},
        {"playlist.btn_start", "▶  START EVENT"},
        {"playlist.progress", "{played} / {total} played"},
        {"playlist.not_saved", "● not saved"},
        {"playlist.saved", "✓ saved"},
        {"playlist.save_error", "⚠ save error"},
        {"playlist.restored", "✓ restored"},
        {"playlist.saved_as", "✓ saved as \"{name}\""},
        {"playlist.name_prompt", "Name:"},
        {"playlist.name_dialog", "Save dance list"},
        {"playlist.load_dialog", "Load dance list"},
        {"playlist.load_choose", "Choose a list first."},
        {"playlist.empty", "The dance list is empty."},
        {"playlist.no_lists", "No saved dance lists."},
        {"playlist.confirm_new", "Clear the current list and start over?"},
        {"playlist.confirm_event", "This resets all statuses in the dance list.\nContinue?"},
        {"playlist.ready", "Ready: {title} — press ▶ to start"},
        {"playlist.done", "— Dance list finished —"},
        {"playlist.event_ready", "Event ready — press ▶ to start"},
        {"playlist.added", "Added to dance list: {title}"},
        {"playlist.ctx_play", "▶  Play this"},
        {"playlist.ctx_skip", "—  Skip"},
        {"playlist.ctx_unplay", "↺  Set to not played"},
        {"playlist.ctx_played", "✓  Set to played"},
        {"playlist.ctx_remove", "✕  Remove from list"},

        // player
        {"player.no_song", "—"},
        {"player.loaded", "Loaded: {title}"},
        {"player.vol", "VOL"},
        {"player.demo_btn", "▶\n{seconds} SEC"},
        {"player.event_resumed", "Event resumed at: {title} — press ▶"},
        {"player.btn_prev", "⏮"},
        {"player.btn_play", "▶"},
        {"player.btn_stop", "■"},
        {"player.btn_next", "⏭"},
        {"player.btn_demo", "Demo"},

        // settings
        {"settings.title", "Settings"},
        {"settings.tab_appearance", "Appearance"},
        {"settings.tab_playback", "Playback"},
        {"settings.tab_mail", "Mail"},
        {"settings.tab_online", "Online"},
        {"settings.tab_language", "Language"},
        {"settings.btn_save", "💾  Save settings"},
        {"settings.btn_cancel", "Cancel"},
        {"settings.dark_theme", "Start with the dark theme"},
        {"settings.theme_note",
         "You can always switch the theme while the program runs with the top-bar button."},
        {"settings.demo_group", "Demo (▶ N SEC button)"},
        {"settings.demo_length", "Demo length:"},
        {"settings.demo_fade", "Fade-out:"},
        {"settings.demo_suffix", "  seconds"},
        {"settings.fade_suffix", "  seconds  (0 = no fade)"},
        {"settings.demo_note",
         "The demo plays the beginning of the song so the organiser can confirm\n"
         "that it is the right song and dance before the event starts.\n"
         "The fade-out is added on top of the demo length and fades logarithmically."},
        {"settings.mail_group", "Mail client"},
        {"settings.mail_label", "Client:"},
        {"settings.mail_path", "Path:"},
        {"settings.mail_auto", "Auto-detect (Thunderbird → Outlook → mailto:)"},
        {"settings.mail_tb", "Thunderbird"},
        {"settings.mail_ol", "Outlook (Windows)"},
        {"settings.mail_custom", "Custom path"},
        {"settings.mail_mailto", "mailto: only (no attachment)"},
        {"settings.mail_note",
         "With Thunderbird and Outlook a new compose window opens with the file attached.\n"
         "mailto: opens the default mail program but without an automatic attachment."},
        {"settings.online_group", "Account"},
        {"settings.auto_login", "Log in automatically when the program starts"},
        {"settings.username", "Username:"},
        {"settings.password", "Password:"},
        {"settings.password_warn", "⚠  The password is stored locally on this computer.\n"
                                   "Only use this on a personal machine."},
        {"settings.lang_group", "Language"},
        {"settings.lang_label", "Program language:"},
        {"settings.lang_note", "The language is applied the next time the program starts."},
        {"settings.saved", "Settings saved"},

        // tags
        {"tags.title", "Edit tags — {title}"},
        {"tags.can_write", "✓ Dances are written to the file"},
        {"tags.cant_write", "⚠ This format does not support writing to the file"},
        {"tags.hint", "Type a dance name — suggestions are shown as 'Name / Level'. "
                      "Choose from the list to get the level automatically."},
        {"tags.dances", "Dances"},
        {"tags.alts", "Alternative dances"},
        {"tags.btn_add", "Add"},
        {"tags.btn_save", "💾  Save tags"},
        {"tags.btn_cancel", "Cancel"},
        {"tags.new_dance", "Search dance or choreographer..."},
        {"tags.new_alt", "Search dance..."},
        {"tags.note", "Search among existing dances:"},
        {"tags.warn_file", "Saved in the database, but could not write to the mp3 file.\n"
                           "(The file does not support dance tags)"},
        {"tags.error", "Saved in the database, but writing to the file failed:\n{error}"},
        {"tags.no_level", "— no level —"},

        // level
        {"level.none", "— no level —"},
        {"level.beginner", "Beginner"},
        {"level.let_ovet", "Easy"},
        {"level.easy", "Easy"},
        {"level.ovet", "Intermediate"},
        {"level.intermediate", "Intermediate"},
        {"level.erfaren", "Experienced"},
        {"level.experienced", "Experienced"},
        {"level.ekspert", "Expert"},
        {"level.expert", "Expert"},

        // online
        {"online.logging_in", "Logging in..."},
        {"online.logged_in", "Logged in as {username}"},
        {"online.auto_login_fail", "Login failed: {error}"},
        {"online.logged_out", "Offline — working locally"},
        {"online.syncing", "Synchronising..."},
        {"online.synced", "✓ Synchronised — {count} songs"},

        // scan
        {"scan.preparing", "Preparing scan..."},
        {"scan.scanning", "Scanning libraries in the background..."},
        {"scan.scanning_count", "Scanning {done}/{total} — {file}"},
        {"scan.done", "Scan finished — {count} files"},
        {"scan.error", "Scan error {file}: {error}"},
        {"scan.folder_missing", "The folder does not exist: {path}"},

        // error
        {"error.title", "Error"},
        {"error.db_init", "Could not initialise the database: {error}"},
        {"error.folder_remove", "Could not remove: {error}"},
        {"error.save_tags", "Could not save: {error}"},

        // mail
        {"mail.thunderbird_ok", "Thunderbird opened with {filename} attached"},
        {"mail.outlook_ok", "Outlook opened with {filename} attached"},
        {"mail.fallback", "No known mail client found — opened mailto: (without attachment)"},
        {"mail.file_missing", "The file was not found — cannot send mail"},

        // btn
        {"btn.ok", "OK"},
        {"btn.cancel", "Cancel"},
        {"btn.close", "Close"},
        {"btn.yes", "Yes"},
        {"btn.no", "No"},

        // dialog
        {"dialog.confirm", "Confirm"},

        // Beyond the original keys above, in the Danish table's order.
        {"app.offline", "● OFFLINE"},
        {"app.theme_light", "☀  LIGHT THEME"},
        {"app.theme_dark", "● DARK THEME"},
        {"app.library_song", "Library: {count} song"},
        {"app.library_songs", "Library: {count} songs"},
        {"menu.sync_now", "↕  Sync now"},
        {"menu.dances", "Dances"},
        {"menu.new_dance", "New dance..."},
        {"menu.new_dance_tip", "Create a dance in the database without linking it to music"},
        {"library.btn_refresh", "↻  Refresh"},
        {"library.refresh_tip", "Reload the library from the database"},
        {"library.manage_tip", "Add, remove and scan music folders"},
        {"library.include_alt", "Incl. alt."},
        {"library.include_alt_tip", "Also search alternative dances"},
        {"library.drag_hint", "drag to the dance list →"},
        {"playlist.title_named", "DANCE LIST — {name}"},
        {"playlist.new_name", "NEW"},
        {"playlist.new_tip", "Create a new, empty dance list"},
        {"playlist.save_as_tip", "Save the current list under a name"},
        {"playlist.btn_save_current", "💾  Save"},
        {"playlist.save_tip", "Save changes to the loaded list"},
        {"playlist.save_named_tip", "Save changes to '{name}'"},
        {"playlist.read_only_tip", "You only have read access to this shared list"},
        {"playlist.load_tip", "Load a previously saved dance list"},
        {"playlist.btn_offline", "⬤  Offline check"},
        {"playlist.offline_tip", "Check whether every song is available on this machine"},
        {"playlist.start_tip", "Reset all statuses and get ready for the event"},
        {"playlist.btn_info", "ℹ"},
        {"playlist.info_tip", "Dance list info: total time, pauses and more"},
        {"playlist.start_dialog", "Start event"},
        {"playlist.new_dialog", "New dance list"},
        {"playlist.save_dialog", "Save"},
        {"playlist.loaded", "✓ loaded"},
        {"playlist.loaded_repaired", "✓ loaded — {repaired} songs found locally"},
        {"playlist.saved_synced", "✓ saved and synchronised"},
        {"playlist.load_failed", "Could not load the list: {error}"},
        {"playlist.dropped", "Added: {title}"},
        {"playlist.available_locally", "Available locally"},
        {"playlist.not_found_locally", "Not found locally"},
    };
    // The index in translations.cpp keeps the address of this object, so it has to be a reference
    // to something that outlives the index. Returning a copy instead would leave that address
    // pointing at a destroyed temporary.
    return table;
}

}  // namespace translations
