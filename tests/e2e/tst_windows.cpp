#include "winefixture.h"

#include <QDirIterator>
#include <QStandardPaths>
#include <QtTest>

// The Windows build (tools/build-windows.sh) under the real Wine, on the
// tests' desktop, in one fresh 64-bit prefix of its own: the window and its
// tray icon, the first start's settings, the chain of four requests, the
// registry, the binds, a hand-off through the pipe, a link through the
// registered scheme that starts a Windows ET.exe, and the hook module.
class TestWindows : public QObject, WineFixture {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void firstStart();
    void registryHoldsTheStore();
    void bindsWithCrLf();
    void secondStartHandsOver();
    void linkThroughTheScheme();
    void hotkeysWhileTheGameHasTheFocus();
    void hookModuleMissing();
    void hookModuleMessages();

private:
    QString programFolder;
    WindowId window = 0;
};

void TestWindows::initTestCase()
{
    const QString why = unavailable();
    if (!why.isEmpty())
        QSKIP(qPrintable(why));
    // The game folder is known already, the account not: the settings window comes first.
    QVERIFY(makePrefix());

    // The folder as a player unpacks the zip, blanks in its path included.
    programFolder = sandbox->home() + "/Program Files/Sorvant Traylet";
    QDirIterator files(windowsBuild + "/bin", QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString file = files.next();
        const QString copy = programFolder + file.mid(windowsBuild.size() + 4);
        QVERIFY(QDir().mkpath(QFileInfo(copy).absolutePath()));
        QVERIFY(QFile::copy(file, copy));
    }
}

void TestWindows::cleanupTestCase()
{
    endPrefix();
}

void TestWindows::firstStart()
{
    newProgram(QStandardPaths::findExecutable("wine"));
    program->start({programFolder + "/SorvantTraylet.exe"});
    // The first start of a prefix makes its desktop: generous limits.
    window = x.waitForWindow(program->pid(), "Sorvant Traylet", 60000);
    QVERIFY(window);
    WindowId icon = 0;
    QTRY_VERIFY_WITH_TIMEOUT((icon = wineTrayIcon()) != 0, 30000);
    QVERIFY(x.geometry(icon).width() > 0);

    // No account yet: the settings window, as on Linux; typed in as a player would.
    WindowId settings = 0;
    QTRY_VERIFY_WITH_TIMEOUT((settings = x.windowOf(program->pid(), "Traylet")) != 0 && x.isViewable(settings), 30000);
    const QRect area = x.geometry(settings);
    const auto typeInto = [&](int dx, int dy, const QString &text) {
        return xdo::click(QRect(area.x() + dx, area.y() + dy, 2, 2)) && xdo::run({"type", "--delay", "30", text});
    };
    QVERIFY(typeInto(290, 168, account.userId));
    QVERIFY(typeInto(290, 202, account.playerId));
    QVERIFY(typeInto(290, 235, account.password));
    QVERIFY(xdo::click(QRect(area.x() + 455, area.y() + 304, 2, 2))); // Start at log-in
    QVERIFY(xdo::click(QRect(area.x() + 344, area.y() + 358, 2, 2))); // OK
    QTRY_VERIFY_WITH_TIMEOUT(!x.isViewable(settings), 10000);

    // The chain: profile, status, name, rating, with what was typed.
    QTRY_COMPARE_WITH_TIMEOUT(service->actions(), (QStringList {"profile", "status", "name", "rate"}), 30000);
    const QVariantMap first = service->requests().value(0);
    QCOMPARE(first.value("svusr").toString(), account.userId);
    QCOMPARE(first.value("pid").toString(), account.playerId);
    QVERIFY(program->isRunning());
}

