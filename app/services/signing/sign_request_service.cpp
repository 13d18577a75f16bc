/*
 * Turns each operation on a signing request into one call to the backend and parses the answer
 * into the value types. A send runs in three steps: pendingKey() gives the key of the attempt,
 * create() reads the PDF on a worker and posts it under that key, and clearPendingKey() forgets
 * the key. create() itself clears it only on a 409, so after a success it stays stored until
 * clearPendingKey() is called. Both downloads stream to a temporary file first, and
 * downloadSigned() then files that copy in the shared documents.
 */
#include "services/signing/sign_request_service.h"

#include "core/app_exception.h"
#include "core/current_l10n.h"
#include "core/invalid_input_error.h"
#include "core/preference_store.h"
#include "core/scope_exit.h"
#include "l10n/app_localizations.h"
#include "services/account/auth_service.h"
#include "services/io/file_write.h"
#include "services/library/shared_documents_service.h"
#include "services/library/storage_service.h"
#include "services/markup/ordered_json.h"
#include "services/signing/signing_transport.h"

#include <QCoroFuture>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QtConcurrent/QtConcurrentRun>

#include <chrono>

namespace orvel {

namespace {

// Covers an upload larger than the file itself, since the PDF travels as Base64: 10485760 bytes
// become 13981016 characters.
constexpr std::chrono::seconds sendTimeout{120};
constexpr std::chrono::seconds downloadTimeout{120};
constexpr std::chrono::seconds signatureTimeout{60};

// The outcome of the worker's read, carried back as data so that create() chooses the exception.
// error is set only together with readFailed, and bytes are fit to send only when both flags are
// false: a file that grew past the limit leaves limit + 1 bytes here.
struct SendFile {
    bool tooLarge = false;
    bool readFailed = false;
    QString error;
    QByteArray bytes;
};

// On a worker: the size test before the read, and again on what was read
// (the file may have grown in between).
SendFile readSendFile(const QString& path, qint64 limit)
{
    SendFile result;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        result.readFailed = true;
        result.error = file.errorString();
        return result;
    }
    if (file.size() > limit) {
        result.tooLarge = true;
        return result;
    }
    // One byte past the limit is enough to notice growth and keeps memory bounded. With a limit of
    // 10485760, a file that has grown to 1 GB still yields only 10485761 bytes, which the last
    // test reports as too large.
    result.bytes = file.read(limit + 1);
    if (file.error() != QFileDevice::NoError) {
        result.readFailed = true;
        result.error = file.errorString();
        result.bytes.clear();
        return result;
    }
    result.tooLarge = result.bytes.size() > limit;
    return result;
}

// Only id is encoded, so "a/b" gives "/sign-requests/a%2Fb". suffix goes in as it stands, because
// it holds real slashes; an id inside it must be encoded by the caller.
QString requestPath(const QString& id, const QString& suffix = {})
{
    return QStringLiteral("/sign-requests/") + encodedPathPart(id) + suffix;
}

} // namespace

SignRequestService::SignRequestService(AuthService* auth, StorageService* storage, SharedDocumentsService* shared,
                                       PreferenceStore* preferences)
    : _auth(auth), _storage(storage), _shared(shared), _preferences(preferences)
{
}

bool SignRequestService::available() const
{
    // The order matters: each test guards the next one, so a null service or a signed-out session
    // gives false before anything is read through it.
    return _auth && _auth->configured() && _auth->user() && _auth->user()->emailVerified;
}

QCoro::Task<SignRequestPage> SignRequestService::list(std::optional<QDateTime> before)
{
    QMap<QString, QString> query{{QStringLiteral("limit"), QStringLiteral("20")}};
    if (before) {
        // UTC makes the text independent of this computer's time zone, and the milliseconds keep
        // the page boundary from being cut to a whole second.
        query.insert(QStringLiteral("before"), before->toUTC().toString(Qt::ISODateWithMs));
    }
    auto awaited = _auth->authenticatedBytes("GET", QStringLiteral("/sign-requests"), AuthService::defaultTimeout,
                                             query);
    const HttpResponse response = co_await std::move(awaited);
    co_return SignRequestPage::fromAnswer(response.body);
}

