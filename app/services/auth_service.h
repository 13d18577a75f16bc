#pragma once
// The account session with the backend. Built from the build-time backend
// address (ORVEL_API_URL, trailing slashes removed), which must be a bare
// HTTPS address; anything else refuses to build (a fault of the build, never
// of the user's data). Stand-in: no secure store is read yet, so nobody is
// signed in after restore.
#include <QCoroTask>
#include <QObject>
#include <QString>

#include <optional>

namespace orvel {

class AuthService : public QObject {
    Q_OBJECT
public:
    // Uses the build's backend address.
    AuthService();
    // For tests and tools: a given address, checked the same way.
    explicit AuthService(const QString& backendUrl);

    const QString& baseUrl() const { return _baseUrl; }

    // Restores a saved session when there is one.
    QCoro::Task<void> restore();

    std::optional<QString> userId() const { return _userId; }

    // The address without trailing slashes; throws std::logic_error unless it
    // is "https://host[:port]" with nothing after the host.
    static QString checkedBaseUrl(const QString& url);
    static QString buildBackendUrl();

signals:
    void changed();

private:
    QString _baseUrl;
    std::optional<QString> _userId;
};

} // namespace orvel
