/*
 * Talks to the desktop over the D-Bus session bus: asks whether a tray host is registered, waits
 * for one to turn up, and sends notifications. Each function takes the session connection anew and
 * gives up early when it is not connected. The first blocks until its answers are in; the other
 * two normally report later through a callback, which no longer runs once context has been
 * destroyed.
 */
#include "platform/notifications.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QObject>
#include <QTimer>
#include <QVariantMap>

#include <memory>

namespace platform {

bool statusNotifierHostPresent()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    const QString watcher = QStringLiteral("org.kde.StatusNotifierWatcher");
    // isConnected() is tested first because interface() can be null on a connection that is not
    // open.
    if (!bus.isConnected() || !bus.interface()->isServiceRegistered(watcher))
        return false;
    QDBusInterface properties(watcher, QStringLiteral("/StatusNotifierWatcher"),
                              QStringLiteral("org.freedesktop.DBus.Properties"), bus);
    const QDBusReply<QDBusVariant> registered =
        properties.call(QStringLiteral("Get"), watcher, QStringLiteral("IsStatusNotifierHostRegistered"));
    // QDBusReply checked the answer is a variant; what it holds must be a boolean.
    return registered.isValid() && registered.value().variant().userType() == QMetaType::Bool
        && registered.value().variant().toBool();
}

void watchForTrayHost(QObject *context, const std::function<void()> &appeared)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    // The context owns the watcher and the watcher owns the timer, so destroying either owner ends
    // the whole watch.
    auto *watcher = new QDBusServiceWatcher(QStringLiteral("org.kde.StatusNotifierWatcher"), bus,
                                            QDBusServiceWatcher::WatchForRegistration, context);
    // The host registers its tray after its bus name, and Qt finds it when
    // it looks: asked again a few times, then no more until the next name.
    auto *look = new QTimer(watcher);
    auto tries = std::make_shared<int>(0);
    QObject::connect(look, &QTimer::timeout, watcher, [watcher, look, tries, appeared] {
        if (QSystemTrayIcon::isSystemTrayAvailable()) {
            // Deferred, because this runs inside a signal of the watcher's own child timer; the
            // timer goes with it.
            watcher->deleteLater();
            appeared();
        } else if (++*tries >= 10) {
            look->stop();
        }
    });
    QObject::connect(watcher, &QDBusServiceWatcher::serviceRegistered, look, [look, tries] {
        *tries = 0;
        // Looks come at 0.5 s, 1 s and so on; the tenth miss, about 5 s after the name registered,
        // stops the timer. Another registration meanwhile restarts both the count and the timer.
        look->start(500);
    });
}

void sendNotification(const QString &title, const QString &text, QSystemTrayIcon::MessageIcon icon, int msecs,
                      QObject *context, const std::function<void()> &failed)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        // Here failed runs before this function returns; after a call was sent it runs from the
        // event loop.
        failed();
        return;
    }
    const char *iconName = "";
    uchar urgency = 1;
    switch (icon) {
    case QSystemTrayIcon::Information:
        iconName = "dialog-information";
        break;
    case QSystemTrayIcon::Warning:
        iconName = "dialog-warning";
        break;
    case QSystemTrayIcon::Critical:
        iconName = "dialog-error";
        urgency = 2;
        break;
    case QSystemTrayIcon::NoIcon:
        break;
    }
    QDBusMessage notify = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    // A uchar travels as a D-Bus byte, the type the notification specification gives urgency; an
    // int would go out as INT32.
    const QVariantMap hints {{QStringLiteral("urgency"), QVariant::fromValue(urgency)}};
    // Servers may read the body as markup: texts from the service must stay text.
    notify << QGuiApplication::applicationDisplayName() << uint(0) << QString::fromLatin1(iconName) << title
           << text.toHtmlEscaped() << QStringList() << hints << msecs;
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(notify), context);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, context, [watcher, failed] {
        if (watcher->isError())
            failed();
        watcher->deleteLater();
    });
}

} // namespace platform