QCoro::Task<SignRequest> SignRequestService::create(QString file, QList<SignField> fields, QString idempotencyKey,
                                                    QString message, bool ordered, QList<SignRecipient> recipients,
                                                    bool share)
{
    auto reading = QtConcurrent::run(readSendFile, file, maxSendBytes);
    const SendFile read = co_await std::move(reading);
    // Both refusals come before the body is built, so a file that can't be sent costs no network
    // call.
    if (read.tooLarge) {
        throw AppException(currentL10n()->coreErrPdfTooLarge());
    }
    if (read.readFailed) {
        throw FileSystemError(FileSystemErrorKind::pathNotFound, file, read.error);
    }

    QList<OrderedJson> people;
    // The array keeps the caller's order and no position number goes with it, so for an ordered
    // request the order of this list is what tells who comes first. A person without a name is
    // sent with an empty text, not without the member.
    for (const SignRecipient& recipient : recipients) {
        people.append(OrderedJson::object({
            {QStringLiteral("name"), OrderedJson::string(recipient.name.value_or(QString()).trimmed())},
            {QStringLiteral("email"), OrderedJson::string(recipient.email.trimmed())},
        }));
    }
    // Stays empty for a share, which then sends "fields" as an empty list even if the caller
    // passed some.
    QList<OrderedJson> boxes;
    if (!share) {
        for (const SignField& field : fields) {
            boxes.append(field.toJson());
        }
    }
    const OrderedJson body = OrderedJson::object({
        {QStringLiteral("fileName"), OrderedJson::string(QFileInfo(file).fileName())},
        {QStringLiteral("kind"), OrderedJson::string(share ? QStringLiteral("share") : QStringLiteral("sign"))},
        {QStringLiteral("recipients"), OrderedJson::array(std::move(people))},
        {QStringLiteral("message"), OrderedJson::string(message.trimmed())},
        {QStringLiteral("ordered"), OrderedJson::boolean(ordered && !share)},
        {QStringLiteral("fields"), OrderedJson::array(std::move(boxes))},
        {QStringLiteral("pdf"), OrderedJson::string(QString::fromLatin1(read.bytes.toBase64()))},
    });

    HttpResponse response;
    // A coroutine can't co_await inside a catch block, so the 409 is kept here and the stored key
    // is cleared after the block.
    std::exception_ptr conflict;
    try {
        auto awaited = _auth->authenticatedBytes("POST", QStringLiteral("/sign-requests"), sendTimeout, {},
                                                 body.serialize(), QStringLiteral("application/json"),
                                                 {{QStringLiteral("Idempotency-Key"), idempotencyKey}});
        response = co_await std::move(awaited);
    } catch (const AuthFailure& failure) {
        // Any other status leaves at once with the stored key untouched, so a retry of the same
        // attempt can find it again through pendingKey().
        if (failure.status() != 409) {
            throw;
        }
        conflict = std::current_exception();
    }
    if (conflict) {
        // The backend has settled this key: the next attempt needs a new one.
        auto clearing = clearPendingKey();
        co_await std::move(clearing);
        // The caller still gets the original 409 failure, unless clearing the key threw, in which
        // case that exception has already gone out instead.
        std::rethrow_exception(conflict);
    }
    // Broken JSON gives a null document, so the one test below refuses both unreadable text and
    // JSON of another shape, such as a list.
    const QJsonDocument document = QJsonDocument::fromJson(response.body);
    if (!document.isObject()) {
        throw InvalidInputError(QStringLiteral("sign request answer is not a JSON object"));
    }
    co_return SignRequest::fromAnswer(document.object());
}

// The store holds a single record of fingerprint and key, so only the latest attempt is
// remembered. After asking for "A" and then "B", asking for "A" again gives a new key. A record
// that is not a JSON object or has no text as its key counts as absent and is overwritten.
QCoro::Task<QString> SignRequestService::pendingKey(QString fingerprint)
{
    const std::optional<QString> stored = _preferences->getString(QString::fromLatin1(pendingSendKey));
    if (stored) {
        QJsonParseError error{};
        const QJsonDocument document = QJsonDocument::fromJson(stored->toUtf8(), &error);
        if (error.error == QJsonParseError::NoError && document.isObject()) {
            const QJsonObject pending = document.object();
            const QJsonValue key = pending.value(QStringLiteral("key"));
            // Compared as JSON values, so a missing fingerprint or one of another type doesn't
            // match, not even an empty text.
            if (pending.value(QStringLiteral("fingerprint")) == QJsonValue(fingerprint) && key.isString()) {
                co_return key.toString();
            }
        }
    }
    const QString key = newIdempotencyKey();
    const QJsonObject pending{{QStringLiteral("fingerprint"), fingerprint}, {QStringLiteral("key"), key}};
    // Awaited before the key is handed out, so a caller can't start sending with it while the
    // write is still under way.
    auto awaited = _preferences->setString(QString::fromLatin1(pendingSendKey),
                                           QString::fromUtf8(QJsonDocument(pending).toJson(QJsonDocument::Compact)));
    co_await std::move(awaited);
    co_return key;
}

QCoro::Task<void> SignRequestService::clearPendingKey()
{
    auto awaited = _preferences->remove(QString::fromLatin1(pendingSendKey));
    co_await std::move(awaited);
}

