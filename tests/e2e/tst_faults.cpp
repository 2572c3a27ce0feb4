#include "desktop.h"
#include "mimeappslist.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QLocalSocket>
#include <QtEndian>
#include <QtTest>

#include <memory>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

// The built program against broken surroundings: a hook module that is not
// what it should be, a store it cannot write or read right, and hand-offs
// that are too big or stop half way. Each time the program stays up, says
// what went wrong where it can, and loses nothing.
class TestFaults : public QObject, DesktopFixture {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void hookModules_data();
    void hookModules();
    void brokenStore_data();
    void brokenStore();
    void readOnlyStore();
    void damagedStore_data();
    void damagedStore();
    void filesThatAreNotFiles_data();
    void filesThatAreNotFiles();
    void badHandOffs_data();
    void badHandOffs();
    void lockAgainstHostileService_data();
    void lockAgainstHostileService();
    void lockPlaces_data();
    void lockPlaces();
    void otherUsersSocketGetsNothing();
    void handOffFlood();
    void bindsRefused_data();
    void bindsRefused();
    void xServerGone_data();
    void xServerGone();
    void hotkeysOnTheProgramsDisplay();

private:
    void startProgram(const QString &path = QStringLiteral(TRAYLET_PROGRAM), const QStringList &arguments = {});
    void endProgram();
    void dismissBalloon();
    QString socketPath() const;
    bool asAnotherUser(QString *launcher, QStringList *arguments);
    QByteArray storeBytes() const;

    WindowId window = 0;
    QProcess otherCopy;
};

void TestFaults::initTestCase()
{
    REQUIRE_X_AND_TRAY(x);
}

void TestFaults::init()
{
    QVERIFY(startService());
    newSandbox();
}

void TestFaults::cleanup()
{
    xdo::run({"keyup", "ctrl", "F7"});
    resetProgram();
    service.reset();
    window = 0;
    if (otherCopy.state() != QProcess::NotRunning) {
        otherCopy.kill();
        otherCopy.waitForFinished();
    }
}

void TestFaults::startProgram(const QString &path, const QStringList &arguments)
{
    newProgram(path);
    program->start(arguments);
    window = x.waitForWindow(program->pid(), "Sorvant Traylet");
    QVERIFY(window);
}

// Closes the window as a user does; the program must end as it always does.
void TestFaults::endProgram()
{
    x.requestClose(window);
    QVERIFY(program->waitForExit());
    QCOMPARE(program->exitStatus(), QProcess::NormalExit);
    QCOMPARE(program->exitCode(), 0);
}

QString TestFaults::socketPath() const
{
    const QDir runtime(sandbox->runtimeDir());
    const QStringList sockets = runtime.entryList({"sorvant-traylet-*.sock"}, QDir::System);
    return sockets.size() == 1 ? runtime.filePath(sockets.first()) : QString();
}

QByteArray TestFaults::storeBytes() const
{
    QFile file(sandbox->settingsFile());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void TestFaults::hookModules_data()
{
    QTest::addColumn<QString>("module"); // what lies beside the program as libStrikey.so
    QTest::newRow("no module") << "";
    QTest::newRow("without ReleaseHook") << FAKE_STRIKEY_NORELEASE;
    QTest::newRow("without InstallHook") << FAKE_STRIKEY_NOINSTALL;
    QTest::newRow("not a library") << "garbage";
}

void TestFaults::hookModules()
{
    QFETCH(QString, module);
    // A copy of the program in a folder of its own, with the module under test.
    const QString folder = sandbox->home() + "/bin";
    QVERIFY(QDir().mkpath(folder));
    QVERIFY(QFile::copy(QStringLiteral(TRAYLET_PROGRAM), folder + "/sorvant-traylet"));
    if (module == "garbage") {
        QFile file(folder + "/libStrikey.so");
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("\x7f"
                   "ELF but not really");
    } else if (!module.isEmpty()) {
        QVERIFY(QFile::copy(module, folder + "/libStrikey.so"));
    }
    sandbox->writeSettings(ReferenceService::settingsFor(account));

    startProgram(folder + "/sorvant-traylet");
    QTRY_COMPARE(service->actions(), (QStringList {"profile", "status", "name", "rate"}));
    QVERIFY(xdo::key("ctrl+F7"));
    QTest::qWait(600);
    QCOMPARE(service->actions().size(), 4); // no hotkeys, and no harm
    QVERIFY(program->isRunning());
    endProgram();
}

void TestFaults::brokenStore_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<bool>("profileError"); // the profile check fails, with its balloon
    QTest::newRow("values of the wrong types") << "types" << false;
    QTest::newRow("key file removed") << "key removed" << true;
    QTest::newRow("key file tampered") << "key tampered" << true;
    QTest::newRow("key file a FIFO") << "key fifo" << true;
}

