/*
 * Turns hotkey presses from the back ends into one signal per action, and the back ends' states
 * into messages for the log and the player. Binding the hook module resolves its exports, installs
 * the hook and then hands over the key lists, which are kept so that they can be pushed again.
 * Messages come in through take, where the last message, its source and its time decide whether
 * the press was already seen. State changes go through the setters into settle, which compares the
 * new report with what was told last.
 */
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
    // A first message is no echo, since m_time starts at -1, nor is a repeat from the same source.
    // After Module at 1000 ms, the same message from Portal at 1100 is an echo (100 < 250); had it
    // come at 1250 it would count as a press of its own.
    const bool echo = message == m_message && source != m_source && m_time >= 0 && nowMs - m_time < EchoMs;
    // Stored for echoes too, so the next message is measured from this one.
    m_message = message;
    m_source = source;
    m_time = nowMs;
    return echo;
}

Hotkeys::Hotkeys(QObject *parent)
    : QObject(parent)
{
    // take reads this clock, and elapsed() means nothing before start().
    m_clock.start();
    m_coverage.module.name = moduleBackEnd();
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
    // Nulled so that a second release, such as the destructor's, skips the hook, and pushToModule
    // skips the exports.
    releaseHook = nullptr;
    setHotKeysMin = setHotKeysPL = setHotKeysPLU = nullptr;
}

void Hotkeys::bindModule(quintptr window, const QString &path)
{
    // The module sends to the window by its native handle: where the program
    // has none of the module's kind it would send to a window that does not exist.
    const Result<> display = platform::hotkeyDisplayUsable();
    if (!display) {
        setModuleState(HotkeyCoverage::Failed, display.problem());
        return;
    }
    // Only the module beside the program, by its absolute path: never one
    // found through the library search path or the current directory.
    if (!QFileInfo(path).isAbsolute())
        return;
    // The library stays loaded when this object goes out of scope, as QLibrary unloads only on
    // unload(): the pointers resolved here outlive the function.
    QLibrary module(path);
    installHook = module.resolve("InstallHook");
    hookWindow = window;
    setHotKeysMin = reinterpret_cast<HotKeysFunction>(module.resolve("SetHotKeysMin"));
    setHotKeysPL = reinterpret_cast<HotKeysFunction>(module.resolve("SetHotKeysPL"));
    setHotKeysPLU = reinterpret_cast<HotKeysFunction>(module.resolve("SetHotKeysPLU"));
    releaseHook = reinterpret_cast<ReleaseFunction>(module.resolve("ReleaseHook"));
    if (installHook) {
        setModuleState(platform::installModuleHook(installHook, window));
    } else if (!QFileInfo::exists(path))
        setModuleState(HotkeyCoverage::Failed,
                       QStringLiteral("the hook module %1 is missing").arg(QDir::toNativeSeparators(path)));
    else
        setModuleState(HotkeyCoverage::Failed,
                       module.isLoaded()
                           ? QStringLiteral("the hook module %1 has no InstallHook").arg(QDir::toNativeSeparators(path))
                           : QStringLiteral("the hook module did not load: %1").arg(module.errorString()));
    // Must follow the installation: the module drops lists handed to it while it has no hook.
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
    // In the order of hotkey::Action, which also indexes m_lists. With only two lists, the Unlock
    // export is not called.
    const HotKeysFunction exports[hotkey::ActionCount] = {setHotKeysMin, setHotKeysPL, setHotKeysPLU};
    for (int action = 0; action < hotkey::ActionCount && action < m_lists.size(); ++action) {
        if (!exports[action])
            continue;
        // The module copies the codes before it returns.
        const QVector<int> codes = watchedCodes(m_lists.at(action));
        exports[action](int(codes.size()), codes.constData());
    }
}

bool Hotkeys::take(int message, HotkeySource source)
{
    if (!hotkey::isMessage(message))
        return false;
    // An echo is consumed without a signal; false would mean that the number is no hotkey message.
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

void Hotkeys::setModuleState(HotkeyCoverage::State state, const QString &reason)
{
    m_coverage.module.state = state;
    m_coverage.module.reason = reason;
    settle();
}

void Hotkeys::setModuleState(const Result<> &installed)
{
    if (installed)
        setModuleState(HotkeyCoverage::Works);
    else
        setModuleState(HotkeyCoverage::Failed, installed.problem());
}

void Hotkeys::setPortalState(HotkeyCoverage::State state, const QString &reason)
{
    m_coverage.portal.state = state;
    m_coverage.portal.reason = reason;
    settle();
}

void Hotkeys::settle()
{
    const HotkeyReport report = reportOf(m_coverage);
    if (!report.settled)
        return;
    // Each failure once in the log, whether or not another back end carries the hotkeys.
    const bool carried = report.failures.isEmpty();
    for (const HotkeyCoverage::BackEnd *backEnd : {&m_coverage.module, &m_coverage.portal}) {
        // Name and reason form the key together, so a back end that fails again for another reason
        // gets its own log line.
        const QString logged = backEnd->name + QLatin1Char('\n') + backEnd->reason;
        if (backEnd->state != HotkeyCoverage::Failed || m_logged.contains(logged))
            continue;
        m_logged << logged;
        if (carried)
            qCInfo(lcTraylet, "hotkeys not through %s: %s", qUtf8Printable(backEnd->name),
                   qUtf8Printable(backEnd->reason));
        else
            qCWarning(lcTraylet, "hotkeys do not work (%s): %s", qUtf8Printable(backEnd->name),
                      qUtf8Printable(backEnd->reason));
    }
    QStringList told = report.failures;
    if (!report.limit.isEmpty())
        told << report.limit;
    if (told == m_told)
        return;
    for (const QString &text : report.failures) {
        if (!m_told.contains(text))
            emit problemFound(text);
    }
    if (!report.limit.isEmpty()) {
        qCInfo(lcTraylet, "%s", qUtf8Printable(report.limit));
        if (!m_told.contains(report.limit))
            emit reachLimited(report.limit);
    } else if (!m_limit.isEmpty()) {
        emit reachLimited(QString()); // the portal carries them again
    }
    // Replaced only now: the branch above needs the former limit to know that one has to be
    // withdrawn.
    m_limit = report.limit;
    // Holds just the current sentences, so a failure that clears and returns is told again: A,
    // then nothing, then A emits A twice.
    m_told = told;
}
