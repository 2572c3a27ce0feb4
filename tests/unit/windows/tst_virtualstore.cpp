/*
 * Tests which file a 32-bit game really reads when Windows redirects its writes to the per-user
 * VirtualStore folder, and that the binds end up there. The decision, path, manifest and header
 * tests feed made-up values to pure functions. The later ones copy a built executable as ET.exe
 * into a temporary folder, set registry flags where a row asks for them, and compare the answers
 * with paths worked out here from environment variables. Each _data method fills the table that
 * its namesake fetches by column name, so names and types must agree in both.
 */
#include "game/bindsfile.h"
#include "game/virtualstore.h"
#include "settings/settings.h"
#include "settings/settingsstore.h"
#include "tests/support/bindsrows.h"

#include <QLineEdit>
#include <QTemporaryDir>
#include <QtTest>

#include <windows.h>

// Where a game that Windows virtualises reads its configuration: the decision
// from its facts, the facts read from real 32-bit and 64-bit executables and
// the registry, and the binds written into the VirtualStore twin.
class TestVirtualStore : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void decision_data();
    void decision();
    void twin_data();
    void twin();
    void manifest_data();
    void manifest();
    void imageHead_data();
    void imageHead();
    void lookUps_data();
    void lookUps();
    void write_data();
    void write();
    void settingsTip_data();
    void settingsTip();
};

namespace {

const wchar_t LayersKey[] = L"Software\\Microsoft\\Windows NT\\CurrentVersion\\AppCompatFlags\\Layers";

// The pointer borrows the string's own buffer, so the QString must outlive its use and stay
// unchanged. The cast works because wchar_t has 16 bits on Windows.
LPCWSTR wide(const QString &text)
{
    return reinterpret_cast<LPCWSTR>(text.utf16());
}

// The stand-in executables the build made; empty when a compiler was missing.
QString standIn(const QString &kind)
{
    // An unknown kind, "text" included, gives an empty string just as a missing compiler does.
    // lookUps() therefore asks for "text" before it takes an empty path as not built.
    const QMap<QString, QString> images = {{"x86", WINIMAGE_X86},
                                           {"x86-asinvoker", WINIMAGE_X86_ASINVOKER},
                                           {"x86-requireadministrator", WINIMAGE_X86_REQUIREADMINISTRATOR},
                                           {"x64", WINIMAGE_X64}};
    return images.value(kind);
}

const char NotBuilt[] = "the stand-in games were not built: i686-w64-mingw32-gcc or -windres "
                        "(gcc-mingw-w64-i686-win32, which tools/setup.sh installs) was missing";

// The game in folder: a copy of a stand-in as ET.exe, or a text file under that name.
bool placeGame(const QString &kind, const QString &folder)
{
    const QString exe = folder + "/ET.exe";
    // The file begins with the two letters of a real executable but has no headers behind them, so
    // reading it as an image has to fail.
    if (kind == "text") {
        QFile file(exe);
        return file.open(QIODevice::WriteOnly) && file.write("MZ, but no program") > 0;
    }
    // QFile::copy does not overwrite, so the folder must not hold an ET.exe yet. It also returns
    // false for an empty source path.
    return QFile::copy(standIn(kind), exe);
}

// Where a Layers key lives: the root key, and the registry view that setLayers() adds to the
// access rights. A view of 0 adds nothing.
struct Place {
    HKEY root;
    REGSAM view;
};

// HKLM\Software exists separately for 32-bit and 64-bit programs. The flag picks one of them
// whatever the test itself was built as. Any other text, "HKCU" among them, means the current
// user's key.
Place layersPlace(const QString &where)
{
    if (where == "HKLM 64-bit view")
        return {HKEY_LOCAL_MACHINE, KEY_WOW64_64KEY};
    if (where == "HKLM 32-bit view")
        return {HKEY_LOCAL_MACHINE, KEY_WOW64_32KEY};
    return {HKEY_CURRENT_USER, 0};
}

// As Explorer's "Compatibility" tab does: a value named by the program's full path.
bool setLayers(const QString &where, const QString &program, const QString &flags)
{
    const Place place = layersPlace(where);
    HKEY key = nullptr;
    // This call opens the key or creates it, so the Layers key need not exist beforehand. Writing
    // under HKLM needs an administrator's rights on Windows.
    if (RegCreateKeyExW(place.root, LayersKey, 0, nullptr, 0, KEY_SET_VALUE | place.view, nullptr, &key, nullptr)
        != ERROR_SUCCESS)
        return false;
    // Kept in a variable because wide() points into it during the call below.
    const QString name = QDir::toNativeSeparators(program);
    // The size is in bytes and counts the closing null: "~ RUNASADMIN" has 12 characters, which
    // makes (12 + 1) * 2 = 26 bytes.
    const LONG set = RegSetValueExW(key, wide(name), 0, REG_SZ, reinterpret_cast<const BYTE *>(flags.utf16()),
                                    DWORD((flags.size() + 1) * sizeof(wchar_t)));
    // Closed before the result is looked at, so a failed write leaks no handle.
    RegCloseKey(key);
    return set == ERROR_SUCCESS;
}

// An unset variable would give an empty string and wrong paths further on; initTestCase() rules
// that out for the variables used here.
QString environmentFolder(const char *name)
{
    return QDir::toNativeSeparators(qEnvironmentVariable(name));
}

// Drops the drive letter and its colon: "C:\Program Files (x86)\ET" becomes "\Program Files
// (x86)\ET" behind the VirtualStore folder. The path must start with a drive and use backslashes
// already. It does not call virtualStoreTwin(), so the code under test is not measured against
// itself.
QString twinOf(const QString &path)
{
    return environmentFolder("LOCALAPPDATA") + "\\VirtualStore" + path.mid(2);
}

// Compared byte for byte with what writeBindsFiles() appends. The leading line break ends a last
// line that has none, as in the configuration of write_data(); without it the exec line would be
// glued to the player's last command.
const QByteArray Addition("\r\n//Execute sorvant binds, please do not remove\r\nexec Sorvant.cfg\r\n");

} // namespace

