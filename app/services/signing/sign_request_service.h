#pragma once
// The client of the backend's "/sign-requests" endpoints: the requests the
// user sends to other people to sign or to read, their list, reminders,
// withdrawal, people added later, signing in person on this computer and the
// downloads of the sent and the signed document. Every call goes through the
// account session's authenticated client (bearer token, one renewal on 401)
// and fails with its AuthFailure; the service adds only the size refusal of
// a PDF too large to send.
//
// The idempotency key of a send attempt is kept in the preference store
// under "signRequest.pendingSend", so a retry after a failure or a restart
// sends the same key for the same attempt. Downloads stream into a new file
// in the temporary folder under a cleaned name and stop at maxDownloadBytes.
// Main thread only; calls may overlap.
#include "services/signing/sign_field.h"
#include "services/signing/sign_request.h"

#include <QCoroTask>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>
#include <utility>

namespace orvel {

class AuthService;
class PreferenceStore;
class SharedDocumentsService;
class StorageService;

class SignRequestService {
public:
    // The largest PDF that is sent; exactly this many bytes still go.
    static constexpr qint64 maxSendBytes = 10 * 1024 * 1024;
    // The largest sent or signed document that is downloaded.
    static constexpr qint64 maxDownloadBytes = 64 * 1024 * 1024;
    static constexpr const char* pendingSendKey = "signRequest.pendingSend";

    SignRequestService(AuthService* auth, StorageService* storage, SharedDocumentsService* shared,
                       PreferenceStore* preferences);

    AuthService* auth() const { return _auth; }
    StorageService* storage() const { return _storage; }
    SharedDocumentsService* shared() const { return _shared; }

    // The backend is configured and a verified user is signed in.
    bool available() const;

    // 20 requests, newest first, older than before when given.
    QCoro::Task<SignRequestPage> list(std::optional<QDateTime> before = std::nullopt);
    // Sends file to recipients (only their e-mail and name are read). A file
    // above maxSendBytes fails with coreErrPdfTooLarge before any request.
    // A share request goes unordered and without fields. On status 409 the
    // pending send is forgotten; any other failure keeps it.
    QCoro::Task<SignRequest> create(QString file, QList<SignField> fields, QString idempotencyKey, QString message,
                                    bool ordered, QList<SignRecipient> recipients, bool share);
    // The key stored for fingerprint, or a new one stored in its place.
    QCoro::Task<QString> pendingKey(QString fingerprint);
    QCoro::Task<void> clearPendingKey();
    // 32 lower-case hexadecimal digits from a secure random source.
    static QString newIdempotencyKey();

    // Withdraws the request for everyone.
    QCoro::Task<void> cancel(SignRequest request);
    // How many people were reminded, and the request as it is now.
    QCoro::Task<std::pair<int, SignRequest>> remind(SignRequest request);
    QCoro::Task<SignRequest> addRecipient(SignRequest request, QString email, std::optional<QString> name);
    // Sends the signature image (a PNG file, read whole) for the recipient
    // signing on this computer; values maps field ids to a text (text
    // boxes) or a bool (checkboxes).
    QCoro::Task<InPersonResult> signInPerson(QString requestId, QString recipientId,
                                             std::optional<SignaturePlace> place, QString signatureImageFile,
                                             QString signerName, QJsonObject values);
    // The sent document in a new temporary file named fileName (".pdf"
    // added unless it ends so); the file belongs to the caller.
    QCoro::Task<QString> downloadOriginal(QString requestId, QString fileName);
    // The signed copy, filed in the shared documents (replacing an earlier
    // copy of the same request); gives the path of the library's copy.
    QCoro::Task<QString> downloadSigned(SignRequest request);

    // Tests only: a lower download limit.
    void setDownloadLimitForTests(qint64 bytes) { _downloadLimit = bytes; }

private:
    AuthService* _auth;
    StorageService* _storage;
    SharedDocumentsService* _shared;
    PreferenceStore* _preferences;
    qint64 _downloadLimit = maxDownloadBytes;
};

} // namespace orvel
