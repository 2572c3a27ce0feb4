/*
 * Plays the part of a StatusNotifier host for tests and reads back the notifications logged on the
 * bus. StatusNotifierHost asks the watcher for its items, finds the one a process owns by asking
 * the bus for pids, then activates it or walks its dbusmenu tree and clicks an entry. Nothing is
 * cached: each query goes to the bus again, and the object holds just the last error text.
 * notifyCalls works apart from this, parsing the log file that TRAYLET_NOTIFY_LOG names. The bus
 * method calls go through callOn, which blocks until a reply, an error or the timeout.
 */
#include "snidesktop.h"
#include "wait.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusVariant>
#include <QDateTime>
#include <QFile>
#include <QRegularExpression>

namespace {

const QString watcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString watcherPath = QStringLiteral("/StatusNotifierWatcher");
const QString itemInterface = QStringLiteral("org.kde.StatusNotifierItem");
const QString menuInterface = QStringLiteral("com.canonical.dbusmenu");

// Gives an invalid QVariant on failure, which callers convert to false, an empty list or an empty
// path. error must not be null and is written only on failure.
QVariant propertyOf(const QString &service, const QString &path, const QString &interface, const QString &name,
                    QString *error)
{
    const QDBusMessage reply = callOn(service, path, QStringLiteral("org.freedesktop.DBus.Properties"),
                                      QStringLiteral("Get"), {interface, name});
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        *error = reply.errorMessage();
        return {};
    }
    return reply.arguments().constFirst().value<QDBusVariant>().variant();
}

// One (ia{sv}av) node of a dbusmenu layout and its children, depth first.
void readLayout(const QDBusArgument &node, QList<StatusNotifierHost::MenuEntry> *out)
{
    int id = 0;
    QVariantMap properties;
    // A QDBusArgument is read as a stream, so id, properties and children must be taken in exactly
    // this order, and each begin needs its matching end.
    node.beginStructure();
    node >> id >> properties;
    if (id != 0) { // the root holds the entries, it is none itself
        StatusNotifierHost::MenuEntry entry;
        entry.id = id;
        // Underscores mark mnemonics: "_Quit" becomes "Quit", which is what menuEntry compares
        // with.
        entry.label = properties.value(QStringLiteral("label")).toString().remove(QLatin1Char('_'));
        // A dbusmenu item leaves out properties that have their default value, so a missing
        // enabled or visible counts as true.
        entry.enabled = properties.value(QStringLiteral("enabled"), true).toBool();
        entry.visible = properties.value(QStringLiteral("visible"), true).toBool();
        *out << entry;
    }
    node.beginArray();
    while (!node.atEnd()) {
        QDBusVariant child;
        node >> child;
        // Each child is a node wrapped in a variant. It is appended to the same flat list, so a
        // submenu's entries follow their parent.
        readLayout(child.variant().value<QDBusArgument>(), out);
    }
    node.endArray();
    node.endStructure();
}

} // namespace

// False means either that no host is registered or that the watcher could not be asked.
bool StatusNotifierHost::hostRegistered()
{
    return propertyOf(watcherService, watcherPath, watcherService, QStringLiteral("IsStatusNotifierHostRegistered"),
                      &m_error)
        .toBool();
}

QStringList StatusNotifierHost::registeredItems()
{
    return propertyOf(watcherService, watcherPath, watcherService, QStringLiteral("RegisteredStatusNotifierItems"),
                      &m_error)
        .toStringList();
}

// Asks the bus itself, not the service, so a hanging program still has a pid here; -1 when the bus
// gives none.
qint64 StatusNotifierHost::pidOf(const QString &service)
{
    const QDBusReply<uint> pid = QDBusConnection::sessionBus().interface()->servicePid(service);
    return pid.isValid() ? qint64(pid.value()) : -1;
}

QList<StatusNotifierHost::Item> StatusNotifierHost::items()
{
    QList<Item> out;
    for (const QString &entry : registeredItems()) {
        // Registered by name alone, an item sits at the path the protocol names.
        // GNOME's AppIndicator extension lists "name@/path" (no bus name holds an "@").
        const int at = entry.indexOf(QLatin1String("@/"));
        // For ":1.5@/a", at is 4 and slash 5, giving ":1.5" and "/a". For ":1.5/a", at is -1 and
        // slash 4, with the same result. A bare "org.example.App" has no slash and gets the
        // default path.
        const int slash = at >= 0 ? at + 1 : entry.indexOf(QLatin1Char('/'));
        Item item;
        item.service = slash < 0 ? entry : entry.left(at >= 0 ? at : slash);
        item.path = slash < 0 ? QStringLiteral("/StatusNotifierItem") : entry.mid(slash);
        out << item;
    }
    return out;
}

