#ifndef PLATFORM_GLOBALSHORTCUTS_H
#define PLATFORM_GLOBALSHORTCUTS_H

#include <QDBusObjectPath>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>

class QDBusMessage;

namespace platform {

// Hotkeys through org.freedesktop.portal.GlobalShortcuts: the desktop owns
// the keys and tells the program when one of its shortcuts is pressed, for
// native Wayland clients as well as X ones.
class GlobalShortcuts : public QObject {
    Q_OBJECT

public:
    // One shortcut as the program asks for it: trigger in the desktop's syntax
    // ("CTRL+F7"), empty to let the player choose.
    struct Shortcut {
        QString id;
        QString description;
        QString trigger;
        bool operator==(const Shortcut &other) const
        {
            return id == other.id && description == other.description && trigger == other.trigger;
        }
    };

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

    // Opens a session with these shortcuts, or a new one when they changed
    // since the last bind.
    void bind(const QList<Shortcut> &shortcuts);

    // What the desktop assigned to each shortcut ("" for none yet), index as in bind().
    QStringList assigned() const { return m_assigned; }
    // The triggers asked for at the last bind, index as in bind().
    QStringList requested() const;
    bool bound() const { return m_bound; }

signals:
    // A shortcut of the session was pressed: its id.
    void activated(const QString &id);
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
    void clearAssigned();

    QString m_session;
    QString m_sessionToken;
    int m_renames = 0;
    bool m_renameOnRefusal = false;
    QString m_pendingRequest;
    QList<Shortcut> m_shortcuts;
    QStringList m_assigned;
    bool m_bound = false;
    int m_serial = 0;
};

} // namespace platform

#endif
