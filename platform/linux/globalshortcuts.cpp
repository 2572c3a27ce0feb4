/*
 * Binds global shortcuts through the desktop portal on the session bus, and reports key presses
 * and the keys granted by signals. bind starts a chain of asynchronous requests: CreateSession,
 * then BindShortcuts, then ListShortcuts if binding brought no list; takeShortcuts ends it by
 * filling m_assigned. The outcome of a request comes as a Response signal on a path worked out
 * beforehand, and m_pendingRequest holds the one being awaited. m_session is the open session's
 * path, empty when there is none, and m_assigned matches m_shortcuts index by index. When the
 * portal's owner changes, the chain is run again from a timer.
 */
#include "platform/globalshortcuts.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QKeySequence>
#include <QTimer>

namespace {

const QString PortalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString PortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString ShortcutsInterface = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");
const QString RequestInterface = QStringLiteral("org.freedesktop.portal.Request");
// KDE names the shortcuts' group in its settings after the session.
const QString SessionToken = QStringLiteral("sorvant_traylet");

// One entry of the portal's a(sa{sv}) lists, used in both directions: sent with a description and
// a preferred trigger, received with a trigger description.
struct PortalShortcut {
    QString id;
    QVariantMap properties;
};
using PortalShortcutList = QList<PortalShortcut>;

} // namespace

// The macro specialises a Qt template, so it has to stand outside the unnamed namespace;
// QVariant::fromValue and qMetaTypeId rely on it below.
Q_DECLARE_METATYPE(PortalShortcut)
Q_DECLARE_METATYPE(PortalShortcutList)

namespace {

// The fields and their order make the wire signature (sa{sv}); the reading operator below must
// keep the same order.
QDBusArgument &operator<<(QDBusArgument &argument, const PortalShortcut &shortcut)
{
    argument.beginStructure();
    argument << shortcut.id << shortcut.properties;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, PortalShortcut &shortcut)
{
    argument.beginStructure();
    argument >> shortcut.id >> shortcut.properties;
    argument.endStructure();
    return argument;
}

// Has to run before a shortcut list is put into a message, since QtDBus cannot marshal a type it
// has not been told of; the constructor sees to it. The element is registered as well as the list
// because the list is marshalled through it.
void registerTypes()
{
    static bool registered = false;
    if (!registered) {
        qDBusRegisterMetaType<PortalShortcut>();
        qDBusRegisterMetaType<PortalShortcutList>();
        registered = true;
    }
}

// Every answer read off the bus is first checked against the shape it must
// have: reading a QDBusArgument of another shape makes libdbus abort the
// program ("can't recurse into an empty array"). One of another shape is no answer.
bool answerHasShape(const QDBusMessage &message, QLatin1String signature)
{
    // An error reply can carry a signature of its own, so the type is checked too. A match with a
    // non-empty signature also means that the arguments are there, which lets callers take the
    // first one without a further check.
    return (message.type() == QDBusMessage::ReplyMessage || message.type() == QDBusMessage::SignalMessage)
        && message.signature() == signature;
}

// Takes a path sent either as a D-Bus object path or as a plain string. A missing value comes out
// as an empty text, which createResponse tests for.
QString objectPathText(const QVariant &value)
{
    if (value.canConvert<QDBusObjectPath>() && value.userType() == qMetaTypeId<QDBusObjectPath>())
        return value.value<QDBusObjectPath>().path();
    return value.toString();
}

// KDE describes what it was asked for, not what holds: a key another
// shortcut of KWin's owns is kept as the default and left inactive. Its
// kglobalaccel says which keys are active, by action; empty when it is not there.
QMap<QString, QString> kdeActiveKeys(const QString &componentName)
{
    // Runs two blocking calls of up to a second each, getComponent for the component's path and
    // then allShortcutInfos on that path; whatever goes wrong on the way leaves the map empty.
    QMap<QString, QString> keys;
    QDBusConnection bus = QDBusConnection::sessionBus();
    const QString service = QStringLiteral("org.kde.kglobalaccel");
    if (!bus.interface() || !bus.interface()->isServiceRegistered(service))
        return keys;
    QDBusMessage component =
        QDBusMessage::createMethodCall(service, QStringLiteral("/kglobalaccel"), QStringLiteral("org.kde.KGlobalAccel"),
                                       QStringLiteral("getComponent"));
    component << componentName;
    const QDBusMessage path = bus.call(component, QDBus::Block, 1000);
    if (!answerHasShape(path, QLatin1String("o")))
        return keys;
    const QDBusMessage infos =
        bus.call(QDBusMessage::createMethodCall(service, objectPathText(path.arguments().constFirst()),
                                                QStringLiteral("org.kde.kglobalaccel.Component"),
                                                QStringLiteral("allShortcutInfos")),
                 QDBus::Block, 1000);
    if (!answerHasShape(infos, QLatin1String("a(ssssssaiai)")))
        return keys;
    // a(ssssssaiai): the action's name, five more names, active keys, default keys.
    const QDBusArgument list = infos.arguments().constFirst().value<QDBusArgument>();
    list.beginArray();
    // The fields have to be read in exactly the order of the signature, the default keys included
    // although they are not used, before endStructure moves on to the next action.
    while (!list.atEnd()) {
        QString names[6];
        QList<int> active, defaults;
        list.beginStructure();
        for (QString &name : names)
            list >> name;
        list >> active >> defaults;
        list.endStructure();
        QStringList texts;
        for (int key : qAsConst(active)) {
            if (key != 0)
                texts << QKeySequence(key).toString(QKeySequence::PortableText);
        }
        // An action without active keys is entered with an empty text. takeShortcuts depends on
        // this to tell "known but inactive" from "not known to KDE".
        keys.insert(names[0], texts.join(QStringLiteral(", ")));
    }
    list.endArray();
    return keys;
}

} // namespace

