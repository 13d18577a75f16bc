/*
 * Drives MuPDF's content interpreter over a document, page by page, with the caller's operator
 * callbacks receiving what it reads. The page loop hands a page's content to orvel_walk_stream,
 * then its annotation appearances to a callback; callbacks can call orvel_walk_stream again for
 * nested streams. Those nested calls share the walker's resources and depth, which are put back on
 * the way out, even after an error.
 */
#include "convert/content_walk.h"

orvel_content_walker *orvel_new_content_walker(fz_context *ctx, size_t size, pdf_document *doc)
{
    /* The memory comes zeroed, so max_depth is 0 and no stream runs until the caller sets it. */
    orvel_content_walker *w = (orvel_content_walker *)pdf_new_processor(ctx, (int)size);
    w->doc = doc;
    return w;
}

static void restore_caller(fz_context *ctx, orvel_content_walker *w, orvel_walk_restore restore, void *saved)
{
    if (restore)
        restore(ctx, w, saved);
}

/* MuPDF 1.21 takes the resources before the content stream, whatever its
 * header names the parameters. */
void orvel_walk_stream(fz_context *ctx, orvel_content_walker *w, pdf_obj *stream, pdf_obj *res,
    orvel_walk_restore restore, void *saved)
{
    if (!pdf_is_stream(ctx, stream) && !pdf_is_array(ctx, stream)) {
        restore_caller(ctx, w, restore, saved);
        return;
    }
    /* With max_depth 1, page content runs at depth 0, but a form inside it arrives at depth 1 and
       is skipped. */
    if (w->depth >= w->max_depth) {
        if (w->must_see_all)
            w->incomplete = 1;
        restore_caller(ctx, w, restore, saved);
        return;
    }
    int indirect = pdf_is_indirect(ctx, stream);
    /* A mark already present belongs to an outer run of this stream, so this path returns without
       clearing it. */
    if (indirect && pdf_mark_obj(ctx, stream)) {
        restore_caller(ctx, w, restore, saved);
        return;
    }
    pdf_obj *saved_res = w->res;
    w->res = res;
    w->depth++;
    fz_try(ctx)
        pdf_process_contents(ctx, &w->super, w->doc, res, stream, w->cookie);
    /* Runs before the catch below, so a rethrown error leaves the walker as the caller had it. */
    fz_always(ctx) {
        w->depth--;
        w->res = saved_res;
        restore_caller(ctx, w, restore, saved);
        if (indirect)
            pdf_unmark_obj(ctx, stream);
    }
    fz_catch(ctx) {
        int code = fz_caught(ctx);
        if (!w->must_see_all || code == FZ_ERROR_ABORT || code == FZ_ERROR_MEMORY)
            fz_rethrow(ctx);
        /* Content MuPDF cannot run: the user cannot know what it draws. */
        w->incomplete = 1;
    }
}

static void start(fz_context *ctx, orvel_content_walker *w)
{
    if (w->start)
        w->start(ctx, w);
}

static void walk_annotations(fz_context *ctx, orvel_content_walker *w, pdf_obj *page)
{
    if (!w->appearance)
        return;
    pdf_obj *annots = pdf_dict_get(ctx, page, PDF_NAME(Annots));
    int n = pdf_array_len(ctx, annots);
    for (int i = 0; i < n; i++) {
        pdf_obj *annot = pdf_array_get(ctx, annots, i);
        pdf_obj *ap = pdf_dict_get(ctx, annot, PDF_NAME(AP));
        pdf_obj *kinds[3] = {PDF_NAME(N), PDF_NAME(R), PDF_NAME(D)};
        for (int k = 0; k < 3; k++) {
            pdf_obj *app = pdf_dict_get(ctx, ap, kinds[k]);
            if (pdf_is_stream(ctx, app)) {
                start(ctx, w);
                w->appearance(ctx, w, annot, app);
            } else {
                /* Not a stream, so a dictionary of states, such as a checkbox's on and off looks;
                   a missing entry has length 0. */
                int states = pdf_dict_len(ctx, app);
                for (int st = 0; st < states; st++) {
                    start(ctx, w);
                    w->appearance(ctx, w, annot, pdf_dict_get_val(ctx, app, st));
                }
            }
        }
    }
}

void orvel_walk_pages(fz_context *ctx, orvel_content_walker *w, const volatile int *abort_flag)
{
    int pages = pdf_count_pages(ctx, w->doc);
    for (int i = 0; i < pages && !w->incomplete; i++) {
        if (abort_flag && *abort_flag)
            fz_throw(ctx, FZ_ERROR_ABORT, "cancelled");
        pdf_obj *page = pdf_lookup_page_obj(ctx, w->doc, i);
        /* Resources may sit on a parent node of the page tree. */
        pdf_obj *res = pdf_dict_get_inheritable(ctx, page, PDF_NAME(Resources));
        start(ctx, w);
        orvel_walk_stream(ctx, w, pdf_dict_get(ctx, page, PDF_NAME(Contents)), res, NULL, NULL);
        walk_annotations(ctx, w, page);
    }
}
