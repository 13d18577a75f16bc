/*
 * Builders: a new document made of image pages, saved as a whole.
 */
#include <stdio.h>
#include <string.h>

#include "engine.h"
#include "save.h"

int op_builder_create(op_call* call)
{
    fz_context* ctx = call->ctx;
    int32_t id = engine_handle_add(call->lane, HANDLE_BUILDER, NULL);
    if (!id)
        return op_fail(call, "out of memory");
    /* Ids count from 1, so id 1 is handles[0]. */
    engine_handle* h = &call->lane->handles[id - 1];
    int status = 1;
    fz_try(ctx)
    {
        h->doc = pdf_create_document(ctx);
        wire_map map;
        wire_answer_success(call->answer, &map);
        wire_map_int32(call->answer, &map, "handleId", id);
        wire_answer_finish(call->answer, &map);
    }
    fz_catch(ctx)
    {
        /* The client never got this id; clearing the kind stops the entry from counting as a
           builder. */
        h->kind = 0;
        status = op_fail_caught(call);
    }
    return status;
}

/* Adds the open page to the document. */
static void finish_page(fz_context* ctx, engine_handle* h)
{
    /* With no page open this does nothing, so op_builder_add_page and op_builder_save call it
       without asking first. */
    builder_page* page = &h->page;
    if (!page->open)
        return;
    pdf_obj* obj = NULL;
    fz_var(obj);
    fz_try(ctx)
    {
        /* pdf_add_page only makes the page object; pdf_insert_page puts it into the page tree,
           with -1 for the end. */
        obj = pdf_add_page(ctx, h->doc, fz_make_rect(0, 0, page->width, page->height), 0, page->resources,
                           page->contents);
        pdf_insert_page(ctx, h->doc, -1, obj);
    }
    fz_always(ctx)
    {
        /* Runs on failure too: the document keeps its own references, and the zeroed page reads as
           not open, so a failed page is not tried again by the next call. */
        pdf_drop_obj(ctx, obj);
        pdf_drop_obj(ctx, page->xobjects);
        pdf_drop_obj(ctx, page->resources);
        fz_drop_buffer(ctx, page->contents);
        memset(page, 0, sizeof *page);
    }
    fz_catch(ctx) fz_rethrow(ctx);
}

int op_builder_add_page(op_call* call)
{
    fz_context* ctx = call->ctx;
    engine_handle* h;
    if (op_handle_id(call, HANDLE_BUILDER, &h) != 1)
        return 0;
    double width = 0, height = 0;
    wire_get_number(call->request, "width", &width);
    wire_get_number(call->request, "height", &height);
    /* Written as a negation so that NaN fails as well. A missing width or height stays 0 and is
       refused here too. */
    if (!(width >= 1 && height >= 1 && width <= 14400 && height <= 14400))
        return op_fail(call, "invalid page size");
    int status = 1;
    fz_try(ctx)
    {
        /* A page left open is finished first, so no image is lost. */
        finish_page(ctx, h);
        builder_page* page = &h->page;
        page->width = (float)width;
        page->height = (float)height;
        page->resources = pdf_new_dict(ctx, h->doc, 1);
        page->xobjects = pdf_new_dict(ctx, h->doc, 4);
        /* The page keeps its own reference to this dictionary, so images that op_builder_page_op
           adds to it later appear in the resources. */
        pdf_dict_put(ctx, page->resources, PDF_NAME(XObject), page->xobjects);
        page->contents = fz_new_buffer(ctx, 256);
        /* Set last: a page counts as open only when all its parts exist. */
        page->open = 1;
    }
    fz_catch(ctx)
    {
        pdf_drop_obj(ctx, h->page.xobjects);
        pdf_drop_obj(ctx, h->page.resources);
        fz_drop_buffer(ctx, h->page.contents);
        memset(&h->page, 0, sizeof h->page);
        status = op_fail_caught(call);
    }
    if (status != 1)
        return status;
    return op_empty_success(call);
}

/* 512 << 20 is 536870912 bytes. The cap matters because the image file is read into memory as a
   whole. */
enum { MAX_IMAGE_SOURCE = 512 << 20 };

