#include "fuzz/fuzzcheck.h"
#include "service/answer.h"
#include "service/requestkind.h"

#include <QPair>
#include <QStringList>

#include <cstddef>
#include <cstdint>

namespace {

void checkText(const QByteArray &body, const QString &text)
{
    FUZZ_CHECK(!text.contains(QChar(0)));
    FUZZ_CHECK(text.size() <= body.size());
    FUZZ_CHECK(text.toLatin1() == body.left(text.size()));
    FUZZ_CHECK(text.size() == body.size() || body.at(text.size()) == '\0');
}

bool isImage(const QString &path)
{
    return path.startsWith(QLatin1String(":/images/")) && path.endsWith(QLatin1String(".png"));
}

bool isNothing(const AnswerEffect &effect)
{
    return effect.statusImage.isEmpty() && !effect.statusText && effect.lockImage.isEmpty() && !effect.lockText
        && effect.trayIcon.isEmpty() && effect.balloonTitle.isEmpty() && !effect.name && !effect.rating
        && effect.nextRequest == RequestNone && !effect.chainEnded;
}

// Name and rating show the answer without its last character (the line end).
bool isAnswerCut(const QString &shown, const QString &text)
{
    return text.startsWith(shown) && shown.size() == qMax(0, text.size() - 1);
}

void checkEffect(RequestKind kind, const QByteArray &body, bool ok, const QString &failure, bool locked)
{
    const AnswerEffect effect = readAnswer(kind, body, ok ? Result<>() : Result<>(Failure(failure)), locked);
    const QString text = answerText(body);
    const bool order = kind == RequestLock || kind == RequestUnlock;

    if (kind < RequestProfile || kind > RequestName || (order && locked != (kind == RequestUnlock))) {
        FUZZ_CHECK(isNothing(effect));
        FUZZ_CHECK(effect.locked == locked);
        return;
    }

    // What the panel shows is a fixed message, the answer, or why there was none.
    const QStringList fixed {QStringLiteral("Profile check successful."), QStringLiteral("Your account is unlocked !"),
                             QStringLiteral("Your account is locked !")};
    const QString reason = text.trimmed().isEmpty() ? failure : text;
    for (const std::optional<QString> &set : {effect.statusText, effect.lockText}) {
        if (!set)
            continue;
        const QString &shown = *set;
        FUZZ_CHECK(fixed.contains(shown) || shown == text || shown == failure);
        if (!ok)
            FUZZ_CHECK(shown == reason);
    }

    if (!ok) {
        FUZZ_CHECK(!effect.balloonTitle.isEmpty());
        FUZZ_CHECK(!effect.name && !effect.rating && effect.nextRequest == RequestNone);
        if (order)
            FUZZ_CHECK(effect.locked == locked);
    }
    if (!effect.balloonTitle.isEmpty()) {
        FUZZ_CHECK(effect.balloonTitle.startsWith(QLatin1String("Error ")));
        FUZZ_CHECK(effect.balloonText.startsWith(QLatin1String("An error has occured while ")));
    }

    FUZZ_CHECK(!effect.name || (kind == RequestName && isAnswerCut(*effect.name, text)));
    FUZZ_CHECK(!effect.rating || (kind == RequestRating && isAnswerCut(*effect.rating, text)));
    FUZZ_CHECK(effect.chainEnded == effect.rating.has_value());

    // The chain runs profile, status, name, rating; orders start nothing.
    const int next = effect.nextRequest;
    FUZZ_CHECK(next == RequestNone || (kind == RequestProfile && next == RequestStatus)
               || (kind == RequestStatus && next == RequestName) || (kind == RequestName && next == RequestRating));

    for (const QString &image : {effect.statusImage, effect.lockImage, effect.trayIcon})
        FUZZ_CHECK(image.isEmpty() || isImage(image));
}

} // namespace

// The first byte holds the request kind (bits 0-2; 7 stands for a kind the
// table does not know), the transfer's success (bit 3), the lock state known
// before (bit 4) and whether the failure has a reason (bit 5); the rest is the body.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const int bits = data[0];
    const auto kind = RequestKind((bits & 7) == 7 ? -1 : bits & 7);
    const bool ok = bits & 0x08;
    const bool locked = bits & 0x10;
    const QString failure = (bits & 0x20) ? QStringLiteral("Connection refused") : QString();
    const QByteArray body(reinterpret_cast<const char *>(data) + 1, int(size - 1));

    checkText(body, answerText(body));
    checkEffect(kind, body, ok, failure, locked);
    return 0;
}
