#pragma once
// A small HTTPS/1.1 server on 127.0.0.1 for the network clients' tests. It
// serves a certificate made for this process (by the openssl program) that
// trustTestCertificate() adds to the application's default TLS settings, so
// clients keep their certificate checks on. Each connection carries one
// request; answers may be held back (slow server) or never sent (hung one).
#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QObject>
#include <QSslServer>
#include <QString>

#include <functional>
#include <optional>

namespace orvel::testing {

struct HttpRequest {
    QByteArray method;
    QString path; // without the query
    QString query;
    QMap<QByteArray, QByteArray> headers; // names in lower case
    QByteArray body;

    QJsonObject json() const;
    QByteArray header(const QByteArray& lowerName) const { return headers.value(lowerName); }
};

struct HttpAnswer {
    int status = 200;
    QByteArray body;
    QByteArray contentType = "application/json";
    QList<QPair<QByteArray, QByteArray>> headers;
    int delayMs = 0;
    bool never = false; // keep the connection open without answering
    // Send only this many bytes of the body (announcing all), then close.
    std::optional<qsizetype> cutAfter;
    // Announce no length: the body ends when the connection closes.
    bool withoutLength = false;

    static HttpAnswer json(int status, const QJsonObject& object);
};

class TestHttpsServer : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<HttpAnswer(const HttpRequest&)>;

    explicit TestHttpsServer(Handler handler, QObject* parent = nullptr);
    ~TestHttpsServer() override;

    // "https://127.0.0.1:<port>"
    QString baseUrl() const;
    quint16 port() const;

    // Makes the test certificate trusted by every client of this process.
    static void trustTestCertificate();

private:
    void accept();
    void readFrom(class QSslSocket* socket);

    // What a connection has sent so far; the head is parsed once, so a large
    // body costs its length, not its length squared.
    struct Pending {
        QByteArray buffer;
        qsizetype headEnd = -1;
        qsizetype length = 0;
        bool answered = false;
    };

    Handler _handler;
    QSslServer _server;
    QHash<class QSslSocket*, Pending> _pending;
};

} // namespace orvel::testing
