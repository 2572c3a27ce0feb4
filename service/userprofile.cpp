#include "service/userprofile.h"

#include "service/requestkind.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

namespace {

const char KindProperty[] = "requestKind";
const char TooLargeProperty[] = "answerTooLarge";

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
    delete manager;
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
    request.setTransferTimeout(requestTimeout());
    if (!manager) {
        // Built on first use: the network stack loads its plugins only when needed.
        manager = new QNetworkAccessManager(this);
        connect(manager, &QNetworkAccessManager::finished, this, &UserProfile::replyFinished);
    }
    QNetworkReply *reply = manager->post(request, formBody(fields));
    reply->setProperty(KindProperty, kind);
    ++outstanding;
    // An answer far beyond anything the service sends is cut off, not buffered.
    connect(reply, &QIODevice::readyRead, reply, [reply] {
        if (reply->bytesAvailable() > MaxAnswerBytes) {
            reply->setProperty(TooLargeProperty, true);
            reply->abort();
        }
    });
    (isOrder(kind) ? orderReply : chainReply) = reply;
}

void UserProfile::replyFinished(QNetworkReply *reply)
{
    reply->deleteLater();
    --outstanding;
    const int kind = reply->property(KindProperty).toInt();
    if (reply == (isOrder(kind) ? orderReply : chainReply))
        announce(reply, kind);
    // The handler may have sent the next request on the same connection; with
    // nothing more to ask, close it now rather than leave its idle timer running.
    if (outstanding == 0)
        manager->clearConnectionCache();
}

void UserProfile::announce(QNetworkReply *reply, int kind)
{
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    responseKind = kind;
    responseOk = true;
    responseFailure.clear();
    if (reply->property(TooLargeProperty).toBool()) {
        responseOk = false;
        responseFailure = tr("The service's answer was too large.");
        response.clear();
    } else {
        response = reply->isOpen() ? reply->readAll() : QByteArray();
        if (reply->error() != QNetworkReply::NoError) {
            responseOk = false;
            responseFailure = reply->errorString();
        } else if (status >= 400) {
            responseOk = false;
            responseFailure = tr("The service answered with HTTP status %1.").arg(status);
        }
    }
    emit receivedResponse();
}
