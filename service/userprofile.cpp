#include "service/userprofile.h"

#include "platform/files.h"
#include "platform/network.h"

#include "service/answer.h"
#include "service/answerrule.h"
#include "service/curllibrary.h"
#include "service/requestkind.h"

#include <QFileInfo>
#include <QSocketNotifier>
#include <QUrl>

#include <climits>
#include <utility>

namespace {

int requestTimeout()
{
    bool ok = false;
    const int fromEnvironment = qEnvironmentVariableIntValue("TRAYLET_REQUEST_TIMEOUT_MS", &ok);
    return ok && fromEnvironment > 0 ? fromEnvironment : 15000;
}

// Only called once a request has got as far as libcurl: it is loaded by then.
const CurlLibrary &api()
{
    return *curlLibrary().value();
}

CURLM *multiOf(void *handle)
{
    return static_cast<CURLM *>(handle);
}

// The certificates to trust instead of the system's, named by CURL_CA_BUNDLE
// as for the curl tool. Read here rather than by libcurl, bounded and never
// blocking: a FIFO or a device under the name would stop the window in open().
Result<QByteArray> trustedAuthorities()
{
    const QString name = qEnvironmentVariable("CURL_CA_BUNDLE");
    if (name.isEmpty())
        return QByteArray();
    // A link to the bundle is usual; what it leads to must be a regular file.
    const QString target = QFileInfo(name).canonicalFilePath();
    const Result<std::optional<QByteArray>> read =
        platform::readRegularFile(target.isEmpty() ? name : target, 16 * 1024 * 1024);
    if (!read)
        return Failure(QStringLiteral("CURL_CA_BUNDLE was not read: %1").arg(read.problem()));
    if (!read.value())
        return Failure(QStringLiteral("CURL_CA_BUNDLE names %1, where there is no file").arg(name));
    if (read.value()->isEmpty())
        return Failure(QStringLiteral("CURL_CA_BUNDLE names %1, which holds no certificates").arg(name));
    return *read.value();
}

} // namespace

// One request and what has come of its answer so far.
class ServiceRequest : public QObject {
public:
    ServiceRequest(UserProfile *owner, const QUrl &url, RequestKind kind)
        : QObject(owner)
        , url(url)
        , kind(kind)
    {
    }
    ~ServiceRequest() override
    {
        if (easy)
            api().easy_cleanup(easy);
        if (headers)
            api().slist_free_all(headers);
    }

    const QUrl url;
    const RequestKind kind;
    CURL *easy = nullptr;
    curl_slist *headers = nullptr;
    QByteArray body; // libcurl reads the request body from here
    AnswerHead head;
    QByteArray answer;
    bool tooLarge = false;
    CURLcode result = CURLE_OK;
    bool transferring = false; // in libcurl's hands, not yet finished
    QString failure; // a failure found before any transfer
    char error[CURL_ERROR_SIZE] = {};
};

// libcurl's callbacks, with access to the client and its requests.
struct CurlCallbacks {
    static size_t header(char *data, size_t size, size_t count, void *user)
    {
        auto request = static_cast<ServiceRequest *>(user);
        const size_t bytes = size * count;
        if (!request->head.addLine(QByteArray(data, int(bytes)))) {
            request->tooLarge = true;
            return 0; // short: the transfer ends at once
        }
        return bytes;
    }

    static size_t write(char *data, size_t size, size_t count, void *user)
    {
        auto request = static_cast<ServiceRequest *>(user);
        const size_t bytes = size * count;
        if (size_t(request->answer.size()) + bytes > size_t(UserProfile::MaxAnswerBytes)) {
            request->tooLarge = true;
            return 0;
        }
        request->answer.append(data, int(bytes));
        return bytes;
    }

    static int socket(CURL *, curl_socket_t socket, int what, void *self, void *)
    {
        auto profile = static_cast<UserProfile *>(self);
        if (what == CURL_POLL_REMOVE)
            profile->forgetSocket(qintptr(socket));
        else
            profile->watchSocket(qintptr(socket), what & CURL_POLL_IN, what & CURL_POLL_OUT);
        return 0;
    }

