/*
 * The check of a save's output, opened again before it reaches the sink:
 * its page tree, page count and encryption state, each page's turn, boxes
 * and content as the document had them before the write and, where asked,
 * the text of an earlier checked output (a hash of each glyph's character
 * and place, in the order the page draws them). The text is also read
 * beside the lane, on helper threads.
 */
#ifndef ORVEL_ENGINE_SAVE_CHECK_H
#define ORVEL_ENGINE_SAVE_CHECK_H

#include "engine.h"
#include "lane_helper.h"
#include "stream_spill.h"
#include "temp_output.h"

/* What a save's output must have (see save_reopen_checked). */
typedef struct save_expect {
    int pages;
    int encrypted;
    const char* password;
    /* A hash of each page's extracted text, when the output must keep the
     * text of an earlier checked output (NULL: not compared). */
    uint64_t* text;
    /* 1: the output's last page must also draw (see save_draw_last_page). */
    int draw_last;
    /* What each page of the output must have as the document had it before
     * the save (NULL: not compared); see page_print in save_check.c. */
    struct page_print* prints;
    /* The document's repair_attempted when the save began: a repair during
     * the save rereads the file and drops every change made before it. */
    int repaired;
    /* Streams set aside while pages were copied in (NULL: none); the written
     * file gets their data back before it is checked. */
    stream_spill* spill;
    /* With draw_last: the fingerprint (page_graph_drawn) of the page of
     * source (an open editor's document) that the output's last page
     * copies, 0 when none. A last page that has it is a byte-identical copy
     * of what that page's content draws with: its content is drawn from
     * source, whose fonts stay loaded from one part of a split to the next
     * (its images, copies too, are not decoded), and its own annotations
     * and fields from the output. */
    uint64_t drawn;
    pdf_document* source;
    int source_page;
    /* The document prints were taken of, for the decoded content of a page
     * whose print holds only its stored bytes (see page_print in
     * save_check.c). */
    pdf_document* printed;
    /* The document written, when its streams set aside in spill stand as
     * stubs (its data is then no document to draw from): the images of its
     * last page whose stubs read a source still open are compared by the
     * bytes written from there (see save_draw_last_page). NULL: none. */
    pdf_document* stubbed;
} save_expect;

/* The text hash of a page whose text does not extract: not compared. */
enum { TEXT_UNKNOWN = 0 };

/* The prints of the document's pages before it is written, for
 * save_expect.prints (see page_print in save_check.c); the caller frees
 * them. */
struct page_print* save_page_prints(fz_context* ctx, engine_job* job, pdf_document* doc, int pages);

/* Takes the decoded content of each page whose print holds only its stored
 * bytes, from doc (the document the prints were taken of), so that the
 * checks after it compare with those and no longer read doc: it may go, and
 * save_expect.printed with it. */
void save_prints_take_content(fz_context* ctx, engine_job* job, struct page_print* prints, pdf_document* doc,
                              int pages);
/* The same from output, a written file whose checked pages have the content
 * of the document the prints were taken of (save_reopen_checked compared
 * them), for a document that went before its content was taken; pages
 * whose print has it already are left alone. */
void save_prints_take_output_content(fz_context* ctx, engine_job* job, struct page_print* prints,
                                     const temp_output* output, const char* password, int pages);

/* Opens a written file again and checks it against expect; throws with a
 * text that says what differs. Returns the opened document. */
pdf_document* save_reopen_checked(fz_context* ctx, engine_job* job, const temp_output* output,
                                  const save_expect* expect);

/* The text hashes of every page of a written output, read from a document
 * of its own so that nothing extraction adds reaches a later write. */
uint64_t* save_text_of_output(fz_context* ctx, engine_job* job, const temp_output* output, const char* password);

/* The text hashes of a written output taken on a thread of their own while
 * the lane goes on with the save (the deep clean and qpdf pass), from a
 * document and a MuPDF context of the helper's own. */
typedef struct text_helper {
    lane_helper base; /* failed: also no document, another page count, or stopped */
    const temp_output* output; /* read through a descriptor of its own */
    const char* password;
    engine_job* job;
    int pages;
    int from; /* the first page hashed; the pages before it stay 0 */
    int to; /* the page after the last one hashed; the pages from it stay 0 */
    /* NULL, or a counter the helper takes its pages from, one at a time, up
     * to to: helpers (and the lane, see save_text_take_pages) sharing it
     * split the pages as each gets through its own. */
    atomic_int* next;
    /* With graph (pages entries, allocated by the lane, NULL: none), the
     * helper first takes the fingerprints of the output's pages
     * (page_graph_hashes) into it, and sets graph_taken when it could. */
    uint64_t* graph;
    int graph_taken;
    uint64_t* hashes; /* pages + 1 entries, allocated by the lane */
    /* NULL, or the prints whose decoded content the helper takes from the
     * output first (see save_prints_take_output_content); the lane reads
     * them only once the helper is joined. */
    struct page_print* prints;
} text_helper;

/* Starts the hashes of output's pages from page from on a helper thread;
 * 0 when it could not start (the caller takes them itself). */
int text_helper_start(fz_context* ctx, engine_job* job, const temp_output* output, const char* password, int pages,
                      int from, text_helper* h);
/* The same for pages [from, to), with the decoded content of prints (NULL:
 * none) taken first. */
int text_helper_start_range(fz_context* ctx, engine_job* job, const temp_output* output, const char* password,
                            int pages, int from, int to, struct page_print* prints, text_helper* h);
/* The same for the pages it takes from next (see text_helper.next). */
int text_helper_start_shared(fz_context* ctx, engine_job* job, const temp_output* output, const char* password,
                             int pages, atomic_int* next, uint64_t* graph, text_helper* h);
/* The text hashes of the pages of doc (a written output opened again) that
 * the lane takes from next, up to pages, into hashes; the lane's share of
 * the helpers' work on the same file. */
void save_text_take_pages(fz_context* ctx, engine_job* job, pdf_document* doc, atomic_int* next, int pages,
                          uint64_t* hashes);
/* Waits for the helper; its hashes (the caller's to free), or NULL when it
 * failed, so the caller takes them itself. Throws FZ_ERROR_ABORT when the
 * job stopped; never leaves the thread running. */
uint64_t* text_helper_join(fz_context* ctx, text_helper* h);

/* 1 when the caught error ends the save as it stands: an abort, memory, a stop,
 * or the lane's page time limit (whose own words say what happened, where
 * "does not draw" would not, and which the other way of writing or saving
 * would hit again on the same page). */
int save_caught_is_final(fz_context* ctx, engine_job* job);

#endif
