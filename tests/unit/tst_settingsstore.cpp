/*
 * Checks how the configuration values are loaded, saved, sealed and rescued from a damaged file,
 * with no window involved. Most tests seed the store, load it with make(), save a Form that
 * differs from asLoaded() in a few fields, and look at both the values in memory and the keys on
 * disk. A second make() acts as the next program start and shows what was really written. The
 * later tests put damaged files, pipes, links or folders in the store's place and run
 * setAsideDamagedStore(), which has to come before anything reads the store. Each run works in a
 * home folder of its own.
 */
#include "settings/passwordprotection.h"
#include "settings/settingsstore.h"
#include "tests/support/storerows.h"
#include "tests/support/testhome.h"

#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <sys/stat.h>

// The configuration values and their store, without the window that edits them.
class TestSettingsStore : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void load_data();
    void load();
    void argumentsSave_data();
    void argumentsSave();
    void credentialsSave_data();
    void credentialsSave();
    void bindOffRemovesConfigFile();
    void showAtStartChangeCountsFromNextStart();
    void plainPasswordIsSealedOnLoad();
    void unreadablePassword_data();
    void unreadablePassword();
    void storeAndKeyArePrivate_data();
    void storeAndKeyArePrivate();
    void damagedStoreSetAside_data();
    void damagedStoreSetAside();
    void storesThatAreNotFilesSetAside_data();
    void storesThatAreNotFilesSetAside();
    void failedWriteIsMadeGoodByNextSave();
    void gameCommandStore_data();
    void gameCommandStore();
    void noticesAreRememberedPerDesktop();

private:
    // Adds keys to the store or replaces them. The others stay, which lets a test damage one value
    // and keep the rest.
    void seed(const Store &values);
    Store stored();
    SettingsStore *make();
    // The form as the store wrote it last: a save of it changes nothing but what a test sets.
    SettingsStore::Form asLoaded() const;

    // Declared first so that it is destroyed last, after the store whose file lies in it.
    std::unique_ptr<TestHome> home;
    std::unique_ptr<SettingsStore> store;
};

void TestSettingsStore::initTestCase()
{
    // These names make up the path Sorvant/Traylet.conf that tests further down expect, and have
    // to be set before the first QSettings is created.
    QCoreApplication::setOrganizationName(QStringLiteral("Sorvant"));
    QCoreApplication::setApplicationName(QStringLiteral("Traylet"));
}

void TestSettingsStore::init()
{
    // Called for each row of a data-driven test too, so a store damaged by one row is gone for the
    // next.
    home = std::make_unique<TestHome>();
}

void TestSettingsStore::cleanup()
{
    store.reset();
    home.reset();
}

void TestSettingsStore::seed(const Store &values)
{
    // Written out at the latest when this object is destroyed at the end of the function, so a
    // following make() reads the new values.
    QSettings settings;
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        settings.setValue(it.key(), it.value());
}

Store TestSettingsStore::stored()
{
    // Holds only keys that are really in the store, so a test can ask whether one was removed.
    QSettings settings;
    Store out;
    for (const QString &key : settings.allKeys())
        out.insert(key, settings.value(key));
    return out;
}

// A notice told on one desktop is remembered for the next start, and
// remembering it keeps every other value as it was.
void TestSettingsStore::noticesAreRememberedPerDesktop()
{
    seed({{"ETFolder", "/games/et"}});
    make();
    // A notice that was not told yet has an empty desktop name.
    QCOMPARE(store->noticeDesktop(QStringLiteral("NoTray")), QString());
    QVERIFY(store->setNoticeDesktop(QStringLiteral("NoTray"), QStringLiteral("GNOME/wayland")));
    make();
    QCOMPARE(store->noticeDesktop(QStringLiteral("NoTray")), QStringLiteral("GNOME/wayland"));
    // Each notice is remembered under its own name: telling one does not mark the other as told.
    QCOMPARE(store->noticeDesktop(QStringLiteral("HotkeysOnlyX11")), QString());
    QCOMPARE(store->etFolder, QStringLiteral("/games/et"));

    // A store that cannot be written says so: the notice is told again next time.
    const QString folder = QFileInfo(QSettings().fileName()).absolutePath();
    QVERIFY(QDir(folder).removeRecursively());
    QFile blocker(folder);
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // Loading from a place that cannot hold a store must still work. Only the write after it
    // reports the failure.
    make();
    QVERIFY(!store->setNoticeDesktop(QStringLiteral("NoTray"), QStringLiteral("GNOME/x11")));
}

