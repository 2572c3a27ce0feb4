#include "app/mainwindow.h"
#include "desktop.h"
#include "hotkeys/editshortcuts.h"

#include <QDialogButtonBox>
#include <QLibrary>
#include <QPushButton>
#include <QSettings>
#include <QtTest>

#include <memory>

// The window's side of the hook module, against a recording stand-in: what it
// hands over and when, and what the three messages do.
class TestHookBinding : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void listsHandedOverAtStart();
    void okHandsThemAgainCancelDoesNot();
    void messages();
    void moduleWithoutRelease();
    void longListIsCutAt256();

private:
    QString calls(const QString &module = QStringLiteral(FAKE_STRIKEY)) const;

    const ReferenceService::Account account {"player1", "p-17", "secret", "Fritz", "31.5"};
    std::unique_ptr<ReferenceService> service;
    std::unique_ptr<QTemporaryDir> home;
    std::unique_ptr<MainWindow> window;
};

QString TestHookBinding::calls(const QString &module) const
{
    using Calls = const char *(*)();
    auto get = reinterpret_cast<Calls>(QLibrary::resolve(module, "FakeStrikeyCalls"));
    return get ? QString::fromLatin1(get()) : QStringLiteral("?");
}

void TestHookBinding::initTestCase()
{
    service = std::make_unique<ReferenceService>(QList<ReferenceService::Account> {account});
    qputenv("TRAYLET_SERVICE_URL", service->url().toUtf8());
}

void TestHookBinding::init()
{
    home = std::make_unique<QTemporaryDir>();
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home->filePath("config")));
    qputenv("XDG_DATA_HOME", QFile::encodeName(home->filePath("data")));
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, home->filePath("config"));
    using Clear = void (*)();
    for (const char *module : {FAKE_STRIKEY, FAKE_STRIKEY_NORELEASE})
        reinterpret_cast<Clear>(QLibrary::resolve(module, "FakeStrikeyClear"))();
}

void TestHookBinding::cleanup()
{
    window.reset();
    home.reset();
}

void TestHookBinding::listsHandedOverAtStart()
{
    window = std::make_unique<MainWindow>(nullptr, QStringLiteral(FAKE_STRIKEY));
    QCOMPARE(calls(),
             QStringLiteral("InstallHook\nSetHotKeysMin 2 17 117\nSetHotKeysPL 2 17 118\n"
                            "SetHotKeysPLU 2 17 119\n"));
    window.reset();
    QVERIFY(calls().endsWith("ReleaseHook\n"));
}

void TestHookBinding::okHandsThemAgainCancelDoesNot()
{
    QSettings().setValue("Unlock", QStringList {});
    window = std::make_unique<MainWindow>(nullptr, QStringLiteral(FAKE_STRIKEY));
    auto editor = window->findChild<EditShortcuts *>();
    auto buttons = editor->findChild<QDialogButtonBox *>("buttonBox");
    reinterpret_cast<void (*)()>(QLibrary::resolve(FAKE_STRIKEY, "FakeStrikeyClear"))();

    editor->show();
    buttons->button(QDialogButtonBox::Cancel)->click();
    QCOMPARE(calls(), QString());
    editor->show();
    buttons->button(QDialogButtonBox::Ok)->click();
    QCOMPARE(calls(), QStringLiteral("SetHotKeysMin 2 17 117\nSetHotKeysPL 2 17 118\nSetHotKeysPLU 0\n"));
    QVERIFY(!editor->isVisible());
}

void TestHookBinding::messages()
{
    QSettings().setValue("ShowSettings", false);
    for (const auto &[key, value] : ReferenceService::settingsFor(account).toStdMap())
        QSettings().setValue(key, value);
    window = std::make_unique<MainWindow>(nullptr, QStringLiteral(FAKE_STRIKEY));
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    const int before = service->actions().size();
    using Send = int (*)(int);
    auto sendMessage = reinterpret_cast<Send>(QLibrary::resolve(FAKE_STRIKEY, "FakeStrikeySend"));

    QVERIFY(sendMessage(1690));
    QTest::qWait(300);
    QCOMPARE(service->actions().size(), before);
    QVERIFY(sendMessage(1691));
    QVERIFY(sendMessage(1691));
    QTRY_COMPARE(service->actions().mid(before), (QStringList {"lock", "lock"}));
    QVERIFY(sendMessage(1692));
    QTRY_COMPARE(service->actions().mid(before), (QStringList {"lock", "lock", "unlock"}));
    QVERIFY(sendMessage(1693)); // not ours: left to Qt
    QTest::qWait(300);
    QCOMPARE(service->actions().size(), before + 3);
}

void TestHookBinding::moduleWithoutRelease()
{
    window = std::make_unique<MainWindow>(nullptr, QStringLiteral(FAKE_STRIKEY_NORELEASE));
    QVERIFY(calls(FAKE_STRIKEY_NORELEASE).startsWith("InstallHook\nSetHotKeysMin 2 17 117\n"));
    window.reset(); // the release is skipped, nothing breaks
    QVERIFY(!calls(FAKE_STRIKEY_NORELEASE).contains("ReleaseHook"));
}

void TestHookBinding::longListIsCutAt256()
{
    QStringList stored;
    for (int i = 0; i < 300; ++i)
        stored << QStringLiteral("A,%1").arg(i);
    QSettings().setValue("Minimize", stored);
    window = std::make_unique<MainWindow>(nullptr, QStringLiteral(FAKE_STRIKEY));
    const QString first = calls().section('\n', 1, 1);
    QVERIFY(first.startsWith("SetHotKeysMin 256 0 1 2 "));
    QVERIFY(first.endsWith(" 254 255"));
}

QTEST_MAIN(TestHookBinding)
#include "tst_hookbinding.moc"
