#include "service/answer.h"

#include "service/requestkind.h"

#include <cstring>

namespace {

struct FailureBalloon {
    const char *title;
    const char *text;
};

// A kind without a message of its own gets an empty title, which means no balloon.
FailureBalloon failureOf(RequestKind kind)
{
    switch (kind) {
    case RequestProfile:
        return {"Error Profile", "An error has occured while checking your profile."};
    case RequestStatus:
        return {"Error Status", "An error has occured while checking status."};
    case RequestUnlock:
        return {"Error Unlock", "An error has occured while unlocking."};
    case RequestLock:
        return {"Error Lock", "An error has occured while locking."};
    case RequestRating:
        return {"Error Rating", "An error has occured while retrieving rating."};
    case RequestName:
        return {"Error Name", "An error has occured while retrieving name."};
    default:
        return {"", ""};
    }
}

// The most of the reason a balloon carries: an answer may be a whole page.
constexpr int MaxReasonCharacters = 200;

void balloon(AnswerEffect *effect, RequestKind kind, const QString &reason)
{
    const FailureBalloon failure = failureOf(kind);
    effect->balloonTitle = QLatin1String(failure.title);
    effect->balloonText = QLatin1String(failure.text);
    // Line breaks and runs of spaces become single spaces before the length is measured. The
    // ellipsis counts too: 250 characters become 199 plus the ellipsis, 200 in all.
    const QString simple = reason.simplified();
    effect->balloonReason =
        simple.size() > MaxReasonCharacters ? simple.left(MaxReasonCharacters - 1) + QChar(0x2026) : simple;
}

// The last character goes whatever it is: "abc\n" gives "abc", but "abc" gives "ab".
QString withoutLastCharacter(const QString &text)
{
    return text.isEmpty() ? text : text.left(text.size() - 1);
}

} // namespace

bool isHtmlDocument(const QByteArray &body)
{
    int start = 0;
    // strchr() also finds the zero that ends its list, so a zero byte must be ruled out first or
    // it would pass for white space.
    while (start < body.size() && body.at(start) != '\0' && std::strchr(" \t\n\r\f\v", body.at(start)))
        ++start;
    // 14 is the length of "<!doctype html", the longer beginning; a shorter body just gives a
    // shorter head.
    const QByteArray head = body.mid(start, 14).toLower();
    return head.startsWith("<!doctype html") || head.startsWith("<html");
}

QString answerText(const QByteArray &body)
{
    const int zero = body.indexOf('\0');
    return QString::fromLatin1(zero < 0 ? body : body.left(zero));
}

AnswerEffect readAnswer(RequestKind kind, const QByteArray &body, const Result<> &transfer, bool locked)
{
    AnswerEffect effect;
    effect.locked = locked;
    const QString text = answerText(body);
    // What the panel shows for a failure: the answer itself, or why there was none.
    const QString shown = transfer || !text.trimmed().isEmpty() ? text : transfer.problem();
    const bool error = !transfer || text.contains(QLatin1String("error"), Qt::CaseInsensitive);

    switch (kind) {
    case RequestProfile:
        if (!error) {
            effect.statusImage = QStringLiteral(":/images/ok.png");
            effect.nextRequest = RequestStatus;
            effect.statusText = QStringLiteral("Profile check successful.");
            effect.trayIcon = QStringLiteral(":/images/sv.png");
        } else {
            effect.statusImage = QStringLiteral(":/images/error.png");
            effect.statusText = shown;
            balloon(&effect, kind, shown);
        }
        break;
    case RequestStatus:
        // An error message is no status, whatever letters it holds.
        if (!error && text.contains(QLatin1Char('N'))) {
            effect.lockImage = QStringLiteral(":/images/unlock.png");
            effect.locked = false;
            effect.lockText = QStringLiteral("Your account is unlocked !");
            effect.nextRequest = RequestName;
        } else if (!error && text.contains(QLatin1Char('Y'))) {
            effect.lockImage = QStringLiteral(":/images/lock.png");
            effect.locked = true;
            effect.lockText = QStringLiteral("Your account is locked !");
            effect.nextRequest = RequestName;
            effect.trayIcon = QStringLiteral(":/images/lock.png");
        } else {
            // A failed check tells nothing of the account: what is known stays.
            effect.lockImage = QStringLiteral(":/images/warning.png");
            effect.lockText = shown;
            balloon(&effect, kind, shown);
        }
        break;
    case RequestUnlock:
    case RequestLock: {
        const bool unlock = kind == RequestUnlock;
        effect.order = error ? OrderOutcome::Failed : unlock ? OrderOutcome::Unlocked : OrderOutcome::Locked;
        // An order is read only when it fits what is known of the account.
        if (locked != unlock)
            break;
        if (error) {
            // A failed order leaves the account as it was known.
            effect.lockImage = QStringLiteral(":/images/warning.png");
            effect.lockText = shown;
            balloon(&effect, kind, shown);
        } else {
            effect.lockImage = unlock ? QStringLiteral(":/images/unlock.png") : QStringLiteral(":/images/lock.png");
            effect.lockText =
                unlock ? QStringLiteral("Your account is unlocked !") : QStringLiteral("Your account is locked !");
            effect.locked = !unlock;
            effect.trayIcon = effect.lockImage;
        }
        break;
    }
    case RequestRating:
        if (error) {
            balloon(&effect, kind, shown);
        } else {
            effect.rating = withoutLastCharacter(text);
            effect.chainEnded = true;
        }
        break;
    case RequestName:
        if (error) {
            balloon(&effect, kind, shown);
        } else {
            effect.name = withoutLastCharacter(text);
            effect.nextRequest = RequestRating;
        }
        break;
    default:
        break;
    }
    return effect;
}
