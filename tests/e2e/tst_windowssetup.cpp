#include "winefixture.h"

#include <QDirIterator>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QtTest>

// The Windows setup program (tools/package-windows.sh) under the real Wine,
// in one fresh 64-bit prefix, as a player uses it: a silent installation,
// the installed program at work, an update over the running copy, and a
// silent removal that leaves the player's settings and game files alone.
class TestWindowsSetup : public QObject, WineFixture {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void silentInstall();
    void installedProgramAtWork();
    void linkReachesTheInstalledCopy();
    void updateEndsTheRunningCopyOnly();
    void silentUninstall();
    void chosenFolderKeepsWhatElseItHolds();

private:
    QString installed(const QString &name = QString()) const
    {
        return installFolder + (name.isEmpty() ? QString() : '/' + name);
    }
    QString windowsInstalled(const QString &name) const
    {
        return windowsFolder + (name.isEmpty() ? QString() : '\\' + name);
    }
    QString shortcut() const
    {
        return userFolder("AppData/Roaming/Microsoft/Windows/Start Menu/Programs/Sorvant Traylet.lnk");
    }
    // A value as `reg export` wrote it in this key's export; empty when absent.
    static QString exportedValue(const QString &exported, const QString &name);
    QString readFile(const QString &path) const;

    QString setup;
    QString version;
    QString installFolder;
    QString windowsFolder;
    WindowId window = 0;
    QByteArray binds;
    QByteArray config;
};

const QString UninstallKey =
    QStringLiteral("HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\SorvantTraylet");
const QString StoreKey = QStringLiteral("HKEY_CURRENT_USER\\Software\\Sorvant\\Traylet");

void TestWindowsSetup::initTestCase()
{
    const QString why = unavailable();
    if (!why.isEmpty())
        QSKIP(qPrintable(why));
    const QStringList made = QDir(windowsBuild).entryList({"SorvantTraylet-*-setup.exe"}, QDir::Files);
    if (made.isEmpty())
        QSKIP("no setup program: tools/package-windows.sh makes one");
    setup = windowsBuild + '/' + made.first();
    version = made.first().section('-', 1, 1);
    // An account the program knows already: it starts straight into the chain.
    QVERIFY(makePrefix(QStringLiteral("\"Userid\"=\"%1\"\r\n\"Playerid\"=\"%2\"\r\n\"Password\"=\"%3\"\r\n"
                                      "\"ShowSettings\"=\"false\"\r\n")
                           .arg(account.userId, account.playerId, account.password)));
    installFolder = userFolder("AppData/Local/Programs/Sorvant Traylet");
    windowsFolder = "C:\\users\\" + QFileInfo(userFolder("AppData")).dir().dirName()
        + "\\AppData\\Local\\Programs\\Sorvant Traylet";
}

void TestWindowsSetup::cleanupTestCase()
{
    endPrefix();
}

QString TestWindowsSetup::exportedValue(const QString &exported, const QString &name)
{
    const QRegularExpression line("^\"" + QRegularExpression::escape(name) + "\"=([^\r\n]*)",
                                  QRegularExpression::MultilineOption);
    return line.match(exported).captured(1);
}

QString TestWindowsSetup::readFile(const QString &path) const
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

