#include "support/account/test_https_server.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QPointer>
#include <QProcess>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslSocket>
#include <QTemporaryDir>
#include <QTimer>

#include <stdexcept>

namespace orvel::testing {

namespace {

struct TestIdentity {
    QSslCertificate certificate;
    QSslKey key;
};

// One certificate per process, for 127.0.0.1, made when first needed. Never
// destroyed: the TLS backend it belongs to is gone once the application ends.
const TestIdentity& testIdentity()
{
    // The lambda runs on the first call; if it throws, the static stays unset and the next call
    // tries again. The temporary directory is deleted when the lambda returns, so certificate and
    // key must be in memory by then.
    static const TestIdentity* const identity = [] {
        QTemporaryDir dir;
        const QString keyFile = dir.filePath(QStringLiteral("key.pem"));
        const QString certFile = dir.filePath(QStringLiteral("cert.pem"));
        QProcess openssl;
        openssl.start(QStringLiteral("openssl"),
                      {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                       QStringLiteral("ec"), QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:prime256v1"),
                       QStringLiteral("-nodes"), QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"),
                       QStringLiteral("/CN=127.0.0.1"), QStringLiteral("-addext"),
                       QStringLiteral("subjectAltName=IP:127.0.0.1"), QStringLiteral("-keyout"), keyFile,
                       QStringLiteral("-out"), certFile});
        // waitForFinished() is also false when openssl cannot be started, so a missing program
        // ends here, as does one that takes over 30 seconds.
        if (!openssl.waitForFinished(30000) || openssl.exitCode() != 0) {
            throw std::runtime_error("openssl could not make the test certificate: "
                                     + openssl.readAllStandardError().toStdString());
        }
        QFile certIn(certFile);
        QFile keyIn(keyFile);
        if (!certIn.open(QIODevice::ReadOnly) || !keyIn.open(QIODevice::ReadOnly)) {
            throw std::runtime_error("test certificate files missing");
        }
        auto* made = new TestIdentity;
        made->certificate = QSslCertificate(certIn.readAll(), QSsl::Pem);
        made->key = QSslKey(keyIn.readAll(), QSsl::Ec, QSsl::Pem);
        // Both classes report unreadable PEM by being null, not by an error.
        if (made->certificate.isNull() || made->key.isNull()) {
            throw std::runtime_error("test certificate does not load");
        }
        return made;
    }();
    return *identity;
}

// A status without a case still goes out with its number: 410 becomes "410 Status".
QByteArray reasonOf(int status)
{
    switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 302: return "Found";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 404: return "Not Found";
    case 409: return "Conflict";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Status";
    }
}

} // namespace

// A body that is not JSON, or whose top level is not an object, gives an empty object, so handlers
// see missing keys instead of a failure.
QJsonObject HttpRequest::json() const
{
    return QJsonDocument::fromJson(body).object();
}

HttpAnswer HttpAnswer::json(int status, const QJsonObject& object)
{
    HttpAnswer answer;
    answer.status = status;
    answer.body = QJsonDocument(object).toJson(QJsonDocument::Compact);
    return answer;
}

TestHttpsServer::TestHttpsServer(Handler handler, QObject* parent) : QObject(parent), _handler(std::move(handler))
{
    const TestIdentity& identity = testIdentity();
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.setLocalCertificate(identity.certificate);
    config.setPrivateKey(identity.key);
    config.setPeerVerifyMode(QSslSocket::VerifyNone);
    _server.setSslConfiguration(config);
    connect(&_server, &QTcpServer::pendingConnectionAvailable, this, &TestHttpsServer::accept);
    // Port 0 lets the system pick a free port, which port() and baseUrl() then report; servers
    // running side by side do not collide.
    if (!_server.listen(QHostAddress::LocalHost, 0)) {
        throw std::runtime_error("test server cannot listen on 127.0.0.1");
    }
}

TestHttpsServer::~TestHttpsServer() = default;

quint16 TestHttpsServer::port() const
{
    return _server.serverPort();
}

QString TestHttpsServer::baseUrl() const
{
    return QStringLiteral("https://127.0.0.1:%1").arg(port());
}

void TestHttpsServer::trustTestCertificate()
{
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    // The check keeps repeated calls from adding the certificate twice. Sockets that exist already
    // keep the settings they were made with.
    if (!config.caCertificates().contains(testIdentity().certificate)) {
        config.addCaCertificate(testIdentity().certificate);
        QSslConfiguration::setDefaultConfiguration(config);
    }
}

