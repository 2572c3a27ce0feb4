#include "service/answer.h"
#include "service/requestkind.h"

#include <QtTest>

// Every row of the answer table, read without a network or a window.
class TestAnswer : public QObject {
    Q_OBJECT

private slots:
    void transitions_data();
    void transitions();
    void longReasonIsCut();
    void textStopsAtZeroByte();
    void webPages_data();
    void webPages();
    void orderOutcome_data();
    void orderOutcome();
};

void TestAnswer::transitions_data()
{
    // Values in a row follow the order of these columns and must have exactly their types, hence
    // the int() around the enum values; a plain string literal goes in as a QString.
    QTest::addColumn<int>("kind");
    QTest::addColumn<QByteArray>("body");
    // False makes transitions() pass a Failure that reads "Connection refused", which is where
    // those words in the rows come from.
    QTest::addColumn<bool>("ok");
    QTest::addColumn<bool>("lockedBefore");
    // expected: "status image|status text|lock image|lock text|tray|balloon title|name|rating"
    QTest::addColumn<QString>("shown");
    QTest::addColumn<int>("next");
    QTest::addColumn<bool>("lockedAfter");

    const QString profileOk = "ok|Profile check successful.|-|-|sv|-|-|-";
    QTest::newRow("profile ok") << int(RequestProfile) << QByteArray("OK") << true << false << profileOk
                                << int(RequestStatus) << false;
    QTest::newRow("profile empty counts as success")
        << int(RequestProfile) << QByteArray() << true << true << profileOk << int(RequestStatus) << true;
    QTest::newRow("profile error") << int(RequestProfile) << QByteArray("Error: wrong password") << true << false
                                   << "error|Error: wrong password|-|-|-|Error Profile|-|-" << 0 << false;
    // The word error counts anywhere in the text and in any case, even inside another word.
    QTest::newRow("profile terror matches") << int(RequestProfile) << QByteArray("TERROR") << true << false
                                            << "error|TERROR|-|-|-|Error Profile|-|-" << 0 << false;
    QTest::newRow("profile refused") << int(RequestProfile) << QByteArray() << false << false
                                     << "error|Connection refused|-|-|-|Error Profile|-|-" << 0 << false;
    // When the request failed but a body came, the body is shown instead of the failure's own
    // words; an empty body lets "Connection refused" through.
    QTest::newRow("profile HTTP 500 body shown")
        << int(RequestProfile) << QByteArray("Internal Server Error") << false << false
        << "error|Internal Server Error|-|-|-|Error Profile|-|-" << 0 << false;
    QTest::newRow("status N") << int(RequestStatus) << QByteArray("N") << true << true
                              << "-|-|unlock|Your account is unlocked !|-|-|-|-" << int(RequestName) << false;
    QTest::newRow("status Y") << int(RequestStatus) << QByteArray("Y") << true << false
                              << "-|-|lock|Your account is locked !|lock|-|-|-" << int(RequestName) << true;
    // N decides when both letters are there, so "YN" unlocks although Y comes first.
    QTest::newRow("status both letters: unlocked")
        << int(RequestStatus) << QByteArray("YN") << true << true << "-|-|unlock|Your account is unlocked !|-|-|-|-"
        << int(RequestName) << false;
    // The letters are matched by case: y is neither, so it is shown as a warning, no further
    // request follows and the lock state stays.
    QTest::newRow("status lower-case y keeps locked")
        << int(RequestStatus) << QByteArray("y") << true << true << "-|-|warning|y|-|Error Status|-|-" << 0 << true;
    // Two bars with nothing between them mean a lock text set to "", which differs from "-" for a
    // text left alone. An empty answer is an error here, though it is a success for the profile.
    QTest::newRow("status empty") << int(RequestStatus) << QByteArray() << true << false
                                  << "-|-|warning||-|Error Status|-|-" << 0 << false;
    QTest::newRow("status time-out keeps locked") << int(RequestStatus) << QByteArray() << false << true
                                                  << "-|-|warning|Connection refused|-|Error Status|-|-" << 0 << true;
    // The search for error comes before the one for letters: the N of "Not" must not unlock, nor
    // the Y of "Your" in the next row lock.
    QTest::newRow("status error holding N") << int(RequestStatus) << QByteArray("Error: Not available") << true << false
                                            << "-|-|warning|Error: Not available|-|Error Status|-|-" << 0 << false;
    QTest::newRow("status error holding Y keeps unlocked")
        << int(RequestStatus) << QByteArray("ERROR: Your session expired") << true << false
        << "-|-|warning|ERROR: Your session expired|-|Error Status|-|-" << 0 << false;
    QTest::newRow("status HTTP 500 body holding N keeps locked")
        << int(RequestStatus) << QByteArray("Not Found") << false << true << "-|-|warning|Not Found|-|Error Status|-|-"
        << 0 << true;
    // An unlock answer is dropped when the state is unlocked already: no text, icon or balloon
    // changes.
    QTest::newRow("unlock while unlocked: ignored")
        << int(RequestUnlock) << QByteArray("Account unlocked") << true << false << "-|-|-|-|-|-|-|-" << 0 << false;
    QTest::newRow("unlock ok") << int(RequestUnlock) << QByteArray("Account unlocked") << true << true
                               << "-|-|unlock|Your account is unlocked !|unlock|-|-|-" << 0 << false;
    QTest::newRow("unlock error keeps locked") << int(RequestUnlock) << QByteArray("Error: busy") << true << true
                                               << "-|-|warning|Error: busy|-|Error Unlock|-|-" << 0 << true;
    QTest::newRow("unlock refused keeps locked") << int(RequestUnlock) << QByteArray() << false << true
                                                 << "-|-|warning|Connection refused|-|Error Unlock|-|-" << 0 << true;
    QTest::newRow("lock while locked: ignored")
        << int(RequestLock) << QByteArray("Account locked") << true << true << "-|-|-|-|-|-|-|-" << 0 << true;
    QTest::newRow("lock ok") << int(RequestLock) << QByteArray("Account locked") << true << false
                             << "-|-|lock|Your account is locked !|lock|-|-|-" << 0 << true;
    QTest::newRow("lock error") << int(RequestLock) << QByteArray("error") << true << false
                                << "-|-|warning|error|-|Error Lock|-|-" << 0 << false;
    QTest::newRow("name") << int(RequestName) << QByteArray("Fritz\n") << true << false << "-|-|-|-|-|-|Fritz|-"
                          << int(RequestRating) << false;
    // One character comes off the end whether or not it is a newline: "Fritz\n" shows Fritz,
    // "abcde" shows abcd.
    QTest::newRow("name of five shows four") << int(RequestName) << QByteArray("abcde") << true << false
                                             << "-|-|-|-|-|-|abcd|-" << int(RequestRating) << false;
    QTest::newRow("name holding error") << int(RequestName) << QByteArray("MrError\n") << true << false
                                        << "-|-|-|-|-|Error Name|-|-" << 0 << false;
    QTest::newRow("rating ends the chain")
        << int(RequestRating) << QByteArray("30.2154\n") << true << false << "-|-|-|-|-|-|-|30.2154" << 0 << false;
    QTest::newRow("rating error") << int(RequestRating) << QByteArray("Error") << true << false
                                  << "-|-|-|-|-|Error Rating|-|-" << 0 << false;
    QTest::newRow("no request pending") << int(RequestNone) << QByteArray("Y") << true << true << "-|-|-|-|-|-|-|-" << 0
                                        << true;
}