int op_builder_page_op(op_call* call)
{
    fz_context* ctx = call->ctx;
    engine_handle* h;
    if (op_handle_id(call, HANDLE_BUILDER, &h) != 1)
        return 0;
    const char* op;
    uint32_t op_length;
    if (!wire_get_string(call->request, "pageOp", &op, &op_length) || op_length != 5 || memcmp(op, "image", 5) != 0)
        return op_fail(call, "unsupported page operation");
    if (!h->page.open)
        return op_fail(call, "no page is being built");
    double x = 0, y = 0, w = 0, hgt = 0;
    wire_get_number(call->request, "x", &x);
    wire_get_number(call->request, "y", &y);
    wire_get_number(call->request, "width", &w);
    wire_get_number(call->request, "height", &hgt);
    if (call->job->source_count < 1 || !call->job->source_lengths)
        return op_fail(call, "the request has no source");
    if (call->job->source_lengths[0] > MAX_IMAGE_SOURCE)
        return op_fail(call, "the image is too large");

    fz_stream* stm = NULL;
    fz_buffer* bytes = NULL;
    fz_image* image = NULL;
    pdf_obj* ref = NULL;
    int status = 1;
    fz_var(stm);
    fz_var(bytes);
    fz_var(image);
    fz_var(ref);
    fz_try(ctx)
    {
        stm = engine_open_source(ctx, call->job, 0);
        bytes = fz_read_all(ctx, stm, (size_t)call->job->source_lengths[0]);
        /* Closed as soon as it is read; the NULL keeps the cleanup below from dropping it twice. */
        fz_drop_stream(ctx, stm);
        stm = NULL;
        engine_check_abort(ctx, call->job);
        if (call->job->io_error)
            fz_throw(ctx, FZ_ERROR_GENERIC, "%s", call->job->io_error);
        /* JPEG data stays compressed as it is. */
        image = fz_new_image_from_buffer(ctx, bytes);
        ref = pdf_add_image(ctx, h->doc, image);
        char name[32];
        /* The counter belongs to the handle and is not reset with the page, so names stay unique
           across the document: after Im1 and Im2 on one page, the next page starts with Im3. */
        snprintf(name, sizeof name, "Im%d", ++h->image_counter);
        pdf_dict_puts(ctx, h->page.xobjects, name, ref);
        /* The matrix stretches the unit square an image is drawn in to the asked size: x 50, y
           100, width 200, height 300 gives 200 0 0 300 50 100 cm, with the lower left corner at
           (50, 100). q and Q keep one image's matrix from acting on the next. */
        fz_append_printf(ctx, h->page.contents, "q %g 0 0 %g %g %g cm /%s Do Q\n", (float)w, (float)hgt, (float)x,
                         (float)y, name);
    }
    fz_always(ctx)
    {
        pdf_drop_obj(ctx, ref);
        fz_drop_image(ctx, image);
        fz_drop_buffer(ctx, bytes);
        fz_drop_stream(ctx, stm);
    }
    fz_catch(ctx) status = op_fail_caught(call);
    if (status != 1)
        return status;
    return op_empty_success(call);
}

int op_builder_page_done(op_call* call)
{
    fz_context* ctx = call->ctx;
    engine_handle* h;
    if (op_handle_id(call, HANDLE_BUILDER, &h) != 1)
        return 0;
    /* finish_page would pass over a missing page in silence, so a second call for the same page is
       refused here. */
    if (!h->page.open)
        return op_fail(call, "no page is being built");
    int status = 1;
    fz_try(ctx) finish_page(ctx, h);
    fz_catch(ctx) status = op_fail_caught(call);
    if (status != 1)
        return status;
    return op_empty_success(call);
}

int op_builder_save(op_call* call)
{
    fz_context* ctx = call->ctx;
    engine_handle* h;
    if (op_handle_id(call, HANDLE_BUILDER, &h) != 1)
        return 0;
    int status = 1;
    fz_try(ctx)
    {
        /* A page that was never marked as done is still saved. */
        finish_page(ctx, h);
        save_new_document(ctx, call->job, h->doc, 0, 0, NULL, 0, NULL, 0, NULL);
    }
    fz_catch(ctx) status = op_fail_caught(call);
    if (status != 1)
        return status;
    return op_empty_success(call);
}
