/*
 * Runs a child process to its end while this thread keeps handling events, and hands back a
 * default CliRun, without any output, if it fails to start or overruns.
 */
#include "support/cli_runner.h"

#include <QtTest>

namespace fixtures {

CliRun run_program(const QString &program, const QStringList &args, const CliOptions &options)
{
    QProcess process;
    process.setProcessEnvironment(options.environment);
    if (!options.working_dir.isEmpty())
        process.setWorkingDirectory(options.working_dir);
    process.start(program, args);
    CliRun run;
    if (!process.waitForStarted(10000))
        return run;
    if (!options.input.isEmpty())
        process.write(options.input);
    // Done even without input: a program that reads to end of file would otherwise wait until the
    // time-out.
    process.closeWriteChannel();
    // qWaitFor processes events between checks, where a plain waitForFinished would block them.
    if (!QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; },
                         options.timeout_ms)) {
        process.kill();
        process.waitForFinished();
        return run;
    }
    run.finished = true;
    run.exit_status = process.exitStatus();
    run.code = run.exit_status == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

}  // namespace fixtures
