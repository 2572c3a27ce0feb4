/*
 * Creates the main window inside the test process, points it at a local service and reads its
 * panel, tray icon and balloons through Qt's object tree. A test puts the service address into the
 * environment, then startWindow() stores the settings, creates the window and starts the check.
 * Answers come in through the event loop, so a test waits for the last visible effect and then
 * compares the rest at once. init() and cleanup() give each test a new home and remove its window.
 * HangingUpService stands in for the reference service where the connection has to end after each
 * answer.
 */
#include "app/mainwindow.h"
#include "desktop.h"
#include "tests/support/testhome.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QSettings>
#include <QSystemTrayIcon>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTextBrowser>
#include <QtTest>

#include <memory>

// The window against the reference service, on a real display with a tray:
// what the status panel, the tray icon and the balloons show.
class TestServiceWindow : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void chainFillsThePanel();
    void lockedAccount();
    void wrongPasswordIsAProfileError();
    void failuresOfTheService_data();
    void failuresOfTheService();
    void answersAreShownAsPlainText();
    void lockOrderThatNeverArrived_data();
    void lockOrderThatNeverArrived();
    void serviceThatHangsUpAfterEachAnswer();

private:
    void startWindow(const QVariantMap &settings);
    QStringList balloon() const;
    QString text(const char *name) const;
    // A failure balloon's text: the failure, then why, as the panel shows it.
    QString failure(const char *text, const char *panel) const;
    bool trayShows(const QString &image) const;

    const ReferenceService::Account account {"player1", "p-17", "s&cr=t%", "Fritz", "31.5"};
    // Declared before the window, so that the window is destroyed first even without cleanup().
    std::unique_ptr<TestHome> home;
    std::unique_ptr<MainWindow> window;
};

void TestServiceWindow::initTestCase()
{
    // The temporary XSession is made only if Qt reports no tray yet; it then waits for a tray host
    // to appear.
    QVERIFY(QSystemTrayIcon::isSystemTrayAvailable() || XSession().waitForTrayHost());
}

// Runs before each test function and again before each data row. The environment belongs to the
// whole process, so the timeout set by one test would otherwise still apply to the next.
void TestServiceWindow::init()
{
    home = std::make_unique<TestHome>();
    qunsetenv("TRAYLET_REQUEST_TIMEOUT_MS");
    // The machine's proxy must not stand between the window and the test's service.
    for (const char *name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY", "no_proxy",
                             "NO_PROXY", "CURL_CA_BUNDLE"})
        qunsetenv(name);
}

// The window goes first, while the home that holds its settings file still exists.
void TestServiceWindow::cleanup()
{
    window.reset();
    home.reset();
}

// TRAYLET_SERVICE_URL must already be set when this is called, because the check starts before it
// returns. The keys and values of the map go into the ini file unchanged.
void TestServiceWindow::startWindow(const QVariantMap &settings)
{
    QSettings store(home->filePath("config/Sorvant/Traylet.conf"), QSettings::IniFormat);
    for (auto it = settings.cbegin(); it != settings.cend(); ++it)
        store.setValue(it.key(), it.value());
    // The store lives until the end of this method and would write its changes later by itself;
    // sync() puts them into the file before the window is created.
    store.sync();
    window = std::make_unique<MainWindow>();
    window->show();
    window->startOrConnect();
}

// The expected text is built from the panel's present content, so a comparison with balloon()
// proves that the two agree, not what the reason says. simplified() turns line breaks and runs of
// blanks into single spaces: a panel with "Error:" and "timeout" on two lines gives "Error:
// timeout". The parameter hides the method text(), hence this->.
QString TestServiceWindow::failure(const char *text, const char *panel) const
{
    return QLatin1String(text) + QLatin1Char('\n') + this->text(panel).simplified();
}

// Gives the label texts of the first visible balloon, title before message, or an empty list if
// none is shown, so the same call serves to prove that there is no balloon.
QStringList TestServiceWindow::balloon() const
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        // Qt's balloon class is private and cannot be named in a cast, so it is recognised by its
        // class name.
        if (qstrcmp(widget->metaObject()->className(), "QBalloonTip") == 0 && widget->isVisible()) {
            QStringList texts;
            // A label that holds only an icon has an empty text and is left out, which leaves just
            // title and message to compare.
            for (QLabel *label : widget->findChildren<QLabel *>())
                if (!label->text().isEmpty())
                    texts << label->text();
            return texts;
        }
    }
    return {};
}

