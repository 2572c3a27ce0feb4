/*
 * Checks how the settings, the autostart entry and the link scheme land in the Windows registry by
 * writing through one side and reading through another. What the program saves is read with Win32
 * calls or QSettings, and what a test plants is loaded by a new SettingsStore. init() empties the
 * Sorvant key and drops the Run value before each test row, so rows share no stored settings. All
 * of it works on the real HKEY_CURRENT_USER of whoever runs it, so a run wipes that user's stored
 * settings.
 */
#include "hotkeys/keylist.h"
#include "platform/desktopentry.h"
#include "settings/passwordprotection.h"
#include "settings/settingsstore.h"

#include <QtTest>

#include <windows.h>

#include <dpapi.h>

#include <memory>

// The store in the registry under HKEY_CURRENT_USER\Software\Sorvant\Traylet,
// the Run value and the link scheme, read back through the registry itself.
class TestRegistryStore : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void storeIsTheRegistryKey();
    void damagedKeySetAside_data();
    void damagedKeySetAside();
    void roundTrip();
    void valueTypes_data();
    void valueTypes();
    void hotkeySoundsAsStored_data();
    void hotkeySoundsAsStored();
    void passwordNeverInClear_data();
    void passwordNeverInClear();
    void plainPasswordIsSealedOnLoad();
    void unreadablePassword_data();
    void unreadablePassword();
    void runValue();
    void runValueDisabledInTaskManager();
    void linkScheme_data();
    void linkScheme();

private:
    // Reads below HKEY_CURRENT_USER only. An empty result stands for a missing value or a failed
    // call as well as for a value of no bytes; type may be null when the caller does not need it.
    static QByteArray raw(const wchar_t *key, const QString &name, DWORD *type = nullptr);
    // The store's fields are filled as soon as it is constructed, so a new one from each call
    // shows what the registry holds and not what an earlier object remembers.
    std::unique_ptr<SettingsStore> make() { return std::make_unique<SettingsStore>(); }
    static SettingsStore::Form fullForm();
};

namespace {

// Spelled out here and not taken from SettingsStore, so the tests notice if the program starts to
// store elsewhere.
const wchar_t StoreKey[] = L"Software\\Sorvant\\Traylet";

} // namespace

void TestRegistryStore::initTestCase()
{
    // A QSettings built without arguments, as several tests use it, finds its key through the
    // application's organization and name. These must be set before the first test.
    SettingsStore::setApplicationIdentity();
}

void TestRegistryStore::init()
{
    // Clearing the parent key and not just Traylet also removes the Traylet.damaged- keys that
    // damagedKeySetAside() leaves behind.
    QSettings(QStringLiteral("HKEY_CURRENT_USER\\Software\\Sorvant"), QSettings::NativeFormat).clear();
    // The Run key is shared with other programs that start with Windows, so only this one value
    // may go, not the key.
    QSettings(QStringLiteral("HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Run"),
              QSettings::NativeFormat)
        .remove(QStringLiteral("SorvantTraylet"));
}

QByteArray TestRegistryStore::raw(const wchar_t *key, const QString &name, DWORD *type)
{
    const std::wstring value = name.toStdWString();
    DWORD size = 0;
    // The first call passes no buffer and only learns the size in bytes. An empty name becomes
    // null, which asks for the key's default value.
    if (RegGetValueW(HKEY_CURRENT_USER, key, name.isEmpty() ? nullptr : value.c_str(), RRF_RT_ANY, type, nullptr, &size)
        != ERROR_SUCCESS)
        return QByteArray();
    QByteArray data(int(size), '\0');
    if (RegGetValueW(HKEY_CURRENT_USER, key, name.isEmpty() ? nullptr : value.c_str(), RRF_RT_ANY, type, data.data(),
                     &size)
        != ERROR_SUCCESS)
        return QByteArray();
    // The size query may report more bytes than the read then delivers, so the array is cut to the
    // size the second call gives back.
    data.resize(int(size));
    return data;
}

