#include "job.h"

int engine_job_stopping(engine_job* job)
{
    if (!job)
        return 0;
    /* cancelled is set with every cookie abort; the cookie is MuPDF's to read. */
    return atomic_load(&job->cancelled);
}

void engine_check_abort(fz_context* ctx, engine_job* job)
{
    if (engine_job_stopping(job))
        fz_throw(ctx, FZ_ERROR_ABORT, "operation cancelled");
}
