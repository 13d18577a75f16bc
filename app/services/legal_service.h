#pragma once
// The legal terms: where the privacy policy, the terms and the legal document
// naming the current terms version are (settings of the build), and whether
// the user accepted the current terms. Stand-in: nothing has been accepted.
#include <QCoroTask>
#include <QString>

namespace orvel {

class LegalService {
public:
    LegalService(QString privacyUrl, QString termsUrl, QString legalDocumentUrl)
        : _privacyUrl(std::move(privacyUrl)), _termsUrl(std::move(termsUrl)),
          _legalDocumentUrl(std::move(legalDocumentUrl))
    {
    }

    const QString& privacyUrl() const { return _privacyUrl; }
    const QString& termsUrl() const { return _termsUrl; }
    const QString& legalDocumentUrl() const { return _legalDocumentUrl; }

    QCoro::Task<bool> currentTermsAccepted() const { co_return false; }
    QCoro::Task<bool> termsEverAccepted() const { co_return false; }

private:
    QString _privacyUrl;
    QString _termsUrl;
    QString _legalDocumentUrl;
};

} // namespace orvel
