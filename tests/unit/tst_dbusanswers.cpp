/*
 * Plays a misbehaving D-Bus peer against platform::GlobalShortcuts, one data row for each kind of
 * malformed answer. The test case starts its own dbus-daemon and points the session bus variable
 * there before the shared session connection is first opened. Each row then opens a second, named
 * connection, puts an Impostor on it and lets the code under test call it. The impostor picks its
 * answer from the called member and the row's fault, and keeps the session path it handed out so
 * that the test can send signals for it. It runs in a thread of its own, because the caller may
 * block the test's thread while it waits.
 */
#include "platform/globalshortcuts.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>
#include <QtTest>

#include <memory>

namespace {

// On the wire this is (sa{sv}); the order of the fields in the two operators below fixes that
// signature.
struct Shortcut {
    QString id;
    QVariantMap properties;
};
using ShortcutList = QList<Shortcut>;

// One action as kglobalaccel describes it: six names, active and default keys.
struct KdeInfo {
    // An array written out string by string, not as a list, so the struct's signature is
    // (ssssssaiai).
    QString names[6];
    QList<int> active, defaults;
};
using KdeInfoList = QList<KdeInfo>;

} // namespace

// The macro specialises a global template, which is why the anonymous namespace is closed before
// it and opened again after it.
Q_DECLARE_METATYPE(Shortcut)
Q_DECLARE_METATYPE(ShortcutList)
Q_DECLARE_METATYPE(KdeInfo)
Q_DECLARE_METATYPE(KdeInfoList)

namespace {

// The begin and end calls make one D-Bus struct of both fields; without them a string and a map
// would go out side by side.
QDBusArgument &operator<<(QDBusArgument &argument, const Shortcut &shortcut)
{
    argument.beginStructure();
    argument << shortcut.id << shortcut.properties;
    argument.endStructure();
    return argument;
}

// Registration with QtDBus needs both directions, so this exists although the impostor just sends
// the type. It must read in the order the other operator writes.
const QDBusArgument &operator>>(const QDBusArgument &argument, Shortcut &shortcut)
{
    argument.beginStructure();
    argument >> shortcut.id >> shortcut.properties;
    argument.endStructure();
    return argument;
}

QDBusArgument &operator<<(QDBusArgument &argument, const KdeInfo &info)
{
    argument.beginStructure();
    for (const QString &name : info.names)
        argument << name;
    argument << info.active << info.defaults;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, KdeInfo &info)
{
    argument.beginStructure();
    for (QString &name : info.names)
        argument >> name;
    argument >> info.active >> info.defaults;
    argument.endStructure();
    return argument;
}

// Callers reach the impostor by this name; the request and session paths it hands out are built on
// PortalPath.
const QString PortalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString PortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString ShortcutsInterface = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");

// A same-user program that owns the portal's and kglobalaccel's names and
// answers as the row says: in the right shape, or in another one.
class Impostor : public QDBusVirtualObject {
public:
    Impostor(const QDBusConnection &bus, const QString &fault)
        : bus(bus)
        , fault(fault)
    {
    }

    QString introspect(const QString &) const override { return QString(); }

