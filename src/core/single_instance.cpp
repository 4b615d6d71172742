#include "core/single_instance.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLoggingCategory>
#include <QStandardPaths>
#include <QThread>

#include <algorithm>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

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

// The other end of a local connection runs as this user. A hand-over carries paths of the
// user's files and asks for the window: neither is told to, or taken from, anyone else.
bool peer_is_this_user(qintptr descriptor)
{
    ucred peer{};
    socklen_t size = sizeof(peer);
    if (descriptor < 0 || ::getsockopt(int(descriptor), SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0)
        return false;
    return peer.uid == ::geteuid();
}

// ~/.quavera as a folder only this user may enter: made so, or tightened when it is looser.
// Empty when it is not a folder of this user's (a link, another owner).
QString private_folder()
{
    const QString folder = QDir::homePath() + QStringLiteral("/.quavera");
    const QByteArray path = QFile::encodeName(folder);
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
        return QString();
    struct stat info {};
    if (::lstat(path.constData(), &info) != 0 || !S_ISDIR(info.st_mode) ||
        info.st_uid != ::geteuid())
        return QString();
    if ((info.st_mode & 077) != 0 && ::chmod(path.constData(), 0700) != 0)
        return QString();
    return folder;
}

}  // namespace

SingleInstance::SingleInstance(const QString &db_path, QObject *parent)
    : QObject(parent), _lock(db_path), _server_name(server_name_for(db_path))
{
    _listener_check.setInterval(LISTENER_CHECK_MS);
    connect(&_listener_check, &QTimer::timeout, this, [this] {
        // Qt's local server closes itself for good when accepting fails (no descriptors
        // left); later starts would find nobody, so it is started again.
        if (_server && !is_listening()) {
            qCWarning(lcSingleInstance, "Lytningen efter nye starter stoppede (%s); starter igen",
                      qUtf8Printable(_server->errorString()));
            _server->close();
            _listen();
        }
    });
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
    // Qt's own stand-in for a missing runtime folder is a name in /tmp that anyone can
    // work out (and make first), so without one the socket goes to the private folder.
    QString folder;
    if (!qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR"))
        folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty())
        folder = private_folder();
    if (folder.isEmpty()) {
        qCWarning(lcSingleInstance, "Ingen privat mappe til at lytte efter nye starter");
        return QString();
    }
    const QByteArray path = QDir::cleanPath(QFileInfo(db_path).absoluteFilePath()).toUtf8();
    const QByteArray digest =
        QCryptographicHash::hash(path, QCryptographicHash::Sha256).toHex().left(20);
    return folder + QStringLiteral("/quavera-player-") + QString::fromLatin1(digest);
}

bool SingleInstance::is_listening() const
{
    // After a failed accept Qt's server has closed its socket (and removed the file) but
    // still calls itself listening; the descriptor and the file tell.
    return _server && _server->isListening() && _server->socketDescriptor() >= 0 &&
           QFileInfo::exists(_server->fullServerName());
}

SingleInstance::Outcome SingleInstance::start(const QStringList &files)
{
    // A player that listens is the player, whether it holds the lock or still waits for it
    // behind the command-line tool: it gets the files, and no second window opens.
    HandOver handed = _hand_over(false, files);
    if (handed == HandOver::Done)
        return Outcome::HandedOver;
    if (handed == HandOver::NoAnswer) {
        qCWarning(lcSingleInstance, "En afspiller på denne database svarer ikke; ingen ny start");
        return Outcome::NoAnswer;
    }
    if (_lock.try_lock()) {
        _listen();
        return Outcome::First;
    }
    const QString holder = _lock.holder_program();
    const qint64 pid = _lock.holder_pid();
    const bool player_holds = holder == own_program();
    // The player may be between taking the lock and listening.
    if (player_holds)
        handed = _hand_over(true, files);
    if (handed == HandOver::Done)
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
    if (_server_name.isEmpty())
        return false;
    if (!_server) {
        _server = new QLocalServer(this);
        _server->setSocketOptions(QLocalServer::UserAccessOption);
        connect(_server, &QLocalServer::newConnection, this, &SingleInstance::_on_connection);
    }
    _listener_check.start();
    // A player that crashed left its socket file; nobody answers on it any more.
    QLocalServer::removeServer(_server_name);
    if (!_server->listen(_server_name)) {
        qCWarning(lcSingleInstance, "Kan ikke lytte efter nye starter på %s: %s",
                  qUtf8Printable(_server_name), qUtf8Printable(_server->errorString()));
        return false;
    }
    return true;
}

