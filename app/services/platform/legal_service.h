#pragma once
// The legal terms: which version of the privacy policy and terms of use is
// required (the version the maker's published legal document names, never
// below the built-in lowest one) and which one the user accepted (kept in
// the preference store). The maker's web domain, a setting of the build,
// gives the three built-in addresses and is the only host whose addresses the
// legal document may hand over. The document is fetched over HTTPS within a
// time limit and a size cap; every failure leaves what is stored in force.
// Nobody is notified of changes. Main thread only.
#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QSslCertificate>
#include <QString>

#include <chrono>
#include <optional>

namespace orvel {

class PreferenceStore;

class LegalService : public QObject {
    Q_OBJECT
public:
    static constexpr const char* requiredVersionKey = "legal_required_version";
    static constexpr const char* acceptedVersionKey = "legal_accepted_version";
    static constexpr const char* acceptedAtKey = "legal_accepted_at";
    static inline const QString lowestVersion = QStringLiteral("2026-11-05");
    // A legal document is a few hundred bytes; anything far larger is not one.
    static constexpr qint64 maxDocumentBytes = 64 * 1024;
    static constexpr std::chrono::milliseconds defaultTimeLimit{5000};

    // domain: the maker's web domain ("orvel.app"; a port may follow the host).
    LegalService(PreferenceStore* preferences, QString domain);
    // The build's domain (ORVEL_WEBSITE).
    static QString buildDomain();

    const QString& domain() const { return _domain; }
    QString legalDocumentUrl() const;
    QString builtInPrivacyUrl() const;
    QString builtInTermsUrl() const;
    // The maker's download page for this desktop, where an update is got.
    QString downloadPageUrl() const;
    // The built-in addresses until a legal document hands over acceptable ones.
    const QString& privacyUrl() const { return _privacyUrl; }
    const QString& termsUrl() const { return _termsUrl; }

    // Fetches the legal document, stores a valid version, adopts its
    // addresses, and answers requiredVersion. Never fails: errors are logged
    // ("Orvel legal check skipped: ...") and swallowed.
    QCoro::Task<QString> refresh();

    // The stored required version when valid and later than the lowest, else the lowest.
    QString requiredVersion() const;
    // The stored accepted version when valid.
    std::optional<QString> acceptedVersion() const;
    // An accepted version exists and is not earlier than the required one.
    bool hasAcceptedCurrent() const;
    // Stores the version and the moment (UTC, ISO-8601); throws when the store cannot be written.
    QCoro::Task<void> accept(QString version);

    // What a legal document states: its version and the addresses it hands
    // over (none for one that is missing or not the maker's).
    struct Document {
        QString version;
        std::optional<QString> privacyUrl;
        std::optional<QString> termsUrl;
    };
    // The document's body, read for the maker's domain: a JSON object with a
    // valid "version"; nothing for anything else (a JSON syntax error is
    // logged).
    static std::optional<Document> readDocument(const QByteArray& body, const QString& domain);

    // Exactly "dddd-dd-dd".
    static bool isValidVersion(const QString& value);
    // An "https" address on the maker's domain or its "www." form (same port).
    bool isOrvelUrl(const QString& value) const;
    static bool isOrvelUrl(const QString& value, const QString& domain);

    // How long a fetch may take in all.
    void setTimeLimit(std::chrono::milliseconds limit) { _timeLimit = limit; }
    // Certificates trusted beside the system's (a local test server's).
    void setExtraCaCertificates(QList<QSslCertificate> certificates) { _extraCaCertificates = std::move(certificates); }

private:
    // The body of the document, or nothing (after logging why).
    QCoro::Task<std::optional<QByteArray>> fetch();
    // The document's valid version, after taking its addresses; nothing for anything else.
    std::optional<QString> adopt(const QByteArray& body);

    PreferenceStore* _preferences;
    QString _domain;
    QString _privacyUrl;
    QString _termsUrl;
    std::chrono::milliseconds _timeLimit = defaultTimeLimit;
    QList<QSslCertificate> _extraCaCertificates;
};

} // namespace orvel