QString SignRequestService::newIdempotencyKey()
{
    // QRandomGenerator::system() draws from the operating system's secure source.
    QString key;
    key.reserve(32);
    for (int i = 0; i < 16; ++i) {
        const quint32 byte = QRandomGenerator::system()->bounded(256u);
        // Each of the 16 bytes must give two digits, so small values are padded: 10 becomes "0a".
        // Without the padding the key could be shorter than 32 digits.
        key += QStringLiteral("%1").arg(byte, 2, 16, QLatin1Char('0'));
    }
    return key;
}

// The answer's body is not read; a failure shows only as the exception of the call. The caller's
// own copy of the request keeps its old status.
QCoro::Task<void> SignRequestService::cancel(SignRequest request)
{
    auto awaited = _auth->authenticatedBytes("DELETE", requestPath(request.id), AuthService::defaultTimeout);
    co_await std::move(awaited);
}

QCoro::Task<std::pair<int, SignRequest>> SignRequestService::remind(SignRequest request)
{
    auto awaited = _auth->authenticatedJson("POST", requestPath(request.id, QStringLiteral("/remind")));
    const QJsonObject answer = co_await std::move(awaited);
    co_return reminderOf(answer);
}

QCoro::Task<SignRequest> SignRequestService::addRecipient(SignRequest request, QString email,
                                                          std::optional<QString> name)
{
    QJsonObject body{{QStringLiteral("email"), email.trimmed()}};
    // A name of blanks only is left out altogether, unlike in create(), which sends an empty text.
    if (name && !name->trimmed().isEmpty()) {
        body.insert(QStringLiteral("name"), name->trimmed());
    }
    auto awaited = _auth->authenticatedJson("POST", requestPath(request.id, QStringLiteral("/recipients")), {}, body);
    const QJsonObject answer = co_await std::move(awaited);
    co_return SignRequest::fromAnswer(answer);
}

QCoro::Task<InPersonResult> SignRequestService::signInPerson(QString requestId, QString recipientId,
                                                             std::optional<SignaturePlace> place,
                                                             QString signatureImageFile, QString signerName,
                                                             QJsonObject values)
{
    // Read first, so an unreadable image ends the call before anything is sent.
    auto reading = readSignatureImage(signatureImageFile);
    const QByteArray png = co_await std::move(reading);
    const OrderedJson body = signatureBodyOf(signerName, true, png, place, values);
    // The recipient's id is encoded here because requestPath() encodes only the request's id.
    const QString path = requestPath(requestId, QStringLiteral("/recipients/") + encodedPathPart(recipientId)
                                                    + QStringLiteral("/sign-in-person"));
    auto awaited = orderedJsonRequest(_auth, "POST", path, body,
                                      std::chrono::duration_cast<std::chrono::milliseconds>(signatureTimeout));
    const QJsonObject answer = co_await std::move(awaited);
    co_return InPersonResult::fromJson(answer);
}

QCoro::Task<QString> SignRequestService::downloadOriginal(QString requestId, QString fileName)
{
    // Lower case serves the test only: "Plan.PDF" keeps its name and "Plan" becomes "Plan.pdf".
    const QString name = fileName.toLower().endsWith(QLatin1String(".pdf")) ? fileName : fileName + QStringLiteral(".pdf");
    auto awaited = downloadToTempFile(_auth, _storage, requestPath(requestId, QStringLiteral("/document.pdf")), name,
                                      _downloadLimit, downloadTimeout);
    auto result = co_await std::move(awaited);
    co_return result;
}

QCoro::Task<QString> SignRequestService::downloadSigned(SignRequest request)
{
    // Only the last extension is dropped, so "Lease.v2.pdf" is downloaded as "Lease.v2
    // (signed).pdf".
    const QString base = QFileInfo(request.fileName).completeBaseName();
    auto awaited = downloadToTempFile(_auth, _storage, requestPath(request.id, QStringLiteral("/signed.pdf")),
                                      base + QStringLiteral(" (signed).pdf"), _downloadLimit, downloadTimeout);
    const QString temporary = co_await std::move(awaited);
    ShareDetails details;
    details.recipientName = request.recipientName;
    details.recipientEmail = request.recipientEmail;
    details.note = currentL10n()->coreNoteSignedCopy(request.fileName);
    // Built from the request's id alone, so downloading request 17 again files it under
    // "request:17" again, which ties the new copy to the earlier one.
    details.sourceId = QStringLiteral("request:") + request.id;
    // The temporary copy goes however the filing ends.
    const auto dropped = onScopeExit([temporary] { deleteQuietlyNow(temporary); });
    auto adding = _shared->add(temporary, ShareStatus::completed, details);
    const ShareRecord record = co_await std::move(adding);
    // The path must come from the record: the temporary file is deleted as this coroutine ends.
    co_return record.filePath;
}

} // namespace orvel