void TestWindowsSetup::silentInstall()
{
    // Its own version information, as Explorer's properties show it.
    QFile made(setup);
    QVERIFY(made.open(QIODevice::ReadOnly));
    const QByteArray image = made.readAll();
    for (const QString &text : {QStringLiteral("Sorvant Traylet Setup"), version})
        QVERIFY2(image.contains(QByteArray(reinterpret_cast<const char *>(text.utf16()), text.size() * 2)),
                 qPrintable(text));

    QCOMPARE(runWine("wine", {setup, "/S"}, 180000), 0);

    // Every file of the build, byte for byte as the packaging shipped it (signed
    // or not, beside the zip), and the uninstaller beside them.
    const QString shipped = windowsBuild + "/SorvantTraylet-" + version + "-win64";
    int files = 0;
    qint64 bytes = 0;
    QDirIterator built(windowsBuild + "/bin", QDir::Files, QDirIterator::Subdirectories);
    while (built.hasNext()) {
        const QString name = built.next().mid(windowsBuild.size() + 5);
        const QString copy = installed(name);
        QVERIFY2(QFileInfo::exists(copy), qPrintable(copy));
        QFile a(shipped + '/' + name), b(copy);
        QVERIFY2(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly), qPrintable(a.fileName()));
        QVERIFY2(a.readAll() == b.readAll(), qPrintable(copy));
        ++files;
        bytes += a.size();
    }
    QVERIFY(files >= 10);
    QVERIFY(QFileInfo(installed("Uninstall.exe")).isFile());

    // The Start menu's shortcut names the installed program.
    QFile link(shortcut());
    QVERIFY2(link.open(QIODevice::ReadOnly), qPrintable(shortcut()));
    const QByteArray lnk = link.readAll();
    const QString target = windowsInstalled("SorvantTraylet.exe");
    QVERIFY(lnk.contains(target.toLatin1())
            || lnk.contains(QByteArray(reinterpret_cast<const char *>(target.utf16()), target.size() * 2)));

    // The entry "Apps" lists.
    const QString folder = QString(windowsFolder).replace("\\", "\\\\");
    const QMap<QString, QString> expected {
        {"DisplayName", "\"Sorvant Traylet\""},
        {"DisplayVersion", '"' + version + '"'},
        {"Publisher", "\"Sorvant\""},
        {"DisplayIcon", "\"" + folder + "\\\\SorvantTraylet.exe\""},
        {"InstallLocation", '"' + folder + '"'},
        {"UninstallString", "\"\\\"" + folder + "\\\\Uninstall.exe\\\"\""},
        {"QuietUninstallString", "\"\\\"" + folder + "\\\\Uninstall.exe\\\" /S\""},
        {"NoModify", "dword:00000001"},
        {"NoRepair", "dword:00000001"},
    };
    const QString entry = exportedKey(UninstallKey);
    QVERIFY(!entry.isEmpty());
    for (auto it = expected.cbegin(); it != expected.cend(); ++it)
        QCOMPARE(exportedValue(entry, it.key()), it.value());
    bool ok = false;
    const qint64 size = exportedValue(entry, "EstimatedSize").mid(6).toLongLong(&ok, 16);
    QVERIFY(ok);
    // In KiB: the program's files and the uninstaller, rounded.
    QVERIFY2(size >= bytes / 1024 && size <= bytes / 1024 + 1024, qPrintable(QString::number(size)));
}

void TestWindowsSetup::installedProgramAtWork()
{
    newProgram(QStandardPaths::findExecutable("wine"));
    program->start({installed("SorvantTraylet.exe")});
    window = x.waitForWindow(program->pid(), "Sorvant Traylet", 60000);
    QVERIFY(window);
    QTRY_COMPARE_WITH_TIMEOUT(service->actions(), (QStringList {"profile", "status", "name", "rate"}), 30000);
    hotkeysFromTheGame(installed("SorvantTraylet.exe"));
    if (QTest::currentTestFailed())
        return;
    QTRY_VERIFY_WITH_TIMEOUT(x.isViewable(window), 30000);
}

void TestWindowsSetup::linkReachesTheInstalledCopy()
{
    forgetLaunch();
    // As a browser opens it; the game it starts stays for the update below.
    QCOMPARE(runWine("wine", {"start", "sorvant://server=127.0.0.1:27961/"}, 60000), 0);
    QTRY_VERIFY_WITH_TIMEOUT(!recorded().isEmpty(), 60000);
    QCOMPARE(recorded().mid(3), (QStringList {"[+connect]", "[127.0.0.1:27961/]"}));
    QTRY_VERIFY_WITH_TIMEOUT(!x.isViewable(window), 10000);
    const QString scheme = exportedKey("HKEY_CLASSES_ROOT\\sorvant");
    QVERIFY2(scheme.contains(QString(windowsInstalled("SorvantTraylet.exe")).replace("\\", "\\\\")),
             qPrintable(scheme));

    binds = readFile(gameFolder + "/etmain/Sorvant.cfg").toUtf8();
    config = readFile(gameFolder + "/etmain/autoexec.cfg").toUtf8();
    QVERIFY(binds.startsWith("//Sorvant binds"));
    QVERIFY(config.contains("exec Sorvant.cfg\r\n"));
}

void TestWindowsSetup::updateEndsTheRunningCopyOnly()
{
    QVERIFY(viewableWindow("Enemy Territory"));
    const QString store = exportedKey(StoreKey);
    QVERIFY(store.contains("\"Userid\"=\"" + account.userId + "\""));
    const int before = int(service->actions().size());

    QCOMPARE(runWine("wine", {setup, "/S"}, 180000), 0);
    // Asked to exit as its "Exit" does: it ends by itself, with 0.
    QVERIFY(program->waitForExit(30000));
    QCOMPARE(program->exitCode(), 0);
    // The game plays on.
    QVERIFY(viewableWindow("Enemy Territory"));
    QCOMPARE(exportedKey(StoreKey), store);

    // The copy the update ended comes back, with the player's account.
    QTRY_VERIFY_WITH_TIMEOUT(viewableWindow("Sorvant Traylet"), 60000);
    QTRY_COMPARE_WITH_TIMEOUT(service->actions().mid(before), (QStringList {"profile", "status", "name", "rate"}),
                              30000);
    QVERIFY(endGame());
    QTRY_VERIFY_WITH_TIMEOUT(!viewableWindow("Enemy Territory"), 30000);
}