// QtTest runs this before the tests and runs none of them if it fails, so the helpers may rely on
// both variables. The identity is in place before settingsTip() makes its SettingsStore.
void TestVirtualStore::initTestCase()
{
    SettingsStore::setApplicationIdentity();
    // The test's own picture of the prefix, taken from the environment, not from the shell's known folders.
    QVERIFY2(!qEnvironmentVariable("LOCALAPPDATA").isEmpty(), "LOCALAPPDATA is not set");
    QVERIFY2(!qEnvironmentVariable("ProgramFiles(x86)").isEmpty(), "ProgramFiles(x86) is not set");
}

// A row expects true only when the path lies in a protected folder, the program is 32-bit, its
// manifest requests no level and no layer holds RUNASADMIN. Most rows break one of these
// conditions and keep the rest.
void TestVirtualStore::decision_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("x86");
    QTest::addColumn<bool>("requestsLevel");
    QTest::addColumn<QStringList>("layers");
    QTest::addColumn<bool>("virtualised");

    const QString x86Config = "C:\\Program Files (x86)\\ET\\etmain\\autoexec.cfg";
    const QStringList none;
    QTest::newRow("Program Files (x86), 32-bit without manifest") << x86Config << true << false << none << true;
    QTest::newRow("Program Files, 32-bit without manifest")
        << "C:\\Program Files\\ET\\etmain\\autoexec.cfg" << true << false << none << true;
    QTest::newRow("Windows, 32-bit without manifest")
        << "C:\\Windows\\ET\\etmain\\autoexec.cfg" << true << false << none << true;
    QTest::newRow("another case and slashes")
        << "c:/PROGRAM FILES (X86)/ET/etmain/autoexec.cfg" << true << false << none << true;
    QTest::newRow("elsewhere") << "C:\\Games\\ET\\etmain\\autoexec.cfg" << true << false << none << false;
    // The path begins with the same characters as "C:\Program Files", so a plain prefix comparison
    // would say yes. The match has to end at a folder boundary.
    QTest::newRow("look-alike prefix") << "C:\\Program Files Extra\\ET\\etmain\\autoexec.cfg" << true << false << none
                                       << false;
    QTest::newRow("another drive's Program Files")
        << "D:\\Program Files\\ET\\etmain\\autoexec.cfg" << true << false << none << false;
    QTest::newRow("32-bit with asInvoker") << x86Config << true << true << none << false;
    QTest::newRow("32-bit with requireAdministrator") << x86Config << true << true << none << false;
    QTest::newRow("64-bit without manifest") << x86Config << false << false << none << false;
    QTest::newRow("RUNASADMIN in HKCU") << x86Config << true << false << QStringList {"~ RUNASADMIN"} << false;
    // The flag stands in the second string only: each entry has to be searched, not just the
    // first.
    QTest::newRow("RUNASADMIN in HKLM, other flags in HKCU")
        << x86Config << true << false << QStringList {"~ HIGHDPIAWARE", "WIN7RTM RUNASADMIN"} << false;
    // Flags count as whole words. RUNASADMINX and NORUNASADMIN contain the flag's text but must
    // not switch virtualisation off.
    QTest::newRow("other flags only") << x86Config << true << false
                                      << QStringList {"~ HIGHDPIAWARE WIN7RTM", "RUNASADMINX", "NORUNASADMIN"} << true;
    QTest::newRow("RUNASADMIN outside Program Files")
        << "C:\\Games\\ET\\etmain\\autoexec.cfg" << true << false << QStringList {"~ RUNASADMIN"} << false;
}

