/*
 * Sends a document out by one of two routes. The backend route takes a fingerprint of the attempt,
 * trades it for an idempotency key, creates the request under that key and clears the key last, so
 * an error or a cancellation in between leaves it in place. The local route files a copy first,
 * because that copy is what gets attached or shared, and removes it again when the hand-over does
 * not happen. The notice is worked out from the backend route's result.
 */
#include "services/signing/send_for_signature_runners.h"

#include "core/current_l10n.h"
#include "core/file_system_error.h"
#include "l10n/app_localizations.h"
#include "services/library/shared_documents_service.h"
#include "services/markup/ordered_json.h"
#include "services/platform/share_service.h"
#include "services/platform/usage_events.h"
#include "services/signing/sign_request_service.h"

#include <QFileInfo>

#include <algorithm>
#include <exception>
#include <utility>

namespace orvel {

QString SendForSignatureRequest::fingerprint(qint64 size, qint64 modifiedMs) const
{
    // The parts go into one array by position, so a change to their order or form gives every
    // attempt a new text, and a retry begun before the change no longer matches its kept key.
    QList<OrderedJson> people;
    for (const SignRecipient& recipient : recipients) {
        people << OrderedJson::string((recipient.name ? *recipient.name : QStringLiteral("null")) + QStringLiteral("|")
                                      + recipient.email);
    }
    QList<OrderedJson> boxes;
    for (const SignField& field : sentFields()) {
        boxes << field.toJson();
    }
    // Takes inOrder() and sentFields() rather than the raw members, so settings without effect do
    // not alter the text: asking for an order with a single recipient gives the same text as not
    // asking.
    const OrderedJson attempt =
        OrderedJson::array({OrderedJson::string(file), OrderedJson::integer(size), OrderedJson::integer(modifiedMs),
                            OrderedJson::array(people), OrderedJson::string(message), OrderedJson::boolean(share),
                            OrderedJson::boolean(inOrder()), OrderedJson::array(boxes)});
    return QString::fromUtf8(attempt.serialize());
}

int SendForSignatureResult::inApp() const
{
    return int(std::count_if(request.recipients.begin(), request.recipients.end(),
                             [](const SignRecipient& recipient) { return recipient.onOrvel; }));
}

QString sentForSignatureNotice(const SendForSignatureResult& result, const AppLocalizations& l10n)
{
    // With three people, one of them in the application, this gives the mixed notice with 1. Zero
    // is tested first, so a result with no people at all reads as sent by e-mail.
    const int inApp = result.inApp();
    if (inApp == 0) {
        return l10n.signRouteSentEmail();
    }
    if (inApp == result.people) {
        return l10n.signRouteSentAllInApp();
    }
    return l10n.signRouteSentSome(inApp);
}

JobTask<SendForSignatureResult> runSendForSignature(SignRequestService* requests, UsageEvents* events,
                                                    SendForSignatureRequest request, JobContext job)
{
    // isFile() is false for a folder as well as for a missing path. The size and time read here
    // also go into the fingerprint, so a file edited between two tries counts as a new attempt.
    const QFileInfo info(request.file);
    if (!info.isFile()) {
        throw FileSystemError(FileSystemErrorKind::pathNotFound, request.file, QStringLiteral("The PDF is gone"));
    }
    const QString fingerprint = request.fingerprint(info.size(), info.lastModified().toMSecsSinceEpoch());
    QCoro::Task<QString> keying = requests->pendingKey(fingerprint);
    const QString key = co_await std::move(keying);
    // A cancellation noticed here comes before create() is called, so no request exists yet.
    job.checkCancelled();
    const QList<SignField> fields = request.sentFields();
    const bool ordered = request.inOrder();
    QCoro::Task<SignRequest> creating =
        requests->create(request.file, fields, key, request.message, ordered, request.recipients, request.share);
    SendForSignatureResult result;
    result.request = co_await std::move(creating);
    // Counted from the people asked for, while inApp() counts those in the backend's answer; the
    // notice compares the two.
    result.people = int(request.recipients.size());
    // The request is out but a cancelled job's result is not shown: with the
    // key kept, the same send again is answered with this request.
    job.checkCancelled();
    // Reached only when create() succeeded and the job was not cancelled. Clearing earlier would
    // lose the key that lets a repeated send find the request already made.
    QCoro::Task<void> clearing = requests->clearPendingKey();
    co_await std::move(clearing);
    if (events) {
        QCoro::Task<void> logging = events->logSignRequestSent();
        co_await std::move(logging);
    }
    co_return result;
}

JobTask<HandOverForSignatureResult> runHandOverForSignature(SharedDocumentsService* shared, ShareService* sharing,
                                                            HandOverForSignatureRequest request, JobContext job)
{
    const auto l10n = currentL10n();
    ShareDetails details;
    if (!request.names.isEmpty()) {
        details.recipientName = request.names.join(QStringLiteral(", "));
    }
    if (!request.addresses.isEmpty()) {
        details.recipientEmail = request.addresses.join(QStringLiteral(", "));
    }
    if (!request.message.isEmpty()) {
        details.note = request.message;
    }
    const ShareStatus status = request.share ? ShareStatus::sent : ShareStatus::needsSignature;
    QCoro::Task<ShareRecord> filing = shared->add(request.file, status, details);
    HandOverForSignatureResult result;
    result.record = co_await std::move(filing);
    // The hand-over uses the filed copy's path, not the path the user chose, so the filing has to
    // finish first.
    const QStringList copy{result.record.filePath};
    bool handedOver = false;
    // C++ does not allow co_await inside a catch handler, so the exception is kept here and the
    // record is removed after the handler has ended.
    std::exception_ptr failure;
    try {
        // Checked inside the try block so that a cancellation also takes the filed record back.
        job.checkCancelled();
        if (request.email) {
            const QString subject =
                request.share ? result.record.title : l10n->signRouteEmailSubject(result.record.title);
            const QString to = request.addresses.join(u',');
            QCoro::Task<void> mailing = sharing->email(copy, to, subject, request.message);
            co_await std::move(mailing);
            handedOver = true;
        } else {
            const QString subject = request.share ? QString() : l10n->signRouteShareSubject();
            QCoro::Task<bool> sheet = sharing->share(copy, subject, request.message, false);
            handedOver = co_await std::move(sheet);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // A dismissed sheet is no error: the record is removed and the run still returns normally,
    // with handedOver false. A failure is thrown on only after the removal.
    if (failure || !handedOver) {
        // Nothing left this computer: the record goes again.
        QCoro::Task<void> removing = shared->remove(result.record);
        co_await std::move(removing);
        if (failure) {
            std::rethrow_exception(failure);
        }
    }
    result.handedOver = handedOver;
    co_return result;
}

} // namespace orvel
