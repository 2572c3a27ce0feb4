#include "service/userprofile.h"

#include "service/answer.h"
#include "service/requestkind.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>

#include <utility>

namespace {

const char KindProperty[] = "requestKind";
const char TooLargeProperty[] = "answerTooLarge";
const char TimedOutProperty[] = "answerTimedOut";

int requestTimeout()
{
    bool ok = false;
    const int fromEnvironment = qEnvironmentVariableIntValue("TRAYLET_REQUEST_TIMEOUT_MS", &ok);
    return ok && fromEnvironment > 0 ? fromEnvironment : 15000;
}

} // namespace

const char *actionField(int kind)
{
    switch (kind) {
    case RequestStatus:
        return "status=1";
    case RequestUnlock:
        return "unlock=1";
    case RequestLock:
        return "lock=1";
    case RequestRating:
        return "rate=1";
    case RequestName:
        return "name=1";
    default:
        return "";
    }
}

bool isOrder(int kind)
{
    return kind == RequestLock || kind == RequestUnlock;
}

UserProfile::UserProfile(QObject *parent)
    : QObject(parent)
    , manager(nullptr)
{
}

UserProfile::~UserProfile()
{
    // Replies die with the manager: none of them may reach it on the way.
    delete std::exchange(manager, nullptr);
}

QString UserProfile::serviceUrl()
{
    const QString fromEnvironment = qEnvironmentVariable("TRAYLET_SERVICE_URL");
    return fromEnvironment.isEmpty() ? QStringLiteral(TRAYLET_SERVICE_URL) : fromEnvironment;
}

void UserProfile::setCredentials(const QString &password, const QString &userId, const QString &playerId)
{
    this->password = password;
    this->userId = userId;
    this->playerId = playerId;
}

QStringList UserProfile::credentialFields() const
{
    return {QLatin1String("svpss=") + password.trimmed(), QLatin1String("svusr=") + userId.trimmed(),
            QLatin1String("pid=") + playerId.trimmed()};
}

QByteArray UserProfile::formBody(const QStringList &fields)
{
    QByteArrayList encoded;
    for (const QString &field : fields) {
        const int equals = field.indexOf(QLatin1Char('='));
        if (equals < 0)
            encoded << QUrl::toPercentEncoding(field);
        else
            encoded << QUrl::toPercentEncoding(field.left(equals)) + '='
                    + QUrl::toPercentEncoding(field.mid(equals + 1));
    }
    return encoded.join('&');
}

void UserProfile::sendRequest(const QStringList &fields, int kind)
{
    QNetworkRequest request {QUrl(serviceUrl())};
    request.setRawHeader("User-Agent", "SorvantTraylet 1.0");
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-www-form-urlencoded"));
    // Only the service's own answer counts: a redirect is reported, never followed.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    // Asking for no compression keeps Qt from inflating the body, so the cap
    // below counts the bytes that arrive, not what they would unpack to.
    request.setRawHeader("Accept-Encoding", "identity");
    if (!manager) {
        // Built on first use: the network stack loads its plugins only when needed.
        manager = new QNetworkAccessManager(this);
        connect(manager, &QNetworkAccessManager::finished, this, &UserProfile::replyFinished);
    }
    QNetworkReply *reply = manager->post(request, formBody(fields));
    reply->setProperty(KindProperty, kind);
    ++outstanding;
    // An answer far beyond anything the service sends is cut off, not buffered:
    // Qt stops reading once its buffer holds more than the cap.
    reply->setReadBufferSize(MaxAnswerBytes + 1);
    auto cutOff = [this, reply] {
        const qint64 announced = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong();
        if (reply->isRunning() && (reply->bytesAvailable() > MaxAnswerBytes || announced > MaxAnswerBytes)) {
            reply->setProperty(TooLargeProperty, true);
            givenUp = true;
            reply->abort();
        }
    };
    connect(reply, &QNetworkReply::metaDataChanged, reply, cutOff);
    connect(reply, &QIODevice::readyRead, reply, cutOff);
    // One deadline from sending to the last byte: a service that trickles
    // bytes or header lines must not keep the request open for ever.
    auto deadline = new QTimer(reply);
    deadline->setSingleShot(true);
    connect(deadline, &QTimer::timeout, reply, [this, reply] {
        if (reply->isRunning()) {
            reply->setProperty(TimedOutProperty, true);
            givenUp = true;
            reply->abort();
        }
    });
    deadline->start(requestTimeout());
    (isOrder(kind) ? orderReply : chainReply) = reply;
}