namespace {

// RegSetKeyValueW creates subkeys that are missing on the way, which the row with nested keys
// needs. A QCOMPARE that fails here is recorded but returns from this helper only; the calling
// test runs on.
void setRaw(const std::wstring &key, const wchar_t *name, DWORD type, const QByteArray &data)
{
    QCOMPARE(RegSetKeyValueW(HKEY_CURRENT_USER, key.c_str(), name, type, data.constData(), DWORD(data.size())),
             LSTATUS(ERROR_SUCCESS));
}

// A text as QSettings writes it: UTF-16, a binary value when it holds a NUL.
QByteArray wide(const QString &text)
{
    // The terminating NUL is not included. Callers append QChar(0) themselves, and for
    // REG_MULTI_SZ one more after the last item.
    return QByteArray(reinterpret_cast<const char *>(text.utf16()), int(text.size() * 2));
}

// "@Variant(" around a stream of lists nested depth deep, one byte a character.
QString nestedLists(int depth)
{
    // Each level adds nine bytes in QDataStream's big-endian form: four for the type, one null
    // flag, four for the item count. Depth 4 gives 4 * 9 + 9 = 45 bytes. The lengths are passed by
    // hand because the literals begin with NULs, where a plain C string would already end.
    QByteArray bytes;
    for (int i = 0; i < depth; ++i)
        bytes += QByteArray("\0\0\0\x09\0\0\0\0\x01", 9); // a list, not null, of one item
    bytes += QByteArray("\0\0\0\x02\0\0\0\0\x05", 9); // the int 5
    return QStringLiteral("@Variant(") + QString::fromLatin1(bytes) + QLatin1Char(')');
}

// The name is relative to Software\Sorvant. Any failure to open the key, refused access included,
// counts as absent.
bool keyExists(const QString &name)
{
    HKEY key = nullptr;
    const std::wstring path = QString(QStringLiteral("Software\\Sorvant\\") + name).toStdWString();
    if (RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}

} // namespace

void TestRegistryStore::damagedKeySetAside_data()
{
    // The text picks a branch in damagedKeySetAside(); "none" matches no branch and leaves the
    // store as saved. The rows with false guard the other direction: a store that can be read must
    // not be taken from the player.
    QTest::addColumn<QString>("damage");
    QTest::addColumn<bool>("setAside");
    QTest::newRow("a whole store stays") << "none" << false;
    QTest::newRow("a list 4 deep stays") << "shallow" << false;
    QTest::newRow("Lock 30,000 lists deep") << "deep" << true;
    QTest::newRow("CFGFile cut off before its )") << "cut" << true;
    QTest::newRow("ETArguments 200,000 items in 2 MB") << "arguments" << true;
    QTest::newRow("values together over 4 MiB") << "many" << true;
    QTest::newRow("keys nested 6 deep") << "keys" << true;
}

// A store no start could read (a value that overflows the stack, one that
// takes a minute) goes aside before anything reads it; the program then
// starts with defaults and the aside key keeps what was there.
void TestRegistryStore::damagedKeySetAside()
{
    QFETCH(QString, damage);
    QFETCH(bool, setAside);
    // A whole store is saved first, so the planted damage is all that is wrong with it and
    // "player1" is there to look for afterwards.
    QVERIFY(make()->save(fullForm()).value());
    const std::wstring key = StoreKey;
    if (damage == "shallow") {
        setRaw(key, L"Lock", REG_BINARY, wide(nestedLists(4)));
    } else if (damage == "deep") {
        setRaw(key, L"Lock", REG_BINARY, wide(nestedLists(30000)));
    } else if (damage == "cut") {
        // Only the closing parenthesis goes. Two levels are fewer than in the row that stays, so
        // the missing end alone has to be noticed.
        setRaw(key, L"CFGFile", REG_BINARY, wide(nestedLists(2).chopped(1)));
    } else if (damage == "arguments") {
        // Every 1000 items take 10 * 8 + 90 * 9 + 900 * 10 = 9890 characters with their NULs.
        // 200,000 items make 1,978,000 characters or 3,956,000 bytes, still below 4 MiB
        // (4,194,304), so this row does not turn into the one about the total size.
        QString items;
        for (int i = 0; i < 200000; ++i)
            items += QStringLiteral("+set a%1").arg(i % 1000) + QChar(0);
        setRaw(key, L"ETArguments", REG_MULTI_SZ, wide(items + QChar(0)));
    } else if (damage == "many") {
        // One value is (30 * 1024 + 1) * 2 = 61,442 bytes, modest by itself; 72 of them make
        // 4,423,824 bytes, just over 4 MiB (4,194,304).
        const QByteArray value = wide(QString(30 * 1024, QLatin1Char('x')) + QChar(0));
        for (int i = 0; i < 72; ++i)
            setRaw(key, reinterpret_cast<const wchar_t *>(QStringLiteral("Extra%1").arg(i).utf16()), REG_SZ, value);
    } else if (damage == "keys") {
        // The six keys a to f lie below the store and only the last holds a value. The values
        // directly in the store key stay whole, so the depth alone is the damage.
        setRaw(key + L"\\a\\b\\c\\d\\e\\f", L"Deep", REG_SZ, wide(QStringLiteral("x") + QChar(0)));
    }

    const Result<QString> aside = SettingsStore::setAsideDamagedStore();
    QVERIFY2(aside, qPrintable(aside.problem()));
    // An empty text means that nothing was moved. Otherwise it is the path of the aside key, and
    // section() below keeps its last part.
    QCOMPARE(!aside.value().isEmpty(), setAside);
    if (!setAside) {
        QCOMPARE(make()->userId, QStringLiteral("player1"));
        return;
    }
    const QString name = QDir::toNativeSeparators(aside.value()).section(QLatin1Char('\\'), -1);
    QVERIFY2(name.startsWith(QLatin1String("Traylet.damaged-")), qPrintable(name));
    QVERIFY(keyExists(name));
    // The old key must be gone and not merely copied, or the next start would meet the same damage
    // again.
    QVERIFY(!keyExists(QStringLiteral("Traylet")));
    // What was there is kept aside, and the program starts with defaults.
    QCOMPARE(QSettings(QStringLiteral("HKEY_CURRENT_USER\\Software\\Sorvant\\") + name, QSettings::NativeFormat)
                 .value(QStringLiteral("Userid"))
                 .toString(),
             QStringLiteral("player1"));
    const auto store = make();
    QCOMPARE(store->userId, QString());
    QCOMPARE(store->shortcuts.at(1), defaultKeyList(1));
    QVERIFY(store->etArguments.isEmpty());
}

// The values carry spaces, quotes, an ampersand and both kinds of slash. hotkeySounds is false
// because a missing value reads as true, so only a value really stored can bring it back.
// valueTypes_data() and several checks repeat these texts and must change along with them.
SettingsStore::Form TestRegistryStore::fullForm()
{
    SettingsStore::Form form;
    form.etFolder = QStringLiteral("C:/Games/Wolfenstein - Enemy Territory");
    form.wantsBind = true;
    form.cfgFile = QStringLiteral("C:/Games/Wolfenstein - Enemy Territory/etmain/autoexec.cfg");
    form.etArguments = QStringLiteral("+set fs_game etpro +exec cfg");
    form.etCommand = QStringLiteral("\"C:\\Program Files\\ET\\launcher.exe\" -x");
    form.showSettings = false;
    form.hotkeySounds = false;
    form.userId = QStringLiteral("player1");
    form.playerId = QStringLiteral("p-17");
    form.password = QStringLiteral("s3cret & more");
    return form;
}

void TestRegistryStore::storeIsTheRegistryKey()
{
    QCOMPARE(QDir::toNativeSeparators(SettingsStore::defaultPath()),
             QStringLiteral("\\HKEY_CURRENT_USER\\Software\\Sorvant\\Traylet"));
    // Nothing on disk is taken for the store: no damaged file to set aside, no folder made for it.
    QCOMPARE(SettingsStore::setAsideDamagedStore().value(), QString());
    QVERIFY(make()->save(fullForm()).value());
    // Taken for a file path, the key's path would name a folder at the root of the current drive;
    // saving must not create it.
    QVERIFY(!QFileInfo::exists(QFileInfo(SettingsStore::defaultPath()).absolutePath()));
}

void TestRegistryStore::roundTrip()
{
    const SettingsStore::Form form = fullForm();
    {
        // The block ends this store's life before the second one is made, so what is compared
        // below has been through the registry.
        auto store = make();
        const Result<bool> saved = store->save(form);
        QVERIFY2(saved, qPrintable(saved.problem()));
        QVERIFY(saved.value());
        QVector<KeyList> lists = store->shortcuts;
        // Only list 1 changes; lists 0 and 2 are compared with their defaults below, which shows
        // that saving keeps each list in its place. 18 is Windows' key code for Alt, and a
        // letter's key code is its capital, here 76.
        lists[1] = KeyList {{QStringLiteral("ALT"), 18}, {QStringLiteral("L"), 'L'}};
        QVERIFY(store->saveShortcuts(lists));
    }
    const auto store = make();
    QCOMPARE(store->etFolder, form.etFolder);
    QVERIFY(store->wantsBind);
    QCOMPARE(store->cfgFile, form.cfgFile);
    // The form takes the arguments as one text; the store gives them back split at the spaces,
    // five items here.
    QCOMPARE(store->etArguments, QStringList({"+set", "fs_game", "etpro", "+exec", "cfg"}));
    QCOMPARE(store->etCommand, form.etCommand);
    // Unticked and saved: the next start reads it.
    QCOMPARE(store->showSettings, false);
    QCOMPARE(store->hotkeySounds, false);
    QCOMPARE(store->userId, form.userId);
    QCOMPARE(store->playerId, form.playerId);
    QCOMPARE(store->password, form.password);
    QCOMPARE(store->shortcuts.at(0), defaultKeyList(0));
    QCOMPARE(store->shortcuts.at(1), (KeyList {{QStringLiteral("ALT"), 18}, {QStringLiteral("L"), 'L'}}));
    QCOMPARE(store->shortcuts.at(2), defaultKeyList(2));
}

void TestRegistryStore::valueTypes_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("registryType");
    QTest::addColumn<QVariant>("value"); // as QSettings reads it back