SettingsStore *TestSettingsStore::make()
{
    // The old store is closed before the new one opens, so two of them never work on the file at
    // the same time.
    store.reset();
    store = std::make_unique<SettingsStore>();
    return store.get();
}

SettingsStore::Form TestSettingsStore::asLoaded() const
{
    SettingsStore::Form form;
    form.etFolder = store->etFolder;
    form.wantsBind = store->wantsBind;
    // The path as stored, not cfgFile, which is the path in use. load() checks the two against
    // separate columns.
    form.cfgFile = store->storedConfigFile();
    // The form takes the arguments as one text and save() splits it again: "+set", "a" becomes
    // "+set a" and then the same two words.
    form.etArguments = store->etArguments.join(QLatin1Char(' '));
    form.etCommand = store->etCommand;
    form.showSettings = store->showSettings;
    form.userId = store->userId;
    form.playerId = store->playerId;
    form.password = store->password;
    return form;
}

void TestSettingsStore::load_data()
{
    // The window's test runs the same rows.
    addStoreLoadingRows();
}

void TestSettingsStore::load()
{
    // This local variable hides the member of the same name, hence this->store below.
    QFETCH(Store, store);
    QFETCH(QStringList, credentials);
    QFETCH(QString, cfgFile);
    QFETCH(QStringList, arguments);

    seed(store);
    make();
    QCOMPARE((QStringList {this->store->userId, this->store->playerId, this->store->password}), credentials);
    QTEST(this->store->wantsBind, "wantsBind");
    QCOMPARE(this->store->cfgFile, cfgFile);
    QTEST(this->store->storedConfigFile(), "storedCfgFile");
    QCOMPARE(this->store->etArguments, arguments);
    // Tells a stored list, even an empty one, from a key that was never written.
    QCOMPARE(this->store->argumentsStored(), store.contains("ETArguments"));
    QTEST(this->store->showSettings, "showSettings");
    QTEST(this->store->hotkeySounds, "hotkeySounds");
    // What the player wrote by hand and is no password is neither sealed nor replaced.
    if (store.contains("Password") && store.value("Password").userType() != QMetaType::QString)
        QCOMPARE(stored().value("Password"), store.value("Password"));
}

void TestSettingsStore::argumentsSave_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("three words") << "+set fs_game etpro" << QStringList {"+set", "fs_game", "etpro"};
    // Splitting at each space would give an empty argument between the two letters; it must not be
    // stored.
    QTest::newRow("two spaces") << "a  b" << QStringList {"a", "b"};
    QTest::newRow("leading and trailing") << " a " << QStringList {"a"};
    QTest::newRow("spaces only") << "  " << QStringList {};
    QTest::newRow("empty") << "" << QStringList {};
    QTest::newRow("line break parts") << "a\nb c" << QStringList {"a", "b", "c"};
    // A line break counts as a space, also when it is written as two characters, and the one at
    // the end adds no empty argument.
    QTest::newRow("two lines with connect") << "+set a 1\r\n+connect 10.0.0.1:27960\n"
                                            << QStringList {"+set", "a", "1", "+connect", "10.0.0.1:27960"};
    QTest::newRow("tabs and blank lines") << "\t+set\tb\n\n\t2 " << QStringList {"+set", "b", "2"};
}

