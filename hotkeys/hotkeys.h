#ifndef HOTKEYS_H
#define HOTKEYS_H

#include "hotkeys/hotkeycoverage.h"
#include "hotkeys/keylist.h"
#include "hotkeys/registeredkeys.h"
#include "platform/result.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVector>

namespace platform {
class GlobalShortcuts;
}

// Which back end a hotkey message came from: the module, the portal, or a
// hot key registered while an elevated window is in front (Windows).
enum class HotkeySource { Module, Portal, Registered };

// One press that both back ends saw is one order: the same message from the
// other back end within EchoMs of the first is its echo.
class PressMerge {
public:
    static constexpr qint64 EchoMs = 250;
    // Whether this message, seen at nowMs (any steady clock), is an echo.
    bool isEcho(int message, HotkeySource source, qint64 nowMs);

private:
    int m_message = 0;
    HotkeySource m_source = HotkeySource::Module;
    qint64 m_time = -1;
};

// The hotkeys' back ends: the keyboard-hook module, loaded by absolute path
// and handed the key lists, and on a Wayland session whose portal offers
// them the desktop's GlobalShortcuts. A press reaches the program as one
// signal per action, whichever back end saw it.
class Hotkeys : public QObject {
    Q_OBJECT

public:
    explicit Hotkeys(QObject *parent = nullptr);
    ~Hotkeys() override;

    // The hook module: libStrikey.so beside the program, else in its private
    // folder of an installed tree; Strikey.dll beside the program on Windows.
    static QString installedModule();

    // Starts the back ends for the window (its native id): the module on X
    // (on Windows always), the portal where the desktop offers it. lists:
    // Minimize, Lock, Unlock.
    void start(quintptr window, const QString &module, bool onX, const QVector<KeyList> &lists);
    // Hands the lists to every back end.
    void setLists(const QVector<KeyList> &lists);
    // Ends the module's hook; the window goes before the module does.
    void release();
    // Sets the module's hook anew, its key table empty, and hands it the
    // lists: after the session was locked or unlocked, a resume, and at each
    // game launch, since Windows drops a hook that overran its time without a
    // word. Nothing on X, where the module sees every key of its display.
    void renewHook();
    // A game was launched: the hook set anew, and what cannot reach a game
    // that runs as administrator is told again, once.
    void gameStarted();

    // Windows: asks a process's rights (its token's, unless a test stands in).
    using RightsProbe = ProcessRights (*)(quint32 processId);
    void setRightsProbe(RightsProbe probe) { m_rightsProbe = probe; }
    // Windows: a window of processId came to the front. While it runs with
    // rights above this program's, the lists are registered hot keys.
    void foregroundChanged(quint32 processId);

    // A hotkey message number from a back end: true when it is one, which
    // is then consumed (and signalled unless it is the echo of a press).
    bool take(int message, HotkeySource source);

    platform::GlobalShortcuts *portal() const { return m_portal; }

signals:
    void minimizePressed();
    void lockPressed();
    void unlockPressed();
    // A sentence for the player: which back end fails, and why. Only when
    // no other back end carries the hotkeys.
    void problemFound(const QString &text);
    // A sentence for the player: the hotkeys work, but only while an X11
    // window has the focus (a Wayland session without the portal's). Empty
    // once the portal carries them again.
    void reachLimited(const QString &text);
    // Sentences for the player: lists that cannot reach the elevated window
    // in front, and what to do. Once per game.
    void elevatedUnreachable(const QString &text);
    // What the desktop gave for each action (portal only).
    void desktopTriggersChanged(const QStringList &requested, const QStringList &assigned, bool bound);

private:
    using HotKeysFunction = void (*)(int, const int *);
    using ReleaseFunction = void (*)();

    // The platform's: the module's name in messages.
    static QString moduleBackEnd();
    void bindModule(quintptr window, const QString &path);
    // The portal's part, where there is one: Linux only.
    void bindPortal();
    void rebindPortal();
    void pushToModule();
    // Windows: registers the lists while keys are out of the hook's reach,
    // else none; lets go of the foreground watch on release.
    void updateRegistered();
    void releaseRegistered();
    // A back end's state, then what the player is told of all of them.
    void setModuleState(HotkeyCoverage::State state, const QString &reason = QString());
    void setModuleState(const Result<> &installed);
    void setPortalState(HotkeyCoverage::State state, const QString &reason = QString());
    void settle();
    void showDesktopTriggers();

    // The module's exports as resolved; null when unresolved.
    HotKeysFunction setHotKeysMin = nullptr;
    HotKeysFunction setHotKeysPL = nullptr;
    HotKeysFunction setHotKeysPLU = nullptr;
    ReleaseFunction releaseHook = nullptr;
    QFunctionPointer installHook = nullptr;
    quintptr hookWindow = 0;
    QVector<KeyList> m_lists;
    platform::GlobalShortcuts *m_portal = nullptr;
    HotkeyCoverage m_coverage;
    // What was last told, so that each sentence is told once.
    QStringList m_told;
    QString m_limit;
    QStringList m_logged;
    PressMerge m_merge;
    QElapsedTimer m_clock;
    RightsProbe m_rightsProbe = nullptr;
    ProcessRights m_ownRights = ProcessRights::Normal;
    bool m_outOfReach = false;
    bool m_unreachableTold = false;
    QVector<int> m_registered;
    void *m_foregroundWatch = nullptr;
};

#endif