void TestFaults::brokenStore()
{
    QFETCH(QString, fault);
    QFETCH(bool, profileError);

    // The store as an earlier run left it: the password sealed with the key.
    const QByteArray sealed = sandbox->sealPassword(account.password);
    const QString keyFile = sandbox->keyFile();
    QVERIFY(!sealed.isEmpty());
    QVariantMap settings = ReferenceService::settingsFor(account);
    settings["Password"] = sealed;
    sandbox->writeSettings(settings);

    if (fault == "types") {
        // Hand-edited or left by another version: lists where text belongs and
        // the other way round, a half-sealed password, no keys at all.
        QFile store(sandbox->settingsFile());
        QVERIFY(store.open(QIODevice::Append));
        store.write("ETFolder=1, 2, 3\n"
                    "ETArguments=@Invalid()\n"
                    "CFGFile=@ByteArray(\\0\\0\\0)\n"
                    "Minimize=not a list\n"
                    "Lock=17, x, 300, -1\n"
                    "Unlock=@Variant(\\0\\0\\0\\x7f\\0\\0\\0\\x6garbage)\n");
    } else if (fault == "key removed") {
        QVERIFY(QFile::remove(keyFile));
    } else if (fault == "key fifo") {
        QVERIFY(QFile::remove(keyFile));
        QCOMPARE(::mkfifo(QFile::encodeName(keyFile).constData(), 0600), 0);
    } else {
        QFile key(keyFile);
        QVERIFY(key.open(QIODevice::ReadWrite));
        QByteArray bytes = key.readAll();
        bytes[0] = char(bytes[0] ^ 0x55);
        QVERIFY(key.seek(0));
        QCOMPARE(key.write(bytes), qint64(bytes.size()));
    }
    const QByteArray before = storeBytes();

    startProgram();
    if (profileError) {
        QTRY_VERIFY(x.balloonShown(program->pid()));
        QTest::qWait(300);
        QCOMPARE(service->actions(), QStringList {"profile"});
        QVERIFY(!service->requests().first().value("password_ok").toBool());
    } else {
        QTRY_COMPARE(service->actions(), (QStringList {"profile", "status", "name", "rate"}));
    }
    QVERIFY(program->isRunning());
    QVERIFY(x.isViewable(window));
    endProgram();
    QVERIFY(!QFile::exists("Sorvant.cfg")); // no binds beside whoever started us
    // Nothing the program could not read was written over: the sealed password
    // still opens once the right key is back.
    QCOMPARE(storeBytes(), before);
}

void TestFaults::damagedStore_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("a list that claims 2^28 items")
        << QByteArray("[General]\nShowSettings=false\nJunk=@Variant(\\0\\0\\0\\t\\x10\\0\\0\\0)\n");
    QTest::newRow("cut off in a value") << QByteArray("[General]\nShowSettings=false\nLock=@Variant(\\0\\0\\0\\t");
    QTest::newRow("a binary file") << QByteArray("\x7f"
                                                 "ELF\x02\x01\x01\0\0\0\xff\xfe[\x01\x02=\x03\n\0\0");
}

// A store that cannot be read: set aside whole, the program starts with
// defaults, shows the settings window and says what happened.
void TestFaults::damagedStore()
{
    QFETCH(QByteArray, content);
    const QString file = sandbox->settingsFile();
    const QDir folder = QFileInfo(file).absoluteDir();
    QVERIFY(QDir().mkpath(folder.path()));
    for (const auto &[name, bytes] : {std::pair<QString, QByteArray> {file, content},
                                      std::pair<QString, QByteArray> {folder.filePath("Other.conf"), "x=1\n"}}) {
        QFile out(name);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(bytes);
    }

    startProgram();
    QTRY_VERIFY(x.settingsWindowOf(program->pid()));
    QTRY_VERIFY(x.isViewable(x.settingsWindowOf(program->pid())));
    QTRY_VERIFY(x.balloonShown(program->pid()));
    QVERIFY(program->isRunning());
    const QStringList files = folder.entryList(QDir::Files | QDir::Hidden);
    QCOMPARE(files.size(), 2);
    QCOMPARE(files.first(), QStringLiteral("Other.conf"));
    QVERIFY(files.last().startsWith("Traylet.conf.damaged-"));
    QFile aside(folder.filePath(files.last()));
    QVERIFY(aside.open(QIODevice::ReadOnly));
    QCOMPARE(aside.readAll(), content);
    endProgram();
}