void TestSettingsStore::argumentsSave()
{
    QFETCH(QString, text);
    QFETCH(QStringList, arguments);
    make();
    SettingsStore::Form form = asLoaded();
    form.etArguments = text;
    QVERIFY(store->save(form).ok());
    QCOMPARE(store->etArguments, arguments);
    // The store holds the list of words and not the text as typed.
    QCOMPARE(stored().value("ETArguments").toStringList(), arguments);

    // And what was saved loads back the same.
    make();
    QCOMPARE(store->etArguments, arguments);
}

void TestSettingsStore::credentialsSave_data()
{
    QTest::addColumn<QStringList>("typed"); // user, player, password
    QTest::addColumn<bool>("saved");
    // Each of the three is missing once, so none of them can be forgotten in the check for
    // completeness.
    QTest::newRow("password missing") << QStringList {"user", "player", ""} << false;
    QTest::newRow("player missing") << QStringList {"user", "", "pw"} << false;
    QTest::newRow("user missing") << QStringList {"", "player", "pw"} << false;
    // Stored as typed, no trimming.
    QTest::newRow("complete") << QStringList {" user ", "player", QStringLiteral("p&ss=w%rd \xe9")} << true;
}

// Incomplete credentials are not stored, and the rest of the form is; complete
// ones are, the password sealed.
void TestSettingsStore::credentialsSave()
{
    QFETCH(QStringList, typed);
    QFETCH(bool, saved);
    make();
    SettingsStore::Form form = asLoaded();
    form.userId = typed.at(0);
    form.playerId = typed.at(1);
    form.password = typed.at(2);
    form.etFolder = "/games/et";
    form.wantsBind = true;
    form.cfgFile = "/games/et/etmain/my.cfg";
    form.etArguments = "+set a";
    form.showSettings = false;
    // The result answers two questions. It is true itself if the write worked, and its value says
    // whether the credentials were complete and stored. An incomplete set is therefore a success
    // with the value false.
    const Result<bool> result = store->save(form);
    QVERIFY(result);
    QCOMPARE(result.value(), saved);

    // These four are expected in every row, whatever became of the credentials.
    const Store values = stored();
    QCOMPARE(values.value("ETFolder").toString(), QStringLiteral("/games/et"));
    QCOMPARE(values.value("CFGFile").toString(), QStringLiteral("/games/et/etmain/my.cfg"));
    QCOMPARE(values.value("ETArguments").toStringList(), (QStringList {"+set", "a"}));
    QCOMPARE(values.value("ShowSettings").toBool(), false);
    if (!saved) {
        // None of the three may be there, not even the two that were filled in.
        QVERIFY(!values.contains("Userid") && !values.contains("Playerid") && !values.contains("Password"));
        return;
    }
    QCOMPARE(values.value("Userid").toString(), typed.at(0));
    QCOMPARE(values.value("Playerid").toString(), typed.at(1));
    QVERIFY(PasswordProtection::isProtected(values.value("Password")));
    // Read as plain bytes, because QSettings would hand back the value decoded.
    QFile file(QSettings().fileName());
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    QVERIFY(!bytes.contains(typed.at(2).toUtf8()));
    // The ASCII part on its own still gives a plain password away if the letter after it was
    // written as an escape.
    QVERIFY(!bytes.contains("p&ss"));

    make();
    QCOMPARE(store->password, typed.at(2));
    QCOMPARE(store->userId, typed.at(0));
}

void TestSettingsStore::bindOffRemovesConfigFile()
{
    seed({{"ETFolder", "/g"}, {"CFGFile", "/g/etmain/autoexec.cfg"}});
    make();
    QVERIFY(store->wantsBind);
    // Starts from the loaded values, so the folder is saved back as it was and only the bind
    // option changes.
    SettingsStore::Form form = asLoaded();
    form.wantsBind = false;
    form.cfgFile.clear();
    QVERIFY(store->save(form).ok());
    QVERIFY(!store->wantsBind);
    // The option has no key of its own here: without CFGFile it loads as off, as the next start
    // confirms.
    QVERIFY(!stored().contains("CFGFile"));
    make();
    QVERIFY(!store->wantsBind);
}

