/*
 * Puts the Windows side of Hotkeys together from two paths: the module's hook as the normal one,
 * and RegisterHotKey for the time an elevated program is in front of a process that is not
 * elevated. start binds the module and then watches foreground changes. Each change goes through
 * foregroundChanged, which compares rights and calls updateRegistered only when the answer flips.
 * m_outOfReach is the state they share: updateRegistered registers the lists while it is true and
 * only unregisters while it is false, which releaseRegistered uses to undo everything.
 */
#include "hotkeys/hotkeys.h"

#include "platform/hotkeymessage.h"
#include "platform/log.h"

#include <QCoreApplication>
#include <QDir>

#include <windows.h>

#include <utility>

// Windows has one back end: Strikey.dll's low-level keyboard hook, posting
// messages 1690-1692 to the window's handle. While a window of an elevated
// program is in front, which the hook cannot see into, the lists are hot
// keys registered for the same window (WM_HOTKEY, whose id is the message).

namespace {

// The one watcher the system's foreground events go to.
Hotkeys *foregroundWatcher = nullptr;

// The callback is given no pointer to an object, so it finds the watcher through the global. Being
// set out of context, it runs from the message loop of the thread that called start.
void CALLBACK foregroundEvent(HWINEVENTHOOK, DWORD, HWND window, LONG, LONG, DWORD, DWORD)
{
    DWORD processId = 0;
    if (foregroundWatcher && window && GetWindowThreadProcessId(window, &processId))
        foregroundWatcher->foregroundChanged(processId);
}

// Keeps a refused query apart from other failures, such as a process that has ended:
// rightsFromToken counts only the refusal as elevated.
ProcessRights tokenRights(quint32 processId)
{
    const HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId);
    if (!process)
        return rightsFromToken(false, false, GetLastError() == ERROR_ACCESS_DENIED);
    bool asked = false, denied = false;
    TOKEN_ELEVATION elevation = {};
    HANDLE token = nullptr;
    if (OpenProcessToken(process, TOKEN_QUERY, &token)) {
        DWORD size = 0;
        asked = GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size) != 0;
        // The error is read before CloseHandle, which could overwrite it.
        denied = !asked && GetLastError() == ERROR_ACCESS_DENIED;
        CloseHandle(token);
    } else {
        denied = GetLastError() == ERROR_ACCESS_DENIED;
    }
    CloseHandle(process);
    return rightsFromToken(asked, elevation.TokenIsElevated != 0, denied);
}

} // namespace

QString Hotkeys::installedModule()
{
    return QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(QStringLiteral("Strikey.dll"));
}

QString Hotkeys::moduleBackEnd()
{
    return QStringLiteral("the keyboard hook Strikey.dll");
}

void Hotkeys::renewHook()
{
    if (!installHook || !releaseHook)
        return;
    // The old hook is released before the new one is installed, and the push comes last so that it
    // follows the new hook.
    releaseHook();
    setModuleState(platform::installModuleHook(installHook, hookWindow));
    pushToModule();
}

void Hotkeys::start(quintptr window, const QString &module, bool, const QVector<KeyList> &lists)
{
    m_lists = lists;
    hookWindow = window;
    bindModule(window, module);
    // A probe set before start stays in use. foregroundChanged calls it unchecked, so it must be
    // in place before the watch begins.
    if (!m_rightsProbe)
        m_rightsProbe = &tokenRights;
    m_ownRights = m_rightsProbe(GetCurrentProcessId());
    // Started as administrator, the hook sees every key: nothing to watch.
    if (m_ownRights == ProcessRights::Elevated || !platform::hotkeyDisplayUsable())
        return;
    foregroundWatcher = this;
    m_foregroundWatch = SetWinEventHook(EVENT_SYSTEM_FOREGROUND, EVENT_SYSTEM_FOREGROUND, nullptr, foregroundEvent, 0,
                                        0, WINEVENT_OUTOFCONTEXT);
    if (!m_foregroundWatch)
        qCWarning(lcTraylet, "the window in front is not watched: hotkeys miss a game run as administrator");
    // The event reports changes only, so the window already in front is looked at once here.
    DWORD processId = 0;
    if (const HWND front = GetForegroundWindow(); front && GetWindowThreadProcessId(front, &processId))
        foregroundChanged(processId);
}

void Hotkeys::foregroundChanged(quint32 processId)
{
    const bool outOfReach = keysOutOfReach(m_ownRights, m_rightsProbe(processId));
    // Going from one elevated program to another leaves the answer true, and the registered keys
    // stay as they are.
    if (std::exchange(m_outOfReach, outOfReach) == outOfReach)
        return;
    updateRegistered();
}

void Hotkeys::updateRegistered()
{
    const HWND window = reinterpret_cast<HWND>(hookWindow);
    // A registered hot key swallows its keys in every program: only while
    // the hook cannot see them.
    for (const int id : std::as_const(m_registered))
        UnregisterHotKey(window, id);
    m_registered.clear();
    if (!m_outOfReach)
        return;
    QStringList unreachable;
    for (int action = 0; action < hotkey::ActionCount && action < m_lists.size(); ++action) {
        const KeyList &list = m_lists.at(action);
        if (list.isEmpty())
            continue;
        const Result<RegisteredKey> key = registeredKey(list);
        // The id doubles as the message number, so m_registered needs nothing else to unregister
        // the key later.
        const int id = hotkey::messageOf(hotkey::Action(action));
        if (!key)
            unreachable << QStringLiteral("%1: %2").arg(QLatin1String(ActionLabels[action]), key.problem());
        else if (!RegisterHotKey(window, id, key.value().modifiers, UINT(key.value().key)))
            unreachable << QStringLiteral("%1: %2 is taken by another program")
                               .arg(QLatin1String(ActionLabels[action]), keyListText(list));
        else
            m_registered << id;
    }
    // The flag is set only once something is unreachable, so an elevated window without trouble
    // does not use up the single report.
    if (unreachable.isEmpty() || std::exchange(m_unreachableTold, true))
        return;
    qCWarning(lcTraylet, "hotkeys miss the elevated window in front: %s", qUtf8Printable(unreachable.join("; ")));
    emit elevatedUnreachable(QStringLiteral("Hotkeys cannot see keys typed into a game that runs as administrator "
                                            "(%1). Start the game without administrator rights, or start Sorvant "
                                            "Traylet as administrator.")
                                 .arg(unreachable.join(QLatin1String("; "))));
}

void Hotkeys::releaseRegistered()
{
    // Cleared first, so that updateRegistered unregisters and returns before it would register the
    // lists again.
    m_outOfReach = false;
    updateRegistered();
    if (m_foregroundWatch)
        UnhookWinEvent(static_cast<HWINEVENTHOOK>(std::exchange(m_foregroundWatch, nullptr)));
    // A Hotkeys object started later may have taken the place; its pointer is then left alone.
    if (foregroundWatcher == this)
        foregroundWatcher = nullptr;
}

void Hotkeys::rebindPortal() { }