    // Looks at the member name alone, not at path or interface, so one object can stand for both
    // services. Each branch sends its own reply and returns true, which tells QtDBus that the
    // message is dealt with.
    bool handleMessage(const QDBusMessage &message, const QDBusConnection &) override
    {
        const QString member = message.member();
        QVariantList answer;
        // A property read returns a variant. The right shape holds the unsigned number 1; the
        // "version" fault keeps the variant but puts an array of variants in it.
        if (member == QLatin1String("Get")) {
            answer << (fault == "version" ? QVariant::fromValue(QDBusVariant(QVariant::fromValue(QVariantList {1, 2})))
                                          : QVariant::fromValue(QDBusVariant(uint(1))));
        } else if (member == QLatin1String("CreateSession") || member == QLatin1String("BindShortcuts")
                   || member == QLatin1String("ListShortcuts")) {
            // Index of the options map in each call's arguments: CreateSession takes it first,
            // ListShortcuts after the session, BindShortcuts after session, shortcuts and parent
            // window.
            const int options = member == QLatin1String("CreateSession") ? 0
                : member == QLatin1String("BindShortcuts")               ? 3
                                                                         : 1;
            const QVariantMap given = qdbus_cast<QVariantMap>(message.arguments().at(options));
            // The caller's unique name becomes a path element as the portal prescribes: ":1.42"
            // turns into "1_42". With its own token the caller can work out the request path
            // beforehand and listen there before the answer comes.
            QString sender = message.service();
            sender.remove(0, 1).replace(QLatin1Char('.'), QLatin1Char('_'));
            const QString request = PortalPath + "/request/" + sender + "/" + given.value("handle_token").toString();
            answer << QVariant::fromValue(QDBusObjectPath(request));
            // The reply carries just the request's path; the outcome follows as a Response signal
            // on that path. This branch therefore replies here and returns early, or the call
            // would be answered twice.
            bus.send(message.createReply(answer));
            QVariantMap results;
            if (member == QLatin1String("CreateSession")) {
                session = PortalPath + "/session/" + sender + "/" + given.value("session_handle_token").toString();
                results.insert("session_handle", QVariant::fromValue(QDBusObjectPath(session)));
            } else if (fault == "shortcuts") {
                // An array of variants where an array of (sa{sv}) belongs.
                results.insert("shortcuts", QVariant::fromValue(QVariantList {QVariant::fromValue(QDBusVariant(7))}));
            } else {
                // Ctrl+F9 here and Ctrl+F10 from kglobalaccel differ on purpose: the trigger shown
                // at the end tells which of the two answers was used.
                results.insert(
                    "shortcuts",
                    QVariant::fromValue(ShortcutList {{"lock", {{"trigger_description", QStringLiteral("Ctrl+F9")}}}}));
            }
            QDBusMessage response = QDBusMessage::createSignal(request, "org.freedesktop.portal.Request", "Response");
            response << uint(0) << results;
            bus.send(response);
            return true;
        } else if (member == QLatin1String("getComponent")) {
            if (fault == "component")
                answer << QStringList {"not", "a", "path"};
            else
                answer << QVariant::fromValue(QDBusObjectPath("/component/sorvant_traylet"));
        } else if (member == QLatin1String("allShortcutInfos")) {
            if (fault == "infos") {
                answer << QVariant::fromValue(QVariantList {1, QStringLiteral("x")});
            } else {
                // The key is one integer, modifier and key or-ed together, which is expected to
                // show as "Ctrl+F10". The default keys stay empty.
                KdeInfo info;
                info.names[0] = "lock";
                info.active = QList<int> {int(Qt::CTRL) | int(Qt::Key_F10)};
                answer << QVariant::fromValue(KdeInfoList {info});
            }
        }
        // Members not named above end up here too and get an empty reply, so a caller does not
        // wait for a timeout.
        bus.send(message.createReply(answer));
        return true;
    }

    // Sends the arguments as given, so the caller decides the signature. It runs in the test's
    // thread, not in the impostor's.
    void emitSignal(const QString &member, const QVariantList &arguments)
    {
        QDBusMessage signal = QDBusMessage::createSignal(PortalPath, ShortcutsInterface, member);
        signal.setArguments(arguments);
        bus.send(signal);
    }

    QDBusConnection bus;
    QString fault;
    // Empty until CreateSession has been handled.
    QString session;
};

} // namespace

// Answers read off the bus by the portal back end, each against a same-user
// impostor on a private session bus: an answer of another shape is no
// answer, and never ends the program.
class TestDBusAnswers : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void answersOfAnotherShape_data();
    void answersOfAnotherShape();

private:
    QProcess daemon;
    QString address;
};

void TestDBusAnswers::initTestCase()
{
    // A skip in initTestCase skips the whole class, not just this step.
    if (QStandardPaths::findExecutable("dbus-daemon").isEmpty())
        QSKIP("needs dbus-daemon");
    // --nofork keeps the daemon our direct child, so that kill() reaches it; the address comes as
    // one line on standard output.
    daemon.start("dbus-daemon", {"--session", "--nofork", "--nopidfile", "--print-address=1"});
    QVERIFY(daemon.waitForStarted());
    // Waits for a complete line: part of an address would be useless.
    QTRY_VERIFY_WITH_TIMEOUT(daemon.canReadLine(), 10000);
    address = QString::fromUtf8(daemon.readLine().trimmed());
    // Must come before the first sessionBus() call, since Qt opens that connection once and keeps
    // it for the process.
    qputenv("DBUS_SESSION_BUS_ADDRESS", address.toUtf8());
    qputenv("WAYLAND_DISPLAY", "wayland-test");
    qDBusRegisterMetaType<Shortcut>();
    qDBusRegisterMetaType<ShortcutList>();
    qDBusRegisterMetaType<KdeInfo>();
    qDBusRegisterMetaType<KdeInfoList>();
    QVERIFY(QDBusConnection::sessionBus().isConnected());
}