void TestFaults::filesThatAreNotFiles_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<bool>("storeAside"); // the store is set aside, with the settings window and a balloon
    QTest::newRow("store a FIFO") << "store fifo" << true;
    QTest::newRow("store with 50,000 nested list headers") << "store deep" << true;
    QTest::newRow("mimeapps.list a FIFO") << "list fifo" << false;
    QTest::newRow("mimeapps.list a link to /dev/zero") << "list zero" << false;
    QTest::newRow("mimeapps.list of 10 MB duplicate lines") << "list huge" << false;
}

// Files the program reads that are not what they should be: the window is
// up at once, a link start is handed over, nothing is left behind, and what
// was refused stays as it was.
void TestFaults::filesThatAreNotFiles()
{
    QFETCH(QString, fault);
    QFETCH(bool, storeAside);
    sandbox->writeSettings(ReferenceService::settingsFor(account));
    const QString store = sandbox->settingsFile();
    const QString list = sandbox->configHome() + "/mimeapps.list";
    QByteArray huge;
    if (fault == "store fifo") {
        QVERIFY(QFile::remove(store));
        QCOMPARE(::mkfifo(QFile::encodeName(store).constData(), 0600), 0);
    } else if (fault == "store deep") {
        QFile file(store);
        QVERIFY(file.open(QIODevice::Append));
        file.write("Junk=@Variant(");
        for (int i = 0; i < 50000; ++i)
            file.write("\\0\\0\\0\\t\\0\\0\\0\\x1");
        file.write("\\0\\0\\0\\x2\\0\\0\\0\\x5)\n");
    } else if (fault == "list fifo") {
        QCOMPARE(::mkfifo(QFile::encodeName(list).constData(), 0600), 0);
    } else if (fault == "list zero") {
        QVERIFY(QFile::link("/dev/zero", list));
    } else {
        huge = repeatedHandlerList(10 * 1000 * 1000);
        QFile file(list);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(huge);
    }
    struct stat listBefore = {};
    const bool listThere = ::lstat(QFile::encodeName(list).constData(), &listBefore) == 0;

    QElapsedTimer clock;
    clock.start();
    startProgram();
    qInfo("%s: window up after %lld ms", qPrintable(fault), clock.elapsed());
    if (storeAside) {
        QTRY_VERIFY(x.settingsWindowOf(program->pid()));
        QTRY_VERIFY(x.balloonShown(program->pid()));
        const QStringList aside =
            QFileInfo(store).absoluteDir().entryList({"Traylet.conf.damaged-*"}, QDir::AllEntries | QDir::System);
        QCOMPARE(aside.size(), 1);
        // Nothing of the check is left beside the store.
        QCOMPARE(QFileInfo(store).absoluteDir().entryList({"*probe*", ".probe*"},
                                                          QDir::AllEntries | QDir::Hidden | QDir::System),
                 QStringList());
    } else {
        QTRY_COMPARE(service->actions(), (QStringList {"profile", "status", "name", "rate"}));
        struct stat listAfter = {};
        QCOMPARE(::lstat(QFile::encodeName(list).constData(), &listAfter), 0);
        QVERIFY(listThere);
        QCOMPARE(listAfter.st_ino, listBefore.st_ino);
        QCOMPARE(listAfter.st_size, listBefore.st_size);
    }
    // A link start is handed over at once.
    QElapsedTimer handOff;
    handOff.start();
    QCOMPARE(Traylet::runOnce(sandbox->environment(), {"sorvant://server=127.0.0.1:27960/"}), 0);
    qInfo("%s: link handed over in %lld ms", qPrintable(fault), handOff.elapsed());
    QVERIFY(program->isRunning());
}

