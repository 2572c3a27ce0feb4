/*
 * Drives the settings window through its widgets and checks three places after each step: the
 * window, the values object it edits and the store on disk. A test seeds the store if it needs to,
 * calls make() to load the values and build the window on them, changes fields and then confirms
 * by a click or by a direct save. Calling make() again stands for a restart of the program, so
 * what it shows can only have come from disk. seed() and stored() reach the store through a
 * QSettings of their own, past the code under test. Each run of a test has a home folder of its
 * own, and the window must go before the values it was given.
 */
#include "platform/desktopentry.h"
#include "platform/process.h"
#include "settings/passwordprotection.h"
#include "settings/settings.h"
#include "tests/support/storerows.h"
#include "tests/support/testhome.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QtTest>

#include <memory>
#include <sys/stat.h>

// QtTest runs the private slots in the order they are declared. A slot ending in _data fills the
// table for the test of the same name, which then runs once for each row.
class TestSettings : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void formAsBuilt();
    void load_data();
    void load();
    void incompleteCredentialsSaveTheRest();
    void completeCredentialsAreSavedSealed();
    void bindOffRemovesConfigFile();
    void startupEntryAddKeepRemove();
    void unreadablePassword();
    void bindBoxClicks();
    void folderPickerSetsConfigFileOnlyWhenEmpty();
    void failedWriteIsMadeGoodByNextSave();
    void gameCommandStore_data();
    void gameCommandStore();
    void gameProgramShown_data();
    void gameProgramShown();
    void valuesTakenOver();

private:
    void seed(const Store &values);
    Store stored();
    Settings *make();
    // Looks a widget up by object name and type. A wrong type counts as not found, and qFatal()
    // ends the whole run, so callers use the result without a null check. The pointer is good only
    // until the next make(), which deletes the window.
    template<typename T> T *field(const char *name)
    {
        T *found = settings->findChild<T *>(QLatin1String(name));
        if (!found)
            qFatal("no field %s", name);
        return found;
    }
    void fillCredentials(const QString &user, const QString &player, const QString &password);

    // Declared in the order they depend on each other. Members are destroyed in reverse, so the
    // window goes before the values and the values before the home folder.
    std::unique_ptr<TestHome> home;
    std::unique_ptr<SettingsStore> values;
    std::unique_ptr<Settings> settings;
};

void TestSettings::initTestCase()
{
    // A QSettings made without arguments builds its file name from these two, so they are set
    // before the first one is created.
    QCoreApplication::setOrganizationName(QStringLiteral("Sorvant"));
    QCoreApplication::setApplicationName(QStringLiteral("Traylet"));
}

void TestSettings::init()
{
    // Runs before each row of a data-driven test as well, so no row sees what another one stored.
    home = std::make_unique<TestHome>();
}

void TestSettings::cleanup()
{
    // The window works on the values, and the values on files in the home folder, hence this
    // order.
    settings.reset();
    values.reset();
    home.reset();
}

void TestSettings::seed(const Store &values)
{
    // Merges into the store: keys that are not named keep their value. The local QSettings writes
    // its changes out when it is destroyed at the end, so a SettingsStore made afterwards finds
    // them.
    QSettings store;
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        store.setValue(it.key(), it.value());
}

Store TestSettings::stored()
{
    // A key that is not in the store is not in the result either, so contains() tells a missing
    // key from an empty value.
    QSettings store;
    Store out;
    for (const QString &key : store.allKeys())
        out.insert(key, store.value(key));
    return out;
}

Settings *TestSettings::make()
{
    // The old window is taken down first, because the next line replaces the values it refers to.
    // Widget pointers fetched earlier dangle from here on.
    settings.reset();
    values = std::make_unique<SettingsStore>();
    settings = std::make_unique<Settings>(*values);
    return settings.get();
}

void TestSettings::fillCredentials(const QString &user, const QString &player, const QString &password)
{
    // Only types into the form. The caller confirms it, and passes an empty string for a
    // credential that should be missing.
    field<QLineEdit>("userIdLineEdit")->setText(user);
    field<QLineEdit>("playerIdLineEdit")->setText(player);
    field<QLineEdit>("passwordLineEdit")->setText(password);
}

