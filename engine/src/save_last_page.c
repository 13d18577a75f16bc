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

/* Images of the drawn page that need not decode: each one's stream (with
 * its masks and colour space) is a byte-identical copy of the image the
 * page it was written from draws under the same name, so it decodes as it
 * does there, where a failure is no damage the save did (see
 * fails_in_source). Decoding a photo was most of a large copy's check (a
 * progressive JPEG holds every coefficient in memory at any scale). The
 * images still load (their dictionaries and colour spaces are read); they
 * are only not drawn. */
typedef struct copied_images {
    int all; /* every image of the content (the source page itself) */
    int count;
    fz_image* images[SAVE_COPIED_IMAGES_MAX];
} copied_images;

/* The draw device's own image calls and the images they leave out, of the
 * one check drawn on this thread. */
static _Thread_local struct {
    const copied_images* copied;
    void (*fill_image)(fz_context*, fz_device*, fz_image*, fz_matrix, float, fz_color_params);
    void (*fill_image_mask)(fz_context*, fz_device*, fz_image*, fz_matrix, fz_colorspace*, const float*, float,
                            fz_color_params);
} t_draw;

static int image_copied(const fz_image* image)
{
    const copied_images* c = t_draw.copied;
    if (!c)
        return 0;
    if (c->all)
        return 1;
    for (int i = 0; i < c->count; ++i)
        if (c->images[i] == image)
            return 1;
    return 0;
}

static void fill_image_unless_copied(fz_context* ctx, fz_device* dev, fz_image* image, fz_matrix ctm, float alpha,
                                     fz_color_params params)
{
    if (!image_copied(image))
        t_draw.fill_image(ctx, dev, image, ctm, alpha, params);
}

static void fill_image_mask_unless_copied(fz_context* ctx, fz_device* dev, fz_image* image, fz_matrix ctm,
                                          fz_colorspace* cs, const float* color, float alpha, fz_color_params params)
{
    if (!image_copied(image))
        t_draw.fill_image_mask(ctx, dev, image, ctm, cs, color, alpha, params);
}

/* glyphless_draw_device that leaves out the images of copied (until
 * copied_images_drop). */
static fz_device* copied_draw_device(fz_context* ctx, fz_matrix ctm, fz_pixmap* pix, const copied_images* copied)
{
    fz_device* dev = glyphless_draw_device(ctx, ctm, pix);
    if (!copied || (!copied->all && !copied->count))
        return dev;
    t_draw.copied = copied;
    t_draw.fill_image = dev->fill_image;
    t_draw.fill_image_mask = dev->fill_image_mask;
    dev->fill_image = fill_image_unless_copied;
    dev->fill_image_mask = fill_image_mask_unless_copied;
    return dev;
}

static void copied_images_drop(fz_context* ctx, copied_images* copied)
{
    t_draw.copied = NULL;
    for (int i = 0; i < copied->count; ++i)
        fz_drop_image(ctx, copied->images[i]);
    copied->count = 0;
}

static pdf_obj* page_xobjects(fz_context* ctx, pdf_obj* page)
{
    return pdf_dict_get(ctx, pdf_dict_get_inheritable(ctx, page, PDF_NAME(Resources)), PDF_NAME(XObject));
}

static int is_image(fz_context* ctx, pdf_obj* obj)
{
    return pdf_is_stream(ctx, obj) && pdf_name_eq(ctx, pdf_dict_get(ctx, obj, PDF_NAME(Subtype)), PDF_NAME(Image));
}

/* save_image_prints_take, with the streams spill set aside (NULL: none)
 * counted by the bytes their save writes (page_graph_object_written). */