// A store folder the program may not write to: the account works for the run,
// the file is left as it was, and confirming the settings says they were not saved.
void TestFaults::readOnlyStore()
{
    QVariantMap settings = ReferenceService::settingsFor(account);
    settings["ShowSettings"] = true;
    sandbox->writeSettings(settings);
    const QString storeFolder = QFileInfo(sandbox->settingsFile()).absolutePath();
    QStringList arguments;
    QString launcher = QStringLiteral(TRAYLET_PROGRAM);
    if (::geteuid() == 0) {
        // Root writes anywhere: run as nobody, who owns everything but the store's folder.
        if (QStandardPaths::findExecutable("setpriv").isEmpty())
            QSKIP("needs setpriv to run as another user");
        QVERIFY(QDir().mkpath(sandbox->runtimeDir()));
        QVERIFY(QDir().mkpath(sandbox->dataHome()));
        QCOMPARE(QProcess::execute("chown", {"-R", "65534:65534", sandbox->home()}), 0);
        QCOMPARE(QProcess::execute("chown", {"0:0", storeFolder}), 0);
        QVERIFY(QFile::setPermissions(sandbox->home(),
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther
                                          | QFile::ExeOther));
        launcher = QStringLiteral("setpriv");
        arguments = QStringList {"--reuid=65534", "--regid=65534", "--clear-groups", TRAYLET_PROGRAM};
    }
    QVERIFY(
        QFile::setPermissions(storeFolder, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther));
    QVERIFY(QFile::setPermissions(sandbox->settingsFile(), QFile::ReadOwner));
    const QByteArray before = storeBytes();

    startProgram(launcher, arguments);
    QTRY_VERIFY(x.settingsWindowOf(program->pid()));
    const WindowId settingsWindow = x.settingsWindowOf(program->pid());
    QTRY_VERIFY(x.isViewable(settingsWindow));
    QTest::qWait(300);
    QVERIFY(xdo::run({"windowactivate", "--sync", QString::number(settingsWindow)}));
    QVERIFY(xdo::key("Return"));

    QTRY_COMPARE(service->actions(), (QStringList {"profile", "status", "name", "rate"}));
    QVERIFY(service->requests().first().value("password_ok").toBool());
    QTRY_VERIFY(x.balloonShown(program->pid()));
    QVERIFY(program->isRunning());
    QCOMPARE(storeBytes(), before);
    endProgram();
    QCOMPARE(storeBytes(), before);
    QCOMPARE(QDir(storeFolder).entryList(QDir::Files | QDir::Hidden), QStringList {"Traylet.conf"});
}

void TestFaults::badHandOffs_data()
{
    QTest::addColumn<QString>("fault");
    QTest::newRow("1 MiB through the socket") << "socket MiB";
    QTest::newRow("1 MiB by a second start") << "start MiB";
    QTest::newRow("stops half way") << "half";
    QTest::newRow("hangs up half way") << "hang up";
}

void TestFaults::badHandOffs()
{
    QFETCH(QString, fault);
    sandbox->writeSettings(ReferenceService::settingsFor(account));
    startProgram();
    QTRY_COMPARE(service->actions().size(), 4);
    const QString path = socketPath();
    QVERIFY(!path.isEmpty());

    QLocalSocket bad;
    if (fault == "start MiB") {
        // Eight arguments of 128 KiB less one, the most Linux lets one argument be.
        QStringList arguments;
        for (int i = 0; i < 8; ++i)
            arguments << QString(128 * 1024 - 1, QLatin1Char('x'));
        QProcess second;
        second.setProcessEnvironment(sandbox->environment());
        second.start(QStringLiteral(TRAYLET_PROGRAM), arguments);
        QVERIFY(second.waitForFinished(15000));
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 1); // not passed off as handed over
        QVERIFY(second.readAllStandardError().contains("did not take"));
    } else {
        bad.connectToServer(path);
        QVERIFY(bad.waitForConnected(3000));
        QByteArray header(4, Qt::Uninitialized);
        if (fault == "socket MiB") {
            qToBigEndian<quint32>(1024 * 1024, header.data());
            bad.write(header + QByteArray(1024 * 1024, 'x'));
        } else {
            qToBigEndian<quint32>(1000, header.data());
            bad.write(header + QByteArray(500, 'x'));
        }
        bad.flush();
        if (fault == "hang up")
            bad.abort();
    }

    // A real hand-off right after is taken at once, a stalled sender or not.
    QCOMPARE(Traylet::runOnce(sandbox->environment()), 0);
    QTRY_COMPARE(service->actions().count("profile"), 2);
    if (fault == "half") {
        // The stalled sender is dropped, and hears nothing back.
        QTRY_COMPARE_WITH_TIMEOUT(bad.state(), QLocalSocket::UnconnectedState, 5000);
    }
    QVERIFY(bad.bytesAvailable() == 0 && bad.readAll().isEmpty());
    QTest::qWait(300);
    QCOMPARE(service->actions().count("profile"), 2); // the bad one started nothing
    QVERIFY(program->isRunning());
    endProgram();
}

