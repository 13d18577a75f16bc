/*
 * One walk over what a PDF's pages draw: each page's content, then every
 * appearance stream of its annotations, with nested streams (forms, pattern
 * cells, soft-mask groups) run by the user's operator callbacks through
 * orvel_walk_stream. The walker keeps the resources of the stream being run,
 * the nesting depth, and a visited mark on each stream while it runs, so a
 * stream never runs inside itself.
 *
 * A user extends orvel_content_walker (first member) and sets MuPDF's
 * operator callbacks on its processor. Lane thread only, like every MuPDF
 * call of a document; MuPDF errors propagate as fz_throw.
 */
#ifndef ORVEL_CONVERT_CONTENT_WALK_H
#define ORVEL_CONVERT_CONTENT_WALK_H

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>
#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct orvel_content_walker orvel_content_walker;

struct orvel_content_walker {
    pdf_processor super;
    pdf_document *doc;
    /* Resources of the stream being run. */
    pdf_obj *res;
    /* Streams running one inside another; the page's content counts. */
    int depth;
    /* Deeper streams are not run. */
    int max_depth;
    /* When set, content the walk cannot follow (nested too deep, or failing
     * to run) sets incomplete instead of being skipped or throwing. */
    int must_see_all;
    /* Some content went unseen; set by the walker or the user. The walk
     * stops before the next page. */
    int incomplete;
    /* Optional: resets the user's state before each page's content and
     * before each annotation appearance, which start afresh. */
    void (*start)(fz_context *ctx, orvel_content_walker *w);
    /* Each appearance stream (or state's value) of each annotation. */
    void (*appearance)(fz_context *ctx, orvel_content_walker *w, pdf_obj *annot, pdf_obj *app);
    /* Optional: counts what MuPDF skipped as it ran the content (errors). */
    fz_cookie *cookie;
};

/* Called when a stream given to orvel_walk_stream is done, however it ended
 * (run, skipped or failed), with the state the caller saved. Must not throw. */
typedef void (*orvel_walk_restore)(fz_context *ctx, orvel_content_walker *w, void *saved);

/* A zeroed walker of size bytes (the user's struct) over doc. Release with
 * pdf_drop_processor(ctx, &w->super). */
orvel_content_walker *orvel_new_content_walker(fz_context *ctx, size_t size, pdf_document *doc);

/* Runs one content stream (or array of streams) with its resources through
 * the walker's callbacks. Skipped when it is neither, is already running, or
 * would be nested deeper than max_depth. restore (may be NULL) runs last. */
void orvel_walk_stream(fz_context *ctx, orvel_content_walker *w, pdf_obj *stream, pdf_obj *res,
    orvel_walk_restore restore, void *saved);

/* Walks every page in order: the page's content, then its annotations'
 * appearances. abort_flag (may be NULL) is polled before each
 * page and throws FZ_ERROR_ABORT when set. */
void orvel_walk_pages(fz_context *ctx, orvel_content_walker *w, const volatile int *abort_flag);

#ifdef __cplusplus
}
#endif

#endif