void SingleInstance::_on_connection()
{
    while (QLocalSocket *socket = _server->nextPendingConnection()) {
        if (_connections >= MAX_CONNECTIONS || !peer_is_this_user(socket->socketDescriptor())) {
            if (_connections < MAX_CONNECTIONS)
                qCWarning(lcSingleInstance, "En anden bruger forsøgte en overdragelse; afvist");
            socket->abort();
            socket->deleteLater();
            continue;
        }
        ++_connections;
        connect(socket, &QObject::destroyed, this, [this] { --_connections; });
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        // A later start says everything at once; one that does not is not waited for.
        QTimer::singleShot(MAX_CONVERSATION_MS, socket, [socket] {
            socket->abort();
            socket->deleteLater();
        });
        // Qt reads no more than this ahead, so a line without an end cannot fill memory.
        socket->setReadBufferSize(4 * MAX_LINE_BYTES);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { _answer(socket); });
        if (socket->bytesAvailable() > 0)
            _answer(socket);
    }
}

void SingleInstance::_answer(QLocalSocket *socket)
{
    if (!socket->canReadLine() && socket->bytesAvailable() > MAX_LINE_BYTES) {
        socket->abort();
        socket->deleteLater();
        return;
    }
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

SingleInstance::HandOver SingleInstance::_hand_over(bool keep_trying, const QStringList &files)
{
    if (_server_name.isEmpty())
        return HandOver::NobodyListens;
    // The running player may be between taking the lock and listening, so a refused
    // connection is tried again for a while. Behind the command-line tool's lock only a
    // player that waits for it may listen, and one attempt finds it.
    const QDeadlineTimer deadline(CONNECT_WAIT_MS);
    for (bool first = true; first || (keep_trying && !deadline.hasExpired()); first = false) {
        QLocalSocket socket;
        socket.connectToServer(_server_name);
        if (socket.waitForConnected(int(std::max<qint64>(deadline.remainingTime(), 100)))) {
            if (!peer_is_this_user(socket.socketDescriptor())) {
                // Not a player of this user's: told nothing, and its name is taken over.
                qCWarning(lcSingleInstance, "%s tilhører en anden bruger; intet overdraget",
                          qUtf8Printable(_server_name));
                return HandOver::NobodyListens;
            }
            // Somebody listens: the answer comes once its event loop runs.
            const QDeadlineTimer answer(ANSWER_WAIT_MS);
            for (const QString &file : files.mid(0, MAX_HANDED_FILES)) {
                const QByteArray line = OPEN + file.toUtf8().toPercentEncoding("/") + '\n';
                if (line.size() <= MAX_LINE_BYTES)
                    socket.write(line);
            }
            socket.write(RAISE);
            if (!socket.waitForBytesWritten(int(answer.remainingTime())))
                return HandOver::NoAnswer;
            while (!socket.canReadLine() && socket.waitForReadyRead(int(answer.remainingTime()))) {
            }
            return socket.canReadLine() && socket.readLine(64) == DONE ? HandOver::Done
                                                                       : HandOver::NoAnswer;
        }
        if (keep_trying)
            QThread::msleep(ATTEMPT_PAUSE_MS);
    }
    return HandOver::NobodyListens;
}