// Clicks the program's balloon away, as a user does.
void TestFaults::dismissBalloon()
{
    for (WindowId balloon : x.windowsOf(program->pid())) {
        if (x.windowType(balloon).endsWith(QLatin1String("TOOLTIP")) && x.isViewable(balloon))
            xdo::click(x.geometry(balloon));
    }
    QTRY_VERIFY(!x.balloonShown(program->pid()));
}

void TestFaults::lockAgainstHostileService_data()
{
    QTest::addColumn<QString>("fault");
    QTest::newRow("moved site") << "redirect";
    QTest::newRow("login page of a network") << "portal";
}

// The real program and the real hook module against a service that never
// takes the order: each request is a failure with its balloon, nothing is
// locked, and nothing is written.
void TestFaults::lockAgainstHostileService()
{
    QFETCH(QString, fault);
    service = std::make_unique<ReferenceService>(QList<ReferenceService::Account> {account}, fault);
    QVERIFY(service->isRunning());
    sandbox->setServiceUrl(service->url());
    QVariantMap settings = ReferenceService::settingsFor(account);
    settings["Password"] = sandbox->sealPassword(account.password); // as a returning user's store
    sandbox->writeSettings(settings);
    const QByteArray before = storeBytes();

    startProgram();
    QTRY_VERIFY(x.balloonShown(program->pid())); // the profile check failed
    QCOMPARE(service->actions(), QStringList {"profile"});
    dismissBalloon();
    QVERIFY(!QTest::currentTestFailed());
    QVERIFY(xdo::key("ctrl+F7"));
    QTRY_COMPARE(service->actions(), (QStringList {"profile", "lock"}));
    QTRY_VERIFY(x.balloonShown(program->pid())); // and so did the lock
    QVERIFY(!service->accountLocked(account.userId));
    QVERIFY(program->isRunning());
    QVERIFY(x.isViewable(window));
    endProgram();
    QCOMPARE(storeBytes(), before);
}

// Root ignores file modes: the program runs as nobody, who owns the sandbox.
bool TestFaults::asAnotherUser(QString *launcher, QStringList *arguments)
{
    if (::geteuid() != 0) {
        *launcher = QStringLiteral(TRAYLET_PROGRAM);
        return true;
    }
    if (QStandardPaths::findExecutable("setpriv").isEmpty())
        return false;
    QDir().mkpath(sandbox->runtimeDir());
    QDir().mkpath(sandbox->dataHome());
    if (QProcess::execute("chown", {"-R", "65534:65534", sandbox->home()}) != 0)
        return false;
    QFile::setPermissions(sandbox->home(),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther);
    *launcher = QStringLiteral("setpriv");
    *arguments = QStringList {"--reuid=65534", "--regid=65534", "--clear-groups", TRAYLET_PROGRAM};
    return true;
}

namespace {

// The lock the program takes for its file, as named in a runtime folder.
QString lockName()
{
    const QString path = QFileInfo(QStringLiteral(TRAYLET_PROGRAM)).canonicalFilePath();
    const QByteArray digest = QCryptographicHash::hash(path.toUtf8(), QCryptographicHash::Sha1).toHex();
    return QStringLiteral("sorvant-traylet-") + QString::fromLatin1(digest.left(16)) + QStringLiteral(".lock");
}

} // namespace

void TestFaults::lockPlaces_data()
{
    QTest::addColumn<QString>("fault");
    QTest::newRow("runtime folder unset") << "unset";
    QTest::newRow("runtime folder not writable") << "not writable";
    QTest::newRow("shared 1777 with another user's lock") << "shared";
    QTest::newRow("garbage lock") << "garbage";
    QTest::newRow("lock is a folder") << "folder";
    QTest::newRow("lock is a symlink") << "symlink";
    QTest::newRow("lock of a live copy at another path") << "other copy";
}

