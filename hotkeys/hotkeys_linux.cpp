#include "hotkeys/hotkeys.h"

#include "hotkeys/hotkeyprotocol.h"
#include "hotkeys/portalshortcuts.h"
#include "platform/globalshortcuts.h"
#include "platform/log.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

// The Linux back ends: the XInput 2 hook module on X, the desktop's
// GlobalShortcuts portal on a Wayland session that offers it.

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

QString Hotkeys::moduleBackEnd()
{
    return QStringLiteral("the XInput 2 hook module");
}

void Hotkeys::renewHook() { }

// No rights apart on X: every key of the display reaches the module.
void Hotkeys::foregroundChanged(quint32) { }
void Hotkeys::updateRegistered() { }
void Hotkeys::releaseRegistered() { }

void Hotkeys::start(quintptr window, const QString &module, bool onX, const QVector<KeyList> &lists)
{
    m_lists = lists;
    m_coverage.portal.name = platform::GlobalShortcuts::name();
    // On a Wayland session the desktop's portal reaches every client; the
    // hook module only X ones, and only while they have the focus. Asked
    // without waiting: a portal slow to start must not hold up the window.
    const bool asked = platform::GlobalShortcuts::probe(this, [this, onX, window, module](bool offered) {
        if (offered) {
            bindPortal();
            qCInfo(lcTraylet, "hotkeys through %s%s", qUtf8Printable(platform::GlobalShortcuts::name()),
                   setHotKeysPLU ? " and, while an X client holds the keyboard, the XInput 2 hook module" : "");
            return;
        }
        if (!onX)
            bindModule(window, module); // says why there are no hotkeys
        setPortalState(HotkeyCoverage::Unused);
    });
    m_coverage.waylandSession = asked || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
    // Nothing is told before the portal has answered.
    if (asked)
        m_coverage.portal.state = HotkeyCoverage::Pending;
    // On XWayland the desktop fires no shortcut while an X client holds the
    // keyboard (a fullscreen game): it hands it the keys, and the module sees them.
    if (onX || !asked)
        bindModule(window, module);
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
            [this](const QString &reason) { setPortalState(HotkeyCoverage::Failed, reason); });
    m_portal->bind(portalShortcuts(m_lists));
}

void Hotkeys::rebindPortal()
{
    if (m_portal)
        m_portal->bind(portalShortcuts(m_lists));
}

void Hotkeys::showDesktopTriggers()
{
    emit desktopTriggersChanged(m_portal->requested(), m_portal->assigned(), m_portal->bound());
    if (!m_portal->bound())
        return;
    setPortalState(HotkeyCoverage::Works);
    // Said each time the desktop answers: the player and a script see which keys work.
    QStringList keys;
    for (int action = 0; action < hotkey::ActionCount; ++action) {
        const QString key = m_portal->assigned().value(action);
        keys << QStringLiteral("%1 %2").arg(QLatin1String(ActionLabels[action]),
                                            key.isEmpty() ? QStringLiteral("none") : key);
    }
    qCInfo(lcTraylet, "hotkeys the desktop gave: %s", qUtf8Printable(keys.join(", ")));
}
