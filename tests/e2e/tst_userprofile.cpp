/*
 * Drives UserProfile, the client of the account service, against small servers and checks what it
 * sends, which answers it accepts and how it ends on failure. The client takes its address, time
 * limit, proxies and certificate bundle from environment variables, so init() puts these back
 * before each row and a test sets its own before it sends. A plain HTTP server records requests
 * and plays queued replies, a TLS server covers https, and NewestAnswer keeps the last result for
 * the checks. These servers live in the test's event loop, so a wait for an answer has to keep
 * that loop running. The rows about name lookup start this program again in a network namespace,
 * where main() turns to a separate check instead of the test run.
 */
#include "service/answer.h"
#include "service/requestkind.h"
#include "service/userprofile.h"

#include "loggingproxy.h"

#include <QSslKey>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUdpSocket>
#include <QUrlQuery>
#include <QtTest>

#include <sys/stat.h>
#include <zlib.h>

// A small HTTP/1.1 server in the test's own event loop: it records what
// arrives and answers as each test tells it.
// The newest answer a profile handed over, as the window gets it. The
// connection ends with this object: a profile that answers while it is
// destroyed finds nothing gone.
class NewestAnswer : public ServiceAnswer {
public:
    // Create it before connecting other slots to the same profile: Qt calls slots in the order
    // they were connected, so handlers connected later already read the new answer through this
    // object.
    explicit NewestAnswer(UserProfile *profile)
    {
        // The cast picks the base class's assignment, which overwrites the answer part and leaves
        // the context object alone.
        QObject::connect(profile, &UserProfile::receivedResponse, &context,
                         [this](const ServiceAnswer &answer) { static_cast<ServiceAnswer &>(*this) = answer; });
    }

private:
    // As a member of the derived class it is destroyed before the ServiceAnswer base, so the
    // connection is cut before the object it writes to goes away.
    QObject context;
};

// Replies are handed out in the order complete requests arrive, over all connections together. A
// test that needs a certain reply for a certain request has to queue it first and let the requests
// come one after the other.
class FakeService : public QObject {
    Q_OBJECT

public:
    struct Request {
        // Request line and headers without the blank line that ends them. The last header
        // therefore has no line end here, and a search for a header with "\r\n" on both sides
        // cannot match it in last place.
        QByteArray head;
        QByteArray body;
        // Number of the connection it came over, counted from 1 in the order of acceptance.
        int connection;
    };
    // How a raw reply goes on after its first bytes, once every 50 ms: Drip adds one body byte,
    // SlowHeaders one header line, EndlessHeaders 64 header lines.
    enum Trickle { Whole, Drip, EndlessHeaders, SlowHeaders };
    struct Reply {
        int status = 200;
        QByteArray body;
        // The reply is parked in held with its socket, so a test can still send it later through
        // answer().
        bool hold = false; // never answer
        QByteArray raw; // sent as it is, head and body, instead of the above
        Trickle trickle = Whole; // raw first, then a byte of body or header lines at a time
    };

    FakeService()
    {
        // Without a port number the system picks a free one, which url() reads back; so services
        // of several runs do not collide.
        server.listen(QHostAddress::LocalHost);
        connect(&server, &QTcpServer::newConnection, this, [this] {
            // One signal may stand for several waiting connections, hence the loop until none is
            // left.
            while (QTcpSocket *socket = server.nextPendingConnection()) {
                // The number is captured by value, so each socket keeps its own although the
                // counter goes on.
                const int id = ++connections;
                sockets << socket;
                connect(socket, &QTcpSocket::readyRead, this, [this, socket, id] { read(socket, id); });
            }
        });
    }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1/et.php").arg(server.serverPort()); }

    QList<Request> requests;
    // A reply is taken off the list as it is used. Requests beyond the end of the list get status
    // 200 with the body "OK".
    QList<Reply> replies; // answered in order; when empty, "OK"
    // The sockets are children of server and nothing here deletes them when the client hangs up,
    // so a test can still ask a held one for its state.
    QList<QPair<QTcpSocket *, Reply>> held;
    int connections = 0;
    QList<QPointer<QTcpSocket>> sockets;
    // Hangs up after each answer without saying so, as HTTP/1.0-style servers do.
    bool closeAfterAnswer = false;

    // Sends one reply at once. Called by read() for ordinary replies, and by tests for those that
    // were held.
    void answer(QTcpSocket *socket, const Reply &reply)
    {
        // A raw reply ignores status and body, and closeAfterAnswer too, as this branch returns
        // before it is looked at.
        if (!reply.raw.isEmpty()) {
            socket->write(reply.raw);
            if (reply.trickle != Whole)
                trickle(socket, reply.trickle);
            return;
        }
        // The Content-Length tells the client where the body ends, so that the connection can
        // carry the next request.
        socket->write("HTTP/1.1 " + QByteArray::number(reply.status) + " X\r\nContent-Length: "
                      + QByteArray::number(reply.body.size()) + "\r\nContent-Type: text/plain\r\n\r\n" + reply.body);
        // disconnectFromHost() closes only after the bytes written above have gone out, so the
        // answer still arrives whole.
        if (closeAfterAnswer)
            socket->disconnectFromHost();
    }

private:
    // Keeps sending for at most 30 s, or until the client hangs up.
    void trickle(QTcpSocket *socket, Trickle how)
    {
        // As a child of the socket the timer goes with it and cannot fire on a deleted one.
        auto timer = new QTimer(socket);
        // The count has to outlive this function, which returns long before the last tick; the
        // handler shares ownership of it.
        auto sent = std::make_shared<int>(0);
        connect(timer, &QTimer::timeout, socket, [socket, timer, how, sent] {
            // 30 * 20 ticks of 50 ms each make the 30 s. The count is raised here before use, so
            // the first tick works with 1.
            if (socket->state() != QAbstractSocket::ConnectedState || ++*sent > 30 * 20) {
                timer->stop();
                return;
            }
            // With the row's Content-Length of 1000, one byte per tick would need 50 s and the
            // timer stops after 30, so that body never completes. EndlessHeaders sends about 7 KB
            // per tick instead, so that a limit on size is met before one on time.
            if (how == Drip)
                socket->write("N");
            else if (how == SlowHeaders)
                socket->write("X-Slow-" + QByteArray::number(*sent) + ": a\r\n");
            else
                for (int line = 0; line < 64; ++line)
                    socket->write("X-Filler-" + QByteArray::number(*sent * 64 + line) + ": " + QByteArray(100, 'a')
                                  + "\r\n");
        });
        timer->start(50);
    }

