/*
 * The last page of a save's output drawn as small as the application's own
 * check of a written file draws it (at most 32 by 48 pixels), so that check
 * can rely on this one: the page's content and images must decode. Its text
 * is not laid out (see textless_run.h).
 */
#ifndef ORVEL_ENGINE_SAVE_LAST_PAGE_H
#define ORVEL_ENGINE_SAVE_LAST_PAGE_H

#include "engine.h"
#include "lane_helper.h"
#include "save_check.h"
#include "temp_output.h"

/* The last page of doc, an output written from the document from (NULL:
 * none to compare with), must draw, or fail as from's own last page does;
 * with expect (NULL: none), a last page that copies the source editor's
 * page (see save_expect) has its content drawn from that page. An image of
 * that page whose stream, masks and colour space are byte-identical copies
 * of the image under its name on the page it was written from (the source
 * editor's page, else from's last page) is not decoded: it decodes as it
 * does there. */
void save_draw_last_page(fz_context* ctx, engine_job* job, pdf_document* doc, pdf_document* from,
                         const save_expect* expect);

/* The last page of a written output drawn as save_draw_last_page draws
 * it, on a thread of its own while the lane packs that output into object
 * streams (see save.c), from a document and a MuPDF context of the
 * helper's own. Loading the page's fonts was half of a small file's save.
 * Where it fails in any way, the save is made again with the page drawn on
 * the lane, under the lane's own guards, so what fails, and the words it
 * fails with, are as before. */
/* The fingerprints (page_graph_object_drawn) of the images of a page's
 * resources by their names, at most SAVE_COPIED_IMAGES_MAX of them. */
enum { SAVE_COPIED_IMAGES_MAX = 16 };
typedef struct save_image_prints {
    int count;
    char names[SAVE_COPIED_IMAGES_MAX][64];
    uint64_t prints[SAVE_COPIED_IMAGES_MAX];
} save_image_prints;

/* The prints of the images page (of doc) names in its resources; those
 * that cannot be read and names of 64 bytes or more are left out. */
void save_image_prints_take(fz_context* ctx, engine_job* job, pdf_document* doc, pdf_obj* page,
                            save_image_prints* prints);

typedef struct draw_helper {
    lane_helper base;
    const temp_output* output; /* read through a descriptor of its own */
    const char* password;
    /* The images of the page the output's last page was written from,
     * taken on the lane: those the last page copies are not decoded. */
    save_image_prints theirs;
} draw_helper;

/* Starts drawing the last page of output (copy, opened on the lane; from
 * as for save_draw_last_page) on a helper; 0 when it did not start (the
 * caller draws it itself). Not for a page whose content is drawn from the
 * source editor's page (see save_expect), which only the lane may read. */
int draw_helper_start(fz_context* ctx, engine_job* job, pdf_document* copy, const temp_output* output,
                      pdf_document* from, const save_expect* expect, draw_helper* h);
/* Waits for the helper, at most one page's budget (then it is stopped);
 * 1 when the page drew. Never leaves the thread running. */
int draw_helper_join(engine_job* job, draw_helper* h);

#endif
