#ifndef USERPROFILE_H
#define USERPROFILE_H

#include "platform/result.h"
#include "service/requestkind.h"

#include <QByteArray>
#include <QHash>
#include <QMetaType>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>

class QSocketNotifier;
class ServiceRequest;

// One finished answer: the kind of the request that produced it, the
// service's words, and whether it came as an answer or why not (no answer,
// not in time, too large, a status other than 200, a redirect, a web page or
// compressed bytes). With a failure the body holds the service's own words
// where it sent some (an error status's page), else nothing.
struct ServiceAnswer {
    RequestKind kind = RequestNone;
    QByteArray body;
    Result<> transfer;
};
Q_DECLARE_METATYPE(ServiceAnswer)

// The one client of the service's endpoint: posts form requests and hands
// back each answer together with the kind of the request that produced it.
// It drives libcurl's multi interface from this thread's event loop, so that
// nothing blocks the window and what it holds of an answer stays within fixed
// bounds whatever the service sends.
class UserProfile : public QObject {
    Q_OBJECT

public:
    static constexpr int MaxAnswerBytes = 64 * 1024;

    explicit UserProfile(QObject *parent = nullptr);
    ~UserProfile() override;

    void setCredentials(const QString &password, const QString &userId, const QString &playerId);
    QStringList credentialFields() const;
    // The request body: each field's value percent-encoded, fields joined with "&".
    static QByteArray formBody(const QStringList &fields);
    void sendRequest(const QStringList &fields, RequestKind kind);

    // The endpoint: the build's default, or $TRAYLET_SERVICE_URL when set.
    static QString serviceUrl();

signals:
    // Each answer, once, in the order the requests finish.
    void receivedResponse(const ServiceAnswer &answer);

private:
    friend class ServiceRequest;
    friend struct CurlCallbacks;
    struct Watch {
        QPointer<QSocketNotifier> read;
        QPointer<QSocketNotifier> write;
    };
    bool startMulti();
    void watchSocket(qintptr socket, bool read, bool write);
    void forgetSocket(qintptr socket);
    void socketAction(qintptr socket, int events);
    void finishTransfers();
    void finish(ServiceRequest *request);
    void cancel(ServiceRequest *request);
    void announce(ServiceRequest *request);
    void closeConnections();

    QString password;
    QString userId;
    QString playerId;
    // libcurl's multi handle, made for the first request and cleaned up, with
    // its kept connection, once nothing is outstanding.
    void *multi = nullptr;
    QHash<qintptr, Watch> watches;
    QTimer timer;
    // The newest request of the chain and of the orders: older ones are superseded.
    QPointer<ServiceRequest> chainRequest;
    QPointer<ServiceRequest> orderRequest;
    int outstanding = 0;
};

#endif
