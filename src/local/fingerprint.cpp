/*
 * Finds the fpcalc program, runs it as a child process and turns its JSON answer into a
 * Fingerprint. The caller passes the path from find_fpcalc on to fingerprint_file, which blocks
 * its thread while it waits for the process.
 */
#include "local/fingerprint.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QProcess>
#include <QStandardPaths>

Q_LOGGING_CATEGORY(lcFingerprint, "local.acoustid")

QString find_fpcalc()
{
    const QString on_path = QStandardPaths::findExecutable(QStringLiteral("fpcalc"));
    if (!on_path.isEmpty())
        return on_path;
#ifdef Q_OS_WIN
    // Tried in order when the search path has no fpcalc, so a copy beside the program wins over an
    // installed one.
    const QStringList places = {
        QCoreApplication::applicationDirPath() + QStringLiteral("/fpcalc.exe"),
        QStringLiteral("C:/Program Files/Chromaprint/fpcalc.exe"),
        QStringLiteral("C:/Program Files (x86)/Chromaprint/fpcalc.exe"),
    };
    for (const QString &place : places) {
        if (QFileInfo::exists(place))
            return place;
    }
#endif
    return {};
}

std::optional<Fingerprint> fingerprint_file(const QString &path, const QString &fpcalc)
{
    // Logs the reason and yields the empty result, so a failing step can end the function with a
    // single return.
    const auto failed = [&path](const QString &error) -> std::optional<Fingerprint> {
        qCWarning(lcFingerprint).noquote()
            << QStringLiteral("fpcalc fejl for %1: %2").arg(path, error);
        return std::nullopt;
    };

    QProcess process;
    process.setProcessChannelMode(QProcess::SeparateChannels);
    // Its error lines are not ours to show; the answer is on standard output.
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(fpcalc, {QStringLiteral("-json"), path}, QIODevice::ReadOnly);
    if (!process.waitForStarted(FPCALC_TIMEOUT_MS))
        return failed(process.errorString());
    if (!process.waitForFinished(FPCALC_TIMEOUT_MS)) {
        process.kill();
        // Gives the killed process up to 2 s to end before the QProcess object is destroyed.
        process.waitForFinished(2000);
        return failed(QStringLiteral("ingen svar inden for %1 s").arg(FPCALC_TIMEOUT_MS / 1000));
    }
    // A crashed process is refused even if it printed something; only the code of a normal exit is
    // overlooked below.
    if (process.exitStatus() != QProcess::NormalExit)
        return failed(process.errorString());

    // fpcalc exits 3 after "Error decoding audio frame (End of file)" on complete files; the
    // JSON it printed is then whole, so it is taken whatever the exit status.
    const QByteArray output = process.readAllStandardOutput();
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(output, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        // With no output at all, the exit code says more than the parser's complaint about an
        // empty document.
        if (process.exitCode() != 0 && output.trimmed().isEmpty())
            return failed(QStringLiteral("exit %1").arg(process.exitCode()));
        return failed(error.error != QJsonParseError::NoError ? error.errorString()
                                                              : QStringLiteral("not an object"));
    }
    const QJsonObject answer = document.object();
    Fingerprint result;
    result.fingerprint = answer.value(QLatin1String("fingerprint")).toString();
    // The fraction is dropped: 215.9 becomes 215, while 0.8 becomes 0 and is refused by the next
    // check.
    result.duration_sec = static_cast<int>(answer.value(QLatin1String("duration")).toDouble());
    if (result.fingerprint.isEmpty() || result.duration_sec <= 0)
        return std::nullopt;
    return result;
}