void TestVirtualStore::decision()
{
    QFETCH(QString, path);
    QFETCH(bool, x86);
    QFETCH(bool, requestsLevel);
    QFETCH(QStringList, layers);

    VirtualisationFacts facts;
    facts.path = path;
    // One folder ends in a backslash and another is written with a slash, so the rows pass only if
    // the folders are normalised like the path. The row under C:\Windows, for example, has to
    // match "C:/Windows".
    facts.protectedFolders = QStringList {"C:\\Program Files", "C:\\Program Files (x86)\\", "C:/Windows"};
    facts.game.x86 = x86;
    facts.game.requestsExecutionLevel = requestsLevel;
    facts.compatLayers = layers;
    QTEST(isVirtualised(facts), "virtualised");
}

void TestVirtualStore::twin_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("localAppData");
    QTest::addColumn<QString>("twin");

    const QString local = "C:\\Users\\player\\AppData\\Local";
    QTest::newRow("under Program Files (x86)")
        << "C:\\Program Files (x86)\\ET\\etmain\\autoexec.cfg" << local
        << "C:\\Users\\player\\AppData\\Local\\VirtualStore\\Program Files (x86)\\ET\\etmain\\autoexec.cfg";
    // The drive is dropped, so D:/Windows/et.cfg and C:/Windows/et.cfg would share one twin. The
    // local folder's closing backslash must not turn into a double one.
    QTest::newRow("another drive, slashes") << "D:/Windows/et.cfg" << local + "\\"
                                            << "C:\\Users\\player\\AppData\\Local\\VirtualStore\\Windows\\et.cfg";
    // An empty result means that there is no twin, here and when the local folder is unknown.
    QTest::newRow("a share has no drive") << "\\\\server\\share\\et.cfg" << local << QString();
    QTest::newRow("no local folder") << "C:\\Program Files\\et.cfg" << QString() << QString();
}

void TestVirtualStore::twin()
{
    QFETCH(QString, path);
    QFETCH(QString, localAppData);
    QTEST(virtualStoreTwin(path, localAppData), "twin");
}

