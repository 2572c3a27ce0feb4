#include "hotkeys/hotkeys.h"

#include "hotkeys/hotkeyprotocol.h"
#include "hotkeys/virtualkeycodes.h"
#include "platform/hotkeymessage.h"
#include "platform/log.h"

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

void Hotkeys::release()
{
    releaseRegistered();
    if (releaseHook)
        releaseHook();
    releaseHook = nullptr;
    setHotKeysMin = setHotKeysPL = setHotKeysPLU = nullptr;
}

void Hotkeys::bindModule(quintptr window, const QString &path)
{
    const QString backEnd = moduleBackEnd();
    // The module sends to the window by its native handle: where the program
    // has none of the module's kind it would send to a window that does not exist.
    const Result<> display = platform::hotkeyDisplayUsable();
    if (!display) {
        reportProblem(backEnd, display.problem());
        return;
    }
    // Only the module beside the program, by its absolute path: never one
    // found through the library search path or the current directory.
    if (!QFileInfo(path).isAbsolute())
        return;
    QLibrary module(path);
    installHook = module.resolve("InstallHook");
    hookWindow = window;
    setHotKeysMin = reinterpret_cast<HotKeysFunction>(module.resolve("SetHotKeysMin"));
    setHotKeysPL = reinterpret_cast<HotKeysFunction>(module.resolve("SetHotKeysPL"));
    setHotKeysPLU = reinterpret_cast<HotKeysFunction>(module.resolve("SetHotKeysPLU"));
    releaseHook = reinterpret_cast<ReleaseFunction>(module.resolve("ReleaseHook"));
    if (installHook) {
        if (const Result<> installed = platform::installModuleHook(installHook, window); !installed)
            reportProblem(backEnd, installed.problem());
    } else if (!QFileInfo::exists(path))
        reportProblem(backEnd, QStringLiteral("the hook module %1 is missing").arg(QDir::toNativeSeparators(path)));
    else
        reportProblem(backEnd,
                      module.isLoaded()
                          ? QStringLiteral("the hook module %1 has no InstallHook").arg(QDir::toNativeSeparators(path))
                          : QStringLiteral("the hook module did not load: %1").arg(module.errorString()));
    pushToModule();
}

void Hotkeys::setLists(const QVector<KeyList> &lists)
{
    m_lists = lists;
    pushToModule();
    rebindPortal();
    updateRegistered();
}

void Hotkeys::gameStarted()
{
    m_unreachableTold = false;
    renewHook();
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
    qCWarning(lcTraylet, "hotkeys do not work (%s): %s", qUtf8Printable(backEnd), qUtf8Printable(reason));
    emit problemFound(QStringLiteral("Hotkeys do not work here (%1): %2.").arg(backEnd, reason));
}
