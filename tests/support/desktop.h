#ifndef DESKTOP_H
#define DESKTOP_H

#include "x11desktop.h"

#include <QList>
#include <QMap>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QString>
#include <QTemporaryDir>
#include <QVariantMap>
#include <QVector>

#include <memory>

// A field of /proc/PID/status in its own unit (kB for memory), -1 if absent.
long procStatus(qint64 pid, const char *field);
// The most memory the process has held so far (VmHWM), in KiB.
inline long peakRssKib(qint64 pid)
{
    return procStatus(pid, "VmHWM");
}

// A user of their own: HOME and the XDG folders in a temporary folder.
class Sandbox {
public:
    Sandbox();
    QString home() const { return m_dir.path(); }
    QString configHome() const { return m_dir.filePath(QStringLiteral("config")); }
    QString dataHome() const { return m_dir.filePath(QStringLiteral("data")); }
    QString runtimeDir() const { return m_dir.filePath(QStringLiteral("runtime")); }
    QString stateHome() const { return m_dir.filePath(QStringLiteral("state")); }
    QProcessEnvironment environment() const;
    QString settingsFile() const;
    // Presets the program's store, as an earlier run would have left it.
    void writeSettings(const QVariantMap &values) const;
    // The password in the store, opened with the sandbox's key ("" when it will not open).
    QString storedPassword() const;
    // The password sealed with the sandbox's key (made if need be), and that key's file.
    QByteArray sealPassword(const QString &password) const;
    QString keyFile() const;
    // Where the program sends its requests; by default a closed port on 127.0.0.1.
    void setServiceUrl(const QString &url) { m_serviceUrl = url; }
    // A stand-in "wine", first on PATH: records its folder and arguments, then runs them.
    void addStandInWine();
    // What the stand-in was given, oldest first: its working folder, then each argument.
    QList<QStringList> wineRuns() const;
    // PATH for the program: the stand-in's folder (when added) before path.
    void setPath(const QString &path) { m_path = path; }
    // Variables the program is started with, on top of the rest.
    void setVariable(const QString &name, const QString &value) { m_variables.insert(name, value); }

private:
    QTemporaryDir m_dir;
    QString m_serviceUrl = QStringLiteral("http://127.0.0.1:9/et.php");
    QString m_path = qEnvironmentVariable("PATH");
    bool m_standInWine = false;
    QMap<QString, QString> m_variables;
};

// The built program, started as a user would start it.
class Traylet {
public:
    explicit Traylet(const Sandbox &sandbox, const QString &program = QStringLiteral(TRAYLET_PROGRAM));
    ~Traylet();

    void start(const QStringList &arguments = {});
    qint64 pid() const { return m_process.processId(); }
    bool isRunning() const { return m_process.state() != QProcess::NotRunning; }
    bool waitForExit(int timeout = 10000);
    int exitCode() const { return m_process.exitCode(); }
    QProcess::ExitStatus exitStatus() const { return m_process.exitStatus(); }
    void kill();
    QByteArray output();
    QProcess &process() { return m_process; }

    // A whole further start: waits for it to end and returns its exit code (-1 on a crash or time-out).
    static int runOnce(const QProcessEnvironment &environment, const QStringList &arguments = {},
                       const QString &program = QStringLiteral(TRAYLET_PROGRAM), int timeout = 15000);

private:
    QString m_program;
    QProcess m_process;
};

// The project's reference service on 127.0.0.1, with accounts of its own.
class ReferenceService {
public:
    struct Account {
        QString userId, playerId, password, name, rating;
        bool locked = false;
    };

    // fault: "none", "http500", "slow" (answers after 30 s), "huge" (64 MiB),
    // "garbage" (markup and zero bytes), "redirect" (302 elsewhere), "portal" (a
    // network's login page) or "mute" (takes connections, never answers).
    explicit ReferenceService(const QList<Account> &accounts, const QString &fault = QStringLiteral("none"));
    ~ReferenceService();
    bool isRunning() const { return m_port != 0; }
    QString url() const;
    // The logged requests, oldest first: one JSON object each (no passwords).
    QList<QVariantMap> requests() const;
    QStringList actions() const;
    bool accountLocked(const QString &userId) const;

    // Settings that make the program use this service with an account.
    static QVariantMap settingsFor(const Account &account);

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    int m_port = 0;
};

// What most desktop tests hold: a look at the display, the usual account, its
// reference service, and per test a sandbox and the program to start there.
// Members are public and named as the tests use them.
struct DesktopFixture {
    XSession x;
    const ReferenceService::Account account {"player1", "p-17", "secret", "Fritz", "31.5"};
    std::unique_ptr<ReferenceService> service;
    std::unique_ptr<Sandbox> sandbox;
    std::unique_ptr<Traylet> program;

    // A reference service for the account; true once it listens.
    bool startService();
    QVariantMap accountSettings() const { return ReferenceService::settingsFor(account); }
    // A fresh sandbox whose requests go to the service, with these settings stored.
    void newSandbox(const QVariantMap &settings = {});
    // The program in the sandbox, not started yet.
    void newProgram(const QString &path = QStringLiteral(TRAYLET_PROGRAM));
    // The program first: it must not outlive its folders.
    void resetProgram();
};

#endif