void TestVirtualStore::manifest_data()
{
    QTest::addColumn<QByteArray>("manifest");
    QTest::addColumn<bool>("requests");

    const QByteArray head = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                            "<assembly xmlns=\"urn:schemas-microsoft-com:asm.v1\" manifestVersion=\"1.0\">";
    // Here %1 is a plain marker that the rows replace with the level's name.
    const QByteArray level = "<trustInfo xmlns=\"urn:schemas-microsoft-com:asm.v3\"><security><requestedPrivileges>"
                             "<requestedExecutionLevel level=\"%1\" uiAccess=\"false\"/>"
                             "</requestedPrivileges></security></trustInfo>";
    QTest::newRow("none") << QByteArray() << false;
    // asInvoker asks for no extra rights and still counts: what matters is that a level is stated,
    // not which one.
    QTest::newRow("asInvoker") << QByteArray(head + QByteArray(level).replace("%1", "asInvoker") + "</assembly>")
                               << true;
    // This manifest starts with the UTF-8 byte order mark, which must not keep it from being
    // parsed.
    QTest::newRow("requireAdministrator")
        << QByteArray("\xef\xbb\xbf" + head + QByteArray(level).replace("%1", "requireAdministrator") + "</assembly>")
        << true;
    // A manifest alone does not end virtualisation; without a requested level the answer stays
    // false.
    QTest::newRow("compatibility only") << QByteArray(
        head
        + "<compatibility xmlns=\"urn:schemas-microsoft-com:compatibility.v1\"><application>"
          "<supportedOS Id=\"{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}\"/></application></compatibility>"
          "</assembly>") << false;
    // A text search would find the element here. Only reading the XML tells a comment from a real
    // element.
    QTest::newRow("only in a comment") << QByteArray(
        head + "<!-- <requestedExecutionLevel level=\"asInvoker\"/> --></assembly>")
                                       << false;
    QTest::newRow("not XML") << QByteArray("requestedExecutionLevel") << false;
}

void TestVirtualStore::manifest()
{
    QFETCH(QByteArray, manifest);
    QTEST(manifestRequestsExecutionLevel(manifest), "requests");
}

// Heads that end too soon or point past themselves: never read beyond the bytes given.
void TestVirtualStore::imageHead_data()
{
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<int>("machine");

    // A minimal header of 256 zero bytes with the needed fields patched in. The other images are
    // copies of it with a byte or two changed, so a change here reaches the rows built from it.
    QByteArray image(0x100, '\0');
    image.replace(0, 2, "MZ");
    // The little-endian number at 0x3c tells where the PE signature starts, here 0x80.
    image[0x3c] = char(0x80);
    image.replace(0x80, 4, QByteArray("PE\0\0", 4));
    // The machine field follows the four signature bytes. 0x4c and 0x01 read as 0x014c, i386.
    image[0x84] = char(0x4c);
    image[0x85] = char(0x01);
    image[0x94] = char(0xe0); // the optional header's size
    // The optional header starts behind the signature and the 20-byte file header: 0x80 + 4 + 20 =
    // 0x98. Its magic is 0x010b for PE32, and 0x020b for PE32+ in the copy below.
    image[0x98] = char(0x0b);
    image[0x99] = char(0x01);
    QByteArray pe32Plus = image;
    pe32Plus[0x99] = char(0x02);
    QByteArray amd64 = pe32Plus;
    amd64[0x84] = char(0x64);
    amd64[0x85] = char(0x86);
    // The signature would start at 0xff, the last byte of 0x100, so three of its four bytes lie
    // outside.
    QByteArray pastTheEnd = image;
    pastTheEnd[0x3c] = char(0xff);
    // Setting the highest byte makes the offset 0x80000080. Read as a signed 32-bit number it is
    // negative, so a bounds check that uses such a type could let it pass.
    QByteArray farAway = image;
    farAway[0x3f] = char(0x80);
    QByteArray noSignature = image;
    noSignature[0x81] = 'X';

    QTest::newRow("PE32 for i386") << image << int(ImageMachine::X86);
    // The machine says i386 but the magic does not fit it: both have to agree before an image
    // counts as X86.
    QTest::newRow("PE32+ for i386") << pe32Plus << int(ImageMachine::Other);
    QTest::newRow("PE32+ for AMD64") << amd64 << int(ImageMachine::Other);
    QTest::newRow("empty") << QByteArray() << int(ImageMachine::NotAnImage);
    QTest::newRow("MZ only") << QByteArray("MZ") << int(ImageMachine::NotAnImage);
    // Keeps the bytes 0 to 0x98, which is the first half of the two-byte magic. A reader that
    // checks only for the magic's start would read one byte too far.
    QTest::newRow("cut before the magic") << image.left(0x99) << int(ImageMachine::NotAnImage);
    QTest::newRow("headers past the end") << pastTheEnd << int(ImageMachine::NotAnImage);
    QTest::newRow("offset far away") << farAway << int(ImageMachine::NotAnImage);
    QTest::newRow("no PE signature") << noSignature << int(ImageMachine::NotAnImage);
}

