#include "app/singleapplication.h"

#include "platform/process.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDataStream>
#include <QDeadlineTimer>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>
#include <QtEndian>

namespace {

QString runtimeFolder()
{
    QString folder = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (folder.isEmpty() || !QDir(folder).exists())
        folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    return folder;
}

QString instanceBase(const QString &programPath)
{
    const QByteArray digest = QCryptographicHash::hash(programPath.toUtf8(), QCryptographicHash::Sha1).toHex();
    return runtimeFolder() + QLatin1String("/sorvant-traylet-") + QString::fromLatin1(digest.left(16));
}

QByteArray frame(const QString &message)
{
    const QByteArray body = message.toUtf8();
    QByteArray out(4, Qt::Uninitialized);
    qToBigEndian<quint32>(quint32(body.size()), out.data());
    return out + body;
}

} // namespace

SingleApplication::SingleApplication(const QString &programPath, QObject *parent)
    : QObject(parent)
    , m_socketPath(instanceBase(programPath) + QLatin1String(".sock"))
    , m_lock(instanceBase(programPath) + QLatin1String(".lock"))
{
    // A lock whose holder is gone is taken over at once (the holder's pid is checked).
    m_lock.setStaleLockTime(0);
}

SingleApplication::~SingleApplication()
{
    delete m_server;
}

bool SingleApplication::isRunning()
{
    if (m_running < 0)
        m_running = m_lock.tryLock(0) ? 0 : 1;
    return m_running == 1;
}

bool SingleApplication::sendMessage(const QString &message, int timeout)
{
    const QByteArray data = frame(message);
    if (data.size() - 4 > MaxMessageBytes)
        return false;

    // The running instance may still be starting: retry until it listens.
    QDeadlineTimer deadline(timeout);
    QLocalSocket socket;
    for (;;) {
        socket.connectToServer(m_socketPath);
        if (socket.waitForConnected(int(qMax<qint64>(0, deadline.remainingTime()))))
            break;
        if (deadline.hasExpired())
            return false;
        QThread::msleep(20);
    }
    socket.write(data);
    if (!socket.waitForBytesWritten(int(qMax<qint64>(0, deadline.remainingTime()))))
        return false;
    // The one-byte answer says the message was taken whole.
    const bool taken = socket.waitForReadyRead(int(qMax<qint64>(0, deadline.remainingTime())));
    socket.disconnectFromServer();
    return taken;
}

bool SingleApplication::listen()
{
    if (isRunning() || m_server)
        return false;
    // Parented to the application so it goes before the event dispatcher does.
    m_server = new QLocalServer(QCoreApplication::instance());
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_server, &QLocalServer::newConnection, this, &SingleApplication::acceptConnections);
    // We hold the lock, so a socket file left there belongs to a dead instance.
    QLocalServer::removeServer(m_socketPath);
    return m_server->listen(m_socketPath);
}

void SingleApplication::acceptConnections()
{
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        if (!platform::peerIsSameUser(socket->socketDescriptor())) {
            socket->abort();
            continue;
        }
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
