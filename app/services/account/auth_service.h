#pragma once
// The user's session with the maker's backend: the base address, the access
// and refresh tokens and the signed-in user, kept in the secure store across
// runs; every account operation under "/auth/"; and the authenticated HTTP
// client of the other services, which renews an expired access token once,
// shared by every request that meets the expiry (single flight), and sends
// the request again.
//
// Main thread only; all operations are coroutines on the event loop. Every
// failure is an AuthFailure whose text is ready for the user (see
// describeError). A generation counter drops answers that arrive after the
// session was replaced or dropped, and every write and delete of the stored
// session runs through one MutationQueue, so an old write never lands after
// a later one.
//
// Transport safety: certificate checks stay on, every request has time
// limits for its answer to start and to end, answers are capped in size,
// redirects are followed only within the same origin (the bearer token never
// goes to another host), and neither tokens nor passwords are logged.
#include "core/mutation_queue.h"
#include "core/single_flight.h"
#include "services/account/account_user.h"
#include "services/account/secure_session_store.h"

#include <QByteArray>
#include <QCoroTask>
#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QUrl>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>

class QIODevice;
class QNetworkAccessManager;

namespace orvel {

// True only for an https address with a host, without user information,
// query or fragment, that holds neither placeholder of the build settings.
bool apiUrlConfigured(const QString& url);

// One HTTP answer of authenticatedBytes, read completely.
struct HttpResponse {
    int status = 0;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;

    QByteArray header(const QByteArray& name) const;
};

class AuthService : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds defaultTimeout{std::chrono::seconds(20)};
    static constexpr std::chrono::seconds resendCooldown{60};
    // Answers of the account operations and of authenticatedJson.
    static constexpr qint64 maxJsonAnswerBytes = 4 * 1024 * 1024;
    // Answers of authenticatedBytes (PDF downloads).
    static constexpr qint64 maxBytesAnswerBytes = 512LL * 1024 * 1024;

    // Uses the build's backend address.
    AuthService();
    // A given address, checked the same way; store: where the session lives
    // (the application's entry of the secure store by default).
    explicit AuthService(const QString& backendUrl, SecureSessionStore store = SecureSessionStore(),
                         QNetworkAccessManager* network = nullptr);
    ~AuthService() override;

    const QString& baseUrl() const { return _baseUrl; }
    bool configured() const { return apiUrlConfigured(_baseUrl); }
    const std::optional<AccountUser>& user() const { return _user; }
    std::optional<QString> userId() const { return _user ? std::optional<QString>(_user->id) : std::nullopt; }
    bool restoring() const { return _restoring; }
    // The confirmation of a restored session with the backend, which restore
    // leaves running on its own, has not ended.
    bool confirming() const { return _confirming > 0; }
    bool statusStale() const { return _statusStale; }
    const std::optional<QString>& statusMessage() const { return _statusMessage; }
    int generation() const { return _generation; }
    // Time left before a new verification e-mail is offered; never negative.
    std::chrono::milliseconds resendWait() const;

    // Reads the saved session at start-up; never fails.
    QCoro::Task<void> restore();
    QCoro::Task<void> refreshProfile();
    QCoro::Task<void> signIn(QString email, QString password);
    // Creates the account and gives the server's message; stores nothing.
    QCoro::Task<QString> signUp(QString email, bool marketingOptIn, QString name, QString password);
    QCoro::Task<QString> forgotPassword(QString email);
    QCoro::Task<void> verifyEmail(QString code);
    QCoro::Task<QString> resendVerification();
    // Both end the local session when they succeed.
    QCoro::Task<void> changePassword(QString currentPassword, QString newPassword);
    QCoro::Task<void> deleteAccount(QString password);
    // The local session goes first; the backend is told afterwards.
    QCoro::Task<void> signOut();
    QCoro::Task<void> setMarketingOptIn(bool value);

