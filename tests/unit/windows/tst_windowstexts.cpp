/*
 * Builds the real settings window and reads its labels and tips, then checks how Winsock error
 * numbers map to the connection failures the program tells apart.
 */
#include "platform/network.h"
#include "settings/settings.h"
#include "settings/settingsstore.h"

#include <QLabel>
#include <QLineEdit>
#include <QtTest>

#include <cerrno>
#include <winsock2.h>

// What a player on Windows reads: the settings window's own words there, and
// the reasons of a connection that failed, as on Linux.
class TestWindowsTexts : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void settingsWindow();
    void connectFailures_data();
    void connectFailures();
};

void TestWindowsTexts::initTestCase()
{
    // Runs before the other slots, so the identity is set by the time settingsWindow creates its
    // store.
    SettingsStore::setApplicationIdentity();
}

void TestWindowsTexts::settingsWindow()
{
    // Declared before the window, so the store is destroyed after it.
    SettingsStore store;
    Settings settings(store);
    QStringList labels;
    // Collects labels at any depth, so the checks do not depend on the layout.
    for (const QLabel *label : settings.findChildren<QLabel *>())
        labels << label->text();
    QVERIFY2(labels.contains(QStringLiteral("Startup with Windows :")), qPrintable(labels.join(" | ")));
    QVERIFY(!labels.contains(QStringLiteral("Start at log-in :")));
    const auto *command = settings.findChild<QLineEdit *>(QStringLiteral("etCommandLineEdit"));
    QVERIFY(command);
    QVERIFY2(command->toolTip().contains(QLatin1String("etl.exe")), qPrintable(command->toolTip()));
    QVERIFY(!command->toolTip().contains(QLatin1String("flatpak")));
    QCOMPARE(command->statusTip(), command->toolTip());
}

void TestWindowsTexts::connectFailures_data()
{
    // The rows cast to long because Qt Test requires the streamed type to equal the column's.
    QTest::addColumn<long>("code");
    QTest::addColumn<int>("failure");
    QTest::newRow("refused") << long(WSAECONNREFUSED) << int(platform::ConnectFailure::Refused);
    QTest::newRow("network unreachable") << long(WSAENETUNREACH) << int(platform::ConnectFailure::NetworkUnreachable);
    QTest::newRow("host unreachable") << long(WSAEHOSTUNREACH) << int(platform::ConnectFailure::HostUnreachable);
    // A timeout has no kind of its own here and falls under Other.
    QTest::newRow("timed out") << long(WSAETIMEDOUT) << int(platform::ConnectFailure::Other);
    // The C library's numbers are not what libcurl reports here.
    QTest::newRow("errno's ECONNREFUSED") << long(ECONNREFUSED) << int(platform::ConnectFailure::Other);
}

void TestWindowsTexts::connectFailures()
{
    QFETCH(long, code);
    QTEST(int(platform::connectFailure(code)), "failure");
}

// The window needs a full QApplication, which the guiless main would not create.
QTEST_MAIN(TestWindowsTexts)
#include "tst_windowstexts.moc"
