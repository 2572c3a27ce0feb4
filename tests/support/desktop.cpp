#include "desktop.h"

#include "settings/passwordprotection.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusVariant>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSettings>
#include <QThread>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <signal.h>

namespace {

template<typename Predicate> bool waitUntil(Predicate ready, int timeout)
{
    QDeadlineTimer deadline(timeout);
    while (!ready()) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(25);
    }
    return true;
}

int ignoreErrors(Display *, XErrorEvent *)
{
    // Windows come and go while they are looked at.
    return 0;
}

} // namespace

XSession::XSession()
{
    XSetErrorHandler(ignoreErrors);
    m_display = XOpenDisplay(nullptr);
}

XSession::~XSession()
{
    if (m_display)
        XCloseDisplay(m_display);
}

unsigned long XSession::atom(const char *name)
{
    return XInternAtom(m_display, name, False);
}

bool XSession::trayHostPresent()
{
    return XGetSelectionOwner(m_display, atom("_NET_SYSTEM_TRAY_S0")) != None;
}

bool XSession::waitForTrayHost(int timeout)
{
    return waitUntil([this] { return trayHostPresent(); }, timeout);
}

bool XSession::windowManagerPresent()
{
    XSync(m_display, False);
    const QVector<unsigned long> check = longs(DefaultRootWindow(m_display), "_NET_SUPPORTING_WM_CHECK", XA_WINDOW, 1);
    return !check.isEmpty() && longs(check.first(), "_NET_SUPPORTING_WM_CHECK", XA_WINDOW, 1) == check;
}

bool XSession::waitForWindowManager(int timeout)
{
    return waitUntil([this] { return windowManagerPresent(); }, timeout);
}

QList<WindowId> XSession::tree(WindowId from)
{
    QList<WindowId> out;
    Window root, parent, *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(m_display, from, &root, &parent, &children, &count))
        return out;
    for (unsigned int i = 0; i < count; ++i) {
        out << children[i];
        out << tree(children[i]);
    }
    if (children)
        XFree(children);
    return out;
}

QList<WindowId> XSession::allWindows()
{
    XSync(m_display, False);
    return tree(DefaultRootWindow(m_display));
}

WindowId XSession::parentOf(WindowId window)
{
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(m_display, window, &root, &parent, &children, &count))
        return 0;
    if (children)
        XFree(children);
    return parent;
}

QVector<unsigned long> XSession::longs(WindowId window, const char *name, unsigned long type, long most)
{
    // Format-32 properties come back as longs, whatever their type.
    Atom actual;
    int format;
    unsigned long count, after;
    unsigned char *data = nullptr;
    QVector<unsigned long> out;
    if (XGetWindowProperty(m_display, window, atom(name), 0, most, False, type, &actual, &format, &count, &after, &data)
            == Success
        && data) {
        if (format == 32)
            out = QVector<unsigned long>(reinterpret_cast<unsigned long *>(data),
                                         reinterpret_cast<unsigned long *>(data) + count);
        XFree(data);
    }
    return out;
}

QList<WindowId> XSession::windowsOf(qint64 pid)
{
    QList<WindowId> out;
    for (WindowId window : allWindows()) {
        if (longs(window, "_NET_WM_PID", XA_CARDINAL, 1) == QVector<unsigned long> {static_cast<unsigned long>(pid)})
            out << window;
    }
    return out;
}

QString XSession::title(WindowId window)
{
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char *data = nullptr;
    QString out;
    if (XGetWindowProperty(m_display, window, atom("_NET_WM_NAME"), 0, 1024, False, atom("UTF8_STRING"), &type, &format,
                           &count, &after, &data)
            == Success
        && data) {
        out = QString::fromUtf8(reinterpret_cast<char *>(data), int(count));
        XFree(data);
    }
    return out;
}

QString XSession::windowType(WindowId window)
{
    const QVector<unsigned long> types = longs(window, "_NET_WM_WINDOW_TYPE", XA_ATOM, 1);
    if (types.isEmpty())
        return {};
    char *name = XGetAtomName(m_display, types.first());
    const QString out = QString::fromLatin1(name);
    XFree(name);
    return out;
}