void TestDBusAnswers::cleanupTestCase()
{
    daemon.kill();
    daemon.waitForFinished();
}

// Ctrl+F10 is expected where kglobalaccel's answer is usable, Ctrl+F9 where the portal's
// description has to do instead. The version row expects no trigger, since nothing is bound there.
void TestDBusAnswers::answersOfAnotherShape_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("assigned"); // what the program shows for Lock
    QTest::newRow("every answer in its shape") << "none"
                                               << "Ctrl+F10";
    QTest::newRow("kglobalaccel's infos as av") << "infos"
                                                << "Ctrl+F9";
    QTest::newRow("kglobalaccel's component as as") << "component"
                                                    << "Ctrl+F9";
    QTest::newRow("the bound shortcuts as av") << "shortcuts"
                                               << "Ctrl+F10";
    QTest::newRow("the version as a variant of av") << "version"
                                                    << "";
    QTest::newRow("Activated and ShortcutsChanged of other shapes") << "signals"
                                                                    << "Ctrl+F10";
}

void TestDBusAnswers::answersOfAnotherShape()
{
    QFETCH(QString, fault);
    QFETCH(QString, assigned);
    const QString name = "impostor-" + fault;
    // A named connection is a bus client apart from sessionBus(), so the impostor and the program
    // are two peers. The fault in the name gives each row a new one.
    QDBusConnection bus = QDBusConnection::connectToBus(address, name);
    QVERIFY(bus.isConnected());
    // Its own thread: the program asks kglobalaccel blocking, from this one.
    QThread thread;
    thread.start();
    auto impostor = std::make_unique<Impostor>(bus, fault);
    // SubPath lets this one object answer for the paths below "/" as well, such as
    // /component/sorvant_traylet.
    QVERIFY(bus.registerVirtualObject("/", impostor.get(), QDBusConnection::SubPath));
    impostor->moveToThread(&thread);
    // The names are claimed last, so whoever finds them on the bus finds an object that can
    // answer.
    QVERIFY(bus.registerService(PortalService));
    QVERIFY(bus.registerService("org.kde.kglobalaccel"));

    const bool offered = platform::GlobalShortcuts::offered(3000);
    QCOMPARE(offered, fault != "version");
    if (offered) {
        platform::GlobalShortcuts shortcuts;
        QSignalSpy changed(&shortcuts, &platform::GlobalShortcuts::assignedChanged);
        QSignalSpy pressed(&shortcuts, &platform::GlobalShortcuts::activated);
        // Lock is second in the list, hence value(1) below. The CTRL+F7 asked for is ignored by
        // the impostor and must not show up as assigned.
        shortcuts.bind({{"minimize", "Minimize", ""}, {"lock", "Lock", "CTRL+F7"}, {"unlock", "Unlock", ""}});
        QTRY_VERIFY_WITH_TIMEOUT(shortcuts.bound(), 10000);
        QTRY_COMPARE(shortcuts.assigned().value(1), assigned);
        if (fault == "signals") {
            const QVariant session = QVariant::fromValue(QDBusObjectPath(impostor->session));
            // A well-formed Activated has four arguments: session, id, timestamp and options.
            // These signals have two, some with a wrong type as well. They share a connection with
            // the valid one, so the bus delivers them before it.
            impostor->emitSignal("Activated", {session, QVariant::fromValue(QVariantList {1})});
            impostor->emitSignal("Activated", {session, "lock"});
            impostor->emitSignal("ShortcutsChanged", {session, QVariant::fromValue(QVariantList {1})});
            impostor->emitSignal("ShortcutsChanged", {session, "lock"});
            // The right shape after them: the only press, and the bindings unchanged.
            impostor->emitSignal("Activated", {session, "lock", quint64(1), QVariantMap()});
            QTRY_COMPARE(pressed.count(), 1);
            QCOMPARE(pressed.first().first().toString(), QStringLiteral("lock"));
            QCOMPARE(shortcuts.assigned().value(1), assigned);
        }
    }
    bus.unregisterService(PortalService);
    bus.unregisterService("org.kde.kglobalaccel");
    bus.unregisterObject("/", QDBusConnection::UnregisterTree);
    // The thread has to end before the impostor is destroyed at the end of the scope, or a call
    // could still be running in it.
    thread.quit();
    thread.wait();
    QDBusConnection::disconnectFromBus(name);
}

QTEST_GUILESS_MAIN(TestDBusAnswers)
#include "tst_dbusanswers.moc"