    static int timer(CURLM *, long timeoutMs, void *self)
    {
        auto profile = static_cast<UserProfile *>(self);
        // libcurl must not be called back from here: the event loop does it.
        if (timeoutMs < 0)
            profile->timer.stop();
        else
            profile->timer.start(int(qMin<long>(timeoutMs, INT_MAX)));
        return 0;
    }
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
    // Queued connections and signal spies carry the answer by its type.
    qRegisterMetaType<ServiceAnswer>();
    timer.setSingleShot(true);
    connect(&timer, &QTimer::timeout, this, [this] { socketAction(qintptr(CURL_SOCKET_TIMEOUT), 0); });
}

UserProfile::~UserProfile()
{
    // Nothing may call back into a half-destroyed client.
    if (multi) {
        // Not findChildren(): without a meta-object of its own, it would match every child.
        for (QObject *child : children()) {
            const auto request = dynamic_cast<ServiceRequest *>(child);
            if (request && request->easy)
                api().multi_remove_handle(multiOf(multi), request->easy);
        }
    }
    closeConnections();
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
    QByteArray authorities;
    ++outstanding;
    if (isOrder(kind))
        orderRequest = request;
    else
        cancel(std::exchange(chainRequest, request));
    const QString scheme = request->url.scheme();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        request->failure = tr("The service's address %1 is not an http or https address.")
                               .arg(request->url.toDisplayString().left(200));
    else if (const Result<const CurlLibrary *> curl = curlLibrary(); !curl)
        request->failure = curl.problem();
    else if (const Result<QByteArray> read = scheme == QLatin1String("https") ? trustedAuthorities() : QByteArray();
             !read)
        request->failure = read.problem();
    else if (authorities = read.value(); !startMulti() || !(request->easy = api().easy_init()))
        request->failure = tr("libcurl could not be set up.");
    if (!request->failure.isEmpty()) {
        // Answers always come from the event loop, never from within sendRequest().
        QTimer::singleShot(0, request, [this, request] { finish(request); });
        return;
    }
    request->body = formBody(fields);
    // Compressed answers would make the cap count the wrong bytes; libcurl
    // decodes nothing while CURLOPT_ACCEPT_ENCODING is left unset.
    for (const char *header :
         {"Content-Type: application/x-www-form-urlencoded", "Accept-Encoding: identity", "Accept:", "Expect:"})
        request->headers = api().slist_append(request->headers, header);
    CURL *easy = request->easy;
    api().easy_setopt(easy, CURLOPT_PRIVATE, request);
    api().easy_setopt(easy, CURLOPT_ERRORBUFFER, request->error);
    api().easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    // A transfer ended while its name is still being looked up leaves the
    // resolver thread behind instead of waiting for it on this thread.
    api().easy_setopt(easy, CURLOPT_QUICK_EXIT, 1L);
    api().easy_setopt(easy, CURLOPT_URL, request->url.toEncoded().constData());
    api().easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    api().easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    api().easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    api().easy_setopt(easy, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));
    api().easy_setopt(easy, CURLOPT_USERAGENT, "SorvantTraylet 1.0");
    api().easy_setopt(easy, CURLOPT_HTTPHEADER, request->headers);
    api().easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(request->body.size()));
    api().easy_setopt(easy, CURLOPT_POSTFIELDS, request->body.constData());
    // One deadline from sending to the last byte: a service that trickles
    // bytes or header lines must not keep the request open for ever.
    api().easy_setopt(easy, CURLOPT_TIMEOUT_MS, long(requestTimeout()));
    api().easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(MaxAnswerBytes));
    api().easy_setopt(easy, CURLOPT_HEADERFUNCTION, &CurlCallbacks::header);
    api().easy_setopt(easy, CURLOPT_HEADERDATA, request);
    api().easy_setopt(easy, CURLOPT_WRITEFUNCTION, &CurlCallbacks::write);
    api().easy_setopt(easy, CURLOPT_WRITEDATA, request);
    api().easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    api().easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!authorities.isEmpty()) {
        curl_blob blob = {authorities.data(), size_t(authorities.size()), CURL_BLOB_COPY};
        api().easy_setopt(easy, CURLOPT_CAINFO_BLOB, &blob);
    }
    // Proxies: libcurl reads http_proxy, https_proxy and no_proxy itself.
    request->transferring = api().multi_add_handle(multiOf(multi), easy) == CURLM_OK;
}

