/*
 * Supplies the Danish wording of the user interface as one constant table of pairs, a dotted key
 * and the text to show for it. The table is built on the first call of its accessor, and later
 * calls hand out the same object. Nothing is filled in or formatted here: names in braces stay in
 * the text as placeholders for whoever shows it. The part of a key before the dot names its group,
 * and some groups appear twice, since further texts for the window and panels follow after the
 * first full set.
 */
#include "translations/tables.h"

namespace translations {

// Danish is the program's own language: most of these texts are also shown directly by the
// windows, and every key here has its English counterpart in table_en.cpp, in the same order.
const Table &danish_table()
{
    // A placeholder such as {count} is part of the contract with the code that fills it, so
    // translate around it and keep its name and braces unchanged. Singular and plural are separate
    // keys: library.song has \"sang\" and library.songs has \"sange\". Some levels have a Danish
    // and an English key for one text, as level.let_ovet and level.easy both give \"Let øvet\";
    // change such pairs together. Literals in a row join with nothing between them, so a text
    // spread over lines needs its own space or \\n at the join, and no comma there. Leading
    // spaces, as in settings.demo_suffix, are part of the text.
    static const Table table = {
        // app
        {"app.title", "Quavera Player"},
        {"app.ready", "Klar"},
        {"app.no_song", "—"},
        {"app.playlist_done", "Danselisten er afsluttet"},
        {"app.no_dance_tagged", "ingen danse tagget"},

        // menu
        {"menu.file", "Filer"},
        {"menu.go_online", "● Gå online"},
        {"menu.go_offline", "● Gå offline"},
        {"menu.settings", "Indstillinger..."},
        {"menu.quit", "Afslut"},

        // library
        {"library.title", "BIBLIOTEK"},
        {"library.search", "Søg i titel, artist, album, dans..."},
        {"library.songs", "{count} sange"},
        {"library.song", "{count} sang"},
        {"library.results", "{count} resultater for \"{query}\""},
        {"library.result", "{count} resultat for \"{query}\""},
        {"library.btn_bpm", "♩  BPM-analyse"},
        {"library.btn_manage", "⚙  Mapper"},
        {"library.bpm_scanning", "♩  {done}/{total} analyseret..."},
        {"library.bpm_all_done", "✓  {count} analyseret"},
        {"library.missing", "⚠  {title}"},
        {"library.no_dance", "— ingen dans —"},
        {"library.ctx_add", "Tilføj til danseliste"},
        {"library.ctx_play", "Afspil"},
        {"library.ctx_tags", "✎  Rediger dans-tags..."},
        {"library.ctx_bpm", "♩  Analysér BPM"},
        {"library.ctx_send", "Send til"},
        {"library.ctx_mail", "✉  Send som mail"},
        {"library.btn_danse", "Danse"},

        // folders
        {"folders.title", "Musikmapper"},
        {"folders.active", "Aktiv"},
        {"folders.note",
         "Tilføj eller fjern musikmapper. Fil-scanning starter automatisk når vinduet lukkes."},
        {"folders.btn_add", "＋  Tilføj mappe"},
        {"folders.btn_remove", "✕  Fjern"},
        {"folders.btn_scan", "Scan nu"},
        {"folders.btn_close", "Luk"},
        {"folders.never_scanned", "—"},
        {"folders.not_found", "⚠ mappe ikke fundet"},
        {"folders.songs_count", "{count} sange  ·  senest scannet: {last}  ·  {no_bpm} uden BPM"},
        {"folders.confirm_remove",
         "Fjern:\n{path}\n\nAlle sange fra denne mappe slettes fra databasen.\n"
         "Dans-tags og playlister bevares."},

        // playlist
        {"playlist.title", "DANSELISTE"},
        {"playlist.new_title", "DANSELISTE — NY"},
        {"playlist.btn_new", "✚  Ny"},
        {"playlist.btn_save", "💾  Gem som..."},
        {"playlist.btn_load", "📂  Hent..."},
        {"playlist.btn_start", "▶  START EVENT"},
        {"playlist.progress", "{played} / {total} afspillet"},
        {"playlist.not_saved", "● ikke gemt"},
        {"playlist.saved", "✓ gemt"},
        {"playlist.save_error", "⚠ gemfejl"},
        {"playlist.restored", "✓ gendannet"},
        {"playlist.saved_as", "✓ gemt som \"{name}\""},
        {"playlist.name_prompt", "Navn:"},
        {"playlist.name_dialog", "Gem danseliste"},
        {"playlist.load_dialog", "Hent danseliste"},
        {"playlist.load_choose", "Vælg en liste først."},
        {"playlist.empty", "Danselisten er tom."},
        {"playlist.no_lists", "Ingen gemte danselister."},
        {"playlist.confirm_new", "Ryd den aktuelle liste og start forfra?"},
        {"playlist.confirm_event", "Dette nulstiller alle statusser i danselisten.\nFortsæt?"},
        {"playlist.ready", "Klar: {title} — tryk ▶ for at starte"},
        {"playlist.done", "— Danseliste afsluttet —"},
        {"playlist.event_ready", "Event klar — tryk ▶ for at starte"},
        {"playlist.added", "Tilføjet til danseliste: {title}"},
        {"playlist.ctx_play", "▶  Afspil denne"},
        {"playlist.ctx_skip", "—  Spring over"},
        {"playlist.ctx_unplay", "↺  Sæt til ikke afspillet"},
        {"playlist.ctx_played", "✓  Sæt til afspillet"},
        {"playlist.ctx_remove", "✕  Fjern fra liste"},

        // player
        {"player.no_song", "—"},
        {"player.loaded", "Indlæst: {title}"},
        {"player.vol", "VOL"},
        {"player.demo_btn", "▶\n{seconds} SEK"},
        {"player.event_resumed", "Event genoptaget ved: {title} — tryk ▶"},
        {"player.btn_prev", "⏮"},
        {"player.btn_play", "▶"},
        {"player.btn_stop", "■"},
        {"player.btn_next", "⏭"},
        {"player.btn_demo", "Forspil"},

        // settings
        {"settings.title", "Indstillinger"},
        {"settings.tab_appearance", "Udseende"},
        {"settings.tab_playback", "Afspilning"},
        {"settings.tab_mail", "Mail"},
        {"settings.tab_online", "Online"},
        {"settings.tab_language", "Sprog"},
        {"settings.btn_save", "💾  Gem indstillinger"},
        {"settings.btn_cancel", "Annuller"},
        {"settings.dark_theme", "Start med mørkt tema"},
        {"settings.theme_note",
         "Du kan altid skifte tema mens programmet kører via topbar-knappen."},
        {"settings.demo_group", "Forspil (▶ N SEK knappen)"},
        {"settings.demo_length", "Forspil-længde:"},
        {"settings.demo_fade", "Fade-ud:"},
        {"settings.demo_suffix", "  sekunder"},
        {"settings.fade_suffix", "  sekunder  (0 = ingen fade)"},
        {"settings.demo_note",
         "Forspillet afspiller begyndelsen af sangen så arrangøren kan bekræfte\n"
         "at det er den rigtige sang og dans inden eventet starter.\n"
         "Fade-ud tilføjes oven i forspillets længde og fades logaritmisk."},
        {"settings.mail_group", "Mailklient"},
        {"settings.mail_label", "Klient:"},
        {"settings.mail_path", "Sti:"},
        {"settings.mail_auto", "Auto-detekter (Thunderbird → Outlook → mailto:)"},
        {"settings.mail_tb", "Thunderbird"},
        {"settings.mail_ol", "Outlook (Windows)"},
        {"settings.mail_custom", "Brugerdefineret sti"},
        {"settings.mail_mailto", "Kun mailto: (ingen vedhæftning)"},
        {"settings.mail_note",
         "Med Thunderbird og Outlook åbnes et nyt compose-vindue med filen vedhæftet.\n"
         "mailto: åbner standard-mailprogrammet men uden automatisk vedhæftning."},
        {"settings.online_group", "Konto"},
        {"settings.auto_login", "Log automatisk ind når programmet starter"},
        {"settings.username", "Brugernavn:"},
        {"settings.password", "Kodeord:"},
        {"settings.password_warn", "⚠  Kodeordet gemmes lokalt på denne computer.\n"
                                   "Brug kun dette på en personlig maskine."},
        {"settings.lang_group", "Sprog"},
        {"settings.lang_label", "Programsprog:"},
        {"settings.lang_note", "Sproget anvendes næste gang programmet startes."},
        {"settings.saved", "Indstillinger gemt"},

        // tags
        {"tags.title", "Rediger tags — {title}"},
        {"tags.can_write", "✓ Danse skrives til filen"},
        {"tags.cant_write", "⚠ Dette format understøtter ikke fil-skrivning"},
        {"tags.hint", "Skriv dansenavn — forslag vises som 'Navn / Niveau'. "
                      "Vælg fra listen for at få niveau automatisk."},
        {"tags.dances", "Danse"},
        {"tags.alts", "Alternativ-danse"},
        {"tags.btn_add", "Tilføj"},
        {"tags.btn_save", "💾  Gem tags"},
        {"tags.btn_cancel", "Annuller"},
        {"tags.new_dance", "Søg dans eller koreograf..."},
        {"tags.new_alt", "Søg dans..."},
        {"tags.note", "Søg blandt eksisterende danse:"},
        {"tags.warn_file", "Gemt i database, men kunne ikke skrive til mp3-filen.\n"
                           "(Filen understøtter ikke dans-tags)"},
        {"tags.error", "Gemt i database, men fejl ved skrivning til fil:\n{error}"},
        {"tags.no_level", "— intet niveau —"},

        // level
        {"level.none", "— intet niveau —"},
        {"level.beginner", "Begynder"},
        {"level.let_ovet", "Let øvet"},
        {"level.easy", "Let øvet"},
        {"level.ovet", "Øvet"},
        {"level.intermediate", "Øvet"},
        {"level.erfaren", "Erfaren"},
        {"level.experienced", "Erfaren"},
        {"level.ekspert", "Ekspert"},
        {"level.expert", "Ekspert"},

        // online
        {"online.logging_in", "Logger ind..."},
        {"online.logged_in", "Logget ind som {username}"},
        {"online.auto_login_fail", "Login fejlede: {error}"},
        {"online.logged_out", "Offline — arbejder lokalt"},
        {"online.syncing", "Synkroniserer..."},
        {"online.synced", "✓ Synkroniseret — {count} sange"},

        // scan
        {"scan.preparing", "Forbereder scanning..."},
        {"scan.scanning", "Scanner biblioteker i baggrunden..."},
        {"scan.scanning_count", "Scanner {done}/{total} — {file}"},
        {"scan.done", "Scanning færdig — {count} filer"},
        {"scan.error", "Scan fejl {file}: {error}"},
        {"scan.folder_missing", "Mappen findes ikke: {path}"},

        // error
        {"error.title", "Fejl"},
        {"error.db_init", "Kunne ikke initialisere databasen: {error}"},
        {"error.folder_remove", "Kunne ikke fjerne: {error}"},
        {"error.save_tags", "Kunne ikke gemme: {error}"},

        // mail
        {"mail.thunderbird_ok", "Thunderbird åbnet med {filename} vedh."},
        {"mail.outlook_ok", "Outlook åbnet med {filename} vedh."},
        {"mail.fallback", "Ingen kendt mailklient fundet — åbnet mailto: (uden vedhæftning)"},
        {"mail.file_missing", "Filen blev ikke fundet — kan ikke sende mail"},

        // btn
        {"btn.ok", "OK"},
        {"btn.cancel", "Annuller"},
        {"btn.close", "Luk"},
        {"btn.yes", "Ja"},
        {"btn.no", "Nej"},

        // dialog
        {"dialog.confirm", "Bekræft"},

        // Beyond the original keys above (which keep their order and values): the other
        // texts of the window and panels, group by group.
        {"app.offline", "● OFFLINE"},
        {"app.theme_light", "☀  LYS TEMA"},
        {"app.theme_dark", "● MØRKT TEMA"},
        {"app.library_song", "Bibliotek: {count} sang"},
        {"app.library_songs", "Bibliotek: {count} sange"},
        {"menu.sync_now", "↕  Synkroniser nu"},
        {"menu.dances", "Danse"},
        {"menu.new_dance", "Opret dans..."},
        {"menu.new_dance_tip", "Opret en dans i databasen uden at knytte den til musik"},
        {"library.btn_refresh", "↻  Opdater"},
        {"library.refresh_tip", "Opdater bibliotek fra database"},
        {"library.manage_tip", "Tilføj, fjern og scan musikbiblioteker"},
        {"library.include_alt", "Inkl. alt."},
        {"library.include_alt_tip", "Søg også i alternativ-danse"},
        {"library.drag_hint", "træk til danseliste →"},
        {"playlist.title_named", "DANSELISTE — {name}"},
        {"playlist.new_name", "NY"},
        {"playlist.new_tip", "Opret en ny tom danseliste"},
        {"playlist.save_as_tip", "Gem aktuel liste med et navn"},
        {"playlist.btn_save_current", "💾  Gem"},
        {"playlist.save_tip", "Gem ændringer til den indlæste liste"},
        {"playlist.save_named_tip", "Gem ændringer til '{name}'"},
        {"playlist.read_only_tip", "Du har kun læse-adgang til denne delte liste"},
        {"playlist.load_tip", "Hent en tidligere gemt danseliste"},
        {"playlist.btn_offline", "⬤  Offline tjek"},
        {"playlist.offline_tip", "Kontrollér om alle sange er tilgængelige på denne maskine"},
        {"playlist.start_tip", "Nulstil alle statusser og gør klar til event"},
        {"playlist.btn_info", "ℹ"},
        {"playlist.info_tip", "Danseliste-info: samlet tid, pause-tid m.m."},
        {"playlist.start_dialog", "Start event"},
        {"playlist.new_dialog", "Ny danseliste"},
        {"playlist.save_dialog", "Gem"},
        {"playlist.loaded", "✓ indlæst"},
        {"playlist.loaded_repaired", "✓ indlæst — {repaired} sange fundet lokalt"},
        {"playlist.saved_synced", "✓ gemt og synkroniseret"},
        {"playlist.load_failed", "Kunne ikke indlæse listen: {error}"},
        {"playlist.dropped", "Tilføjet: {title}"},
        {"playlist.available_locally", "Tilgængelig lokalt"},
        {"playlist.not_found_locally", "Ikke fundet lokalt"},
    };
    // The table is static, so the reference stays good after the call and callers need not copy
    // it. C++ builds such a local only once even if several threads arrive together, and as it is
    // const afterwards they can read it without a lock. A changed text takes effect only in a
    // newly built program, since nothing is loaded at run time.
    return table;
}

}  // namespace translations
