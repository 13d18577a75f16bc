/*
 * The lane's dispatch: the operation each request names, and the hooks of
 * each kind of handle the operations make. It sits above every operation;
 * the services below them (job.h, budget.h, page_run.h, handles.h,
 * op_call.h) call none.
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "dispatch.h"
#include "engine.h"

/* Indexed by handle kind. A kind without an entry here gets a null pointer, since the initializer
   zeroes the slots it does not name. */
const engine_handle_hooks* const engine_handle_kinds[HANDLE_KIND_COUNT] = {
    [HANDLE_EDITOR] = &engine_editor_hooks,
};

typedef int (*op_fn)(op_call*);

/* Shares its work with the media box operation below; the second argument picks the box, 1 for
   crop and 0 for media. */
static int op_editor_crop_box(op_call* call)
{
    return op_editor_page_box(call, 1);
}

static int op_editor_media_box(op_call* call)
{
    return op_editor_page_box(call, 0);
}

/* Names are matched whole and case-sensitively. The lookup does not stop at a match, so if a name
   were listed twice the later entry would run. */
static const struct {
    const char* name;
    op_fn run;
} g_ops[] = {
    {"open", op_open},
    {"docDispose", op_doc_dispose},
    {"docPageFacts", op_doc_page_facts},
    {"formFields", op_form_fields},
    {"extract", op_extract},
    {"search", op_search},
    {"render", op_render},
    {"extractImages", op_extract_images},
    {"editorOpen", op_editor_open},
    {"editorGetMetadata", op_editor_get_metadata},
    {"editorPageCropBox", op_editor_crop_box},
    {"editorPageMediaBox", op_editor_media_box},
    {"editorSave", op_editor_save},
    {"editorDispose", op_editor_dispose},
    {"editorMergeFrom", op_editor_merge_from},
    {"editorExtractPages", op_editor_extract_pages},
    {"builderCreate", op_builder_create},
    {"builderAddPage", op_builder_add_page},
    {"builderPageOp", op_builder_page_op},
    {"builderPageDone", op_builder_page_done},
    {"builderSave", op_builder_save},
    {"builderDispose", op_builder_dispose},
    {"editorMutate", op_editor_mutate},
    {"convertTo", op_convert_to},
    {"convertToPdf", op_convert_to_pdf},
    {"recalculateWorkbook", op_recalculate_workbook},
};

/* Gives a heap request the caller must free, or NULL with the error already written to answer, so
   the caller has only to return. */
static wire_request* parse_job(engine_job* job, wire_buffer* answer)
{
    wire_request* request = malloc(sizeof *request);
    if (!request) {
        wire_answer_error(answer, "out of memory");
        return NULL;
    }
    const char* error = NULL;
    if (wire_parse_request(job->request, job->request_length, request, &error) != 0) {
        wire_answer_error(answer, error);
        free(request);
        return NULL;
    }
    return request;
}

void engine_dispatch(engine_lane* lane, engine_job* job, wire_buffer* answer)
{
    /* Tested before parsing, so a job already stopping changes nothing in the lane. */
    if (engine_job_stopping(job)) {
        wire_answer_cancelled(answer);
        return;
    }
    if (!lane->ctx) {
        wire_answer_error(answer, "the PDF engine could not start");
        return;
    }
    wire_request* request = parse_job(job, answer);
    if (!request)
        return;
    /* What the editors keep for copies of their pages is taken from
     * documents this request may change. */
    if (!op_request_reads_only(request->op))
        engine_handles_forget_copies(lane);
    /* The call lives on this stack and its request is freed below, so an operation must not keep
       pointers to either after returning. */
    op_call call = {lane->ctx, lane, job, request, answer};
    op_fn run = NULL;
    for (size_t i = 0; i < sizeof g_ops / sizeof g_ops[0]; ++i)
        if (strcmp(g_ops[i].name, request->op) == 0)
            run = g_ops[i].run;
    if (!run) {
        /* A longer name is cut, not overrun: 20 characters of fixed text and the terminator leave
           room for 279 of the name. */
        char message[300];
        snprintf(message, sizeof message, "unknown operation \"%s\"", request->op);
        op_fail(&call, message);
    } else {
        /* Only status 2 is acted on here; after any other, the answer stands as the operation left
           it. */
        int status = run(&call);
        if (status == 2)
            wire_answer_cancelled(answer);
    }
    /* Comes after the operation, cancelled and unknown-name answers, so it covers a failure in any
       of them. The partial answer is released before the short error takes its place. */
    if (answer->failed) {
        wire_buffer_free(answer);
        wire_answer_error(answer, "out of memory");
    }
    free(request);
}
