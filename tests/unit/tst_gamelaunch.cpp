/*
 * Runs tables of cases against serverArguments, which builds the game's argument list, and
 * writeBindsFiles, which puts Sorvant.cfg beside a configuration file and hooks it in there. Qt
 * Test calls a slot once for each row its _data slot adds. Each bind case gets its own temporary
 * folder, but the process's current folder is shared state: writeBindsFiles moves it on success
 * and must leave it alone on failure.
 */
#include "app/gamelaunch.h"

#include <QTemporaryDir>
#include <QtTest>

class TestGameLaunch : public QObject {
    Q_OBJECT

private slots:
    void serverArguments_data();
    void serverArguments();
    void binds_data();
    void binds();
    void bindsNeedAFolder();
};

void TestGameLaunch::serverArguments_data()
{
    QTest::addColumn<QStringList>("user");
    QTest::addColumn<QStringList>("game");
    // The word after +connect goes with it, and the new pair goes last: a +connect b c gives a c
    // +connect s.
    QTest::newRow("pair removed") << QStringList {"a", "+connect", "b", "c"} << QStringList {"a", "c", "+connect", "s"};
    QTest::newRow("trailing +connect") << QStringList {"a", "+connect"} << QStringList {"a", "+connect", "s"};
    // Both +connect words and b go. Taking the second one merely as the first one's value would
    // leave b behind.
    QTest::newRow("two in a row") << QStringList {"+connect", "+connect", "b", "c"}
                                  << QStringList {"c", "+connect", "s"};
    QTest::newRow("capitals stay") << QStringList {"+CONNECT", "x"} << QStringList {"+CONNECT", "x", "+connect", "s"};
    QTest::newRow("trailing blank stays")
        << QStringList {"+connect ", "x"} << QStringList {"+connect ", "x", "+connect", "s"};
    QTest::newRow("none") << QStringList {} << QStringList {"+connect", "s"};
    // An empty string is an argument too: dropping the last one would leave +set without its
    // value.
    QTest::newRow("empty arguments kept")
        << QStringList {"", "+set", ""} << QStringList {"", "+set", "", "+connect", "s"};
}

void TestGameLaunch::serverArguments()
{
    QFETCH(QStringList, user);
    QFETCH(QStringList, game);
    // The leading :: picks the free function; the bare name would find this slot.
    QCOMPARE(::serverArguments(user, QStringLiteral("s")), game);
}

void TestGameLaunch::binds_data()
{
    QTest::addColumn<bool>("exists");
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<int>("runs");
    QTest::addColumn<QByteArray>("after");

    const QByteArray addition(ExecAddition);
    QTest::newRow("no configuration yet") << false << QByteArray() << 1 << addition;
    // Nothing is put between the old text and the addition, so any line break needed there has to
    // be part of ExecAddition.
    QTest::newRow("ends without line end") << true << QByteArray("seta a 1") << 1 << QByteArray("seta a 1") + addition;
    // A lone 0xff is not valid UTF-8, so decoding and rewriting the file would change it.
    QTest::newRow("CRLF content kept") << true << QByteArray("bind x y\r\n\xff") << 1
                                       << QByteArray("bind x y\r\n\xff") + addition;
    // The name counts even inside a comment, and then nothing is appended.
    QTest::newRow("already mentioned") << true << QByteArray("// see Sorvant.cfg\n") << 1
                                       << QByteArray("// see Sorvant.cfg\n");
    QTest::newRow("lower case does not count")
        << true << QByteArray("exec sorvant.cfg\n") << 1 << QByteArray("exec sorvant.cfg\n") + addition;
    // The first run's addition must itself count as a mention, or the second run would append it
    // again.
    QTest::newRow("run twice") << true << QByteArray("a\n") << 2 << QByteArray("a\n") + addition;
}

void TestGameLaunch::binds()
{
    QFETCH(bool, exists);
    QFETCH(QByteArray, before);
    QFETCH(int, runs);
    QFETCH(QByteArray, after);

    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkpath("et main"));
    const QString config = dir.filePath("et main/autoexec.cfg");
    if (exists) {
        // The inner scope closes the file, so its bytes are on disk before writeBindsFiles reads
        // them.
        QFile file(config);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(before);
    }
    // A stale, longer binds file is replaced, never appended to.
    QFile stale(dir.filePath("et main/Sorvant.cfg"));
    QVERIFY(stale.open(QIODevice::WriteOnly));
    stale.write(QByteArray(4096, 'x'));
    stale.close();

    for (int run = 0; run < runs; ++run)
        QVERIFY(writeBindsFiles(config));

    QFile binds(dir.filePath("et main/Sorvant.cfg"));
    QVERIFY(binds.open(QIODevice::ReadOnly));
    QCOMPARE(binds.readAll(),
             QByteArray("//Sorvant binds\n"
                        "seta sorvant_lock \"echo ^2Your account is locked.\"\n"
                        "seta sorvant_unlock \"echo ^2Your account is unlocked.\"\n"
                        "bind * \"vstr sorvant_lock\" \n"
                        "bind KP_SLASH \"vstr sorvant_unlock\""));
    QFile file(config);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), after);
    QCOMPARE(QDir::currentPath(), dir.filePath("et main"));
}

void TestGameLaunch::bindsNeedAFolder()
{
    QTemporaryDir dir;
    // From here a stray file with a relative name would land in the folder that is checked to be
    // empty below.
    QDir::setCurrent(dir.path());
    QVERIFY(!writeBindsFiles(QString()));
    QVERIFY(!writeBindsFiles(dir.filePath("missing/autoexec.cfg")));
    QCOMPARE(QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
    QCOMPARE(QDir::currentPath(), dir.path());
}

QTEST_GUILESS_MAIN(TestGameLaunch)
#include "tst_gamelaunch.moc"