namespace platform {

GlobalShortcuts::GlobalShortcuts(QObject *parent)
    : QObject(parent)
    , m_sessionToken(SessionToken)
{
    // The signals are subscribed once for the object's whole life, not per session; the handlers
    // compare the session path themselves.
    registerTypes();
    QDBusConnection bus = QDBusConnection::sessionBus();
    bus.connect(PortalService, PortalPath, ShortcutsInterface, QStringLiteral("Activated"), this,
                SLOT(portalActivated(QDBusMessage)));
    bus.connect(PortalService, PortalPath, ShortcutsInterface, QStringLiteral("ShortcutsChanged"), this,
                SLOT(portalShortcutsChanged(QDBusMessage)));
    // A portal that went away (a crash, an upgrade) took the session with it.
    auto *watcher = new QDBusServiceWatcher(PortalService, bus, QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(watcher, &QDBusServiceWatcher::serviceOwnerChanged, this, &GlobalShortcuts::portalOwnerChanged);
}

GlobalShortcuts::~GlobalShortcuts()
{
    // This may block for as long as closeSession waits for the portal.
    closeSession();
}

namespace {

// The portal's GlobalShortcuts version, asked only on a Wayland session and
// never on a bus of our own starting; an invalid message elsewhere.
QDBusMessage versionQuery()
{
    // The address is tested before sessionBus is touched, because merely asking for the bus may
    // make libdbus launch one.
    if (qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") || qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")
        || !QDBusConnection::sessionBus().isConnected())
        return QDBusMessage();
    QDBusMessage get = QDBusMessage::createMethodCall(
        PortalService, PortalPath, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << ShortcutsInterface << QStringLiteral("version");
    return get;
}

bool versionOffered(const QDBusMessage &reply)
{
    if (!answerHasShape(reply, QLatin1String("v")))
        return false;
    // The version is a uint: a variant of another type (a structure, an array) is no version.
    const QVariant version = reply.arguments().constFirst().value<QDBusVariant>().variant();
    return version.userType() == QMetaType::UInt && version.toUInt() >= 1;
}

} // namespace

// Blocks for up to timeout milliseconds; probe asks the same question without blocking.
bool GlobalShortcuts::offered(int timeout)
{
    const QDBusMessage get = versionQuery();
    if (get.type() == QDBusMessage::InvalidMessage)
        return false;
    return versionOffered(QDBusConnection::sessionBus().call(get, QDBus::Block, timeout));
}

// False means that nothing was asked and answer will not be called. True means that answer comes
// later from the event loop, unless context is destroyed first: the watcher is its child and goes
// with it.
bool GlobalShortcuts::probe(QObject *context, const std::function<void(bool)> &answer, int timeout)
{
    const QDBusMessage get = versionQuery();
    if (get.type() == QDBusMessage::InvalidMessage)
        return false;
    auto *watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(get, timeout), context);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, context, [watcher, answer] {
        watcher->deleteLater();
        answer(versionOffered(watcher->reply()));
    });
    return true;
}

QString GlobalShortcuts::name()
{
    return QStringLiteral("the desktop's GlobalShortcuts portal");
}

