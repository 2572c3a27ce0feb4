#ifndef ANSWERRULE_H
#define ANSWERRULE_H

#include <QByteArray>
#include <QList>
#include <QPair>

// The header lines of the final answer, as the HTTP layer hands them over
// one by one: an interim 1xx answer's lines are replaced by the next
// answer's, and a folded line continues the header before it.
class AnswerHead {
public:
    static constexpr int MaxBytes = 32 * 1024; // status lines and header lines, interim ones included

    // false once the head has grown beyond MaxBytes: the answer is too large.
    bool addLine(const QByteArray &line);
    // The last value of a header, by name in any case; empty when absent.
    QByteArray header(const QByteArray &name) const;

private:
    int bytes = 0;
    QList<QPair<QByteArray, QByteArray>> headers;
};

// What a whole answer is to the program. Only an HTTP 200 that is not a web
// page and not compressed counts as the service's answer.
enum class AnswerShape { Answer, Redirect, NotOk, Compressed, WebPage };
AnswerShape answerShape(int status, const AnswerHead &head, const QByteArray &body);

#endif
