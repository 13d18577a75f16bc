/*
 * Carries out the actions of a sent request's page: reminding, withdrawing, adding a person and
 * fetching the signed copy. Each runner checks for cancellation, makes one call to
 * SignRequestService, checks again and hands back what the service gave, if anything. The second
 * check only withholds the answer; it does not undo what the service has done by then.
 */
#include "services/signing/sign_journey_runners.h"

#include "services/signing/sign_request_service.h"

#include <utility>

namespace orvel {

std::optional<QString> AddSignerRequest::givenName() const
{
    const QString trimmed = name.trimmed();
    // A name of spaces only counts as none, so the backend is given no name rather than a blank
    // one.
    return trimmed.isEmpty() ? std::nullopt : std::optional<QString>(trimmed);
}

QString AddSignerRequest::shownName() const
{
    return givenName().value_or(address());
}

JobTask<RemindSignersResult> runRemindSigners(SignRequestService* requests, RemindSignersRequest request,
                                              JobContext job)
{
    job.checkCancelled();
    QCoro::Task<std::pair<int, SignRequest>> reminding = requests->remind(request.request);
    const std::pair<int, SignRequest> answer = co_await std::move(reminding);
    job.checkCancelled();
    co_return RemindSignersResult{answer.first, answer.second};
}

JobTask<void> runWithdrawSigning(SignRequestService* requests, WithdrawSigningRequest request, JobContext job)
{
    job.checkCancelled();
    QCoro::Task<void> cancelling = requests->cancel(request.request);
    co_await std::move(cancelling);
    // The withdrawal has already gone through at this point, so a cancelled job may still leave
    // the request withdrawn.
    job.checkCancelled();
}

JobTask<SignRequest> runAddSigner(SignRequestService* requests, AddSignerRequest request, JobContext job)
{
    job.checkCancelled();
    // Uses the same trimmed values as shownName(), so the person is added under the name or
    // address the page shows.
    const QString address = request.address();
    const std::optional<QString> name = request.givenName();
    QCoro::Task<SignRequest> adding = requests->addRecipient(request.request, address, name);
    const SignRequest updated = co_await std::move(adding);
    job.checkCancelled();
    co_return updated;
}

JobTask<SaveSignedCopyResult> runSaveSignedCopy(SignRequestService* requests, SaveSignedCopyRequest request,
                                                JobContext job)
{
    job.checkCancelled();
    QCoro::Task<QString> downloading = requests->downloadSigned(request.request);
    const QString file = co_await std::move(downloading);
    job.checkCancelled();
    co_return SaveSignedCopyResult{file};
}

} // namespace orvel
