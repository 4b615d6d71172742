// quavera-server: the online service the player synchronises with, shares lists through and
// shows an evening live on.
#include "server/http_frontend.h"
#include "server/server_accounts.h"
#include "server/server_catalogue.h"
#include "server/server_config.h"
#include "server/server_lists.h"
#include "server/server_store.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QSqlQuery>
#include <QTextStream>

#include <csignal>
#include <cstdio>
#include <iostream>
#include <pthread.h>
#include <string>
#include <thread>

namespace {

// Goes to stdout with exit code 0 for --help, and to stderr with exit code 2 when the command line
// makes no sense, so a script can tell the two apart.
const char *USAGE =
    "Usage: quavera-server [--data DIR] [--listen ADDR:PORT] [--config FILE]\n"
    "                      [--registration open|closed] [--public-url URL]\n"
    "       quavera-server admin COMMAND [...] [--data DIR]\n"
    "\n"
    "Admin commands:\n"
    "  create-user NAME --email E [--full-name N]   password on standard input\n"
    "  reset-password NAME                          password on standard input\n"
    "  disable NAME | enable NAME                   a disabled account cannot sign in\n"
    "  revoke-tokens NAME                           signs every device of NAME out\n"
    "  list-users\n"
    "  backup --out FILE                            a consistent copy while running\n"
    "  migrate                                      brings the database up to date\n"
    "  check                                        database consistency and migrations\n"
    "\n"
    "Settings come from /etc/quavera-server/quavera-server.conf, then QUAVERA_SERVER_*\n"
    "variables (QUAVERA_SERVER_DATA, _LISTEN, _REGISTRATION, _PUBLIC_URL, ...), then flags.\n";

// The line is built whole and written with one fwrite, so lines logged by several worker threads
// do not mix in the middle. It goes to stderr, which leaves stdout to the listening line and the
// admin output.
void log_line(const QString &text)
{
    const QByteArray line = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs).toUtf8() +
                            ' ' + text.toUtf8() + '\n';
    std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
}

// Takes the flag and its value out of args, so that what remains can be counted as plain
// arguments. A missing flag gives an empty string. So does a flag in last place, but it then stays
// in args and create-user's size check refuses it.
QString flag_value(QStringList &args, const QString &flag)
{
    const qsizetype at = args.indexOf(flag);
    if (at < 0 || at + 1 >= args.size())
        return {};
    const QString value = args.at(at + 1);
    args.remove(at, 2);
    return value;
}

// Reads one line; getline drops the newline, and the loop drops the carriage return that input
// with Windows line ends leaves behind. At end of input the result is empty, which create_user and
// set_password refuse as too short.
QString read_password()
{
    std::string line;
    std::getline(std::cin, line);
    QString password = QString::fromStdString(line);
    while (password.endsWith(QLatin1Char('\r')))
        password.chop(1);
    return password;
}

