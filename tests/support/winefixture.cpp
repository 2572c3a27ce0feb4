/*
 * Sets up a Wine prefix inside a test's sandbox, runs Windows programs in it and reads back what
 * they leave in the registry, in files and on the X display. A test first asks whether the needed
 * tools are there, then makes the prefix, and ends it when done. Every Wine call goes through one
 * runner that uses the sandbox's environment, so the sandbox must exist before the first call and
 * outlive the last. The game is steered through plain files in its folder: one it records its
 * launch in, one that asks it to quit.
 */
#include "winefixture.h"

#include <QDir>
#include <QStandardPaths>
#include <QtTest>

// Checks one requirement after another and returns the reason for the first that fails. It also
// sets windowsBuild on the way, so it has to run before anything that reads that folder.
QString WineFixture::unavailable()
{
    if (!x.isOpen())
        return QStringLiteral("no X display");
    // The environment variable, when set, overrides the folder compiled into the test.
    windowsBuild = qEnvironmentVariable("TRAYLET_WINDOWS_BUILD", QStringLiteral(TRAYLET_WINDOWS_BUILD));
    if (!QFileInfo::exists(windowsBuild + "/bin/SorvantTraylet.exe"))
        return QStringLiteral(
            "no Windows build: tools/build-windows.sh makes one (TRAYLET_WINDOWS_BUILD names its folder)");
    if (QStandardPaths::findExecutable("wine").isEmpty())
        return QStringLiteral("no wine on PATH (tools/setup.sh installs it)");
    if (QStringLiteral(WINDOWS_GAME).isEmpty() || !QFileInfo::exists(QStringLiteral(WINDOWS_GAME)))
        return QStringLiteral("no Windows test game: x86_64-w64-mingw32-gcc is missing (tools/setup.sh installs it)");
    return QString();
}

// Stops at the first step that fails and returns false; what was made until then stays in place
// until endPrefix().
bool WineFixture::makePrefix(const QString &extraStore)
{
    if (!x.waitForTrayHost() || !startService())
        return false;
    // The Wine variables belong to this new sandbox and must be set before the first runWine(),
    // which passes them on with the environment.
    newSandbox();
    sandbox->setVariable("WINEPREFIX", sandbox->home() + "/prefix");
    sandbox->setVariable("WINEARCH", "win64");
    sandbox->setVariable("WINEDEBUG", "-all");
    // No Mono or Gecko installer dialogs while the prefix is made, and no
    // menu entries of Wine's in the sandbox's own desktop.
    sandbox->setVariable("WINEDLLOVERRIDES", "mscoree,mshtml=;winemenubuilder.exe=d");

    gameFolder = sandbox->home() + "/Enemy Territory";
    if (!QDir().mkpath(gameFolder + "/etmain") || !QFile::copy(QStringLiteral(WINDOWS_GAME), gameFolder + "/ET.exe"))
        return false;
    QFile config(gameFolder + "/etmain/autoexec.cfg");
    if (!config.open(QIODevice::WriteOnly))
        return false;
    config.write("seta name \"Fritz\"\r\n");
    config.close();

    // The prefix is created here, ahead of the registry import that writes into it.
    if (runWine("wineboot", {"-i"}) != 0)
        return false;
    // Z: is Wine's drive for the root of the file system. The path keeps its forward slashes
    // because a backslash inside a .reg string would have to be doubled. Lines in extraStore fall
    // under the same key unless they open a section of their own.
    return importRegistry(QStringLiteral("[HKEY_CURRENT_USER\\Software\\Sorvant\\Traylet]\r\n"
                                         "\"ETFolder\"=\"%1\"\r\n\"CFGFile\"=\"%1/etmain/autoexec.cfg\"\r\n")
                              .arg("Z:" + gameFolder)
                          + extraStore);
}

// The order matters: the program goes first, then wineserver is told to end the rest, which still
// needs the sandbox's WINEPREFIX, and the sandbox goes last. Without a sandbox the Wine call is
// skipped, so this also works when makePrefix() never got that far.
void WineFixture::endPrefix()
{
    program.reset();
    if (sandbox)
        runWine("wineserver", {"-k"}, 10000);
    sandbox.reset();
}

