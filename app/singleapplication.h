#ifndef SINGLEAPPLICATION_H
#define SINGLEAPPLICATION_H

#include "platform/result.h"

#include <QList>
#include <QLockFile>
#include <QObject>
#include <QPointer>
#include <QString>

class QLocalServer;
class QLocalSocket;

// One running instance per program file and user. Works before any
// QApplication exists, so that a forwarding start never opens a display.
class SingleApplication : public QObject {
    Q_OBJECT

public:
    static constexpr int MaxMessageBytes = 64 * 1024;
    static constexpr int ReadTimeout = 2000;
    // Hand-off connections held at once; a further one drops the oldest.
    static constexpr int MaxConnections = 32;

    // programPath: the absolute path of the running executable; it makes the identity.
    explicit SingleApplication(const QString &programPath, QObject *parent = nullptr);
    ~SingleApplication() override;

    // True when a live instance of this program file holds the lock. Decided on the first call;
    // otherwise this object keeps the lock for its lifetime, or, when no lock
    // can be had, runs as the only instance and lockHeld() says why.
    bool isRunning();
    const Result<> &lockHeld() const { return m_lockHeld; }

    // Blocking hand-off to the running instance; needs no event loop. Nothing
    // is written to an instance of another user. Fails, saying why, when the
    // message was not taken whole.
    Result<> sendMessage(const QString &message, int timeout);

    // Opens the hand-off socket; needs a QCoreApplication. Only the instance
    // that holds the lock listens.
    Result<> listen();

    QString socketPath() const { return m_socketPath; }

signals:
    void messageReceived(const QString &message);

private:
    void acceptConnections();
    void readMessage(QLocalSocket *socket);
    bool tryLock();
    bool takeLock();
    bool runsThisProgram(qint64 pid) const;

    QString m_socketPath;
    QString m_lockPath;
    QLockFile m_lock;
    QString m_programPath;
    Result<> m_lockHeld;
    int m_running = -1;
    QList<QPointer<QLocalSocket>> m_connections;
    QPointer<QLocalServer> m_server;
};

#endif
