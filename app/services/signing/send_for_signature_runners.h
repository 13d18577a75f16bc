#pragma once
// The runners of the send-for-signature tool: each takes its request
// (send_for_signature_requests.h) and the job's JobContext and gives what the
// screen shows once the job has completed. They know no window. Main thread
// only.
#include "services/jobs/job_context.h"
#include "services/jobs/job_task.h"
#include "services/signing/send_for_signature_requests.h"

#include <QString>

namespace orvel {

class AppLocalizations;
class ShareService;
class SharedDocumentsService;
class SignRequestService;
class UsageEvents;

// Sends under the attempt's idempotency key (kept across retries while the
// attempt stays the same) and logs the send to events when given. A file
// that is gone fails before anything is sent. A job cancelled while the
// request was on its way keeps the key, so sending the same again gets that
// request back instead of making a second one.
JobTask<SendForSignatureResult> runSendForSignature(SignRequestService* requests, UsageEvents* events,
                                                    SendForSignatureRequest request, JobContext job);
// Files the copy under the shared documents, then hands it over; a draft the
// mail program refuses, a failure or a dismissed sheet takes the copy back.
JobTask<HandOverForSignatureResult> runHandOverForSignature(SharedDocumentsService* shared, ShareService* sharing,
                                                            HandOverForSignatureRequest request, JobContext job);

// What the screen says once the request has gone out.
QString sentForSignatureNotice(const SendForSignatureResult& result, const AppLocalizations& l10n);

} // namespace orvel