void TestVirtualStore::imageHead()
{
    QFETCH(QByteArray, head);
    // Compared as int because the column holds the enum's value as an int.
    QTEST(int(imageMachine(head)), "machine");
}

// The real look-ups: headers and manifests of real executables, the
// compatibility flags where Explorer and an administrator write them.
void TestVirtualStore::lookUps_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("where"); // the Layers value's place; empty: none
    QTest::addColumn<QString>("flags");
    QTest::addColumn<bool>("readable");
    QTest::addColumn<bool>("x86");
    QTest::addColumn<bool>("requestsLevel");
    QTest::addColumn<bool>("virtualised");

    QTest::newRow("32-bit without manifest") << "x86"
                                             << ""
                                             << "" << true << true << false << true;
    QTest::newRow("32-bit with asInvoker") << "x86-asinvoker"
                                           << ""
                                           << "" << true << true << true << false;
    QTest::newRow("32-bit with requireAdministrator") << "x86-requireadministrator"
                                                      << ""
                                                      << "" << true << true << true << false;
    QTest::newRow("64-bit") << "x64"
                            << ""
                            << "" << true << false << false << false;
    QTest::newRow("RUNASADMIN in HKCU") << "x86"
                                        << "HKCU"
                                        << "~ RUNASADMIN" << true << true << false << false;
    // The flag is written to one HKLM view at a time, so this row and the next fail if the look-up
    // reads only the view of its own build.
    QTest::newRow("RUNASADMIN in HKLM's 64-bit view") << "x86"
                                                      << "HKLM 64-bit view"
                                                      << "~ RUNASADMIN" << true << true << false << false;
    QTest::newRow("RUNASADMIN in HKLM's 32-bit view") << "x86"
                                                      << "HKLM 32-bit view"
                                                      << "RUNASADMIN WIN7RTM" << true << true << false << false;
    QTest::newRow("other flags in HKCU") << "x86"
                                         << "HKCU"
                                         << "~ HIGHDPIAWARE" << true << true << false << true;
    // With readable false the x86 and requestsLevel columns are not compared. A program that
    // cannot be read leaves the path as it is.
    QTest::newRow("not a program") << "text"
                                   << ""
                                   << "" << false << false << false << false;
}

// Checks the facts one by one before the final answer, so a failure shows whether the image, the
// flags or the decision went wrong.
void TestVirtualStore::lookUps()
{
    QFETCH(QString, kind);
    QFETCH(QString, where);
    QFETCH(QString, flags);
    QFETCH(bool, readable);
    QFETCH(bool, virtualised);

    QVERIFY2(kind == "text" || !standIn(kind).isEmpty(), NotBuilt);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    QVERIFY(placeGame(kind, folder.path()));
    const QString program = folder.filePath("ET.exe");
    if (!where.isEmpty())
        QVERIFY(setLayers(where, program, flags));

    const Result<GameImage> image = readGameImage(program);
    QCOMPARE(image.ok(), readable);
    if (readable) {
        QTEST(image.value().x86, "x86");
        QTEST(image.value().requestsExecutionLevel, "requestsLevel");
    }
    const QStringList layers = readCompatLayers(program);
    // The one value set must come back once and unchanged, although several places are searched;
    // with none set the list is empty.
    QCOMPARE(layers, where.isEmpty() ? QStringList() : QStringList {flags});

    // The test makes no file at this path: the answer has to come from the path and the program's
    // facts.
    const QString config = environmentFolder("ProgramFiles(x86)") + "\\ET\\etmain\\autoexec.cfg";
    QCOMPARE(fileGameReads(config, program), virtualised ? twinOf(config) : config);
    // Outside the protected folders the file is always itself.
    const QString elsewhere = QDir::toNativeSeparators(folder.filePath("etmain/autoexec.cfg"));
    QCOMPARE(fileGameReads(elsewhere, program), elsewhere);
}