void TestSettingsStore::showAtStartChangeCountsFromNextStart()
{
    make();
    QVERIFY(store->showSettings);
    SettingsStore::Form form = asLoaded();
    form.showSettings = false;
    QVERIFY(store->save(form).ok());
    // The running program keeps the value it started with, while the store already has the new
    // one.
    QVERIFY(store->showSettings);
    QCOMPARE(stored().value("ShowSettings").toBool(), false);
    make();
    QVERIFY(!store->showSettings);
}

void TestSettingsStore::plainPasswordIsSealedOnLoad()
{
    // The password is seeded as ordinary text, which is how the load can tell it from a sealed
    // one.
    seed({{"Userid", "u"}, {"Playerid", "p"}, {"Password", "plain secret"}});
    make();
    QCOMPARE(store->password, QStringLiteral("plain secret"));
    // Loading alone has replaced the text in the store; nothing was saved. The make() after this
    // has to open the sealed value and get the same password.
    QVERIFY(PasswordProtection::isProtected(stored().value("Password")));
    make();
    QCOMPARE(store->password, QStringLiteral("plain secret"));
}

void TestSettingsStore::unreadablePassword_data()
{
    // Names the damage that the test does below. The name without a branch of its own, "new key",
    // falls to the last else.
    QTest::addColumn<QString>("damage");
    QTest::newRow("key file removed") << "remove key";
    QTest::newRow("value tampered") << "flip byte";
    QTest::newRow("value cut short") << "truncate";
    QTest::newRow("key file replaced") << "new key";
    QTest::newRow("marker tampered") << "flip marker";
    QTest::newRow("value cut inside the marker") << "truncate marker";
}

void TestSettingsStore::unreadablePassword()
{
    QFETCH(QString, damage);
    make();
    SettingsStore::Form form = asLoaded();
    form.userId = "u";
    form.playerId = "p";
    form.password = "secret";
    // Has to be true, not just ok: otherwise no sealed password would be in the store to damage.
    QVERIFY(store->save(form).value());
    // Closed before the value is changed from outside, so this object cannot write over the
    // damage.
    store.reset();

    QByteArray sealed = stored().value("Password").toByteArray();
    if (damage == "remove key") {
        QVERIFY(QFile::remove(PasswordProtection::keyFilePath()));
    } else if (damage == "flip byte") {
        // Turns over a single bit near the end. Length and beginning stay as they were, so the
        // change can only be noticed by checking the content.
        sealed[sealed.size() - 3] = char(sealed.at(sealed.size() - 3) ^ 0x20);
        seed({{"Password", sealed}});
    } else if (damage == "truncate") {
        seed({{"Password", sealed.left(12)}});
    } else if (damage == "flip marker") {
        // Turns over the three lowest bits of the first byte, so the value no longer begins like a
        // sealed one. It must not be taken for a plain password because of that.
        sealed[0] = char(sealed.at(0) ^ 0x07);
        seed({{"Password", sealed}});
    } else if (damage == "truncate marker") {
        seed({{"Password", sealed.left(3)}});
    } else {
        // Sealing any text makes a new key file in place of the removed one. The stored value is
        // intact but belongs to the old key.
        QVERIFY(QFile::remove(PasswordProtection::keyFilePath()));
        QVERIFY(PasswordProtection::protect("other"));
    }

    make();
    // Whatever the damage, the password is empty rather than a piece of the damaged bytes, and the
    // other credentials are still read.
    QCOMPARE(store->password, QString());
    QCOMPARE(store->userId, QStringLiteral("u"));

    // Typed again and confirmed, it is sealed anew and reads back.
    form = asLoaded();
    // User and player come from the load, so typing the password is enough to complete the set.
    form.password = "secret";
    QVERIFY(store->save(form).value());
    make();
    QCOMPARE(store->password, QStringLiteral("secret"));
}

