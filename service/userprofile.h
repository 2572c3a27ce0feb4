#ifndef USERPROFILE_H
#define USERPROFILE_H

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

class QNetworkAccessManager;
class QNetworkReply;

// The one client of the service's endpoint: posts form requests and hands
// back each answer together with the kind of the request that produced it.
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
    void sendRequest(const QStringList &fields, int kind);

    // The endpoint: the build's default, or $TRAYLET_SERVICE_URL when set.
    static QString serviceUrl();

    // The last finished answer, valid while receivedResponse() is handled.
    QByteArray response;
    int responseKind = 0;
    // false: no answer, not in time, too large, a status other than 200, a
    // redirect, a web page or compressed bytes
    bool responseOk = true;
    QString responseFailure; // why, when not ok

signals:
    void receivedResponse();

private slots:
    void replyFinished(QNetworkReply *reply);

private:
    void announce(QNetworkReply *reply, int kind);

    QString password;
    QString userId;
    QString playerId;
    QNetworkAccessManager *manager;
    // The newest request of the chain and of the orders: older ones are superseded.
    QPointer<QNetworkReply> chainReply;
    QPointer<QNetworkReply> orderReply;
    int outstanding = 0;
    bool givenUp = false; // a request was aborted since nothing was last outstanding
};

#endif