static void image_prints_take(fz_context* ctx, engine_job* job, pdf_document* doc, pdf_obj* page,
                              const stream_spill* spill, save_image_prints* prints)
{
    memset(prints, 0, sizeof *prints);
    pdf_obj* xobjects = page_xobjects(ctx, page);
    int n = pdf_dict_len(ctx, xobjects);
    for (int i = 0; i < n && prints->count < SAVE_COPIED_IMAGES_MAX; ++i) {
        const char* name = pdf_to_name(ctx, pdf_dict_get_key(ctx, xobjects, i));
        pdf_obj* image = pdf_dict_get_val(ctx, xobjects, i);
        if (strlen(name) >= sizeof prints->names[0] || !is_image(ctx, image))
            continue;
        uint64_t print = spill ? page_graph_object_written(ctx, job, doc, image, spill)
                               : page_graph_object_drawn(ctx, job, doc, image);
        if (!print)
            continue;
        fz_strlcpy(prints->names[prints->count], name, sizeof prints->names[0]);
        prints->prints[prints->count++] = print;
    }
}

void save_image_prints_take(fz_context* ctx, engine_job* job, pdf_document* doc, pdf_obj* page,
                            save_image_prints* prints)
{
    image_prints_take(ctx, job, doc, page, NULL, prints);
}

/* The images of page (of doc) whose prints are among theirs, loaded. */
static void copied_images_take(fz_context* ctx, engine_job* job, pdf_document* doc, pdf_obj* page,
                               const save_image_prints* theirs, copied_images* copied)
{
    memset(copied, 0, sizeof *copied);
    pdf_obj* xobjects = page_xobjects(ctx, page);
    for (int i = 0; i < theirs->count; ++i) {
        pdf_obj* image = pdf_dict_gets(ctx, xobjects, theirs->names[i]);
        if (!is_image(ctx, image) || page_graph_object_drawn(ctx, job, doc, image) != theirs->prints[i])
            continue;
        fz_image* loaded = NULL;
        fz_var(loaded);
        fz_try(ctx) loaded = pdf_load_image(ctx, doc, image);
        fz_catch(ctx)
        {
            if (fz_caught(ctx) == FZ_ERROR_ABORT || fz_caught(ctx) == FZ_ERROR_MEMORY
                || (job && save_caught_is_final(ctx, job)))
                fz_rethrow(ctx);
            /* The draw meets it and says why. */
            continue;
        }
        copied->images[copied->count++] = loaded;
    }
}

/* The prints of the images of the page doc's last page was written from:
 * the source editor's page it copies (see save_expect), else from's last
 * page, else the stubbed document's last page, its images set aside in
 * the sources they are written from counted by those bytes (a merge's
 * photos: decoding one was most of the check); none without any. */
static void written_from_prints(fz_context* ctx, engine_job* job, pdf_document* from, const save_expect* expect,
                                save_image_prints* prints)
{
    memset(prints, 0, sizeof *prints);
    if (expect && expect->source)
        save_image_prints_take(ctx, job, expect->source, pdf_lookup_page_obj(ctx, expect->source, expect->source_page),
                               prints);
    else if (from)
        save_image_prints_take(ctx, job, from, pdf_lookup_page_obj(ctx, from, pdf_count_pages(ctx, from) - 1), prints);
    else if (expect && expect->stubbed && expect->spill)
        image_prints_take(ctx, job, expect->stubbed,
                          pdf_lookup_page_obj(ctx, expect->stubbed, pdf_count_pages(ctx, expect->stubbed) - 1),
                          expect->spill, prints);
}

/* Draws the last page of doc as save_draw_last_page does and throws what the
 * drawing throws; from and expect (NULL: none) say what it was written from:
 * the content of a page that copies the source editor's page is drawn from
 * that page, and the images copied from the page it was written from are
 * not decoded (see copied_images). */