void TestWindows::registryHoldsTheStore()
{
    const QString store = exportedKey("HKEY_CURRENT_USER\\Software\\Sorvant\\Traylet");
    QVERIFY2(store.contains("\"Userid\"=\"player1\""), qPrintable(store));
    QVERIFY2(store.contains("\"Playerid\"=\"p-17\""), qPrintable(store));
    QVERIFY2(store.contains("\"ShowSettings\"=\"true\""), qPrintable(store));
    // Ticked at first, and saved with the rest.
    QVERIFY2(store.contains("\"HotkeySounds\"=\"true\""), qPrintable(store));
    QVERIFY2(store.contains("\"ETFolder\"=\"" + QString("Z:" + gameFolder).replace("\\", "\\\\") + "\""),
             qPrintable(store));
    QVERIFY2(store.contains("\"Password\"="), qPrintable(store));
    // Sealed: the typed password is nowhere in the key, as text or as bytes.
    const QByteArray typed = account.password.toUtf8();
    const QString flat = QString(store).remove(QRegularExpression("[\\\\\\s,]"));
    for (const QString &form : {QString(account.password), QString::fromLatin1(typed.toHex()),
                                QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(account.password.utf16()),
                                                               account.password.size() * 2)
                                                        .toHex())})
        QVERIFY2(!flat.contains(form, Qt::CaseInsensitive), qPrintable(store));

    const QString run = exportedKey("HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Run");
    const QString exe = windowsPath(programFolder + "/SorvantTraylet.exe");
    QVERIFY2(run.contains("\"SorvantTraylet\"=\"\\\"" + QString(exe).replace("\\", "\\\\") + "\\\"\""),
             qPrintable(run));

    const QString command = "\"\\\"" + QString(exe).replace("\\", "\\\\") + "\\\" \\\"-%1\\\"\"";
    for (const QString &root : {QStringLiteral("HKEY_CLASSES_ROOT\\sorvant"),
                                QStringLiteral("HKEY_CURRENT_USER\\Software\\Classes\\sorvant")}) {
        const QString scheme = exportedKey(root);
        QVERIFY2(scheme.contains("@=\"URL: sorvant protocol\""), qPrintable(scheme));
        QVERIFY2(scheme.contains("\"URL Protocol\"=\"\""), qPrintable(scheme));
        QVERIFY2(scheme.contains("[" + root + "\\DefaultIcon]\r\n@=\"" + QString(exe).replace("\\", "\\\\") + "\""),
                 qPrintable(scheme));
        QVERIFY2(scheme.contains("[" + root + "\\shell\\open\\command]\r\n@=" + command), qPrintable(scheme));
    }
}

void TestWindows::bindsWithCrLf()
{
    QFile binds(gameFolder + "/etmain/Sorvant.cfg");
    QVERIFY(binds.open(QIODevice::ReadOnly));
    const QByteArray content = binds.readAll();
    QVERIFY(content.startsWith("//Sorvant binds\nseta sorvant_lock"));
    QVERIFY(!content.contains('\r'));
    QFile config(gameFolder + "/etmain/autoexec.cfg");
    QVERIFY(config.open(QIODevice::ReadOnly));
    QCOMPARE(config.readAll(),
             QByteArray("seta name \"Fritz\"\r\n"
                        "\r\n//Execute sorvant binds, please do not remove\r\nexec Sorvant.cfg\r\n"));
}

void TestWindows::secondStartHandsOver()
{
    forgetLaunch();
    QCOMPARE(runWine("wine", {programFolder + "/SorvantTraylet.exe", "-sorvant://server=127.0.0.1:27960/"}, 60000), 0);
    QTRY_VERIFY_WITH_TIMEOUT(!recorded().isEmpty(), 60000);
    QTRY_VERIFY_WITH_TIMEOUT(!x.isViewable(window), 10000);
    const QStringList lines = recorded();
    QCOMPARE(lines.value(0), windowsPath(gameFolder));
    QCOMPARE(lines.mid(2),
             (QStringList {"[" + windowsPath(gameFolder) + "\\ET.exe]", "[+connect]", "[127.0.0.1:27960/]"}));
    QVERIFY(endGame());
    QTRY_VERIFY_WITH_TIMEOUT(x.isViewable(window), 30000);
    QVERIFY(program->isRunning());
}

void TestWindows::linkThroughTheScheme()
{
    forgetLaunch();
    // As a browser opens it: Windows looks the scheme up and starts its command.
    QCOMPARE(runWine("wine", {"start", "sorvant://server=127.0.0.1:27961/"}, 60000), 0);
    QTRY_VERIFY_WITH_TIMEOUT(!recorded().isEmpty(), 60000);
    QTRY_VERIFY_WITH_TIMEOUT(!x.isViewable(window), 10000);
    QCOMPARE(recorded().mid(3), (QStringList {"[+connect]", "[127.0.0.1:27961/]"}));
    QVERIFY(endGame());
    QTRY_VERIFY_WITH_TIMEOUT(x.isViewable(window), 30000);

    // Every applying wrote the binds; the exec line is there once.
    QFile config(gameFolder + "/etmain/autoexec.cfg");
    QVERIFY(config.open(QIODevice::ReadOnly));
    QCOMPARE(config.readAll().count("exec Sorvant.cfg\r\n"), 1);
}

