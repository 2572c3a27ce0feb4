#ifndef SNIDESKTOP_H
#define SNIDESKTOP_H

#include <QDBusMessage>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantList>

// The session bus as a StatusNotifier host sees it: the watcher's items, their
// activation and their exported (dbusmenu) menus.
class StatusNotifierHost {
public:
    struct Item {
        QString service; // the name the item registered under
        QString path;
        QString owner; // the unique connection name that holds it
        bool isValid() const { return !service.isEmpty(); }
    };
    struct MenuEntry {
        int id = 0;
        QString label; // without mnemonic marks
        bool enabled = true;
        bool visible = true;
    };

    bool hostRegistered();
    // The watcher's list, as it holds it ("service/path" or "service").
    QStringList registeredItems();
    QList<Item> items(); // without owners
    bool isRegistered(const Item &item);
    Item itemOf(qint64 pid);
    Item waitForItem(qint64 pid, int timeout = 10000);
    bool activate(const Item &item, int x = 0, int y = 0);
    QString menuPath(const Item &item);
    QList<MenuEntry> menu(const Item &item);
    MenuEntry menuEntry(const Item &item, const QString &label);
    // Clicks an entry as a host's menu would: only a visible, enabled one.
    bool clickMenuEntry(const Item &item, const QString &label);
    QString lastError() const { return m_error; }

private:
    qint64 pidOf(const QString &service);
    QString m_error;
};

// A method call on the session bus, waited for at most timeout ms: its reply or error.
QDBusMessage callOn(const QString &service, const QString &path, const QString &interface, const QString &method,
                    const QVariantList &arguments = {}, int timeout = 3000);

// A Notify call seen on the session bus (the desktop's dbus-monitor log).
struct Notification {
    QString sender; // unique connection name of the caller
    QString appName, summary, body;
    // How it was answered: "" not yet, "return" by a notification service,
    // else the error's name (as the bus says when nobody takes the name).
    QString answer;
    QString answeredBy; // unique name of the answering connection
};
// Every Notify call since the desktop started, oldest first.
QList<Notification> notifyCalls();

#endif
