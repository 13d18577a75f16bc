#pragma once
// The runner of saving a signing template: takes its request
// (sign_template_requests.h) and the job's JobContext, and stores the
// template with its copy of the PDF. It knows no window. Main thread only.
#include "services/jobs/job_context.h"
#include "services/jobs/job_task.h"
#include "services/signatures/sign_template_requests.h"

namespace orvel {

class SignTemplateService;

// A file that is gone fails before anything is stored. A job cancelled while
// the store wrote takes the template out again, so a cancelled save leaves
// none behind.
JobTask<SaveSignTemplateResult> runSaveSignTemplate(SignTemplateService* store, SaveSignTemplateRequest request,
                                                    JobContext job);

} // namespace orvel