WindowId XSession::windowOf(qint64 pid, const QString &wanted)
{
    for (WindowId window : windowsOf(pid)) {
        if (title(window) == wanted)
            return window;
    }
    return 0;
}

WindowId XSession::waitForWindow(qint64 pid, const QString &wanted, int timeout)
{
    WindowId found = 0;
    waitUntil([&] { return (found = windowOf(pid, wanted)) != 0 && isViewable(found); }, timeout);
    return found;
}

bool XSession::isViewable(WindowId window)
{
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(m_display, window, &attributes))
        return false;
    return attributes.map_state == IsViewable;
}

bool XSession::isManaged(WindowId window)
{
    XSync(m_display, False);
    return longs(DefaultRootWindow(m_display), "_NET_CLIENT_LIST", XA_WINDOW, 4096).contains(window);
}

bool XSession::isInsideTray(WindowId window)
{
    const Window owner = XGetSelectionOwner(m_display, atom("_NET_SYSTEM_TRAY_S0"));
    if (owner == None)
        return false;
    // Embedded means reparented into a socket window of the tray host: one made by
    // the same X client as the selection owner (same resource-id base on Xvfb).
    constexpr unsigned long clientBits = ~0x1FFFFFUL;
    const WindowId parent = parentOf(window);
    return parent && (parent & clientBits) == (owner & clientBits);
}

WindowId XSession::trayIconOf(qint64 pid)
{
    for (WindowId window : windowsOf(pid)) {
        if (isViewable(window) && isInsideTray(window))
            return window;
    }
    return 0;
}

WindowId XSession::waitForTrayIcon(qint64 pid, int timeout)
{
    WindowId found = 0;
    waitUntil([&] { return (found = trayIconOf(pid)) != 0; }, timeout);
    return found;
}

bool XSession::balloonShown(qint64 pid)
{
    const QList<WindowId> windows = windowsOf(pid);
    return std::any_of(windows.cbegin(), windows.cend(), [this](WindowId w) {
        return windowType(w).endsWith(QLatin1String("TOOLTIP")) && isViewable(w);
    });
}

WindowId XSession::settingsWindowOf(qint64 pid)
{
    for (WindowId window : windowsOf(pid)) {
        if (title(window) == QLatin1String("Traylet") && geometry(window).size() == QSize(476, 384))
            return window;
    }
    return 0;
}

QRect XSession::geometry(WindowId window)
{
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(m_display, window, &attributes))
        return {};
    int x = 0, y = 0;
    Window child;
    XTranslateCoordinates(m_display, window, DefaultRootWindow(m_display), 0, 0, &x, &y, &child);
    return QRect(x, y, attributes.width, attributes.height);
}

bool XSession::minimize(WindowId window)
{
    for (int attempt = 0; attempt < 4; ++attempt) {
        xdo::minimize(window);
        if (waitUntil([&] { return !isViewable(window); }, 2000))
            return true;
    }
    return false;
}

bool XSession::openTrayMenu(qint64 pid, WindowId icon)
{
    auto menuShown = [&] {
        const QList<WindowId> windows = windowsOf(pid);
        return std::any_of(windows.cbegin(), windows.cend(), [this](WindowId w) {
            // Qt 5 types the menu POPUP_MENU; Qt 6.4 leaves it NORMAL, override-redirect all the same.
            const QString type = windowType(w);
            XWindowAttributes attributes;
            const bool unmanaged = XGetWindowAttributes(m_display, w, &attributes) && attributes.override_redirect;
            return (type.endsWith(QLatin1String("POPUP_MENU")) || (type.endsWith(QLatin1String("NORMAL")) && unmanaged))
                && isViewable(w);
        });
    };
    for (int attempt = 0; attempt < 3; ++attempt) {
        xdo::click(geometry(icon), 3);
        if (waitUntil(menuShown, 3000)) {
            // The menu takes keys once it holds the keyboard grab.
            QThread::msleep(300);
            return true;
        }
    }
    return false;
}