void UserProfile::replyFinished(QNetworkReply *reply)
{
    reply->deleteLater();
    --outstanding;
    // The handler may send the next request on the same connection; with
    // nothing more to ask, close it rather than leave its idle timer running.
    // Not after a request was given up: clearing then stops Qt 5's network
    // thread before it takes the abort, and it reads on whatever the service
    // sends, without bound (and blocks this thread up to 5 s). An aborted
    // connection closes by itself.
    connect(reply, &QObject::destroyed, this, [this] {
        if (outstanding == 0 && manager) {
            if (!givenUp)
                manager->clearConnectionCache();
            givenUp = false;
        }
    });
    const int kind = reply->property(KindProperty).toInt();
    if (reply == (isOrder(kind) ? orderReply : chainReply))
        announce(reply, kind);
}

namespace {

enum class Shape { Answer, TimedOut, TooLarge, Redirect, TransportError, NotOk, Compressed, WebPage };

Shape shapeOf(QNetworkReply *reply, const QByteArray &body)
{
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QByteArray encoding = reply->rawHeader("Content-Encoding").trimmed().toLower();
    if (reply->property(TimedOutProperty).toBool())
        return Shape::TimedOut;
    if (reply->property(TooLargeProperty).toBool())
        return Shape::TooLarge;
    if (status >= 300 && status < 400)
        return Shape::Redirect;
    if (!encoding.isEmpty() && encoding != "identity")
        return Shape::Compressed;
    if (isHtmlDocument(body))
        return Shape::WebPage;
    if (status >= 400)
        return Shape::NotOk;
    // No connection, or one that broke off before the answer was whole.
    if (reply->error() != QNetworkReply::NoError)
        return Shape::TransportError;
    return status == 200 ? Shape::Answer : Shape::NotOk;
}

} // namespace

void UserProfile::announce(QNetworkReply *reply, int kind)
{
    const bool tooLarge = reply->property(TooLargeProperty).toBool();
    const QByteArray body = reply->isOpen() && !tooLarge ? reply->readAll() : QByteArray();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const Shape shape = shapeOf(reply, body);
    responseKind = kind;
    responseOk = shape == Shape::Answer;
    // With a failure the panel shows the service's own words (an error
    // status's body) where there are some, else the reason below.
    response = shape == Shape::Answer || shape == Shape::NotOk ? body : QByteArray();
    switch (shape) {
    case Shape::Answer:
        responseFailure.clear();
        break;
    case Shape::TimedOut:
        responseFailure = tr("The service did not answer within %1 seconds.").arg(requestTimeout() / 1000.0);
        break;
    case Shape::TooLarge:
        responseFailure = tr("The service's answer was too large.");
        break;
    case Shape::Redirect: {
        const QUrl target = reply->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl();
        responseFailure = tr("The service sent a redirect (HTTP status %1) to %2; it was not followed.")
                              .arg(status)
                              .arg(reply->url().resolved(target).toDisplayString().left(200));
        break;
    }
    case Shape::TransportError:
        responseFailure = reply->errorString();
        break;
    case Shape::NotOk:
        responseFailure = tr("The service answered with HTTP status %1.").arg(status);
        break;
    case Shape::Compressed:
        responseFailure = tr("The service's answer came compressed, which was not asked for.");
        break;
    case Shape::WebPage:
        responseFailure =
            tr("A web page came instead of the service's answer: does the network ask you to log in first?");
        break;
    }
    emit receivedResponse();
}
