/*
 * Checks the path of a server address from the command line to the game. serverArgument takes the
 * address out of one argument; handOffMessage packs a whole argv into one string and
 * handOffArguments unpacks it; startRequest picks the server from the unpacked list or gives the
 * reason why a link is refused. linkInCommandLine finds the link in a raw Windows command line,
 * and serverArguments puts the chosen server at the end of the game's arguments. The free
 * functions are called with a leading :: wherever a test slot has the same name and would hide
 * them.
 */
#include "game/serverargument.h"

#include <QtTest>

class TestServerArgument : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls a slot ending in _data to fill the table, then runs the slot of the same name
    // without the suffix once for each row.
    void serverArguments_data();
    void serverArguments();
    void rule_data();
    void rule();
    void lastAcceptedWins();
    void handOffMessage_data();
    void handOffMessage();
    void handOffArguments_data();
    void handOffArguments();
    void startRequest_data();
    void startRequest();
    void linkInCommandLine_data();
    void linkInCommandLine();
};

// "before" is the server already pending and "after" the one pending once the argument was looked
// at. A refused argument leaves them equal, so an accepted one must differ from "before" in its
// row.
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
    // The value runs from the first equals sign to the second, so a.b=c.d gives a.b.
    QTest::newRow("two equals: first value only") << "server=a.b=c.d" << none << "a.b";
    QTest::newRow("capitals not recognised") << "SERVER=1.2.3.4" << old << old;
    QTest::newRow("no equals keeps pending") << "/opt/gameserver/bin/sorvant-traylet" << old << old;
    QTest::newRow("no server word") << "connect=1.2.3.4" << old << old;
    QTest::newRow("empty value") << "server=" << old << old;
    // By the same rule the value between the two equals signs is empty here, and it is refused
    // rather than skipped.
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
    // Ports run from 1 to 65535; the rows further down refuse 0, 65536 and an empty port.
    QTest::newRow("highest port") << "server=1.2.3.4:65535" << none << "1.2.3.4:65535";
    // One slash may end the value, as in the first row, but nothing may follow it.
    QTest::newRow("path after the port") << "sorvant://server=1.2.3.4:27960/../../etc/passwd" << old << old;
    QTest::newRow("word after the slash") << "server=a.example:1/server" << old << old;
    QTest::newRow("port too big") << "server=1.2.3.4:99999999" << old << old;
    QTest::newRow("port 65536") << "server=1.2.3.4:65536" << old << old;
    QTest::newRow("port zero") << "server=1.2.3.4:0" << old << old;
    QTest::newRow("empty port") << "server=1.2.3.4:" << old << old;
    QTest::newRow("two colons") << "server=a.example:1:2" << old << old;
    // "observer" ends in the letters of the key word. Found inside another word they do not count,
    // and the address of map is not taken either.
    QTest::newRow("word inside another") << "sorvant://map=evil.example:27960/observer" << old << old;
    QTest::newRow("word after letters") << "xserverx=9.9.9.9" << old << old;
    QTest::newRow("octet above 255") << "server=1.2.3.256" << old << old;
    QTest::newRow("three octets") << "server=1.2.3" << old << old;
    QTest::newRow("label starts with hyphen") << "server=-a.example" << old << old;
    QTest::newRow("empty label") << "server=a..example" << old << old;
    QTest::newRow("two slashes") << "server=a.example//" << old << old;
    // The second equals sign cuts the value to a.example|server, and the pipe in it gets it
    // refused.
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
    // A refusal is no reason to drop the pending server, so the caller falls back to what it had.
    QCOMPARE(taken ? taken.value() : before, after);
    QCOMPARE(taken.ok(), after != before);
    QCOMPARE(taken.problem().isEmpty(), taken.ok());
}

void TestServerArgument::lastAcceptedWins()
{
    QString server;
    // The third argument is refused because of its blank. It must neither clear nor replace the
    // second, so the loop assigns on success only.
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
    // The percent sign is escaped as well as the pipe, so a typed %7C travels as %257C and cannot
    // be mistaken for an escaped pipe. The empty last argument leaves a trailing pipe.
    QTest::newRow("pipe and percent escaped") << QByteArrayList {"p", "a|b%7C", ""} << "p|a%7Cb%257C|";
    // Each byte becomes one character, so the two UTF-8 bytes of one letter arrive as two
    // characters.
    QTest::newRow("bytes read as Latin-1") << QByteArrayList {"p", "\xc3\xa9"} << QString::fromLatin1("p|\xc3\xa9");
}

void TestServerArgument::handOffMessage()
{
    QFETCH(QByteArrayList, arguments);
    QFETCH(QString, message);

    // argv holds bare pointers into the byte arrays, so these have to stay alive and unchanged
    // until the call is over. The loop goes by reference to point at the row's own arrays and not
    // at copies.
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
    // On the way this is %257C%2525%25. Unescaping must happen once only, or the typed %7C would
    // turn into a pipe.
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
    // There and back again: the list must come out with the same arguments and the same count,
    // empty ones included.
    QCOMPARE(::handOffArguments(::handOffMessage(argv.size(), argv.data())), received);
}

