/*
 * Has the desktop's GlobalShortcuts portal hold the hot keys, over D-Bus, and reports presses and
 * the keys really assigned through signals. bind() starts a chain in which each answer triggers
 * the next call: CreateSession, createResponse(), BindShortcuts, bindResponse(), and ListShortcuts
 * with listResponse() when binding gave no list. One answer is awaited at a time, under the path
 * in m_pendingRequest, and the portal's signals count only when they name m_session. When the
 * portal's owner changes, the session is forgotten and the same lists are bound again.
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
// The index is the action number that activated() emits. The portal and kglobalaccel hand these
// ids back as text and they are matched by it, so an id must be the same in the request and in
// every comparison.
const char *const ShortcutIds[hotkey::ActionCount] = {"minimize", "lock", "unlock"};
const char *const Descriptions[hotkey::ActionCount] = {"Minimize Sorvant Traylet to the tray",
                                                       "Lock the Sorvant account", "Unlock the Sorvant account"};

// One shortcut as the portal's D-Bus signature (sa{sv}) has it: an id and a map of properties.
// Requests carry description and preferred_trigger in the map, answers trigger_description.
struct PortalShortcut {
    QString id;
    QVariantMap properties;
};
using PortalShortcutList = QList<PortalShortcut>;

} // namespace

// The macro specialises a Qt template and has to stand at global scope, so the unnamed namespace
// is closed before it and opened again after.
Q_DECLARE_METATYPE(PortalShortcut)
Q_DECLARE_METATYPE(PortalShortcutList)

namespace {

// The fields must be written in the order the signature names them, and read in the same order
// below.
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

// Qt can marshal the list inside a QVariant only after this registration, so the constructor calls
// it before anything is sent. The flag keeps it to once per process.
void registerTypes()
{
    static bool registered = false;
    if (!registered) {
        qDBusRegisterMetaType<PortalShortcut>();
        qDBusRegisterMetaType<PortalShortcutList>();
        registered = true;
    }
}

// The portal's names of the keys that are not modifiers, by virtual-key code.
QString keysymName(int code)
{
    if (code >= '0' && code <= '9')
        return QString(QChar(code));
    // Letters go out in lower case, the name of the unshifted keysym: code 81, 'Q', becomes "q".
    if (code >= 'A' && code <= 'Z')
        return QString(QChar(code - 'A' + 'a'));
    // Codes 112 to 135 are F1 to F24: 123 - 111 gives F12.
    if (code >= 112 && code <= 135)
        return QLatin1Char('F') + QString::number(code - 111);
    if (code >= 96 && code <= 105)
        return QStringLiteral("KP_") + QString::number(code - 96);
    switch (code) {
    case 8:
        return QStringLiteral("BackSpace");
    case 9:
        return QStringLiteral("Tab");
    case 13:
        return QStringLiteral("Return");
    case 19:
        return QStringLiteral("Pause");
    case 20:
        return QStringLiteral("Caps_Lock");
    case 27:
        return QStringLiteral("Escape");
    case 32:
        return QStringLiteral("space");
    case 33:
        return QStringLiteral("Page_Up");
    case 34:
        return QStringLiteral("Page_Down");
    case 35:
        return QStringLiteral("End");
    case 36:
        return QStringLiteral("Home");
    case 37:
        return QStringLiteral("Left");
    case 38:
        return QStringLiteral("Up");
    case 39:
        return QStringLiteral("Right");
    case 40:
        return QStringLiteral("Down");
    case 44:
        return QStringLiteral("Print");
    case 45:
        return QStringLiteral("Insert");
    case 46:
        return QStringLiteral("Delete");
    // This is the key that opens a context menu. vk::Menu, code 18, is Alt, and portalTrigger()
    // takes it as a modifier before it asks for a name.
    case 93:
        return QStringLiteral("Menu");
    case 106:
        return QStringLiteral("KP_Multiply");
    case 107:
        return QStringLiteral("KP_Add");
    case 108:
        return QStringLiteral("KP_Separator");
    case 109:
        return QStringLiteral("KP_Subtract");
    case 110:
        return QStringLiteral("KP_Decimal");
    case 111:
        return QStringLiteral("KP_Divide");
    case 144:
        return QStringLiteral("Num_Lock");
    case 145:
        return QStringLiteral("Scroll_Lock");
    case 186:
        return QStringLiteral("semicolon");
    case 187:
        return QStringLiteral("equal");
    case 188:
        return QStringLiteral("comma");
    case 189:
        return QStringLiteral("minus");
    case 190:
        return QStringLiteral("period");
    case 191:
        return QStringLiteral("slash");
    case 192:
        return QStringLiteral("grave");
    case 219:
        return QStringLiteral("bracketleft");
    case 220:
        return QStringLiteral("backslash");
    case 221:
        return QStringLiteral("bracketright");
    case 222:
        return QStringLiteral("apostrophe");
    // An empty name makes portalTrigger() give up the whole list rather than ask for a different
    // combination. Code 226, the key between left Shift and Z, ends here.
    default:
        return QString();
    }
}

// A session handle can arrive as a D-Bus object path or as a plain string. Both become the same
// text, so either can be compared with m_session; a missing value becomes an empty text, which
// createResponse() checks for.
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
    QMap<QString, QString> keys;
    QDBusConnection bus = QDBusConnection::sessionBus();
    const QString service = QStringLiteral("org.kde.kglobalaccel");
    // Asked first because a call to a name nobody owns can make the bus start that service. The
    // interface pointer is null when there is no bus connection.
    if (!bus.interface() || !bus.interface()->isServiceRegistered(service))
        return keys;
    QDBusMessage component =
        QDBusMessage::createMethodCall(service, QStringLiteral("/kglobalaccel"), QStringLiteral("org.kde.KGlobalAccel"),
                                       QStringLiteral("getComponent"));
    component << componentName;
    // Both calls here block, each for up to a second, so a hanging kglobalaccel can hold up the
    // calling thread for about two. The answer to this one is the object path of the component,
    // which the next call is sent to.
    const QDBusMessage path = bus.call(component, QDBus::Block, 1000);
    if (path.type() != QDBusMessage::ReplyMessage || path.arguments().isEmpty())
        return keys;
    const QDBusMessage infos =
        bus.call(QDBusMessage::createMethodCall(service, objectPathText(path.arguments().constFirst()),
                                                QStringLiteral("org.kde.kglobalaccel.Component"),
                                                QStringLiteral("allShortcutInfos")),
                 QDBus::Block, 1000);
    if (infos.type() != QDBusMessage::ReplyMessage || infos.arguments().isEmpty())
        return keys;
    // a(ssssssaiai): the action's name, five more names, active keys, default keys.
    const QDBusArgument list = infos.arguments().constFirst().value<QDBusArgument>();
    // The stream has to be read exactly in the order of the signature, every field included, or
    // the next read starts at the wrong place. That is why the default keys are read though they
    // are not used.
    list.beginArray();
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
            // A 0 stands for no key and would only add an empty text between the commas.
            if (key != 0)
                texts << QKeySequence(key).toString(QKeySequence::PortableText);
        }
        // An action without an active key is entered too, with an empty text. takeShortcuts()
        // relies on that to tell "known to hold nothing" from "not known to KDE".
        keys.insert(names[0], texts.join(QStringLiteral(", ")));
    }
    list.endArray();
    return keys;
}

} // namespace

namespace platform {

// Gives the trigger text for a list with exactly one key that is not a modifier, and an empty text
// for any other. The codes 76, 18 and 17 in that order give "CTRL+ALT+l".
QString portalTrigger(const KeyList &list)
{
    // The order the desktops print them in, whatever order they were pressed.
    const struct {
        // Two codes for each modifier so that left and right Windows keys, 91 and 92, both count
        // as LOGO. The others repeat their one code to fit the same test.
        int codes[2];
        const char *name;
    } modifiers[] = {{{17, 17}, "CTRL"}, {{18, 18}, "ALT"}, {{16, 16}, "SHIFT"}, {{91, 92}, "LOGO"}};
    bool held[4] = {false, false, false, false};
    QString key;
    for (const auto &pair : list) {
        bool modifier = false;
        for (int i = 0; i < 4; ++i) {
            if (pair.second == modifiers[i].codes[0] || pair.second == modifiers[i].codes[1]) {
                held[i] = modifier = true;
            }
        }
        if (modifier)
            continue;
        const QString name = keysymName(pair.second);
        // Either the key has no portal name or it is the second one that is not a modifier; a
        // trigger can hold just one.
        if (name.isEmpty() || !key.isEmpty())
            return QString();
        key = name;
    }
    // Modifiers alone, or an empty list, make no trigger.
    if (key.isEmpty())
        return QString();
    QStringList parts;
    for (int i = 0; i < 4; ++i) {
        if (held[i])
            parts << QLatin1String(modifiers[i].name);
    }
    parts << key;
    return parts.join(QLatin1Char('+'));
}

// Subscribes to the portal's signals once, for the life of the object. They are not bound to a
// session here, so the handlers compare the handle in each message with m_session.
GlobalShortcuts::GlobalShortcuts(QObject *parent)
    : QObject(parent)
    , m_sessionToken(SessionToken)
{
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
    closeSession();
}

namespace {

// The portal's GlobalShortcuts version, asked only on a Wayland session and
// never on a bus of our own starting; an invalid message elsewhere.
QDBusMessage versionQuery()
{
    // The address is tested before sessionBus() is touched, since connecting without one could
    // start a bus.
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
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return false;
    // Properties.Get wraps its value in a D-Bus variant, which has to be opened first. A value
    // that is no number reads as 0 and so as not offered.
    return reply.arguments().constFirst().value<QDBusVariant>().variant().toUInt() >= 1;
}

} // namespace

// Blocks the caller for up to timeout milliseconds; probe() asks the same without waiting.
bool GlobalShortcuts::offered(int timeout)
{
    const QDBusMessage get = versionQuery();
    if (get.type() == QDBusMessage::InvalidMessage)
        return false;
    return versionOffered(QDBusConnection::sessionBus().call(get, QDBus::Block, timeout));
}

// False means that nothing was asked and answer will not be called. After true, answer comes later
// from the event loop, with false for an error or a timeout, unless context is destroyed first: it
// owns the watcher and ends the connection.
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

// The process id and the growing serial keep each request's path apart from earlier ones, so a
// late answer to an old request does not reach a new one. Process 4711 with m_serial at 0 gets
// traylet_create_4711_1.
QString GlobalShortcuts::newToken(const QString &stem)
{
    return QStringLiteral("traylet_%1_%2_%3").arg(stem).arg(QCoreApplication::applicationPid()).arg(++m_serial);
}

// Works out the path the portal will give the request, by its documented rule, so that it can be
// listened to in advance. A bus name of :1.42 loses its colon and has its dot replaced, giving
// /org/freedesktop/portal/desktop/request/1_42/ and the token.
QString GlobalShortcuts::requestPath(const QString &token) const
{
    QString sender = QDBusConnection::sessionBus().baseService();
    sender.remove(0, 1).replace(QLatin1Char('.'), QLatin1Char('_'));
    return PortalPath + QStringLiteral("/request/") + sender + QLatin1Char('/') + token;
}

// Replaces whatever answer was awaited before. The slot has to be one of the three that
// dropResponse() disconnects, or its subscription would stay behind.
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
    // Which slot was connected is not recorded, so all three are tried; disconnecting one that was
    // not connected does nothing.
    for (const char *slot : {SLOT(createResponse(uint, QVariantMap)), SLOT(bindResponse(uint, QVariantMap)),
                             SLOT(listResponse(uint, QVariantMap))})
        bus.disconnect(PortalService, m_pendingRequest, RequestInterface, QStringLiteral("Response"), this, slot);
    m_pendingRequest.clear();
}

void GlobalShortcuts::closeSession()
{
    dropResponse();
    if (m_session.isEmpty())
        return;
    // Disconnected before Close is sent, so that closing the session here is not reported by
    // sessionClosed() as a failure.
    QDBusConnection::sessionBus().disconnect(PortalService, m_session, QStringLiteral("org.freedesktop.portal.Session"),
                                             QStringLiteral("Closed"), this, SLOT(sessionClosed()));
    // Waits for the answer, up to two seconds, because bind() goes on to open a session under the
    // same token and thus the same path. The destructor can wait as long.
    QDBusConnection::sessionBus().call(QDBusMessage::createMethodCall(PortalService, m_session,
                                                                      QStringLiteral("org.freedesktop.portal.Session"),
                                                                      QStringLiteral("Close")),
                                       QDBus::Block, 2000);
    m_session.clear();
}

// Lists every action, even one without a usable trigger, which then goes without preferred_trigger
// and leaves the key to the desktop. It reads m_requested, so bind() has to fill that first.
QVariant GlobalShortcuts::shortcutList() const
{
    PortalShortcutList list;
    for (int action = 0; action < hotkey::ActionCount; ++action) {
        QVariantMap properties {{QStringLiteral("description"), QString::fromLatin1(Descriptions[action])}};
        if (!m_requested.at(action).isEmpty())
            properties.insert(QStringLiteral("preferred_trigger"), m_requested.at(action));
        list << PortalShortcut {QString::fromLatin1(ShortcutIds[action]), properties};
    }
    return QVariant::fromValue(list);
}

void GlobalShortcuts::bind(const QVector<KeyList> &lists)
{
    // Nothing to do when an open session already has these lists. While no session is open, the
    // same lists start a new attempt, so this is also the way to try again.
    if (!m_session.isEmpty() && lists == m_lists)
        return;
    m_lists = lists;
    // An action beyond the end of lists, or one whose list makes no trigger, is asked for without
    // a key.
    for (int action = 0; action < hotkey::ActionCount; ++action)
        m_requested[action] = action < lists.size() ? portalTrigger(lists.at(action)) : QString();
    closeSession();
    m_bound = false;
    // The old keys no longer hold, so they are shown as gone until takeShortcuts() learns the new
    // ones.
    m_assigned = QStringList {QString(), QString(), QString()};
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
    // The call's own return brings just the request; the result comes in the Response signal. The
    // watcher is there for an error, after which no Response would follow and the subscription is
    // dropped.
    auto *watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(create), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *call) {
        call->deleteLater();
        if (call->isError()) {
            dropResponse();
            emit failed(QStringLiteral("the portal refused a session: %1").arg(call->error().message()));
        }
    });
}

// Second step of the chain: takes the session's handle and asks for the shortcuts. An answer of 0
// is success, any other a refusal or a cancellation.
void GlobalShortcuts::createResponse(uint response, const QVariantMap &results)
{
    dropResponse();
    if (response != 0 && m_renameOnRefusal) {
        // A back end that outlived its front end (KDE's) still holds the old
        // session's path: a session of another name, once.
        m_renameOnRefusal = false;
        // With m_renames at 0 the new name is sorvant_traylet_1. kdeActiveKeys() is asked with
        // m_sessionToken as well, so it follows the new name.
        m_sessionToken = SessionToken + QStringLiteral("_") + QString::number(++m_renames);
        const QVector<KeyList> lists = m_lists;
        m_lists.clear();
        bind(lists);
        return;
    }
    // The second name is a single chance: the flag is spent by success as well, and a refusal from
    // here on is reported.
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
    // From here the desktop may end the session by itself, which sessionClosed() has to hear of.
    QDBusConnection::sessionBus().connect(PortalService, m_session, QStringLiteral("org.freedesktop.portal.Session"),
                                          QStringLiteral("Closed"), this, SLOT(sessionClosed()));
    const QString token = newToken(QStringLiteral("bind"));
    expectResponse(token, SLOT(bindResponse(uint, QVariantMap)));
    QDBusMessage bindCall =
        QDBusMessage::createMethodCall(PortalService, PortalPath, ShortcutsInterface, QStringLiteral("BindShortcuts"));
    // The arguments are the session, the shortcuts, the parent window and the options. The empty
    // parent window means that a dialog of the desktop's belongs to no window of this program.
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
    // An answer of 0 without a list says nothing about the keys, so it goes on to ListShortcuts
    // just like a refusal.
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

// Last step of the chain, reached when BindShortcuts gave no list. A refusal here is final until
// bind() is called again.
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

// Brings m_assigned up to date from a list of the portal's, whether an answer or a change signal
// carried it. An action the list leaves out keeps its earlier text unless KDE knows better.
void GlobalShortcuts::takeShortcuts(const QVariant &value)
{
    PortalShortcutList list;
    // A structure nested in a reply's map reaches Qt code still marshalled, as a QDBusArgument,
    // and has to be unpacked by the operators above.
    if (value.userType() == qMetaTypeId<QDBusArgument>())
        value.value<QDBusArgument>() >> list;
    else
        list = value.value<PortalShortcutList>();
    for (const PortalShortcut &shortcut : qAsConst(list)) {
        for (int action = 0; action < hotkey::ActionCount; ++action) {
            if (shortcut.id == QLatin1String(ShortcutIds[action]))
                m_assigned[action] = shortcut.properties.value(QStringLiteral("trigger_description")).toString();
        }
    }
    // KDE's own word comes last so that it wins. Where the portal describes Ctrl+Alt+L but
    // kglobalaccel has no active key for the action, the text becomes empty. The question may
    // block, see kdeActiveKeys().
    const QMap<QString, QString> active = kdeActiveKeys(m_sessionToken);
    for (int action = 0; action < hotkey::ActionCount; ++action) {
        const auto key = active.constFind(QLatin1String(ShortcutIds[action]));
        if (key != active.cend())
            m_assigned[action] = key.value();
    }
    emit assignedChanged();
}

void GlobalShortcuts::portalActivated(const QDBusMessage &message)
{
    const QVariantList arguments = message.arguments();
    // The signal carries the session's handle first and the shortcut's id second. Presses meant
    // for another session are left alone.
    if (arguments.size() < 2 || objectPathText(arguments.at(0)) != m_session)
        return;
    const QString id = arguments.at(1).toString();
    for (int action = 0; action < hotkey::ActionCount; ++action) {
        if (id == QLatin1String(ShortcutIds[action]))
            emit activated(action);
    }
}

void GlobalShortcuts::portalShortcutsChanged(const QDBusMessage &message)
{
    const QVariantList arguments = message.arguments();
    if (arguments.size() < 2 || objectPathText(arguments.at(0)) != m_session)
        return;
    // The user may change keys in the desktop's settings while the session runs; the signal
    // carries the new list.
    takeShortcuts(arguments.at(1));
}

// The desktop ended the session. m_lists is kept but nothing is bound again from here; with
// m_session empty, a later bind() with the same lists gets past its first test.
void GlobalShortcuts::sessionClosed()
{
    m_session.clear();
    m_bound = false;
    m_assigned = QStringList {QString(), QString(), QString()};
    emit assignedChanged();
    emit failed(QStringLiteral("the desktop closed the shortcut session"));
}

void GlobalShortcuts::portalOwnerChanged(const QString &, const QString &oldOwner, const QString &newOwner)
{
    // Without an old owner the portal has just started, perhaps through a call of this object's,
    // and no session was lost. Empty lists mean that nothing was bound or that a new attempt is
    // already waiting.
    if (oldOwner.isEmpty() || m_lists.isEmpty())
        return;
    // Its sessions died with it; the bus starts it again at the next call.
    m_renameOnRefusal = true;
    dropResponse();
    // Cleared without a Close call: the handle belonged to the portal that is gone, and
    // closeSession() in the coming bind() must not call it.
    m_session.clear();
    m_bound = false;
    const QVector<KeyList> lists = m_lists;
    m_lists.clear();
    // With a new owner already there the lists are bound on the next turn of the event loop; with
    // none, half a second gives a replacement time to appear.
    QTimer::singleShot(newOwner.isEmpty() ? 500 : 0, this, [this, lists] {
        // A bind() made in the meantime has set m_lists again, and its newer lists must not be
        // overwritten by the ones kept here.
        if (m_session.isEmpty() && m_lists.isEmpty())
            bind(lists);
    });
}

} // namespace platform
