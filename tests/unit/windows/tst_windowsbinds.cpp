/*
 * Checks the binds writer on Windows: the files it leaves, the targets it must refuse and the
 * reparse tags that count as links. The ordinary rows and their check come from the support
 * header, while refused() builds one obstacle per row in a temporary folder, calls the writer and
 * then looks for the error and for unwanted changes. QtTest calls cleanup() after each row,
 * whether it passed or not.
 */
#include "game/bindsfile.h"
#include "platform/files.h"
#include "tests/support/bindsrows.h"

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
    void reparseTags_data();
    void reparseTags();
};

void TestWindowsBinds::cleanup()
{
    // The writer leaves the configuration's folder current: Windows removes no current folder.
    QDir::setCurrent(QDir::tempPath());
}

void TestWindowsBinds::binds_data()
{
    // The argument is the line ending expected around the exec line.
    addBindsRows("\r\n");
}

void TestWindowsBinds::binds()
{
    checkBindsRow();
}

// The reason is compared with the end of the message only, so its beginning may vary.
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
    // The target of the links. Its known content shows later whether anything was written through
    // one.
    QFile target(elsewhere);
    QVERIFY(target.open(QIODevice::WriteOnly));
    target.write("untouched");
    target.close();

    // Flag 0 makes a link to a file, not to a folder. The converted strings live until the call
    // returns, so the pointers into them stay valid.
    const auto link = [&](const QString &from) {
        return CreateSymbolicLinkW(reinterpret_cast<LPCWSTR>(QDir::toNativeSeparators(from).utf16()),
                                   reinterpret_cast<LPCWSTR>(QDir::toNativeSeparators(elsewhere).utf16()), 0);
    };
    // Two rows change the path that is passed in; the others keep it and put the obstacle on disk.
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
        // One byte over the limit is the smallest size that must be refused. Resizing avoids
        // writing the content.
        QVERIFY(file.resize(MaxConfigBytes + 1));
    } else if (what == "config link" || what == "binds link") {
        const QString name = what == "config link" ? config : binds;
        if (!link(name))
            QSKIP("symbolic links cannot be made here");
        // This reads the attributes of the link itself, not of its target, so a real link shows
        // the reparse flag.
        const DWORD attributes = GetFileAttributesW(reinterpret_cast<LPCWSTR>(QDir::toNativeSeparators(name).utf16()));
        if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT))
            QSKIP("this system shows a symbolic link as the file it names (Wine does): only Windows can tell");
    } else if (what == "binds folder") {
        QVERIFY(QDir().mkpath(binds));
    }
    // Taken before the call, so that a refusal can be shown to leave the configuration unchanged.
    const QByteArray configBefore = QFileInfo(config).isFile() ? readWhole(config) : QByteArray();

    const Result<QString> written = writeBindsFiles(path);
    QVERIFY(!written);
    QVERIFY2(written.problem().endsWith(reason), qPrintable(written.problem()));
    QCOMPARE(readWhole(elsewhere), QByteArray("untouched"));
    // A linked configuration is left out, since its target was compared just above.
    if (QFileInfo(config).isFile() && !QFileInfo(config).isSymLink())
        QCOMPARE(readWhole(config), configBefore);
    // A refusal before the binds file writes none.
    if (what != "binds link" && what != "binds folder")
        QVERIFY(!QFileInfo::exists(binds));
}

// Which reparse points are links never written through: Wine makes none of
// the cloud kinds, so the decision is a table of the tags Windows documents.
void TestWindowsBinds::reparseTags_data()
{
    QTest::addColumn<quint32>("tag");
    QTest::addColumn<bool>("leadsElsewhere");
    // The tags expected to lead elsewhere have the bit 0x20000000 set, which Windows uses for
    // points that stand for another name: 0xA000000C has it, 0x9000001A does not. Cloud and
    // deduplicated files are the file itself, so refusing them would lock out players whose folder
    // is synchronised.
    QTest::newRow("symbolic link") << quint32(0xA000000C) << true;
    QTest::newRow("junction or mount point") << quint32(0xA0000003) << true;
    QTest::newRow("WSL symbolic link") << quint32(0xA000001D) << true;
    QTest::newRow("OneDrive cloud file") << quint32(0x9000001A) << false;
    QTest::newRow("cloud file, another provider") << quint32(0x9000601A) << false;
    QTest::newRow("deduplicated file") << quint32(0x80000013) << false;
    QTest::newRow("app execution alias") << quint32(0x8000001B) << false;
}

void TestWindowsBinds::reparseTags()
{
    QFETCH(quint32, tag);
    QTEST(platform::reparseTagLeadsElsewhere(tag), "leadsElsewhere");
}

// No widgets are used here, so a main without a GUI is enough.
QTEST_GUILESS_MAIN(TestWindowsBinds)
#include "tst_windowsbinds.moc"
