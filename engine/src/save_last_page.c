#include "save_last_page.h"

#include <math.h>
#include <string.h>

#include "page_graph.h"
#include "textless_run.h"

static fz_device* glyphless_draw_device(fz_context* ctx, fz_matrix ctm, fz_pixmap* pix)
{
    fz_device* dev = fz_new_draw_device(ctx, ctm, pix);
    /* Glyphs are not drawn: a glyph that does not draw is only a warning
     * to MuPDF, so drawing them proved nothing, and at this size it was
     * much of the time a split spends on each part. The fonts still load
     * and the images still decode. */
    dev->fill_text = NULL;
    dev->stroke_text = NULL;
    return dev;
}

/* Draws the last page of doc as save_draw_last_page does and throws what the
 * drawing throws; with expect (NULL: none), the content of a page that
 * copies the source editor's page is drawn from that page. */
static void run_last_page(fz_context* ctx, engine_job* job, pdf_document* doc, const save_expect* expect)
{
    fz_page* page = NULL;
    fz_page* original = NULL;
    fz_pixmap* pix = NULL;
    fz_device* dev = NULL;
    fz_var(page);
    fz_var(original);
    fz_var(pix);
    fz_var(dev);
    fz_try(ctx)
    {
        int last = pdf_count_pages(ctx, doc) - 1;
        /* Loading the fonts of a byte-identical copy of the source page
         * again in every part of a split was most of the split's time; the
         * source's page draws the same content with them loaded once. */
        int copied = expect && expect->drawn && expect->source
            && page_graph_drawn(ctx, job, doc, pdf_lookup_page_obj(ctx, doc, last), NULL) == expect->drawn;
        page = fz_load_page(ctx, (fz_document*)doc, last);
        fz_rect bounds = fz_bound_page(ctx, page);
        float w = bounds.x1 - bounds.x0, h = bounds.y1 - bounds.y0;
        if (w <= 0 || h <= 0)
            fz_throw(ctx, FZ_ERROR_GENERIC, "it has no area");
        /* The page fitted into a 32 by 48 pixmap from its top-left corner. */
        float scale = fminf(32 / w, 48 / h);
        fz_matrix ctm = fz_pre_translate(fz_scale(scale, scale), -bounds.x0, -bounds.y0);
        pix = fz_new_pixmap(ctx, fz_device_rgb(ctx), 32, 48, NULL, 0);
        fz_clear_pixmap_with_value(ctx, pix, 255);
        dev = glyphless_draw_device(ctx, ctm, pix);
        if (!copied) {
            engine_run_page_textless(ctx, job, page, dev);
        } else {
            engine_run_page_annots(ctx, job, page, dev);
            fz_drop_device(ctx, dev);
            dev = NULL;
            dev = glyphless_draw_device(ctx, ctm, pix);
            original = fz_load_page(ctx, (fz_document*)expect->source, expect->source_page);
            engine_run_page_contents_textless(ctx, job, original, dev);
        }
    }
    fz_always(ctx)
    {
        fz_drop_device(ctx, dev);
        fz_drop_pixmap(ctx, pix);
        fz_drop_page(ctx, original);
        fz_drop_page(ctx, page);
    }
    fz_catch(ctx) fz_rethrow(ctx);
}

/* 1 when the last page of from, the document an output was written from,
 * fails to draw in the words why too: what fails there is no damage the
 * save did. A repair it set off counts as no: it drops the changes the
 * output has. */
static int fails_in_source(fz_context* ctx, engine_job* job, pdf_document* from, const char* why)
{
    const int repaired = from->repair_attempted;
    int alike = 0;
    fz_var(alike);
    fz_try(ctx) run_last_page(ctx, job, from, NULL);
    fz_catch(ctx)
    {
        if (save_caught_is_final(ctx, job))
            fz_rethrow(ctx);
        alike = strcmp(engine_caught_text(ctx, job), why) == 0;
    }
    return alike && from->repair_attempted == repaired;
}

