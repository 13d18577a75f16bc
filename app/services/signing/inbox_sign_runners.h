#pragma once
// The runners of the screen on which a person answers a signing request:
// each takes its request (inbox_sign_requests.h) and the job's JobContext and
// gives what the screen shows once the job has completed. They know no
// window. A job cancelled before its call leaves sends nothing; one cancelled
// while the backend took it gives no answer. Main thread only.
#include "services/jobs/job_context.h"
#include "services/jobs/job_task.h"
#include "services/signing/inbox_sign_requests.h"

namespace orvel {

class InboxService;
class NotificationsService;
class SignRequestService;

// The received document from the inbox, or in person the sent one.
JobTask<InboxDocumentResult> runInboxDocument(InboxService* inbox, SignRequestService* requests,
                                              InboxDocumentRequest request, JobContext job);
// Signs, then has the notifications read again. A signature the backend
// refuses because the person signed already (one that went out from a
// cancelled run) is answered as signed, not as a failure.
JobTask<InboxSignResult> runInboxSign(InboxService* inbox, SignRequestService* requests,
                                      NotificationsService* notifications, InboxSignRequest request, JobContext job);
// Declines, then has the notifications read again; a decline the backend
// refuses because the person declined already is answered as declined.
JobTask<InboxDeclineResult> runInboxDecline(InboxService* inbox, NotificationsService* notifications,
                                            InboxDeclineRequest request, JobContext job);

} // namespace orvel