    QTest::newRow("Userid") << "Userid" << int(REG_SZ) << QVariant(QStringLiteral("player1"));
    QTest::newRow("Playerid") << "Playerid" << int(REG_SZ) << QVariant(QStringLiteral("p-17"));
    QTest::newRow("ETFolder") << "ETFolder" << int(REG_SZ)
                              << QVariant(QStringLiteral("C:/Games/Wolfenstein - Enemy Territory"));
    QTest::newRow("CFGFile") << "CFGFile" << int(REG_SZ)
                             << QVariant(QStringLiteral("C:/Games/Wolfenstein - Enemy Territory/etmain/autoexec.cfg"));
    // QSettings writes a bool as text, so the type is REG_SZ and the value reads back as the
    // string "false", not as a bool.
    QTest::newRow("ShowSettings") << "ShowSettings" << int(REG_SZ) << QVariant(QStringLiteral("false"));
    QTest::newRow("HotkeySounds") << "HotkeySounds" << int(REG_SZ) << QVariant(QStringLiteral("false"));
    QTest::newRow("ETArguments") << "ETArguments" << int(REG_MULTI_SZ)
                                 << QVariant(QStringList({"+set", "fs_game", "etpro", "+exec", "cfg"}));
    QTest::newRow("ETCommand") << "ETCommand" << int(REG_SZ)
                               << QVariant(QStringLiteral("\"C:\\Program Files\\ET\\launcher.exe\" -x"));
    // A key list is stored with one "name,code" item per key, so two keys make two items.
    QTest::newRow("Lock") << "Lock" << int(REG_MULTI_SZ) << QVariant(QStringList({"CTRL,17", "F7,118"}));
}