    // Collects bytes until a request is complete, records it and replies. TCP may deliver a
    // request in pieces or several at once, so the rest stays in the socket's buffer for the next
    // call.
    void read(QTcpSocket *socket, int id)
    {
        QByteArray &buffer = buffers[socket];
        buffer += socket->readAll();
        // Goes round once per complete request in the buffer and leaves by one of the two returns
        // when more bytes are needed.
        for (;;) {
            const int end = buffer.indexOf("\r\n\r\n");
            if (end < 0)
                return;
            const QByteArray head = buffer.left(end);
            // A request without the header counts as having no body.
            int length = 0;
            // Splitting at "\n" leaves a "\r" at the end of each line, which trimmed() takes off
            // before the number is read. The header name with its colon is 15 characters long,
            // hence mid(15).
            for (const QByteArray &line : head.split('\n')) {
                if (line.toLower().startsWith("content-length:"))
                    length = line.mid(15).trimmed().toInt();
            }
            // The 4 is the blank line "\r\n\r\n". With a head of 200 bytes and a body of 30,
            // nothing happens until 234 bytes are there.
            if (buffer.size() < end + 4 + length)
                return;
            // Recorded before the reply is chosen, so a held request counts as well; tests wait on
            // the size of this list to know that a request has arrived.
            requests << Request {head, buffer.mid(end + 4, length), id};
            // Takes off exactly this request, so that the next search for a blank line starts at
            // the head of the following one.
            buffer.remove(0, end + 4 + length);
            const Reply reply = replies.isEmpty() ? Reply {200, "OK", false, {}, Whole} : replies.takeFirst();
            if (reply.hold)
                held << qMakePair(socket, reply);
            else
                answer(socket, reply);
        }
    }

    QTcpServer server;
    QHash<QTcpSocket *, QByteArray> buffers;
};

// The service behind TLS with a certificate of its own, answering "OK".
class TlsService : public QTcpServer {
public:
    TlsService(const QSslCertificate &certificate, const QSslKey &key)
        : certificate(certificate)
        , key(key)
    {
        listen(QHostAddress::LocalHost);
    }
    QString url() const { return QStringLiteral("https://127.0.0.1:%1/et.php").arg(serverPort()); }
    // Bytes of all connections run together. As long as it is empty, no client has sent any
    // content through a finished handshake.
    QByteArray received; // what arrived decrypted

protected:
    // Makes the TLS socket itself instead of letting the base class make a plain one. The socket
    // is never queued as a pending connection: its handler does all the work, and the server owns
    // it.
    void incomingConnection(qintptr descriptor) override
    {
        auto socket = new QSslSocket(this);
        socket->setSocketDescriptor(descriptor);
        // Certificate and key have to be in place before startServerEncryption(), as the handshake
        // presents them.
        socket->setLocalCertificate(certificate);
        socket->setPrivateKey(key);
        connect(socket, &QIODevice::readyRead, this, [this, socket] {
            received += socket->readAll();
            // A profile check with empty credentials ends in the field "pid=", which marks the
            // whole body as arrived. A request with a player id or an action field would get no
            // answer from this service.
            if (received.contains("\r\n\r\n") && received.endsWith("pid="))
                socket->write("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nOK");
        });
        socket->startServerEncryption();
    }

private:
    QSslCertificate certificate;
    QSslKey key;
};

class TestUserProfile : public QObject {
    Q_OBJECT

private slots:
    void init();
    void requestBody_data();
    void requestBody();
    void failuresOfTransport_data();
    void failuresOfTransport();
    void timeOut();
    void tls_data();
    void tls();
    void onlyARealAnswerCounts_data();
    void onlyARealAnswerCounts();
    void newerRequestSupersedesOlderOfItsGroup();
    void chainSharesOneConnection();
    void serviceThatHangsUpAfterEachAnswer();
    void endsWithRequestsOutstanding();
    void proxies_data();
    void proxies();
    void inNetworkOfItsOwn_data();
    void inNetworkOfItsOwn();

private:
    // Made anew for each row, so recorded requests, queued replies and connections never carry
    // over.
    std::unique_ptr<FakeService> service;
};

// Qt Test runs this before every row of every test, so a variable left behind by one row cannot
// reach the next if it is in this list.
void TestUserProfile::init()
{
    // The new service is listening before the old one is destroyed, so the two have different
    // ports and the address below has to be set again each time.
    service = std::make_unique<FakeService>();
    qputenv("TRAYLET_SERVICE_URL", service->url().toUtf8());
    qunsetenv("TRAYLET_REQUEST_TIMEOUT_MS");
    // Nothing of the machine's own set-up may lead requests elsewhere.
    for (const char *name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY", "no_proxy",
                             "NO_PROXY", "CURL_CA_BUNDLE"})
        qunsetenv(name);
}

void TestUserProfile::requestBody_data()
{
    QTest::addColumn<QStringList>("credentials"); // password, user id, player id as stored
    QTest::addColumn<int>("kind");
    QTest::addColumn<QStringList>("sent"); // what the server decodes, field by field

    QTest::newRow("profile: three fields")
        << QStringList {"pw", "user", "17"} << int(RequestProfile) << QStringList {"svpss=pw", "svusr=user", "pid=17"};
    // The blanks are in the stored values and have to be gone from the sent ones: " pw\t" arrives
    // as "pw".
    QTest::newRow("trimmed when sent") << QStringList {" pw\t", " name ", " 17"} << int(RequestStatus)
                                       << QStringList {"svpss=pw", "svusr=name", "pid=17", "status=1"};
    // Sent as typed, the & would split the password into two fields, and the decoded list would no
    // longer match.
    QTest::newRow("password with & = %") << QStringList {"a&b=c%d+e", "u", "p"} << int(RequestLock)
                                         << QStringList {"svpss=a&b=c%d+e", "svusr=u", "pid=p", "lock=1"};
    QTest::newRow("UTF-8 user id") << QStringList {"pw", QString::fromUtf8("J\xc3\xbcrgen"), "p"} << int(RequestName)
                                   << QStringList {"svpss=pw", QString::fromUtf8("svusr=J\xc3\xbcrgen"), "pid=p",
                                                   "name=1"};
    // Empty values still travel as fields: a missing one would shift the list the server decodes.
    QTest::newRow("empty credentials") << QStringList {"", "", ""} << int(RequestRating)
                                       << QStringList {"svpss=", "svusr=", "pid=", "rate=1"};
    QTest::newRow("unlock") << QStringList {"a", "b", "c"} << int(RequestUnlock)
                            << QStringList {"svpss=a", "svusr=b", "pid=c", "unlock=1"};
}

void TestUserProfile::requestBody()
{
    QFETCH(QStringList, credentials);
    QFETCH(int, kind);
    QFETCH(QStringList, sent);

    UserProfile profile;

    NewestAnswer newest(&profile);
    profile.setCredentials(credentials.at(0), credentials.at(1), credentials.at(2));
    QStringList fields = profile.credentialFields();
    // The action field is a C string that is empty for the profile check, which consists of the
    // credentials alone; testing its first character keeps an empty field out of the list.
    if (*actionField(RequestKind(kind)))
        fields << actionField(RequestKind(kind));
    // The spy has to exist before the request is sent, or it could miss the signal.
    QSignalSpy received(&profile, &UserProfile::receivedResponse);
    profile.sendRequest(fields, RequestKind(kind));
    QTRY_COMPARE(received.count(), 1);
    QVERIFY(newest.transfer.ok());
    QCOMPARE(newest.body, QByteArray("OK"));
    QCOMPARE(newest.kind, kind);

    QCOMPARE(service->requests.size(), 1);
    const FakeService::Request request = service->requests.first();
    QVERIFY(request.head.startsWith("POST /et.php HTTP/1.1"));
    QVERIFY(request.head.contains("\r\nUser-Agent: SorvantTraylet 1.0\r\n"));
    QVERIFY(request.head.contains("\r\nContent-Type: application/x-www-form-urlencoded\r\n"));
    // The body decodes, field by field, to exactly what was typed.
    QStringList decoded;
    // The body is split at & before anything is decoded. An & inside a value travels as %26 and so
    // stays within its field; decoding first would cut the value in two.
    for (const QByteArray &field : request.body.split('&')) {
        // Only the first = separates name from value; later ones belong to the value.
        const int equals = field.indexOf('=');
        decoded << QUrl::fromPercentEncoding(field.left(equals)) + '='
                + QUrl::fromPercentEncoding(field.mid(equals + 1));
    }
    QCOMPARE(decoded, sent);
    QCOMPARE(credentials.at(1), QString(credentials.at(1))); // the stored values keep their blanks
}