void TestVirtualStore::write_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("runAsAdmin");
    QTest::addColumn<QByteArray>("config"); // the real configuration's bytes; null: none
    QTest::addColumn<QByteArray>("twin"); // the twin's bytes before; null: none
    QTest::addColumn<bool>("virtualised");
    QTest::addColumn<QByteArray>("after"); // the configuration written, twin or real

    // The byte 0xff is not valid UTF-8, so it survives only if the configuration is copied as
    // bytes and not as decoded text. The last line has no line break.
    const QByteArray real("seta real 1\r\nbind x \"say \xff\"");
    const QByteArray realRun = real + Addition;
    QTest::newRow("twin made from the configuration") << "x86" << false << real << QByteArray() << true << realRun;
    QTest::newRow("no configuration yet") << "x86" << false << QByteArray() << QByteArray() << true << Addition;
    // An existing twin is what the game reads, so it is extended and not replaced by the real
    // configuration.
    QTest::newRow("the game's twin is kept")
        << "x86" << false << real << QByteArray("seta twin 2\r\n") << true << QByteArray("seta twin 2\r\n" + Addition);
    // The exec line is already there, so the twin must stay as it is.
    QTest::newRow("the twin already runs the binds")
        << "x86" << false << real << QByteArray("exec Sorvant.cfg\r\n") << true << QByteArray("exec Sorvant.cfg\r\n");
    QTest::newRow("requireAdministrator writes the real file")
        << "x86-requireadministrator" << false << real << QByteArray() << false << realRun;
    QTest::newRow("RUNASADMIN writes the real file") << "x86" << true << real << QByteArray() << false << realRun;
    QTest::newRow("64-bit writes the real file") << "x64" << false << real << QByteArray() << false << realRun;
}

