#ifndef ANSWER_H
#define ANSWER_H

#include "platform/result.h"
#include "service/requestkind.h"

#include <QByteArray>
#include <QString>

#include <optional>

// How the service answered a lock or unlock order: confirmed, or failed
// (refused, or no answer: the request failed or ran out of time).
enum class OrderOutcome { None, Locked, Unlocked, Failed };

// What one answer of the service does to the window, decided without one.
struct AnswerEffect {
    QString statusImage; // image for the profile state; empty: unchanged
    std::optional<QString> statusText;
    QString lockImage; // image for the lock state; empty: unchanged
    std::optional<QString> lockText;
    QString trayIcon; // empty: unchanged
    QString balloonTitle; // empty: no balloon
    QString balloonText;
    // Why, as the status panel shows it: the balloon's second line.
    QString balloonReason;
    std::optional<QString> name;
    std::optional<QString> rating;
    RequestKind nextRequest = RequestNone; // nothing to send
    bool locked = false; // what is known after the answer
    bool chainEnded = false;
    // The outcome of an order, also of one whose answer the window drops
    // for not fitting what it knows: the account is as the service says.
    OrderOutcome order = OrderOutcome::None;
};

// A web page rather than an answer: the body begins, after white space, with
// "<!DOCTYPE html" or "<html" in any case (a login page of a network, say).
bool isHtmlDocument(const QByteArray &body);

// The answer text: the bytes up to the first zero byte, each one a Latin-1 character.
QString answerText(const QByteArray &body);

// Reads one answer under the kind of the request that produced it. A failed
// transfer (ok false) is a failure of its kind, shown with the reason when the
// body says nothing.
AnswerEffect readAnswer(RequestKind kind, const QByteArray &body, const Result<> &transfer, bool locked);

#endif