void TestRegistryStore::valueTypes()
{
    QFETCH(QString, name);
    QFETCH(int, registryType);
    QFETCH(QVariant, value);
    {
        auto store = make();
        QVERIFY(store->save(fullForm()).value());
        // The key lists are saved by a call of their own, as fullForm() sets none; the Lock row
        // reads what this call leaves.
        QVERIFY(store->saveShortcuts(store->shortcuts));
    }
    DWORD type = 0;
    QVERIFY(!raw(StoreKey, name, &type).isEmpty());
    QCOMPARE(int(type), registryType);
    // The type above comes from Win32, as QSettings does not report it; this checks the content as
    // QSettings decodes it.
    QCOMPARE(QSettings().value(name), value);
}

void TestRegistryStore::hotkeySoundsAsStored_data()
{
    QTest::addColumn<int>("registryType"); // REG_NONE: no value
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<bool>("on");
    // The terminator counts as part of the data: "false" makes (5 + 1) * 2 = 12 bytes.
    const auto text = [](const wchar_t *value) {
        return QByteArray(reinterpret_cast<const char *>(value), int((wcslen(value) + 1) * sizeof(wchar_t)));
    };
    const DWORD zero = 0;
    QTest::newRow("no value") << int(REG_NONE) << QByteArray() << true;
    QTest::newRow("false, as the program writes it") << int(REG_SZ) << text(L"false") << false;
    QTest::newRow("true") << int(REG_SZ) << text(L"true") << true;
    // Values of another type are no choice the player made: the sounds stay on.
    QTest::newRow("a number 0") << int(REG_DWORD) << QByteArray(reinterpret_cast<const char *>(&zero), sizeof zero)
                                << true;
    QTest::newRow("other text") << int(REG_SZ) << text(L"off") << true;
    // The two extra bytes are the second NUL that ends a REG_MULTI_SZ. QVariant's toString() turns
    // a list of one item into that item, so a reader that skips the type check would take this for
    // "false".
    QTest::newRow("a list") << int(REG_MULTI_SZ) << text(L"false").append(2, '\0') << true;
}

