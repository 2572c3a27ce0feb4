#include "service/answerrule.h"

#include <QtTest>

// The answer rules: a whole answer's head and body, as the HTTP layer hands
// them over, to what the answer is to the program.
class TestAnswerRule : public QObject {
    Q_OBJECT

private slots:
    void shapes_data();
    void shapes();
    void headTooLarge();
};

void TestAnswerRule::shapes_data()
{
    QTest::addColumn<QByteArrayList>("lines"); // as the header callback gets them
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("shape");
    QTest::addColumn<QByteArray>("location"); // the Location header read

    const QByteArray head = "HTTP/1.1 200 OK\r\n";
    const int answer = int(AnswerShape::Answer);
    QTest::newRow("200 plain") << QByteArrayList {head, "Content-Type: text/plain\r\n", "\r\n"} << QByteArray("N")
                               << 200 << answer << QByteArray();
    QTest::newRow("200 empty") << QByteArrayList {head, "\r\n"} << QByteArray() << 200 << answer << QByteArray();
    QTest::newRow("201 is no answer") << QByteArrayList {"HTTP/1.1 201 Created\r\n", "\r\n"} << QByteArray("N") << 201
                                      << int(AnswerShape::NotOk) << QByteArray();
    QTest::newRow("204") << QByteArrayList {"HTTP/1.1 204 No Content\r\n", "\r\n"} << QByteArray() << 204
                         << int(AnswerShape::NotOk) << QByteArray();
    QTest::newRow("500 with words") << QByteArrayList {"HTTP/1.1 500 Oops\r\n", "\r\n"} << QByteArray("Error: down")
                                    << 500 << int(AnswerShape::NotOk) << QByteArray();
    QTest::newRow("302") << QByteArrayList {"HTTP/1.1 302 Found\r\n", "Location: /x\r\n", "\r\n"} << QByteArray() << 302
                         << int(AnswerShape::Redirect) << QByteArray("/x");
    QTest::newRow("304 is a redirect status") << QByteArrayList {"HTTP/1.1 304 Not Modified\r\n", "\r\n"}
                                              << QByteArray() << 304 << int(AnswerShape::Redirect) << QByteArray();
    QTest::newRow("interim answer's headers are forgotten") << QByteArrayList {"HTTP/1.1 103 Early Hints\r\n",
                                                                               "Location: /hint\r\n",
                                                                               "Content-Encoding: gzip\r\n",
                                                                               "\r\n",
                                                                               head,
                                                                               "\r\n"}
                                                            << QByteArray("Y") << 200 << answer << QByteArray();
    QTest::newRow("a proxy's tunnel answer is forgotten") << QByteArrayList {"HTTP/1.1 200 Connection established\r\n",
                                                                             "Content-Encoding: br\r\n",
                                                                             "\r\n",
                                                                             head,
                                                                             "Location: /here\r\n",
                                                                             "\r\n"}
                                                          << QByteArray("Y") << 200 << answer << QByteArray("/here");
    QTest::newRow("gzip") << QByteArrayList {head, "Content-Encoding: gzip\r\n", "\r\n"} << QByteArray("\x1f\x8b")
                          << 200 << int(AnswerShape::Compressed) << QByteArray();
    QTest::newRow("identity is no compression") << QByteArrayList {head, "content-encoding: Identity\r\n", "\r\n"}
                                                << QByteArray("N") << 200 << answer << QByteArray();
    QTest::newRow("folded Content-Encoding")
        << QByteArrayList {head, "Content-Encoding: identity,\r\n", "\tdeflate\r\n", "\r\n"} << QByteArray("N") << 200
        << int(AnswerShape::Compressed) << QByteArray();
    QTest::newRow("folded line after Location")
        << QByteArrayList {"HTTP/1.1 301 Moved\r\n", "Location: /a\r\n", "  /b\r\n", "\r\n"} << QByteArray() << 301
        << int(AnswerShape::Redirect) << QByteArray("/a /b");
    QTest::newRow("chunked alone") << QByteArrayList {head, "Transfer-Encoding: chunked\r\n", "\r\n"} << QByteArray("N")
                                   << 200 << answer << QByteArray();
    QTest::newRow("gzip, chunked") << QByteArrayList {head, "Transfer-Encoding: gzip, chunked\r\n", "\r\n"}
                                   << QByteArray("N") << 200 << int(AnswerShape::Compressed) << QByteArray();
    QTest::newRow("web page") << QByteArrayList {head, "\r\n"} << QByteArray(" \n<!doctype HTML><p>log in") << 200
                              << int(AnswerShape::WebPage) << QByteArray();
    // A proxy's error page: its status is the reason, not its shape.
    QTest::newRow("web page on 503") << QByteArrayList {"HTTP/1.1 503 Service Unavailable\r\n", "\r\n"}
                                     << QByteArray("<!DOCTYPE html><title>down</title>") << 503
                                     << int(AnswerShape::NotOk) << QByteArray();
    QTest::newRow("web page on 414") << QByteArrayList {"HTTP/1.1 414 URI Too Long\r\n", "\r\n"}
                                     << QByteArray("<html>too long") << 414 << int(AnswerShape::NotOk) << QByteArray();
    QTest::newRow("compressed on 502") << QByteArrayList {"HTTP/1.1 502 Bad Gateway\r\n", "Content-Encoding: gzip\r\n",
                                                          "\r\n"}
                                       << QByteArray("\x1f\x8b") << 502 << int(AnswerShape::NotOk) << QByteArray();
    QTest::newRow("markup that is no page")
        << QByteArrayList {head, "\r\n"} << QByteArray("<b>Fritz</b>") << 200 << answer << QByteArray();
}

void TestAnswerRule::shapes()
{
    QFETCH(QByteArrayList, lines);
    QFETCH(QByteArray, body);
    QFETCH(int, status);
    QFETCH(int, shape);
    QFETCH(QByteArray, location);

    AnswerHead head;
    for (const QByteArray &line : lines)
        QVERIFY(head.addLine(line));
    QCOMPARE(int(answerShape(status, head, body)), shape);
    // The rows write "Location", so this also holds the lookup to ignoring case.
    QCOMPARE(head.header("LOCATION"), location);
}

void TestAnswerRule::headTooLarge()
{
    AnswerHead head;
    QVERIFY(head.addLine("HTTP/1.1 200 OK\r\n"));
    // A line has 10 + 1000 + 2 = 1012 bytes, and the status line before it took 17. With a limit
    // of 3053, three such lines would fit exactly, since 17 + 3 * 1012 = 3053.
    const QByteArray line = "X-Filler: " + QByteArray(1000, 'a') + "\r\n";
    int added = 0;
    while (head.addLine(line))
        ++added;
    // Interim answers and all count: the bound is on everything seen.
    QCOMPARE(added, (AnswerHead::MaxBytes - 17) / line.size());
    // A new status line drops earlier headers but does not start the count again: its 17 bytes are
    // refused too.
    QVERIFY(!head.addLine("HTTP/1.1 200 OK\r\n"));
}

QTEST_GUILESS_MAIN(TestAnswerRule)
#include "tst_answerrule.moc"