void TestSettingsStore::storeAndKeyArePrivate_data()
{
    QTest::addColumn<bool>("loose"); // store, key and their folders made readable by all beforehand
    QTest::addColumn<bool>("save"); // the values are saved (else only loaded)
    QTest::newRow("fresh, saved") << false << true;
    QTest::newRow("loose modes, saved") << true << true;
    QTest::newRow("loose modes, only loaded") << true << false;
}

void TestSettingsStore::storeAndKeyArePrivate()
{
    QFETCH(bool, loose);
    QFETCH(bool, save);
    // Gives the nine permission bits, or -1 if the file is not there. A missing file then fails
    // the comparison and cannot pass for a private one.
    auto mode = [](const QString &path) {
        struct stat info;
        return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 0777) : -1;
    };
    if (loose) {
        // Sealing a password creates the key file and seeding creates the store, so both exist
        // when their modes are loosened.
        seed({{"Userid", "u"}, {"Playerid", "p"}, {"Password", PasswordProtection::protect("old").value()}});
        const QString file = QSettings().fileName();
        for (const QString &path : {file, PasswordProtection::keyFilePath()}) {
            QCOMPARE(::chmod(QFile::encodeName(path).constData(), 0644), 0);
            QCOMPARE(::chmod(QFile::encodeName(QFileInfo(path).absolutePath()).constData(), 0755), 0);
        }
    }
    // In the row that only loads, this call alone has to tighten the files and folders that
    // everybody could read.
    make();
    if (save) {
        SettingsStore::Form form = asLoaded();
        form.userId = "u";
        form.playerId = "p";
        form.password = "secret";
        QVERIFY(store->save(form).value());
    }
    const QString file = QSettings().fileName();
    // The modes must match exactly: the owner keeps reading and writing, and group and others get
    // nothing. The folders have 0700 because the owner needs the execute bit to enter them.
    QCOMPARE(mode(file), 0600);
    QCOMPARE(mode(QFileInfo(file).absolutePath()), 0700);
    QCOMPARE(mode(PasswordProtection::keyFilePath()), 0600);
    QCOMPARE(mode(QFileInfo(PasswordProtection::keyFilePath()).absolutePath()), 0700);
}