void TestRegistryStore::hotkeySoundsAsStored()
{
    QFETCH(int, registryType);
    QFETCH(QByteArray, data);
    // init() has removed the store key, so it is created here; for REG_NONE it stays missing and
    // the default is what gets tested.
    if (registryType != REG_NONE) {
        HKEY key = nullptr;
        QCOMPARE(RegCreateKeyExW(HKEY_CURRENT_USER, StoreKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr),
                 LONG(ERROR_SUCCESS));
        const LONG set = RegSetValueExW(key, L"HotkeySounds", 0, DWORD(registryType),
                                        reinterpret_cast<const BYTE *>(data.constData()), DWORD(data.size()));
        // Closed before the result is checked, since a failing QCOMPARE returns at once and would
        // leave the key open.
        RegCloseKey(key);
        QCOMPARE(set, LONG(ERROR_SUCCESS));
    }
    QTEST(make()->hotkeySounds, "on");
}

void TestRegistryStore::passwordNeverInClear_data()
{
    QTest::addColumn<QString>("password");
    QTest::newRow("ascii") << "s3cret & more";
    QTest::newRow("non-latin") << QStringLiteral("пароль-密码");
    QTest::newRow("quotes and percent") << "\"50% off\" = yes";
}

void TestRegistryStore::passwordNeverInClear()
{
    QFETCH(QString, password);
    SettingsStore::Form form = fullForm();
    form.password = password;
    QVERIFY(make()->save(form).value());

    DWORD type = 0;
    const QByteArray stored = raw(StoreKey, QStringLiteral("Password"), &type);
    QVERIFY(!stored.isEmpty());
    // Both encodings are searched for because registry text is UTF-16: a password stored as plain
    // text would show up only in the second form, one stored as raw UTF-8 bytes only in the first.
    for (const QByteArray &clear :
         {password.toUtf8(), QByteArray(reinterpret_cast<const char *>(password.utf16()), password.size() * 2)})
        QVERIFY2(!stored.contains(clear), stored.toHex().constData());
    QVERIFY(PasswordProtection::isProtected(QSettings().value("Password")));
    QCOMPARE(make()->password, password);
}

void TestRegistryStore::plainPasswordIsSealedOnLoad()
{
    // Written past SettingsStore, as a store holding an unsealed password would look.
    QSettings seed;
    seed.setValue("Userid", "u");
    seed.setValue("Playerid", "p");
    seed.setValue("Password", "typed-in-clear");
    seed.sync();
    // No save() is called in this test: loading alone must both hand out the password and replace
    // the stored text with a sealed one.
    QCOMPARE(make()->password, QStringLiteral("typed-in-clear"));
    QVERIFY(!raw(StoreKey, QStringLiteral("Password")).contains("typed-in-clear"));
    QVERIFY(PasswordProtection::isProtected(QSettings().value("Password")));
    QCOMPARE(make()->password, QStringLiteral("typed-in-clear"));
}

void TestRegistryStore::unreadablePassword_data()
{
    QTest::addColumn<QByteArray>("damage");
    QTest::newRow("a byte of the blob flipped") << QByteArray("flip");
    QTest::newRow("the blob cut short") << QByteArray("truncate");
    QTest::newRow("sealed for another purpose") << QByteArray("purpose");
    QTest::newRow("from another machine") << QByteArray("foreign");
    QTest::newRow("marker only") << QByteArray("marker");
}