void TestHttpsServer::accept()
{
    while (_server.hasPendingConnections()) {
        auto* socket = qobject_cast<QSslSocket*>(_server.nextPendingConnection());
        if (!socket) {
            continue;
        }
        // nextPendingConnection() returns a child of _server. Left there, an open socket would be
        // deleted along with _server, when _pending is already gone but the destroyed handler from
        // readFrom() is still connected. As a child of this it goes later, after that connection
        // is cut.
        socket->setParent(this);
        connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QSslSocket::readyRead, this, [this, socket] { readFrom(socket); });
        // Bytes that came in before readyRead was connected raise no new signal, so they are read
        // here.
        if (socket->bytesAvailable() > 0) {
            readFrom(socket);
        }
    }
}

void TestHttpsServer::readFrom(QSslSocket* socket)
{
    // Connected once per socket, before its entry exists. Without the removal, a later socket at
    // the same address would find the old entry and count as answered.
    if (!_pending.contains(socket)) {
        connect(socket, &QObject::destroyed, this, [this, socket] { _pending.remove(socket); });
    }
    Pending& pending = _pending[socket];
    if (pending.answered) {
        socket->readAll();
        return;
    }
    pending.buffer += socket->readAll();
    if (pending.headEnd < 0) {
        pending.headEnd = pending.buffer.indexOf("\r\n\r\n");
        if (pending.headEnd < 0) {
            return;
        }
        const QList<QByteArray> lines = pending.buffer.left(pending.headEnd).split('\n');
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines.at(i).trimmed();
            if (line.toLower().startsWith("content-length:")) {
                // 15 is the length of "content-length:". Without this header the length stays 0
                // and the request is complete as soon as its head is.
                pending.length = line.mid(15).trimmed().toLongLong();
            }
        }
        pending.buffer.reserve(pending.headEnd + 4 + pending.length);
    }
    const qsizetype headEnd = pending.headEnd;
    // With the head ending at 50 and 60 bytes read, 60 - 50 - 4 = 6 bytes of body are here; a
    // length of 10 waits for four more.
    if (pending.buffer.size() - headEnd - 4 < pending.length) {
        return; // the body is still coming
    }
    HttpRequest request;
    const QList<QByteArray> lines = pending.buffer.left(headEnd).split('\n');
    // "GET /inbox?limit=5 HTTP/1.1" gives the method GET, the path /inbox and the query limit=5.
    // Percent escapes are left for the handler to decode.
    const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
    request.method = first.value(0);
    const QByteArray target = first.value(1);
    const qsizetype mark = target.indexOf('?');
    request.path = QString::fromUtf8(mark < 0 ? target : target.left(mark));
    request.query = mark < 0 ? QString() : QString::fromUtf8(target.mid(mark + 1));
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines.at(i).trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon > 0) {
            request.headers.insert(line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed());
        }
    }
    request.body = std::move(pending.buffer);
    request.body.remove(0, headEnd + 4);
    request.body.truncate(pending.length);
    // Marked before the handler runs, so bytes that arrive meanwhile cannot start it again. The
    // reference is not used after the handler, which could let new entries into the hash and move
    // this one.
    pending = Pending();
    pending.answered = true;

    const HttpAnswer answer = _handler(request);
    if (answer.never) {
        return;
    }
    QByteArray out = "HTTP/1.1 " + QByteArray::number(answer.status) + ' ' + reasonOf(answer.status) + "\r\n";
    if (!answer.contentType.isEmpty()) {
        out += "Content-Type: " + answer.contentType + "\r\n";
    }
    for (const auto& [name, value] : answer.headers) {
        out += name + ": " + value + "\r\n";
    }
    if (!answer.withoutLength) {
        // Counts the whole body even when cutAfter shortens it: 100 bytes cut after 40 announce
        // 100, and the client sees the transfer break off.
        out += "Content-Length: " + QByteArray::number(answer.body.size()) + "\r\n";
    }
    out += "Connection: close\r\n\r\n";
    out += answer.cutAfter ? answer.body.left(*answer.cutAfter) : answer.body;
    // The client may hang up during the delay, which deletes the socket; the guard is then null
    // and nothing is written.
    QPointer<QSslSocket> guard(socket);
    auto write = [guard, out] {
        if (guard) {
            guard->write(out);
            guard->disconnectFromHost();
        }
    };
    if (answer.delayMs > 0) {
        QTimer::singleShot(answer.delayMs, this, write);
    } else {
        write();
    }
}

} // namespace orvel::testing
