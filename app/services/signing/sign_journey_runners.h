#pragma once
// The runners of a sent signing request's page: each takes its request
// (sign_journey_requests.h) and the job's JobContext and gives what the page
// shows once the job has completed. They know no window. A job cancelled
// before its call leaves sends nothing; one cancelled while the backend took
// it gives no answer. Main thread only.
#include "services/jobs/job_context.h"
#include "services/jobs/job_task.h"
#include "services/signing/sign_journey_requests.h"

namespace orvel {

class SignRequestService;

JobTask<RemindSignersResult> runRemindSigners(SignRequestService* requests, RemindSignersRequest request,
                                              JobContext job);
JobTask<void> runWithdrawSigning(SignRequestService* requests, WithdrawSigningRequest request, JobContext job);
// Gives the request with the person added.
JobTask<SignRequest> runAddSigner(SignRequestService* requests, AddSignerRequest request, JobContext job);
// Downloads the signed copy into the shared documents (in place of an
// earlier copy of the same request).
JobTask<SaveSignedCopyResult> runSaveSignedCopy(SignRequestService* requests, SaveSignedCopyRequest request,
                                                JobContext job);

} // namespace orvel
