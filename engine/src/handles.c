#include <stdlib.h>
#include <string.h>

#include "handles.h"
#include "wire.h"

int32_t engine_handle_add(engine_lane* lane, int kind, pdf_document* doc)
{
    if (lane->handle_count == lane->handle_capacity) {
        int capacity = lane->handle_capacity ? lane->handle_capacity * 2 : 16;
        engine_handle* handles = realloc(lane->handles, sizeof *handles * (size_t)capacity);
        if (!handles)
            return 0;
        lane->handles = handles;
        lane->handle_capacity = capacity;
    }
    engine_handle* h = &lane->handles[lane->handle_count];
    memset(h, 0, sizeof *h);
    h->kind = kind;
    h->hooks = lane->handle_hooks && kind > 0 && kind < HANDLE_KIND_COUNT ? lane->handle_hooks[kind] : NULL;
    h->doc = doc;
    lane->handle_count++;
    return lane->handle_count; /* ids are never reused on a lane */
}

engine_handle* engine_handle_get(engine_lane* lane, int64_t id, int kind)
{
    if (id < 1 || id > lane->handle_count)
        return NULL;
    engine_handle* h = &lane->handles[id - 1];
    if (h->kind != kind)
        return NULL;
    return h;
}

static void drop_builder_page(fz_context* ctx, builder_page* page)
{
    pdf_drop_obj(ctx, page->xobjects);
    pdf_drop_obj(ctx, page->resources);
    fz_drop_buffer(ctx, page->contents);
    memset(page, 0, sizeof *page);
}

void engine_handle_drop(fz_context* ctx, engine_handle* handle)
{
    if (!handle->kind)
        return;
    const engine_handle_hooks* hooks = handle->hooks;
    fz_try(ctx)
    {
        drop_builder_page(ctx, &handle->page);
        if (hooks && hooks->drop)
            hooks->drop(ctx, handle);
        pdf_drop_document(ctx, handle->doc);
    }
    fz_catch(ctx)
    {
        /* Dropping never reads; nothing to report. */
    }
    if (handle->password) {
        memset(handle->password, 0, strlen(handle->password));
        free(handle->password);
    }
    /* A free slot holds nothing. */
    memset(handle, 0, sizeof *handle);
}

void engine_handles_forget_copies(engine_lane* lane)
{
    for (int i = 0; i < lane->handle_count; ++i) {
        engine_handle* h = &lane->handles[i];
        if (h->hooks && h->hooks->forget)
            h->hooks->forget(lane->ctx, h);
    }
}

void engine_handle_forget_drawn(engine_handle* handle)
{
    handle->stamp_image_count = 0;
    handle->hidden_font_num = 0;
    handle->balance_read = 0;
}

static void drop_deferred(engine_lane* lane)
{
    lane->dropping_doc = NULL;
    while (lane->dropping_count > 0) {
        pdf_document* doc = lane->dropping[--lane->dropping_count];
        fz_try(lane->ctx) pdf_drop_document(lane->ctx, doc);
        fz_catch(lane->ctx)
        {
            /* Dropping never reads; nothing to report. */
        }
    }
}

/* A request that costs nothing waits: a dispose (which frees a document
 * itself) or a question about an editor's pages, asked after a save. It is
 * answered before the rest of the objects of the documents already let go:
 * the job that ends with it waited for all of them (a merged book's two
 * checked copies took 230 ms, a rotated book's 150 ms). Other requests wait
 * for the drops, so no job runs beside the memory of those before it. */
static int light_request_waiting(engine_lane* lane)
{
    pthread_mutex_lock(&lane->mutex);
    const engine_job* job = lane->queue_head;
    int waiting = job
        && (wire_request_op_ends_with(job->request, job->request_length, "Dispose")
            || wire_request_op_ends_with(job->request, job->request_length, "editorGetMetadata")
            || wire_request_op_ends_with(job->request, job->request_length, "editorPageCropBox")
            || wire_request_op_ends_with(job->request, job->request_length, "editorPageMediaBox"));
    pthread_mutex_unlock(&lane->mutex);
    return waiting;
}

/* Drops doc's objects from entry *done of its cross-reference sections on,
 * SLICE at a time, asking between slices whether to stop; *done tells how
 * far it came. Returns 1 when no object is left. */
static int drop_objects_between(fz_context* ctx, engine_lane* lane, pdf_document* doc, int64_t* done)
{
    enum { SLICE = 4096 };
    int64_t at = 0;
    int dropped = 0;
    for (int s = 0; s < doc->num_xref_sections; ++s) {
        for (pdf_xref_subsec* sub = doc->xref_sections[s].subsec; sub; sub = sub->next) {
            if (at + sub->len <= *done) {
                at += sub->len;
                continue;
            }
            for (int e = (int)(*done - at); e < sub->len; ++e) {
                pdf_xref_entry* entry = &sub->table[e];
                *done = at + e + 1;
                if (!entry->obj && !entry->stm_buf)
                    continue;
                pdf_drop_obj(ctx, entry->obj);
                entry->obj = NULL;
                fz_drop_buffer(ctx, entry->stm_buf);
                entry->stm_buf = NULL;
                if (++dropped == SLICE) {
                    dropped = 0;
                    if (light_request_waiting(lane))
                        return 0;
                }
            }
            at += sub->len;
        }
    }
    return 1;
}

/* drop_deferred, but a light request waiting goes first (see
 * light_request_waiting): the documents are taken apart object by object,
 * and what is left of them is dropped after that request has been
 * answered. */
void engine_drop_deferred_between(engine_lane* lane)
{
    while (lane->dropping_count > 0) {
        pdf_document* doc = lane->dropping[lane->dropping_count - 1];
        if (lane->dropping_doc != doc) {
            lane->dropping_doc = doc;
            lane->dropping_entries = 0;
        }
        int all = 1;
        fz_var(all);
        fz_try(lane->ctx) all = drop_objects_between(lane->ctx, lane, doc, &lane->dropping_entries);
        fz_catch(lane->ctx)
        {
            /* Dropping never reads; the document's own drop frees the rest. */
        }
        if (!all)
            return;
        --lane->dropping_count;
        lane->dropping_doc = NULL;
        fz_try(lane->ctx) pdf_drop_document(lane->ctx, doc);
        fz_catch(lane->ctx)
        {
            /* As above. */
        }
    }
}

void engine_defer_drop(fz_context* ctx, engine_lane* lane, pdf_document* doc)
{
    if (!doc)
        return;
    /* The file goes now: once the job is answered the application lets go
     * of its source, and a temporary output is closed with the job. */
    fz_drop_stream(ctx, doc->file);
    doc->file = NULL;
    const int slots = (int)(sizeof lane->dropping / sizeof lane->dropping[0]);
    if (lane->dropping_count == slots)
        drop_deferred(lane);
    lane->dropping[lane->dropping_count++] = doc;
}

void engine_handle_drop_all(engine_lane* lane)
{
    if (!lane->ctx)
        return;
    for (int i = 0; i < lane->handle_count; ++i)
        engine_handle_drop(lane->ctx, &lane->handles[i]);
    drop_deferred(lane);
}