int WineFixture::runWine(const QString &tool, const QStringList &arguments, int timeout, QByteArray *output)
{
    QProcess process;
    process.setProcessEnvironment(sandbox->environment());
    // Error output is merged in, so a caller asking for the output also gets the tool's error
    // messages; exportedKey() searches them.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(tool, arguments);
    // A tool that cannot be started ends up here too, so it gives -1 just like a time-out, and
    // output is left untouched.
    if (!process.waitForFinished(timeout)) {
        process.kill();
        process.waitForFinished();
        return -1;
    }
    if (output)
        *output = process.readAll();
    // After a crash the exit code means nothing, so that also counts as -1.
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

QString WineFixture::exportedKey(const QString &key)
{
    const QString file = sandbox->home() + "/export.reg";
    // An export left from an earlier call must not be taken for this one's result.
    QFile::remove(file);
    QByteArray output;
    if (const int code = runWine("wine", {"reg", "export", key, windowsPath(file), "/y"}, 120000, &output)) {
        // A key that is not there is an answer; anything else says why here.
        if (!output.contains("Unable to find the specified registry key"))
            qWarning("reg export %s failed (%d): %s", qPrintable(key), code, output.constData());
        return QString();
    }
    QFile exported(file);
    if (!exported.open(QIODevice::ReadOnly))
        return QString();
    // reg writes UTF-16 with a byte-order mark.
    const QByteArray bytes = exported.readAll();
    return QString::fromUtf16(reinterpret_cast<const char16_t *>(bytes.constData() + 2), (bytes.size() - 2) / 2);
}

// The lines must open with a key in square brackets, since only the format header is added here.
// The file is closed before reg runs, so that the other process finds all of it on disk.
bool WineFixture::importRegistry(const QString &lines)
{
    QFile preset(sandbox->home() + "/preset.reg");
    if (!preset.open(QIODevice::WriteOnly))
        return false;
    preset.write("REGEDIT4\r\n\r\n" + lines.toUtf8());
    preset.close();
    return runWine("wine", {"reg", "import", windowsPath(preset.fileName())}) == 0;
}

QString WineFixture::userFolder(const QString &below) const
{
    // Wine names the prefix's user after the one who made it.
    const QDir users(sandbox->home() + "/prefix/drive_c/users");
    // The first folder other than Public is taken as the user's; if there is none the result is
    // empty.
    for (const QString &user : users.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        if (user != QLatin1String("Public"))
            return users.filePath(user + '/' + below);
    }
    return QString();
}

// A missing file and an empty one both give an empty list, which hotkeysFromTheGame() reads as
// "not started yet". Empty lines are dropped, so an empty argument does not show up.
QStringList recordedLaunch(const QString &gameFolder)
{
    QFile file(gameFolder + "/launch.txt");
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
}

// Removes the quit request along with the record, or one left by endGame() would still be lying
// there for the next game.
void WineFixture::forgetLaunch()
{
    QFile::remove(gameFolder + "/launch.txt");
    QFile::remove(gameFolder + "/quit");
}

// The existence of the file is the whole message. This returns at once and does not wait for the
// game to go.
bool WineFixture::endGame()
{
    QFile quit(gameFolder + "/quit");
    if (!quit.open(QIODevice::WriteOnly))
        return false;
    quit.close();
    return true;
}

WindowId WineFixture::viewableWindow(const QString &title)
{
    for (WindowId candidate : x.allWindows()) {
        if (x.title(candidate) == title && x.isViewable(candidate))
            return candidate;
    }
    return 0;
}

WindowId WineFixture::wineTrayIcon()
{
    for (WindowId candidate : x.allWindows()) {
        if (x.isViewable(candidate) && x.isInsideTray(candidate))
            return candidate;
    }
    return 0;
}

// The checks are QtTest macros, which on failure return from this function only; a caller that
// must not go on has to ask QTest::currentTestFailed().
void WineFixture::hotkeysFromTheGame(const QString &programPath)
{
    forgetLaunch();
    QCOMPARE(runWine("wine", {programPath, "-sorvant://server=127.0.0.1:27960/"}, 60000), 0);
    QTRY_VERIFY_WITH_TIMEOUT(!recorded().isEmpty(), 60000);
    // Keys reach a Windows hook only through a window of Wine's: the game's, as a player has it.
    WindowId game = 0;
    QTRY_VERIFY_WITH_TIMEOUT((game = viewableWindow("Enemy Territory")) != 0, 30000);
    QVERIFY(xdo::run({"windowactivate", "--sync", QString::number(game)}));
    // Only actions after this point count. With 3 recorded so far, mid(3) leaves out a "lock" from
    // an earlier run.
    const int before = int(service->actions().size());
    QVERIFY(xdo::key("ctrl+F7"));
    QTRY_VERIFY_WITH_TIMEOUT(service->actions().mid(before).contains("lock"), 15000);
    // Waiting for the locked state before the next key matters: without it the final "not locked"
    // check could hold before anything was locked.
    QTRY_VERIFY_WITH_TIMEOUT(service->accountLocked(account.userId), 15000);
    QVERIFY(xdo::key("ctrl+F8"));
    QTRY_VERIFY_WITH_TIMEOUT(service->actions().mid(before).contains("unlock"), 15000);
    QTRY_VERIFY_WITH_TIMEOUT(!service->accountLocked(account.userId), 15000);
    QVERIFY(endGame());
}