void TestSettings::formAsBuilt()
{
    // Nothing was seeded, so the window shows its defaults.
    make();
    QCOMPARE(settings->objectName(), QStringLiteral("Settings"));
    QCOMPARE(settings->size(), QSize(476, 384));
    QCOMPARE(settings->windowTitle(), QStringLiteral("Settings"));
    QCOMPARE(settings->count(), 2);
    QCOMPARE(settings->tabText(0), QStringLiteral("Sorvant Settings"));
    QCOMPARE(settings->tabText(1), QStringLiteral("Enemy Territory Settings"));
    QCOMPARE(settings->currentIndex(), 0);

    QCOMPARE(field<QLineEdit>("passwordLineEdit")->echoMode(), QLineEdit::Password);
    QCOMPARE(field<QLineEdit>("passwordLineEdit")->minimumSize(), QSize(321, 20));
    QCOMPARE(field<QLineEdit>("etLineEdit")->maximumSize(), QSize(251, 20));
    // Without a config file in the store the bind option is off, and the two widgets that choose
    // the file are disabled with it.
    QVERIFY(!field<QLineEdit>("cfgLineEdit")->isEnabled());
    QVERIFY(!field<QPushButton>("cfgFileButton")->isEnabled());
    QVERIFY(field<QPushButton>("etFolderButton")->isEnabled());
    QCOMPARE(field<QPushButton>("etFolderButton")->text(), QStringLiteral("Search ..."));
    QCOMPARE(field<QPlainTextEdit>("etArguments")->toolTip(),
             QStringLiteral("Insert the arguments you want to use as a startup for ET"));
    QCOMPARE(field<QPlainTextEdit>("etArguments")->minimumSize(), QSize(331, 121));
    for (const char *box : {"buttonBox", "buttonBox_2"})
        QCOMPARE(field<QDialogButtonBox>(box)->standardButtons(), QDialogButtonBox::Ok | QDialogButtonBox::Cancel);

    auto help = field<QTextBrowser>("textBrowser");
    QVERIFY(help->openExternalLinks());
    QVERIFY(help->toPlainText().startsWith(QLatin1String("To retrieve this information go to Sorvant .")));
    QVERIFY(help->toPlainText().endsWith(QLatin1String("don't share your credentials with other users.")));
    QVERIFY(help->toHtml().contains(QLatin1String("<a href=")));

    const QStringList labels {"User ID :",         "Player ID :",
                              "Password :",        "Show this screen at startup :",
                              "Start at log-in :", "Play a sound for hotkey orders",
                              "ET Folder:",        "Bind last keys to CFG ?",
                              "CFG File :",        "ET arguments :"};
    // The labels are looked for by their text among all labels of the window, so neither their
    // order nor additional labels matter.
    QStringList shown;
    for (QLabel *label : settings->findChildren<QLabel *>())
        shown << label->text();
    for (const QString &text : labels)
        QVERIFY2(shown.contains(text), qPrintable(text));
    // On by default, in the row under the log-in one.
    auto sounds = field<QCheckBox>("hotkeySoundsCheckBox");
    QVERIFY(sounds->isChecked());
    // Positions are settled only once the layout has run, which showing the window brings about.
    settings->show();
    QVERIFY(QTest::qWaitForWindowExposed(settings.get()));
    // Maps the top left corner of a widget to the window. The y values of widgets with different
    // parents can only be compared that way.
    const auto below = [this](QWidget *widget) { return widget->mapTo(settings.get(), QPoint()).y(); };
    QVERIFY(below(sounds) > below(field<QCheckBox>("startupCheckBox")));
    QVERIFY(below(sounds) < below(field<QDialogButtonBox>("buttonBox")));
}

void TestSettings::load_data()
{
    // The store's own test loads the same rows, so the window and the store are held to one table.
    addStoreLoadingRows();
}

