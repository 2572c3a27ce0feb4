/*
 * Feeds raw bytes to an HttpResponse with a 32-byte body limit and checks outcome, status, body,
 * connection reuse and leftover bytes. Each row runs twice, in one piece and byte by byte, so the
 * result must not depend on how the network cuts the data. feed() takes what it uses out of the
 * buffer it is given, and feeding stops once the state is no longer Incomplete. closed() tells the
 * response that the peer hung up, which completes a body without a length and fails one that is
 * cut short.
 */
#include "service/httpresponse.h"

#include <QtTest>

// Responses as a service may send them, read whole and a byte at a time.
class TestHttpResponse : public QObject {
    Q_OBJECT

private slots:
    void responses_data();
    void responses();
};

void TestHttpResponse::responses_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("peerCloses"); // the connection ends after the bytes
    QTest::addColumn<QString>("outcome"); // "complete", "incomplete", "failed", "too large"
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("keepAlive");
    QTest::addColumn<QByteArray>("rest"); // left over after a complete response

    const QByteArray big(40, 'x'); // the limit in these rows is 32 bytes
    QTest::newRow("length") << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\nN") << false << "complete" << 200
                            << QByteArray("N") << true << QByteArray();
    // Lines may end in a bare line feed, and header names match in any case.
    QTest::newRow("bare line feeds, header case") << QByteArray("HTTP/1.1 200 OK\ncontent-LENGTH: 2\n\nYN") << false
                                                  << "complete" << 200 << QByteArray("YN") << true << QByteArray();
    QTest::newRow("next response stays") << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\nNHTTP/1.1") << false
                                         << "complete" << 200 << QByteArray("N") << true << QByteArray("HTTP/1.1");
    // The chunks hold 5 bytes and 1 byte, "Fritz" and a line feed. The extension after the
    // semicolon and the trailer are read past and reach neither body nor rest.
    QTest::newRow("chunked, extensions and trailers")
        << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5;x=y\r\nFritz\r\n1\r\n\n\r\n0\r\n"
                      "X-Trailer: 1\r\n\r\n")
        << false << "complete" << 200 << QByteArray("Fritz\n") << true << QByteArray();
    // Without a length or chunks only the close ends the body, so the connection cannot be used
    // again.
    QTest::newRow("until the peer closes") << QByteArray("HTTP/1.1 200 OK\r\n\r\n31.5\n") << true << "complete" << 200
                                           << QByteArray("31.5\n") << false << QByteArray();
    // Three of five bytes came. After the failure the body is empty, whereas the next row, still
    // waiting, shows its partial "Fri".
    QTest::newRow("closed before the length is whole")
        << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nFri") << true << "failed" << 200 << QByteArray()
        << false << QByteArray();
    QTest::newRow("still coming") << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nFri") << false
                                  << "incomplete" << 200 << QByteArray("Fri") << false << QByteArray();
    // HTTP/1.0 closes unless told otherwise, HTTP/1.1 stays open unless told otherwise; the next
    // two rows turn each default round.
    QTest::newRow("HTTP/1.0 closes") << QByteArray("HTTP/1.0 200 OK\r\nContent-Length: 1\r\n\r\nN") << false
                                     << "complete" << 200 << QByteArray("N") << false << QByteArray();
    QTest::newRow("HTTP/1.0 keep-alive") << QByteArray(
        "HTTP/1.0 200 OK\r\nConnection: Keep-Alive\r\nContent-Length: 1\r\n\r\nN")
                                         << false << "complete" << 200 << QByteArray("N") << true << QByteArray();
    QTest::newRow("Connection: close") << QByteArray(
        "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: 0\r\n\r\n")
                                       << false << "complete" << 200 << QByteArray() << false << QByteArray();
    // A 204 ends at the blank line even without a length. Otherwise it would wait for the close
    // and swallow the next response.
    QTest::newRow("204 has no body") << QByteArray("HTTP/1.1 204 No Content\r\n\r\nHTTP") << false << "complete" << 204
                                     << QByteArray() << true << QByteArray("HTTP");
    QTest::newRow("status without reason") << QByteArray("HTTP/1.1 500\r\nContent-Length: 0\r\n\r\n") << false
                                           << "complete" << 500 << QByteArray() << true << QByteArray();
    // Refused on the announced length, before any body byte arrives.
    QTest::newRow("length beyond the limit") << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 33\r\n\r\n") << false
                                             << "too large" << 200 << QByteArray() << false << QByteArray();
    // Chunk sizes are hexadecimal: 10 is 16 bytes and 11 is 17, together 33. The second size line
    // is enough to refuse it.
    QTest::newRow("chunks beyond the limit")
        << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n10\r\n" + big.left(16) + "\r\n11\r\n")
        << false << "too large" << 200 << QByteArray() << false << QByteArray();
    QTest::newRow("until close beyond the limit") << QByteArray("HTTP/1.1 200 OK\r\n\r\n" + big) << false << "too large"
                                                  << 200 << QByteArray() << false << QByteArray();
    // The head has a bound of its own: ordinary heads in this table are already longer than the 32
    // bytes allowed for a body.
    QTest::newRow("endless head") << QByteArray("HTTP/1.1 200 OK\r\n" + QByteArray(40 * 1024, 'h')) << false
                                  << "too large" << 200 << QByteArray() << false << QByteArray();
    QTest::newRow("no HTTP") << QByteArray("<html>Welcome</html>\r\n") << false << "failed" << 0 << QByteArray()
                             << false << QByteArray();
    QTest::newRow("status not a number") << QByteArray("HTTP/1.1 2x0 OK\r\n\r\n") << false << "failed" << 0
                                         << QByteArray() << false << QByteArray();
    // The status line was good, so 200 stays readable after the failure. In the two rows above it
    // was not, and the status is 0.
    QTest::newRow("header without colon") << QByteArray("HTTP/1.1 200 OK\r\nbroken\r\n\r\n") << false << "failed" << 200
                                          << QByteArray() << false << QByteArray();
    QTest::newRow("negative length") << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: -1\r\n\r\n") << false << "failed"
                                     << 200 << QByteArray() << false << QByteArray();
    QTest::newRow("bad chunk size") << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n")
                                    << false << "failed" << 200 << QByteArray() << false << QByteArray();
}

