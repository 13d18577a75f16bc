/*
 * Image stamps: a PNG or JPEG drawn into a rectangle of a page's user space
 * with a given opacity.
 */
#include <stdio.h>
#include <string.h>

#include "edit_draw.h"

/* Draws one PNG or JPEG into a rectangle of a page. The source is read whole, up to 256 MiB, and
   hashed; the hash is looked up in a small table in the engine handle, so that stamping the same
   file on many pages stores the image once. Only an image not found there is decoded and added to
   the document. The page then gets the image as a resource and a short piece of content that
   places it. */
enum { MAX_STAMP_SOURCE = 256 << 20 };

/* The stamp's source, read whole; only PNG and JPEG are accepted. */
static fz_buffer* read_stamp_image(fz_context* ctx, engine_job* job)
{
    if (job->source_count < 1 || !job->source_lengths) fz_throw(ctx, FZ_ERROR_GENERIC, "the request has no source");
    if (job->source_lengths[0] > MAX_STAMP_SOURCE) fz_throw(ctx, FZ_ERROR_GENERIC, "the image is too large");
    fz_stream* stm = engine_open_source(ctx, job, 0);
    fz_buffer* bytes = NULL;
    fz_try(ctx) bytes = fz_read_all(ctx, stm, (size_t)job->source_lengths[0]);
    fz_always(ctx) fz_drop_stream(ctx, stm);
    fz_catch(ctx) fz_rethrow(ctx);
    engine_check_abort(ctx, job);
    /* An error noted in the job while reading becomes an exception here, before the bytes are
       looked at, so that partial data is not taken for an image. */
    if (job->io_error) {
        fz_drop_buffer(ctx, bytes);
        fz_throw(ctx, FZ_ERROR_GENERIC, "%s", job->io_error);
    }
    unsigned char* data;
    size_t length = fz_buffer_storage(ctx, bytes, &data);
    unsigned char head[8] = { 0 };
    /* The copy is bounded and the rest stays zero; a source under 8 bytes skips recognition and is
       refused as unknown. */
    memcpy(head, data, length < 8 ? length : 8);
    int format = length >= 8 ? fz_recognize_image_format(ctx, head) : FZ_IMAGE_UNKNOWN;
    if (format != FZ_IMAGE_PNG && format != FZ_IMAGE_JPEG) {
        fz_drop_buffer(ctx, bytes);
        fz_throw(ctx, FZ_ERROR_GENERIC, "the stamp image is not a PNG or JPEG file");
    }
    return bytes;
}

/* The image object an earlier stamp of the same file added; NULL when none. */
static pdf_obj* stamped_image(fz_context* ctx, engine_handle* h, const unsigned char digest[16])
{
    /* The stored count keeps growing past the table size, so it is capped here to the number of
       filled slots. */
    int count = h->stamp_image_count < ENGINE_STAMP_IMAGES ? h->stamp_image_count : ENGINE_STAMP_IMAGES;
    for (int i = 0; i < count; ++i) {
        if (memcmp(h->stamp_images[i].digest, digest, 16) != 0) continue;
        int num = h->stamp_images[i].num;
        /* The first matching digest decides. If its number no longer names an image in the
           document, the result is NULL and the caller adds the image again. */
        if (num <= 0 || num >= pdf_xref_len(ctx, h->doc)) return NULL;
        pdf_obj* ref = pdf_new_indirect(ctx, h->doc, num, 0);
        if (pdf_is_stream(ctx, ref) && pdf_name_eq(ctx, pdf_dict_get(ctx, ref, PDF_NAME(Subtype)), PDF_NAME(Image)))
            return ref;
        pdf_drop_obj(ctx, ref);
        return NULL;
    }
    return NULL;
}

static void remember_stamped_image(fz_context* ctx, engine_handle* h, const unsigned char digest[16], pdf_obj* ref)
{
    /* The table is a ring: when the count reaches ENGINE_STAMP_IMAGES the slot is 0 again and the
       oldest entry is overwritten. Only the object number is kept, so the handle owns no
       reference. */
    int slot = h->stamp_image_count % ENGINE_STAMP_IMAGES;
    memcpy(h->stamp_images[slot].digest, digest, 16);
    h->stamp_images[slot].num = pdf_to_num(ctx, ref);
    h->stamp_image_count++;
}

