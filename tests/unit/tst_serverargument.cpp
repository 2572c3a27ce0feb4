#include "game/serverargument.h"

#include <QtTest>

class TestServerArgument : public QObject {
    Q_OBJECT

private slots:
    void serverArguments_data();
    void serverArguments();
    void rule_data();
    void rule();
    void lastAcceptedWins();
    void handOffMessage_data();
    void handOffMessage();
    void handOffArguments_data();
    void handOffArguments();
    void handOffServer_data();
    void handOffServer();
};

void TestServerArgument::rule_data()
{
    QTest::addColumn<QString>("argument");
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("after");

    const QString none;
    const QString old = QStringLiteral("old.example:27960");
    QTest::newRow("link with port and slash") << "-sorvant://connect?server=1.2.3.4:27960/" << none << "1.2.3.4:27960/";
    QTest::newRow("plain") << "server=et.example.org" << none << "et.example.org";
    QTest::newRow("ipv6") << "server=[::1]:27960" << none << "[::1]:27960";
    QTest::newRow("two equals: first value only") << "server=a.b=c.d" << none << "a.b";
    QTest::newRow("capitals not recognised") << "SERVER=1.2.3.4" << old << old;
    QTest::newRow("no equals keeps pending") << "/opt/gameserver/bin/sorvant-traylet" << old << old;
    QTest::newRow("no server word") << "connect=1.2.3.4" << old << old;
    QTest::newRow("empty value") << "server=" << old << old;
    QTest::newRow("empty between equals") << "server==1.2.3.4" << old << old;
    QTest::newRow("plus") << "server=1.2.3.4+quit" << old << old;
    QTest::newRow("semicolon") << "server=1.2.3.4;quit" << old << old;
    QTest::newRow("blank") << "server=1.2.3.4 +exec" << old << old;
    QTest::newRow("quote") << "server=1.2.3.4\"" << old << old;
    QTest::newRow("percent escape") << "server=1.2.3.4%20x" << old << old;
    QTest::newRow("non-ascii letter") << QString::fromUtf8("server=h\xc3\xa9.example") << old << old;
    QTest::newRow("value replaces pending") << "sorvant://server=9.9.9.9" << old << "9.9.9.9";
    QTest::newRow("link without slash") << "sorvant://server=et.example.org:27960" << none << "et.example.org:27960";
    QTest::newRow("query parameter") << "sorvant://connect?map=oasis&server=10.0.0.1" << none << "10.0.0.1";
    QTest::newRow("host name, no port") << "-sorvant://server=et-1.example.org/" << none << "et-1.example.org/";
    QTest::newRow("highest port") << "server=1.2.3.4:65535" << none << "1.2.3.4:65535";
    QTest::newRow("path after the port") << "sorvant://server=1.2.3.4:27960/../../etc/passwd" << old << old;
    QTest::newRow("word after the slash") << "server=a.example:1/server" << old << old;
    QTest::newRow("port too big") << "server=1.2.3.4:99999999" << old << old;
    QTest::newRow("port 65536") << "server=1.2.3.4:65536" << old << old;
    QTest::newRow("port zero") << "server=1.2.3.4:0" << old << old;
    QTest::newRow("empty port") << "server=1.2.3.4:" << old << old;
    QTest::newRow("two colons") << "server=a.example:1:2" << old << old;
    QTest::newRow("word inside another") << "sorvant://map=evil.example:27960/observer" << old << old;
    QTest::newRow("word after letters") << "xserverx=9.9.9.9" << old << old;
    QTest::newRow("octet above 255") << "server=1.2.3.256" << old << old;
    QTest::newRow("three octets") << "server=1.2.3" << old << old;
    QTest::newRow("label starts with hyphen") << "server=-a.example" << old << old;
    QTest::newRow("empty label") << "server=a..example" << old << old;
    QTest::newRow("two slashes") << "server=a.example//" << old << old;
    QTest::newRow("pipe in the value") << "server=a.example|server=evil.example:1" << old << old;
    QTest::newRow("ipv6 without brackets") << "server=::1" << old << old;
    QTest::newRow("bad ipv6") << "server=[::g]:1" << old << old;
}

void TestServerArgument::rule()
{
    QFETCH(QString, argument);
    QFETCH(QString, before);
    QFETCH(QString, after);

    const Result<QString> taken = serverArgument(argument);
    QCOMPARE(taken ? taken.value() : before, after);
    QCOMPARE(taken.ok(), after != before);
    QCOMPARE(taken.problem().isEmpty(), taken.ok());
}

void TestServerArgument::lastAcceptedWins()
{
    QString server;
    for (const char *argument : {"server=first.example", "server=second.example", "server=bad value"}) {
        if (const Result<QString> taken = serverArgument(QLatin1String(argument)))
            server = taken.value();
    }
    QCOMPARE(server, QStringLiteral("second.example"));
}