// Whatever the runtime folder and the lock file are, the first start runs as
// the instance (no 5 s wait, no exit 1) and a second start hands off to it.
void TestFaults::lockPlaces()
{
    QFETCH(QString, fault);
    sandbox->writeSettings(ReferenceService::settingsFor(account));
    sandbox->setVariable("XDG_CACHE_HOME", sandbox->home() + "/cache");
    const QString runtime = sandbox->runtimeDir();
    const QString lock = runtime + QLatin1Char('/') + lockName();
    QString launcher = QStringLiteral(TRAYLET_PROGRAM);
    QStringList arguments;
    QProcessEnvironment environment = sandbox->environment();
    if (fault == "unset") {
        environment.remove("XDG_RUNTIME_DIR");
    } else if (fault == "not writable") {
        if (!asAnotherUser(&launcher, &arguments))
            QSKIP("needs setpriv to run as another user");
        environment = sandbox->environment();
        if (::geteuid() == 0)
            QCOMPARE(::chown(QFile::encodeName(runtime).constData(), 0, 0), 0);
        else
            QCOMPARE(::chmod(QFile::encodeName(runtime).constData(), 0500), 0);
    } else if (fault == "shared") {
        QCOMPARE(::chmod(QFile::encodeName(runtime).constData(), 01777), 0);
        QFile file(lock);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray::number(QCoreApplication::applicationPid()) + "\n"
                   + QFileInfo(QCoreApplication::applicationFilePath()).fileName().toUtf8() + "\n"
                   + QSysInfo::machineHostName().toUtf8() + "\n");
        file.close();
        QCOMPARE(::chown(QFile::encodeName(lock).constData(), 65534, 65534), 0);
    } else if (fault == "garbage") {
        QFile file(lock);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("\xff\xfe garbage\n");
    } else if (fault == "folder") {
        QVERIFY(QDir().mkpath(lock + "/inside"));
    } else if (fault == "other copy") {
        // The lock's pid now runs another copy of the program (same name, same
        // user, another path): it holds no lock of this copy's.
        const QString copy = sandbox->home() + "/other/sorvant-traylet";
        QVERIFY(QDir().mkpath(QFileInfo(copy).path()));
        QVERIFY(QFile::copy("/bin/sleep", copy));
        QVERIFY(QFile::setPermissions(copy, QFile::ReadOwner | QFile::ExeOwner));
        otherCopy.start(copy, {"120"});
        QVERIFY(otherCopy.waitForStarted());
        QTRY_COMPARE(QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(otherCopy.processId())), copy);
        QFile file(lock);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray::number(otherCopy.processId()) + "\nsorvant-traylet\n"
                   + QSysInfo::machineHostName().toUtf8() + "\n");
    } else {
        QVERIFY(QFile::link(sandbox->home() + "/elsewhere", lock));
    }

    newProgram(launcher);
    program->process().setProcessEnvironment(environment);
    program->start(arguments);
    window = x.waitForWindow(program->pid(), "Sorvant Traylet");
    QVERIFY(window);
    QTRY_COMPARE(service->actions().size(), 4);
    QCOMPARE(Traylet::runOnce(environment, arguments + QStringList {"sorvant://server=127.0.0.1:27960/"}, launcher), 0);
    QTRY_COMPARE(service->actions().count("profile"), 2);
    QVERIFY(program->isRunning());
    endProgram();
}