void TestWindows::hotkeysWhileTheGameHasTheFocus()
{
    QVERIFY2(QFileInfo::exists(programFolder + "/Strikey.dll"), "the Windows build made no Strikey.dll");
    hotkeysFromTheGame(programFolder + "/SorvantTraylet.exe");
    if (QTest::currentTestFailed())
        return;
    QTRY_VERIFY_WITH_TIMEOUT(x.isViewable(window), 30000);
}

void TestWindows::hookModuleMissing()
{
    if (QFileInfo::exists(programFolder + "/Strikey.dll"))
        QVERIFY(QFile::remove(programFolder + "/Strikey.dll"));
    const int before = int(service->actions().size());
    program->kill();
    QVERIFY(program->waitForExit(30000));
    newProgram(QStandardPaths::findExecutable("wine"));
    program->start({programFolder + "/SorvantTraylet.exe"});
    window = x.waitForWindow(program->pid(), "Sorvant Traylet", 60000);
    QVERIFY(window);
    // It runs, and says why there are no hotkeys.
    QByteArray said;
    const QByteArray missing = "sorvant-traylet: hotkeys do not work (the keyboard hook Strikey.dll): the hook module "
        + windowsPath(programFolder).toUtf8() + "\\Strikey.dll is missing";
    QTRY_VERIFY_WITH_TIMEOUT((said += program->output()).contains(missing), 30000);
    // "Show this screen at startup" stayed ticked: the settings window again, and no request before its OK.
    WindowId settings = 0;
    QTRY_VERIFY_WITH_TIMEOUT((settings = x.windowOf(program->pid(), "Traylet")) != 0 && x.isViewable(settings), 30000);
    QCOMPARE(service->actions().size(), before);
    QVERIFY(program->isRunning());
}

void TestWindows::hookModuleMessages()
{
    if (QStringLiteral(WINDOWS_FAKE_STRIKEY).isEmpty())
        QSKIP("no stand-in hook module: x86_64-w64-mingw32-gcc is missing (tools/setup.sh installs it)");
    program->kill();
    QVERIFY(program->waitForExit(30000));
    QVERIFY(QFile::copy(QStringLiteral(WINDOWS_FAKE_STRIKEY), programFolder + "/Strikey.dll"));
    newProgram(QStandardPaths::findExecutable("wine"));
    program->start({programFolder + "/SorvantTraylet.exe"});
    window = x.waitForWindow(program->pid(), "Sorvant Traylet", 60000);
    QVERIFY(window);

    // InstallHook got the main window's handle whole; the lists followed it.
    const auto read = [this](const QString &name) {
        QFile file(programFolder + "/" + name);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    QTRY_COMPARE_WITH_TIMEOUT(read("window.txt"), QByteArray("Sorvant Traylet"), 30000);
    QTRY_COMPARE_WITH_TIMEOUT(read("lists.txt"), QByteArray("Minimize 17 117\nLock 17 118\nUnlock 17 119\n"), 30000);

    // Applied once the settings window is confirmed, as the store still asks.
    WindowId settings = 0;
    QTRY_VERIFY_WITH_TIMEOUT((settings = x.windowOf(program->pid(), "Traylet")) != 0 && x.isViewable(settings), 30000);
    const QRect area = x.geometry(settings);
    const int before = int(service->actions().size());
    QVERIFY(xdo::click(QRect(area.x() + 344, area.y() + 358, 2, 2))); // OK
    QTRY_COMPARE_WITH_TIMEOUT(service->actions().size(), before + 4, 30000);

    const auto post = [this](int message) {
        QFile file(programFolder + "/post-" + QString::number(message));
        return file.open(QIODevice::WriteOnly);
    };
    // 1690 asks for nothing; the order of the messages is kept, so once the
    // lock that follows it is there, it has been read.
    QVERIFY(post(1690));
    QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(programFolder + "/post-1690"), 10000);
    QVERIFY(post(1691));
    QTRY_COMPARE_WITH_TIMEOUT(service->actions().mid(before + 4), QStringList {"lock"}, 15000);
    QTRY_VERIFY_WITH_TIMEOUT(service->accountLocked(account.userId), 15000);
    QVERIFY(post(1692));
    QTRY_COMPARE_WITH_TIMEOUT(service->actions().mid(before + 4), (QStringList {"lock", "unlock"}), 15000);
    QTRY_VERIFY_WITH_TIMEOUT(!service->accountLocked(account.userId), 15000);

    // Exit releases the hook.
    x.requestClose(window);
    QVERIFY(program->waitForExit(30000));
    QCOMPARE(program->exitCode(), 0);
    QCOMPARE(read("released.txt"), QByteArray("released\n"));
}

QTEST_GUILESS_MAIN(TestWindows)
#include "tst_windows.moc"