void TestWindowsSetup::silentUninstall()
{
    // A log-on start of this copy, and the machine's link half naming another copy.
    const QString exe = windowsInstalled("SorvantTraylet.exe");
    QCOMPARE(runWine("wine",
                     {"reg", "add", "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run", "/v", "SorvantTraylet",
                      "/d", '"' + exe + '"', "/f"}),
             0);
    const QString other = "\"Z:\\elsewhere\\SorvantTraylet.exe\" \"-%1\"";
    QCOMPARE(runWine("wine", {"reg", "add", "HKCR\\sorvant\\shell\\open\\command", "/ve", "/d", other, "/f"}), 0);
    QVERIFY(exportedKey("HKEY_CURRENT_USER\\Software\\Classes\\sorvant").contains("SorvantTraylet.exe"));

    // As "Apps" runs it quietly (the entry's QuietUninstallString).
    QCOMPARE(runWine("wine", {windowsInstalled("Uninstall.exe"), "/S"}, 120000), 0);
    // The uninstaller goes on from a copy of itself.
    QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(installed()), 60000);
    QTRY_VERIFY_WITH_TIMEOUT(exportedKey(UninstallKey).isEmpty(), 30000);
    QVERIFY(!viewableWindow("Sorvant Traylet"));
    QVERIFY(!QFileInfo::exists(shortcut()));
    QVERIFY(exportedKey("HKEY_CURRENT_USER\\Software\\Classes\\sorvant").isEmpty());
    const QString run = exportedKey("HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Run");
    QVERIFY2(!run.contains("SorvantTraylet"), qPrintable(run));
    const QString machine = exportedKey("HKEY_CLASSES_ROOT\\sorvant");
    QVERIFY2(machine.contains("elsewhere"), qPrintable(machine));

    // The player's: settings kept (a silent removal never asks), game files untouched.
    QVERIFY(exportedKey(StoreKey).contains("\"Userid\"=\"" + account.userId + "\""));
    QCOMPARE(readFile(gameFolder + "/etmain/Sorvant.cfg").toUtf8(), binds);
    QCOMPARE(readFile(gameFolder + "/etmain/autoexec.cfg").toUtf8(), config);
}

// A folder of the player's own choosing (/D=) that holds other files: the
// program goes in beside them, and its removal takes only its own.
void TestWindowsSetup::chosenFolderKeepsWhatElseItHolds()
{
    // No blanks: /D= takes the rest of the line unquoted, and Wine quotes an argument with blanks.
    const QString folder = sandbox->home() + "/Games/Traylet";
    QVERIFY(QDir().mkpath(folder + "/platforms"));
    for (const QString &name : {QStringLiteral("notes.txt"), QStringLiteral("platforms/mine.dll")}) {
        QFile mine(folder + '/' + name);
        QVERIFY(mine.open(QIODevice::WriteOnly));
        mine.write("the player's\n");
    }
    QCOMPARE(runWine("wine", {setup, "/S", "/D=" + windowsPath(folder)}, 180000), 0);
    QVERIFY(QFileInfo(folder + "/SorvantTraylet.exe").isFile());
    QVERIFY(QFileInfo(folder + "/platforms/qwindows.dll").isFile());
    QCOMPARE(exportedValue(exportedKey(UninstallKey), "InstallLocation"),
             '"' + windowsPath(folder).replace("\\", "\\\\") + '"');

    QCOMPARE(runWine("wine", {windowsPath(folder + "/Uninstall.exe"), "/S"}, 120000), 0);
    QTRY_VERIFY_WITH_TIMEOUT(exportedKey(UninstallKey).isEmpty(), 60000);
    QTRY_COMPARE_WITH_TIMEOUT(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                              (QStringList {"notes.txt", "platforms"}), 30000);
    QCOMPARE(QDir(folder + "/platforms").entryList(QDir::Files), QStringList {"mine.dll"});
}

QTEST_GUILESS_MAIN(TestWindowsSetup)
#include "tst_windowssetup.moc"