bool UserProfile::startMulti()
{
    if (multi)
        return true;
    CURLM *handle = api().multi_init();
    if (!handle)
        return false;
    api().multi_setopt(handle, CURLMOPT_SOCKETFUNCTION, &CurlCallbacks::socket);
    api().multi_setopt(handle, CURLMOPT_SOCKETDATA, this);
    api().multi_setopt(handle, CURLMOPT_TIMERFUNCTION, &CurlCallbacks::timer);
    api().multi_setopt(handle, CURLMOPT_TIMERDATA, this);
    // The chain's requests take turns on one kept connection.
    api().multi_setopt(handle, CURLMOPT_MAXCONNECTS, 1L);
    multi = handle;
    return true;
}

void UserProfile::watchSocket(qintptr socket, bool read, bool write)
{
    Watch &watch = watches[socket];
    const auto want = [this, socket](QPointer<QSocketNotifier> &notifier, QSocketNotifier::Type type, int event,
                                     bool wanted) {
        if (!notifier && wanted) {
            notifier = new QSocketNotifier(socket, type, this);
            connect(notifier, &QSocketNotifier::activated, this,
                    [this, socket, event] { socketAction(socket, event); });
        }
        if (notifier)
            notifier->setEnabled(wanted);
    };
    want(watch.read, QSocketNotifier::Read, CURL_CSELECT_IN, read);
    want(watch.write, QSocketNotifier::Write, CURL_CSELECT_OUT, write);
}

void UserProfile::forgetSocket(qintptr socket)
{
    const Watch watch = watches.take(socket);
    for (QSocketNotifier *notifier : {watch.read.data(), watch.write.data()}) {
        // Its activation may be under way: it goes once control is back in the event loop.
        if (notifier) {
            notifier->setEnabled(false);
            notifier->deleteLater();
        }
    }
}

void UserProfile::socketAction(qintptr socket, int events)
{
    if (!multi)
        return;
    int running = 0;
    api().multi_socket_action(multiOf(multi), curl_socket_t(socket), events, &running);
    finishTransfers();
}

void UserProfile::finishTransfers()
{
    QList<ServiceRequest *> finished;
    int left = 0;
    while (CURLMsg *message = multi ? api().multi_info_read(multiOf(multi), &left) : nullptr) {
        if (message->msg != CURLMSG_DONE)
            continue;
        char *request = nullptr;
        api().easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &request);
        reinterpret_cast<ServiceRequest *>(request)->result = message->data.result;
        finished << reinterpret_cast<ServiceRequest *>(request);
    }
    for (ServiceRequest *request : qAsConst(finished)) {
        api().multi_remove_handle(multiOf(multi), request->easy);
        request->transferring = false;
    }
    for (ServiceRequest *request : qAsConst(finished))
        finish(request);
}

void UserProfile::finish(ServiceRequest *request)
{
    --outstanding;
    if (request == (isOrder(request->kind) ? orderRequest : chainRequest))
        announce(request);
    request->deleteLater();
    // The handler may have sent the next request on the kept connection; with
    // nothing more to ask, close it rather than leave it open.
    if (outstanding == 0)
        closeConnections();
}

// A superseded check's answer would be dropped: it ends now, and its
// connection with it, rather than hold a socket until its time-out. (An
// order runs to its end: it changes the account, as the player asked.)
void UserProfile::cancel(ServiceRequest *request)
{
    if (!request || !request->transferring)
        return;
    api().multi_remove_handle(multiOf(multi), request->easy);
    request->transferring = false;
    --outstanding;
    request->deleteLater();
}

