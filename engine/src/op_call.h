/*
 * The call of one operation: what it runs with (the lane's context, the
 * lane, the job, the decoded request, the answer it writes) and the helpers
 * every operation answers with. An operation returns 1 on success (the
 * answer holds it), 0 on an error (the answer holds the error), 2 when it
 * was cancelled.
 */
#ifndef ORVEL_ENGINE_OP_CALL_H
#define ORVEL_ENGINE_OP_CALL_H

#include <mupdf/fitz.h>

#include "handles.h"
#include "io.h"
#include "lane_state.h"
#include "wire.h"

typedef struct op_call {
    fz_context* ctx;
    engine_lane* lane;
    engine_job* job;
    const wire_request* request;
    wire_buffer* answer;
} op_call;

int op_fail(op_call* call, const char* message);
/* Maps the error caught by the enclosing fz_catch. */
int op_fail_caught(op_call* call);
int op_empty_success(op_call* call);
/* The handle the request's "handleId" names, of kind, settled by its
 * kind's hook for the request (see engine_handle_hooks); fails the call
 * when there is none. */
int op_handle_id(op_call* call, int kind, engine_handle** out);
/* Streamed operations: when status is an error the sink can still take, the
 * error answer also goes out as the last frame, followed by the end marker,
 * because readers of a stream look only at its frames. Returns status. */
int op_stream_error(op_call* call, engine_sink* sink, int status);
/* A request string copied out and terminated; caller frees with free(). */
char* op_string(op_call* call, const char* key);
/* Requests that never change an editor's document. */
int op_request_reads_only(const char* op);

/* The text for the error caught by the enclosing fz_catch. */
const char* engine_caught_text(fz_context* ctx, engine_job* job);

#endif