int mutate_add_image_stamp(op_call* call, engine_handle* h)
{
    fz_context* ctx = call->ctx;
    const wire_request* r = call->request;
    int64_t page_index = -1;
    double x = 0, y = 0, w = 0, hgt = 0, opacity = 1;
    wire_get_int(r, "page", &page_index);
    wire_get_number(r, "x", &x);
    wire_get_number(r, "y", &y);
    wire_get_number(r, "width", &w);
    wire_get_number(r, "height", &hgt);
    wire_get_number(r, "opacity", &opacity);
    if (draw_check_page(call, h->doc, page_index) != 1) return 0;
    /* The comparisons are negated so that NaN is refused along with empty and oversized
       rectangles. */
    if (!(w > 0 && hgt > 0) || !(w < 1e6 && hgt < 1e6) || !(x > -1e6 && x < 1e6 && y > -1e6 && y < 1e6))
        return op_fail(call, "the stamp rectangle is empty or out of bounds");
    if (!(opacity >= 0 && opacity <= 1)) return op_fail(call, "the stamp opacity must lie between 0 and 1");

    fz_buffer* bytes = NULL;
    fz_image* image = NULL;
    pdf_obj* ref = NULL;
    fz_buffer* content = NULL;
    int status = 1;
    fz_var(bytes);
    fz_var(image);
    fz_var(ref);
    fz_var(content);
    fz_try(ctx)
    {
        bytes = read_stamp_image(ctx, call->job);
        unsigned char* data;
        size_t length = fz_buffer_storage(ctx, bytes, &data);
        unsigned char digest[16];
        fz_md5 md5;
        fz_md5_init(&md5);
        /* The digest covers the file's bytes, not its pixels, so one picture saved in two ways
           counts as two images. */
        fz_md5_update(&md5, data, length);
        fz_md5_final(&md5, digest);
        ref = stamped_image(ctx, h, digest);
        if (!ref) {
            /* Decoded once here so that a damaged image fails before the
             * page is touched. */
            image = fz_new_image_from_buffer(ctx, bytes);
            fz_pixmap* probe = fz_get_pixmap_from_image(ctx, image, NULL, NULL, NULL, NULL);
            fz_drop_pixmap(ctx, probe);
            ref = pdf_add_image(ctx, h->doc, image);
            remember_stamped_image(ctx, h, digest, ref);
        }
        pdf_obj* page = pdf_lookup_page_obj(ctx, h->doc, (int)page_index);
        pdf_obj* resources = draw_page_resources(ctx, h->doc, page);
        char image_name[32], gs_name[32];
        draw_add_resource(ctx, resources, PDF_NAME(XObject), "OrvelIm", ref, image_name);
        content = fz_new_buffer(ctx, 128);
        /* Full opacity needs no graphics state, and gs_name is filled only in this branch. */
        if (opacity < 1) {
            draw_add_opacity(ctx, h->doc, resources, (float)opacity, gs_name);
            /* An image fills the unit square, so the matrix stretches and moves it: width 200 and
               height 100 at 50, 60 put its far corner at 250, 160. */
            fz_append_printf(ctx, content, "q /%s gs %g 0 0 %g %g %g cm /%s Do Q\n", gs_name, (float)w, (float)hgt,
                (float)x, (float)y, image_name);
        } else {
            fz_append_printf(ctx, content, "q %g 0 0 %g %g %g cm /%s Do Q\n", (float)w, (float)hgt, (float)x,
                (float)y, image_name);
        }
        draw_append_content(ctx, h->doc, page, content, &h->balance_read);
    }
    fz_always(ctx)
    {
        fz_drop_buffer(ctx, content);
        pdf_drop_obj(ctx, ref);
        fz_drop_image(ctx, image);
        fz_drop_buffer(ctx, bytes);
    }
    fz_catch(ctx) status = op_fail_caught(call);
    if (status != 1) return status;
    return op_empty_success(call);
}
