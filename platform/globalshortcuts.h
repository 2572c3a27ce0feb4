#ifndef PLATFORM_GLOBALSHORTCUTS_H
#define PLATFORM_GLOBALSHORTCUTS_H

#include "hotkeys/keylist.h"

#include <QDBusObjectPath>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <QVector>

#include <functional>

class QDBusMessage;

namespace platform {

// A key list as a trigger of the desktop's shortcut syntax ("CTRL+F7",
// "CTRL+SHIFT+a"): modifiers, then the one other key by its keysym name.
// Empty when the list has no such key, more than one, or a key without a name:
// the desktop then lets the player choose.
QString portalTrigger(const KeyList &list);

// Hotkeys through org.freedesktop.portal.GlobalShortcuts: the desktop owns
// the keys and tells the program when one of its shortcuts is pressed, for
// native Wayland clients as well as X ones.
class GlobalShortcuts : public QObject {
    Q_OBJECT

public:
    explicit GlobalShortcuts(QObject *parent = nullptr);
    ~GlobalShortcuts() override;

    // Whether this is a Wayland session whose portal offers GlobalShortcuts.
    // Asked once at start; waits at most timeout ms for the portal.
    static bool offered(int timeout = 3000);
    // The same, without waiting: answer runs once the portal has answered,
    // failed or kept silent for timeout ms. False, and no answer, where no
    // portal is asked (no Wayland session, no session bus).
    static bool probe(QObject *context, const std::function<void(bool)> &answer, int timeout = 3000);
    // The back end's name in messages.
    static QString name();

    // Opens a session with the three shortcuts (Minimize, Lock, Unlock), or
    // a new one when the lists changed since the last bind.
    void bind(const QVector<KeyList> &lists);

    // What the desktop assigned to each action ("" for none yet), index as in bind().
    QStringList assigned() const { return m_assigned; }
    // The triggers asked for at the last bind, index as in bind().
    QStringList requested() const { return m_requested; }
    bool bound() const { return m_bound; }

signals:
    // index as in bind(): 0 Minimize, 1 Lock, 2 Unlock.
    void activated(int action);
    void assignedChanged();
    void failed(const QString &reason);

private slots:
    void createResponse(uint response, const QVariantMap &results);
    void bindResponse(uint response, const QVariantMap &results);
    void listResponse(uint response, const QVariantMap &results);
    void portalActivated(const QDBusMessage &message);
    void portalShortcutsChanged(const QDBusMessage &message);
    void sessionClosed();
    void portalOwnerChanged(const QString &service, const QString &oldOwner, const QString &newOwner);

private:
    QString newToken(const QString &stem);
    QString requestPath(const QString &token) const;
    bool expectResponse(const QString &token, const char *slot);
    void dropResponse();
    void closeSession();
    void takeShortcuts(const QVariant &value);
    QVariant shortcutList() const;

    QString m_session;
    QString m_sessionToken;
    int m_renames = 0;
    bool m_renameOnRefusal = false;
    QString m_pendingRequest;
    QStringList m_requested = {QString(), QString(), QString()};
    QStringList m_assigned = {QString(), QString(), QString()};
    QVector<KeyList> m_lists;
    bool m_bound = false;
    int m_serial = 0;
};

} // namespace platform

#endif
