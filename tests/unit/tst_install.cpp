/*
 * Stages the build with `cmake --install` into a temporary prefix, then inspects what landed
 * there: the files themselves, the launcher and metadata through their validators, and the program
 * by starting it. Qt Test calls initTestCase() first and runs no other test if it fails, so the
 * later ones can count on a staged tree. They share that prefix and pass nothing else to one
 * another. A _data() function feeds its rows to the test it is named after.
 */
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

// The tree `cmake --install` stages, as a package or a player's own prefix gets it.
class TestInstall : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void tree_data();
    void tree();
    void launcherAndMetadataValidate_data();
    void launcherAndMetadataValidate();
    void programFindsItsModule();

private:
    static QString run(const QString &program, const QStringList &arguments, int *exitCode);
    QTemporaryDir prefix;
};

// Returns the program's output and sets *exitCode, with -1 for a crash. If the program does not
// start or takes over 60 seconds, *exitCode is left as it was, so callers must set it to a failing
// value such as -1 beforehand.
QString TestInstall::run(const QString &program, const QStringList &arguments, int *exitCode)
{
    QProcess process;
    // Error output is merged in, so that a failing check can print it and the validators' remarks
    // can be scanned wherever they are written.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForFinished(60000))
        return QStringLiteral("did not finish");
    *exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return QString::fromLocal8Bit(process.readAll());
}

void TestInstall::initTestCase()
{
    int exitCode = -1;
    const QString output =
        run(QStringLiteral("cmake"), {"--install", TRAYLET_BUILD_DIR, "--prefix", prefix.path()}, &exitCode);
    QVERIFY2(exitCode == 0, qPrintable(output));
}

void TestInstall::tree_data()
{
    QTest::addColumn<QString>("path");
    QTest::newRow("program") << "bin/sorvant-traylet";
    // The TRAYLET_ macros in these rows must be string literals, as they are joined to their
    // neighbours at compile time. The joined path must be relative, because
    // QTemporaryDir::filePath() refuses absolute ones.
    QTest::newRow("module, in its private folder") << TRAYLET_MODULE_DIR "/libStrikey.so";
    QTest::newRow("game log relay, in the module's folder") << TRAYLET_MODULE_DIR "/traylet-gamelog";
    QTest::newRow("launcher") << "share/applications/" TRAYLET_APP_ID ".desktop";
    QTest::newRow("metadata") << "share/metainfo/" TRAYLET_APP_ID ".metainfo.xml";
    QTest::newRow("manual page") << "share/man/man1/sorvant-traylet.1.gz";
    QTest::newRow("copyright") << "share/doc/sorvant-traylet/copyright";
    QTest::newRow("scalable icon") << "share/icons/hicolor/scalable/apps/sorvant-traylet.svg";
    for (const int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        const QString path = QStringLiteral("share/icons/hicolor/%1x%1/apps/sorvant-traylet.png").arg(size);
        QTest::newRow(qPrintable(path)) << path;
    }
}

void TestInstall::tree()
{
    QFETCH(QString, path);
    const QFileInfo file(prefix.filePath(path));
    QVERIFY2(file.isFile() && file.size() > 0, qPrintable(path));
    if (path.endsWith(QLatin1String(".png"))) {
        // Each icon is drawn at the size its folder names.
        const QString size = path.section(QLatin1Char('/'), 3, 3);
        // Section 3, counted from 0, of share/icons/hicolor/48x48/apps/... is "48x48". An image
        // that cannot be read has size 0x0 and so fails here too.
        QImage image(file.filePath());
        QCOMPARE(QStringLiteral("%1x%2").arg(image.width()).arg(image.height()), size);
    }
    // Nothing lands on the library search path.
    QVERIFY(!QFileInfo::exists(prefix.filePath("lib/libStrikey.so")));
}

void TestInstall::launcherAndMetadataValidate_data()
{
    QTest::addColumn<QString>("validator");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("file");
    QTest::newRow("desktop-file-validate")
        << "desktop-file-validate" << QStringList() << "share/applications/" TRAYLET_APP_ID ".desktop";
    QTest::newRow("appstreamcli") << "appstreamcli" << QStringList {"validate", "--no-net", "--pedantic"}
                                  << "share/metainfo/" TRAYLET_APP_ID ".metainfo.xml";
}

void TestInstall::launcherAndMetadataValidate()
{
    QFETCH(QString, validator);
    QFETCH(QStringList, arguments);
    QFETCH(QString, file);
    if (QStandardPaths::findExecutable(validator).isEmpty())
        QSKIP("validator not installed (tools/setup.sh installs it)");
    int exitCode = -1;
    // The file goes last, after the row's options; the append changes only this test's fetched
    // copy of the list.
    const QString output = run(validator, arguments << prefix.filePath(file), &exitCode);
    QVERIFY2(exitCode == 0, qPrintable(output));
    // No error, warning or pedantic remark; desktop-file-validate's hints are no faults.
    for (const QString &line : output.split(QLatin1Char('\n'))) {
        QVERIFY2(!line.contains(QLatin1String("error")) && !line.contains(QLatin1String("warning"))
                     && !line.startsWith(QLatin1String("P:")) && !line.startsWith(QLatin1String("W:"))
                     && !line.startsWith(QLatin1String("E:")) && !line.startsWith(QLatin1String("I:")),
                 qPrintable(line));
    }
}

void TestInstall::programFindsItsModule()
{
    // What the installed program looks for, from where it lies: --version and
    // --help answer without a display.
    int exitCode = -1;
    const QString program = prefix.filePath("bin/sorvant-traylet");
    // run() is not used here, because this call needs its own environment and standard output kept
    // apart from error output for the exact comparison below.
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    process.setProcessEnvironment(environment);
    process.start(program, {"--version"});
    QVERIFY(process.waitForFinished(10000));
    QCOMPARE(process.exitCode(), 0);
    QCOMPARE(process.readAllStandardOutput(), QByteArray("sorvant-traylet " TRAYLET_VERSION "\n"));
    const QString help = run(program, {"--help"}, &exitCode);
    QCOMPARE(exitCode, 0);
    QVERIFY(help.startsWith(QLatin1String("Usage: sorvant-traylet")));
    // cleanPath() folds `..` steps by text alone, so bin/../lib/x becomes lib/x without a look at
    // the disk.
    const QString module = QDir::cleanPath(prefix.filePath("bin/" TRAYLET_MODULE_DIR_FROM_BIN "/libStrikey.so"));
    QVERIFY2(QFileInfo(module).isFile(), qPrintable(module));
}

// A QCoreApplication is enough for these tests, so they need no display.
QTEST_GUILESS_MAIN(TestInstall)
#include "tst_install.moc"
