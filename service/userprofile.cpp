#include "service/userprofile.h"

#include "service/answer.h"
#include "service/requestkind.h"

#include "service/httpresponse.h"

#include <QPointer>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

#include <utility>

namespace {

const char OriginProperty[] = "serviceOrigin";
const int ReadChunk = 16 * 1024;

enum class Shape { Answer, TimedOut, TooLarge, Redirect, TransportError, NotOk, Compressed, WebPage };

int requestTimeout()
{
    bool ok = false;
    const int fromEnvironment = qEnvironmentVariableIntValue("TRAYLET_REQUEST_TIMEOUT_MS", &ok);
    return ok && fromEnvironment > 0 ? fromEnvironment : 15000;
}

// Where a connection leads: requests to the same place may share it.
QString originOf(const QUrl &url)
{
    return url.scheme() + QLatin1String("://") + url.host() + QLatin1Char(':')
        + QString::number(url.port(url.scheme() == QLatin1String("https") ? 443 : 80));
}

QByteArray requestBytes(const QUrl &url, const QByteArray &body)
{
    QByteArray target = url.path(QUrl::FullyEncoded).toLatin1();
    if (target.isEmpty())
        target = "/";
    if (url.hasQuery())
        target += '?' + url.query(QUrl::FullyEncoded).toLatin1();
    QByteArray host = url.host(QUrl::FullyEncoded).toLatin1();
    if (host.contains(':'))
        host = '[' + host + ']';
    if (url.port() != -1)
        host += ':' + QByteArray::number(url.port());
    return "POST " + target + " HTTP/1.1\r\nHost: " + host
        + "\r\nUser-Agent: SorvantTraylet 1.0"
          "\r\nContent-Type: application/x-www-form-urlencoded"
          // Compressed answers would make the cap count the wrong bytes.
          "\r\nAccept-Encoding: identity"
          "\r\nContent-Length: "
        + QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

} // namespace

// One request and its answer, on a connection of its own or a kept one.
class ServiceRequest : public QObject {
public:
    enum Outcome { Pending, Answered, TimedOut, TooLarge, Broken };

    ServiceRequest(UserProfile *owner, const QUrl &url, RequestKind kind)
        : QObject(owner)
        , url(url)
        , kind(kind)
        , answer(UserProfile::MaxAnswerBytes)
    {
    }

