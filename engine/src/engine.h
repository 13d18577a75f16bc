/*
 * Inner types of the engine library: lanes, jobs, the handle table and the
 * MuPDF adapters over read and write channels. Every MuPDF object of a lane
 * is created, used and dropped on that lane's thread with its cloned
 * context; functions that call MuPDF are plain C and keep fz_try local.
 */
#ifndef ORVEL_ENGINE_ENGINE_H
#define ORVEL_ENGINE_ENGINE_H

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>
#include <pthread.h>
#include <stdatomic.h>

#include "orvel_abi/engine_abi.h"
#include "wire.h"

typedef struct engine_lane engine_lane;
typedef struct channel_state channel_state;

typedef struct engine_job {
    struct engine_job* next;
    int64_t id;
    uint8_t* request;
    uint32_t request_length;
    int32_t source_count;
    void* const* read_channels;
    const orvel_channel_callback* read_callbacks;
    const int64_t* source_lengths;
    const uint8_t* keep_flags;
    int32_t sink_count;
    void* const* write_channels;
    const orvel_channel_callback* write_callbacks;
    int64_t port;
    atomic_int cancelled;
    fz_cookie cookie;
    const char* io_error; /* set when a channel failed: the text to answer */
    engine_lane* lane;
    /* A page run's time budget, guarded by the lane's mutex: the watchdog
     * sets timed_out and aborts the cookie once the lane thread's processor
     * time passes cpu_deadline_ms, or the clock passes deadline_ms (a page
     * waiting on its source uses no processor time). 0: no page runs. */
    int64_t deadline_ms;
    int64_t cpu_deadline_ms;
    int timed_out;
} engine_job;

enum { HANDLE_DOCUMENT = 1, HANDLE_EDITOR = 2, HANDLE_BUILDER = 3 };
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
} engine_handle;

struct engine_lane {
    int64_t id;
    pthread_mutex_t mutex;
    pthread_cond_t wake;
    engine_job* queue_head;
    engine_job* queue_tail;
    engine_job* running;
    int killed;
    /* Counts queued jobs and the kill, changed under mutex; an idle lane
     * watches it without the mutex for a moment before it sleeps. */
    atomic_uint arrivals;
    fz_context* ctx; /* the lane thread's own context; only that thread uses it */
    engine_handle* handles;
    int handle_count;
    int handle_capacity; /* slot i holds handle id i + 1 */
    struct source_state* kept_sources; /* linked list, guarded by mutex */
    struct lane_budget* budget; /* the lane's memory budget (never freed) */
    int64_t page_ms; /* the time budget of one page run, in processor time */
    clockid_t cpu_clock; /* the lane thread's processor-time clock */
    int has_cpu_clock;
    char memory_text[96]; /* the errors when a budget is exceeded */
    char time_text[96];
    /* Guarded by mutex: the channel the lane thread is waiting on (woken by a
     * cancel or kill), and the kept read channel it is using (a release waits
     * on idle until the thread has let go of it). */
    channel_state* waiting;
    void* channel_in_use;
    pthread_cond_t idle;
    /* Documents a job is done with, no longer reading their sources:
     * freed once the job has been answered (see engine_defer_drop). */
    pdf_document* dropping[4];
    int dropping_count;
    /* How far the drop of dropping_doc has come, in cross-reference entries
     * (see drop_deferred_between). */
    pdf_document* dropping_doc;
    int64_t dropping_entries;
};

/* Takes doc (NULL: nothing) to be freed after the lane has answered the
 * current job; its file goes at once, so it reads its source no more.
 * Freeing a book's objects took longer than the rest of its dispose, and
 * the application waited for it. */
void engine_defer_drop(fz_context* ctx, engine_lane* lane, pdf_document* doc);

/* Answers a job through the stored posting function. */
void engine_post(int64_t port, const uint8_t* bytes, size_t length);

/* Whether the calling thread's budget (a lane's, or the one a helper
 * context was made with) has refused an allocation since it was last reset
 * on its lane. */
int engine_budget_refused(void);
/* The calling lane thread's memory budget (NULL off a lane). */
struct lane_budget* engine_current_budget(void);
/* A MuPDF context of its own for a helper thread a lane's job starts,
 * called on that helper thread: its allocations count against budget (the
 * lane's, from engine_current_budget), and it shares nothing with the lane's
 * context. NULL when none can be made. */
