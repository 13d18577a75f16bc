/*
 * Gives operations their way in and their common ending: a request's handle is looked up, checked
 * and settled here, and errors, cancellations and empty successes are written into the call's
 * answer with the matching return value. Caught errors go through op_fail_caught, which takes its
 * wording from engine_caught_text. Streamed operations pass their status through op_stream_error
 * last, once the answer holds the error to send.
 */
#include <stdlib.h>
#include <string.h>

#include "budget.h"
#include "op_call.h"

/* The job's I/O error wins over whatever MuPDF raised, then a refusal by the memory budget, then
   MuPDF's own message. That message lives in the context, so use the text before the next error
   replaces it. */
const char* engine_caught_text(fz_context* ctx, engine_job* job)
{
    int code = fz_caught(ctx);
    if (job && job->io_error)
        return job->io_error;
    int refused = job && engine_budget_refused();
    if (code == FZ_ERROR_MEMORY)
        return refused ? job->lane->memory_text : "out of memory";
    const char* message = fz_caught_message(ctx);
    /* An allocation the budget refused, passed on by MuPDF as another kind
     * of error ("realloc (268435456 bytes) failed"). */
    if (refused && message && strstr(message, "alloc") && strstr(message, "failed"))
        return job->lane->memory_text;
    return message && *message ? message : "engine error";
}

int op_fail(op_call* call, const char* message)
{
    wire_answer_error(call->answer, message);
    return 0;
}

int op_fail_caught(op_call* call)
{
    int code = fz_caught(call->ctx);
    /* A job that is stopping answers as cancelled, whatever kind of error ended it. */
    if (code == FZ_ERROR_ABORT || engine_job_stopping(call->job)) {
        wire_answer_cancelled(call->answer);
        return 2;
    }
    return op_fail(call, engine_caught_text(call->ctx, call->job));
}

int op_empty_success(op_call* call)
{
    wire_map map;
    wire_answer_success(call->answer, &map);
    wire_answer_finish(call->answer, &map);
    return 1;
}

int op_stream_error(op_call* call, engine_sink* sink, int status)
{
    /* Only a plain error goes out: 2 is a cancellation, and after an I/O error the sink may no
       longer take a frame. */
    if (status != 0 || !sink->channel || call->job->io_error)
        return status;
    fz_context* ctx = call->ctx;
    fz_try(ctx)
    {
        engine_sink_last_frame(ctx, sink, call->answer);
    }
    fz_catch(ctx)
    {
        /* The job's own answer still carries the error. */
    }
    return status;
}

int op_request_reads_only(const char* op)
{
    /* An operation missing from this list counts as writing, so op_handle_id settles the handle in
       full for it (editorDispose aside). */
    return strcmp(op, "editorExtractPages") == 0 || strcmp(op, "editorGetMetadata") == 0
        || strcmp(op, "editorPageCropBox") == 0 || strcmp(op, "editorPageMediaBox") == 0;
}

int op_handle_id(op_call* call, int kind, engine_handle** out)
{
    int64_t id;
    if (!wire_get_int(call->request, "handleId", &id))
        return op_fail(call, "the request names no handle");
    engine_handle* h = engine_handle_get(call->lane, id, kind);
    if (!h) {
        const char* what = kind == HANDLE_DOCUMENT ? "unknown document handle"
            : kind == HANDLE_EDITOR                ? "unknown editor handle"
                                                   : "unknown builder handle";
        return op_fail(call, what);
    }
    /* An editor whose save let go of its document (a save asked to, before
     * the editor's dispose) can only be disposed. */
    if (kind == HANDLE_EDITOR && !h->doc) {
        if (strcmp(call->request->op, "editorDispose") != 0)
            return op_fail(call, "the editor's document was let go by its save");
        *out = h;
        return 1;
    }
    if (h->hooks && h->hooks->settle) {
        /* An editor's disposal reads nothing; a copy of pages reads what it
         * copies. */
        const char* op = call->request->op;
        int full = !op_request_reads_only(op) && strcmp(op, "editorDispose") != 0;
        int status = 1;
        fz_try(call->ctx) h->hooks->settle(call->ctx, call->job, h, full);
        fz_catch(call->ctx) status = op_fail_caught(call);
        if (status != 1)
            return status;
    }
    *out = h;
    return 1;
}

char* op_string(op_call* call, const char* key)
{
    const char* s;
    uint32_t n;
    if (!wire_get_string(call->request, key, &s, &n))
        return NULL;
    /* Widened before adding 1: with a 64-bit size_t a length of 4294967295 does not wrap to 0. */
    char* copy = malloc((size_t)n + 1);
    if (!copy)
        return NULL;
    memcpy(copy, s, n);
    copy[n] = 0;
    return copy;
}