// Another user's socket and live lock under the expected names: the lock is
// no copy of this program's, so the start takes it over and writes nothing
// to the socket.
void TestFaults::otherUsersSocketGetsNothing()
{
    if (::geteuid() != 0 || QStandardPaths::findExecutable("setpriv").isEmpty())
        QSKIP("needs root and setpriv to play another user");
    QTemporaryDir shared;
    QCOMPARE(::chmod(QFile::encodeName(shared.path()).constData(), 0777), 0);
    const QString bound = shared.filePath("squat.sock");
    QProcess squatter;
    squatter.start("setpriv",
                   {"--reuid=65534", "--regid=65534", "--clear-groups", "/usr/bin/python3", "-c",
                    "import socket, sys\n"
                    "s = socket.socket(socket.AF_UNIX)\n"
                    "s.bind(sys.argv[1]); s.listen(8); print('ready', flush=True)\n"
                    "c, _ = s.accept(); c.settimeout(5)\n"
                    "data = b''\n"
                    "try:\n"
                    "    while True:\n"
                    "        more = c.recv(65536)\n"
                    "        if not more: break\n"
                    "        data += more\n"
                    "except OSError: pass\n"
                    "print(len(data), flush=True)\n",
                    bound});
    QVERIFY(squatter.waitForReadyRead(10000));
    QCOMPARE(squatter.readLine().trimmed(), QByteArray("ready"));
    // Moved into the user's own folder, as if the folder's guard had failed.
    const QString runtime = sandbox->runtimeDir();
    const QString lock = runtime + QLatin1Char('/') + lockName();
    QVERIFY(::rename(QFile::encodeName(bound).constData(), QFile::encodeName(lock.chopped(5) + ".sock").constData())
            == 0);
    QFile file(lock);
    QVERIFY(file.open(QIODevice::WriteOnly));
    const QString processName =
        QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(squatter.processId()))).fileName();
    file.write(QByteArray::number(squatter.processId()) + "\n" + processName.toUtf8() + "\n"
               + QSysInfo::machineHostName().toUtf8() + "\n");
    file.close();

    // The lock's process is no copy of this program: the lock is stale, and
    // the start runs as the instance, writing nothing to the squatter.
    startProgram(QStringLiteral(TRAYLET_PROGRAM), {"sorvant://server=127.0.0.1:27960/"});
    QVERIFY(program->isRunning());
    QTRY_VERIFY(!socketPath().isEmpty());
    QCOMPARE(QFileInfo(socketPath()).ownerId(), ::geteuid());
    squatter.kill();
    QVERIFY(squatter.waitForFinished(10000));
    // It never had a connection to count bytes on.
    QCOMPARE(squatter.readAll().trimmed(), QByteArray());
}

// More hand-off connections than the program may hold descriptors: it keeps
// listening and takes the next real link.
void TestFaults::handOffFlood()
{
    sandbox->writeSettings(ReferenceService::settingsFor(account));
    // The program gets a small descriptor limit; the flood is larger.
    struct rlimit saved = {};
    QCOMPARE(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    struct rlimit small = saved;
    small.rlim_cur = 256;
    QCOMPARE(::setrlimit(RLIMIT_NOFILE, &small), 0);
    newProgram();
    program->start();
    QCOMPARE(::setrlimit(RLIMIT_NOFILE, &saved), 0);
    window = x.waitForWindow(program->pid(), "Sorvant Traylet");
    QVERIFY(window);
    QTRY_COMPARE(service->actions().size(), 4);
    const QString path = socketPath();
    QVERIFY(!path.isEmpty());

    std::vector<std::unique_ptr<QLocalSocket>> flood;
    for (int i = 0; i < 400; ++i) {
        flood.push_back(std::make_unique<QLocalSocket>());
        flood.back()->connectToServer(path);
        QVERIFY(flood.back()->waitForConnected(3000));
    }
    QCOMPARE(Traylet::runOnce(sandbox->environment()), 0);
    QTRY_COMPARE(service->actions().count("profile"), 2);
    QVERIFY(QFileInfo::exists(path));
    flood.clear();
    QCOMPARE(Traylet::runOnce(sandbox->environment()), 0);
    QTRY_COMPARE(service->actions().count("profile"), 3);
    endProgram();
}

void TestFaults::bindsRefused_data()
{
    QTest::addColumn<QString>("fault");
    QTest::newRow("symlinks planted by another user") << "symlinks";
    QTest::newRow("read-only etmain") << "read-only";
    QTest::newRow("configuration over 1 MiB") << "huge";
}

// Binds that cannot be written safely are not written, and a balloon says so;
// files the links point at stay as they were.
void TestFaults::bindsRefused()
{
    QFETCH(QString, fault);
    const QString game = sandbox->home() + "/game";
    const QString etmain = game + "/etmain";
    const QString config = etmain + "/autoexec.cfg";
    QVERIFY(QDir().mkpath(etmain));
    QVariantMap settings = ReferenceService::settingsFor(account);
    settings["ETFolder"] = game;
    settings["CFGFile"] = config;
    sandbox->writeSettings(settings);
    const QString bashrc = sandbox->home() + "/.bashrc";
    const QString profile = sandbox->home() + "/.profile";
    for (const QString &path : {bashrc, profile}) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("export KEEP=1\n");
    }
    if (fault == "huge") {
        QFile file(config);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.resize(3 * 1024 * 1024 / 2));
    }

    QString launcher;
    QStringList arguments;
    if (fault == "huge") {
        launcher = QStringLiteral(TRAYLET_PROGRAM);
    } else {
        if (!asAnotherUser(&launcher, &arguments))
            QSKIP("needs setpriv to run as another user");
        if (::geteuid() == 0) {
            // The game folder belongs to someone else: writable by all, or by its owner only.
            QCOMPARE(QProcess::execute("chown", {"-R", "0:0", game}), 0);
            QCOMPARE(::chmod(QFile::encodeName(etmain).constData(), fault == "symlinks" ? 0777 : 0755), 0);
        } else {
            QCOMPARE(::chmod(QFile::encodeName(etmain).constData(), 0555), 0);
        }
        if (fault == "symlinks") {
            QVERIFY(QFile::link(bashrc, etmain + "/Sorvant.cfg"));
            QVERIFY(QFile::link(profile, config));
        }
    }
    const qint64 configSize = QFileInfo(config).size();

    startProgram(launcher, arguments);
    QTRY_VERIFY(x.balloonShown(program->pid()));
    QVERIFY(program->isRunning());
    for (const QString &path : {bashrc, profile}) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("export KEEP=1\n"));
    }
    QCOMPARE(QFileInfo(config).size(), configSize);
    if (fault != "symlinks")
        QVERIFY(!QFileInfo::exists(etmain + "/Sorvant.cfg"));
    endProgram();
}