void XSession::requestClose(WindowId window)
{
    // What a title bar's close box does: ask the window manager.
    XEvent event = {};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = atom("_NET_CLOSE_WINDOW");
    event.xclient.format = 32;
    event.xclient.data.l[0] = CurrentTime;
    event.xclient.data.l[1] = 2;
    XSendEvent(m_display, DefaultRootWindow(m_display), False, SubstructureRedirectMask | SubstructureNotifyMask,
               &event);
    XFlush(m_display);
}

MapWatch::MapWatch()
{
    XSetErrorHandler(ignoreErrors);
    m_display = XOpenDisplay(nullptr);
    if (!m_display)
        return;
    // Hear of every new top-level, even one the window manager reparents at once.
    XSelectInput(m_display, DefaultRootWindow(m_display), SubstructureNotifyMask);
    XSync(m_display, False);
}

MapWatch::~MapWatch()
{
    if (m_display)
        XCloseDisplay(m_display);
}

void MapWatch::reset()
{
    m_pid = 0;
    m_pids.clear();
    m_unknown.clear();
    m_mine.clear();
    XSync(m_display, False);
    XEvent event;
    while (XPending(m_display))
        XNextEvent(m_display, &event);
}

long MapWatch::pidOf(WindowId window)
{
    const auto known = m_pids.constFind(window);
    if (known != m_pids.constEnd())
        return known.value();
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char *data = nullptr;
    long out = -1;
    if (XGetWindowProperty(m_display, window, XInternAtom(m_display, "_NET_WM_PID", False), 0, 1, False, XA_CARDINAL,
                           &type, &format, &count, &after, &data)
            == Success
        && data && count == 1 && format == 32)
        out = *reinterpret_cast<long *>(data);
    if (data)
        XFree(data);
    // Only a known pid is kept: the property may not be set yet.
    if (out >= 0)
        m_pids.insert(window, out);
    return out;
}

bool MapWatch::hasWmState(WindowId window)
{
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char *data = nullptr;
    const bool set = XGetWindowProperty(m_display, window, XInternAtom(m_display, "WM_STATE", False), 0, 1, False,
                                        AnyPropertyType, &type, &format, &count, &after, &data)
            == Success
        && type != None;
    if (data)
        XFree(data);
    return set;
}

WindowId MapWatch::poll()
{
    XSync(m_display, False);
    const Window root = DefaultRootWindow(m_display);
    XEvent event;
    while (XPending(m_display)) {
        XNextEvent(m_display, &event);
        if (event.type == CreateNotify && event.xcreatewindow.parent == root) {
            if (!event.xcreatewindow.override_redirect)
                m_unknown << event.xcreatewindow.window;
        } else if (event.type == MapNotify && event.xmap.event == event.xmap.window) {
            const auto it = m_mine.find(event.xmap.window);
            if (it != m_mine.end())
                it.value() = true;
        } else if (event.type == DestroyNotify) {
            m_unknown.removeAll(event.xdestroywindow.window);
            m_mine.remove(event.xdestroywindow.window);
        }
    }
    // _NET_WM_PID may come a moment after creation: asked again next poll.
    // Windows without it (frames) stay, at one round trip each.
    for (auto it = m_unknown.begin(); it != m_unknown.end();) {
        const long pid = pidOf(*it);
        if (pid == m_pid) {
            // Select first, then look: a map in between is not missed.
            XSelectInput(m_display, *it, StructureNotifyMask);
            XWindowAttributes attributes;
            m_mine.insert(*it, XGetWindowAttributes(m_display, *it, &attributes) && attributes.map_state != IsUnmapped);
        }
        it = pid >= 0 ? m_unknown.erase(it) : it + 1;
    }
    for (auto it = m_mine.cbegin(); it != m_mine.cend(); ++it) {
        if (!it.value())
            continue;
        XWindowAttributes attributes;
        // Viewable once the window manager maps its frame too; WM_STATE leaves
        // out a tray icon, which the panel embeds and maps.
        if (XGetWindowAttributes(m_display, it.key(), &attributes) && attributes.map_state == IsViewable
            && !attributes.override_redirect && hasWmState(it.key()))
            return it.key();
    }
    return 0;
}