// Compares service and path but not owner, which items() leaves empty.
bool StatusNotifierHost::isRegistered(const Item &item)
{
    const QList<Item> all = items();
    return std::any_of(all.cbegin(), all.cend(),
                       [&item](const Item &i) { return i.service == item.service && i.path == item.path; });
}

// Returns the first item whose service belongs to pid, or an invalid Item. Only here is the owner
// filled in, since it costs one more bus call.
StatusNotifierHost::Item StatusNotifierHost::itemOf(qint64 pid)
{
    for (Item item : items()) {
        if (pidOf(item.service) != pid)
            continue;
        item.owner = QDBusConnection::sessionBus().interface()->serviceOwner(item.service);
        return item;
    }
    return {};
}

StatusNotifierHost::Item StatusNotifierHost::waitForItem(qint64 pid, int timeout)
{
    Item item;
    // The condition stores each result in item, so after a timeout the caller gets an invalid Item
    // and must check isValid().
    waitUntil([&] { return (item = itemOf(pid)).isValid(); }, timeout);
    return item;
}

bool StatusNotifierHost::activate(const Item &item, int x, int y)
{
    const QDBusMessage reply = callOn(item.service, item.path, itemInterface, QStringLiteral("Activate"), {x, y});
    // Overwritten on success as well, when the reply has no error text, so an older error doesn't
    // linger.
    m_error = reply.errorMessage();
    return reply.type() == QDBusMessage::ReplyMessage;
}

QString StatusNotifierHost::menuPath(const Item &item)
{
    return propertyOf(item.service, item.path, itemInterface, QStringLiteral("Menu"), &m_error)
        .value<QDBusObjectPath>()
        .path();
}

QList<StatusNotifierHost::MenuEntry> StatusNotifierHost::menu(const Item &item)
{
    QList<MenuEntry> out;
    const QString path = menuPath(item);
    if (path.isEmpty())
        return out;
    // Parent 0 is the root, depth -1 asks for the whole tree, and the empty list asks for all
    // properties. The reply holds a revision number and then the root node, hence the two
    // arguments and at(1) below.
    const QDBusMessage reply =
        callOn(item.service, path, menuInterface, QStringLiteral("GetLayout"), {0, -1, QStringList()});
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 2) {
        m_error = reply.errorMessage();
        return out;
    }
    readLayout(reply.arguments().at(1).value<QDBusArgument>(), &out);
    return out;
}

// Takes the first entry with exactly this label, submenus included. An id of 0 means not found, as
// readLayout never lists the root.
StatusNotifierHost::MenuEntry StatusNotifierHost::menuEntry(const Item &item, const QString &label)
{
    for (const MenuEntry &entry : menu(item)) {
        if (entry.label == label)
            return entry;
    }
    return {};
}

bool StatusNotifierHost::clickMenuEntry(const Item &item, const QString &label)
{
    const MenuEntry entry = menuEntry(item, label);
    if (entry.id == 0 || !entry.visible || !entry.enabled) {
        m_error = QStringLiteral("no enabled menu entry \"%1\"").arg(label);
        return false;
    }
    // Event takes an id, the event's name, a variant of data and a timestamp. The 0 is wrapped in
    // QDBusVariant to go out as a variant, and the time is cast to uint to go out as an unsigned
    // 32-bit number.
    const QDBusMessage reply = callOn(item.service, menuPath(item), menuInterface, QStringLiteral("Event"),
                                      {entry.id, QStringLiteral("clicked"), QVariant::fromValue(QDBusVariant(0)),
                                       uint(QDateTime::currentSecsSinceEpoch())});
    m_error = reply.errorMessage();
    return reply.type() == QDBusMessage::ReplyMessage;
}