// Finds a widget by object name and reads it according to its type. An unknown name gives null,
// the casts pass null on, and the result is "?", so a comparison with the expected text fails
// instead of crashing.
QString TestServiceWindow::text(const char *name) const
{
    QWidget *widget = window->findChild<QWidget *>(QLatin1String(name));
    if (auto browser = qobject_cast<QTextBrowser *>(widget))
        return browser->toPlainText();
    if (auto label = qobject_cast<QLabel *>(widget))
        return label->text();
    if (auto edit = qobject_cast<QLineEdit *>(widget))
        return edit->text();
    return QStringLiteral("?");
}

// Two QIcon objects cannot be compared directly, so both are drawn at size 32 and compared pixel
// by pixel. Needs a window made by startWindow().
bool TestServiceWindow::trayShows(const QString &image) const
{
    auto tray = window->findChild<QSystemTrayIcon *>();
    return tray->icon().pixmap(32).toImage() == QIcon(image).pixmap(32).toImage();
}

void TestServiceWindow::chainFillsThePanel()
{
    ReferenceService service({account});
    qputenv("TRAYLET_SERVICE_URL", service.url().toUtf8());
    startWindow(ReferenceService::settingsFor(account));

    // The rating comes from the last request of the chain, so once it is shown the name, status
    // and lock texts can be compared without waiting.
    QTRY_COMPARE(text("ratingLineEdit"), QStringLiteral("31.5"));
    QCOMPARE(text("nameLabel"), QStringLiteral("Fritz"));
    QCOMPARE(text("statusTextBrowser"), QStringLiteral("Profile check successful."));
    QCOMPARE(text("lockTextBrowser"), QStringLiteral("Your account is unlocked !"));
    QVERIFY(trayShows(":/images/sv"));
    QVERIFY(balloon().isEmpty());

    const QList<QVariantMap> requests = service.requests();
    QCOMPARE(service.actions(), (QStringList {"profile", "status", "name", "rate"}));
    for (const QVariantMap &request : requests) {
        QVERIFY(request.value("password_ok").toBool()); // "&", "=" and "%" arrived as typed
        QCOMPARE(request.value("user_agent").toString(), QStringLiteral("SorvantTraylet 1.0"));
        // One kept-alive connection carries the whole chain.
        QCOMPARE(request.value("peer"), requests.first().value("peer"));
    }
    // The profile check is the request with account fields only; it has no field that names an
    // action.
    QCOMPARE(requests.first().value("fields").toStringList(), (QStringList {"pid", "svpss", "svusr"}));
}

void TestServiceWindow::lockedAccount()
{
    ReferenceService::Account lockedAccount = account;
    lockedAccount.locked = true;
    ReferenceService service({lockedAccount});
    qputenv("TRAYLET_SERVICE_URL", service.url().toUtf8());
    startWindow(ReferenceService::settingsFor(lockedAccount));
    QTRY_COMPARE(text("ratingLineEdit"), QStringLiteral("31.5"));
    QCOMPARE(text("lockTextBrowser"), QStringLiteral("Your account is locked !"));
    QVERIFY(trayShows(":/images/lock"));

    // A click on the tray icon while the window is shown tells the lock state.
    QMetaObject::invokeMethod(window->findChild<QSystemTrayIcon *>(), "activated",
                              Q_ARG(QSystemTrayIcon::ActivationReason, QSystemTrayIcon::Trigger));
    QTRY_COMPARE(balloon(), (QStringList {"Status", "Your account is Locked."}));
}

void TestServiceWindow::wrongPasswordIsAProfileError()
{
    ReferenceService service({account});
    qputenv("TRAYLET_SERVICE_URL", service.url().toUtf8());
    QVariantMap settings = ReferenceService::settingsFor(account);
    // Only the password differs from the service's account, so the failure can have no other cause
    // in the settings.
    settings["Password"] = "wrong";
    startWindow(settings);
    QTRY_COMPARE(balloon(),
                 (QStringList {"Error Profile",
                               failure("An error has occured while checking your profile.", "statusTextBrowser")}));
    QVERIFY(text("statusTextBrowser").startsWith("Error"));
    QVERIFY(trayShows(":/images/sv2"));
    // Gives a chain that wrongly went on time to send its next request before the list is
    // compared.
    QTest::qWait(300);
    QCOMPARE(service.actions(), QStringList {"profile"});
}

void TestServiceWindow::failuresOfTheService_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("panel"); // what the status panel must show; empty: any reason
    QTest::newRow("service down") << "down"
                                  << "";
    QTest::newRow("host unknown") << "unknown"
                                  << "";
    QTest::newRow("never answers") << "mute"
                                   << "";
    QTest::newRow("HTTP 500") << "http500"
                              << "Internal Server Error";
    QTest::newRow("too slow") << "slow"
                              << "";
    QTest::newRow("answer too large") << "huge"
                                      << "";
    // Shown as it came, up to the zero byte, and never as markup.
    QTest::newRow("garbage") << "garbage"
                             << "Fatal error: <html><body><h1>Internal error</h1>";
    QTest::newRow("redirect") << "redirect"
                              << "";
    QTest::newRow("login page of a network") << "portal"
                                             << "";
}