long procStatus(qint64 pid, const char *field)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray name = QByteArray(field) + ':';
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(name))
            return line.mid(name.size()).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

bool KeyboardGrab::take(int timeout)
{
    m_process.start(QStringLiteral(GRAB_KEYBOARD), QStringList());
    return m_process.waitForReadyRead(timeout) && m_process.readAll() == "grabbed\n";
}

void KeyboardGrab::release()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.kill();
    m_process.waitForFinished(3000);
}

Sandbox::Sandbox()
{
    for (const QString &folder : {configHome(), dataHome(), runtimeDir()})
        QDir().mkpath(folder);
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
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    // The program sets these for itself only: the game must not see them.
    environment.remove(QStringLiteral("QT_XCB_GL_INTEGRATION"));
    environment.remove(QStringLiteral("QT_EXCLUDE_GENERIC_BEARER"));
    // The machine's proxy must not stand between the program and the test's service.
    for (const char *name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY", "no_proxy",
                             "NO_PROXY", "CURL_CA_BUNDLE"})
        environment.remove(QLatin1String(name));
    for (auto it = m_variables.cbegin(); it != m_variables.cend(); ++it)
        environment.insert(it.key(), it.value());
    return environment;
}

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
    wine.close();
    wine.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    m_standInWine = true;
}

QList<QStringList> Sandbox::wineRuns() const
{
    QList<QStringList> out;
    const QDir runs(m_dir.filePath(QStringLiteral("wine-runs")));
    for (const QString &name : runs.entryList({QStringLiteral("[0-9]*")}, QDir::Files, QDir::Time | QDir::Reversed)) {
        if (name.endsWith(QLatin1String(".tmp")))
            continue;
        QFile file(runs.filePath(name));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        QStringList run;
        const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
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
    QSettings store(settingsFile(), QSettings::IniFormat);
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        store.setValue(it.key(), it.value());
}

namespace {

// Runs the program's own password code as the program would see the sandbox.
template<typename Function> auto withDataHome(const QString &folder, Function function)
{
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
        bool opened = false;
        const QString password =
            PasswordProtection::unprotect(QSettings(settingsFile(), QSettings::IniFormat).value("Password"), &opened);
        return opened ? password : QString();
    });
}

QByteArray Sandbox::sealPassword(const QString &password) const
{
    return withDataHome(dataHome(), [&password] { return PasswordProtection::protect(password); });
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
    return m_process.state() == QProcess::NotRunning || m_process.waitForFinished(timeout);
}

void Traylet::kill()
{
    ::kill(pid_t(m_process.processId()), SIGKILL);
    m_process.waitForFinished(5000);
}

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
    file.close();

    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start(QStringLiteral("python3"),
                    {QStringLiteral(TRAYLET_SOURCE_DIR "/tools/reference-service.py"), "--accounts", file.fileName(),
                     "--port-file", m_dir.filePath("port"), "--log", m_dir.filePath("requests.log"), "--fault", fault});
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

void DesktopFixture::newSandbox(const QVariantMap &settings)
{
    sandbox = std::make_unique<Sandbox>();
    if (!settings.isEmpty())
        sandbox->writeSettings(settings);
    if (service)
        sandbox->setServiceUrl(service->url());
}

void DesktopFixture::newProgram(const QString &path)
{
    program = std::make_unique<Traylet>(*sandbox, path);
}

void DesktopFixture::resetProgram()
{
    program.reset();
    sandbox.reset();
}

// ---- StatusNotifier desktop (session D-Bus) ----

