#pragma once

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace fixtures {

// How a program ran: whether it finished in time, how it ended and what it printed.
struct CliRun {
    bool finished = false;  // false: it did not start, or was killed at the time-out
    QProcess::ExitStatus exit_status = QProcess::CrashExit;
    int code = -1;  // the exit code; -1 unless it finished normally
    QString out;
    QString err;
};

// What a run is given besides its arguments.
struct CliOptions {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    QString working_dir;  // empty: the test's own
    QByteArray input;     // written to standard input, which is then closed
    int timeout_ms = 60000;
};

// Runs a program (no shell) and waits for it with the event loop running, so a stand-in
// service on this thread keeps answering; one that does not finish in time is killed.
CliRun run_program(const QString &program, const QStringList &args, const CliOptions &options = {});

// The command-line tool of this build.
#ifdef QUAVERA_BINARY_DIR
inline QString cli_program()
{
    return QStringLiteral(QUAVERA_BINARY_DIR "/quavera-cli");
}

// Runs quavera-cli with the arguments. Its messages are English unless the options' environment
// chooses a language (the tool follows LC_ALL, LC_MESSAGES and LANG when no setting is stored).
inline CliRun run_cli(const QStringList &args, const CliOptions &options = {})
{
    CliOptions chosen = options;
    if (!chosen.environment.contains(QStringLiteral("LC_ALL")) &&
        !chosen.environment.contains(QStringLiteral("LC_MESSAGES")))
        chosen.environment.insert(QStringLiteral("LC_MESSAGES"), QStringLiteral("C"));
    return run_program(cli_program(), args, chosen);
}
#endif

}  // namespace fixtures