void TestSettings::load()
{
    QFETCH(Store, store);
    QFETCH(QStringList, credentials);
    QFETCH(bool, wantsBind);
    QFETCH(QString, cfgFile);
    QFETCH(QString, storedCfgFile);
    QFETCH(QStringList, arguments);
    QFETCH(bool, showSettings);
    QFETCH(bool, hotkeySounds);

    // Has to come before make(), which reads the store as it builds the values.
    seed(store);
    make();
    QCOMPARE((QStringList {values->userId, values->playerId, values->password}), credentials);
    QCOMPARE(field<QLineEdit>("userIdLineEdit")->text(), credentials.at(0));
    QCOMPARE(field<QLineEdit>("playerIdLineEdit")->text(), credentials.at(1));
    QCOMPARE(field<QLineEdit>("passwordLineEdit")->text(), credentials.at(2));
    QCOMPARE(values->wantsBind, wantsBind);
    QCOMPARE(field<QCheckBox>("bindCheckBox")->isChecked(), wantsBind);
    QCOMPARE(field<QLineEdit>("cfgLineEdit")->isEnabled(), wantsBind);
    QCOMPARE(field<QPushButton>("cfgFileButton")->isEnabled(), wantsBind);
    // The path in use and the path in the store are two columns because they can differ. The field
    // shows the stored one.
    QCOMPARE(values->cfgFile, cfgFile);
    QCOMPARE(field<QLineEdit>("cfgLineEdit")->text(), storedCfgFile);
    QCOMPARE(values->etArguments, arguments);
    QCOMPARE(field<QPlainTextEdit>("etArguments")->toPlainText(), arguments.join(' '));
    QCOMPARE(values->showSettings, showSettings);
    QCOMPARE(field<QCheckBox>("showCheckBox")->isChecked(), showSettings);
    // No row covers this box: it follows the autostart entry on disk, and the fresh home folder
    // has none.
    QVERIFY(!field<QCheckBox>("startupCheckBox")->isChecked());
    QCOMPARE(values->hotkeySounds, hotkeySounds);
    QCOMPARE(field<QCheckBox>("hotkeySoundsCheckBox")->isChecked(), hotkeySounds);
}

void TestSettings::incompleteCredentialsSaveTheRest()
{
    make();
    // The window sends this signal when it is confirmed with complete credentials, so the count
    // tells whether the confirmation went through.
    QSignalSpy accepting(settings.get(), &Settings::accepting);
    fillCredentials("user", "player", "");
    field<QLineEdit>("etLineEdit")->setText("/games/et");
    // A click and not setChecked(), because the window enables the path field in answer to the
    // click. bindBoxClicks() shows the difference.
    field<QCheckBox>("bindCheckBox")->click();
    field<QLineEdit>("cfgLineEdit")->setText("/games/et/etmain/my.cfg");
    field<QPlainTextEdit>("etArguments")->setPlainText("+set a");
    field<QCheckBox>("showCheckBox")->setChecked(false);
    field<QCheckBox>("hotkeySoundsCheckBox")->click();

    // The OK button of the second box stores the two check boxes along with the game's fields, so
    // one click covers the whole form.
    QTest::mouseClick(field<QDialogButtonBox>("buttonBox_2")->button(QDialogButtonBox::Ok), Qt::LeftButton);
    QCOMPARE(accepting.count(), 0);
    const Store store = stored();
    QCOMPARE(store.value("ETFolder").toString(), QStringLiteral("/games/et"));
    QCOMPARE(store.value("CFGFile").toString(), QStringLiteral("/games/et/etmain/my.cfg"));
    QCOMPARE(store.value("ETArguments").toStringList(), (QStringList {"+set", "a"}));
    QCOMPARE(store.value("ShowSettings").toBool(), false);
    // Taken at once: the next hotkey order plays nothing.
    QCOMPARE(store.value("HotkeySounds").toString(), QStringLiteral("false"));
    QVERIFY(!values->hotkeySounds);
    // The user and player typed above are left out too: the three credentials are stored together
    // or not at all.
    QVERIFY(!store.contains("Userid") && !store.contains("Playerid") && !store.contains("Password"));
}

