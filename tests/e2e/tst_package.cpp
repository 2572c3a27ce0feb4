#include "desktop.h"

#include <QDirIterator>
#include <QtTest>

#include <memory>
#include <unistd.h>

// The .deb as a player installs it: lintian, dpkg -i, the installed program
// with its hotkeys and links, dpkg -r. Run by tools/test.sh, which builds the
// package first and names it in $TRAYLET_DEB.
class TestPackage : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void lintianIsClean();
    void installedProgramWorksAndLeavesNothing();

private:
    static int run(const QString &program, const QStringList &arguments, QString *output = nullptr,
                   const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment());
    static bool installed();

    QString deb;
    XSession x;
};

int TestPackage::run(const QString &program, const QStringList &arguments, QString *output,
                     const QProcessEnvironment &environment)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForFinished(120000))
        return -1;
    if (output)
        *output = QString::fromLocal8Bit(process.readAll());
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

bool TestPackage::installed()
{
    QString status;
    return run("dpkg-query", {"-W", "-f=${Status}", "sorvant-traylet"}, &status) == 0
        && status.contains(QLatin1String("install ok installed"));
}

void TestPackage::initTestCase()
{
    deb = qEnvironmentVariable("TRAYLET_DEB");
    if (deb.isEmpty())
        QSKIP("set TRAYLET_DEB to a package built by tools/package.sh (tools/test.sh does)");
    QVERIFY(QFileInfo(deb).isFile());
    if (::geteuid() != 0)
        QSKIP("installing a package needs root");
    QVERIFY(x.isOpen());
    QVERIFY(x.waitForTrayHost());
    // A package left by an interrupted run would hide what this one installs.
    if (installed())
        QCOMPARE(run("dpkg", {"-r", "sorvant-traylet"}), 0);
}

void TestPackage::cleanupTestCase()
{
    if (!deb.isEmpty() && installed())
        run("dpkg", {"-r", "sorvant-traylet"});
}

void TestPackage::lintianIsClean()
{
    QString output;
    QCOMPARE(run("lintian", {deb}, &output), 0);
    for (const QString &line : output.split(QLatin1Char('\n')))
        QVERIFY2(!line.startsWith(QLatin1String("E:")) && !line.startsWith(QLatin1String("W:")), qPrintable(line));
}

void TestPackage::installedProgramWorksAndLeavesNothing()
{
    QString output;
    QVERIFY2(run("dpkg", {"-i", deb}, &output) == 0, qPrintable(output));
    QVERIFY(QFileInfo("/usr/bin/sorvant-traylet").isExecutable());

    const ReferenceService::Account account {"player1", "p-17", "secret", "Fritz", "31.5"};
    ReferenceService service({account});
    QVERIFY(service.isRunning());
    Sandbox sandbox;
    sandbox.setServiceUrl(service.url());
    sandbox.writeSettings(ReferenceService::settingsFor(account));
    {
        Traylet program(sandbox, QStringLiteral("/usr/bin/sorvant-traylet"));
        program.start();
        const WindowId window = x.waitForWindow(program.pid(), "Sorvant Traylet");
        QVERIFY(window);
        QTRY_COMPARE(service.actions().size(), 4);

        // The launcher names the window's class, so docks group the window under it.
        QFile launcher("/usr/share/applications/" TRAYLET_APP_ID ".desktop");
        QVERIFY(launcher.open(QIODevice::ReadOnly));
        const QByteArray launcherText = launcher.readAll();
        const int at = launcherText.indexOf("\nStartupWMClass=");
        QVERIFY(at > 0);
        const QByteArray wmClass = launcherText.mid(at + 16).split('\n').first();
        QCOMPARE(run("xprop", {"-id", QString::number(window), "WM_CLASS"}, &output), 0);
        QVERIFY2(output.trimmed().endsWith(", \"" + QString::fromLatin1(wmClass) + '"'), qPrintable(output));

        // The installed module is found: the lock hotkey reaches the service.
        QVERIFY(xdo::key("ctrl+F7"));
        QTRY_COMPARE(service.actions().count("lock"), 1);
        xdo::run({"keyup", "ctrl", "F7"});

        // The package's own launcher handles the links; no entry of the user's does.
        QFile list(sandbox.configHome() + "/mimeapps.list");
        QVERIFY(list.open(QIODevice::ReadOnly));
        QVERIFY(list.readAll().contains("x-scheme-handler/sorvant=" TRAYLET_APP_ID ".desktop;"));
        QVERIFY(!QFileInfo::exists(sandbox.dataHome() + "/applications/sorvant-traylet.desktop"));

        // A link opened as a browser opens it reaches the running program: it checks the profile again.
        QProcessEnvironment environment = sandbox.environment();
        environment.remove("BROWSER");
        QVERIFY2(run("xdg-open", {"sorvant://server=127.0.0.1:27960/"}, &output, environment) == 0, qPrintable(output));
        QTRY_COMPARE(service.actions().count("profile"), 2);
        QVERIFY(program.isRunning());
    }

    QVERIFY2(run("dpkg", {"-r", "sorvant-traylet"}, &output) == 0, qPrintable(output));
    QVERIFY(!installed());
    QString files;
    QCOMPARE(run("dpkg-deb", {"-c", deb}, &files), 0);
    for (const QString &line : files.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QString path = line.section(QLatin1String(" ./"), 1).prepend(QLatin1Char('/'));
        if (!path.endsWith(QLatin1Char('/')))
            QVERIFY2(!QFileInfo::exists(path), qPrintable(path)); // shared folders such as /usr/bin stay
    }
    QVERIFY(!QFileInfo::exists("/usr/lib/x86_64-linux-gnu/sorvant-traylet"));
    // Nothing of the user's still points at the removed program.
    QDirIterator entries(sandbox.home(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (entries.hasNext()) {
        QFile entry(entries.next());
        if (entry.fileName().endsWith(QLatin1String(".desktop")) && entry.open(QIODevice::ReadOnly))
            QVERIFY2(!entry.readAll().contains("/usr/bin/sorvant-traylet"), qPrintable(entry.fileName()));
    }
}

QTEST_GUILESS_MAIN(TestPackage)
#include "tst_package.moc"
