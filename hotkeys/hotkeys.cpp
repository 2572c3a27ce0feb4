#include "hotkeys/hotkeys.h"

#include "hotkeys/hotkeyprotocol.h"
#include "hotkeys/portalshortcuts.h"
#include "hotkeys/virtualkeycodes.h"
#include "platform/globalshortcuts.h"
#include "platform/hotkeymessage.h"
#include "platform/log.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>

bool PressMerge::isEcho(int message, HotkeySource source, qint64 nowMs)
{
    const bool echo = message == m_message && source != m_source && m_time >= 0 && nowMs - m_time < EchoMs;
    m_message = message;
    m_source = source;
    m_time = nowMs;
    return echo;
}

Hotkeys::Hotkeys(QObject *parent)
    : QObject(parent)
{
    m_clock.start();
}

Hotkeys::~Hotkeys()
{
    release();
}

// The module beside the program (a build tree), else in the program's private
// folder of an installed tree, found from where the program lies.
QString Hotkeys::installedModule()
{
    const QDir programFolder(QCoreApplication::applicationDirPath());
    const QString beside = programFolder.absoluteFilePath(QStringLiteral("libStrikey.so"));
    if (QFileInfo::exists(beside))
        return beside;
    return QDir::cleanPath(
        programFolder.absoluteFilePath(QStringLiteral(TRAYLET_MODULE_DIR_FROM_BIN "/libStrikey.so")));
}

void Hotkeys::start(unsigned long window, const QString &module, bool onX, const QVector<KeyList> &lists)
{
    m_lists = lists;
    // On XWayland the desktop fires no shortcut while an X client holds the
    // keyboard (a fullscreen game): it hands it the keys, and the module sees them.
    if (onX)
        bindModule(window, module);
    // On a Wayland session the desktop's portal reaches every client; the
    // hook module only X ones, and only while they have the focus. Asked
    // without waiting: a portal slow to start must not hold up the window.
    const bool asked = platform::GlobalShortcuts::probe(this, [this, onX, window, module](bool offered) {
        if (offered) {
            bindPortal();
            qCInfo(lcTraylet, "hotkeys through %s%s", qUtf8Printable(platform::GlobalShortcuts::name()),
                   setHotKeysPLU ? " and, while an X client holds the keyboard, the XInput 2 hook module" : "");
        } else if (!onX) {
            bindModule(window, module); // says why there are no hotkeys
        }
    });
    if (!asked && !onX)
        bindModule(window, module);
}

void Hotkeys::release()
{
    if (releaseHook)
        releaseHook();
    releaseHook = nullptr;
    setHotKeysMin = setHotKeysPL = setHotKeysPLU = nullptr;
}

void Hotkeys::bindModule(unsigned long window, const QString &path)
{
    const QString backEnd = QStringLiteral("the XInput 2 hook module");
    // The module watches an X display and sends to an X window: elsewhere it
    // would send to a window that does not exist.
    const QString displayProblem = platform::hotkeyDisplayProblem();
    if (!displayProblem.isEmpty()) {
        reportProblem(backEnd, displayProblem);
        return;
    }
    // Only the module beside the program, by its absolute path: never one
    // found through the library search path or the current directory.
    if (!QFileInfo(path).isAbsolute())
        return;
    QLibrary module(path);
    using InstallFunction = void (*)(unsigned long);
    const auto installHook = reinterpret_cast<InstallFunction>(module.resolve("InstallHook"));
    setHotKeysMin = reinterpret_cast<HotKeysFunction>(module.resolve("SetHotKeysMin"));
    setHotKeysPL = reinterpret_cast<HotKeysFunction>(module.resolve("SetHotKeysPL"));
    setHotKeysPLU = reinterpret_cast<HotKeysFunction>(module.resolve("SetHotKeysPLU"));
    releaseHook = reinterpret_cast<ReleaseFunction>(module.resolve("ReleaseHook"));
    if (installHook)
        installHook(window);
    else if (!QFileInfo::exists(path))
        reportProblem(backEnd, QStringLiteral("the hook module %1 is missing").arg(path));
    else
        reportProblem(backEnd,
                      module.isLoaded() ? QStringLiteral("the hook module %1 has no InstallHook").arg(path)
                                        : QStringLiteral("the hook module did not load: %1").arg(module.errorString()));
    pushToModule();
}

void Hotkeys::bindPortal()
{
    m_portal = new platform::GlobalShortcuts(this);
    connect(m_portal, &platform::GlobalShortcuts::activated, this, [this](const QString &id) {
        const int action = portalAction(id);
        if (action >= 0)
            take(hotkey::messageOf(hotkey::Action(action)), HotkeySource::Portal);
    });
    connect(m_portal, &platform::GlobalShortcuts::assignedChanged, this, &Hotkeys::showDesktopTriggers);
    connect(m_portal, &platform::GlobalShortcuts::failed, this,
            [this](const QString &reason) { reportProblem(platform::GlobalShortcuts::name(), reason); });
    m_portal->bind(portalShortcuts(m_lists));
}

void Hotkeys::setLists(const QVector<KeyList> &lists)
{
    m_lists = lists;
    pushToModule();
    if (m_portal)
        m_portal->bind(portalShortcuts(m_lists));
}

void Hotkeys::pushToModule()
{
    const HotKeysFunction exports[hotkey::ActionCount] = {setHotKeysMin, setHotKeysPL, setHotKeysPLU};
    for (int action = 0; action < hotkey::ActionCount && action < m_lists.size(); ++action) {
        if (!exports[action])
            continue;
        // The module copies the codes before it returns; a list is cut at one entry per code.
        int codes[vk::CodeCount];
        const int count = int(qMin<qsizetype>(m_lists.at(action).size(), vk::CodeCount));
        for (int i = 0; i < count; ++i)
            codes[i] = m_lists.at(action).at(i).second;
        exports[action](count, codes);
    }
}

bool Hotkeys::take(int message, HotkeySource source)
{
    if (!hotkey::isMessage(message))
        return false;
    if (m_merge.isEcho(message, source, m_clock.elapsed()))
        return true;
    switch (message) {
    case hotkey::HotkeyMinimizeMessage:
        emit minimizePressed();
        break;
    case hotkey::HotkeyLockMessage:
        emit lockPressed();
        break;
    case hotkey::HotkeyUnlockMessage:
        emit unlockPressed();
        break;
    }
    return true;
}

void Hotkeys::reportProblem(const QString &backEnd, const QString &reason)
{
    m_problem = reason;
    qCWarning(lcTraylet, "hotkeys do not work (%s): %s", qUtf8Printable(backEnd), qUtf8Printable(reason));
    emit problemFound(QStringLiteral("Hotkeys do not work here (%1): %2.").arg(backEnd, reason));
}

void Hotkeys::showDesktopTriggers()
{
    emit desktopTriggersChanged(m_portal->requested(), m_portal->assigned(), m_portal->bound());
    if (!m_portal->bound())
        return;
    // Said each time the desktop answers: the player and a script see which keys work.
    QStringList keys;
    for (int action = 0; action < hotkey::ActionCount; ++action) {
        const QString key = m_portal->assigned().value(action);
        keys << QStringLiteral("%1 %2").arg(QLatin1String(ActionLabels[action]),
                                            key.isEmpty() ? QStringLiteral("none") : key);
    }
    qCInfo(lcTraylet, "hotkeys the desktop gave: %s", qUtf8Printable(keys.join(", ")));
}