void TestSettings::completeCredentialsAreSavedSealed()
{
    make();
    QSignalSpy accepting(settings.get(), &Settings::accepting);
    // Has characters with a meaning in settings files, and one beyond ASCII, which is two bytes
    // (C3 A9) in UTF-8.
    const QString secret = QStringLiteral("p&ss=w%rd \xe9");
    fillCredentials(" user ", "player", secret);
    QTest::mouseClick(field<QDialogButtonBox>("buttonBox")->button(QDialogButtonBox::Ok), Qt::LeftButton);
    QCOMPARE(accepting.count(), 1);

    const Store store = stored();
    QCOMPARE(store.value("Userid").toString(), QStringLiteral(" user ")); // stored as typed, no trimming
    QCOMPARE(store.value("Playerid").toString(), QStringLiteral("player"));
    QVERIFY(PasswordProtection::isProtected(store.value("Password")));
    // The raw bytes are searched, since reading through QSettings would show only the decoded
    // value and not how it lies on disk.
    QFile file(QSettings().fileName());
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    QVERIFY(!bytes.contains(secret.toUtf8()));
    // The ASCII beginning is looked for as well: if the last letter were written as an escape, the
    // search for the whole password would miss a plain one.
    QVERIFY(!bytes.contains("p&ss"));

    // Loads from disk again, so the password must have been opened from its sealed form.
    make();
    QCOMPARE(values->password, secret);
    QCOMPARE(values->userId, QStringLiteral(" user "));
}

void TestSettings::bindOffRemovesConfigFile()
{
    seed({{"ETFolder", "/g"}, {"CFGFile", "/g/etmain/autoexec.cfg"}});
    make();
    // No flag for the option was seeded. The key CFGFile being there is what turns it on, which is
    // why turning it off has to remove the key.
    QVERIFY(values->wantsBind);
    field<QCheckBox>("bindCheckBox")->click();
    QVERIFY(values->wantsBind); // only confirming the window takes the tick
    QVERIFY(settings->saveSettings().ok());
    QVERIFY(!values->wantsBind);
    QVERIFY(!stored().contains("CFGFile"));
    make();
    QVERIFY(!values->wantsBind);
    QVERIFY(!field<QCheckBox>("bindCheckBox")->isChecked());
}