void TestUserProfile::failuresOfTransport_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QByteArray>("response");
    QTest::newRow("200") << 200 << QByteArray("N") << true << QByteArray("N");
    // The body of a failed answer is handed on, so that a reason can be shown from it.
    QTest::newRow("500 keeps its body") << 500 << QByteArray("Internal Server Error") << false
                                        << QByteArray("Internal Server Error");
    QTest::newRow("404") << 404 << QByteArray() << false << QByteArray();
    // An answer over the limit gives an empty body, not the first part of it: a cut-off text could
    // read like a different answer.
    QTest::newRow("too large") << 200 << QByteArray(UserProfile::MaxAnswerBytes * 4, 'N') << false << QByteArray();
}

void TestUserProfile::failuresOfTransport()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(bool, ok);
    QFETCH(QByteArray, response);
    service->replies << FakeService::Reply {status, body, false, {}, FakeService::Whole};
    UserProfile profile;
    NewestAnswer newest(&profile);
    QSignalSpy received(&profile, &UserProfile::receivedResponse);
    profile.sendRequest(profile.credentialFields() << "status=1", RequestStatus);
    QTRY_COMPARE(received.count(), 1);
    QCOMPARE(newest.transfer.ok(), ok);
    QCOMPARE(newest.body, response);
    // A reason is there exactly when the transfer failed, so either one can be used to tell.
    QCOMPARE(newest.transfer.problem().isEmpty(), ok);
}

void TestUserProfile::timeOut()
{
    qputenv("TRAYLET_REQUEST_TIMEOUT_MS", "300");
    // Held and never released, so only the client's own limit of 300 ms can end this request.
    service->replies << FakeService::Reply {200, "N", true, {}, FakeService::Whole};
    UserProfile profile;
    NewestAnswer newest(&profile);
    QSignalSpy received(&profile, &UserProfile::receivedResponse);
    profile.sendRequest(profile.credentialFields(), RequestProfile);
    QTRY_COMPARE_WITH_TIMEOUT(received.count(), 1, 5000);
    QVERIFY(!newest.transfer.ok());
    QVERIFY(!newest.transfer.problem().isEmpty());

    // Nobody listening at all is a failure as well.
    qputenv("TRAYLET_SERVICE_URL", "http://127.0.0.1:9/et.php");
    // The same profile has to pick up the changed address. If it kept the first one, the fake
    // service would answer "OK" from its empty queue and the check below would fail.
    profile.sendRequest(profile.credentialFields(), RequestProfile);
    QTRY_COMPARE(received.count(), 2);
    QVERIFY(!newest.transfer.ok());
}

void TestUserProfile::tls_data()
{
    // What CURL_CA_BUNDLE names, and what comes of the request.
    QTest::addColumn<QString>("bundle");
    // Compared without regard to case against the reason given.
    QTest::addColumn<QString>("outcome"); // "answer", or a word of the failure's reason
    QTest::newRow("certificate trusted") << "certificate"
                                         << "answer";
    QTest::newRow("certificate trusted through a link") << "link"
                                                        << "answer";
    // No bundle is named, so the system's certificates apply, and a certificate made a moment ago
    // is not among them.
    QTest::newRow("certificate of nobody known") << "unset"
                                                 << "certificate";
    // Not files to read: the request fails at once, it never waits on them.
    QTest::newRow("bundle is a FIFO") << "fifo"
                                      << "not a regular file";
    QTest::newRow("bundle is a folder") << "folder"
                                        << "not a regular file";
    // No branch in tls() makes anything under this name, so the path leads nowhere.
    QTest::newRow("bundle is missing") << "missing"
                                       << "no file";
    QTest::newRow("bundle is empty") << "empty"
                                     << "holds no certificates";
}

namespace {

// A certificate of its own for 127.0.0.1 and sorvant.test, as cert.pem and
// key.pem in dir; empty when it could not be made.
QString makeCertificate(const QTemporaryDir &dir)
{
    // A missing tool gives a text starting with "needs", which callers turn into a skipped test;
    // other texts make the test fail.
    const QString openssl = QStandardPaths::findExecutable("openssl");
    if (openssl.isEmpty())
        return "needs openssl to make a certificate";
    QProcess make;
    // openssl explains its errors on standard error; merged, they end up in the text returned.
    make.setProcessChannelMode(QProcess::MergedChannels);
    // "-nodes" leaves the key without a passphrase, so it can be read back unattended. The
    // certificate carries both the address, which tls() connects to, and the name, which the proxy
    // rows use, since the client compares it with the host it asked for.
    make.start(openssl,
               {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=127.0.0.1", "-addext",
                "subjectAltName=IP:127.0.0.1,DNS:sorvant.test", "-keyout", dir.filePath("key.pem"), "-out",
                dir.filePath("cert.pem")});
    if (!make.waitForFinished(30000) || make.exitCode() != 0)
        return "openssl failed: " + QString::fromLocal8Bit(make.readAll());
    return QString();
}

// A TLS service on a certificate of its own made in dir. Empty when it
// started; else why not ("needs ..." when this machine cannot make one).
QString startTlsService(const QTemporaryDir &dir, std::unique_ptr<TlsService> &server)
{
    if (!QSslSocket::supportsSsl())
        return "needs TLS in Qt";
    const QString problem = makeCertificate(dir);
    if (!problem.isEmpty())
        return problem;
    // The file has to give exactly one certificate: an unreadable one gives an empty list, and
    // first() on that would not be valid.
    const QList<QSslCertificate> certificates = QSslCertificate::fromPath(dir.filePath("cert.pem"));
    QFile keyFile(dir.filePath("key.pem"));
    if (certificates.size() != 1 || !keyFile.open(QIODevice::ReadOnly))
        return "the certificate made cannot be read";
    // The server is handed out only here, after everything has worked; on an earlier return the
    // caller's pointer stays as it was.
    server = std::make_unique<TlsService>(certificates.first(), QSslKey(&keyFile, QSsl::Rsa));
    return QString();
}

} // namespace