namespace {

const QString watcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString watcherPath = QStringLiteral("/StatusNotifierWatcher");
const QString itemInterface = QStringLiteral("org.kde.StatusNotifierItem");
const QString menuInterface = QStringLiteral("com.canonical.dbusmenu");
constexpr int callTimeout = 3000;

QDBusMessage callOn(const QString &service, const QString &path, const QString &interface, const QString &method,
                    const QVariantList &arguments = {})
{
    QDBusMessage call = QDBusMessage::createMethodCall(service, path, interface, method);
    call.setArguments(arguments);
    return QDBusConnection::sessionBus().call(call, QDBus::Block, callTimeout);
}

QVariant propertyOf(const QString &service, const QString &path, const QString &interface, const QString &name,
                    QString *error)
{
    const QDBusMessage reply = callOn(service, path, QStringLiteral("org.freedesktop.DBus.Properties"),
                                      QStringLiteral("Get"), {interface, name});
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        *error = reply.errorMessage();
        return {};
    }
    return reply.arguments().constFirst().value<QDBusVariant>().variant();
}

// One (ia{sv}av) node of a dbusmenu layout and its children, depth first.
void readLayout(const QDBusArgument &node, QList<StatusNotifierHost::MenuEntry> *out)
{
    int id = 0;
    QVariantMap properties;
    node.beginStructure();
    node >> id >> properties;
    if (id != 0) { // the root holds the entries, it is none itself
        StatusNotifierHost::MenuEntry entry;
        entry.id = id;
        entry.label = properties.value(QStringLiteral("label")).toString().remove(QLatin1Char('_'));
        entry.enabled = properties.value(QStringLiteral("enabled"), true).toBool();
        entry.visible = properties.value(QStringLiteral("visible"), true).toBool();
        *out << entry;
    }
    node.beginArray();
    while (!node.atEnd()) {
        QDBusVariant child;
        node >> child;
        readLayout(child.variant().value<QDBusArgument>(), out);
    }
    node.endArray();
    node.endStructure();
}

} // namespace

bool StatusNotifierHost::hostRegistered()
{
    return propertyOf(watcherService, watcherPath, watcherService, QStringLiteral("IsStatusNotifierHostRegistered"),
                      &m_error)
        .toBool();
}

QStringList StatusNotifierHost::registeredItems()
{
    return propertyOf(watcherService, watcherPath, watcherService, QStringLiteral("RegisteredStatusNotifierItems"),
                      &m_error)
        .toStringList();
}

qint64 StatusNotifierHost::pidOf(const QString &service)
{
    const QDBusReply<uint> pid = QDBusConnection::sessionBus().interface()->servicePid(service);
    return pid.isValid() ? qint64(pid.value()) : -1;
}

QList<StatusNotifierHost::Item> StatusNotifierHost::items()
{
    QList<Item> out;
    for (const QString &entry : registeredItems()) {
        // Registered by name alone, an item sits at the path the protocol names.
        const int slash = entry.indexOf(QLatin1Char('/'));
        Item item;
        item.service = slash < 0 ? entry : entry.left(slash);
        item.path = slash < 0 ? QStringLiteral("/StatusNotifierItem") : entry.mid(slash);
        out << item;
    }
    return out;
}

bool StatusNotifierHost::isRegistered(const Item &item)
{
    const QList<Item> all = items();
    return std::any_of(all.cbegin(), all.cend(),
                       [&item](const Item &i) { return i.service == item.service && i.path == item.path; });
}

StatusNotifierHost::Item StatusNotifierHost::itemOf(qint64 pid)
{
    for (Item item : items()) {
        if (pidOf(item.service) != pid)
            continue;
        item.owner = QDBusConnection::sessionBus().interface()->serviceOwner(item.service);
        return item;
    }
    return {};
}

StatusNotifierHost::Item StatusNotifierHost::waitForItem(qint64 pid, int timeout)
{
    Item item;
    waitUntil([&] { return (item = itemOf(pid)).isValid(); }, timeout);
    return item;
}

bool StatusNotifierHost::activate(const Item &item, int x, int y)
{
    const QDBusMessage reply = callOn(item.service, item.path, itemInterface, QStringLiteral("Activate"), {x, y});
    m_error = reply.errorMessage();
    return reply.type() == QDBusMessage::ReplyMessage;
}

