#pragma once
// The client of the backend's "/inbox" endpoints: the signing requests other
// people sent to the signed-in user, their documents and signed copies, and
// signing or declining them. Every call goes through the account session's
// authenticated client and passes its AuthFailure on unchanged. Downloads
// stream into a new file in the temporary folder under a cleaned name and
// stop at maxDownloadBytes.
//
// changes() goes up by one after every successful sign and decline, so that
// lists of the inbox know to reload. Main thread only; calls may overlap.
#include "services/signing/inbox_item.h"
#include "services/signing/sign_field.h"

#include <QCoroTask>
#include <QDateTime>
#include <QJsonObject>
#include <QObject>
#include <QString>

#include <optional>

namespace orvel {

class AuthService;
class SharedDocumentsService;
class StorageService;

class InboxService : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 maxDownloadBytes = 64 * 1024 * 1024;

    InboxService(AuthService* auth, StorageService* storage, SharedDocumentsService* shared);

    AuthService* auth() const { return _auth; }
    StorageService* storage() const { return _storage; }
    SharedDocumentsService* shared() const { return _shared; }

    // The backend is configured and a verified user is signed in.
    bool available() const;
    int changes() const { return _changes; }

    // 20 items, newest first, older than before when given.
    QCoro::Task<InboxPage> list(std::optional<QDateTime> before = std::nullopt);
    // The document in a new temporary file that belongs to the caller.
    QCoro::Task<QString> open(InboxItem item);
    // The document, or its signed copy, filed in the shared documents;
    // gives the path of the library's copy and leaves no temporary file.
    QCoro::Task<QString> save(InboxItem item);
    QCoro::Task<QString> saveSigned(InboxItem item);
    // Signs with the image (a PNG file, read whole), at place when the
    // document has no signature box; values maps field ids to a text or a
    // bool. True when everyone has signed now.
    QCoro::Task<bool> sign(InboxItem item, std::optional<SignaturePlace> place, QString signatureImageFile,
                           QString signerName, QJsonObject values);
    QCoro::Task<void> decline(InboxItem item, QString reason);

    // Tests only: a lower download limit.
    void setDownloadLimitForTests(qint64 bytes) { _downloadLimit = bytes; }

signals:
    void changesChanged(int changes);

private:
    QCoro::Task<QString> download(QString path, QString name);
    void bump();

    AuthService* _auth;
    StorageService* _storage;
    SharedDocumentsService* _shared;
    int _changes = 0;
    qint64 _downloadLimit = maxDownloadBytes;
};

} // namespace orvel
