/*
 * A lane's handles: the documents, editors and builders its requests made,
 * numbered from 1 in the order they were made (an id is never reused on a
 * lane), and the documents a job let go, freed after its answer.
 *
 * What a kind of handle keeps beside its document (an editor's indexes for
 * copies of its pages, its streams set aside) belongs to the operations
 * that made it: each kind's hooks, which the lane's dispatch names for it
 * (dispatch.h), settle, forget and drop those parts, so the handles call no
 * operation by name.
 */
#ifndef ORVEL_ENGINE_HANDLES_H
#define ORVEL_ENGINE_HANDLES_H

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

#include "lane_state.h"

/* The kinds of handle; 0 is a free slot. */
enum { HANDLE_DOCUMENT = 1, HANDLE_EDITOR = 2, HANDLE_BUILDER = 3, HANDLE_KIND_COUNT };
enum { ENGINE_STAMP_IMAGES = 8 };

/* A page of a builder between builderAddPage and builderPageDone. */
typedef struct builder_page {
    int open;
    float width, height;
    pdf_obj* resources;
    pdf_obj* xobjects;
    fz_buffer* contents;
} builder_page;

typedef struct engine_handle {
    int kind; /* 0 = free slot */
    const engine_handle_hooks* hooks; /* its kind's, from the lane (NULL: none) */
    pdf_document* doc;
    builder_page page;
    int image_counter;
    int pdfa; /* the editor's document was converted to PDF/A */
    int compact; /* images were reduced: the save may also compact the file */
    /* 1 while an editor's document is its file as read, but for the /Rotate
     * of pages: no mending at the open, no repair, no other step. Such a
     * save after a turn is the file rewritten by qpdf with the turns (see
     * op_editor_save); one without a turn stays MuPDF's rewrite (a repair). */
    int as_read;
    int turned; /* a turn of pages succeeded on the editor */
    char* password; /* an editor's password, to check its saved output */
    /* Objects an editor's drawing steps made once and share from then on, so
     * that a logo or a font on every page is one object in the file: the
     * stamps' images by the digest of their file, and the font of invisible
     * text. Forgotten (engine_handle_forget_drawn) when the document is
     * saved (a save may renumber objects) or replaced. */
    struct {
        unsigned char digest[16];
        int num;
    } stamp_images[ENGINE_STAMP_IMAGES];
    int stamp_image_count;
    int hidden_font_num;
    /* The bytes of content the drawing steps read to balance the pages they
     * drew on (see draw_append_content); forgotten with the objects above. */
    size_t balance_read;
    /* Large streams copied in from other files and set aside until the save
     * (see stream_spill.h); NULL when none are. */
    struct stream_spill* spill;
    /* The editor's named destinations and outline by page, for the pages
     * copied out of it (see edit_graft_catalog.h); NULL until a copy needs
     * it, and dropped by any request that may change the document. */
    struct edit_catalog_index* catalog;
    /* The hashes of the editor's objects that fingerprints of the pages
     * copied out of it took (see page_graph_drawn); dropped with catalog. */
    struct page_graph_memo* drawn;
    /* 1 until an editor has read every object (see engine_editor_settle). */
    int unread;
    /* 1 once an editor's page tree was mended after MuPDF rebuilt its
     * cross-reference table. */
    int mended_repair;
    /* 1 while a document opened with its page facts deferred has not had
     * its page tree checked for loops (see op_doc_page_facts). */
    int pages_unchecked;
} engine_handle;

/* What a kind of handle does beside holding its document; each hook may be
 * NULL. */
struct engine_handle_hooks {
    /* Called by op_handle_id before a request uses the handle, full unless
     * the request only reads (see engine_editor_settle); may throw. */
    int (*settle)(fz_context* ctx, engine_job* job, engine_handle* h, int full);
    /* Drops what the handle keeps for copies of its pages, before a request
     * that may change a document of the lane. */
    void (*forget)(fz_context* ctx, engine_handle* h);
    /* Drops the parts the operations attached; the handle's document, its
     * builder page and its password go after it. */
    void (*drop)(fz_context* ctx, engine_handle* h);
};

/* A new handle of kind over doc (the caller may set doc later); its id, or
 * 0 when there is no memory for it. */
int32_t engine_handle_add(engine_lane* lane, int kind, pdf_document* doc);
/* The live handle id of kind; NULL when there is none. */
engine_handle* engine_handle_get(engine_lane* lane, int64_t id, int kind);
/* Frees the handle's document and parts; its slot stays free. */
void engine_handle_drop(fz_context* ctx, engine_handle* handle);
/* Forgets the objects the editor's drawing steps share (see engine_handle). */
void engine_handle_forget_drawn(engine_handle* handle);
/* Calls every handle's forget hook. */
void engine_handles_forget_copies(engine_lane* lane);
/* Drops every handle and every document let go (a lane that ends). */
void engine_handle_drop_all(engine_lane* lane);

/* Takes doc (NULL: nothing) to be freed after the lane has answered the
 * current job; its file goes at once, so it reads its source no more.
 * Freeing a book's objects took longer than the rest of its dispose, and
 * the application waited for it. */
void engine_defer_drop(fz_context* ctx, engine_lane* lane, pdf_document* doc);
/* Frees the documents let go, called by the lane after a job's answer; a
 * light request waiting (a dispose, a question about an editor's pages) is
 * answered in between, and the rest is freed after it. */
void engine_drop_deferred_between(engine_lane* lane);

#endif
