/*
 * The edits of an open editor, one request (editorMutate) whose editOp
 * names one entry of the shared list of mutations
 * (orvel_abi/editor_mutations.h): the table of the step that runs each, and
 * what every step shares (streams set aside are restored first, the
 * editor's state after a step).
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "edit_draw.h"
#include "edit_steps.h"
#include "engine.h"
#include "ops_convert.h"
#include "orvel_abi/editor_mutations.h"
#include "stream_spill.h"

/* Indexed by the shared list of mutations; a mutation without an entry here
 * is answered as not supported. */
static int (*const g_mutations[ORVEL_EDITOR_MUTATION_COUNT])(op_call*, engine_handle*) = {
    [ORVEL_MUTATION_reduceImages] = mutate_reduce_images,
    [ORVEL_MUTATION_convertToPdfA] = mutate_convert_to_pdfa,
    [ORVEL_MUTATION_rotatePage] = edit_rotate_page,
    [ORVEL_MUTATION_rotateAll] = edit_rotate_all,
    [ORVEL_MUTATION_deletePage] = edit_delete_page,
    [ORVEL_MUTATION_selectPages] = edit_select_pages,
    [ORVEL_MUTATION_cropMargins] = edit_crop_margins,
    [ORVEL_MUTATION_setFormFieldValue] = edit_set_field_value,
    [ORVEL_MUTATION_setCheckboxFieldValue] = edit_set_checkbox_value,
    [ORVEL_MUTATION_scrubMetadata] = edit_scrub_metadata,
    [ORVEL_MUTATION_sanitize] = edit_sanitize,
    [ORVEL_MUTATION_addImageStamp] = mutate_add_image_stamp,
    [ORVEL_MUTATION_watermark] = mutate_watermark,
    [ORVEL_MUTATION_hiddenText] = mutate_hidden_text,
    [ORVEL_MUTATION_flattenForms] = mutate_flatten_forms,
    [ORVEL_MUTATION_flattenAnnotations] = mutate_flatten_annotations,
    [ORVEL_MUTATION_fitPage] = edit_fit_page,
    [ORVEL_MUTATION_convertToGray] = mutate_convert_to_gray,
};

#define MUTATION_NAME(name) #name,
static const char* const g_mutation_names[ORVEL_EDITOR_MUTATION_COUNT] = {ORVEL_EDITOR_MUTATIONS(MUTATION_NAME)};
#undef MUTATION_NAME

int op_editor_mutate(op_call* call)
{
    engine_handle* h;
    if (op_handle_id(call, HANDLE_EDITOR, &h) != 1)
        return 0;
    char* edit_op = op_string(call, "editOp");
    if (!edit_op)
        return op_fail(call, "the request names no editOp");
    int (*run)(op_call*, engine_handle*) = NULL;
    for (int i = 0; i < ORVEL_EDITOR_MUTATION_COUNT; ++i)
        if (strcmp(g_mutation_names[i], edit_op) == 0)
            run = g_mutations[i];
    if (!run) {
        char message[300];
        snprintf(message, sizeof message, "editOp \"%.200s\" is not supported by this engine yet", edit_op);
        free(edit_op);
        return op_fail(call, message);
    }
    free(edit_op);
    int turn = run == edit_rotate_page || run == edit_rotate_all;
    /* Only the steps on the page tree leave the streams set aside alone;
     * any other may read or draw them, so it gets their data back first. */
    if (h->spill && run != edit_rotate_page && run != edit_rotate_all && run != edit_delete_page
        && run != edit_select_pages) {
        int status = 1;
        fz_try(call->ctx) stream_spill_restore(call->ctx, &h->spill, h->doc);
        fz_catch(call->ctx) status = op_fail_caught(call);
        if (status != 1) {
            h->as_read = 0;
            return status;
        }
    }
    /* A refused step leaves the document as it was; any other may have
     * changed it. */
    int status = run(call, h);
    if (!turn && status != 0)
        h->as_read = 0;
    if (turn && status == 1)
        h->turned = 1;
    return status;
}