void TestSettingsStore::damagedStoreSetAside_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("damaged");
    // The number of items is stored with its highest byte first, so 10 00 00 00 in hex is 2^28,
    // and not one item follows it. The count alone has to give the file away.
    QTest::newRow("a list that claims 2^28 items")
        << QByteArray("[General]\nUserid=u\nJunk=@Variant(\\0\\0\\0\\t\\x10\\0\\0\\0)\n") << true;
    QTest::newRow("a value cut off") << QByteArray("[General]\nUserid=u\nLock=@Variant(\\0\\0\\0\\t\\x10") << true;
    QTest::newRow("a sealed password cut off")
        << QByteArray("[General]\nUserid=u\nPassword=@ByteArray(SVPW\\x1\\xf") << true;
    QTest::newRow("a binary file") << QByteArray("\x7f"
                                                 "ELF\x02\x01\x01\0\0\0\xff\xfe[\x01\x02=\x03\n\0\0")
                                   << true;
    QTest::newRow("a good store") << QByteArray("[General]\nUserid=u\nShowSettings=false\n") << false;
    // A list holding a list ... holding the number 5, n deep.
    const auto nested = [](int depth, const QByteArray &before = "Junk=") -> QByteArray {
        // Each turn of the loop adds the header of a list with one item, and the number closes the
        // innermost list. One header takes 17 characters, so 50,000 of them make about 850,000,
        // well below the size limit. Such a file is refused for its depth and not for its length.
        QByteArray text = "[General]\nUserid=u\nShowSettings=false\n" + before + "@Variant(";
        for (int i = 0; i < depth; ++i)
            text += "\\0\\0\\0\\t\\0\\0\\0\\x1";
        return text + "\\0\\0\\0\\x2\\0\\0\\0\\x5)\n";
    };
    QTest::newRow("50,000 nested list headers") << nested(50000) << true;
    QTest::newRow("lists nested 33 deep") << nested(33) << true;
    // Nesting in itself is no damage: the limit lies somewhere above 3 and below 33 levels.
    QTest::newRow("lists nested 3 deep") << nested(3) << false;
    // The comma makes the value a list of two items and the nesting sits in the second, so looking
    // at the beginning of the value is not enough.
    QTest::newRow("50,000 nested in an item of a list") << nested(50000, "Junk=a, ") << true;
    QTest::newRow("a variant in a variant")
        << QByteArray("[General]\nUserid=u\nJunk=@Variant(\\0\\0\\0\\x8a\\0\\0\\0\\x2\\0\\0\\0\\x5)\n") << true;
    // The outer list is honest about its one item. The false count comes one level further down.
    QTest::newRow("a nested list claiming 2^28 items")
        << QByteArray("[General]\nUserid=u\nJunk=@Variant(\\0\\0\\0\\t\\0\\0\\0\\x1\\0\\0\\0\\t\\x10\\0\\0\\0)\n")
        << true;
    // Qt reads the value after a key it finds corrupt (odd length) all the same.
    QTest::newRow("a list claiming 2^28 items after a corrupt map key")
        << QByteArray("[General]\nUserid=u\nJunk=@Variant(\\0\\0\\0\\b\\0\\0\\0\\x1\\0\\0\\0\\x1"
                      "\\0\\0\\0\\t\\x10\\0\\0\\0)\n")
        << true;
    // Each line is sound and takes about 1,009 bytes, so some 4,160 of them pass the limit. Only
    // the size speaks against this file.
    QByteArray huge = "[General]\nUserid=u\n";
    for (int i = 0; huge.size() <= int(SettingsStore::MaxStoreBytes); ++i)
        huge += "Key" + QByteArray::number(i) + "=" + QByteArray(1000, 'x') + "\n";
    QTest::newRow("over 4 MiB") << huge << true;
}

// A store that cannot be read goes aside whole, nothing else in its folder is
// touched, and the program starts with defaults.
void TestSettingsStore::damagedStoreSetAside()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, damaged);
    const QString file = QSettings().fileName();
    const QDir folder = QFileInfo(file).absoluteDir();
    QVERIFY(QDir().mkpath(folder.path()));
    // Both files are written as raw bytes, without QSettings, which would never produce such
    // content itself. The second one stands for a neighbour that must stay.
    for (const auto &[name, bytes] : {std::pair<QString, QByteArray> {file, content},
                                      std::pair<QString, QByteArray> {folder.filePath("Other.conf"), "x=1\n"}}) {
        QFile out(name);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(bytes);
    }

    // Runs before make(), as the program must not read the store until it has been checked.
    const Result<QString> setAside = SettingsStore::setAsideDamagedStore();
    QVERIFY2(setAside, qPrintable(setAside.problem()));
    const QString aside = setAside.value();
    // A good store is a success as well, told by an empty name: nothing was moved.
    QCOMPARE(!aside.isEmpty(), damaged);
    QStringList expected {"Other.conf", "Traylet.conf"};
    if (damaged) {
        QVERIFY(aside.startsWith(file + ".damaged-"));
        expected = QStringList {"Other.conf", QFileInfo(aside).fileName()};
        QFile moved(aside);
        QVERIFY(moved.open(QIODevice::ReadOnly));
        // Moved as it was, byte for byte, so nothing the player had in it is lost.
        QCOMPARE(moved.readAll(), content);
    }
    // Hidden files are listed too, so a helper file left behind by the check would show. The list
    // comes sorted by name, which puts Other.conf first.
    QCOMPARE(folder.entryList(QDir::Files | QDir::Hidden), expected);
    QCOMPARE(stored().contains("Userid"), !damaged);
    make();
    // The good rows store ShowSettings=false and keep it. A store that was set aside leaves the
    // default, true, so the value equals the damaged column.
    QCOMPARE(store->showSettings, damaged);
}

