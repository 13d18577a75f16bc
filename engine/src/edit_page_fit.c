/*
 * A page put on a new page size: its content, as it was (contents and
 * resources), becomes a form XObject that the new page draws scaled to fit
 * and centred; the annotations move and scale with it. Text, vectors and
 * images stay what they were, and the page keeps its rotation.
 */
#include <math.h>
#include <stdio.h>
#include <string.h>

#include "edit_draw.h"
#include "edit_steps.h"

/* The page's contents as one buffer: a stream, or an array of streams in
 * order (a stream may end in the middle of a token, so the parts are
 * joined with a line break). Each is read a byte at a time, as the content
 * interpreter reads it: a bulk read loses what a filter was decoding when
 * it met bad data (see ascii_layer.h). */
static fz_buffer* joined_contents(fz_context* ctx, pdf_obj* contents)
{
    fz_buffer* all = fz_new_buffer(ctx, 1024);
    fz_stream* part = NULL;
    fz_var(part);
    fz_try(ctx)
    {
        int n = pdf_is_array(ctx, contents) ? pdf_array_len(ctx, contents) : 1;
        for (int i = 0; i < n; ++i) {
            pdf_obj* stream = pdf_is_array(ctx, contents) ? pdf_array_get(ctx, contents, i) : contents;
            if (!pdf_is_stream(ctx, stream)) continue;
            part = pdf_open_stream(ctx, stream);
            int c;
            while ((c = fz_read_byte(ctx, part)) != EOF) fz_append_byte(ctx, all, c);
            fz_append_byte(ctx, all, '\n');
            fz_drop_stream(ctx, part);
            part = NULL;
        }
    }
    fz_catch(ctx)
    {
        fz_drop_stream(ctx, part);
        fz_drop_buffer(ctx, all);
        fz_rethrow(ctx);
    }
    return all;
}

/* Every pair of numbers of the array, a point, through m. */
static void transform_points(fz_context* ctx, pdf_obj* array, fz_matrix m)
{
    int n = pdf_array_len(ctx, array);
    for (int i = 0; i + 1 < n; i += 2) {
        fz_point p = fz_transform_point_xy(pdf_array_get_real(ctx, array, i), pdf_array_get_real(ctx, array, i + 1), m);
        pdf_array_put_drop(ctx, array, i, pdf_new_real(ctx, p.x));
        pdf_array_put_drop(ctx, array, i + 1, pdf_new_real(ctx, p.y));
    }
}

static void transform_box(fz_context* ctx, pdf_obj* dict, pdf_obj* key, fz_matrix m)
{
    pdf_obj* box = pdf_dict_get(ctx, dict, key);
    if (pdf_is_array(ctx, box)) pdf_dict_put_rect(ctx, dict, key, fz_transform_rect(pdf_to_rect(ctx, box), m));
}

/* The annotations' places and shapes in user space, through m. Their
 * appearances are drawn into their rectangles, so they scale with them. */
static void transform_annotations(fz_context* ctx, pdf_obj* page, fz_matrix m)
{
    pdf_obj* annots = pdf_dict_get(ctx, page, PDF_NAME(Annots));
    int n = pdf_array_len(ctx, annots);
    for (int i = 0; i < n; ++i) {
        pdf_obj* annot = pdf_array_get(ctx, annots, i);
        if (!pdf_is_dict(ctx, annot)) continue;
        transform_box(ctx, annot, PDF_NAME(Rect), m);
        transform_points(ctx, pdf_dict_get(ctx, annot, PDF_NAME(QuadPoints)), m);
        transform_points(ctx, pdf_dict_get(ctx, annot, PDF_NAME(Vertices)), m);
        transform_points(ctx, pdf_dict_get(ctx, annot, PDF_NAME(L)), m);
        transform_points(ctx, pdf_dict_gets(ctx, annot, "CL"), m);
        pdf_obj* ink = pdf_dict_get(ctx, annot, PDF_NAME(InkList));
        int strokes = pdf_array_len(ctx, ink);
        for (int k = 0; k < strokes; ++k) transform_points(ctx, pdf_array_get(ctx, ink, k), m);
    }
}