QString GlobalShortcuts::newToken(const QString &stem)
{
    // The counter keeps tokens of one object apart, so a late answer to an earlier request arrives
    // on another path. Process 4242 would get traylet_create_4242_1 and then traylet_bind_4242_2.
    return QStringLiteral("traylet_%1_%2_%3").arg(stem).arg(QCoreApplication::applicationPid()).arg(++m_serial);
}

QString GlobalShortcuts::requestPath(const QString &token) const
{
    // The portal derives the path from the caller's unique bus name: ":1.42" loses its colon and
    // becomes "1_42", which gives /org/freedesktop/portal/desktop/request/1_42/ followed by the
    // token. The token must therefore be the one sent as handle_token.
    QString sender = QDBusConnection::sessionBus().baseService();
    sender.remove(0, 1).replace(QLatin1Char('.'), QLatin1Char('_'));
    return PortalPath + QStringLiteral("/request/") + sender + QLatin1Char('/') + token;
}

bool GlobalShortcuts::expectResponse(const QString &token, const char *slot)
{
    // Subscribed before the call: the answer may come before the call returns.
    dropResponse();
    m_pendingRequest = requestPath(token);
    return QDBusConnection::sessionBus().connect(PortalService, m_pendingRequest, RequestInterface,
                                                 QStringLiteral("Response"), this, slot);
}

void GlobalShortcuts::dropResponse()
{
    if (m_pendingRequest.isEmpty())
        return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    // Which slot was connected is not recorded, so the three are tried in turn; disconnecting one
    // that was not connected does nothing.
    for (const char *slot : {SLOT(createResponse(uint, QVariantMap)), SLOT(bindResponse(uint, QVariantMap)),
                             SLOT(listResponse(uint, QVariantMap))})
        bus.disconnect(PortalService, m_pendingRequest, RequestInterface, QStringLiteral("Response"), this, slot);
    m_pendingRequest.clear();
}

// Ends the session on both sides but keeps m_shortcuts; without a session it merely stops waiting
// for a pending answer.
void GlobalShortcuts::closeSession()
{
    dropResponse();
    if (m_session.isEmpty())
        return;
    // Unsubscribed before Close is called, so that a session ended here is not reported through
    // sessionClosed as lost.
    QDBusConnection::sessionBus().disconnect(PortalService, m_session, QStringLiteral("org.freedesktop.portal.Session"),
                                             QStringLiteral("Closed"), this, SLOT(sessionClosed()));
    // Waits for the answer, up to two seconds, so that a bind that follows does not ask for a
    // session of the same token while the old one is still being closed.
    QDBusConnection::sessionBus().call(QDBusMessage::createMethodCall(PortalService, m_session,
                                                                      QStringLiteral("org.freedesktop.portal.Session"),
                                                                      QStringLiteral("Close")),
                                       QDBus::Block, 2000);
    m_session.clear();
}

QVariant GlobalShortcuts::shortcutList() const
{
    PortalShortcutList list;
    for (const Shortcut &shortcut : m_shortcuts) {
        QVariantMap properties {{QStringLiteral("description"), shortcut.description}};
        // Without a trigger the property is left out, and the choice of a key is the desktop's.
        if (!shortcut.trigger.isEmpty())
            properties.insert(QStringLiteral("preferred_trigger"), shortcut.trigger);
        list << PortalShortcut {shortcut.id, properties};
    }
    return QVariant::fromValue(list);
}

QStringList GlobalShortcuts::requested() const
{
    QStringList triggers;
    for (const Shortcut &shortcut : m_shortcuts)
        triggers << shortcut.trigger;
    return triggers;
}

void GlobalShortcuts::bind(const QList<Shortcut> &shortcuts)
{
    // The same list is skipped only while a session is open. After a failure or a closed session
    // the same list can be passed again and starts afresh.
    if (!m_session.isEmpty() && shortcuts == m_shortcuts)
        return;
    m_shortcuts = shortcuts;
    closeSession();
    m_bound = false;
    // Comes after m_shortcuts is set, because the number of empty entries is taken from it. The
    // signal then tells listeners that the earlier keys no longer hold.
    clearAssigned();
    emit assignedChanged();

    // The shortcuts go with the session too, which KDE 5.27 registers them
    // from; BindShortcuts follows, as documented, for the other desktops.
    const QString token = newToken(QStringLiteral("create"));
    expectResponse(token, SLOT(createResponse(uint, QVariantMap)));
    QDBusMessage create =
        QDBusMessage::createMethodCall(PortalService, PortalPath, ShortcutsInterface, QStringLiteral("CreateSession"));
    create << QVariantMap {{QStringLiteral("handle_token"), token},
                           {QStringLiteral("session_handle_token"), m_sessionToken},
                           {QStringLiteral("shortcuts"), shortcutList()}};
    auto *watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(create), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *call) {
        call->deleteLater();
        // An error here means the call itself failed and no Response will follow, so the wait is
        // ended. On success nothing is done: createResponse carries on.
        if (call->isError()) {
            dropResponse();
            emit failed(QStringLiteral("the portal refused a session: %1").arg(call->error().message()));
        }
    });
}

