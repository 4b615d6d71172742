/*
 * Picks a way to mail a song's file and starts it, reporting what happened in an Outcome.
 * send_song checks the file, then tries the candidates that the client setting allows through
 * start_first, and ends in opened_address when none of them starts. The text builders prepare the
 * two forms of message: a compose argument with an attachment, and a mailto: address with the path
 * in its body. Programs are started through the Starter passed in, so the choice can be exercised
 * without launching anything.
 */
#include "core/mail_command.h"

#include "translations/translations.h"

#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QUrl>

Q_LOGGING_CATEGORY(lcMailCommand, "core.mail_command")

using translations::_;

namespace mail_command {

namespace {

// The first candidate that exists as a file and can be started wins; one that exists but
// will not start is passed over like a missing one.
bool start_first(const QStringList &candidates, const QStringList &arguments, const Starter &start,
                 QString *started)
{
    // Empty candidates occur because a search-path lookup that finds nothing returns an empty
    // string. *started is written only on success, so the caller's outcome stays untouched when
    // the whole list fails.
    for (const QString &candidate : candidates) {
        if (candidate.isEmpty() || !QFileInfo(candidate).isFile())
            continue;
        if (start(candidate, arguments)) {
            *started = candidate;
            return true;
        }
        qCWarning(lcMailCommand, "Kunne ikke starte %s", qUtf8Printable(candidate));
    }
    return false;
}

// A program given by the user: a path, or a bare name looked up on the search path.
QString user_program(const QString &path)
{
    const QString trimmed = path.trimmed();
    if (trimmed.isEmpty())
        return {};
    if (QFileInfo(trimmed).isFile())
        return trimmed;
    // Only a bare name such as "thunderbird" is looked up; text with a slash or backslash was
    // meant as a path, and one that names no file gives an empty result, which sends the caller to
    // the mailto: address.
    if (!trimmed.contains(QLatin1Char('/')) && !trimmed.contains(QLatin1Char('\\')))
        return QStandardPaths::findExecutable(trimmed);
    return {};
}

// The kind decides just the status text; the address is opened the same way for both. Either
// program and arguments are filled in, or address_for_desktop is, and in the second case the
// caller still has to open the address.
Outcome opened_address(Outcome::Kind kind, const QString &address, const Programs &programs,
                       const Starter &start)
{
    Outcome outcome;
    outcome.kind = kind;
    outcome.status = kind == Outcome::MailtoChosen ? _("mail.mailto_ok") : _("mail.fallback");
    outcome.timeout_ms = FALLBACK_MS;
    const QStringList arguments{address};
    QString opener;
    if (!programs.opener.isEmpty()) {
        const QString found = QFileInfo(programs.opener).isAbsolute()
                                  ? programs.opener
                                  : QStandardPaths::findExecutable(programs.opener);
        if (!found.isEmpty() && start_first({found}, arguments, start, &opener)) {
            outcome.program = opener;
            outcome.arguments = arguments;
            return outcome;
        }
    }
    // No opener program (Windows), or it is missing: the desktop services open it.
    outcome.address_for_desktop = address;
    return outcome;
}

}  // namespace

QString subject_for(const QString &title, const QString &artist)
{
    return _("mail.subject",
             {{QStringLiteral("title"), title}, {QStringLiteral("artist"), artist}});
}

// The result is pure ASCII, so the Latin-1 conversion loses nothing. For example, "Så/1 2.mp3"
// becomes "S%C3%A5/1%202.mp3", with the slash kept as a path separator.
QString percent_encoded(const QString &text)
{
    // Letters, digits, "-", ".", "_" and "~" are left alone by the encoder itself.
    return QString::fromLatin1(QUrl::toPercentEncoding(text, QByteArrayLiteral("/")));
}

QString file_uri(const QString &path)
{
    QString absolute = QFileInfo(path).absoluteFilePath();
    // A drive path (C:/...) gets the slash that a POSIX path starts with.
    if (!absolute.startsWith(QLatin1Char('/')))
        absolute.prepend(QLatin1Char('/'));
    return QStringLiteral("file://") + percent_encoded(absolute);
}

QString compose_argument(const QString &subject, const QString &file_uri)
{
    QString safe_subject = subject;
    safe_subject.replace(QLatin1Char('\''), QChar(0x2019));
    // Both values go into one arg() call, which fills the places in a single pass. Chained calls
    // would also replace a "%2" that came in with the subject. The URI cannot close its quotes, as
    // percent_encoded turns a single quote into %27.
    return QStringLiteral("subject='%1',attachment='%2'").arg(safe_subject, file_uri);
}

QString mailto_address(const QString &title, const QString &artist, const QString &path)
{
    const QString body = _("mail.body", {{QStringLiteral("title"), title},
                                         {QStringLiteral("artist"), artist},
                                         {QStringLiteral("path"), path}});
    // Subject and body are encoded separately, after the song's values are filled in, so an "&" in
    // a title becomes %26 instead of starting another mailto: field.
    return QStringLiteral("mailto:?subject=") + percent_encoded(subject_for(title, artist)) +
           QStringLiteral("&body=") + percent_encoded(body);
}

// List order is the order of trial. On Windows the registered install folders come before the
// fixed paths, with the machine-wide entry ahead of the user's, and opener stays empty so that
// opened_address leaves the address to the desktop services.
Programs Programs::of_this_system()
{
    Programs programs;
#if defined(Q_OS_WIN)
    // A registry root or key that cannot be read simply gives no value.
    for (const char *root : {"HKEY_LOCAL_MACHINE", "HKEY_CURRENT_USER"}) {
        const QSettings key(QLatin1String(root) +
                                QStringLiteral("\\SOFTWARE\\Mozilla\\Mozilla Thunderbird"),
                            QSettings::NativeFormat);
        const QString folder = key.value(QStringLiteral("Install Directory")).toString();
        if (!folder.isEmpty())
            programs.thunderbird << QDir(folder).filePath(QStringLiteral("thunderbird.exe"));
    }
    programs.thunderbird
        << QStringLiteral("C:\\Program Files\\Mozilla Thunderbird\\thunderbird.exe")
        << QStringLiteral("C:\\Program Files (x86)\\Mozilla Thunderbird\\thunderbird.exe");
    programs.outlook
        << QStandardPaths::findExecutable(QStringLiteral("outlook"))
        << QStringLiteral("C:\\Program Files\\Microsoft Office\\root\\Office16\\OUTLOOK.EXE")
        << QStringLiteral("C:\\Program Files (x86)\\Microsoft Office\\root\\Office16\\OUTLOOK.EXE")
        << QStringLiteral("C:\\Program Files\\Microsoft Office\\Office16\\OUTLOOK.EXE");
#elif defined(Q_OS_MACOS)
    programs.thunderbird << QStringLiteral(
        "/Applications/Thunderbird.app/Contents/MacOS/thunderbird");
    programs.opener = QStringLiteral("open");
#else
    programs.thunderbird << QStandardPaths::findExecutable(QStringLiteral("thunderbird"))
                         << QStringLiteral("/usr/bin/thunderbird")
                         << QStringLiteral("/usr/local/bin/thunderbird")
                         << QStringLiteral("/snap/bin/thunderbird");
    programs.opener = QStringLiteral("xdg-open");
#endif
    return programs;
}

// True means that the process was started, not that a message was sent; the program runs on
// independently of this one.
bool start_detached(const QString &program, const QStringList &arguments)
{
    return QProcess::startDetached(program, arguments);
}

Outcome send_song(const SongRecord &song, const QString &client, const QString &custom_path,
                  const Programs &programs, const Starter &start)
{
    const QString &path = song.local_path;
    if (path.isEmpty() || !QFileInfo::exists(path)) {
        // The defaults of Outcome already describe this case, FileMissing with its display time,
        // so only the text is set.
        Outcome missing;
        missing.status = _("mail.file_missing");
        return missing;
    }

    const QString filename = QFileInfo(path).fileName();
    const QString address = mailto_address(song.title, song.artist, path);
    if (client == QLatin1String("mailto"))
        return opened_address(Outcome::MailtoChosen, address, programs, start);

    const QStringList compose{
        QStringLiteral("-compose"),
        compose_argument(subject_for(song.title, song.artist), file_uri(path))};
    // Any value that is not a known client name counts as automatic, including an empty or
    // misspelt setting, not just "auto". "mailto" has already returned above.
    const bool automatic = client != QLatin1String("thunderbird") &&
                           client != QLatin1String("outlook") && client != QLatin1String("custom");
    // The kind still reads FileMissing here, so each branch that starts a client must set it. The
    // fallback builds an Outcome of its own and takes nothing from this one.
    Outcome outcome;
    outcome.timeout_ms = CLIENT_STARTED_MS;

    if (client == QLatin1String("custom")) {
        const QString program = user_program(custom_path);
        if (!program.isEmpty() && start_first({program}, compose, start, &outcome.program)) {
            outcome.kind = Outcome::Custom;
            outcome.arguments = compose;
            outcome.status =
                _("mail.custom_ok", {{QStringLiteral("program"), QFileInfo(program).fileName()},
                                     {QStringLiteral("filename"), filename}});
            return outcome;
        }
        // A custom program that is missing or will not start goes straight to the mailto: address;
        // Thunderbird and Outlook are not tried in its place.
        return opened_address(Outcome::Fallback, address, programs, start);
    }

    // The setting is tested first, so start_first, which really launches a program, does not run
    // for a client the user did not choose. In automatic mode a failure here falls through to
    // Outlook.
    if ((automatic || client == QLatin1String("thunderbird")) &&
        start_first(programs.thunderbird, compose, start, &outcome.program)) {
        outcome.kind = Outcome::Thunderbird;
        outcome.arguments = compose;
        outcome.status = _("mail.thunderbird_ok", {{QStringLiteral("filename"), filename}});
        return outcome;
    }
    // Outlook gets the plain path, not the encoded URI that Thunderbird takes. Switch and path are
    // separate list entries, so a path with spaces stays one argument.
    const QStringList attach{QStringLiteral("/a"), path};
    if ((automatic || client == QLatin1String("outlook")) &&
        start_first(programs.outlook, attach, start, &outcome.program)) {
        outcome.kind = Outcome::Outlook;
        outcome.arguments = attach;
        outcome.status = _("mail.outlook_ok", {{QStringLiteral("filename"), filename}});
        return outcome;
    }
    // Reached when no permitted client started, which includes "outlook" on systems where its
    // candidate list is empty.
    return opened_address(Outcome::Fallback, address, programs, start);
}

}  // namespace mail_command