void TestRegistryStore::unreadablePassword()
{
    QFETCH(QByteArray, damage);
    SettingsStore::Form form = fullForm();
    QVERIFY(make()->save(form).value());
    QByteArray sealed = QSettings().value("Password").toByteArray();
    QVERIFY(PasswordProtection::isProtected(sealed));
    // A sealed value is this five-byte marker followed by the blob. The cases below keep the
    // marker, so the value still claims to be sealed and only opening it can fail.
    const QByteArray marker = sealed.left(5);

    if (damage == "flip") {
        // XOR with a mask other than zero is sure to change the byte, whatever it was.
        sealed[sealed.size() - 5] = char(sealed.at(sealed.size() - 5) ^ 0x41);
    } else if (damage == "truncate") {
        sealed.chop(sealed.size() / 2);
    } else if (damage == "purpose") {
        // Another program's blob of this user: the purpose bound into it differs.
        QByteArray plain = form.password.toUtf8();
        // The entropy is mixed into the seal and the same bytes are needed to open it. This blob
        // is valid for the same user and machine and holds the right password, yet must not open
        // under the program's own purpose.
        DATA_BLOB in {DWORD(plain.size()), reinterpret_cast<BYTE *>(plain.data())};
        QByteArray other = "Other/Password";
        DATA_BLOB entropy {DWORD(other.size()), reinterpret_cast<BYTE *>(other.data())};
        DATA_BLOB out = {};
        QVERIFY(CryptProtectData(&in, nullptr, &entropy, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out));
        sealed = marker + QByteArray(reinterpret_cast<const char *>(out.pbData), int(out.cbData));
        // Windows allocates the output and the caller has to release it; the QByteArray above
        // already holds its own copy.
        LocalFree(out.pbData);
    } else if (damage == "foreign") {
        // Windows' own blob layout (version 1, the DPAPI provider, a master key
        // this machine never had) around bytes no key here opens.
        QByteArray blob = QByteArray::fromHex("01000000d08c9ddf0115d1118c7a00c04fc297eb01000000");
        // The filler is computed, not random, so each run tests the same bytes: 11, 84, 157, 230,
        // then 303 & 0xff = 47.
        for (int i = 0; i < 160; ++i)
            blob += char((i * 73 + 11) & 0xff);
        sealed = marker + blob;
    } else {
        sealed = marker;
    }
    QSettings().setValue("Password", sealed);

    // Only the password is lost: it reads as empty, while the user id beside it must still load.
    auto store = make();
    QCOMPARE(store->password, QString());
    QCOMPARE(store->userId, form.userId);

    // Typed again and confirmed, it is sealed anew and reads back.
    form.password = QStringLiteral("typed again");
    // The same store object that failed to open the old password must be able to save a new one
    // over it.
    QVERIFY(store->save(form).value());
    QCOMPARE(make()->password, QStringLiteral("typed again"));
}