// https: an answer only over a connection whose certificate checks out.
void TestUserProfile::tls()
{
    QFETCH(QString, bundle);
    QFETCH(QString, outcome);
    const bool trusted = outcome == QLatin1String("answer");
    QTemporaryDir dir;
    std::unique_ptr<TlsService> server;
    const QString problem = startTlsService(dir, server);
    // The order matters: a machine that lacks the means skips the test, and only then does a
    // remaining text count as a failure.
    if (problem.startsWith("needs"))
        QSKIP(qPrintable(problem));
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    TlsService &tlsService = *server;
    // The certificates trusted instead of the system's, as for the curl tool.
    QString named = dir.filePath(bundle);
    if (bundle == QLatin1String("certificate"))
        named = dir.filePath("cert.pem");
    else if (bundle == QLatin1String("link"))
        QVERIFY(QFile::link(dir.filePath("cert.pem"), named));
    else if (bundle == QLatin1String("fifo"))
        QCOMPARE(::mkfifo(QFile::encodeName(named).constData(), 0600), 0);
    else if (bundle == QLatin1String("folder"))
        QVERIFY(QDir(dir.path()).mkdir(bundle));
    else if (bundle == QLatin1String("empty"))
        QVERIFY(QFile(named).open(QIODevice::WriteOnly));
    // For "unset" the variable stays out of the environment altogether, which differs from naming
    // a file that is missing.
    if (bundle != QLatin1String("unset"))
        qputenv("CURL_CA_BUNDLE", QFile::encodeName(named));
    qputenv("TRAYLET_SERVICE_URL", tlsService.url().toUtf8());

    UserProfile profile;

    NewestAnswer newest(&profile);
    QSignalSpy received(&profile, &UserProfile::receivedResponse);
    profile.sendRequest(profile.credentialFields(), RequestProfile);
    // Opening a FIFO for reading blocks until somebody opens it for writing, and nobody does here.
    // A client that tried would not answer within this wait.
    QTRY_COMPARE(received.count(), 1);
    qunsetenv("CURL_CA_BUNDLE");
    QCOMPARE(newest.transfer.ok(), trusted);
    if (trusted) {
        QCOMPARE(newest.body, QByteArray("OK"));
        // The port is given in the Host header because it is not the standard one for https.
        QVERIFY(tlsService.received.startsWith("POST /et.php HTTP/1.1\r\nHost: 127.0.0.1:"));
    } else {
        // Nothing, the password least of all, went to a peer that could not show who it is.
        QVERIFY(tlsService.received.isEmpty());
        QVERIFY2(newest.transfer.problem().contains(outcome, Qt::CaseInsensitive),
                 qPrintable(newest.transfer.problem()));
    }
}

namespace {

// Puts a whole answer together. Each header passed in has to bring its own "\r\n", as the blank
// line follows directly: with none and the body "Y", the result is the status line,
// "Content-Length: 1", an empty line and "Y".
QByteArray rawAnswer(const QByteArray &statusLine, const QByteArray &headers, const QByteArray &body = {})
{
    return "HTTP/1.1 " + statusLine + "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n" + headers
        + "\r\n" + body;
}

// Megabytes of zeros, gzipped: a few KiB on the wire that unpack a thousandfold.
QByteArray gzipBomb(int megabytes)
{
    z_stream stream {};
    // Adding 16 to the window bits makes zlib write a gzip header and trailer instead of its own
    // format.
    deflateInit2(&stream, 9, Z_DEFLATED, 16 + MAX_WBITS, 9, Z_DEFAULT_STRATEGY);
    // One block of 1 MiB, fed again in every round, so memory use does not grow with the size
    // asked for.
    QByteArray zeros(1 << 20, '\0');
    QByteArray out;
    char buffer[1 << 16];
    for (int i = 0; i < megabytes; ++i) {
        stream.next_in = reinterpret_cast<Bytef *>(zeros.data());
        stream.avail_in = uInt(zeros.size());
        // A full output buffer means that deflate may have more to give, so it is called again
        // until it leaves some room.
        do {
            stream.next_out = reinterpret_cast<Bytef *>(buffer);
            stream.avail_out = sizeof buffer;
            // Only the last block finishes the stream: with 16 megabytes that is round 15.
            // Finishing earlier would end the stream before the rest was fed.
            deflate(&stream, i + 1 == megabytes ? Z_FINISH : Z_NO_FLUSH);
            out.append(buffer, int(sizeof buffer - stream.avail_out));
        } while (stream.avail_out == 0);
    }
    deflateEnd(&stream);
    return out;
}

// A few bytes in one gzip stream.
QByteArray gzipped(QByteArray data)
{
    z_stream stream {};
    deflateInit2(&stream, 9, Z_DEFLATED, 16 + MAX_WBITS, 9, Z_DEFAULT_STRATEGY);
    // The bound is asked for after the set-up, as it depends on the settings. A buffer of that
    // size lets one call with Z_FINISH complete the stream.
    QByteArray out(int(deflateBound(&stream, uLong(data.size()))), Qt::Uninitialized);
    stream.next_in = reinterpret_cast<Bytef *>(data.data());
    stream.avail_in = uInt(data.size());
    stream.next_out = reinterpret_cast<Bytef *>(out.data());
    stream.avail_out = uInt(out.size());
    deflate(&stream, Z_FINISH);
    // The bound is an upper limit; the bytes not written are cut off, or they would follow the
    // gzip trailer.
    out.resize(int(stream.total_out));
    deflateEnd(&stream);
    return out;
}

} // namespace

