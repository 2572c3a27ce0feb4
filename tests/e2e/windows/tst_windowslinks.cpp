// A link is only a link on Windows too: the link handler's command line,
// "<program>" "-%1", gets a crafted link as it is, and a quote in it makes
// further arguments of the rest. The program is started here with such
// command lines through CreateProcessW, as Windows starts it; a folder of
// plugins holds a "marker" platform plugin that leaves a file when loaded.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <windows.h>

namespace {

struct Found {
    DWORD process;
    bool window;
};

BOOL CALLBACK findWindow(HWND window, LPARAM data)
{
    auto *found = reinterpret_cast<Found *>(data);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    wchar_t title[64] = {};
    GetWindowTextW(window, title, 64);
    if (owner == found->process && IsWindowVisible(window) && QString::fromWCharArray(title) == "Sorvant Traylet")
        found->window = true;
    return !found->window;
}

} // namespace

class TestWindowsLinks : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void linkNeverBecomesQtOption_data();
    void linkNeverBecomesQtOption();

private:
    QTemporaryDir dir;
    QString marker;
};

void TestWindowsLinks::initTestCase()
{
    QVERIFY(dir.isValid());
    marker = QDir::toNativeSeparators(dir.filePath(QStringLiteral("plugin-loaded")));
    qputenv("TRAYLET_PLUGIN_MARKER", marker.toLocal8Bit());
}

void TestWindowsLinks::linkNeverBecomesQtOption_data()
{
    // After the program's name; "%plugins" is the marker plugin's folder.
    QTest::addColumn<QString>("arguments");
    QTest::addColumn<bool>("optionsTaken");
    const QString plugin = QString::fromLatin1(R"(-platformpluginpath "%plugins" -platform marker)");
    QTest::newRow("no link: Qt's own options are kept") << plugin << true;
    QTest::newRow("link cut at a quote") << QString::fromLatin1(R"("-sorvant://x" %1 "")").arg(plugin) << false;
    QTest::newRow("link whose server ends at a quote")
        << QString::fromLatin1(R"("-sorvant://server=1.2.3.4" %1 "")").arg(plugin) << false;
    QTest::newRow("style sheet")
        << QString::fromLatin1(R"("-sorvant://x" -stylesheet C:\nowhere.qss %1 "")").arg(plugin) << false;
    QTest::newRow("platform") << QString::fromLatin1(R"("-sorvant://x" -platform minimal "")") << false;
}

void TestWindowsLinks::linkNeverBecomesQtOption()
{
    QFETCH(QString, arguments);
    QFETCH(bool, optionsTaken);
    QFile::remove(marker);
    const QString program = QDir::toNativeSeparators(QStringLiteral(TRAYLET_PROGRAM));
    arguments.replace(QLatin1String("%plugins"), QDir::toNativeSeparators(QStringLiteral(MARKER_PLUGINS)));
    QString commandLine = QLatin1Char('"') + program + QLatin1String("\" ") + arguments;

    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started = {};
    QVERIFY(CreateProcessW(nullptr, reinterpret_cast<LPWSTR>(commandLine.data()), nullptr, nullptr, FALSE, 0, nullptr,
                           nullptr, &startup, &started));
    CloseHandle(started.hThread);
    const auto end = qScopeGuard([&started] {
        TerminateProcess(started.hProcess, 1);
        WaitForSingleObject(started.hProcess, 30000);
        CloseHandle(started.hProcess);
    });
    if (optionsTaken) {
        // Qt loads the plugin, which is no platform (the program then ends,
        // or waits on the runtime's message box: it is ended here).
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(marker), 60000);
        return;
    }
    Found found = {started.dwProcessId, false};
    QTRY_VERIFY_WITH_TIMEOUT((EnumWindows(findWindow, LPARAM(&found)), found.window), 30000);
    QVERIFY(!QFile::exists(marker));
}

QTEST_GUILESS_MAIN(TestWindowsLinks)
#include "tst_windowslinks.moc"