fz_context* engine_new_helper_context(struct lane_budget* budget);

/* True when the lane's current job should stop (cancelled or lane killed). */
int engine_job_stopping(engine_job* job);
/* Throws FZ_ERROR_ABORT when the current job should stop. */
void engine_check_abort(fz_context* ctx, engine_job* job);

/* Runs page through dev (closing it) with the job's cookie, within the
 * per-page time budget and the lane's memory budget; throws a clear error
 * when either is exceeded and FZ_ERROR_ABORT when the job should stop. */
void engine_run_page(fz_context* ctx, engine_job* job, fz_page* page, fz_device* dev);
/* engine_run_page for the page's annotations and form fields alone, and
 * for its content alone. */
void engine_run_page_annots(fz_context* ctx, engine_job* job, fz_page* page, fz_device* dev);
void engine_run_page_contents(fz_context* ctx, engine_job* job, fz_page* page, fz_device* dev);
/* engine_run_page and engine_run_page_contents with the content's text left
 * out (see textless_run.h); annotations and form fields are run whole. */
void engine_run_page_textless(fz_context* ctx, engine_job* job, fz_page* page, fz_device* dev);
void engine_run_page_contents_textless(fz_context* ctx, engine_job* job, fz_page* page, fz_device* dev);
/* The text for the error caught by the enclosing fz_catch. */
const char* engine_caught_text(fz_context* ctx, engine_job* job);

/* Channels. */
typedef enum { CHANNEL_OK = 0, CHANNEL_FAILED = 1 } channel_result;
/* Asks the application for bytes [offset, offset + count) and waits; count is
 * at most the data area. On success *received holds the byte count and the
 * data area the bytes. The wait ends early, as a failure, when job stops or
 * the channel is interrupted. */
channel_result channel_read(void* channel, orvel_channel_callback callback, int64_t offset, int64_t count,
    int64_t* received, engine_job* job);
const uint8_t* channel_read_data(void* channel);
/* Hands the data area's first length bytes to the application and waits. */
channel_result channel_write(void* channel, orvel_channel_callback callback, int64_t length, engine_job* job);
/* Wakes whoever waits on the channel, to look at its job again. */
void channel_wake(channel_state* state);
/* Makes every wait on a read channel that is being released give up. */
void channel_interrupt_read(void* read_channel);
uint8_t* channel_write_data(void* channel);

/* A read channel seen as a MuPDF stream, with a block cache. */
typedef struct source_state source_state;
fz_stream* engine_open_source(fz_context* ctx, engine_job* job, int index);
/* Called on the main thread by lane_channel_release, with lane->mutex held:
 * no source reads the channel afterwards, and when the lane thread is using
 * it, waits until it has let go. */
void engine_forget_channel(engine_lane* lane, void* channel);

/* A write channel seen as a sink: writes are gathered in the channel's data
 * area and handed over one full chunk at a time. */
typedef struct engine_sink {
    engine_job* job;
    void* channel;
    orvel_channel_callback callback;
    size_t fill;
    int64_t total;
} engine_sink;

int engine_sink_init(engine_job* job, int index, engine_sink* sink);
void engine_sink_write(fz_context* ctx, engine_sink* sink, const void* data, size_t length);
void engine_sink_flush(fz_context* ctx, engine_sink* sink);
/* A MuPDF output over the sink; closing it flushes. */
fz_output* engine_sink_output(fz_context* ctx, engine_sink* sink);
/* Writes one frame: uint32 length and the answer bytes. */
void engine_sink_frame(fz_context* ctx, engine_sink* sink, const wire_buffer* answer);
/* The stream's last frame and its end, written together. */
void engine_sink_last_frame(fz_context* ctx, engine_sink* sink, const wire_buffer* answer);
void engine_sink_end_frames(fz_context* ctx, engine_sink* sink);

/* Handles. */
int32_t engine_handle_add(engine_lane* lane, int kind, pdf_document* doc);
engine_handle* engine_handle_get(engine_lane* lane, int64_t id, int kind);
void engine_handle_drop(fz_context* ctx, engine_handle* handle);
/* Forgets the objects the editor's drawing steps share (see engine_handle). */
void engine_handle_forget_drawn(engine_handle* handle);
void engine_handle_drop_all(engine_lane* lane);

/* Result of an operation: 1 success (answer holds it), 0 error (answer holds
 * the error), 2 cancelled. */
