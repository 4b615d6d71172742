#pragma once

#include <QString>
#include <QtGlobal>

// The program's log: every record of level INFO and above from our own logging
// categories goes to ~/.quavera/app.log as "HH:MM:SS [LEVEL] component: message".
// Qt's own diagnostics are not logged; they pass through the message filter instead.

// Creates ~/.quavera and directs our records to app.log, replacing any earlier set-up.
// Returns false when the folder or the file could not be made; the program then runs
// without a log (see the note in the .cpp).
bool setup_logging();

// Same, with an explicit folder (tests, tools).
bool setup_logging(const QString &log_dir);

// The log is rotated when it passes this size: app.log becomes app.log.1 (replacing the one
// before) and a new app.log begins, so the log never takes more than about twice this.
inline constexpr qint64 LOG_ROTATION_BYTES = 5 * 1024 * 1024;

// Changes the rotation size (tests, tools); the default is LOG_ROTATION_BYTES.
void set_log_rotation_bytes(qint64 bytes);

// Path of the log file in use, empty when none is open.
QString log_file_path();

// True when a Qt diagnostic is dropped by the filter: it contains one of the known
// noise fragments.
bool is_filtered_qt_message(const QString &text);

// The most characters of one record's message that reach the log: one huge record (an error
// answer quoted whole) would push the whole older log out of its rotation.
inline constexpr qsizetype MAX_LOG_MESSAGE_CHARS = 4096;

// A record's message as the log keeps it: credentials in addresses, headers and JSON hidden
// (the last line of defence; the callers hide them too), cut to MAX_LOG_MESSAGE_CHARS.
QString log_safe_message(const QString &message);

// Formats one log line without the newline; exposed for tests.
QString format_log_line(QtMsgType type, const char *component, const QString &message);

// True for the logging categories of this program (its folder names: "ui.main_window",
// "local.local_db", ...), as opposed to Qt's and other libraries'.
bool is_program_category(const char *category);

// The Qt message filter, installed by start-up after the application object exists.
// It also carries our own records to the log, so it is the process's only message handler.
void install_qt_message_filter();