// Each row is one answer as raw bytes and what the window should make of it. Where an answer does
// not count, the lock state has to stay as it was, so the rows about unlocking start out locked.
void TestUserProfile::onlyARealAnswerCounts_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("lockedBefore");
    QTest::addColumn<QByteArray>("raw");
    QTest::addColumn<int>("trickle");
    QTest::addColumn<QString>("failure"); // part of the reason shown; empty: a real answer
    QTest::addColumn<QString>("balloon"); // empty: none
    QTest::addColumn<bool>("lockedAfter");

    // The page starts with a line break and blanks, so a check of the very first character would
    // not recognise it.
    const QByteArray portal = "\n  <!DOCTYPE html>\n<html><head><title>Hotel WiFi</title></head>"
                              "<body><form action=\"/login\">Room number <input name=\"room\"></form></body></html>";
    const QByteArray html = "Content-Type: text/html; charset=utf-8\r\n";
    // The column holds an int, so the enumerator is converted once here.
    const int whole = FakeService::Whole;

    QTest::newRow("301 lock") << int(RequestLock) << false
                              << rawAnswer("301 Moved Permanently", "Location: /new/et.php\r\n") << whole
                              << "redirect (HTTP status 301)"
                              << "Error Lock" << false;
    // The body reads "OK" like a good answer; the status alone has to rule it out.
    QTest::newRow("302 to another host") << int(RequestProfile) << false
                                         << rawAnswer("302 Found", "Location: http://sorvant.invalid/et.php\r\n", "OK")
                                         << whole << "http://sorvant.invalid/et.php"
                                         << "Error Profile" << false;
    QTest::newRow("307 keeps the POST, not followed")
        << int(RequestUnlock) << true << rawAnswer("307 Temporary Redirect", "Location: /et.php?again=1\r\n") << whole
        << "redirect (HTTP status 307)"
        << "Error Unlock" << true;
    QTest::newRow("redirect to file:") << int(RequestLock) << false
                                       << rawAnswer("302 Found", "Location: file:///etc/passwd\r\n") << whole
                                       << "file:///etc/passwd"
                                       << "Error Lock" << false;
    QTest::newRow("204 No Content lock") << int(RequestLock) << false << QByteArray("HTTP/1.1 204 No Content\r\n\r\n")
                                         << whole << "HTTP status 204"
                                         << "Error Lock" << false;
    // An interim answer is skipped: what follows it here is no HTTP answer.
    QTest::newRow("1xx as the last word")
        << int(RequestProfile) << false << rawAnswer("199 Whatever", "", "OK") << whole << "no HTTP answer"
        << "Error Profile" << false;
    QTest::newRow("500 status keeps locked")
        << int(RequestStatus) << true << rawAnswer("500 Internal Server Error", "", "Y") << whole << "Y"
        << "Error Status" << true;
    QTest::newRow("login page of a network, lock")
        << int(RequestLock) << false << rawAnswer("200 OK", html, portal) << whole << "web page came"
        << "Error Lock" << false;
    QTest::newRow("login page, upper-case HTML tag, profile")
        << int(RequestProfile) << false << rawAnswer("200 OK", html, "\r\n<HTML><body>Log in</body></HTML>") << whole
        << "web page came"
        << "Error Profile" << false;
    // A proxy's error page: the status is the reason, and no markup is shown.
    QTest::newRow("proxy's 503 page, lock")
        << int(RequestLock) << false << rawAnswer("503 Service Unavailable", html, portal) << whole
        << "The service answered with HTTP status 503."
        << "Error Lock" << false;
    QTest::newRow("proxy's 414 page, profile")
        << int(RequestProfile) << false << rawAnswer("414 URI Too Long", html, "<html><body>Too long</body></html>")
        << whole << "The service answered with HTTP status 414."
        << "Error Profile" << false;
    QTest::newRow("plain answer labelled text/html counts")
        << int(RequestStatus) << false << rawAnswer("200 OK", html, "Y") << whole << ""
        << "" << true;
    // The transfer itself succeeds, and the text even contains an N. Read as a status by that
    // letter it would unlock the account, so the table has to reject it as a whole.
    QTest::newRow("status message holding N is no status")
        << int(RequestStatus) << true << rawAnswer("200 OK", "", "Error: Not available") << whole
        << "Error: Not available"
        << "Error Status" << true;
    QTest::newRow("drip") << int(RequestLock) << false << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n")
                          << int(FakeService::Drip) << "did not answer within 0.6 seconds"
                          << "Error Lock" << false;
    QTest::newRow("endless headers") << int(RequestProfile) << false << QByteArray("HTTP/1.1 200 OK\r\n")
                                     << int(FakeService::EndlessHeaders) << "too large"
                                     << "Error Profile" << false;
    // Something arrives every 50 ms, so a limit on silence would never be reached; the limit has
    // to cover the request as a whole.
    QTest::newRow("header lines one at a time") << int(RequestUnlock) << true << QByteArray("HTTP/1.1 200 OK\r\n")
                                                << int(FakeService::SlowHeaders) << "did not answer within 0.6 seconds"
                                                << "Error Unlock" << true;
    // 16 MiB unpacked: with inflating on, it would be refused as too large instead.
    QTest::newRow("gzip bomb") << int(RequestStatus) << false
                               << rawAnswer("200 OK", "Content-Encoding: gzip\r\n", gzipBomb(16)) << whole
                               << "compressed"
                               << "Error Status" << false;
    // Interim answers come before the real one and are no answer of their own.
    QTest::newRow("100 Continue, then the answer")
        << int(RequestStatus) << false << "HTTP/1.1 100 Continue\r\n\r\n" + rawAnswer("200 OK", "", "Y") << whole << ""
        << "" << true;
    QTest::newRow("103 Early Hints, then the answer")
        << int(RequestLock) << false
        << "HTTP/1.1 103 Early Hints\r\nLink: </style.css>; rel=preload\r\n\r\n" + rawAnswer("200 OK", "", "Locked")
        << whole << ""
        << "" << true;
    // The status that counts is that of the last head, not of the first one seen.
    QTest::newRow("two interim answers, then a redirect")
        << int(RequestLock) << false
        << "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 103 Early Hints\r\n\r\n"
            + rawAnswer("302 Found", "Location: /elsewhere\r\n")
        << whole << "redirect (HTTP status 302)"
        << "Error Lock" << false;
    QTest::newRow("folded header line") << int(RequestStatus) << false
                                        << rawAnswer("200 OK", "X-Note: first part,\r\n  folded part\r\n", "Y") << whole
                                        << ""
                                        << "" << true;
    // Name and value stand on different lines, so looking at each line by itself would miss the
    // encoding.
    QTest::newRow("folded Content-Encoding")
        << int(RequestStatus) << false << rawAnswer("200 OK", "Content-Encoding:\r\n gzip\r\n", gzipBomb(1)) << whole
        << "compressed"
        << "Error Status" << false;
    // Unpacked by the HTTP layer or not, it is no plain answer.
    QByteArray gzipChunked = gzipped("Y");
    // A chunk is its size in hexadecimal, the data and a line end, and a chunk of size 0 closes
    // the body. A stream of 21 bytes, for example, is announced as "15".
    gzipChunked = QByteArray::number(gzipChunked.size(), 16) + "\r\n" + gzipChunked + "\r\n0\r\n\r\n";
    QTest::newRow("Transfer-Encoding: gzip, chunked")
        << int(RequestStatus) << false << "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip, chunked\r\n\r\n" + gzipChunked
        << whole << "compressed"
        << "Error Status" << false;
    // "0001" is a chunk of one byte and "00000" the closing one, so sizes have to be read as
    // numbers and not compared as text.
    QTest::newRow("chunk sizes with leading zeros")
        << int(RequestStatus) << false
        << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n0001\r\nY\r\n00000\r\n\r\n") << whole << ""
        << "" << true;
}

// Each shape of answer through the client and the answer table, as the window reads it.
void TestUserProfile::onlyARealAnswerCounts()
{
    QFETCH(int, kind);
    QFETCH(bool, lockedBefore);
    QFETCH(QByteArray, raw);
    QFETCH(int, trickle);
    QFETCH(QString, failure);
    QFETCH(QString, balloon);
    QFETCH(bool, lockedAfter);

    // This limit is the "0.6 seconds" in the rows that run into it.
    qputenv("TRAYLET_REQUEST_TIMEOUT_MS", "600");
    FakeService::Reply reply;
    reply.raw = raw;
    reply.trickle = FakeService::Trickle(trickle);
    service->replies << reply;
    UserProfile profile;
    NewestAnswer newest(&profile);
    QSignalSpy received(&profile, &UserProfile::receivedResponse);
    QStringList fields = profile.credentialFields();
    if (*actionField(RequestKind(kind)))
        fields << actionField(RequestKind(kind));
    profile.sendRequest(fields, RequestKind(kind));
    QTRY_COMPARE_WITH_TIMEOUT(received.count(), 1, 5000);

    // The client passes on only a 200 that is no web page; the rest is the table's.
    QCOMPARE(newest.transfer.ok(), failure.isEmpty() || failure.startsWith(QLatin1String("Error:")));
    // Takes the state before the answer, so that a failure can hand the same state back.
    const AnswerEffect effect = readAnswer(newest.kind, newest.body, newest.transfer, lockedBefore);
    QCOMPARE(effect.balloonTitle, balloon);
    QCOMPARE(effect.locked, lockedAfter);
    if (!failure.isEmpty()) {
        // A failed profile check shows its reason in the status text, the other kinds in the lock
        // text.
        const QString shown = (kind == RequestProfile ? effect.statusText : effect.lockText).value_or(QString());
        QVERIFY2(shown.contains(failure), qPrintable(shown));
        // After a failure the window may not claim to know the state of the account.
        QVERIFY(!effect.lockText.value_or(QString()).startsWith(QLatin1String("Your account is")));
        // A failure also ends the chain of follow-up requests.
        QCOMPARE(effect.nextRequest, RequestNone);
    }
    // Nothing was followed, and no compressed answer was asked for.
    QTest::qWait(100);
    // The pause gives a second request, such as one following a redirect, time to arrive and be
    // counted.
    QCOMPARE(service->requests.size(), 1);
    QVERIFY(service->requests.first().head.contains("\r\nAccept-Encoding: identity\r\n"));
    QCOMPARE(received.count(), 1);
}