void TestHttpResponse::responses()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, peerCloses);
    QFETCH(QString, outcome);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(bool, keepAlive);
    QFETCH(QByteArray, rest);

    // Step 0 stands for everything at once, 1 for single bytes.
    for (const int step : {0, 1}) {
        HttpResponse response(32);
        QByteArray left;
        for (int at = 0; at < bytes.size() && response.state() == HttpResponse::Incomplete;) {
            QByteArray piece = bytes.mid(at, step ? step : bytes.size());
            // Has to happen before feed(), which shortens the piece.
            at += piece.size();
            response.feed(&piece);
            // What feed() left plus what was never fed. For "NHTTP/1.1" in one piece the rest is
            // in the first part, byte by byte in the second.
            left = piece + bytes.mid(at);
        }
        if (peerCloses)
            response.closed();
        // tooLarge() is asked first, so such a response is named by its cause whatever its state.
        const QString seen = response.tooLarge()         ? "too large"
            : response.state() == HttpResponse::Complete ? "complete"
            : response.state() == HttpResponse::Failed   ? "failed"
                                                         : "incomplete";
        QCOMPARE(seen, outcome);
        QCOMPARE(response.status(), status);
        QCOMPARE(response.body(), body);
        QCOMPARE(response.keepAlive(), keepAlive);
        // Leftover bytes mean the next response only after a complete one, so other outcomes do
        // not compare them.
        if (outcome == "complete")
            QCOMPARE(left, rest);
    }
}

QTEST_GUILESS_MAIN(TestHttpResponse)
#include "tst_httpresponse.moc"