QList<Notification> notifyCalls()
{
    // dbus-monitor's text: a header line per message ("method call ... sender=X
    // ... serial=N ... member=Notify", "method return ... reply_serial=N", "error
    // ..."), then the arguments three spaces in, nested values deeper.
    QList<Notification> out;
    QFile log(qEnvironmentVariable("TRAYLET_NOTIFY_LOG"));
    if (!log.open(QIODevice::ReadOnly))
        return out;
    const QRegularExpression header(QStringLiteral("^(method call|method return|error) .*"));
    // Takes the name=value pairs of a header line and drops the semicolon that ends some values:
    // "path=/a; member=Notify" gives path "/a" and member "Notify".
    const QRegularExpression field(QStringLiteral("(\\w+)=(\\S+?);?(?= |$)"));
    QMap<QPair<QString, QString>, int> pending; // (caller, serial) → 1 + index in out
    Notification call;
    QStringList arguments;
    bool inCall = false;
    // Closes the call being read, if there is one. Notify's arguments start with app name,
    // replaced id, icon, summary and body, hence 0, 3 and 4; a call with fewer than five is
    // dropped.
    auto finish = [&] {
        if (inCall && arguments.size() >= 5) {
            call.appName = arguments.at(0);
            call.summary = arguments.at(3);
            call.body = arguments.at(4);
            out << call;
        }
        inCall = false;
        arguments.clear();
    };
    for (const QString &line : QString::fromUtf8(log.readAll()).split(QLatin1Char('\n'))) {
        if (header.match(line).hasMatch()) {
            finish();
            QMap<QString, QString> fields;
            for (auto it = field.globalMatch(line); it.hasNext();) {
                const QRegularExpressionMatch match = it.next();
                fields.insert(match.captured(1), match.captured(2));
            }
            if (line.startsWith(QLatin1String("method call"))) {
                if (fields.value(QStringLiteral("member")) != QLatin1String("Notify"))
                    continue;
                call = Notification();
                call.sender = fields.value(QStringLiteral("sender"));
                // The call joins out only at finish(), where it will get index out.size(); one
                // more is stored so that 0 can mean unknown.
                pending.insert({call.sender, fields.value(QStringLiteral("serial"))}, out.size() + 1);
                inCall = true;
            } else {
                // Serials are unique only within one connection, so a reply is matched by the
                // caller it goes to as well as by the serial.
                const auto key = qMakePair(fields.value(QStringLiteral("destination")),
                                           fields.value(QStringLiteral("reply_serial")));
                // take() gives 0 for a reply to some other call, which becomes -1 and is skipped;
                // the first Notify was stored as 1 and becomes index 0. Taking also removes the
                // entry, so a call is answered once.
                const int index = pending.take(key) - 1;
                if (index < 0 || index >= out.size())
                    continue;
                Notification &answered = out[index];
                answered.answer = line.startsWith(QLatin1String("error")) ? fields.value(QStringLiteral("error_name"))
                                                                          : QStringLiteral("return");
                answered.answeredBy = fields.value(QStringLiteral("sender"));
            }
        } else if (!line.startsWith(QLatin1String("   "))) {
            // An unindented line that is no known header, such as a signal's, also ends the call,
            // so its arguments aren't added to it.
            finish();
        } else if (inCall && line.at(3) != QLatin1Char(' ')) {
            // Only lines exactly three spaces in get here; actions and hints lie deeper and would
            // shift the positions. For string "Hi" the value is 11 characters long, and mid(8, 2)
            // leaves Hi. Other types keep their text, so they still hold their place.
            QString value = line.mid(3);
            if (value.startsWith(QLatin1String("string \"")) && value.endsWith(QLatin1Char('"')))
                value = value.mid(8, value.size() - 9);
            arguments << value;
        }
    }
    // The log may end within a call, with no later line to close it.
    finish();
    return out;
}

// QDBus::Block runs no event loop while it waits, so this thread's timers and slots stand still. A
// timeout or a missing service returns as an error message, which is why callers check the reply's
// type.
QDBusMessage callOn(const QString &service, const QString &path, const QString &interface, const QString &method,
                    const QVariantList &arguments, int timeout)
{
    QDBusMessage call = QDBusMessage::createMethodCall(service, path, interface, method);
    call.setArguments(arguments);
    return QDBusConnection::sessionBus().call(call, QDBus::Block, timeout);
}