void TestServiceWindow::failuresOfTheService()
{
    QFETCH(QString, fault);
    QFETCH(QString, panel);
    std::unique_ptr<ReferenceService> service;
    if (fault == "down") {
        // No service is started here; the test counts on nothing listening at this loopback port.
        qputenv("TRAYLET_SERVICE_URL", "http://127.0.0.1:9/et.php");
    } else if (fault == "unknown") {
        qputenv("TRAYLET_SERVICE_URL", "http://sorvant.invalid/et.php");
    } else {
        // The list type is spelled out because make_unique cannot deduce it from a plain braced
        // list.
        service = std::make_unique<ReferenceService>(QList<ReferenceService::Account> {account}, fault);
        QVERIFY(service->isRunning());
        qputenv("TRAYLET_SERVICE_URL", service->url().toUtf8());
    }
    // One second per request leaves ample room in the 10 seconds allowed for the balloon. init()
    // removes the variable again.
    qputenv("TRAYLET_REQUEST_TIMEOUT_MS", "1000");
    startWindow(ReferenceService::settingsFor(account));

    // Never "Profile check successful." for a profile check that did not succeed.
    QTRY_COMPARE_WITH_TIMEOUT(
        balloon(),
        (QStringList {"Error Profile",
                      failure("An error has occured while checking your profile.", "statusTextBrowser")}),
        10000);
    // Without a given text, the panel still has to show some reason.
    if (panel.isEmpty())
        QVERIFY(!text("statusTextBrowser").isEmpty());
    else
        QCOMPARE(text("statusTextBrowser"), panel);
    QVERIFY(text("statusTextBrowser") != QLatin1String("Profile check successful."));
    QVERIFY(trayShows(":/images/sv2"));
    QVERIFY(window->isVisible());
    // The chain stopped at the failure: nothing was read as a name or rating.
    QCOMPARE(text("ratingLineEdit"), QString());
}

void TestServiceWindow::answersAreShownAsPlainText()
{
    ReferenceService::Account marked = account;
    marked.name = "<b>Fritz</b>";
    ReferenceService service({marked});
    qputenv("TRAYLET_SERVICE_URL", service.url().toUtf8());
    startWindow(ReferenceService::settingsFor(marked));
    QTRY_COMPARE(text("ratingLineEdit"), QStringLiteral("31.5"));
    auto name = window->findChild<QLabel *>("nameLabel");
    QCOMPARE(name->text(), QStringLiteral("<b>Fritz</b>"));
    // text() returns the string as it was set, even in a label that renders markup, so only the
    // format proves that the tags are shown as characters.
    QCOMPARE(name->textFormat(), Qt::PlainText);
}

void TestServiceWindow::lockOrderThatNeverArrived_data()
{
    QTest::addColumn<QString>("fault");
    QTest::newRow("moved site") << "redirect";
    QTest::newRow("login page of a network") << "portal";
}

// The lock hotkey, pressed for real, against a service that never takes the
// order: the window must not say the account is locked.
void TestServiceWindow::lockOrderThatNeverArrived()
{
    QFETCH(QString, fault);
    ReferenceService service({account}, fault);
    QVERIFY(service.isRunning());
    qputenv("TRAYLET_SERVICE_URL", service.url().toUtf8());
    startWindow(ReferenceService::settingsFor(account));
    // Waits until the failed profile check has been reported, so that the later "Error Lock"
    // balloon can come only from the hotkey.
    QTRY_COMPARE(balloon(),
                 (QStringList {"Error Profile",
                               failure("An error has occured while checking your profile.", "statusTextBrowser")}));
    QVERIFY(text("statusTextBrowser") != QLatin1String("Profile check successful."));
    QFile store(home->filePath("config/Sorvant/Traylet.conf"));
    QVERIFY(store.open(QIODevice::ReadOnly));
    // Taken after the failed check and before the hotkey, so the comparison at the end covers the
    // lock attempt alone.
    const QByteArray before = store.readAll();

    QVERIFY(xdo::key("ctrl+F7"));
    // The service does record the request, but as the account check below shows, it does not lock
    // the account.
    QTRY_COMPARE(service.actions().count("lock"), 1);
    QTRY_COMPARE(balloon(),
                 (QStringList {"Error Lock", failure("An error has occured while locking.", "lockTextBrowser")}));
    // "unlocked" contains "locked" too, so the panel may claim neither state.
    QVERIFY(!text("lockTextBrowser").contains(QLatin1String("locked")));
    QVERIFY(!trayShows(":/images/lock"));
    QVERIFY(!service.accountLocked(account.userId));

    // The tray's status balloon still tells the truth.
    QMetaObject::invokeMethod(window->findChild<QSystemTrayIcon *>(), "activated",
                              Q_ARG(QSystemTrayIcon::ActivationReason, QSystemTrayIcon::Trigger));
    QTRY_COMPARE(balloon(), (QStringList {"Status", "Your account is UnLocked."}));
    // The first readAll() left the position at the end of the file.
    store.seek(0);
    QCOMPARE(store.readAll(), before);
}

