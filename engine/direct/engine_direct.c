/*
 * Opens a PDF from memory with MuPDF, then counts its pages, renders one to PNG or extracts its
 * text. One handle owns the context and the document from open to close. Rendering and extraction
 * do the full work but return just the size of the result, which is freed before they return.
 * MuPDF errors end inside the call as NULL or 0.
 */
#include "engine_direct.h"

#include <math.h>
#include <mupdf/fitz.h>
#include <mupdf/pdf.h>
#include <stdlib.h>

struct engine_direct {
    fz_context* ctx;
    fz_document* doc;
};

static void quiet(void* user, const char* message)
{
    (void)user;
    (void)message;
}

engine_direct* engine_direct_open(const unsigned char* data, size_t length)
{
    engine_direct* d = calloc(1, sizeof *d);
    if (!d) return NULL;
    /* No lock functions are given, so threads must not share the context; its store of cached
       resources is capped at 256 << 20 bytes, 256 MiB. */
    d->ctx = fz_new_context(NULL, NULL, 256 << 20);
    if (!d->ctx) {
        free(d);
        return NULL;
    }
    fz_set_warning_callback(d->ctx, quiet, NULL);
    fz_set_error_callback(d->ctx, quiet, NULL);
    fz_stream* stm = NULL;
    /* fz_try is built on setjmp: a local changed inside it needs fz_var, or its value after an
       error is undefined. */
    fz_var(stm);
    fz_var(d);
    fz_try(d->ctx)
    {
        stm = fz_open_memory(d->ctx, data, length);
        d->doc = (fz_document*)pdf_open_document_with_stream(d->ctx, stm);
    }
    /* The document keeps its own reference to the stream, so this one is dropped on success too. */
    fz_always(d->ctx) fz_drop_stream(d->ctx, stm);
    fz_catch(d->ctx)
    {
        fz_drop_context(d->ctx);
        free(d);
        return NULL;
    }
    return d;
}

int engine_direct_page_count(engine_direct* d)
{
    int n = 0;
    fz_var(n);
    fz_try(d->ctx) n = fz_count_pages(d->ctx, d->doc);
    fz_catch(d->ctx) n = 0;
    return n;
}

size_t engine_direct_render_png(engine_direct* d, int index, int max_width, int max_height)
{
    fz_context* ctx = d->ctx;
    fz_page* page = NULL;
    fz_pixmap* pix = NULL;
    fz_device* dev = NULL;
    fz_buffer* png = NULL;
    size_t size = 0;
    fz_var(size);
    fz_var(page);
    fz_var(pix);
    fz_var(dev);
    fz_var(png);
    fz_try(ctx)
    {
        page = fz_load_page(ctx, d->doc, index);
        fz_rect bounds = fz_bound_page(ctx, page);
        /* The smaller ratio keeps both sides within the limits: a 600 by 800 page for 300 by 200
           gets min(0.5, 0.25) = 0.25, so 150 by 200. */
        float scale = fminf(max_width / (bounds.x1 - bounds.x0), max_height / (bounds.y1 - bounds.y0));
        fz_matrix ctm = fz_scale(scale, scale);
        pix = fz_new_pixmap_with_bbox(ctx, fz_device_rgb(ctx), fz_round_rect(fz_transform_rect(bounds, ctm)), NULL, 0);
        fz_clear_pixmap_with_value(ctx, pix, 255);
        dev = fz_new_draw_device(ctx, ctm, pix);
        fz_run_page(ctx, page, dev, fz_identity, NULL);
        /* Closing finishes pending drawing, so it comes before the pixmap is encoded. */
        fz_close_device(ctx, dev);
        png = fz_new_buffer_from_pixmap_as_png(ctx, pix, fz_default_color_params);
        size = fz_buffer_storage(ctx, png, NULL);
    }
    fz_always(ctx)
    {
        fz_drop_buffer(ctx, png);
        fz_drop_device(ctx, dev);
        fz_drop_pixmap(ctx, pix);
        fz_drop_page(ctx, page);
    }
    fz_catch(ctx) size = 0;
    return size;
}

size_t engine_direct_extract_text(engine_direct* d, int index)
{
    fz_context* ctx = d->ctx;
    fz_page* page = NULL;
    fz_stext_page* text = NULL;
    fz_buffer* buffer = NULL;
    size_t size = 0;
    fz_var(size);
    fz_var(page);
    fz_var(text);
    fz_var(buffer);
    fz_try(ctx)
    {
        page = fz_load_page(ctx, d->doc, index);
        text = fz_new_stext_page_from_page(ctx, page, NULL);
        buffer = fz_new_buffer_from_stext_page(ctx, text);
        size = fz_buffer_storage(ctx, buffer, NULL);
    }
    fz_always(ctx)
    {
        fz_drop_buffer(ctx, buffer);
        fz_drop_stext_page(ctx, text);
        fz_drop_page(ctx, page);
    }
    fz_catch(ctx) size = 0;
    return size;
}

void engine_direct_close(engine_direct* d)
{
    if (!d) return;
    /* The document goes first, as dropping it still needs the context. */
    fz_drop_document(d->ctx, d->doc);
    fz_drop_context(d->ctx);
    free(d);
}