void TestAnswer::transitions()
{
    QFETCH(int, kind);
    QFETCH(QByteArray, body);
    QFETCH(bool, ok);
    QFETCH(bool, lockedBefore);
    QFETCH(QString, shown);
    QFETCH(int, next);
    QFETCH(bool, lockedAfter);

    const AnswerEffect effect =
        readAnswer(RequestKind(kind), body, ok ? Result<>() : Result<>(Failure(QStringLiteral("Connection refused"))),
                   lockedBefore);
    // The prefix ":/images/" has 9 characters and ".png" has 4; an image path of another form
    // would be cut in the wrong place.
    auto image = [](const QString &path) {
        return path.isEmpty() ? QStringLiteral("-") : path.mid(9).chopped(4); // ":/images/x.png" -> "x"
    };
    // Only an unset value becomes "-"; a value set to "" stays empty, as the empty status row
    // expects.
    auto text = [](const std::optional<QString> &value) { return value.value_or(QStringLiteral("-")); };
    const QStringList actual {
        image(effect.statusImage), text(effect.statusText),
        image(effect.lockImage),   text(effect.lockText),
        image(effect.trayIcon),    effect.balloonTitle.isEmpty() ? QStringLiteral("-") : effect.balloonTitle,
        text(effect.name),         text(effect.rating)};
    QCOMPARE(actual.join('|'), shown);
    QCOMPARE(int(effect.nextRequest), next);
    QCOMPARE(effect.locked, lockedAfter);
    QCOMPARE(effect.chainEnded, kind == RequestRating && effect.rating.has_value());
    if (!effect.balloonTitle.isEmpty()) {
        QVERIFY(effect.balloonText.startsWith(QLatin1String("An error has occured while ")));
        // The second line says why: the answer, or why there was none.
        const QString answer = QString::fromLatin1(body).simplified();
        // Line breaks and runs of blanks are folded: "MrError\n" gives MrError. An empty answer to
        // a request that succeeded leaves the reason empty.
        QCOMPARE(effect.balloonReason, answer.isEmpty() && !ok ? QStringLiteral("Connection refused") : answer);
    }
}

