#include "services/signing/inbox_sign_runners.h"

#include "core/app_exception.h"
#include "core/async_tasks.h"
#include "services/signing/inbox_service.h"
#include "services/signing/notifications_service.h"
#include "services/signing/sign_request_service.h"

#include <exception>
#include <utility>

namespace orvel {

namespace {

// The backend answers 409 when the item cannot be answered (any more).
bool isConflict(const std::exception_ptr& failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const AuthFailure& auth) {
        return auth.status() == 409;
    } catch (...) {
        return false;
    }
}

// The item as the inbox lists it now, when it is on its first page and the
// list can be read.
QCoro::Task<std::optional<InboxItem>> itemNow(InboxService* inbox, QString id)
{
    InboxPage page;
    try {
        QCoro::Task<InboxPage> listing = inbox->list();
        page = co_await std::move(listing);
    } catch (...) {
        co_return std::nullopt;
    }
    for (const InboxItem& item : page.items) {
        if (item.id == id) {
            co_return item;
        }
    }
    co_return std::nullopt;
}

// A refused answer (409) that the inbox shows as already given, signed or
// declined: the item as it stands now. Any other failure is the caller's.
QCoro::Task<InboxItem> answeredBefore(InboxService* inbox, std::exception_ptr failure, QString id,
                                      RecipientStatus status)
{
    if (!isConflict(failure)) {
        std::rethrow_exception(failure);
    }
    QCoro::Task<std::optional<InboxItem>> looking = itemNow(inbox, id);
    const std::optional<InboxItem> now = co_await std::move(looking);
    if (!now || now->status != status) {
        std::rethrow_exception(failure);
    }
    co_return *now;
}

void refreshNotifications(NotificationsService* notifications)
{
    if (notifications) {
        unawaited(notifications->refresh(), QStringLiteral("NotificationsService.refresh"));
    }
}

} // namespace

JobTask<InboxDocumentResult> runInboxDocument(InboxService* inbox, SignRequestService* requests,
                                              InboxDocumentRequest request, JobContext job)
{
    job.checkCancelled();
    InboxDocumentResult result;
    if (request.inPerson) {
        QCoro::Task<QString> download = requests->downloadOriginal(request.item.requestId, request.item.fileName);
        result.file = co_await std::move(download);
    } else {
        QCoro::Task<QString> download = inbox->open(request.item);
        result.file = co_await std::move(download);
    }
    co_return result;
}

JobTask<InboxSignResult> runInboxSign(InboxService* inbox, SignRequestService* requests,
                                      NotificationsService* notifications, InboxSignRequest request, JobContext job)
{
    job.checkCancelled();
    const std::optional<SignaturePlace> place = request.sentPlace();
    const QString name = request.signerName();
    InboxSignResult result;
    if (request.inPerson) {
        // The backend itself answers a second signature of the person as
        // signed before.
        QCoro::Task<InPersonResult> signing = requests->signInPerson(request.item.requestId, request.item.id, place,
                                                                     request.signature, name, request.values);
        result.inPerson = co_await std::move(signing);
        result.complete = result.inPerson->complete;
        result.alreadySigned = result.inPerson->alreadySigned;
        refreshNotifications(notifications);
        // The signature is in; a cancelled job's answer is not shown, and
        // signing again is answered as signed before.
        job.checkCancelled();
        co_return result;
    }
    std::exception_ptr failure;
    try {
        QCoro::Task<bool> signing = inbox->sign(request.item, place, request.signature, name, request.values);
        result.complete = co_await std::move(signing);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        QCoro::Task<InboxItem> looking = answeredBefore(inbox, failure, request.item.id, RecipientStatus::signed_);
        const InboxItem now = co_await std::move(looking);
        result.complete = now.requestStatus == SignRequestStatus::signed_;
        result.alreadySigned = true;
    }
    refreshNotifications(notifications);
    // The signature is in; a cancelled job's answer is not shown, and signing
    // again is answered as signed before.
    job.checkCancelled();
    co_return result;
}

JobTask<InboxDeclineResult> runInboxDecline(InboxService* inbox, NotificationsService* notifications,
                                            InboxDeclineRequest request, JobContext job)
{
    job.checkCancelled();
    InboxDeclineResult result;
    std::exception_ptr failure;
    try {
        QCoro::Task<void> declining = inbox->decline(request.item, request.reason);
        co_await std::move(declining);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        QCoro::Task<InboxItem> looking = answeredBefore(inbox, failure, request.item.id, RecipientStatus::declined);
        co_await std::move(looking);
        result.alreadyDeclined = true;
    }
    refreshNotifications(notifications);
    job.checkCancelled();
    co_return result;
}

} // namespace orvel