void TestUserProfile::newerRequestSupersedesOlderOfItsGroup()
{
    // Long enough that only a cancel, never the time-out, closes a held request.
    qputenv("TRAYLET_REQUEST_TIMEOUT_MS", "600000");
    // The first profile check and the first lock order are held back.
    service->replies << FakeService::Reply {200, "first profile", true, {}, FakeService::Whole}
                     << FakeService::Reply {200, "first lock", true, {}, FakeService::Whole};
    UserProfile profile;
    NewestAnswer newest(&profile);
    QSignalSpy received(&profile, &UserProfile::receivedResponse);
    QList<QPair<int, QByteArray>> answers;
    // Connected after NewestAnswer, so newest already holds the answer when this runs.
    connect(&profile, &UserProfile::receivedResponse, this, [&] { answers << qMakePair(newest.kind, newest.body); });

    profile.sendRequest(profile.credentialFields(), RequestProfile);
    // Waiting until the request has arrived makes sure that it takes the first reply in the queue,
    // and the lock order the second.
    QTRY_COMPARE(service->requests.size(), 1);
    profile.sendRequest(profile.credentialFields() << "lock=1", RequestLock);
    QTRY_COMPARE(service->requests.size(), 2);
    service->replies << FakeService::Reply {200, "second profile", false, {}, FakeService::Whole}
                     << FakeService::Reply {200, "unlocked", false, {}, FakeService::Whole};
    // One after the other, so that each gets the reply meant for it.
    profile.sendRequest(profile.credentialFields(), RequestProfile);
    QTRY_COMPARE(service->requests.size(), 3);
    profile.sendRequest(profile.credentialFields() << "unlock=1", RequestUnlock);
    // Four requests were sent, but only the newer profile check and the unlock are answered.
    QTRY_COMPARE(answers.size(), 2);
    // The superseded check was cancelled: its connection is closed now, not
    // held for as long as the service keeps silent. The order the player gave
    // runs on.
    QCOMPARE(service->held.size(), 2);
    // The first held entry is the old profile check, the last one the lock order. The wait of 60 s
    // stays far below the request limit of 600 s, so a close seen here can only come from the
    // cancel.
    QTRY_COMPARE_WITH_TIMEOUT(service->held.first().first->state(), QAbstractSocket::UnconnectedState, 60000);
    // Cancelling a lock order would leave open whether the service had carried it out; its
    // connection is left alone, and only its answer is dropped.
    QCOMPARE(service->held.last().first->state(), QAbstractSocket::ConnectedState);

    // Held answers that arrive late are dropped.
    for (const auto &pair : qAsConst(service->held))
        service->answer(pair.first, pair.second);
    // Time for the late answers to reach the client, so that an unchanged count means they were
    // ignored.
    QTest::qWait(300);
    QCOMPARE(answers.size(), 2);
    QVERIFY(answers.contains(qMakePair(int(RequestProfile), QByteArray("second profile"))));
    QVERIFY(answers.contains(qMakePair(int(RequestUnlock), QByteArray("unlocked"))));
}

void TestUserProfile::chainSharesOneConnection()
{
    UserProfile profile;
    NewestAnswer newest(&profile);
    // Each answer sends the next request, as the window's chain does.
    const QList<RequestKind> chain {RequestProfile, RequestStatus, RequestName, RequestRating};
    int step = 0;
    auto send = [&] {
        QStringList fields = profile.credentialFields();
        if (*actionField(chain.at(step)))
            fields << actionField(chain.at(step));
        profile.sendRequest(fields, chain.at(step));
    };
    // The next request is sent from within the signal of the last one, so sendRequest() has to
    // work while receivedResponse is still being delivered.
    connect(&profile, &UserProfile::receivedResponse, this, [&] {
        if (++step < chain.size())
            send();
    });
    send();
    QTRY_COMPARE(step, 4);
    QCOMPARE(service->requests.size(), 4);
    // All four requests came over one connection; closing it after each answer would give 4 here.
    QCOMPARE(service->connections, 1);

    // Once nothing is outstanding the connection is closed, not left to idle.
    QPointer<QTcpSocket> socket = service->sockets.first();
    // Either the socket is gone, which clears the pointer, or the client has hung up.
    QTRY_VERIFY(!socket || socket->state() == QAbstractSocket::UnconnectedState);
}

namespace {

// Runs the four requests in order and returns the bodies received. It stops at the first failure,
// whose body is still in the list.
QList<QByteArray> runChain(UserProfile &profile, bool *allOk)
{
    NewestAnswer newest(&profile);
    // Each answer sends the next request, as the window's chain does.
    const QList<RequestKind> chain {RequestProfile, RequestStatus, RequestName, RequestRating};
    QList<QByteArray> answers;
    *allOk = true;
    const auto send = [&] {
        // The number of answers so far is the index of the next request: none yet gives the
        // profile check, one gives the status.
        const RequestKind kind = chain.at(answers.size());
        QStringList fields = profile.credentialFields();
        if (*actionField(kind))
            fields << actionField(kind);
        profile.sendRequest(fields, kind);
    };
    const QMetaObject::Connection connection = QObject::connect(&profile, &UserProfile::receivedResponse, [&] {
        answers << newest.body;
        *allOk = *allOk && newest.transfer.ok();
        if (*allOk && answers.size() < chain.size())
            send();
    });
    send();
    // If time runs out, allOk stays true and the list is short, so callers have to check the
    // number of answers as well.
    static_cast<void>(QTest::qWaitFor([&] { return answers.size() == chain.size() || !*allOk; }, 20000));
    // The handler refers to local variables and has no receiver that would end the connection, so
    // it has to be cut before they go; a later answer would otherwise write into them.
    QObject::disconnect(connection);
    return answers;
}

} // namespace