typedef struct op_call {
    fz_context* ctx;
    engine_lane* lane;
    engine_job* job;
    const wire_request* request;
    wire_buffer* answer;
} op_call;

int op_fail(op_call* call, const char* message);
/* Maps the error caught by the enclosing fz_catch. */
int op_fail_caught(op_call* call);
int op_empty_success(op_call* call);
int op_handle_id(op_call* call, int kind, engine_handle** out);
/* Streamed operations: when status is an error the sink can still take, the
 * error answer also goes out as the last frame, followed by the end marker,
 * because readers of a stream look only at its frames. Returns status. */
int op_stream_error(op_call* call, engine_sink* sink, int status);

/* Opens a PDF over a job's source, authenticating with the request's
 * "password"; fails with a text that names the password when one is missing
 * or wrong. */
pdf_document* engine_open_pdf(fz_context* ctx, engine_job* job, int source, const char* password,
    int* requires_password);

/* MuPDF shows a kid of the page tree that is no page (a dictionary of
 * another kind, a missing object) as a page of its own, which the steps
 * that edit the tree refuse. Where the tree has such a leaf beside at least
 * one page object, it becomes a flat tree of the pages the reader shows,
 * each a page object. A tree whose kids loop back to a node above them,
 * where MuPDF's lookup fails, becomes a flat tree of the page objects
 * reachable once, in order, as other readers show it (a page reached on two
 * paths appears twice, the second time as a page object of its own).
 * Returns 1 when it changed the tree. */
int engine_mend_page_tree(fz_context* ctx, engine_job* job, pdf_document* doc);

/* Where the root of doc's page tree declares more pages than the file has
 * objects (or fewer than none), sets every /Count of the tree to the pages
 * below it as MuPDF's lookups find them, so pdf_count_pages and the lookups
 * give the pages the tree holds. Fails with ENGINE_DAMAGED_TREE when such a
 * tree has a loop, a node two parents share or nesting past 64 levels.
 * Returns 1 when it changed a count. */
int engine_settle_page_counts(fz_context* ctx, engine_job* job, pdf_document* doc);

/* MuPDF rebuilds a damaged cross-reference table when it first fails to
 * read an object, and the rebuild drops every change made before it. An
 * editor reads every object (full) before the first request that may change
 * its document, so that a rebuild comes before any edit; requests that only
 * copy pages out read just what they copy. After a rebuild the editor's
 * page tree is mended again and what it kept from the old objects goes.
 * Returns 1 when that happened now. */
int engine_editor_settle(fz_context* ctx, engine_job* job, engine_handle* h, int full);

/* The failure of opening, editing or saving a document without pages; the
 * application recognises these words. */
#define ENGINE_NO_PAGES "this PDF has no pages"
/* A page tree whose page count cannot be read (the application takes it
 * for a damaged file by its words). */
#define ENGINE_DAMAGED_TREE "the page tree declares more pages than the file holds"

int op_open(op_call* call);
int op_doc_dispose(op_call* call);
int op_render(op_call* call);
int op_extract(op_call* call);
int op_search(op_call* call);
int op_form_fields(op_call* call);
int op_extract_images(op_call* call);
int op_editor_open(op_call* call);
int op_editor_get_metadata(op_call* call);
int op_editor_page_box(op_call* call, int crop);
int op_editor_save(op_call* call);
int op_editor_dispose(op_call* call);
int op_editor_merge_from(op_call* call);
int op_editor_extract_pages(op_call* call);
int op_builder_create(op_call* call);
int op_builder_add_page(op_call* call);
int op_builder_page_op(op_call* call);
int op_builder_page_done(op_call* call);
int op_builder_save(op_call* call);
int op_builder_dispose(op_call* call);
int op_editor_mutate(op_call* call);
int op_convert_to(op_call* call);
int op_convert_to_pdf(op_call* call);
int op_recalculate_workbook(op_call* call);

/* A request string copied out and terminated; caller frees with free(). */
char* op_string(op_call* call, const char* key);

/* Document facts shared by open and editorGetMetadata. */
void engine_put_info(fz_context* ctx, pdf_document* doc, wire_buffer* answer, wire_map* map, int with_creator);
void engine_put_version(fz_context* ctx, pdf_document* doc, wire_buffer* answer, wire_map* map);

#endif