void TestServerArgument::startRequest_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("refusal"); // how the reason why a link is not followed begins

    QTest::newRow("link") << "/p|sorvant://connect?server=1.2.3.4:27960/"
                          << "1.2.3.4:27960/" << QString();
    QTest::newRow("link after Windows' dash") << "/p|-sorvant://server=1.2.3.4"
                                              << "1.2.3.4" << QString();
    QTest::newRow("scheme in capitals") << "/p|SORVANT://server=h.example"
                                        << "h.example" << QString();
    QTest::newRow("no server: null") << "/p|-x" << QString() << QString();
    QTest::newRow("empty message: null") << "" << QString() << QString();
    // Without a link every argument is tried in turn, and the refused last one does not undo
    // b.example.
    QTest::newRow("last accepted wins") << "/p|server=a.example|server=b.example|server=bad value"
                                        << "b.example" << QString();
    QTest::newRow("pipe ends the value") << "/p|server=a.example|quit"
                                         << "a.example" << QString();
    // As soon as there is a link, plain server= arguments before and after it are ignored.
    QTest::newRow("the link alone counts") << "/p|server=a.example|sorvant://server=b.example|server=c.example"
                                           << "b.example" << QString();
    // The message is split before it is unescaped, so the link stays in one piece and holds a real
    // pipe afterwards. Its value ends at the second equals sign, which leaves a.example:1|server
    // for the refusal to name.
    QTest::newRow("escaped pipe splits nothing")
        << "/p|sorvant://server=a.example:1%7Cserver=evil.example:1" << QString() << "the server a.example:1|server";
    QTest::newRow("link without a server") << "/p|sorvant://x" << QString() << "no server parameter";
    QTest::newRow("quote cut by a starter")
        << "/p|sorvant://server=1.2.3.4\" -platform x" << QString() << "it holds a double quote";
    // Blanks, tabs and control characters share one refusal text with the double quote; the rows
    // give just its beginning.
    QTest::newRow("blank") << "/p|sorvant://server=1.2.3.4 +exec" << QString() << "it holds a double quote";
    QTest::newRow("tab") << "/p|sorvant://server=1.2.3.4\t" << QString() << "it holds a double quote";
    QTest::newRow("control character") << "/p|sorvant://server=1.2.3.4\x1b" << QString() << "it holds a double quote";
}

void TestServerArgument::startRequest()
{
    QFETCH(QString, message);
    QFETCH(QString, server);
    QFETCH(QString, refusal);

    const StartRequest request = ::startRequest(::handOffArguments(message));
    QCOMPARE(request.server, server);
    // QString compares null and empty as equal, so the check above would let an empty server pass
    // for "none". The two are told apart here.
    QCOMPARE(request.server.isNull(), server.isNull());
    QVERIFY2(refusal.isEmpty() ? request.linkRefusal.isEmpty() : request.linkRefusal.startsWith(refusal),
             qPrintable(request.linkRefusal));
}

void TestServerArgument::linkInCommandLine_data()
{
    QTest::addColumn<QString>("commandLine");
    QTest::addColumn<QString>("link"); // null: the command line holds none

    // The raw string holds the quotes as typed. The quotes around the link and the dash before its
    // scheme are not part of the result.
    QTest::newRow("the handler's shape") << R"("C:\Program Files\S\SorvantTraylet.exe" "-sorvant://server=h:1/")"
                                         << "sorvant://server=h:1/";
    QTest::newRow("unquoted program and link") << R"(C:\S\SorvantTraylet.exe sorvant://server=h)"
                                               << "sorvant://server=h";
    QTest::newRow("blanks around") << "\"C:\\S.exe\"   \"-sorvant://server=h\"  "
                                   << "sorvant://server=h";
    // The link reaches to the last quote of the command line, not to the next one. The quotes in
    // between stay in the result, and startRequest refuses a link that holds one.
    QTest::newRow("a quote in the link stays in it")
        << R"("C:\S.exe" "-sorvant://x" -platformpluginpath \\host\share -platform p "")"
        << R"(sorvant://x" -platformpluginpath \\host\share -platform p ")";
    QTest::newRow("no link: Qt's options") << R"("C:\S.exe" -platform windows:darkmode=1)" << QString();
    // The link has to come straight after the program; one behind other options is not found.
    QTest::newRow("options before a link are no link")
        << R"("C:\S.exe" -stylesheet x.qss "-sorvant://server=h")" << QString();
    QTest::newRow("program alone") << R"("C:\S.exe")" << QString();
    QTest::newRow("scheme in the program's name") << R"("C:\sorvant:\S.exe" x)" << QString();
}

void TestServerArgument::linkInCommandLine()
{
    QFETCH(QString, commandLine);
    QFETCH(QString, link);

    const std::optional<QString> found = ::linkInCommandLine(commandLine);
    // A null link in the row stands for "nothing found", which the function reports as an empty
    // optional. The value is read only if there is one.
    QCOMPARE(found.has_value(), !link.isNull());
    if (found)
        QCOMPARE(*found, link);
}

void TestServerArgument::serverArguments_data()
{
    QTest::addColumn<QStringList>("user");
    QTest::addColumn<QStringList>("game");
    // A +connect of the user goes together with the argument after it, here b, and the chosen
    // server is then added at the end.
    QTest::newRow("pair removed") << QStringList {"a", "+connect", "b", "c"} << QStringList {"a", "c", "+connect", "s"};
    QTest::newRow("trailing +connect") << QStringList {"a", "+connect"} << QStringList {"a", "+connect", "s"};
    // Taking out just the first two arguments would leave b and c. The second +connect counts as
    // well and takes b with it, so only c is left.
    QTest::newRow("two in a row") << QStringList {"+connect", "+connect", "b", "c"}
                                  << QStringList {"c", "+connect", "s"};
    // The match is exact: neither other capitals nor a trailing blank, as in the next row, make an
    // argument a +connect.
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