void TestAnswer::longReasonIsCut()
{
    // A whole page as the answer: the balloon's second line is one short line.
    const QByteArray page = "Error:\n" + QByteArray(5000, 'x');
    // Starts unlocked, since a lock answer while locked would be ignored and set no text. The page
    // has 7 + 5000 characters; the reason keeps 199 and adds one ellipsis, 200 in all, with the
    // newline turned into a space.
    const AnswerEffect effect = readAnswer(RequestLock, page, Result<>(), false);
    QCOMPARE(effect.balloonReason.size(), 200);
    QVERIFY(effect.balloonReason.startsWith(QLatin1String("Error: xxx")));
    QVERIFY(effect.balloonReason.endsWith(QChar(0x2026)));
    QCOMPARE(effect.lockText, QString::fromLatin1(page)); // the panel keeps it whole
}

void TestAnswer::textStopsAtZeroByte()
{
    // The explicit length keeps the bytes after the zero in the array; without it the constructor
    // would stop there and the test would prove nothing.
    QCOMPARE(answerText(QByteArray("N\0Y", 3)), QStringLiteral("N"));
    QCOMPARE(answerText(QByteArray("\xe9t\xe9")), QString::fromLatin1("\xe9t\xe9"));
    // The N lies behind the zero byte, so the text is just x and the status is an error, not
    // unlocked.
    const AnswerEffect effect = readAnswer(RequestStatus, QByteArray("x\0N", 3), Result<>(), false);
    QCOMPARE(effect.balloonTitle, QStringLiteral("Error Status"));
}

void TestAnswer::webPages_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("page");
    QTest::newRow("doctype") << QByteArray("<!DOCTYPE html><html></html>") << true;
    QTest::newRow("blanks, then lower-case doctype") << QByteArray(" \r\n\t<!doctype HTML>") << true;
    QTest::newRow("html tag") << QByteArray("<html lang=en>") << true;
    QTest::newRow("HTML tag") << QByteArray("\n<HTML>") << true;
    QTest::newRow("html cut short") << QByteArray("<htm") << false;
    QTest::newRow("plain answer") << QByteArray("N") << false;
    QTest::newRow("empty") << QByteArray() << false;
    QTest::newRow("markup later in the text") << QByteArray("Error: <html>") << false;
    // Seven bytes: the zero and the six of the tag. A zero byte is no blank to be skipped, so the
    // tag does not come first.
    QTest::newRow("zero byte before the tag") << QByteArray("\0<html>", 7) << false;
    QTest::newRow("other markup") << QByteArray("<?xml version=\"1.0\"?><html>") << false;
}

void TestAnswer::webPages()
{
    QFETCH(QByteArray, body);
    QFETCH(bool, page);
    QCOMPARE(isHtmlDocument(body), page);
}

void TestAnswer::orderOutcome_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<bool>("lockedBefore");
    QTest::addColumn<int>("outcome");

    QTest::newRow("lock confirmed") << int(RequestLock) << QByteArray("Account locked") << true << false
                                    << int(OrderOutcome::Locked);
    QTest::newRow("unlock confirmed") << int(RequestUnlock) << QByteArray("Account unlocked") << true << true
                                      << int(OrderOutcome::Unlocked);
    QTest::newRow("lock refused") << int(RequestLock) << QByteArray("Error: wrong password") << true << false
                                  << int(OrderOutcome::Failed);
    QTest::newRow("unlock refused") << int(RequestUnlock) << QByteArray("error") << true << true
                                    << int(OrderOutcome::Failed);
    QTest::newRow("lock, request failed")
        << int(RequestLock) << QByteArray() << false << false << int(OrderOutcome::Failed);
    QTest::newRow("unlock, HTTP 500 body")
        << int(RequestUnlock) << QByteArray("Internal Server Error") << false << true << int(OrderOutcome::Failed);
    // The window drops these for not fitting what it knows; the service's word stands.
    QTest::newRow("lock confirmed while known locked")
        << int(RequestLock) << QByteArray("Account locked") << true << true << int(OrderOutcome::Locked);
    QTest::newRow("unlock refused while known unlocked")
        << int(RequestUnlock) << QByteArray("Error: busy") << true << false << int(OrderOutcome::Failed);
    QTest::newRow("status is no order") << int(RequestStatus) << QByteArray("Y") << true << false
                                        << int(OrderOutcome::None);
    QTest::newRow("failed profile is no order")
        << int(RequestProfile) << QByteArray() << false << false << int(OrderOutcome::None);
}

void TestAnswer::orderOutcome()
{
    QFETCH(int, kind);
    QFETCH(QByteArray, body);
    QFETCH(bool, ok);
    QFETCH(bool, lockedBefore);
    const Result<> transfer = ok ? Result<>() : Result<>(Failure(QStringLiteral("Connection refused")));
    QTEST(int(readAnswer(RequestKind(kind), body, transfer, lockedBefore).order), "outcome");
}

QTEST_GUILESS_MAIN(TestAnswer)
#include "tst_answer.moc"