// Both admin and serve call this before they touch Accounts or the store, as everything after it
// queries the database. An exception from the store becomes a text in error, so callers have one
// kind of failure to handle.
bool open_data(const ServerConfig &config, QString *error)
{
    QDir dir(config.data_dir);
    if (!dir.exists() && !QDir().mkpath(config.data_dir)) {
        *error = QStringLiteral("cannot create the data folder %1").arg(config.data_dir);
        return false;
    }
    // Mode 0700, set at every start and not just when the folder is made: the database in it holds
    // password hashes and e-mail addresses.
    QFile::setPermissions(config.data_dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    try {
        server_store::open(dir.filePath(QStringLiteral("quavera-server.db")));
    } catch (const std::exception &failure) {
        *error = QString::fromUtf8(failure.what());
        return false;
    }
    return true;
}

// Runs one command and returns the process's exit code: 0 for done, 1 for a failure or for
// problems found by check, 2 for wrong usage. The data folder is opened before the command's name
// is looked at, so even an unknown command needs one that opens.
int admin(const ServerConfig &config, QStringList args)
{
    QString error;
    if (args.isEmpty()) {
        std::fputs(USAGE, stderr);
        return 2;
    }
    if (!open_data(config, &error)) {
        log_line(error);
        return 1;
    }
    const QString command = args.takeFirst();
    QTextStream out(stdout);
    Accounts accounts(config);
    try {
        if (command == QLatin1String("create-user")) {
            // Both flags are taken out first, so the one argument left must be the name, wherever
            // it stood: "NAME --email E" and "--email E NAME" read alike. Standard input is not
            // read until this check has passed.
            const QString email = flag_value(args, QStringLiteral("--email"));
            const QString full_name = flag_value(args, QStringLiteral("--full-name"));
            if (args.size() != 1 || email.isEmpty()) {
                std::fputs("create-user NAME --email E (password on standard input)\n", stderr);
                return 2;
            }
            accounts.create_user(args.at(0), email, full_name, read_password());
            out << "created " << args.at(0) << Qt::endl;
        } else if (command == QLatin1String("reset-password") && args.size() == 1) {
            accounts.set_password(args.at(0), read_password());
            out << "password set, devices signed out: " << args.at(0) << Qt::endl;
        } else if ((command == QLatin1String("disable") || command == QLatin1String("enable")) &&
                   args.size() == 1) {
            accounts.set_disabled(args.at(0), command == QLatin1String("disable"));
            // The command's own word makes the answer: "disable" and "enable" plus "d" give
            // "disabled" and "enabled".
            out << command << "d " << args.at(0) << Qt::endl;
        } else if (command == QLatin1String("revoke-tokens") && args.size() == 1) {
            out << "revoked " << accounts.revoke_tokens(args.at(0)) << " tokens" << Qt::endl;
        } else if (command == QLatin1String("list-users")) {
            // The subquery counts each user's lists without those marked deleted, so a user with
            // none still gets a row, showing 0. The rows are tab-separated for scripts, with the
            // creation time in UTC.
            QSqlQuery users = server_store::run(QStringLiteral(
                "SELECT username, email, disabled, created_ms, (SELECT COUNT(*) FROM playlists p "
                "WHERE p.owner_id = users.id AND p.deleted = 0) FROM users ORDER BY username_key"));
            while (users.next()) {
                out << users.value(0).toString() << '\t' << users.value(1).toString() << '\t'
                    << (users.value(2).toInt() ? "disabled" : "active") << '\t'
                    << QDateTime::fromMSecsSinceEpoch(users.value(3).toLongLong())
                           .toUTC()
                           .toString(Qt::ISODate)
                    << '\t' << users.value(4).toInt() << " lists" << Qt::endl;
            }
        } else if (command == QLatin1String("backup")) {
            const QString file = flag_value(args, QStringLiteral("--out"));
            // An existing file is refused, so a backup cannot overwrite an earlier one.
            if (file.isEmpty() || QFileInfo::exists(file)) {
                std::fputs("backup --out FILE (a file that does not exist yet)\n", stderr);
                return 2;
            }
            server_store::backup_to(QFileInfo(file).absoluteFilePath());
            out << "backup written to " << file << Qt::endl;
        } else if (command == QLatin1String("migrate")) {
            out << "schema version " << server_store::latest_version() << Qt::endl;
        } else if (command == QLatin1String("check")) {
            // Problems are gathered from three checks and printed together, so one run shows them
            // all: the database's integrity, the checksums of the applied migrations and the
            // schema version.
            QStringList problems = server_store::integrity_problems();
            const auto applied = server_store::migrations();
            for (const auto &migration : applied) {
                if (!migration.checksum_ok)
                    problems << QStringLiteral("migration %1 differs from this program's")
                                    .arg(migration.version);
            }
            // The empty test must come first, since last() may not be called on an empty list.
            if (applied.isEmpty() || applied.last().version != server_store::latest_version())
                problems << QStringLiteral("the schema is not up to date");
            for (const QString &problem : std::as_const(problems))
                out << problem << Qt::endl;
            if (!problems.isEmpty())
                return 1;
            out << "ok: schema version " << server_store::latest_version() << Qt::endl;
        } else {
            // A known command with the wrong number of arguments also ends here, because the
            // number is part of the conditions above: "disable" with two names matches no branch.
            std::fputs(USAGE, stderr);
            return 2;
        }
    } catch (const std::exception &failure) {
        // Texts thrown by Accounts, such as "no such user", reach the administrator through here.
        // The std::exception clause takes both std::runtime_error and the std::invalid_argument
        // that create_user throws for a taken name.
        std::cerr << "quavera-server: " << failure.what() << std::endl;
        return 1;
    }
    return 0;
}

// The order matters: open the data, block the signals, register the routes and the log callback,
// and then start the frontend. The main thread does no serving itself; it sleeps in sigwait until
// it is told to stop.
int serve(const ServerConfig &config)
{
    QString error;
    if (!open_data(config, &error)) {
        log_line(error);
        return 1;
    }
    // The signals are taken by sigwait below; the threads made from here on inherit the mask.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
    // Writing to a connection the client has closed raises SIGPIPE, whose default action ends the
    // process. Ignored, the write fails with an error instead.
    std::signal(SIGPIPE, SIG_IGN);

    HttpFrontend::Limits limits;
    limits.connections = unsigned(config.connections);
    limits.per_address = unsigned(config.per_address_connections);
    // A setting of 0 or less means one worker per core. hardware_concurrency may return 0 when it
    // cannot tell, so the result is held to at least 2: 0 or 1 core gives 2, 8 cores give 8.
    limits.workers =
        config.workers > 0 ? config.workers : std::max(2, int(std::thread::hardware_concurrency()));
    limits.close_connections = !config.trusted_proxies.isEmpty();
    EventHub::Limits viewers;
    viewers.total = config.live_viewers;
    viewers.per_topic = config.live_viewers_per_list;
    viewers.per_address = config.live_viewers_per_address;
    HttpFrontend frontend(limits, viewers);
    Accounts accounts(config);
    // The route handlers keep references to accounts, and locals are destroyed in reverse order,
    // so accounts goes before frontend does. That is why frontend.stop() is called below while all
    // three still exist.
    ListRoutes lists(config, accounts, frontend.hub());

    // 16,384 bytes for the sign-in and sign-up forms and 41,943,040 bytes for a pushed catalogue;
    // the GET routes pass 0, as they expect no body.
    constexpr qint64 SMALL = 16 * 1024;
    constexpr qint64 PUSH = 40 * 1024 * 1024;
    // Turns a handler that needs a Caller into a plain request handler. The token is checked on
    // every request, and without a valid one the wrapped handler does not run. The Caller lives on
    // this lambda's stack, so a handler must copy what it wants to keep after returning.
    const auto signed_in = [&accounts](auto handler) {
        return [&accounts, handler](HttpRequest &request) {
            const std::optional<Caller> caller = accounts.authenticate(request);
            if (!caller) {
                HttpResponse refused =
                    HttpResponse::detail(401, QStringLiteral("Du er ikke logget ind."));
                refused.add_header("WWW-Authenticate", "Bearer");
                return refused;
            }
            return handler(*caller, request);
        };
    };
    frontend.add("POST", QStringLiteral("/auth/login"), SMALL,
                 [&accounts](HttpRequest &r) { return accounts.login(r); });
    frontend.add("POST", QStringLiteral("/auth/register"), SMALL,
                 [&accounts](HttpRequest &r) { return accounts.register_account(r); });
    frontend.add("POST", QStringLiteral("/sync/push"), PUSH,
                 signed_in([](const Caller &c, HttpRequest &r) {
                     return server_catalogue::push(c, r.body);
                 }));
    frontend.add(
        "GET", QStringLiteral("/sync/pull"), 0,
        signed_in([](const Caller &c, HttpRequest &) { return server_catalogue::pull(c); }));
    frontend.add("GET", QStringLiteral("/readyz"), 0, [](HttpRequest &) {
        // The value is not used; the point is the round trip to the database. If the query throws,
        // the line that answers ok is not reached.
        server_store::value(QStringLiteral("SELECT 1"));
        return HttpResponse::json(200, QJsonObject{{QStringLiteral("ok"), true}});
    });
    lists.add_to(frontend);

    // One line per answer: never a header's value, a body, a password or an address to
    // share with.
    frontend.on_answer = [](const HttpRequest &request, const HttpResponse &response, qint64 ms) {
        // Logs the matched route and not the requested path, with "-" when no route matched. A
        // sign-in may read "POST /auth/login 200 85ms 120B user=ID", where 120B is the size of the
        // body.
        log_line(QStringLiteral("%1 %2 %3 %4ms %5B%6")
                     .arg(QString::fromLatin1(request.method),
                          request.route.isEmpty() ? QStringLiteral("-") : request.route)
                     .arg(response.status)
                     .arg(ms)
                     .arg(response.body.size())
                     .arg(response.user_id.isEmpty()
                              ? QString()
                              : QStringLiteral(" user=") + response.user_id));
    };

    if (!frontend.start(config.listen_host, config.listen_port, &error)) {
        log_line(error);
        return 1;
    }
    // An IPv6 address needs brackets in a URL, or its colons would run into the port: "::1"
    // becomes "[::1]".
    const QString host = config.listen_host.contains(QLatin1Char(':'))
                             ? QStringLiteral("[%1]").arg(config.listen_host)
                             : config.listen_host;
    std::printf("quavera-server listening on http://%s:%u\n", qPrintable(host),
                unsigned(frontend.port()));
    // Stdout is fully buffered when it goes to a pipe or a file, so without the flush a program
    // waiting for this line might not see it while the server runs.
    std::fflush(stdout);
    log_line(QStringLiteral("data in %1; registration %2")
                 .arg(config.data_dir, config.registration_open() ? QStringLiteral("open")
                                                                  : QStringLiteral("closed")));

    int signal_number = 0;
    // Works because both signals are blocked: they stay pending until sigwait takes one, and the
    // stop then runs as ordinary code, free of the limits on signal handlers.
    sigwait(&stop_signals, &signal_number);
    log_line(QStringLiteral("stopping"));
    frontend.stop();
    return 0;
}

}  // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("quavera-server"));
    QStringList args = QCoreApplication::arguments().mid(1);
    // Tested before the configuration is loaded, so help is shown even when a setting is wrong.
    if (args.contains(QStringLiteral("--help")) || args.contains(QStringLiteral("-h"))) {
        std::fputs(USAGE, stdout);
        return 0;
    }
    // Accounts keeps a reference to this object, so it has to outlive admin() and serve(); here it
    // lasts until main returns.
    ServerConfig config;
    QString error;
    if (!config.load(args, &error)) {
        std::cerr << "quavera-server: " << error.toStdString() << std::endl;
        return 2;
    }
    if (!args.isEmpty() && args.first() == QLatin1String("admin"))
        return admin(config, args.mid(1));
    // Whatever load leaves in args that is not the admin command counts as unknown, so a misspelt
    // flag stops the start and is not silently ignored.
    if (!args.isEmpty()) {
        std::cerr << "quavera-server: unknown argument " << args.first().toStdString() << "\n"
                  << USAGE;
        return 2;
    }
    return serve(config);
}