    // An authenticated JSON request of another service; an empty answer is
    // an empty object, a body that is not a JSON object fails with
    // InvalidInputError (the decoding error), not an AuthFailure.
    QCoro::Task<QJsonObject> authenticatedJson(QByteArray method, QString path, QMap<QString, QString> query = {},
                                               std::optional<QJsonValue> body = std::nullopt,
                                               std::chrono::milliseconds timeout = defaultTimeout);
    // An authenticated request with raw bytes; the answer as it came.
    QCoro::Task<HttpResponse> authenticatedBytes(QByteArray method, QString path, std::chrono::milliseconds timeout,
                                                 QMap<QString, QString> query = {},
                                                 std::optional<QByteArray> body = std::nullopt,
                                                 std::optional<QString> contentType = std::nullopt,
                                                 QMap<QString, QString> headers = {}, bool retry = true);

    // An authenticated GET whose answer body is written into sink as it
    // arrives (nothing is written for a failed answer); an answer of more
    // than maxBytes fails as a bad answer, a failed write of the sink with a
    // FileSystemError. The caller owns sink and what it holds on failure.
    QCoro::Task<void> authenticatedDownload(QString path, std::chrono::milliseconds timeout, qint64 maxBytes,
                                            QIODevice* sink, bool retry = true);

    // The address without trailing slashes; throws ProgrammingError (the
    // build's fault) when it fails apiUrlConfigured.
    static QString normalizeBase(const QString& url);
    static QString buildBackendUrl();
    // The backend address this start uses, so that a self-hosted or test
    // backend needs no rebuild: the environment variable ORVEL_API_URL when
    // set, else the "ORVEL_API_URL" text of config/api.json in the private
    // folder privateRoot when that file exists, else the build's. A file that
    // is no JSON object with that text gives an empty address, which the
    // constructor refuses with the message naming both places.
    static QString configuredBackendUrl(const QString& privateRoot);
    static constexpr const char* backendUrlVariable = "ORVEL_API_URL";

    // Tests of other parts only: takes a session in memory, as a sign-in
    // would, without the backend or the store.
    void takeSessionForTests(AccountUser user, QString accessToken = QStringLiteral("test-access"),
                             QString refreshToken = QStringLiteral("test-refresh"));

signals:
    void changed();

private:
    struct RawAnswer;

    QCoro::Task<QJsonObject> request(QByteArray method, QString path, std::optional<QJsonValue> data,
                                     bool authenticated, bool retry = true);
    QCoro::Task<void> confirmRestored();
    QCoro::Task<void> rotate();
    QCoro::Task<void> rotateOnce();
    QCoro::Task<void> save(QJsonObject answer, int generation);
    QCoro::Task<void> clear();
    QCoro::Task<void> applyProfile(QJsonObject answer, int generation);
    QCoro::Task<void> persistUser(int generation);
    QCoro::Task<void> writeStoredSession(int generation, QString text, bool failWhenSuperseded);
    QCoro::Task<RawAnswer> send(QByteArray method, QUrl url, QList<QPair<QByteArray, QByteArray>> headers,
                                std::optional<QByteArray> body, std::chrono::milliseconds timeout, qint64 maxBytes,
                                QIODevice* sink = nullptr);
    QString sessionJson() const;
    void setSession(std::optional<AccountUser> user, std::optional<QString> access, std::optional<QString> refresh);

    QString _baseUrl;
    SecureSessionStore _store;
    QNetworkAccessManager* _network;
    std::unique_ptr<QNetworkAccessManager> _ownNetwork;
    std::optional<QString> _accessToken;
    std::optional<QString> _refreshToken;
    std::optional<AccountUser> _user;
    SingleFlight _renewal;
    int _generation = 0;
    MutationQueue _queue;
    std::optional<QString> _statusMessage;
    bool _statusStale = false;
    bool _restoring = false;
    int _confirming = 0;
    std::optional<QDateTime> _resendAvailableAt;
};

} // namespace orvel
