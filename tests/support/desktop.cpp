#include "desktop.h"
#include "wait.h"

#include "settings/passwordprotection.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>

#include <algorithm>
#include <signal.h>

// Finds the line that starts with the field's name and takes its first word: "VmHWM:   5120 kB"
// gives 5120. A process that has gone has no status file and gives -1; a value that is no number
// gives 0.
long procStatus(qint64 pid, const char *field)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    // The colon makes the whole name match, so a field is not mistaken for a longer one that
    // begins alike.
    const QByteArray name = QByteArray(field) + ':';
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(name))
            return line.mid(name.size()).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

Sandbox::Sandbox()
{
    for (const QString &folder : {configHome(), dataHome(), runtimeDir()})
        QDir().mkpath(folder);
    // The XDG rules want the runtime folder open to its owner alone; mkpath leaves the mode to the
    // umask.
    QFile::setPermissions(runtimeDir(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

QProcessEnvironment Sandbox::environment() const
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home());
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), configHome());
    environment.insert(QStringLiteral("XDG_DATA_HOME"), dataHome());
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeDir());
    environment.insert(QStringLiteral("XDG_STATE_HOME"), stateHome());
    environment.insert(QStringLiteral("TRAYLET_SERVICE_URL"), m_serviceUrl);
    environment.insert(QStringLiteral("PATH"),
                       m_standInWine ? m_dir.filePath(QStringLiteral("bin")) + QLatin1Char(':') + m_path : m_path);
    // A platform chosen for the test process itself must not decide which one the program loads.
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    // The program sets these for itself only: the game must not see them.
    environment.remove(QStringLiteral("QT_XCB_GL_INTEGRATION"));
    environment.remove(QStringLiteral("QT_EXCLUDE_GENERIC_BEARER"));
    // The machine's proxy must not stand between the program and the test's service.
    for (const char *name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY", "no_proxy",
                             "NO_PROXY", "CURL_CA_BUNDLE"})
        environment.remove(QLatin1String(name));
    // Applied last, so a test's variable wins over the values above and can even bring back one
    // just removed.
    for (auto it = m_variables.cbegin(); it != m_variables.cend(); ++it)
        environment.insert(it.key(), it.value());
    return environment;
}

// The script names each record after its process id. It writes to a ".tmp" file and renames it
// when complete, so wineRuns() does not read half a record. The final exec turns the script into
// the given command, which keeps the same process id and hands on its exit code.
void Sandbox::addStandInWine()
{
    QDir().mkpath(m_dir.filePath(QStringLiteral("bin")));
    QDir().mkpath(m_dir.filePath(QStringLiteral("wine-runs")));
    QFile wine(m_dir.filePath(QStringLiteral("bin/wine")));
    if (!wine.open(QIODevice::WriteOnly))
        return;
    wine.write("#!/bin/sh\n"
               "record=\""
               + QFile::encodeName(m_dir.filePath(QStringLiteral("wine-runs")))
               + "/$$\"\n"
                 "{ pwd; for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done; } > \"$record.tmp\"\n"
                 "mv \"$record.tmp\" \"$record\"\n"
                 "exec \"$@\"\n");
    // Closed before use: the text must be on disk, and Linux refuses to execute a file still open
    // for writing.
    wine.close();
    wine.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    m_standInWine = true;
}

QList<QStringList> Sandbox::wineRuns() const
{
    QList<QStringList> out;
    const QDir runs(m_dir.filePath(QStringLiteral("wine-runs")));
    // QDir::Time alone lists the newest first; Reversed turns that round. The pattern also matches
    // "123.tmp", a record still being written, hence the check below.
    for (const QString &name : runs.entryList({QStringLiteral("[0-9]*")}, QDir::Files, QDir::Time | QDir::Reversed)) {
        if (name.endsWith(QLatin1String(".tmp")))
            continue;
        QFile file(runs.filePath(name));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        QStringList run;
        const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // The first line is the working folder; the others lose their brackets: "[-x]" has 4
        // characters, so 2 are taken from position 1. The brackets also keep an empty argument:
        // "[]" survives SkipEmptyParts and becomes "".
        for (int i = 0; i < lines.size(); ++i)
            run << (i == 0 ? lines.at(i) : lines.at(i).mid(1, lines.at(i).size() - 2));
        out << run;
    }
    return out;
}

QString Sandbox::settingsFile() const
{
    return configHome() + QStringLiteral("/Sorvant/Traylet.conf");
}

void Sandbox::writeSettings(const QVariantMap &values) const
{
    // The store is written out when this object is destroyed on return. Keys already in the file
    // but not in values stay.
    QSettings store(settingsFile(), QSettings::IniFormat);
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        store.setValue(it.key(), it.value());
}

namespace {

// Runs the program's own password code as the program would see the sandbox.
template<typename Function> auto withDataHome(const QString &folder, Function function)
{
    // The variable belongs to the whole test process, so it is put back before returning. Unset
    // and empty are told apart, since qgetenv gives an empty array for both.
    const bool wasSet = qEnvironmentVariableIsSet("XDG_DATA_HOME");
    const QByteArray saved = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", QFile::encodeName(folder));
    const auto result = function();
    if (wasSet)
        qputenv("XDG_DATA_HOME", saved);
    else
        qunsetenv("XDG_DATA_HOME");
    return result;
}

} // namespace

QString Sandbox::storedPassword() const
{
    return withDataHome(dataHome(), [this] {
        const Result<QString> password =
            PasswordProtection::unprotect(QSettings(settingsFile(), QSettings::IniFormat).value("Password"));
        return password ? password.value() : QString();
    });
}

