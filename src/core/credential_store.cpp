#include "core/credential_store.h"

#include <QEventLoop>
#include <QLoggingCategory>
#include <QTimer>
#include <qt6keychain/keychain.h>

Q_LOGGING_CATEGORY(lcCredentials, "core.credential_store")

namespace credential_store {
namespace {

// A store that never answers (a locked keyring waiting for a prompt) must not hold up
// start-up or a background thread for long.
constexpr int STORE_TIMEOUT_MS = 5000;

Result run(QKeychain::Job &job)
{
    job.setAutoDelete(false);
    QEventLoop loop;
    bool finished = false;
    QObject::connect(&job, &QKeychain::Job::finished, &loop, [&] {
        finished = true;
        loop.quit();
    });
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    deadline.start(STORE_TIMEOUT_MS);
    job.start();
    if (!finished)
        loop.exec(QEventLoop::ExcludeUserInputEvents);

    Result result;
    if (!finished) {
        result.error = QStringLiteral("no answer from the credential store");
        return result;
    }
    if (job.error() == QKeychain::NoError || job.error() == QKeychain::EntryNotFound) {
        result.ok = true;
        return result;
    }
    result.error = job.errorString();
    return result;
}

}  // namespace

Result read_password(const QString &username)
{
    QKeychain::ReadPasswordJob job{QLatin1String(SERVICE_NAME)};
    job.setKey(username);
    Result result = run(job);
    if (result.ok)
        result.value = job.textData();
    else
        qCWarning(lcCredentials, "Kunne ikke læse adgangskoden: %s", qUtf8Printable(result.error));
    return result;
}

Result write_password(const QString &username, const QString &password)
{
    QKeychain::WritePasswordJob job{QLatin1String(SERVICE_NAME)};
    job.setKey(username);
    job.setTextData(password);
    Result result = run(job);
    if (!result.ok)
        qCWarning(lcCredentials, "Kunne ikke gemme adgangskoden: %s", qUtf8Printable(result.error));
    return result;
}

Result delete_password(const QString &username)
{
    QKeychain::DeletePasswordJob job{QLatin1String(SERVICE_NAME)};
    job.setKey(username);
    Result result = run(job);
    if (!result.ok)
        qCWarning(lcCredentials, "Kunne ikke slette adgangskoden: %s",
                  qUtf8Printable(result.error));
    return result;
}

}  // namespace credential_store