void TestSettings::startupEntryAddKeepRemove()
{
    const QString path = platform::autostartEntryPath(QStringLiteral("SorvantTraylet"));
    // Checked before anything is written. A failed comparison ends the test here, so no entry is
    // put in a folder outside the test's home.
    QCOMPARE(path, home->filePath("config/autostart/SorvantTraylet.desktop"));

    make();
    field<QCheckBox>("startupCheckBox")->setChecked(true);
    QVERIFY(settings->saveSettings().ok());
    QVERIFY(QFile::exists(path));
    QFile entry(path);
    QVERIFY(entry.open(QIODevice::ReadOnly));
    // The entry has to start the program that is running now, with its path quoted the way desktop
    // entries require.
    QVERIFY(entry.readAll().contains(platform::desktopExecArgument(QCoreApplication::applicationFilePath()).toUtf8()));
    entry.close();

    // Present means checked, whatever it holds; an existing entry is not rewritten.
    QVERIFY(entry.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // A command the program would not write itself, so a rewrite by the save below would show.
    entry.write("[Desktop Entry]\nExec=elsewhere\n");
    entry.close();
    make();
    QVERIFY(field<QCheckBox>("startupCheckBox")->isChecked());
    QVERIFY(settings->saveSettings().ok());
    QVERIFY(entry.open(QIODevice::ReadOnly));
    QCOMPARE(entry.readAll(), QByteArray("[Desktop Entry]\nExec=elsewhere\n"));
    entry.close();

    // Removal does not look at the content: the entry that starts something else goes as well.
    field<QCheckBox>("startupCheckBox")->setChecked(false);
    QVERIFY(settings->saveSettings().ok());
    QVERIFY(!QFile::exists(path));
}

void TestSettings::unreadablePassword()
{
    make();
    fillCredentials("u", "p", "secret");
    // value() says the credentials were complete and stored. ok() alone says only that the write
    // worked, and holds for an incomplete form too.
    QVERIFY(settings->saveSettings().value());
    settings.reset();

    // Every kind of damage is the store's; the form shows what it could open.
    QVERIFY(QFile::remove(PasswordProtection::keyFilePath()));

    // The password cannot be opened without its key and loads as empty. The user ID is not sealed
    // and is still there.
    make();
    QCOMPARE(values->password, QString());
    QCOMPARE(field<QLineEdit>("passwordLineEdit")->text(), QString());
    QCOMPARE(values->userId, QStringLiteral("u"));

    // Typed again and confirmed, it is sealed anew and reads back.
    field<QLineEdit>("passwordLineEdit")->setText("secret");
    // The key file is gone at this point, so sealing has to make a new key before the password can
    // be read back.
    QVERIFY(settings->saveSettings().value());
    make();
    QCOMPARE(values->password, QStringLiteral("secret"));
}

void TestSettings::bindBoxClicks()
{
    make();
    // These three pointers serve the whole test, as make() is not called again in it.
    auto box = field<QCheckBox>("bindCheckBox");
    auto cfg = field<QLineEdit>("cfgLineEdit");
    auto button = field<QPushButton>("cfgFileButton");
    box->click();
    // The click enables the path widgets at once, while the option itself waits for OK.
    QVERIFY(!values->wantsBind && cfg->isEnabled() && button->isEnabled());
    // A click fills the field with the path in use. No folder has been picked yet, so there is
    // none.
    QCOMPARE(cfg->text(), QString());
    box->click();
    QVERIFY(!values->wantsBind && !cfg->isEnabled() && !button->isEnabled());

    // Checked from code, as the load does: the click wiring stays out of it.
    box->setChecked(true);
    // The box is ticked now, yet the field stays disabled, because only clicks are answered.
    QVERIFY(!values->wantsBind && !cfg->isEnabled());
    box->setChecked(false);

    // Cancel drops the tick: nothing changes, the box shows the option in effect.
    box->click();
    // The box is ticked and the field enabled at this moment. Cancel has to undo both, not just
    // leave the value alone.
    QTest::mouseClick(field<QDialogButtonBox>("buttonBox_2")->button(QDialogButtonBox::Cancel), Qt::LeftButton);
    QVERIFY(!values->wantsBind && !box->isChecked() && !cfg->isEnabled());
    QVERIFY(!stored().contains("CFGFile"));
    // OK takes it.
    box->click();
    QTest::mouseClick(field<QDialogButtonBox>("buttonBox_2")->button(QDialogButtonBox::Ok), Qt::LeftButton);
    // No credentials were typed, so the confirmation is incomplete, and the option is taken all
    // the same.
    QVERIFY(values->wantsBind);
}

void TestSettings::folderPickerSetsConfigFileOnlyWhenEmpty()
{
    // The dialog accepts only a folder that exists, so it is created first.
    QDir(home->path()).mkpath("games/et");
    const QString folder = home->filePath("games/et");
    make();
    QTest::mouseClick(field<QPushButton>("etFolderButton"), Qt::LeftButton);
    // The dialog is a child of the window and does not block: the click has returned while it is
    // still open, and the test can go on to drive it.
    auto picker = settings->findChild<QFileDialog *>();
    QVERIFY(picker && picker->isVisible());
    QCOMPARE(picker->fileMode(), QFileDialog::Directory);
    picker->selectFile(folder);
    // QFileDialog keeps accept() protected, so the slot is called by name through the meta object.
    QMetaObject::invokeMethod(picker, "accept");
    QCOMPARE(field<QLineEdit>("etLineEdit")->text(), folder);
    // The path is derived from the folder: games/et in the test's home gives
    // games/et/etmain/autoexec.cfg there. It is set as soon as the folder is picked.
    QCOMPARE(values->cfgFile, folder + "/etmain/autoexec.cfg");
    QVERIFY(values->etFolder.isEmpty()); // only a confirmation takes the folder
    field<QCheckBox>("bindCheckBox")->click();
    QCOMPARE(field<QLineEdit>("cfgLineEdit")->text(), folder + "/etmain/autoexec.cfg");

    // Once set, another folder leaves it alone.
    QDir(home->path()).mkpath("games/other");
    QTest::mouseClick(field<QPushButton>("etFolderButton"), Qt::LeftButton);
    // The second click shows the same dialog again and creates no other, so picker still points to
    // the one in use.
    QCOMPARE(settings->findChildren<QFileDialog *>().size(), 1);
    picker->selectFile(home->filePath("games/other"));
    QMetaObject::invokeMethod(picker, "accept");
    QCOMPARE(values->cfgFile, folder + "/etmain/autoexec.cfg");
}

void TestSettings::failedWriteIsMadeGoodByNextSave()
{
    // A file where the store's folder should be: no write can succeed.
    const QString folder = QFileInfo(QSettings().fileName()).absolutePath();
    // The window is built while the folder is still in order, so the load is a normal one and only
    // the writes fail.
    make();
    QVERIFY(QDir(folder).removeRecursively());
    QFile blocker(folder);
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    QSignalSpy accepted(settings.get(), &Settings::accepting);
    QSignalSpy failed(settings.get(), &Settings::storeFailed);
    // A credential missing too: the window stays for it, and the failed write is told all the same.
    fillCredentials("u", "p", "");
    QVERIFY(QMetaObject::invokeMethod(settings.get(), "accept"));
    QCOMPARE(accepted.count(), 0);
    // This save fails twice over. The missing password holds back accepting, and that must not
    // keep storeFailed from being sent.
    QCOMPARE(failed.count(), 1);

    fillCredentials("u", "p", "secret");
    field<QLineEdit>("etLineEdit")->setText("/games/et");
    QVERIFY(QMetaObject::invokeMethod(settings.get(), "accept"));
    // Taken for this run, and the failure is told rather than passed off as saved.
    QCOMPARE(accepted.count(), 1);
    // The spies count over the whole test: one failure from the attempt without a password and one
    // from this attempt.
    QCOMPARE(failed.count(), 2);
    QCOMPARE(values->etFolder, QStringLiteral("/games/et"));

    QVERIFY(QFile::remove(folder));
    QVERIFY(QDir().mkpath(folder));
    // Nothing is typed between the failed save and this one. The values in memory already match
    // the form, and all of them must be written even so.
    QVERIFY(QMetaObject::invokeMethod(settings.get(), "accept"));
    QCOMPARE(accepted.count(), 2);
    // Still the two earlier failures: the save that worked reports none.
    QCOMPARE(failed.count(), 2);
    settings.reset();
    const Store store = stored();
    QCOMPARE(store.value("ETFolder").toString(), QStringLiteral("/games/et"));
    QCOMPARE(store.value("Userid").toString(), QStringLiteral("u"));
    make();
    QCOMPARE(values->password, QStringLiteral("secret"));
}

void TestSettings::gameCommandStore_data()
{
    QTest::addColumn<QVariant>("before"); // invalid: no key
    QTest::addColumn<QString>("typed");
    // Invalid here means that the key must be gone. Looking up a missing key gives an invalid
    // QVariant, so the one comparison covers both cases.
    QTest::addColumn<QVariant>("after");
    const QString flatpak = "flatpak run com.etlegacy.ETLegacy";
    QTest::newRow("absent by default") << QVariant() << QString() << QVariant();
    // The leading space and the quotes have to survive the store unchanged.
    QTest::newRow("typed is stored as typed") << QVariant() << " env WINEPREFIX=\"/home/me/my et\" wine ET.exe"
                                              << QVariant(" env WINEPREFIX=\"/home/me/my et\" wine ET.exe");
    QTest::newRow("kept") << QVariant(flatpak) << flatpak << QVariant(flatpak);
    QTest::newRow("emptied removes the key") << QVariant(flatpak) << QString() << QVariant();
}

void TestSettings::gameCommandStore()
{
    QFETCH(QVariant, before);
    QFETCH(QString, typed);
    QFETCH(QVariant, after);
    if (before.isValid())
        seed({{"ETCommand", before}});
    make();
    // An invalid QVariant turns into an empty string, so the rows without a key expect an empty
    // field.
    QCOMPARE(field<QLineEdit>("etCommandLineEdit")->text(), before.toString());
    QCOMPARE(values->etCommand, before.toString());

    field<QLineEdit>("etCommandLineEdit")->setText(typed);
    QTest::mouseClick(field<QDialogButtonBox>("buttonBox_2")->button(QDialogButtonBox::Ok), Qt::LeftButton);
    QCOMPARE(stored().value("ETCommand"), after);
    QCOMPARE(values->etCommand, typed);
    make();
    QCOMPARE(values->etCommand, after.toString());
}

void TestSettings::gameProgramShown_data()
{
    // Files to create in the game folder. The next column says whether a program called wine can
    // be found as well.
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<bool>("wine");
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<bool>("explained"); // the line's tool tip says why nothing was found
    // Ends in the architecture of the machine that runs the test, so the rows hold on each one.
    const QString engine = "etl." + platform::hostArchitecture();
    // Both programs are there, and the native one wins.
    QTest::newRow("native") << QStringList {"ET.exe", engine} << true << ""
                            << "Game program: " + engine + " (native)" << false;
    QTest::newRow("ET.exe through Wine") << QStringList {"ET.exe"} << true << ""
                                         << "Game program: ET.exe through Wine" << false;
    // A command wins over both programs in the folder.
    QTest::newRow("command") << QStringList {"ET.exe", engine} << true << "steam -applaunch 1873030"
                             << "Game program: command" << false;
    // ET.exe is of no use without Wine, so this counts as nothing found.
    QTest::newRow("Wine missing") << QStringList {"ET.exe"} << false << ""
                                  << "Game program: none" << true;
    QTest::newRow("nothing") << QStringList {} << true << ""
                             << "Game program: none" << true;
    // A command that cannot be split is reported as such. There is no falling back to the programs
    // in the folder, although both are there.
    QTest::newRow("command with an unclosed quote")
        << QStringList {"ET.exe", engine} << true << "wine '/games/Enemy Territory/ET.exe"
        << "Game program: The command has an unclosed quote" << true;
}

void TestSettings::gameProgramShown()
{
    QFETCH(QStringList, files);
    QFETCH(bool, wine);
    QFETCH(QString, command);
    const QString folder = home->filePath("Enemy Territory");
    const QString bin = home->filePath("bin");
    QVERIFY(QDir().mkpath(folder) && QDir().mkpath(bin));
    // The extra name leads out of the game folder: "Enemy Territory/../bin/wine" is bin/wine in
    // the home folder.
    for (const QString &name : files + (wine ? QStringList {"../bin/wine"} : QStringList())) {
        QFile file(folder + "/" + name);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The files are empty and never run, but need the execute permission to pass as programs.
        QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }
    const QByteArray path = qgetenv("PATH");
    // Only the test's own folder is searched, so a Wine installed on the machine cannot upset the
    // row where it is missing.
    qputenv("PATH", QFile::encodeName(bin));
    make();
    auto line = field<QLabel>("gameProgramLabel");
    QCOMPARE(line->text(), QStringLiteral("Game program: none"));
    // It follows the fields as they are typed, before OK.
    field<QLineEdit>("etLineEdit")->setText(folder);
    field<QLineEdit>("etCommandLineEdit")->setText(command);
    // The line has been worked out by now. The search path is put back before the last checks
    // because a failed check leaves the function at once.
    qputenv("PATH", path);
    QTEST(line->text(), "shown");
    QTEST(!line->toolTip().isEmpty(), "explained");
}

void TestSettings::valuesTakenOver()
{
    // The program reads the values at start and builds the window later: the
    // window shows and saves the values it is given, not the store read again.
    seed({{"Userid", "u"},
          {"Playerid", "p"},
          {"Password", "secret"},
          {"ETFolder", "/games/et"},
          {"ShowSettings", false}});
    settings.reset();
    // Reads the values seeded above. The seed after it changes the store behind their back, before
    // the window exists.
    values = std::make_unique<SettingsStore>();
    seed({{"Userid", "changed"}, {"ETFolder", "/elsewhere"}, {"ShowSettings", true}});
    settings = std::make_unique<Settings>(*values);
    QCOMPARE(values->userId, QStringLiteral("u"));
    QCOMPARE(values->etFolder, QStringLiteral("/games/et"));
    QVERIFY(!values->showSettings);
    QCOMPARE(field<QLineEdit>("userIdLineEdit")->text(), QStringLiteral("u"));
    QCOMPARE(field<QLineEdit>("passwordLineEdit")->text(), QStringLiteral("secret"));
    QCOMPARE(field<QLineEdit>("etLineEdit")->text(), QStringLiteral("/games/et"));
    QVERIFY(!field<QCheckBox>("showCheckBox")->isChecked());

    // One field is changed in the window and saved, which must replace the "changed" that the
    // second seed left in the store.
    field<QLineEdit>("userIdLineEdit")->setText("v");
    QVERIFY(settings->saveSettings().value());
    QCOMPARE(values->userId, QStringLiteral("v"));
    QCOMPARE(stored().value("Userid").toString(), QStringLiteral("v"));
}

// Starts a QApplication, which widgets need.
QTEST_MAIN(TestSettings)
#include "tst_settings.moc"