void TestSettingsStore::storesThatAreNotFilesSetAside_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("a FIFO") << "fifo";
    QTest::newRow("a FIFO as the organisation's fallback too") << "fallback";
    QTest::newRow("a link to /dev/zero") << "zero";
    QTest::newRow("a link to a file of the player's") << "link";
    QTest::newRow("a folder") << "folder";
}

// Under the store's name something that is no store: set aside at once,
// never opened for reading, whatever it points at left as it was; the
// store is made anew. A copy an earlier check left goes too.
void TestSettingsStore::storesThatAreNotFilesSetAside()
{
    QFETCH(QString, kind);
    // Asks for the path without a QSettings, which would read the file as it is created. It is
    // asked again below when the FIFO is in place, and must still answer at once.
    const QString file = SettingsStore::defaultPath();
    QCOMPARE(file, home->configHome() + "/Sorvant/Traylet.conf");
    const QDir folder = QFileInfo(file).absoluteDir();
    QVERIFY(QDir().mkpath(folder.path()));
    // The file the link row points at. It exists in the other rows too, and its content is
    // compared at the end of each.
    const QString target = home->filePath("notes");
    {
        QFile notes(target);
        QVERIFY(notes.open(QIODevice::WriteOnly));
        notes.write("Userid=mine\n");
        // Stands for the copy that an earlier check did not get to remove.
        QFile left(file + ".probe-AbC123");
        QVERIFY(left.open(QIODevice::WriteOnly));
        left.write("Password=secret\n");
    }
    if (kind == "fifo" || kind == "fallback") {
        QCOMPARE(::mkfifo(QFile::encodeName(file).constData(), 0600), 0);
        // QSettings also looks for missing keys in the file named after the organisation alone,
        // one folder up, so a FIFO there could block the load as well.
        if (kind == "fallback")
            QCOMPARE(::mkfifo(QFile::encodeName(home->configHome() + "/Sorvant.conf").constData(), 0600), 0);
    } else if (kind == "zero") {
        // Reading this to the end would never finish.
        QVERIFY(QFile::link("/dev/zero", file));
    } else if (kind == "link") {
        QVERIFY(QFile::link(target, file));
    } else {
        // Has something in it, so moving it aside must work for a folder that is not empty.
        QVERIFY(QDir().mkpath(file + "/inside"));
    }

    // A FIFO would block for good: a relapse shows as a test that outlives its time-out.
    QCOMPARE(SettingsStore::defaultPath(), file);
    const Result<QString> setAside = SettingsStore::setAsideDamagedStore();
    QVERIFY2(setAside, qPrintable(setAside.problem()));
    const QString aside = setAside.value();
    QVERIFY(aside.startsWith(file + ".damaged-"));
    // exists() follows links and is false for one that leads nowhere, so the link itself is asked
    // about separately.
    QVERIFY(!QFileInfo::exists(file) && !QFileInfo(file).isSymLink());
    // Only the thing set aside is left, so the leftover copy is gone. The System filter is needed
    // for FIFOs and broken links, which are not listed otherwise.
    QCOMPARE(folder.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
             QStringList {QFileInfo(aside).fileName()});
    QFile notes(target);
    QVERIFY(notes.open(QIODevice::ReadOnly));
    QCOMPARE(notes.readAll(), QByteArray("Userid=mine\n"));
    make();
    QVERIFY(store->showSettings);
    QVERIFY(store->userId.isEmpty());
    // Saves the shortcuts unchanged, just to have the store written. What appears under its name
    // must then be an ordinary file, not a link or a pipe.
    QVERIFY(store->saveShortcuts(store->shortcuts));
    QVERIFY(QFileInfo(file).isFile() && !QFileInfo(file).isSymLink());
}