static void run_last_page(fz_context* ctx, engine_job* job, pdf_document* doc, pdf_document* from,
                          const save_expect* expect)
{
    fz_page* page = NULL;
    fz_page* original = NULL;
    fz_pixmap* pix = NULL;
    fz_device* dev = NULL;
    copied_images images;
    memset(&images, 0, sizeof images);
    fz_var(page);
    fz_var(original);
    fz_var(pix);
    fz_var(dev);
    fz_try(ctx)
    {
        int last = pdf_count_pages(ctx, doc) - 1;
        pdf_obj* obj = pdf_lookup_page_obj(ctx, doc, last);
        /* Loading the fonts of a byte-identical copy of the source page
         * again in every part of a split was most of the split's time; the
         * source's page draws the same content with them loaded once. */
        int copied =
            expect && expect->drawn && expect->source && page_graph_drawn(ctx, job, doc, obj, NULL) == expect->drawn;
        if (copied) {
            /* Its images too are the source's, byte for byte. */
            images.all = 1;
        } else if (from || (expect && (expect->source || expect->stubbed))) {
            save_image_prints theirs;
            written_from_prints(ctx, job, from, expect, &theirs);
            copied_images_take(ctx, job, doc, obj, &theirs, &images);
        }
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
        if (!copied && !images.count) {
            dev = glyphless_draw_device(ctx, ctm, pix);
            engine_run_page_textless(ctx, job, page, dev);
        } else if (!copied) {
            dev = copied_draw_device(ctx, ctm, pix, &images);
            engine_run_page_contents_textless(ctx, job, page, dev);
            fz_drop_device(ctx, dev);
            dev = NULL;
            /* The annotations' own images are drawn. */
            dev = glyphless_draw_device(ctx, ctm, pix);
            engine_run_page_annots(ctx, job, page, dev);
        } else {
            dev = glyphless_draw_device(ctx, ctm, pix);
            engine_run_page_annots(ctx, job, page, dev);
            fz_drop_device(ctx, dev);
            dev = NULL;
            dev = copied_draw_device(ctx, ctm, pix, &images);
            original = fz_load_page(ctx, (fz_document*)expect->source, expect->source_page);
            engine_run_page_contents_textless(ctx, job, original, dev);
        }
    }
    fz_always(ctx)
    {
        fz_drop_device(ctx, dev);
        copied_images_drop(ctx, &images);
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
    fz_try(ctx) run_last_page(ctx, job, from, NULL, NULL);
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
    fz_try(ctx) run_last_page(ctx, job, doc, from, expect);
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
    copied_images images;
    memset(&images, 0, sizeof images);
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
        const int last = pdf_count_pages(ctx, doc) - 1;
        if (h->theirs.count)
            copied_images_take(ctx, NULL, doc, pdf_lookup_page_obj(ctx, doc, last), &h->theirs, &images);
        page = fz_load_page(ctx, (fz_document*)doc, last);
        fz_rect bounds = fz_bound_page(ctx, page);
        float w = bounds.x1 - bounds.x0, hgt = bounds.y1 - bounds.y0;
        if (w <= 0 || hgt <= 0)
            fz_throw(ctx, FZ_ERROR_GENERIC, "no area");
        float scale = fminf(32 / w, 48 / hgt);
        fz_matrix ctm = fz_pre_translate(fz_scale(scale, scale), -bounds.x0, -bounds.y0);
        pix = fz_new_pixmap(ctx, fz_device_rgb(ctx), 32, 48, NULL, 0);
        fz_clear_pixmap_with_value(ctx, pix, 255);
        if (!images.count) {
            dev = glyphless_draw_device(ctx, ctm, pix);
            textless_run_page(ctx, page, dev, &h->base.cookie);
        } else {
            dev = copied_draw_device(ctx, ctm, pix, &images);
            textless_run_contents(ctx, page, dev, &h->base.cookie);
            fz_close_device(ctx, dev);
            fz_drop_device(ctx, dev);
            dev = NULL;
            dev = glyphless_draw_device(ctx, ctm, pix);
            fz_run_page_annots(ctx, page, dev, fz_identity, &h->base.cookie);
            fz_run_page_widgets(ctx, page, dev, fz_identity, &h->base.cookie);
        }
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
        copied_images_drop(ctx, &images);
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
                      pdf_document* from, const save_expect* expect, draw_helper* h)
{
    memset(h, 0, sizeof *h);
    h->base.budget = engine_current_budget();
    if (!h->base.budget)
        return 0;
    if (expect->drawn && expect->source
        && page_graph_drawn(ctx, job, copy, pdf_lookup_page_obj(ctx, copy, pdf_count_pages(ctx, copy) - 1), NULL)
            == expect->drawn)
        return 0;
    /* Only the lane reads the documents the output was written from. */
    written_from_prints(ctx, job, from, expect, &h->theirs);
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