// A service that hangs up after every answer without a "Connection: close":
// each next request finds its way on a new connection.
void TestUserProfile::serviceThatHangsUpAfterEachAnswer()
{
    service->closeAfterAnswer = true;
    // The first four replies serve the chain; the fifth is left for the lock order sent
    // afterwards.
    service->replies << FakeService::Reply {200, "Profile OK", false, {}, FakeService::Whole}
                     << FakeService::Reply {200, "N", false, {}, FakeService::Whole}
                     << FakeService::Reply {200, "Fritz\n", false, {}, FakeService::Whole}
                     << FakeService::Reply {200, "31.5\n", false, {}, FakeService::Whole}
                     << FakeService::Reply {200, "Account locked", false, {}, FakeService::Whole};
    UserProfile profile;
    NewestAnswer newest(&profile);
    bool allOk = false;
    const QList<QByteArray> answers = runChain(profile, &allOk);
    QVERIFY(allOk);
    QCOMPARE(answers, (QList<QByteArray> {"Profile OK", "N", "Fritz\n", "31.5\n"}));
    // Exactly four: a request sent twice over a lost connection would show here.
    QCOMPARE(service->requests.size(), 4);

    // The lock order's answer is read, and acted on.
    QSignalSpy received(&profile, &UserProfile::receivedResponse);
    profile.sendRequest(profile.credentialFields() << "lock=1", RequestLock);
    QTRY_COMPARE(received.count(), 1);
    QVERIFY2(newest.transfer.ok(), qPrintable(newest.transfer.problem()));
    QCOMPARE(newest.body, QByteArray("Account locked"));
    // Starts from unlocked, so the locked state can only come from this answer.
    const AnswerEffect effect = readAnswer(newest.kind, newest.body, newest.transfer, false);
    QVERIFY(effect.locked);
    QCOMPARE(effect.lockText.value_or(QString()), QStringLiteral("Your account is locked !"));
    QCOMPARE(service->requests.size(), 5);
    QVERIFY(service->requests.last().body.endsWith("lock=1"));
}

// The program may end at any time: requests under way, one just finished.
void TestUserProfile::endsWithRequestsOutstanding()
{
    service->replies << FakeService::Reply {200, "held", true, {}, FakeService::Whole};
    auto profile = std::make_unique<UserProfile>();
    QSignalSpy received(profile.get(), &UserProfile::receivedResponse);
    profile->sendRequest(profile->credentialFields(), RequestProfile);
    profile->sendRequest(profile->credentialFields() << "lock=1", RequestLock);
    QTRY_COMPARE(received.count(), 1); // the lock order's answer; the profile check is held
    QTRY_COMPARE(service->requests.size(), 2);
    // The event loop does not run between this call and the reset, so the profile is destroyed
    // with a request that has only just begun.
    profile->sendRequest(profile->credentialFields() << "unlock=1", RequestUnlock);
    profile.reset();
    // Nothing of it is left to call back, and the service sees the connections go.
    QTRY_VERIFY(std::all_of(service->sockets.cbegin(), service->sockets.cend(), [](const QPointer<QTcpSocket> &socket) {
        return !socket || socket->state() == QAbstractSocket::UnconnectedState;
    }));
    // Destroying the profile reports nothing for the requests it drops.
    QCOMPARE(received.count(), 1);
}

void TestUserProfile::proxies_data()
{
    // The mark %1 differs by column: here and in the proxy's log it is a port, in the environment
    // the proxy's address.
    QTest::addColumn<QString>("url"); // %1: the plain service's port
    QTest::addColumn<QStringList>("environment"); // NAME=VALUE; %1: the proxy's address
    QTest::addColumn<bool>("chain"); // the chain of four, else one profile check over TLS
    QTest::addColumn<QStringList>("asked"); // what the proxy logs; %1: the plain service's port
    QTest::addColumn<QString>("failure"); // empty: answered

    const QString post = "POST http://sorvant.test:%1/et.php HTTP/1.1";
    QTest::newRow("http_proxy: absolute form, chain completes")
        << "http://sorvant.test:%1/et.php" << QStringList {"http_proxy=%1"} << true
        << QStringList {post, post, post, post} << "";
    QTest::newRow("no_proxy: straight to the service")
        << "http://127.0.0.1:%1/et.php" << QStringList {"http_proxy=%1", "no_proxy=localhost,127.0.0.1"} << true
        << QStringList {} << "";
    // http_proxy leads to a port where no proxy is expected, so the row passes only if https_proxy
    // is the one used.
    QTest::newRow("https_proxy: CONNECT to 443")
        << "https://sorvant.test/et.php" << QStringList {"https_proxy=%1", "http_proxy=http://127.0.0.1:9"} << false
        << QStringList {"CONNECT sorvant.test:443 HTTP/1.1"} << "";
    QTest::newRow("https_proxy: CONNECT to another port refused")
        << "https://sorvant.test:8443/et.php" << QStringList {"https_proxy=%1"} << false
        << QStringList {"CONNECT sorvant.test:8443 HTTP/1.1"} << "403";
}

// Behind a proxy that alone knows the service's name and tunnels only to 443.
void TestUserProfile::proxies()
{
    QFETCH(QString, url);
    QFETCH(QStringList, environment);
    QFETCH(bool, chain);
    QFETCH(QStringList, asked);
    QFETCH(QString, failure);
    QTemporaryDir dir;
    std::unique_ptr<TlsService> tlsService;
    const QString problem = startTlsService(dir, tlsService);
    if (problem.startsWith("needs"))
        QSKIP(qPrintable(problem));
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    // Tunnels have to end at the TLS service, whatever name the client asked for, so the proxy is
    // given that service's port.
    const LoggingProxy proxy(tlsService->serverPort());
    QVERIFY(proxy.port() > 0);

    const QString servicePort = service->url().section(':', 2).section('/', 0, 0);
    qputenv("TRAYLET_SERVICE_URL", url.replace(QLatin1String("%1"), servicePort).toUtf8());
    qputenv("CURL_CA_BUNDLE", QFile::encodeName(dir.filePath("cert.pem")));
    // The name is what stands before the first =, the value all that follows, so further = signs
    // in a value survive.
    for (const QString &variable : environment)
        qputenv(qPrintable(variable.section('=', 0, 0)),
                variable.section('=', 1).replace(QLatin1String("%1"), proxy.url()).toUtf8());
    for (QString &line : asked)
        line.replace(QLatin1String("%1"), servicePort);

    UserProfile profile;

    NewestAnswer newest(&profile);
    if (chain) {
        bool allOk = false;
        const QList<QByteArray> answers = runChain(profile, &allOk);
        QVERIFY2(allOk, qPrintable(newest.transfer.problem()));
        QCOMPARE(answers.size(), 4);
        QCOMPARE(service->requests.size(), 4);
        // The client sent the absolute form to the proxy; what reaches the service is the plain
        // path.
        QVERIFY(service->requests.first().head.startsWith("POST /et.php HTTP/1.1\r\n"));
    } else {
        QSignalSpy received(&profile, &UserProfile::receivedResponse);
        profile.sendRequest(profile.credentialFields(), RequestProfile);
        QTRY_COMPARE_WITH_TIMEOUT(received.count(), 1, 20000);
        QCOMPARE(newest.transfer.ok(), failure.isEmpty());
        if (failure.isEmpty()) {
            QCOMPARE(newest.body, QByteArray("OK"));
            // The Host header names the service and not the proxy, and has no port since 443 is
            // the standard one.
            QVERIFY(tlsService->received.startsWith("POST /et.php HTTP/1.1\r\nHost: sorvant.test\r\n"));
        } else {
            QVERIFY2(newest.transfer.problem().contains(failure), qPrintable(newest.transfer.problem()));
            // The refused tunnel ends the request: the client does not try the service directly.
            QVERIFY(tlsService->received.isEmpty());
        }
    }
    // Compares the whole log in order, so a request too many, or one that should have gone
    // straight to the service, fails the row.
    QCOMPARE(proxy.asked(), asked);
}

