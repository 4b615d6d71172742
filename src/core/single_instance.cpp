#include "core/single_instance.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLoggingCategory>
#include <QStandardPaths>
#include <QThread>

#include <algorithm>

Q_LOGGING_CATEGORY(lcSingleInstance, "core.single_instance")

namespace {

const QByteArray RAISE = QByteArrayLiteral("raise\n");
// "open <percent-encoded path>\n", any number of them before the raise.
const QByteArray OPEN = QByteArrayLiteral("open ");
const char *const FILES_PROPERTY = "quavera_handed_files";
const QByteArray DONE = QByteArrayLiteral("ok\n");
constexpr int ATTEMPT_PAUSE_MS = 100;

QString own_program()
{
    return QFileInfo(QCoreApplication::applicationFilePath()).fileName();
}

}  // namespace

SingleInstance::SingleInstance(const QString &db_path, QObject *parent)
    : QObject(parent), _lock(db_path), _server_name(server_name_for(db_path))
{
    _lock_retry.setInterval(LOCK_RETRY_MS);
    connect(&_lock_retry, &QTimer::timeout, this, [this] {
        if (!_lock.try_lock())
            return;
        _lock_retry.stop();
        qCInfo(lcSingleInstance, "Player-låsen er fri og taget");
        emit lock_taken();
    });
}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::server_name_for(const QString &db_path)
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty())
        folder = QDir::tempPath();
    const QByteArray path = QDir::cleanPath(QFileInfo(db_path).absoluteFilePath()).toUtf8();
    const QByteArray digest =
        QCryptographicHash::hash(path, QCryptographicHash::Sha256).toHex().left(20);
    return folder + QStringLiteral("/quavera-player-") + QString::fromLatin1(digest);
}

SingleInstance::Outcome SingleInstance::start(const QStringList &files)
{
    if (_lock.try_lock()) {
        _listen();
        return Outcome::First;
    }
    const QString holder = _lock.holder_program();
    const qint64 pid = _lock.holder_pid();
    const bool player_holds = holder == own_program();
    if (_hand_over(player_holds, files))
        return Outcome::HandedOver;
    if (player_holds) {
        qCWarning(lcSingleInstance,
                  "Afspilleren kører allerede på denne database (proces %lld), men svarer ikke; "
                  "ingen ny start",
                  static_cast<long long>(pid));
        return Outcome::NoAnswer;
    }
    // A command-line sync holds it for a while; the player takes it once that is done. A
    // third start meanwhile finds this one listening.
    qCWarning(lcSingleInstance, "Player-låsen holdes af %s (proces %lld); prøver igen",
              qUtf8Printable(holder), static_cast<long long>(pid));
    _listen();
    _lock_retry.start();
    return Outcome::WaitingForLock;
}

bool SingleInstance::_listen()
{
    _server = new QLocalServer(this);
    _server->setSocketOptions(QLocalServer::UserAccessOption);
    // A player that crashed left its socket file; nobody answers on it any more.
    QLocalServer::removeServer(_server_name);
    if (!_server->listen(_server_name)) {
        qCWarning(lcSingleInstance, "Kan ikke lytte efter nye starter på %s: %s",
                  qUtf8Printable(_server_name), qUtf8Printable(_server->errorString()));
        return false;
    }
    connect(_server, &QLocalServer::newConnection, this, &SingleInstance::_on_connection);
    return true;
}

void SingleInstance::_on_connection()
{
    while (QLocalSocket *socket = _server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { _answer(socket); });
        if (socket->bytesAvailable() > 0)
            _answer(socket);
    }
}

void SingleInstance::_answer(QLocalSocket *socket)
{
    while (socket->canReadLine()) {
        const QByteArray request = socket->readLine(MAX_LINE_BYTES + 1);
        QStringList files = socket->property(FILES_PROPERTY).toStringList();
        if (request.startsWith(OPEN) && request.endsWith('\n') && files.size() < MAX_HANDED_FILES) {
            const QString path = QString::fromUtf8(QByteArray::fromPercentEncoding(
                request.mid(OPEN.size(), request.size() - OPEN.size() - 1)));
            if (QFileInfo(path).isAbsolute())
                files << QDir::cleanPath(path);
            socket->setProperty(FILES_PROPERTY, files);
            continue;
        }
        if (request != RAISE) {
            // Anything else ends the conversation, files and all.
            socket->disconnectFromServer();
            return;
        }
        if (!files.isEmpty())
            emit files_handed_over(files);
        emit activation_requested();
        socket->write(DONE);
        socket->flush();
        socket->disconnectFromServer();
        return;
    }
}

bool SingleInstance::_hand_over(bool keep_trying, const QStringList &files)
{
    // The running player may be between taking the lock and listening, so a refused
    // connection is tried again for a while. Behind the command-line tool's lock only a
    // player that waits for it may listen, and one attempt finds it.
    const QDeadlineTimer deadline(CONNECT_WAIT_MS);
    for (bool first = true; first || (keep_trying && !deadline.hasExpired()); first = false) {
        QLocalSocket socket;
        socket.connectToServer(_server_name);
        if (socket.waitForConnected(int(std::max<qint64>(deadline.remainingTime(), 100)))) {
            // Somebody listens: the answer comes once its event loop runs.
            const QDeadlineTimer answer(ANSWER_WAIT_MS);
            for (const QString &file : files.mid(0, MAX_HANDED_FILES))
                socket.write(OPEN + file.toUtf8().toPercentEncoding("/") + '\n');
            socket.write(RAISE);
            if (!socket.waitForBytesWritten(int(answer.remainingTime())))
                return false;
            while (!socket.canReadLine() && socket.waitForReadyRead(int(answer.remainingTime()))) {
            }
            return socket.canReadLine() && socket.readLine(64) == DONE;
        }
        if (keep_trying)
            QThread::msleep(ATTEMPT_PAUSE_MS);
    }
    return false;
}