    const QUrl url;
    const RequestKind kind;
    QByteArray bytes;
    HttpResponse answer;
    Outcome outcome = Pending;
    QString failure;
    QTcpSocket *socket = nullptr;
    bool reused = false;
    QTimer deadline {this};
};

const char *actionField(RequestKind kind)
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

bool isOrder(RequestKind kind)
{
    return kind == RequestLock || kind == RequestUnlock;
}

UserProfile::UserProfile(QObject *parent)
    : QObject(parent)
{
}

UserProfile::~UserProfile()
{
    // Nothing may call back into a half-destroyed client.
    for (QTcpSocket *socket : findChildren<QTcpSocket *>()) {
        socket->disconnect();
        socket->abort();
    }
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

void UserProfile::sendRequest(const QStringList &fields, RequestKind kind)
{
    auto request = new ServiceRequest(this, QUrl(serviceUrl()), kind);
    request->bytes = requestBytes(request->url, formBody(fields));
    ++outstanding;
    (isOrder(kind) ? orderRequest : chainRequest) = request;
    // One deadline from sending to the last byte: a service that trickles
    // bytes or header lines must not keep the request open for ever.
    request->deadline.setSingleShot(true);
    connect(&request->deadline, &QTimer::timeout, request, [this, request] {
        request->outcome = ServiceRequest::TimedOut;
        finish(request, false);
    });
    request->deadline.start(requestTimeout());
    connectRequest(request, true);
}

void UserProfile::connectRequest(ServiceRequest *request, bool mayReuse)
{
    const QUrl &url = request->url;
    const bool secure = url.scheme() == QLatin1String("https");
    if (!secure && url.scheme() != QLatin1String("http")) {
        request->outcome = ServiceRequest::Broken;
        request->failure = tr("The service's address %1 is not an http or https address.").arg(url.toDisplayString());
        // Answers always come from the event loop, never from within sendRequest().
        QTimer::singleShot(0, request, [this, request] { finish(request, false); });
        return;
    }
    QTcpSocket *socket = nullptr;
    const QString origin = originOf(url);
    for (QTcpSocket *candidate : qAsConst(idle)) {
        if (mayReuse && candidate->property(OriginProperty).toString() == origin
            && candidate->state() == QAbstractSocket::ConnectedState) {
            socket = candidate;
            break;
        }
    }
    request->reused = socket != nullptr;
    if (socket) {
        idle.removeOne(socket);
        disconnect(socket, nullptr, this, nullptr);
    } else {
        socket = secure ? new QSslSocket(this) : new QTcpSocket(this);
        socket->setProperty(OriginProperty, origin);
        // Qt reads no further ahead of this client than this.
        socket->setReadBufferSize(ReadChunk);
        const quint16 port = quint16(url.port(secure ? 443 : 80));
        if (secure)
            static_cast<QSslSocket *>(socket)->connectToHostEncrypted(url.host(), port);
        else
            socket->connectToHost(url.host(), port);
    }
    request->socket = socket;
    connect(socket, &QIODevice::readyRead, request, [this, request] { readAnswer(request); });
    connect(socket, &QAbstractSocket::disconnected, request, [this, request] { connectionClosed(request); });
    connect(socket, &QAbstractSocket::errorOccurred, request, [this, request](QAbstractSocket::SocketError error) {
        if (error == QAbstractSocket::RemoteHostClosedError) {
            connectionClosed(request);
        } else if (request->outcome == ServiceRequest::Pending) {
            request->outcome = ServiceRequest::Broken;
            request->failure = request->socket->errorString();
            finish(request, false);
        }
    });
    socket->write(request->bytes);
}

void UserProfile::readAnswer(ServiceRequest *request)
{
    QTcpSocket *socket = request->socket;
    while (request->outcome == ServiceRequest::Pending && socket->bytesAvailable() > 0) {
        QByteArray chunk = socket->read(ReadChunk);
        switch (request->answer.feed(&chunk)) {
        case HttpResponse::Incomplete:
            break;
        case HttpResponse::Complete:
            request->outcome = ServiceRequest::Answered;
            // Bytes beyond the answer leave the connection in no state to reuse.
            finish(request, request->answer.keepAlive() && chunk.isEmpty() && socket->bytesAvailable() == 0);
            return;
        case HttpResponse::Failed:
            request->outcome = request->answer.tooLarge() ? ServiceRequest::TooLarge : ServiceRequest::Broken;
            request->failure = tr("The service's answer was no HTTP answer.");
            finish(request, false);
            return;
        }
    }
}

void UserProfile::connectionClosed(ServiceRequest *request)
{
    if (request->outcome != ServiceRequest::Pending)
        return;
    readAnswer(request);
    if (request->outcome != ServiceRequest::Pending)
        return;
    if (request->answer.closed() == HttpResponse::Complete) {
        request->outcome = ServiceRequest::Answered;
        finish(request, false);
    } else if (request->reused && !request->answer.sawBytes()) {
        // The service closed a kept connection as the request went out: once more on a new one.
        QTcpSocket *socket = std::exchange(request->socket, nullptr);
        socket->disconnect(request);
        socket->deleteLater();
        connectRequest(request, false);
    } else {
        request->outcome = ServiceRequest::Broken;
        request->failure = tr("The service closed the connection before its answer was whole.");
        finish(request, false);
    }
}

void UserProfile::finish(ServiceRequest *request, bool reusable)
{
    request->deadline.stop();
    if (QTcpSocket *socket = std::exchange(request->socket, nullptr)) {
        socket->disconnect(request);
        if (reusable && socket->state() == QAbstractSocket::ConnectedState) {
            keepIdle(socket);
        } else {
            socket->abort();
            socket->deleteLater();
        }
    }
    --outstanding;
    if (request == (isOrder(request->kind) ? orderRequest : chainRequest))
        announce(request);
    request->deleteLater();
    // The handler may have sent the next request on a kept connection; with
    // nothing more to ask, close it rather than leave it open.
    if (outstanding == 0)
        closeIdleConnections();
}

void UserProfile::keepIdle(QTcpSocket *socket)
{
    idle.append(socket);
    connect(socket, &QAbstractSocket::disconnected, this, [this, socket] {
        idle.removeOne(socket);
        socket->deleteLater();
    });
    // Whatever an idle connection receives belongs to no request.
    connect(socket, &QIODevice::readyRead, this, [this, socket] {
        idle.removeOne(socket);
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
    });
}

void UserProfile::closeIdleConnections()
{
    for (QTcpSocket *socket : std::exchange(idle, {})) {
        socket->disconnect(this);
        socket->disconnectFromHost();
        socket->deleteLater();
    }
}

void UserProfile::announce(ServiceRequest *request)
{
    const HttpResponse &answer = request->answer;
    const int status = answer.status();
    const QByteArray encoding = answer.header("content-encoding").toLower();
    Shape shape = Shape::Answer;
    switch (request->outcome) {
    case ServiceRequest::TimedOut:
        shape = Shape::TimedOut;
        break;
    case ServiceRequest::TooLarge:
        shape = Shape::TooLarge;
        break;
    case ServiceRequest::Broken:
    case ServiceRequest::Pending:
        shape = Shape::TransportError;
        break;
    case ServiceRequest::Answered:
        if (status >= 300 && status < 400)
            shape = Shape::Redirect;
        else if (!encoding.isEmpty() && encoding != "identity")
            shape = Shape::Compressed;
        else if (isHtmlDocument(answer.body()))
            shape = Shape::WebPage;
        else if (status != 200)
            shape = Shape::NotOk;
        break;
    }
    responseKind = request->kind;
    responseOk = shape == Shape::Answer;
    // With a failure the panel shows the service's own words (an error
    // status's body) where there are some, else the reason below.
    response = shape == Shape::Answer || shape == Shape::NotOk ? answer.body() : QByteArray();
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
    case Shape::Redirect:
        responseFailure =
            tr("The service sent a redirect (HTTP status %1) to %2; it was not followed.")
                .arg(status)
                .arg(request->url.resolved(QUrl::fromEncoded(answer.header("location"))).toDisplayString().left(200));
        break;
    case Shape::TransportError:
        responseFailure = request->failure;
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