// Places a game with the row's files, writes the binds twice, then checks both locations: the one
// the game reads has the new content and the other is untouched.
void TestVirtualStore::write()
{
    QFETCH(QString, kind);
    QFETCH(bool, runAsAdmin);
    QFETCH(QByteArray, config);
    QFETCH(QByteArray, twin);
    QFETCH(bool, virtualised);
    QFETCH(QByteArray, after);

    QVERIFY2(!standIn(kind).isEmpty(), NotBuilt);
    // Wine lets anyone write under Program Files: the game's folder is made there.
    QTemporaryDir game(qEnvironmentVariable("ProgramFiles(x86)") + "/traylet-XXXXXX");
    QVERIFY(game.isValid());
    QVERIFY(QDir(game.path()).mkpath("etmain"));
    QVERIFY(placeGame(kind, game.path()));
    const QString program = game.filePath("ET.exe");
    if (runAsAdmin)
        QVERIFY(setLayers("HKCU", program, "~ RUNASADMIN"));
    // Backslashes are needed before twinOf() and for the comparison with the path that
    // writeBindsFiles() returns.
    const QString realConfig = QDir::toNativeSeparators(game.filePath("etmain/autoexec.cfg"));
    const QString realBinds = QDir::toNativeSeparators(game.filePath("etmain/Sorvant.cfg"));
    const QString twinConfig = twinOf(realConfig);
    const QString twinBinds = twinOf(realBinds);
    const QString twinGame = twinOf(QDir::toNativeSeparators(game.path()));
    // Makes the parent folders first, since the twin's do not exist yet. The file is closed when
    // the lambda returns, so the bytes are on disk before the writer reads them.
    const auto writeFile = [](const QString &path, const QByteArray &bytes) {
        QFile file(path);
        return QDir().mkpath(QFileInfo(path).absolutePath()) && file.open(QIODevice::WriteOnly)
            && file.write(bytes) == bytes.size();
    };
    // isNull() and not isEmpty(): a null array stands for no file, while an empty one would make
    // an empty file.
    if (!config.isNull())
        QVERIFY(writeFile(realConfig, config));
    if (!twin.isNull())
        QVERIFY(writeFile(twinConfig, twin));

    QByteArray firstTime;
    for (int run = 0; run < 2; ++run) {
        const Result<QString> written = writeBindsFiles(realConfig, program);
        QVERIFY2(written, qPrintable(written.problem()));
        QCOMPARE(written.value(), virtualised ? twinConfig : realConfig);
        // A second write appends nothing.
        if (run == 0)
            firstTime = readWhole(written.value());
        else
            QCOMPARE(readWhole(written.value()), firstTime);
    }
    // Windows removes no current folder: leave it before the folders go.
    QDir::setCurrent(QDir::tempPath());

    const QByteArray binds = QByteArray(BindsFileContent);
    if (virtualised) {
        QCOMPARE(readWhole(twinConfig), after);
        QCOMPARE(readWhole(twinBinds), binds);
        // The real files stay as they were.
        QCOMPARE(QFileInfo::exists(realConfig), !config.isNull());
        if (!config.isNull())
            QCOMPARE(readWhole(realConfig), config);
        // The binds file goes beside the configuration that was written, so the real folder must
        // not get one.
        QVERIFY(!QFileInfo::exists(realBinds));
    } else {
        QCOMPARE(readWhole(realConfig), after);
        QCOMPARE(readWhole(realBinds), binds);
        QVERIFY(!QFileInfo::exists(twinGame));
    }
    // The twin lies outside the temporary folder and is not removed with it. For rows without a
    // twin this still succeeds, because removing a folder that does not exist counts as success.
    QVERIFY(QDir(twinGame).removeRecursively());
}

// The settings window names the twin in the "CFG File" tip when the game reads that.
void TestVirtualStore::settingsTip_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("underProgramFiles");
    QTest::addColumn<bool>("namesTwin");

    QTest::newRow("32-bit without manifest") << "x86" << true << true;
    // The same program as above with its folder under the temporary path: only the place differs,
    // and the tip must stay empty.
    QTest::newRow("32-bit, configuration elsewhere") << "x86" << false << false;
    QTest::newRow("requireAdministrator") << "x86-requireadministrator" << true << false;
}

void TestVirtualStore::settingsTip()
{
    QFETCH(QString, kind);
    QFETCH(bool, underProgramFiles);
    QFETCH(bool, namesTwin);

    QVERIFY2(!standIn(kind).isEmpty(), NotBuilt);
    QTemporaryDir game(underProgramFiles ? qEnvironmentVariable("ProgramFiles(x86)") + "/traylet-XXXXXX"
                                         : QDir::tempPath() + "/traylet-XXXXXX");
    QVERIFY(game.isValid());
    QVERIFY(placeGame(kind, game.path()));
    const QString config = QDir::toNativeSeparators(game.filePath("etmain/autoexec.cfg"));

    SettingsStore store;
    Settings settings(store);
    // The fields are found by object name, so renaming them in the window makes the check below
    // fail.
    auto *cfg = settings.findChild<QLineEdit *>("cfgLineEdit");
    auto *folder = settings.findChild<QLineEdit *>("etLineEdit");
    QVERIFY(cfg && folder);
    cfg->setText(config);
    // No game folder yet: no game, and the file is itself.
    QCOMPARE(cfg->toolTip(), QString());
    // Only the folder field changes here, yet the tip of the configuration field has to follow.
    folder->setText(game.path());
    if (namesTwin)
        QVERIFY2(cfg->toolTip().contains(twinOf(config)), qPrintable(cfg->toolTip()));
    else
        QCOMPARE(cfg->toolTip(), QString());
}

// This main creates a full GUI application, which the settings window's widgets need.
QTEST_MAIN(TestVirtualStore)
#include "tst_virtualstore.moc"