QString StatusNotifierHost::menuPath(const Item &item)
{
    return propertyOf(item.service, item.path, itemInterface, QStringLiteral("Menu"), &m_error)
        .value<QDBusObjectPath>()
        .path();
}

QList<StatusNotifierHost::MenuEntry> StatusNotifierHost::menu(const Item &item)
{
    QList<MenuEntry> out;
    const QString path = menuPath(item);
    if (path.isEmpty())
        return out;
    const QDBusMessage reply =
        callOn(item.service, path, menuInterface, QStringLiteral("GetLayout"), {0, -1, QStringList()});
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 2) {
        m_error = reply.errorMessage();
        return out;
    }
    readLayout(reply.arguments().at(1).value<QDBusArgument>(), &out);
    return out;
}

StatusNotifierHost::MenuEntry StatusNotifierHost::menuEntry(const Item &item, const QString &label)
{
    for (const MenuEntry &entry : menu(item)) {
        if (entry.label == label)
            return entry;
    }
    return {};
}

bool StatusNotifierHost::clickMenuEntry(const Item &item, const QString &label)
{
    const MenuEntry entry = menuEntry(item, label);
    if (entry.id == 0 || !entry.visible || !entry.enabled) {
        m_error = QStringLiteral("no enabled menu entry \"%1\"").arg(label);
        return false;
    }
    const QDBusMessage reply = callOn(item.service, menuPath(item), menuInterface, QStringLiteral("Event"),
                                      {entry.id, QStringLiteral("clicked"), QVariant::fromValue(QDBusVariant(0)),
                                       uint(QDateTime::currentSecsSinceEpoch())});
    m_error = reply.errorMessage();
    return reply.type() == QDBusMessage::ReplyMessage;
}

QList<Notification> notifyCalls()
{
    // dbus-monitor's text: a header line per message ("method call ... sender=X
    // ... serial=N ... member=Notify", "method return ... reply_serial=N", "error
    // ..."), then the arguments three spaces in, nested values deeper.
    QList<Notification> out;
    QFile log(qEnvironmentVariable("TRAYLET_NOTIFY_LOG"));
    if (!log.open(QIODevice::ReadOnly))
        return out;
    const QRegularExpression header(QStringLiteral("^(method call|method return|error) .*"));
    const QRegularExpression field(QStringLiteral("(\\w+)=(\\S+?);?(?= |$)"));
    QMap<QPair<QString, QString>, int> pending; // (caller, serial) → 1 + index in out
    Notification call;
    QStringList arguments;
    bool inCall = false;
    auto finish = [&] {
        if (inCall && arguments.size() >= 5) {
            call.appName = arguments.at(0);
            call.summary = arguments.at(3);
            call.body = arguments.at(4);
            out << call;
        }
        inCall = false;
        arguments.clear();
    };
    for (const QString &line : QString::fromUtf8(log.readAll()).split(QLatin1Char('\n'))) {
        if (header.match(line).hasMatch()) {
            finish();
            QMap<QString, QString> fields;
            for (auto it = field.globalMatch(line); it.hasNext();) {
                const QRegularExpressionMatch match = it.next();
                fields.insert(match.captured(1), match.captured(2));
            }
            if (line.startsWith(QLatin1String("method call"))) {
                if (fields.value(QStringLiteral("member")) != QLatin1String("Notify"))
                    continue;
                call = Notification();
                call.sender = fields.value(QStringLiteral("sender"));
                pending.insert({call.sender, fields.value(QStringLiteral("serial"))}, out.size() + 1);
                inCall = true;
            } else {
                const auto key = qMakePair(fields.value(QStringLiteral("destination")),
                                           fields.value(QStringLiteral("reply_serial")));
                const int index = pending.take(key) - 1;
                if (index < 0 || index >= out.size())
                    continue;
                Notification &answered = out[index];
                answered.answer = line.startsWith(QLatin1String("error")) ? fields.value(QStringLiteral("error_name"))
                                                                          : QStringLiteral("return");
                answered.answeredBy = fields.value(QStringLiteral("sender"));
            }
        } else if (!line.startsWith(QLatin1String("   "))) {
            finish();
        } else if (inCall && line.at(3) != QLatin1Char(' ')) {
            QString value = line.mid(3);
            if (value.startsWith(QLatin1String("string \"")) && value.endsWith(QLatin1Char('"')))
                value = value.mid(8, value.size() - 9);
            arguments << value;
        }
    }
    finish();
    return out;
}