void GlobalShortcuts::createResponse(uint response, const QVariantMap &results)
{
    dropResponse();
    if (response != 0 && m_renameOnRefusal) {
        // A back end that outlived its front end (KDE's) still holds the old
        // session's path: a session of another name, once.
        m_renameOnRefusal = false;
        // The first rename appends _1 to the base token, the second _2. The suffix is added to the
        // constant and not to the current token, so it does not pile up.
        m_sessionToken = SessionToken + QStringLiteral("_") + QString::number(++m_renames);
        const QList<Shortcut> shortcuts = m_shortcuts;
        // Copied first because bind takes a reference, and clearing the member would empty the
        // list it is given.
        m_shortcuts.clear();
        bind(shortcuts);
        return;
    }
    // A first answer that is not a refusal uses up the permission to rename, so a later refusal is
    // reported as it is.
    m_renameOnRefusal = false;
    if (response != 0) {
        emit failed(QStringLiteral("the desktop did not open a shortcut session (answer %1)").arg(response));
        return;
    }
    m_session = objectPathText(results.value(QStringLiteral("session_handle")));
    if (m_session.isEmpty()) {
        emit failed(QStringLiteral("the desktop opened a shortcut session without a handle"));
        return;
    }
    // Subscribed as soon as the path is known, since the desktop may close the session while the
    // binding is still under way.
    QDBusConnection::sessionBus().connect(PortalService, m_session, QStringLiteral("org.freedesktop.portal.Session"),
                                          QStringLiteral("Closed"), this, SLOT(sessionClosed()));
    const QString token = newToken(QStringLiteral("bind"));
    expectResponse(token, SLOT(bindResponse(uint, QVariantMap)));
    QDBusMessage bindCall =
        QDBusMessage::createMethodCall(PortalService, PortalPath, ShortcutsInterface, QStringLiteral("BindShortcuts"));
    // The session goes as an object path and not as a string: D-Bus matches calls by signature,
    // and a string here would be another one.
    bindCall << QVariant::fromValue(QDBusObjectPath(m_session)) << shortcutList() << QString()
             << QVariantMap {{QStringLiteral("handle_token"), token}};
    auto *watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(bindCall), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *call) {
        call->deleteLater();
        if (call->isError()) {
            dropResponse();
            emit failed(QStringLiteral("the portal refused the shortcuts: %1").arg(call->error().message()));
        }
    });
}

void GlobalShortcuts::bindResponse(uint response, const QVariantMap &results)
{
    dropResponse();
    // A success without a list is not enough, as the keys granted would stay unknown; it goes on
    // to ListShortcuts like a refusal.
    if (response == 0 && results.contains(QStringLiteral("shortcuts"))) {
        m_bound = true;
        takeShortcuts(results.value(QStringLiteral("shortcuts")));
        return;
    }
    // Refused or cancelled; what the session registered may still hold.
    const QString token = newToken(QStringLiteral("list"));
    expectResponse(token, SLOT(listResponse(uint, QVariantMap)));
    QDBusMessage list =
        QDBusMessage::createMethodCall(PortalService, PortalPath, ShortcutsInterface, QStringLiteral("ListShortcuts"));
    list << QVariant::fromValue(QDBusObjectPath(m_session)) << QVariantMap {{QStringLiteral("handle_token"), token}};
    QDBusConnection::sessionBus().asyncCall(list);
}

// The last step of the chain: a refusal here is reported as failed, with no further attempt.
void GlobalShortcuts::listResponse(uint response, const QVariantMap &results)
{
    dropResponse();
    if (response != 0) {
        emit failed(QStringLiteral("the desktop did not bind the shortcuts (answer %1)").arg(response));
        return;
    }
    m_bound = true;
    takeShortcuts(results.value(QStringLiteral("shortcuts")));
}