int edit_fit_page(op_call* call, engine_handle* h)
{
    fz_context* ctx = call->ctx;
    int64_t index = -1;
    double width = 0, height = 0;
    if (!wire_get_int(call->request, "page", &index)) return op_fail(call, "the request names no page");
    wire_get_number(call->request, "width", &width);
    wire_get_number(call->request, "height", &height);
    /* 14400 points is the largest page size readers take. */
    if (!(width >= 1 && width <= 14400 && height >= 1 && height <= 14400))
        return op_fail(call, "the new page size must lie between 1 and 14400 points");
    int count = 0, status = 1;
    fz_try(ctx) count = pdf_count_pages(ctx, h->doc);
    fz_catch(ctx) status = op_fail_caught(call);
    if (status != 1) return status;
    if (index < 0 || index >= count) {
        char message[96];
        snprintf(message, sizeof message, "page %lld out of range (the document has %d pages)", (long long)index, count);
        return op_fail(call, message);
    }

    fz_buffer* content = NULL;
    fz_buffer* drawing = NULL;
    pdf_obj* form = NULL;
    pdf_obj* resources = NULL;
    pdf_obj* stream = NULL;
    fz_var(content);
    fz_var(drawing);
    fz_var(form);
    fz_var(resources);
    fz_var(stream);
    fz_try(ctx)
    {
        pdf_obj* page = pdf_lookup_page_obj(ctx, h->doc, (int)index);
        fz_rect box = edit_visible_box(ctx, page);
        float w = box.x1 - box.x0, hgt = box.y1 - box.y0;
        if (!(w > 0 && hgt > 0)) fz_throw(ctx, FZ_ERROR_GENERIC, "page %d has an empty page box", (int)index);
        /* The target is the page as displayed; the new media box is
         * unrotated, like the old one. */
        int rotation = edit_page_rotation(ctx, page);
        int sideways = rotation == 90 || rotation == 270;
        float shown_w = sideways ? hgt : w, shown_h = sideways ? w : hgt;
        float scale = fminf((float)width / shown_w, (float)height / shown_h);
        float new_w = (float)(sideways ? height : width), new_h = (float)(sideways ? width : height);
        fz_matrix m = fz_make_matrix(scale, 0, 0, scale, (new_w - scale * w) / 2 - scale * box.x0,
            (new_h - scale * hgt) / 2 - scale * box.y0);

        /* The old resources, shared as they were; a direct dictionary becomes
         * an object of its own, as the page lets go of it. */
        pdf_obj* old_resources = pdf_dict_get_inheritable(ctx, page, PDF_NAME(Resources));
        if (!pdf_is_dict(ctx, old_resources) || pdf_is_stream(ctx, old_resources))
            resources = pdf_add_object_drop(ctx, h->doc, draw_plain_resources(ctx, h->doc, old_resources));
        else if (pdf_is_indirect(ctx, old_resources)) resources = pdf_keep_obj(ctx, old_resources);
        else resources = pdf_add_object(ctx, h->doc, old_resources);
        content = joined_contents(ctx, pdf_dict_get(ctx, page, PDF_NAME(Contents)));
        form = pdf_new_xobject(ctx, h->doc, box, fz_identity, resources, content);

        drawing = fz_new_buffer(ctx, 96);
        fz_append_printf(ctx, drawing, "q %g 0 0 %g %g %g cm /OrvelPage Do Q\n", m.a, m.d, m.e, m.f);
        stream = pdf_add_stream(ctx, h->doc, drawing, NULL, 0);

        pdf_obj* own = pdf_dict_put_dict(ctx, page, PDF_NAME(Resources), 1);
        pdf_dict_putp(ctx, own, "XObject/OrvelPage", form);
        pdf_dict_put(ctx, page, PDF_NAME(Contents), stream);
        pdf_dict_put_rect(ctx, page, PDF_NAME(MediaBox), fz_make_rect(0, 0, new_w, new_h));
        pdf_dict_del(ctx, page, PDF_NAME(CropBox));
        if (pdf_dict_get_inheritable(ctx, page, PDF_NAME(CropBox)))
            pdf_dict_put_rect(ctx, page, PDF_NAME(CropBox), fz_make_rect(0, 0, new_w, new_h));
        transform_box(ctx, page, PDF_NAME(BleedBox), m);
        transform_box(ctx, page, PDF_NAME(TrimBox), m);
        transform_box(ctx, page, PDF_NAME(ArtBox), m);
        pdf_dict_dels(ctx, page, "Thumb"); /* a picture of the old page */
        transform_annotations(ctx, page, m);
    }
    fz_always(ctx)
    {
        pdf_drop_obj(ctx, stream);
        pdf_drop_obj(ctx, resources);
        pdf_drop_obj(ctx, form);
        fz_drop_buffer(ctx, drawing);
        fz_drop_buffer(ctx, content);
    }
    fz_catch(ctx) status = op_fail_caught(call);
    if (status != 1) return status;
    return op_empty_success(call);
}