void UserProfile::closeConnections()
{
    if (multi)
        api().multi_cleanup(multiOf(std::exchange(multi, nullptr)));
    timer.stop();
    for (const qintptr socket : watches.keys())
        forgetSocket(socket);
}

namespace {

// Why a transfer failed, in the words the program has always used where it has some.
QString transportFailure(CURL *easy, CURLcode result, const char *error)
{
    switch (result) {
    case CURLE_COULDNT_RESOLVE_HOST:
        return UserProfile::tr("Host not found");
    case CURLE_COULDNT_RESOLVE_PROXY:
        return UserProfile::tr("Proxy host not found");
    case CURLE_COULDNT_CONNECT: {
        long number = 0;
        api().easy_getinfo(easy, CURLINFO_OS_ERRNO, &number);
        switch (platform::connectFailure(number)) {
        case platform::ConnectFailure::Refused:
            return UserProfile::tr("Connection refused");
        case platform::ConnectFailure::NetworkUnreachable:
            return UserProfile::tr("Network unreachable");
        case platform::ConnectFailure::HostUnreachable:
            return UserProfile::tr("Host unreachable");
        case platform::ConnectFailure::Other:
            break;
        }
        break;
    }
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
        return UserProfile::tr("The service closed the connection before its answer was whole.");
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_UNSUPPORTED_PROTOCOL:
        return UserProfile::tr("The service's answer was no HTTP answer.");
    default:
        break;
    }
    // libcurl's own words: the certificate's reason, the proxy's refusal, ...
    return QString::fromLocal8Bit(*error ? error : api().easy_strerror(result));
}

} // namespace

void UserProfile::announce(ServiceRequest *request)
{
    long status = 0;
    if (request->easy)
        api().easy_getinfo(request->easy, CURLINFO_RESPONSE_CODE, &status);
    const bool transferred = request->failure.isEmpty() && request->result == CURLE_OK;
    const AnswerShape shape = transferred ? answerShape(int(status), request->head, request->answer) : AnswerShape {};
    ServiceAnswer answer;
    answer.kind = request->kind;
    // With a failure the panel shows the service's own words (an error
    // status's body, unless it is a web page or compressed: a proxy's error
    // page) where there are some, else the reason below.
    const bool ownWords = shape == AnswerShape::Answer
        || (shape == AnswerShape::NotOk && answerShape(200, request->head, request->answer) == AnswerShape::Answer);
    answer.body = transferred && ownWords ? request->answer : QByteArray();
    QString failure;
    if (!request->failure.isEmpty()) {
        failure = request->failure;
    } else if (request->tooLarge || request->result == CURLE_FILESIZE_EXCEEDED) {
        failure = tr("The service's answer was too large.");
    } else if (request->result == CURLE_OPERATION_TIMEDOUT) {
        failure = tr("The service did not answer within %1 seconds.").arg(requestTimeout() / 1000.0);
    } else if (!transferred) {
        failure = transportFailure(request->easy, request->result, request->error);
    } else {
        switch (shape) {
        case AnswerShape::Answer:
            break;
        case AnswerShape::Redirect:
            failure = tr("The service sent a redirect (HTTP status %1) to %2; it was not followed.")
                          .arg(status)
                          .arg(request->url.resolved(QUrl::fromEncoded(request->head.header("location")))
                                   .toDisplayString()
                                   .left(200));
            break;
        case AnswerShape::NotOk:
            failure = tr("The service answered with HTTP status %1.").arg(status);
            break;
        case AnswerShape::Compressed:
            failure = tr("The service's answer came compressed, which was not asked for.");
            break;
        case AnswerShape::WebPage:
            failure = tr("A web page came instead of the service's answer: does the network ask you to log in first?");
            break;
        }
    }
    answer.transfer = transferred && shape == AnswerShape::Answer ? Result<>() : Result<>(Failure(failure));
    emit receivedResponse(answer);
}
