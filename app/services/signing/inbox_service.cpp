/*
 * Carries out the inbox calls as coroutines that wait for the backend. Opening and saving share
 * one download path: it gives a temporary file, which opening hands to the caller, while saving
 * files it in the shared documents and then deletes it. Signing and declining raise the change
 * counter only after the backend has answered, so a failed call leaves it alone. The network calls
 * need an auth service, which available() tests.
 */
#include "services/signing/inbox_service.h"

#include "core/current_l10n.h"
#include "core/scope_exit.h"
#include "l10n/app_localizations.h"
#include "services/account/auth_service.h"
#include "services/io/file_write.h"
#include "services/library/shared_documents_service.h"
#include "services/library/storage_service.h"
#include "services/signing/signing_transport.h"

#include <QFileInfo>

#include <chrono>
#include <exception>

namespace orvel {

namespace {

constexpr std::chrono::seconds inboxDownloadTimeout{120};
constexpr std::chrono::seconds inboxSignTimeout{60};

QString inboxPath(const InboxItem& item, const char* suffix)
{
    // The id is encoded because it must stay one path segment: a slash in it would otherwise begin
    // another. The suffix is added as it stands and so has to start with its own slash.
    return QStringLiteral("/inbox/") + encodedPathPart(item.id) + QLatin1String(suffix);
}

} // namespace

// The three services are stored as plain pointers and not owned; they must outlive this object and
// its running calls.
InboxService::InboxService(AuthService* auth, StorageService* storage, SharedDocumentsService* shared)
    : _auth(auth), _storage(storage), _shared(shared)
{
}

bool InboxService::available() const
{
    // The pointer is tested before it is used. NotificationsService::available does not ask for a
    // verified address, so notifications can load while the inbox is still unavailable.
    return _auth && _auth->configured() && _auth->user() && _auth->user()->emailVerified;
}

void InboxService::bump()
{
    // The counter goes up before the signal, so a slot that reads changes() already sees the new
    // value.
    ++_changes;
    emit changesChanged(_changes);
}

QCoro::Task<InboxPage> InboxService::list(std::optional<QDateTime> before)
{
    QMap<QString, QString> query{{QStringLiteral("limit"), QStringLiteral("20")}};
    if (before) {
        // The time goes out in UTC with its milliseconds: 14:00:00.250 at UTC+2 is sent as
        // 12:00:00.250Z.
        query.insert(QStringLiteral("before"), before->toUTC().toString(Qt::ISODateWithMs));
    }
    auto awaited = _auth->authenticatedJson("GET", QStringLiteral("/inbox"), query);
    const QJsonObject answer = co_await std::move(awaited);
    co_return InboxPage::fromJson(answer);
}

QCoro::Task<QString> InboxService::download(QString path, QString name)
{
    auto awaited = downloadToTempFile(_auth, _storage, path, name, _downloadLimit, inboxDownloadTimeout);
    auto result = co_await std::move(awaited);
    co_return result;
}

QCoro::Task<QString> InboxService::open(InboxItem item)
{
    auto awaited = download(inboxPath(item, "/document.pdf"), item.downloadName());
    auto result = co_await std::move(awaited);
    co_return result;
}

// Files the temporary copy in the shared documents and removes it, whether
// the filing worked or not.
static QCoro::Task<QString> fileInboxCopy(SharedDocumentsService* shared, QString temporary, ShareDetails details)
{
    // The temporary copy goes however the filing ends.
    const auto dropped = onScopeExit([temporary] { deleteQuietlyNow(temporary); });
    auto adding = shared->add(temporary, ShareStatus::completed, details);
    const ShareRecord record = co_await std::move(adding);
    co_return record.filePath;
}

QCoro::Task<QString> InboxService::save(InboxItem item)
{
    auto opening = open(item);
    // A failed download throws here, before anything is filed.
    const QString temporary = co_await std::move(opening);
    ShareDetails details;
    // The record's recipient fields take the sender, who is the other party of a received
    // document.
    details.recipientName = item.senderName;
    details.recipientEmail = item.senderEmail;
    details.note = currentL10n()->coreNoteFrom(item.senderName);
    auto filing = fileInboxCopy(_shared, temporary, details);
    auto result = co_await std::move(filing);
    co_return result;
}

QCoro::Task<QString> InboxService::saveSigned(InboxItem item)
{
    // completeBaseName drops only the last suffix: "plan.v2.pdf" gives "plan.v2" and is downloaded
    // as "plan.v2 (signed).pdf".
    const QString base = QFileInfo(item.fileName).completeBaseName();
    auto downloading = download(inboxPath(item, "/signed.pdf"), base + QStringLiteral(" (signed).pdf"));
    const QString temporary = co_await std::move(downloading);
    ShareDetails details;
    details.recipientName = item.senderName;
    details.recipientEmail = item.senderEmail;
    details.note = currentL10n()->coreNoteSignedCopy(item.fileName);
    auto filing = fileInboxCopy(_shared, temporary, details);
    auto result = co_await std::move(filing);
    co_return result;
}

QCoro::Task<bool> InboxService::sign(InboxItem item, std::optional<SignaturePlace> place, QString signatureImageFile,
                                     QString signerName, QJsonObject values)
{
    auto reading = readSignatureImage(signatureImageFile);
    // The image is read before the request is built, so an exception while reading it means
    // nothing was sent.
    const QByteArray png = co_await std::move(reading);
    const OrderedJson body = signatureBodyOf(signerName, false, png, place, values);
    auto awaited = orderedJsonRequest(_auth, "POST", inboxPath(item, "/sign"), body,
                                      std::chrono::duration_cast<std::chrono::milliseconds>(inboxSignTimeout));
    const QJsonObject answer = co_await std::move(awaited);
    bump();
    // False does not mean that signing failed, since failures throw: the signature was taken, but
    // the answer did not say that the request is complete.
    co_return answer.value(QStringLiteral("complete")) == QJsonValue(true);
}

QCoro::Task<void> InboxService::decline(InboxItem item, QString reason)
{
    QJsonObject body;
    // A reason of blanks only is left out, and the body goes out as an empty object.
    if (!reason.trimmed().isEmpty()) {
        body.insert(QStringLiteral("reason"), reason.trimmed());
    }
    auto awaited = _auth->authenticatedJson("POST", inboxPath(item, "/decline"), {}, body);
    co_await std::move(awaited);
    bump();
}

} // namespace orvel