void TestServerArgument::handOffMessage_data()
{
    QTest::addColumn<QByteArrayList>("arguments");
    QTest::addColumn<QString>("message");

    QTest::newRow("program only") << QByteArrayList {"/usr/bin/sorvant-traylet"} << "/usr/bin/sorvant-traylet";
    QTest::newRow("link") << QByteArrayList {"/a b/prog", "sorvant://x?server=1.2.3.4"}
                          << "/a b/prog|sorvant://x?server=1.2.3.4";
    QTest::newRow("pipe and percent escaped") << QByteArrayList {"p", "a|b%7C", ""} << "p|a%7Cb%257C|";
    QTest::newRow("bytes read as Latin-1") << QByteArrayList {"p", "\xc3\xa9"} << QString::fromLatin1("p|\xc3\xa9");
}

void TestServerArgument::handOffMessage()
{
    QFETCH(QByteArrayList, arguments);
    QFETCH(QString, message);

    QVector<char *> argv;
    for (QByteArray &argument : arguments)
        argv << argument.data();
    QCOMPARE(::handOffMessage(argv.size(), argv.data()), message);
}

void TestServerArgument::handOffArguments_data()
{
    QTest::addColumn<QByteArrayList>("arguments");
    QTest::addColumn<QStringList>("received");

    QTest::newRow("program only") << QByteArrayList {"/usr/bin/sorvant-traylet"}
                                  << QStringList {"/usr/bin/sorvant-traylet"};
    QTest::newRow("link") << QByteArrayList {"/a b/prog", "sorvant://x?server=1.2.3.4"}
                          << QStringList {"/a b/prog", "sorvant://x?server=1.2.3.4"};
    QTest::newRow("empty arguments kept") << QByteArrayList {"p", "", ""} << QStringList {"p", "", ""};
    QTest::newRow("pipe stays inside an argument") << QByteArrayList {"p", "a|b"} << QStringList {"p", "a|b"};
    QTest::newRow("escapes sent as typed") << QByteArrayList {"p", "%7C%25%"} << QStringList {"p", "%7C%25%"};
    QTest::newRow("Latin-1 survives") << QByteArrayList {"p", "\xe9"} << QStringList {"p", QString::fromLatin1("\xe9")};
}

void TestServerArgument::handOffArguments()
{
    QFETCH(QByteArrayList, arguments);
    QFETCH(QStringList, received);

    QVector<char *> argv;
    for (QByteArray &argument : arguments)
        argv << argument.data();
    QCOMPARE(::handOffArguments(::handOffMessage(argv.size(), argv.data())), received);
}

void TestServerArgument::handOffServer_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("server");

    QTest::newRow("link") << "/p|sorvant://connect?server=1.2.3.4:27960/"
                          << "1.2.3.4:27960/";
    QTest::newRow("no server: null") << "/p|-x" << QString();
    QTest::newRow("empty message: null") << "" << QString();
    QTest::newRow("last accepted wins") << "/p|server=a.example|server=b.example|server=bad value"
                                        << "b.example";
    QTest::newRow("pipe ends the value") << "/p|server=a.example|quit"
                                         << "a.example";
    QTest::newRow("escaped pipe splits nothing")
        << "/p|sorvant://server=a.example:1%7Cserver=evil.example:1" << QString();
}

void TestServerArgument::handOffServer()
{
    QFETCH(QString, message);
    QFETCH(QString, server);

    const QString found = ::handOffServer(message);
    QCOMPARE(found, server);
    QCOMPARE(found.isNull(), server.isNull());
}

void TestServerArgument::serverArguments_data()
{
    QTest::addColumn<QStringList>("user");
    QTest::addColumn<QStringList>("game");
    QTest::newRow("pair removed") << QStringList {"a", "+connect", "b", "c"} << QStringList {"a", "c", "+connect", "s"};
    QTest::newRow("trailing +connect") << QStringList {"a", "+connect"} << QStringList {"a", "+connect", "s"};
    QTest::newRow("two in a row") << QStringList {"+connect", "+connect", "b", "c"}
                                  << QStringList {"c", "+connect", "s"};
    QTest::newRow("capitals stay") << QStringList {"+CONNECT", "x"} << QStringList {"+CONNECT", "x", "+connect", "s"};
    QTest::newRow("trailing blank stays")
        << QStringList {"+connect ", "x"} << QStringList {"+connect ", "x", "+connect", "s"};
    QTest::newRow("none") << QStringList {} << QStringList {"+connect", "s"};
    QTest::newRow("empty arguments kept")
        << QStringList {"", "+set", ""} << QStringList {"", "+set", "", "+connect", "s"};
}

void TestServerArgument::serverArguments()
{
    QFETCH(QStringList, user);
    QFETCH(QStringList, game);
    QCOMPARE(::serverArguments(user, QStringLiteral("s")), game);
}

QTEST_GUILESS_MAIN(TestServerArgument)
#include "tst_serverargument.moc"
