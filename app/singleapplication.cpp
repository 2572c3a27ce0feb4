#include "app/singleapplication.h"

#include "platform/files.h"
#include "platform/instance.h"
#include "platform/process.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QSet>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>
#include <QtEndian>

namespace {

QByteArray frame(const QString &message)
{
    const QByteArray body = message.toUtf8();
    QByteArray out(4, Qt::Uninitialized);
    qToBigEndian<quint32>(quint32(body.size()), out.data());
    return out + body;
}

// The lock files this process holds. A lock naming our own pid and not listed
// here was left by a dead holder whose pid we were given.
QSet<QString> &locksHeldHere()
{
    static QSet<QString> held;
    return held;
}

} // namespace

SingleApplication::SingleApplication(const QString &programPath, QObject *parent)
    : QObject(parent)
    , m_socketPath(platform::instanceServerName(programPath))
    , m_lockPath(platform::instanceLockPath(programPath))
    , m_lock(m_lockPath)
    , m_programPath(programPath)
{
    // A lock whose holder is gone is taken over at once (the holder's pid is checked).
    m_lock.setStaleLockTime(0);
}

SingleApplication::~SingleApplication()
{
    delete m_server;
    if (m_lock.isLocked())
        locksHeldHere().remove(m_lockPath);
}

bool SingleApplication::isRunning()
{
    if (m_running < 0)
        m_running = tryLock() || !m_lockHeld ? 0 : 1;
    return m_running == 1;
}

// False with no problem only when a live instance holds the lock.
bool SingleApplication::tryLock()
{
    const QString folder = QFileInfo(m_lockPath).absolutePath();
    if (!platform::isOwnPrivateFolder(folder)) {
        m_lockHeld = Failure(QStringLiteral("%1 is not a folder of this user's alone").arg(folder));
        return false;
    }
    if (takeLock())
        return true;
    if (m_lock.error() == QLockFile::LockFailedError) {
        qint64 pid = 0;
        QString host, application;
        // Held only by a live copy of this very program file: a pid reused
        // by another copy of the program (the same name, another path), by
        // anything else, or by this very process (a new boot, a new Wine
        // session or a pid namespace gave it the dead holder's pid) leaves a
        // stale lock.
        if (m_lock.getLockInfo(&pid, &host, &application)
            && (pid != QCoreApplication::applicationPid() || locksHeldHere().contains(m_lockPath))
            && runsThisProgram(pid))
            return false;
    }
    // Not held by anyone who can be named: empty, garbage, a folder, a symlink.
    // Our folder is ours alone, so what lies under the lock's name goes.
    if (QFileInfo(m_lockPath).isDir() && !QFileInfo(m_lockPath).isSymLink())
        QDir(m_lockPath).removeRecursively();
    else
        QFile::remove(m_lockPath);
    if (takeLock())
        return true;
    m_lockHeld =
        Failure(m_lock.error() == QLockFile::PermissionError ? QStringLiteral("%1 cannot be written").arg(folder)
                                                             : QStringLiteral("%1 cannot be taken").arg(m_lockPath));
    return false;
}

bool SingleApplication::takeLock()
{
    if (!m_lock.tryLock(0))
        return false;
    locksHeldHere().insert(m_lockPath);
    return true;
}

bool SingleApplication::runsThisProgram(qint64 pid) const
{
    return platform::processRunsProgram(pid, m_programPath);
}

Result<> SingleApplication::sendMessage(const QString &message, int timeout)
{
    const QByteArray data = frame(message);
    if (data.size() - 4 > MaxMessageBytes)
        return Failure(QStringLiteral("the link is longer than %1 KiB").arg(MaxMessageBytes / 1024));

    // The running instance may still be starting: retry until it listens.
    QDeadlineTimer deadline(timeout);
    QLocalSocket socket;
    for (;;) {
        socket.connectToServer(m_socketPath);
        if (socket.waitForConnected(int(qMax<qint64>(0, deadline.remainingTime()))))
            break;
        if (deadline.hasExpired())
            return Failure(
                QStringLiteral("no running instance listens on %1: %2").arg(m_socketPath, socket.errorString()));
        QThread::msleep(20);
    }
    // Whatever listens under our name must be us: another user's socket gets nothing.
    if (!platform::peerIsSameUser(socket.socketDescriptor()))
        return Failure(QStringLiteral("%1 belongs to another user").arg(m_socketPath));
    // The running copy may come forward for a start without a link.
    platform::allowPeerToTheFront(socket.socketDescriptor());
    socket.write(data);
    // Only the one-byte answer says the message was taken whole. Qt on Windows
    // may call the write unfinished when the running copy has already read,
    // answered and hung up, so the write's own outcome decides nothing.
    socket.waitForBytesWritten(int(qMax<qint64>(0, deadline.remainingTime())));
    while (socket.bytesAvailable() == 0 && socket.state() == QLocalSocket::ConnectedState && !deadline.hasExpired())
        socket.waitForReadyRead(int(qMax<qint64>(0, deadline.remainingTime())));
    const bool taken = socket.bytesAvailable() > 0;
    socket.disconnectFromServer();
    if (!taken)
        return Failure(QStringLiteral("it did not answer"));
    return {};
}

Result<> SingleApplication::listen()
{
    if (isRunning())
        return Failure(QStringLiteral("another instance runs"));
    if (!m_lockHeld)
        return Failure(m_lockHeld.problem());
    if (m_server)
        return Failure(QStringLiteral("already listening on %1").arg(m_socketPath));
    // Parented to the application so it goes before the event dispatcher does.
    m_server = new QLocalServer(QCoreApplication::instance());
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_server, &QLocalServer::newConnection, this, &SingleApplication::acceptConnections);
    // We hold the lock, so a socket file left there belongs to a dead instance.
    QLocalServer::removeServer(m_socketPath);
    if (!m_server->listen(m_socketPath))
        return Failure(QStringLiteral("cannot listen on %1: %2").arg(m_socketPath, m_server->errorString()));
    return {};
}

void SingleApplication::acceptConnections()
{
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        if (!platform::peerIsSameUser(socket->socketDescriptor())) {
            socket->abort();
            continue;
        }
        // A flood of connections must not use up our descriptors: once accept
        // fails, the server closes and no later link is taken.
        m_connections.removeAll(nullptr);
        if (m_connections.size() >= MaxConnections) {
            QPointer<QLocalSocket> oldest = m_connections.takeFirst();
            if (oldest)
                oldest->abort();
        }
        m_connections << socket;
        // A sender that stalls is dropped rather than holding the instance up.
        QTimer::singleShot(ReadTimeout, socket, [socket] { socket->abort(); });
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readMessage(socket); });
        if (socket->bytesAvailable() > 0)
            readMessage(socket);
    }
}

void SingleApplication::readMessage(QLocalSocket *socket)
{
    if (socket->bytesAvailable() < 4)
        return;
    uchar header[4];
    socket->peek(reinterpret_cast<char *>(header), 4);
    const quint32 size = qFromBigEndian<quint32>(header);
    if (size > quint32(MaxMessageBytes)) {
        socket->abort();
        return;
    }
    if (socket->bytesAvailable() < qint64(size) + 4)
        return;
    socket->skip(4);
    const QString message = QString::fromUtf8(socket->read(size));
    socket->write("\1", 1);
    socket->flush();
    socket->disconnectFromServer();
    emit messageReceived(message);
}