namespace {

// An X server of the test's own, apart from the fixture's; ended by its pid.
class PrivateXvfb {
public:
    PrivateXvfb()
    {
        m_process.start(QStringLiteral("Xvfb"), {"-displayfd", "1", "-nolisten", "tcp", "-screen", "0", "640x480x24"});
        QByteArray number;
        while (!number.endsWith('\n') && m_process.waitForReadyRead(10000))
            number += m_process.readAllStandardOutput();
        if (!number.trimmed().isEmpty())
            m_display = QLatin1Char(':') + QString::fromLatin1(number.trimmed());
    }
    ~PrivateXvfb() { kill(); }
    QString display() const { return m_display; }
    void kill()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        ::kill(pid_t(m_process.processId()), SIGKILL);
        m_process.waitForFinished(5000);
    }

private:
    QProcess m_process;
    QString m_display;
};

} // namespace

void TestFaults::xServerGone_data()
{
    QTest::addColumn<int>("run");
    // It crashed in about half the runs: a few runs each time.
    for (int run = 1; run <= 4; ++run)
        QTest::addRow("X server killed, run %d", run) << run;
}

// The X server dies under the running program: it ends with an exit status,
// not a signal, and nothing is reported by the sanitizers.
void TestFaults::xServerGone()
{
    if (QStandardPaths::findExecutable("Xvfb").isEmpty())
        QSKIP("needs Xvfb");
    PrivateXvfb server;
    QVERIFY(!server.display().isEmpty());
    sandbox->setVariable("DISPLAY", server.display());
    sandbox->writeSettings(ReferenceService::settingsFor(account));
    newProgram();
    program->start();
    // The profile check goes out once the window is up and the hook module watches.
    QTRY_COMPARE_WITH_TIMEOUT(service->actions().size(), 4, 15000);
    QVERIFY(program->isRunning());

    server.kill();
    QVERIFY(program->waitForExit(10000));
    const QByteArray output = program->output();
    QCOMPARE(program->exitStatus(), QProcess::NormalExit);
    QVERIFY2(!output.contains("Sanitizer"), output.constData());
}

// "-display" names the fixture's display while DISPLAY names another server:
// the hotkeys are those pressed where the program's windows are.
void TestFaults::hotkeysOnTheProgramsDisplay()
{
    if (QStandardPaths::findExecutable("Xvfb").isEmpty())
        QSKIP("needs Xvfb");
    PrivateXvfb other;
    QVERIFY(!other.display().isEmpty());
    const QString display = qEnvironmentVariable("DISPLAY");
    sandbox->setVariable("DISPLAY", other.display());
    sandbox->writeSettings(ReferenceService::settingsFor(account));
    startProgram(QStringLiteral(TRAYLET_PROGRAM), {"-display", display});
    QTRY_COMPARE(service->actions(), (QStringList {"profile", "status", "name", "rate"}));
    QVERIFY(xdo::key("ctrl+F7"));
    QTRY_COMPARE(service->actions().count("lock"), 1);
    endProgram();
}

QTEST_GUILESS_MAIN(TestFaults)
#include "tst_faults.moc"