void TestSettingsStore::failedWriteIsMadeGoodByNextSave()
{
    // A file where the store's folder should be: no write can succeed.
    const QString folder = QFileInfo(QSettings().fileName()).absolutePath();
    // Loaded while the folder is still there, so it is the save and not the load that meets the
    // obstacle.
    make();
    QVERIFY(QDir(folder).removeRecursively());
    QFile blocker(folder);
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    SettingsStore::Form form = asLoaded();
    form.userId = "u";
    form.playerId = "p";
    form.password = "secret";
    form.etFolder = "/games/et";
    // Taken for this run, and the failure is told rather than passed off as saved.
    const Result<bool> failed = store->save(form);
    QVERIFY(!failed);
    // The message names the place that could not be written, so the player can find it.
    QVERIFY(failed.problem().contains(QFileInfo(folder).fileName()));
    QCOMPARE(store->etFolder, QStringLiteral("/games/et"));

    QVERIFY(QFile::remove(folder));
    QVERIFY(QDir().mkpath(folder));
    // The same form again. The values already hold what it says after the failed attempt, yet
    // everything must be written now.
    const Result<bool> saved = store->save(form);
    QVERIFY(saved);
    // The credentials were complete, so they are reported as stored along with the rest.
    QVERIFY(saved.value());
    store.reset();
    const Store values = stored();
    QCOMPARE(values.value("ETFolder").toString(), QStringLiteral("/games/et"));
    QCOMPARE(values.value("Userid").toString(), QStringLiteral("u"));
    make();
    QCOMPARE(store->password, QStringLiteral("secret"));
}

void TestSettingsStore::gameCommandStore_data()
{
    QTest::addColumn<QVariant>("before"); // invalid: no key
    QTest::addColumn<QString>("typed");
    // Invalid here means that no key may be left.
    QTest::addColumn<QVariant>("after");
    const QString flatpak = "flatpak run com.etlegacy.ETLegacy";
    QTest::newRow("absent by default") << QVariant() << QString() << QVariant();
    // Kept with its leading space and its quotes, unlike the game arguments, which are split into
    // words.
    QTest::newRow("typed is stored as typed") << QVariant() << " env WINEPREFIX=\"/home/me/my et\" wine ET.exe"
                                              << QVariant(" env WINEPREFIX=\"/home/me/my et\" wine ET.exe");
    QTest::newRow("kept") << QVariant(flatpak) << flatpak << QVariant(flatpak);
    // An empty command is not stored as an empty string; the key goes.
    QTest::newRow("emptied removes the key") << QVariant(flatpak) << QString() << QVariant();
}

void TestSettingsStore::gameCommandStore()
{
    QFETCH(QVariant, before);
    QFETCH(QString, typed);
    QFETCH(QVariant, after);
    // Skipped for the rows that start without the key, since seeding an invalid value would create
    // one.
    if (before.isValid())
        seed({{"ETCommand", before}});
    make();
    QCOMPARE(store->etCommand, before.toString());

    SettingsStore::Form form = asLoaded();
    form.etCommand = typed;
    QVERIFY(store->save(form).ok());
    // A missing key looks up as an invalid QVariant, which equals the invalid one in the table.
    QCOMPARE(stored().value("ETCommand"), after);
    QCOMPARE(store->etCommand, typed);
    make();
    QCOMPARE(store->etCommand, after.toString());
}

// Needs no display: there are no widgets here, so a core application is enough.
QTEST_GUILESS_MAIN(TestSettingsStore)
#include "tst_settingsstore.moc"