QByteArray Sandbox::sealPassword(const QString &password) const
{
    return withDataHome(dataHome(), [&password] { return PasswordProtection::protect(password).value(); });
}

QString Sandbox::keyFile() const
{
    return withDataHome(dataHome(), [] { return PasswordProtection::keyFilePath(); });
}

Traylet::Traylet(const Sandbox &sandbox, const QString &program)
    : m_program(program)
{
    m_process.setProcessEnvironment(sandbox.environment());
    m_process.setProcessChannelMode(QProcess::MergedChannels);
}

Traylet::~Traylet()
{
    // Asks first with SIGTERM, and uses SIGKILL only if the program is still there after 3
    // seconds.
    if (isRunning()) {
        m_process.terminate();
        if (!m_process.waitForFinished(3000))
            kill();
    }
}

void Traylet::start(const QStringList &arguments)
{
    m_process.start(m_program, arguments);
    m_process.waitForStarted(5000);
}

bool Traylet::waitForExit(int timeout)
{
    // The state is checked first because waitForFinished() returns false for a process that has
    // already ended.
    return m_process.state() == QProcess::NotRunning || m_process.waitForFinished(timeout);
}

void Traylet::kill()
{
    ::kill(pid_t(m_process.processId()), SIGKILL);
    m_process.waitForFinished(5000);
}

// Reading consumes: each call returns what came since the last one, with standard output and error
// merged.
QByteArray Traylet::output()
{
    return m_process.readAll();
}

int Traylet::runOnce(const QProcessEnvironment &environment, const QStringList &arguments, const QString &program,
                     int timeout)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    if (!process.waitForFinished(timeout)) {
        process.kill();
        process.waitForFinished();
        return -1;
    }
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

ReferenceService::ReferenceService(const QList<Account> &accounts, const QString &fault)
{
    // Keyed by user id, so of two accounts with the same id the later one stays.
    QJsonObject table;
    for (const Account &account : accounts) {
        table.insert(account.userId,
                     QJsonObject {{"password", account.password},
                                  {"player", account.playerId},
                                  {"name", account.name},
                                  {"rating", account.rating},
                                  {"locked", account.locked}});
    }
    QFile file(m_dir.filePath(QStringLiteral("accounts.json")));
    if (!file.open(QIODevice::WriteOnly))
        return;
    file.write(QJsonDocument(table).toJson());
    // Closed before the service starts, so that it finds the whole table.
    file.close();

    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start(QStringLiteral("python3"),
                    {QStringLiteral(TRAYLET_SOURCE_DIR "/tools/reference-service.py"), "--accounts", file.fileName(),
                     "--port-file", m_dir.filePath("port"), "--log", m_dir.filePath("requests.log"), "--fault", fault});
    // The port is known once the service has written its file; a missing or empty file leaves it
    // 0. The wait also ends if the process dies, and then isRunning() is false.
    waitUntil(
        [this] {
            QFile port(m_dir.filePath(QStringLiteral("port")));
            if (port.open(QIODevice::ReadOnly))
                m_port = port.readAll().trimmed().toInt();
            return m_port != 0 || m_process.state() == QProcess::NotRunning;
        },
        10000);
}

ReferenceService::~ReferenceService()
{
    m_process.terminate();
    if (!m_process.waitForFinished(3000))
        m_process.kill();
    m_process.waitForFinished(1000);
}

QString ReferenceService::url() const
{
    return QStringLiteral("http://127.0.0.1:%1/et.php").arg(m_port);
}

QList<QVariantMap> ReferenceService::requests() const
{
    QList<QVariantMap> out;
    QFile log(m_dir.filePath(QStringLiteral("requests.log")));
    if (!log.open(QIODevice::ReadOnly))
        return out;
    for (const QByteArray &line : log.readAll().split('\n')) {
        // The log's last line end leaves an empty piece after the split, which is no request.
        if (!line.trimmed().isEmpty())
            out << QJsonDocument::fromJson(line).object().toVariantMap();
    }
    return out;
}

QStringList ReferenceService::actions() const
{
    QStringList out;
    for (const QVariantMap &request : requests())
        out << request.value(QStringLiteral("action")).toString();
    return out;
}

// Reads the accounts file as it is now, not the list given to the constructor. An unknown user
// also gives false.
bool ReferenceService::accountLocked(const QString &userId) const
{
    QFile file(m_dir.filePath(QStringLiteral("accounts.json")));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    return QJsonDocument::fromJson(file.readAll()).object().value(userId).toObject().value("locked").toBool();
}

QVariantMap ReferenceService::settingsFor(const Account &account)
{
    return {{"Userid", account.userId},
            {"Playerid", account.playerId},
            {"Password", account.password},
            {"ShowSettings", false}};
}

bool DesktopFixture::startService()
{
    service = std::make_unique<ReferenceService>(QList<ReferenceService::Account> {account});
    return service->isRunning();
}

// Call startService() before this: without a service the sandbox keeps its default address.
void DesktopFixture::newSandbox(const QVariantMap &settings)
{
    sandbox = std::make_unique<Sandbox>();
    if (!settings.isEmpty())
        sandbox->writeSettings(settings);
    if (service)
        sandbox->setServiceUrl(service->url());
}

// Needs a sandbox, already fully set up, because the program copies its environment here.
void DesktopFixture::newProgram(const QString &path)
{
    program = std::make_unique<Traylet>(*sandbox, path);
}

void DesktopFixture::resetProgram()
{
    program.reset();
    sandbox.reset();
}