void GlobalShortcuts::takeShortcuts(const QVariant &value)
{
    PortalShortcutList list;
    // Nested values of a received message arrive as a QDBusArgument still to be read, while a
    // value already converted arrives as the list type; both are accepted, and anything else
    // leaves the list empty.
    if (value.userType() == qMetaTypeId<QDBusArgument>()) {
        const QDBusArgument argument = value.value<QDBusArgument>();
        // a(sa{sv}): each shortcut's id and its properties; another shape is no list.
        if (argument.currentSignature() == QLatin1String("a(sa{sv})"))
            argument >> list;
    } else if (value.userType() == qMetaTypeId<PortalShortcutList>()) {
        list = value.value<PortalShortcutList>();
    }
    for (const PortalShortcut &shortcut : qAsConst(list)) {
        // Matched by id and not by position, as the portal may list the shortcuts in another
        // order; ids that were not asked for are ignored.
        for (int i = 0; i < m_shortcuts.size(); ++i) {
            if (shortcut.id == m_shortcuts.at(i).id)
                m_assigned[i] = shortcut.properties.value(QStringLiteral("trigger_description")).toString();
        }
    }
    // Asked under the current session token, so it still finds the group after a rename. What KDE
    // says overrides the portal's text, even with an empty one: if the portal describes Meta+A but
    // the action has no active key, the entry ends up empty.
    const QMap<QString, QString> active = kdeActiveKeys(m_sessionToken);
    for (int i = 0; i < m_shortcuts.size(); ++i) {
        const auto key = active.constFind(m_shortcuts.at(i).id);
        if (key != active.cend())
            m_assigned[i] = key.value();
    }
    emit assignedChanged();
}

void GlobalShortcuts::portalActivated(const QDBusMessage &message)
{
    // (o session, s id, t timestamp, a{sv} options)
    if (!answerHasShape(message, QLatin1String("osta{sv}")))
        return;
    const QVariantList arguments = message.arguments();
    // The portal's signal may concern another session than the open one. With no session open
    // m_session is empty and no real path equals it.
    if (objectPathText(arguments.at(0)) != m_session)
        return;
    const QString id = arguments.at(1).toString();
    for (const Shortcut &shortcut : qAsConst(m_shortcuts)) {
        if (id == shortcut.id)
            emit activated(id);
    }
}

void GlobalShortcuts::portalShortcutsChanged(const QDBusMessage &message)
{
    // (o session, a(sa{sv}) shortcuts)
    if (!answerHasShape(message, QLatin1String("oa(sa{sv})")))
        return;
    const QVariantList arguments = message.arguments();
    if (objectPathText(arguments.at(0)) != m_session)
        return;
    takeShortcuts(arguments.at(1));
}

void GlobalShortcuts::sessionClosed()
{
    // The session is already gone, so Close is not called. m_shortcuts stays, and binding again is
    // left to the caller.
    m_session.clear();
    m_bound = false;
    clearAssigned();
    emit assignedChanged();
    emit failed(QStringLiteral("the desktop closed the shortcut session"));
}

void GlobalShortcuts::portalOwnerChanged(const QString &, const QString &oldOwner, const QString &newOwner)
{
    // An empty old owner means that the portal has just appeared, so no session was lost; without
    // shortcuts there is nothing to restore.
    if (oldOwner.isEmpty() || m_shortcuts.isEmpty())
        return;
    // Its sessions died with it; the bus starts it again at the next call.
    m_renameOnRefusal = true;
    dropResponse();
    m_session.clear();
    m_bound = false;
    const QList<Shortcut> shortcuts = m_shortcuts;
    // An empty list marks the rebinding as outstanding. If the program calls bind with shortcuts
    // before the timer fires, the list is filled again and the timer's own bind is skipped.
    m_shortcuts.clear();
    // With a new owner already in place the rebinding waits just for the event loop; with none it
    // leaves half a second before calling the portal.
    QTimer::singleShot(newOwner.isEmpty() ? 500 : 0, this, [this, shortcuts] {
        if (m_session.isEmpty() && m_shortcuts.isEmpty())
            bind(shortcuts);
    });
}

// Must follow a change of m_shortcuts: takeShortcuts writes m_assigned by index and needs an entry
// for each shortcut.
void GlobalShortcuts::clearAssigned()
{
    m_assigned.clear();
    for (int i = 0; i < m_shortcuts.size(); ++i)
        m_assigned << QString();
}

} // namespace platform