namespace {

// Answers as the reference service does for any account, then hangs up
// without a "Connection: close", as HTTP/1.0-style servers and some PHP
// set-ups do.
class HangingUpService : public QTcpServer {
public:
    HangingUpService()
    {
        // No port is given, so the system picks a free one, which url() then reports.
        listen(QHostAddress::LocalHost);
        connect(this, &QTcpServer::newConnection, this, [this] {
            // One signal may stand for several waiting connections, so they are taken until none
            // is left.
            while (QTcpSocket *socket = nextPendingConnection())
                connect(socket, &QIODevice::readyRead, this, [this, socket] { read(socket); });
        });
    }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1/et.php").arg(serverPort()); }
    QStringList actions;

private:
    // Runs for each piece of data that arrives and returns until the request is complete; what has
    // come so far stays in the socket's buffer. With the blank line found at 100 and a length of
    // 20, the body starts at 104 and the answer waits for 124 bytes.
    void read(QTcpSocket *socket)
    {
        QByteArray &buffer = buffers[socket];
        buffer += socket->readAll();
        const int end = buffer.indexOf("\r\n\r\n");
        // Header names may come in any case. Lowering keeps the length, so the position also holds
        // in the original buffer.
        const int lengthAt = buffer.toLower().indexOf("content-length:");
        if (end < 0 || lengthAt < 0)
            return;
        // 15 is the length of "content-length:". From "Content-Length: 42" the part up to the line
        // end is " 42", which trimmed gives 42.
        const int length = buffer.mid(lengthAt + 15, buffer.indexOf('\r', lengthAt) - lengthAt - 15).trimmed().toInt();
        if (buffer.size() < end + 4 + length)
            return;
        const QByteArray body = buffer.mid(end + 4, length);
        buffer.clear();
        static const QList<QPair<QByteArray, QByteArray>> answers {{"status=1", "N"},
                                                                   {"name=1", "Fritz\n"},
                                                                   {"rate=1", "31.5\n"},
                                                                   {"unlock=1", "Account unlocked"},
                                                                   {"lock=1", "Account locked"}};
        // A body that ends with none of the listed fields counts as the profile check.
        QByteArray action = "profile", answer = "Profile OK";
        for (const auto &[field, text] : answers) {
            // The action has to be the last field. The leading "&" keeps a body ending in
            // "&unlock=1" from matching "lock=1"; one ending in "&status=1" records "status" and
            // is answered "N".
            if (body.endsWith(QByteArray("&" + field))) {
                action = field.left(field.indexOf('='));
                answer = text;
                break;
            }
        }
        // Noted before the answer is written, so a test that sees an answer's effect also finds
        // its action in the list.
        actions << QString::fromLatin1(action);
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: "
                      + QByteArray::number(answer.size()) + "\r\n\r\n" + answer);
        // Closes only after the written answer has been sent.
        socket->disconnectFromHost();
    }

    QHash<QTcpSocket *, QByteArray> buffers;
};

} // namespace

// The chain completes against a service that hangs up after each answer, and
// the lock hotkey's order is acted on: the window says what the service did.
void TestServiceWindow::serviceThatHangsUpAfterEachAnswer()
{
    // This service lives in the test's own process and answers only while the event loop runs,
    // which the waiting comparisons see to.
    HangingUpService service;
    qputenv("TRAYLET_SERVICE_URL", service.url().toUtf8());
    startWindow(ReferenceService::settingsFor(account));
    QTRY_COMPARE(text("ratingLineEdit"), QStringLiteral("31.5"));
    QCOMPARE(service.actions, (QStringList {"profile", "status", "name", "rate"}));
    QCOMPARE(text("lockTextBrowser"), QStringLiteral("Your account is unlocked !"));

    QVERIFY(xdo::key("ctrl+F7"));
    QTRY_COMPARE(service.actions.count("lock"), 1);
    // The order is recorded before its answer reaches the window, so the panel needs a wait of its
    // own.
    QTRY_COMPARE(text("lockTextBrowser"), QStringLiteral("Your account is locked !"));
    QVERIFY(trayShows(":/images/lock"));
    QVERIFY(balloon().isEmpty());
}

// Widgets are created in this process, so the test needs a full QApplication.
QTEST_MAIN(TestServiceWindow)
#include "tst_servicewindow.moc"
