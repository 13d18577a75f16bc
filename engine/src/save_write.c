/*
 * Explores a PDF's object graph and writes the document out to a temporary file. The walk starts
 * at the trailer and goes depth first on a heap stack, marking each object number it reaches and
 * noting conditions on the way. The two predicates after it turn those notes into a yes or no. The
 * caller of the walk owns the marks and releases them with save_drop_walk, which the walk calls
 * itself only when it rethrows.
 */
#include "save_write.h"

#include <string.h>

/* A container being walked: obj is a kept reference, index the next child to visit, count the
   number of children when it was pushed. */
typedef struct mark_frame {
    pdf_obj* obj;
    int index;
    int count;
} mark_frame;

void save_drop_walk(fz_context* ctx, object_walk* walk)
{
    fz_free(ctx, walk->reached);
    walk->reached = NULL;
}

/* 1 when the stream object behind ref has a /Length the collector cannot
 * copy into its dictionary safely. */
static int has_bad_length(fz_context* ctx, pdf_obj* ref, pdf_obj* dict)
{
    if (!pdf_is_stream(ctx, ref))
        return 0;
    /* The plain dictionary lookup leaves a reference unresolved, so a direct /Length can be told
       from an indirect one. */
    pdf_obj* length = pdf_dict_get(ctx, dict, PDF_NAME(Length));
    if (!pdf_is_indirect(ctx, length))
        return 0;
    pdf_obj* value = pdf_resolve_indirect(ctx, length);
    return pdf_is_dict(ctx, value) || pdf_is_array(ctx, value);
}

void save_walk_objects(fz_context* ctx, engine_job* job, pdf_document* doc, object_walk* walk)
{
    memset(walk, 0, sizeof *walk);
    walk->length = pdf_xref_len(ctx, doc);
    /* One byte more than the xref length, so the allocation is not empty even for a length of 0. */
    walk->reached = fz_calloc(ctx, (size_t)walk->length + 1, 1);
    mark_frame* stack = NULL;
    int top = 0, capacity = 0, steps = 0;
    /* Both change inside the try and are read in the cleanup, so they must survive the longjmp of
       a throw. */
    fz_var(stack);
    fz_var(top);
    fz_try(ctx)
    {
        capacity = 64;
        stack = fz_malloc_array(ctx, capacity, mark_frame);
        pdf_obj* trailer = pdf_trailer(ctx, doc);
        stack[top++] = (mark_frame){pdf_keep_obj(ctx, trailer), 0, pdf_dict_len(ctx, trailer)};
        while (top > 0) {
            if ((++steps & 1023) == 0)
                engine_check_abort(ctx, job);
            mark_frame* frame = &stack[top - 1];
            if (frame->index >= frame->count) {
                pdf_drop_obj(ctx, frame->obj);
                --top;
                continue;
            }
            pdf_obj* child = pdf_is_dict(ctx, frame->obj) ? pdf_dict_get_val(ctx, frame->obj, frame->index)
                                                          : pdf_array_get(ctx, frame->obj, frame->index);
            /* Advanced before any push, since growing the stack may move it and leave frame
               pointing at freed memory. */
            frame->index++;
            /* Follows a chain one step at a time, so when object 5 is just a reference to 6, both
               are marked. */
            while (child && pdf_is_indirect(ctx, child)) {
                int num = pdf_to_num(ctx, child);
                int now = pdf_xref_len(ctx, doc);
                if (num <= 0 || num >= now) {
                    walk->dangling = 1;
                    child = NULL;
                    break;
                }
                /* Reading objects can lengthen the xref. From length 10 to 15, the array grows
                   from 11 bytes to 16 and bytes 11 to 15 are cleared. */
                if (now > walk->length) {
                    walk->reached = fz_realloc(ctx, walk->reached, (size_t)now + 1);
                    memset(walk->reached + walk->length + 1, 0, (size_t)(now - walk->length));
                    walk->length = now;
                }
                /* Stops cycles, such as a page's /Parent leading back to its page tree, and
                   repeated visits to shared objects. */
                if (walk->reached[num]) {
                    child = NULL;
                    break;
                }
                walk->reached[num] = 1;
                pdf_obj* ref = child;
                child = pdf_resolve_indirect(ctx, ref);
                if (!child || pdf_is_null(ctx, child)) {
                    walk->dangling = 1;
                    child = NULL;
                    break;
                }
                if (pdf_is_dict(ctx, child) && has_bad_length(ctx, ref, child))
                    walk->bad_length = 1;
            }
            if (!child || !(pdf_is_dict(ctx, child) || pdf_is_array(ctx, child)))
                continue;
            /* Only noted: the walk itself does not recurse, so it carries on past this depth. */
            if (top >= MAX_MARK_DEPTH)
                walk->deep = 1;
            if (top == capacity) {
                capacity *= 2;
                stack = fz_realloc_array(ctx, stack, capacity, mark_frame);
            }
            int count = pdf_is_dict(ctx, child) ? pdf_dict_len(ctx, child) : pdf_array_len(ctx, child);
            stack[top++] = (mark_frame){pdf_keep_obj(ctx, child), 0, count};
        }
        walk->complete = 1;
    }
    fz_always(ctx)
    {
        /* After a throw, the frames still stacked each hold a reference. */
        while (top > 0)
            pdf_drop_obj(ctx, stack[--top].obj);
        fz_free(ctx, stack);
    }
    fz_catch(ctx)
    {
        if (fz_caught(ctx) == FZ_ERROR_ABORT || fz_caught(ctx) == FZ_ERROR_MEMORY || engine_job_stopping(job)) {
            save_drop_walk(ctx, walk);
            fz_rethrow(ctx);
        }
        /* An object that cannot be read: what the walk did not reach is unknown. */
        walk->complete = 0;
    }
}

/* Dangling references do not count here; save_collectable refuses them as well. */
int save_collector_safe(const object_walk* walk)
{
    return walk->complete && !walk->deep && !walk->bad_length;
}

int save_collectable(fz_context* ctx, engine_job* job, pdf_document* doc)
{
    object_walk walk;
    save_walk_objects(ctx, job, doc, &walk);
    int ok = save_collector_safe(&walk) && !walk.dangling;
    save_drop_walk(ctx, &walk);
    return ok;
}

temp_output* save_write_to_temp(fz_context* ctx, pdf_document* doc, const pdf_write_options* options)
{
    temp_output* output = temp_output_new(ctx);
    fz_output* out = NULL;
    fz_var(out);
    fz_try(ctx)
    {
        out = temp_output_writer(ctx, output);
        pdf_write_document(ctx, doc, out, options);
        /* Closing flushes buffered data and can throw, so it stays inside the try, where a failure
           drops the output. */
        fz_close_output(ctx, out);
    }
    fz_always(ctx) fz_drop_output(ctx, out);
    fz_catch(ctx)
    {
        temp_output_drop(ctx, output);
        fz_rethrow(ctx);
    }
    return output;
}

int save_uses_object_streams(fz_context* ctx, pdf_document* doc)
{
    int length = pdf_xref_len(ctx, doc);
    for (int num = 1; num < length; ++num) {
        pdf_xref_entry* entry = pdf_get_xref_entry_no_null(ctx, doc, num);
        /* Type 'o' marks an object stored in an object stream; one is enough. */
        if (entry && entry->type == 'o')
            return 1;
    }
    return 0;
}