namespace xdo {

bool run(const QStringList &arguments)
{
    return QProcess::execute(QStringLiteral("xdotool"), arguments) == 0;
}

bool click(const QRect &area, int button)
{
    const QPoint centre = area.center();
    return run(
        {"mousemove", QString::number(centre.x()), QString::number(centre.y()), "click", QString::number(button)});
}

bool doubleClick(const QRect &area)
{
    const QPoint centre = area.center();
    return run({"mousemove", QString::number(centre.x()), QString::number(centre.y()), "click", "--repeat", "2",
                "--delay", "80", "1"});
}

bool key(const QString &keys)
{
    return run({"key", "--delay", "50", keys});
}

bool minimize(WindowId window)
{
    return run({"windowminimize", QString::number(window)});
}

} // namespace xdo

namespace wl {

bool key(const QString &keys)
{
    // wtype types keysyms: the usual modifier names stand for their left keys.
    static const QMap<QString, QString> modifiers {
        {"ctrl", "Control_L"}, {"shift", "Shift_L"}, {"alt", "Alt_L"}, {"super", "Super_L"}};
    QStringList held;
    for (const QString &part : keys.split(QLatin1Char('+'), Qt::SkipEmptyParts))
        held << modifiers.value(part.toLower(), part);
    QStringList arguments;
    for (const QString &name : held)
        arguments << "-P" << name;
    for (auto it = held.crbegin(); it != held.crend(); ++it)
        arguments << "-p" << *it;
    return !held.isEmpty() && QProcess::execute(QStringLiteral("wtype"), arguments) == 0;
}

namespace {

void collect(const QJsonObject &node, QList<View> &out)
{
    if (node.contains(QLatin1String("shell"))) {
        View view;
        view.id = node.value("id").toVariant().toLongLong();
        view.shell = node.value("shell").toString();
        view.name = node.value("name").toString();
        view.pid = node.value("pid").toVariant().toLongLong();
        view.window = WindowId(node.value("window").toVariant().toULongLong());
        view.focused = node.value("focused").toBool();
        out << view;
    }
    for (const char *children : {"nodes", "floating_nodes"}) {
        for (const QJsonValue &child : node.value(QLatin1String(children)).toArray())
            collect(child.toObject(), out);
    }
}

QByteArray swaymsg(const QStringList &arguments)
{
    QProcess process;
    process.start(QStringLiteral("swaymsg"), arguments);
    if (!process.waitForFinished(5000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return {};
    return process.readAllStandardOutput();
}

} // namespace

QList<View> views()
{
    QList<View> out;
    collect(QJsonDocument::fromJson(swaymsg({"-t", "get_tree"})).object(), out);
    return out;
}

View viewOf(qint64 pid, const QString &name)
{
    for (const View &view : views()) {
        if (view.pid == pid && view.name == name)
            return view;
    }
    return {};
}

View waitForView(qint64 pid, const QString &name, int timeout)
{
    View found;
    waitUntil([&] { return (found = viewOf(pid, name)).id != 0; }, timeout);
    return found;
}

View focused()
{
    for (const View &view : views()) {
        if (view.focused)
            return view;
    }
    return {};
}

bool focus(const View &view)
{
    return view.id != 0 && !swaymsg({QStringLiteral("[con_id=%1] focus").arg(view.id)}).isEmpty()
        && waitUntil([&] { return focused().id == view.id; }, 5000);
}

} // namespace wl