void save_draw_last_page(fz_context* ctx, engine_job* job, pdf_document* doc, pdf_document* from,
                         const save_expect* expect)
{
    char why[256];
    int failed = 0;
    fz_var(failed);
    fz_try(ctx) run_last_page(ctx, job, doc, expect);
    fz_catch(ctx)
    {
        if (save_caught_is_final(ctx, job))
            fz_rethrow(ctx);
        fz_strlcpy(why, engine_caught_text(ctx, job), sizeof why);
        failed = 1;
    }
    if (!failed || (from && fails_in_source(ctx, job, from, why)))
        return;
    fz_throw(ctx, FZ_ERROR_GENERIC, "the last page of the saved document does not draw (%s)", why);
}

static void* draw_helper_main(void* arg)
{
    draw_helper* h = arg;
    fz_context* ctx = lane_helper_begin(&h->base);
    if (!ctx)
        return NULL;
    pdf_document* doc = NULL;
    fz_stream* stm = NULL;
    fz_page* page = NULL;
    fz_pixmap* pix = NULL;
    fz_device* dev = NULL;
    fz_var(doc);
    fz_var(stm);
    fz_var(page);
    fz_var(pix);
    fz_var(dev);
    fz_try(ctx)
    {
        stm = temp_output_open(ctx, h->output);
        doc = pdf_open_document_with_stream(ctx, stm);
        if (pdf_needs_password(ctx, doc) && !pdf_authenticate_password(ctx, doc, h->password ? h->password : ""))
            fz_throw(ctx, FZ_ERROR_GENERIC, "password");
        page = fz_load_page(ctx, (fz_document*)doc, pdf_count_pages(ctx, doc) - 1);
        fz_rect bounds = fz_bound_page(ctx, page);
        float w = bounds.x1 - bounds.x0, hgt = bounds.y1 - bounds.y0;
        if (w <= 0 || hgt <= 0)
            fz_throw(ctx, FZ_ERROR_GENERIC, "no area");
        float scale = fminf(32 / w, 48 / hgt);
        fz_matrix ctm = fz_pre_translate(fz_scale(scale, scale), -bounds.x0, -bounds.y0);
        pix = fz_new_pixmap(ctx, fz_device_rgb(ctx), 32, 48, NULL, 0);
        fz_clear_pixmap_with_value(ctx, pix, 255);
        dev = glyphless_draw_device(ctx, ctm, pix);
        textless_run_page(ctx, page, dev, &h->base.cookie);
        fz_close_device(ctx, dev);
        /* What MuPDF skipped for want of memory counts as a failure on the
         * lane (see engine_run_page): the lane decides. */
        if (h->base.cookie.errors > 0 && engine_budget_refused())
            fz_throw(ctx, FZ_ERROR_GENERIC, "memory");
        if (h->base.cookie.abort)
            fz_throw(ctx, FZ_ERROR_GENERIC, "stopped");
    }
    fz_always(ctx)
    {
        fz_drop_device(ctx, dev);
        fz_drop_pixmap(ctx, pix);
        fz_drop_page(ctx, page);
        pdf_drop_document(ctx, doc);
        fz_drop_stream(ctx, stm);
    }
    fz_catch(ctx) h->base.failed = 1;
    lane_helper_end(&h->base, ctx);
    return NULL;
}

int draw_helper_start(fz_context* ctx, engine_job* job, pdf_document* copy, const temp_output* output,
                      const save_expect* expect, draw_helper* h)
{
    memset(h, 0, sizeof *h);
    h->base.budget = engine_current_budget();
    if (!h->base.budget)
        return 0;
    if (expect->drawn && expect->source
        && page_graph_drawn(ctx, job, copy, pdf_lookup_page_obj(ctx, copy, pdf_count_pages(ctx, copy) - 1), NULL)
            == expect->drawn)
        return 0;
    h->output = output;
    h->password = expect->password;
    h->base.running = lane_helper_start(&h->base.thread, draw_helper_main, h);
    return h->base.running;
}

int draw_helper_join(engine_job* job, draw_helper* h)
{
    if (!h->base.running)
        return 0;
    lane_helper_join(job, &h->base);
    return !h->base.failed;
}