namespace {

// Inside the namespace: dualstack.test leads to ::1, which drops every
// packet, and to 127.0.0.1, where the service answers; the name server on
// 127.0.0.1 takes queries and never answers. 0 when the row's outcome came.
int insideNetworkOfItsOwn(const QByteArray &row)
{
    FakeService service;
    const QString port = service.url().section(':', 2).section('/', 0, 0);
    QUdpSocket nameServer;
    // Port 53 is open only to privileged processes; this one counts as root within its namespace.
    if (!nameServer.bind(QHostAddress::LocalHost, 53)) {
        std::printf("no name server: %s\n", qPrintable(nameServer.errorString()));
        return 1;
    }
    const bool dualStack = row == "dual-stack";
    qputenv("TRAYLET_SERVICE_URL",
            QStringLiteral("http://%1:%2/et.php").arg(dualStack ? "dualstack.test" : "mute.test", port).toUtf8());
    // Well before a time-out on ::1 would end the connection, or the name server's.
    qputenv("TRAYLET_REQUEST_TIMEOUT_MS", dualStack ? "2000" : "1000");
    // Still trying once the answer is in: ::1 drops, it does not refuse.
    QTcpSocket probe;
    // A separate connection to the same port over ::1. While its packets are dropped it remains in
    // the connecting state; a refusal would end that state at once, and the row would not test
    // what it claims.
    probe.connectToHost(QHostAddress::LocalHostIPv6, quint16(port.toUInt()));
    UserProfile profile;
    NewestAnswer newest(&profile);
    // Stays negative until an answer comes, which is also how the wait below tells.
    qint64 answeredAfter = -1;
    QElapsedTimer clock;
    QObject::connect(&profile, &UserProfile::receivedResponse, [&] { answeredAfter = clock.elapsed(); });
    clock.start();
    profile.sendRequest(profile.credentialFields(), RequestProfile);
    // The resolver waits 30 s for the mute name server: the failure must come
    // long before, and nothing may hold up the event loop meanwhile.
    static_cast<void>(QTest::qWaitFor([&] { return answeredAfter >= 0; }, 15000));
    const bool answered = answeredAfter >= 0 && answeredAfter < 15000;
    const bool dropped = probe.state() == QAbstractSocket::ConnectingState;
    // The parent process collects this line and shows it if the row fails.
    std::printf("answered after %lld ms, ok %d, response \"%s\", failure \"%s\", ::1 dropped %d\n",
                static_cast<long long>(answeredAfter), int(newest.transfer.ok()), newest.body.constData(),
                qPrintable(newest.transfer.problem()), int(dropped));
    // The dual-stack row also needs the probe to be still waiting, as proof that IPv4 was reached
    // although ::1 kept silent.
    if (dualStack)
        return answered && newest.transfer.ok() && newest.body == "OK" && dropped ? 0 : 1;
    return answered && !newest.transfer.ok()
            && newest.transfer.problem() == QLatin1String("The service did not answer within 1 seconds.")
        ? 0
        : 1;
}

} // namespace

void TestUserProfile::inNetworkOfItsOwn_data()
{
    QTest::addColumn<QString>("row");
    QTest::newRow("dual-stack name, ::1 drops: answered over IPv4") << "dual-stack";
    QTest::newRow("name server never answers: the deadline holds") << "mute-dns";
}

// A network namespace of the test's own, with its own hosts file and name
// server: only loopback addresses, nothing of the machine's network.
void TestUserProfile::inNetworkOfItsOwn()
{
    QFETCH(QString, row);
    if (QStandardPaths::findExecutable("unshare").isEmpty() || QStandardPaths::findExecutable("ip").isEmpty())
        QSKIP("needs unshare (util-linux) and ip (iproute2)");
    QTemporaryDir dir;
    QFile hosts(dir.filePath("hosts"));
    QVERIFY(hosts.open(QIODevice::WriteOnly));
    // The name is listed with ::1 first, so the silent address is on offer next to the working
    // one.
    hosts.write("::1 dualstack.test\n127.0.0.1 dualstack.test\n");
    // Closing writes out the buffered text, which the other process is going to read.
    hosts.close();
    QFile resolver(dir.filePath("resolv.conf"));
    QVERIFY(resolver.open(QIODevice::WriteOnly));
    // With 30 s for its single attempt, the resolver cannot give up before the client's limit of 1
    // s.
    resolver.write("nameserver 127.0.0.1\noptions timeout:30 attempts:1\n");
    resolver.close();
    // Exit codes 3 to 5: the namespace could not be set up as needed.
    const QString script = "ip link set lo up || exit 3\n"
                           "{ ip6tables-legacy -A INPUT -d ::1 -p tcp -j DROP ||"
                           "  ip6tables -A INPUT -d ::1 -p tcp -j DROP; } 2>&1 || exit 4\n"
                           "mount --bind \"$2\" /etc/hosts && mount --bind \"$3\" /etc/resolv.conf || exit 5\n"
                           "exec \"$1\" --inside \"$4\"\n";
    QProcess inside;
    inside.setProcessChannelMode(QProcess::MergedChannels);
    // The second "sh" becomes $0 of the script, so $1 is this program, $2 the hosts file, $3 the
    // resolver file and $4 the row.
    inside.start("unshare",
                 {"--user", "--map-root-user", "--net", "--mount", "sh", "-c", script, "sh",
                  QCoreApplication::applicationFilePath(), hosts.fileName(), resolver.fileName(), row});
    QVERIFY(inside.waitForFinished(60000));
    const QString output = QString::fromLocal8Bit(inside.readAll());
    // Output starting this way comes from unshare itself, which was not allowed to make the
    // namespace; the script has then not run.
    if (output.startsWith("unshare:"))
        QSKIP(qPrintable("no network namespace of our own here: " + output.trimmed()));
    if (inside.exitCode() == 3)
        QSKIP(qPrintable("ip cannot bring up loopback in the namespace: " + output.trimmed()));
    if (inside.exitCode() == 4)
        QSKIP(qPrintable("no ip6tables rule can be set in the namespace (install iptables): " + output.trimmed()));
    if (inside.exitCode() == 5)
        QSKIP(
            qPrintable("cannot bind files over /etc/hosts and /etc/resolv.conf in the namespace: " + output.trimmed()));
    QVERIFY2(inside.exitCode() == 0, qPrintable(output));
}

// Written out instead of using Qt Test's macro because the program has two roles: started with
// --inside and a row it runs that one check and returns its result as the exit code, otherwise it
// runs the tests.
int main(int argc, char *argv[])
{
    // Needed before either role begins, as sockets and timers depend on its event loop.
    QCoreApplication app(argc, argv);
    if (argc == 3 && qstrcmp(argv[1], "--inside") == 0)
        return insideNetworkOfItsOwn(argv[2]);
    TestUserProfile test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_userprofile.moc"