void TestRegistryStore::runValue()
{
    const wchar_t run[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
    const QString program = QStringLiteral("C:/Program Files/Sorvant Traylet/SorvantTraylet.exe");
    QVERIFY(!platform::autostartEntryExists("SorvantTraylet"));
    QVERIFY(platform::writeAutostartEntry("SorvantTraylet", program));
    QVERIFY(platform::autostartEntryExists("SorvantTraylet"));
    DWORD type = 0;
    const QByteArray data = raw(run, QStringLiteral("SorvantTraylet"), &type);
    QCOMPARE(int(type), int(REG_SZ));
    // The slashes become backslashes, and the quotes keep the path in one piece: without them
    // Windows could take "C:\Program" for the program. RegGetValueW guarantees the terminator that
    // fromWCharArray() relies on here.
    QCOMPARE(QString::fromWCharArray(reinterpret_cast<const wchar_t *>(data.constData())),
             QStringLiteral("\"C:\\Program Files\\Sorvant Traylet\\SorvantTraylet.exe\""));
    QVERIFY(platform::removeAutostartEntry("SorvantTraylet"));
    QVERIFY(!platform::autostartEntryExists("SorvantTraylet"));
    QVERIFY(raw(run, QStringLiteral("SorvantTraylet")).isEmpty());
}

// An entry the player switched off in Task Manager reads as off, and
// ticking the box again switches it on there, as Task Manager would.
void TestRegistryStore::runValueDisabledInTaskManager()
{
    const wchar_t approved[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run";
    const QString program = QStringLiteral("C:/Program Files/Sorvant Traylet/SorvantTraylet.exe");
    QVERIFY(platform::writeAutostartEntry("SorvantTraylet", program));
    // The first byte carries the state: 3 must read as off, and 2 is expected once the entry is on
    // again. The other bytes are set to 1 so that the check for zeros below proves all twelve were
    // rewritten, not just the first.
    QByteArray off(12, '\x01');
    off[0] = '\x03';
    QCOMPARE(
        RegSetKeyValueW(HKEY_CURRENT_USER, approved, L"SorvantTraylet", REG_BINARY, off.constData(), DWORD(off.size())),
        LONG(ERROR_SUCCESS));
    // The Run value is still there at this point, so its presence alone must not count as
    // autostart.
    QVERIFY(!platform::autostartEntryExists("SorvantTraylet"));

    QVERIFY(platform::writeAutostartEntry("SorvantTraylet", program));
    QVERIFY(platform::autostartEntryExists("SorvantTraylet"));
    DWORD type = 0;
    const QByteArray on = raw(approved, QStringLiteral("SorvantTraylet"), &type);
    QCOMPARE(int(type), int(REG_BINARY));
    QByteArray expected(12, '\0');
    expected[0] = '\x02';
    QCOMPARE(on, expected);
    // init() does not clear this key, so the test removes its value itself.
    RegDeleteKeyValueW(HKEY_CURRENT_USER, approved, L"SorvantTraylet");
    QVERIFY(platform::removeAutostartEntry("SorvantTraylet"));
}

void TestRegistryStore::linkScheme_data()
{
    QTest::addColumn<QString>("key"); // under HKEY_CURRENT_USER\Software\Classes\sorvant
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("data");
    const QString exe = QStringLiteral("C:\\Games\\Sorvant Traylet\\SorvantTraylet.exe");
    QTest::newRow("default") << ""
                             << ""
                             << "URL: sorvant protocol";
    // Windows takes a class for a link scheme when this value exists; its text stays empty, so
    // what counts is that the reads in linkScheme() succeed.
    QTest::newRow("URL Protocol") << ""
                                  << "URL Protocol"
                                  << "";
    QTest::newRow("DefaultIcon") << "\\DefaultIcon"
                                 << "" << exe;
    // Windows puts the link in place of %1, so sorvant:x arrives as the single argument
    // "-sorvant:x". The + binds tighter than <<, so the row gets one joined text.
    QTest::newRow("open command") << "\\shell\\open\\command"
                                  << "" << QLatin1Char('"') + exe + QLatin1String("\" \"-%1\"");
}

void TestRegistryStore::linkScheme()
{
    QFETCH(QString, key);
    QFETCH(QString, name);
    QFETCH(QString, data);
    QVERIFY(platform::registerLinkScheme(QStringLiteral("C:/Games/Sorvant Traylet/SorvantTraylet.exe")));
    // The user's half, which Windows prefers; the machine's half is written
    // too where the user may (this prefix's user may).
    for (const QString &root : {QStringLiteral("Software\\Classes\\sorvant"), QStringLiteral("sorvant")}) {
        // For "\DefaultIcon" the two passes open Software\Classes\sorvant\DefaultIcon under
        // HKEY_CURRENT_USER and sorvant\DefaultIcon under HKEY_CLASSES_ROOT, Windows' merged view
        // of both halves. raw() reads only the first hive, so the two-step read is repeated here.
        const std::wstring path = QString(root + key).toStdWString();
        const HKEY hive = root.startsWith(QLatin1String("Software")) ? HKEY_CURRENT_USER : HKEY_CLASSES_ROOT;
        const std::wstring value = name.toStdWString();
        DWORD type = 0, size = 0;
        QCOMPARE(RegGetValueW(hive, path.c_str(), name.isEmpty() ? nullptr : value.c_str(), RRF_RT_ANY, &type, nullptr,
                              &size),
                 LONG(ERROR_SUCCESS));
        QByteArray bytes(int(size), '\0');
        QCOMPARE(RegGetValueW(hive, path.c_str(), name.isEmpty() ? nullptr : value.c_str(), RRF_RT_ANY, &type,
                              bytes.data(), &size),
                 LONG(ERROR_SUCCESS));
        QCOMPARE(int(type), int(REG_SZ));
        QCOMPARE(QString::fromWCharArray(reinterpret_cast<const wchar_t *>(bytes.constData())), data);
    }
}

QTEST_GUILESS_MAIN(TestRegistryStore)
#include "tst_registrystore.moc"
