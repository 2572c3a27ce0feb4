#include "game/bindsfile.h"

#include <QTemporaryDir>
#include <QtTest>

#include <windows.h>

// The binds on Windows: Sorvant.cfg with LF, the exec line with CR LF,
// appended once; nothing written through a link, a folder or a huge file.
class TestWindowsBinds : public QObject {
    Q_OBJECT

private slots:
    void cleanup();
    void binds_data();
    void binds();
    void refused_data();
    void refused();
};

namespace {

const QByteArray Addition = "\r\n//Execute sorvant binds, please do not remove\r\nexec Sorvant.cfg\r\n";

QByteArray read(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

} // namespace

void TestWindowsBinds::cleanup()
{
    // The writer leaves the configuration's folder current: Windows removes no current folder.
    QDir::setCurrent(QDir::tempPath());
}

void TestWindowsBinds::binds_data()
{
    QTest::addColumn<bool>("exists");
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<int>("runs");
    QTest::addColumn<QByteArray>("after");

    QTest::newRow("no configuration yet") << false << QByteArray() << 1 << Addition;
    QTest::newRow("CR LF content, no line end")
        << true << QByteArray("seta a 1\r\nseta b 2") << 1 << QByteArray("seta a 1\r\nseta b 2") + Addition;
    QTest::newRow("bytes kept as they were")
        << true << QByteArray("bind x y\n\xff\r\n") << 1 << QByteArray("bind x y\n\xff\r\n") + Addition;
    QTest::newRow("already there with CR LF")
        << true << QByteArray("exec Sorvant.cfg\r\n") << 1 << QByteArray("exec Sorvant.cfg\r\n");
    QTest::newRow("only in a comment") << true << QByteArray("// exec Sorvant.cfg\r\n") << 1
                                       << QByteArray("// exec Sorvant.cfg\r\n") + Addition;
    QTest::newRow("run twice, added once") << true << QByteArray("a\r\n") << 2 << QByteArray("a\r\n") + Addition;
    QTest::newRow("run three times on a new file") << false << QByteArray() << 3 << Addition;
}

void TestWindowsBinds::binds()
{
    QFETCH(bool, exists);
    QFETCH(QByteArray, before);
    QFETCH(int, runs);
    QFETCH(QByteArray, after);

    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkpath("et main"));
    const QString config = dir.filePath("et main/autoexec.cfg");
    if (exists) {
        QFile file(config);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(before);
    }
    // A stale, longer binds file is replaced, never appended to.
    QFile stale(dir.filePath("et main/Sorvant.cfg"));
    QVERIFY(stale.open(QIODevice::WriteOnly));
    stale.write(QByteArray(4096, 'x'));
    stale.close();

    for (int run = 0; run < runs; ++run) {
        const Result<> written = writeBindsFiles(config);
        QVERIFY2(written, qPrintable(written.problem()));
    }
    QCOMPARE(read(dir.filePath("et main/Sorvant.cfg")),
             QByteArray("//Sorvant binds\n"
                        "seta sorvant_lock \"echo ^2Your account is locked.\"\n"
                        "seta sorvant_unlock \"echo ^2Your account is unlocked.\"\n"
                        "bind * \"vstr sorvant_lock\" \n"
                        "bind KP_STAR \"vstr sorvant_lock\"\n"
                        "bind KP_SLASH \"vstr sorvant_unlock\""));
    QCOMPARE(read(config), after);
    QCOMPARE(QDir::currentPath(), dir.filePath("et main"));
    QCOMPARE(QDir(dir.filePath("et main")).entryList(QDir::Files | QDir::Hidden).size(), 2);
}

void TestWindowsBinds::refused_data()
{
    QTest::addColumn<QString>("what");
    QTest::addColumn<QString>("reason"); // the error's end
    QTest::newRow("no path") << "empty"
                             << "no configuration file is set";
    QTest::newRow("no folder") << "no folder"
                               << "does not exist";
    QTest::newRow("configuration is a folder") << "folder"
                                               << "is not a regular file";
    QTest::newRow("configuration over 1 MiB") << "huge"
                                              << "is larger than 1 MiB";
    QTest::newRow("configuration is a link") << "config link"
                                             << "is a symbolic link";
    QTest::newRow("binds file is a link") << "binds link"
                                          << "is a symbolic link";
    QTest::newRow("binds file is a folder") << "binds folder"
                                            << "is not a regular file";
}

void TestWindowsBinds::refused()
{
    QFETCH(QString, what);
    QFETCH(QString, reason);

    QTemporaryDir dir;
    const QString config = dir.filePath("etmain/autoexec.cfg");
    const QString binds = dir.filePath("etmain/Sorvant.cfg");
    const QString elsewhere = dir.filePath("elsewhere.cfg");
    QVERIFY(QDir(dir.path()).mkpath("etmain"));
    QFile target(elsewhere);
    QVERIFY(target.open(QIODevice::WriteOnly));
    target.write("untouched");
    target.close();

    const auto link = [&](const QString &from) {
        return CreateSymbolicLinkW(reinterpret_cast<LPCWSTR>(QDir::toNativeSeparators(from).utf16()),
                                   reinterpret_cast<LPCWSTR>(QDir::toNativeSeparators(elsewhere).utf16()), 0);
    };
    QString path = config;
    if (what == "empty") {
        path.clear();
    } else if (what == "no folder") {
        path = dir.filePath("missing/autoexec.cfg");
    } else if (what == "folder") {
        QVERIFY(QDir().mkpath(config));
    } else if (what == "huge") {
        QFile file(config);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.resize(MaxConfigBytes + 1));
    } else if (what == "config link" || what == "binds link") {
        const QString name = what == "config link" ? config : binds;
        if (!link(name))
            QSKIP("symbolic links cannot be made here");
        const DWORD attributes = GetFileAttributesW(reinterpret_cast<LPCWSTR>(QDir::toNativeSeparators(name).utf16()));
        if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT))
            QSKIP("this system shows a symbolic link as the file it names (Wine does): only Windows can tell");
    } else if (what == "binds folder") {
        QVERIFY(QDir().mkpath(binds));
    }
    const QByteArray configBefore = QFileInfo(config).isFile() ? read(config) : QByteArray();

    const Result<> written = writeBindsFiles(path);
    QVERIFY(!written);
    QVERIFY2(written.problem().endsWith(reason), qPrintable(written.problem()));
    QCOMPARE(read(elsewhere), QByteArray("untouched"));
    if (QFileInfo(config).isFile() && !QFileInfo(config).isSymLink())
        QCOMPARE(read(config), configBefore);
    // A refusal before the binds file writes none.
    if (what != "binds link" && what != "binds folder")
        QVERIFY(!QFileInfo::exists(binds));
}

QTEST_GUILESS_MAIN(TestWindowsBinds)
#include "tst_windowsbinds.moc"
