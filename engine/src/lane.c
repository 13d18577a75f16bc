/*
 * Lanes: one native thread each, with a MuPDF context of its own (its own
 * store, glyph cache and fonts), a FIFO of jobs and a table of the documents,
 * editors and builders it created. Lanes share no MuPDF object, so their
 * contexts need no locks: a shared context took two lock round trips per
 * glyph (font references, advance cache), a fifth of the time of reading a
 * page's text.
 *
 * Every entry point returns at once. A job runs on its lane's thread, talks
 * to the application only through its channels and ends with exactly one
 * answer on its port, also when it is cancelled or its lane is killed. A
 * killed lane finishes the running job, drops every document (dropping reads
 * nothing), answers the rest and then never touches a channel again.
 */
#include <malloc.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "edit_graft_catalog.h"
#include "engine.h"
#include "page_graph.h"
#include "stream_spill.h"
#include "textless_run.h"

#define EXPORT __attribute__((visibility("default")))

/* Each lane's cache of decoded resources, at most half its memory budget so
 * that a page's own work has room; it is also evicted from when the lane
 * reaches its budget. */
enum { STORE_SIZE = 256 << 20 };
/* glibc's largest fixed mmap threshold. */
enum { MMAP_THRESHOLD = 32 << 20 };

/* Each lane may hold this much MuPDF memory at once, and one page may take
 * this long to draw or read: a decompression bomb then fails with a clear
 * error instead of taking the machine. ORVEL_ENGINE_LANE_MEMORY_MB and
 * ORVEL_ENGINE_PAGE_SECONDS override them (the tests use small values). */
enum { DEFAULT_LANE_MEMORY_MB = 1024, DEFAULT_PAGE_SECONDS = 30 };
/* MuPDF's save marks objects recursively, one frame per nesting level; the
 * lane's stack is large (it is only reserved, not used, until needed) and
 * the save checks the nesting before it lets MuPDF walk it. */
enum { LANE_STACK_SIZE = 64 << 20 };

/* A lane whose documents held this much at once gives its free memory back
 * to the system when it ends; other lanes leave that to the watchdog, once
 * no lane is at work or a second after its last trim (see lane_main). */
#define TRIM_AT_END_PEAK ((size_t)64 << 20)
/* The least time between two of the watchdog's trims while lanes work. */
enum { TRIM_BUSY_MS = 1000 };
/* How long an idle lane watches for its next job before it sleeps. */
enum { NEXT_JOB_SPIN_US = 200 };

static _Atomic(orvel_post_function) g_post;

static pthread_once_t g_process_once = PTHREAD_ONCE_INIT;
/* Set when a lane ended and left its free memory for the watchdog to give
 * back. */
static atomic_int g_trim_pending;

static pthread_mutex_t g_registry_mutex = PTHREAD_MUTEX_INITIALIZER;
static engine_lane** g_lanes;
static int g_lane_count;
static int g_lane_capacity;
static int64_t g_next_lane_id = 1;

/* MuPDF's warnings and error traces would go to stderr; the engine reports
 * errors in its answers instead. */
static void quiet(void* user, const char* message)
{
    (void)user;
    (void)message;
}

/* Memory budgets. Every MuPDF block carries a header naming the budget of
 * the lane that allocated it, so whichever thread frees a block gives it back
 * to the right lane. Budgets are never freed (they are a few bytes each), so
 * no block can outlive its budget. */
typedef struct lane_budget {
    atomic_size_t used;
    /* The most used at once (kept loosely: threads of one lane may race). */
    atomic_size_t peak;
    atomic_int exceeded;
    /* Set while a page run is over its time: MuPDF reads the cookie only in
     * a page's own content, not where it plays a Type 3 glyph's content
     * into the glyph cache or bounds it, so glyphs that nest further glyphs
     * ran on past any abort. Refused memory stops that work too. */
    atomic_int halted;
    size_t limit;
    struct lane_budget* next;
} lane_budget;

typedef struct alloc_header {
    _Alignas(16) lane_budget* budget;
    size_t size;
    size_t capacity; /* what was asked of malloc, at least size */
} alloc_header;

static _Thread_local lane_budget* t_budget;

/* Large blocks a lane thread freed, kept for its next large allocations. A
 * page of many transparency groups allocates and frees pixmaps of megabytes
 * over and over; given back to glibc, each one left an arena's top above the
 * trim threshold, went back to the system and was faulted in again by the
 * next (twenty times mutool's page faults, several times its time). The
 * blocks are kept here rather than by raising glibc's trim threshold, which
 * would hold that much in every thread's arena of the process. */
enum { KEPT_MIN = 256 << 10, KEPT_SLOTS = 32, KEPT_BYTES = 64 << 20 };
typedef struct kept_blocks {
    alloc_header* block[KEPT_SLOTS];
    int count;
    size_t bytes;
} kept_blocks;
static _Thread_local kept_blocks t_kept;
static _Thread_local int t_keeps; /* set on lane threads only */

/* The best-fitting kept block for size, without wasting more than half of it. */
static alloc_header* take_kept(size_t size)
{
    kept_blocks* k = &t_kept;
    int best = -1;
    for (int i = 0; i < k->count; ++i) {
        size_t c = k->block[i]->capacity;
        if (c >= size && c - size <= size / 2 && (best < 0 || c < k->block[best]->capacity)) best = i;
    }
    if (best < 0) return NULL;
    alloc_header* h = k->block[best];
    k->block[best] = k->block[--k->count];
    k->bytes -= h->capacity;
    return h;
}

static int keep_block(alloc_header* h)
{
    kept_blocks* k = &t_kept;
    if (!t_keeps || h->capacity < KEPT_MIN || k->count == KEPT_SLOTS || k->bytes + h->capacity > KEPT_BYTES) return 0;
    k->block[k->count++] = h;
    k->bytes += h->capacity;
    return 1;
}

static void drop_kept(void)
{
    kept_blocks* k = &t_kept;
    while (k->count) free(k->block[--k->count]);
    k->bytes = 0;
}
static lane_budget* g_budgets; /* guarded by g_registry_mutex */

/* Blocks from this size on grow with an eighth more room (budget_realloc). */
enum { GROW_ROOM_MIN = 64 * 1024 };

static int budget_charge(lane_budget* b, size_t size)
{
    if (!b) return 1;
    if (atomic_load_explicit(&b->halted, memory_order_relaxed)) return 0;
    size_t before = atomic_fetch_add(&b->used, size);
    if (before + size > b->limit || before + size < before) {
        atomic_fetch_sub(&b->used, size);
        atomic_store(&b->exceeded, 1);
        return 0;
    }
    if (before + size > atomic_load_explicit(&b->peak, memory_order_relaxed))
        atomic_store_explicit(&b->peak, before + size, memory_order_relaxed);
    return 1;
}

static void budget_release(lane_budget* b, size_t size)
{
    if (b) atomic_fetch_sub(&b->used, size);
}

static void* budget_malloc(void* user, size_t size)
{
    (void)user;
    if (size > SIZE_MAX - sizeof(alloc_header)) return NULL;
    lane_budget* b = t_budget;
    if (!budget_charge(b, size)) return NULL;
    alloc_header* h = size >= KEPT_MIN && t_kept.count ? take_kept(size) : NULL;
    if (!h) {
        h = malloc(sizeof *h + size);
        if (!h) {
            budget_release(b, size);
            return NULL;
        }
        h->capacity = size;
    }
    h->budget = b;
    h->size = size;
    return h + 1;
}

static void budget_free(void* user, void* block)
{
    (void)user;
    if (!block) return;
    alloc_header* h = (alloc_header*)block - 1;
    budget_release(h->budget, h->size);
    if (!keep_block(h)) free(h);
}

static void* budget_realloc(void* user, void* block, size_t size)
{
    if (!block) return budget_malloc(user, size);
    if (size == 0) {
        budget_free(user, block);
        return NULL;
    }
    if (size > SIZE_MAX - sizeof(alloc_header)) return NULL;
    alloc_header* h = (alloc_header*)block - 1;
    lane_budget* b = h->budget;
    size_t old = h->size;
    if (size > old && !budget_charge(b, size - old)) return NULL;
    /* A large block that grows a step at a time (MuPDF grows a document's
     * cross-reference table by one entry per new object) grows into room
     * left at its end, instead of being reallocated at every step. */
    if (size > old && size <= h->capacity) {
        h->size = size;
        return block;
    }
    size_t capacity = size;
    if (size > old && size >= GROW_ROOM_MIN && size <= SIZE_MAX / 2) capacity = size + size / 8;
    alloc_header* moved = realloc(h, sizeof *moved + capacity);
    if (!moved) {
        if (size > old) budget_release(b, size - old);
        return NULL;
    }
    if (size < old) budget_release(b, old - size);
    moved->size = size;
    moved->capacity = capacity;
    return moved + 1;
}

static int64_t env_number(const char* name, int64_t fallback)
{
    const char* text = getenv(name);
    if (!text || !*text) return fallback;
    char* end = NULL;
    long long value = strtoll(text, &end, 10);
    return end && *end == 0 && value > 0 ? (int64_t)value : fallback;
}

static int64_t now_us(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (int64_t)t.tv_sec * 1000000 + t.tv_nsec / 1000;
}

static int64_t now_ms(void)
{
    return now_us() / 1000;
}

/* The processor time the lane's thread has used; -1 when it cannot be read. */
static int64_t lane_cpu_ms(const engine_lane* lane)
{
    struct timespec t;
    if (!lane->has_cpu_clock || clock_gettime(lane->cpu_clock, &t) != 0) return -1;
    return (int64_t)t.tv_sec * 1000 + t.tv_nsec / 1000000;
}

/* A page that waits on its source uses no processor time; this many page
 * budgets of the clock still end it. */
enum { WAIT_BUDGETS = 4 };

/* Ends page runs that outlive their time budget. */
static void* watchdog_main(void* arg)
{
    (void)arg;
    int64_t trimmed_ms = 0;
    for (;;) {
        struct timespec pause = { 0, 50 * 1000000 };
        nanosleep(&pause, NULL);
        int64_t now = now_ms();
        int working = 0;
        pthread_mutex_lock(&g_registry_mutex);
        for (int i = 0; i < g_lane_count; ++i) {
            engine_lane* lane = g_lanes[i];
            pthread_mutex_lock(&lane->mutex);
            engine_job* job = lane->running;
            working |= job != NULL;
            /* The lane's own processor time counts, not the time other work
             * of a loaded machine takes from it. */
            int over = job && job->deadline_ms
                && (now > job->deadline_ms || (job->cpu_deadline_ms && lane_cpu_ms(lane) > job->cpu_deadline_ms));
            if (over) {
                job->timed_out = 1;
                job->deadline_ms = 0;
                job->cookie.abort = 1;
                atomic_store(&lane->budget->halted, 1);
            }
            pthread_mutex_unlock(&lane->mutex);
        }
        pthread_mutex_unlock(&g_registry_mutex);
        /* What ended lanes left in their arenas goes back while no lane
         * would wait for the trim's locks, and at most once a second while
         * lanes are at work, so a long job does not hold it all along. */
        if ((!working || now - trimmed_ms >= TRIM_BUSY_MS) && atomic_exchange(&g_trim_pending, 0)) {
            malloc_trim(0);
            trimmed_ms = now;
        }
    }
    return NULL;
}

static void process_init(void)
{
    pthread_t watchdog;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    /* Without the watchdog pages simply have no time limit. */
    pthread_create(&watchdog, &attr, watchdog_main, NULL);
    pthread_attr_destroy(&attr);
    /* A page's pixmap and PNG are megabytes each. glibc would map and unmap
     * such blocks per page, so every page paid its memory again in page
     * faults, until its adaptive threshold caught up; a fixed mmap threshold
     * keeps them in the heap (and lane threads keep their large freed
     * blocks for reuse: take_kept). */
    mallopt(M_MMAP_THRESHOLD, MMAP_THRESHOLD);
}

/* The lane's own context: no locks, since no other thread ever sees it. */
static fz_context* new_lane_context(const lane_budget* budget)
{
    static fz_alloc_context alloc = { NULL, budget_malloc, budget_realloc, budget_free };
    size_t store = budget->limit / 2 < STORE_SIZE ? budget->limit / 2 : STORE_SIZE;
    fz_context* ctx = fz_new_context(&alloc, NULL, store);
    if (ctx) {
        fz_set_warning_callback(ctx, quiet, NULL);
        fz_set_error_callback(ctx, quiet, NULL);
    }
    return ctx;
}

/* Helper threads get a small store: what they cache counts against the
 * lane's budget beside the lane's own store. */
enum { HELPER_STORE_SIZE = 32 << 20 };

int engine_budget_refused(void)
{
    return t_budget && atomic_load(&t_budget->exceeded);
}

struct lane_budget* engine_current_budget(void)
{
    return t_budget;
}

fz_context* engine_new_helper_context(struct lane_budget* budget)
{
    static fz_alloc_context alloc = { NULL, budget_malloc, budget_realloc, budget_free };
    t_budget = budget;
    fz_context* ctx = fz_new_context(&alloc, NULL, HELPER_STORE_SIZE);
    if (ctx) {
        fz_set_warning_callback(ctx, quiet, NULL);
        fz_set_error_callback(ctx, quiet, NULL);
    }
    return ctx;
}

void engine_post(int64_t port, const uint8_t* bytes, size_t length)
{
    orvel_post_function post = atomic_load(&g_post);
    if (!post) return;
    orvel_engine_message message = { bytes, (int64_t)length };
    post(port, &message);
}

static void post_cancelled(int64_t port)
{
    static const uint8_t cancelled = 2;
    engine_post(port, &cancelled, 1);
}

static void free_job(engine_job* job)
{
    free(job->request);
    free(job);
}

int engine_job_stopping(engine_job* job)
{
    if (!job) return 0;
    /* cancelled is set with every cookie abort; the cookie is MuPDF's to read. */
    return atomic_load(&job->cancelled);
}

void engine_check_abort(fz_context* ctx, engine_job* job)
{
    if (engine_job_stopping(job)) fz_throw(ctx, FZ_ERROR_ABORT, "operation cancelled");
}

/* Clears the page deadline; 1 when it had passed. The cookie stays aborted
 * only when the job itself was cancelled. */
static int deadline_end(engine_job* job)
{
    engine_lane* lane = job->lane;
    pthread_mutex_lock(&lane->mutex);
    int fired = job->timed_out;
    job->deadline_ms = 0;
    job->cpu_deadline_ms = 0;
    job->timed_out = 0;
    atomic_store(&lane->budget->halted, 0);
    if (fired && !atomic_load(&job->cancelled)) job->cookie.abort = 0;
    pthread_mutex_unlock(&lane->mutex);
    return fired;
}

enum { PAGE_CONTENTS = 1, PAGE_ANNOTS = 2, PAGE_NO_TEXT = 4 };

static void run_page_parts(fz_context* ctx, engine_job* job, fz_page* page, fz_device* dev, int parts);

void engine_run_page(fz_context* ctx, engine_job* job, fz_page* page, fz_device* dev)
{
    run_page_parts(ctx, job, page, dev, PAGE_CONTENTS | PAGE_ANNOTS);
}

void engine_run_page_annots(fz_context* ctx, engine_job* job, fz_page* page, fz_device* dev)
{
    run_page_parts(ctx, job, page, dev, PAGE_ANNOTS);
}

void engine_run_page_contents(fz_context* ctx, engine_job* job, fz_page* page, fz_device* dev)
{
    run_page_parts(ctx, job, page, dev, PAGE_CONTENTS);
}

void engine_run_page_textless(fz_context* ctx, engine_job* job, fz_page* page, fz_device* dev)
{
    run_page_parts(ctx, job, page, dev, PAGE_CONTENTS | PAGE_ANNOTS | PAGE_NO_TEXT);
}

void engine_run_page_contents_textless(fz_context* ctx, engine_job* job, fz_page* page, fz_device* dev)
{
    run_page_parts(ctx, job, page, dev, PAGE_CONTENTS | PAGE_NO_TEXT);
}

static void run_page_parts(fz_context* ctx, engine_job* job, fz_page* page, fz_device* dev, int parts)
{
    engine_lane* lane = job->lane;
    if (t_budget) atomic_store(&t_budget->exceeded, 0);
    pthread_mutex_lock(&lane->mutex);
    job->timed_out = 0;
    int64_t cpu = lane_cpu_ms(lane);
    /* Without a processor clock the page gets its budget of the clock. */
    job->cpu_deadline_ms = cpu >= 0 ? cpu + lane->page_ms : 0;
    job->deadline_ms = now_ms() + (cpu >= 0 ? WAIT_BUDGETS : 1) * lane->page_ms;
    pthread_mutex_unlock(&lane->mutex);
    int errors = job->cookie.errors;
    int fired = 0;
    fz_var(fired);
    fz_try(ctx)
    {
        if (parts == (PAGE_CONTENTS | PAGE_ANNOTS | PAGE_NO_TEXT)) {
            textless_run_page(ctx, page, dev, &job->cookie);
        } else if (parts == (PAGE_CONTENTS | PAGE_NO_TEXT)) {
            textless_run_contents(ctx, page, dev, &job->cookie);
        } else if (parts == (PAGE_CONTENTS | PAGE_ANNOTS)) {
            fz_run_page(ctx, page, dev, fz_identity, &job->cookie);
        } else if (parts == PAGE_CONTENTS) {
            fz_run_page_contents(ctx, page, dev, fz_identity, &job->cookie);
        } else {
            fz_run_page_annots(ctx, page, dev, fz_identity, &job->cookie);
            fz_run_page_widgets(ctx, page, dev, fz_identity, &job->cookie);
        }
        fz_close_device(ctx, dev);
    }
    fz_always(ctx) fired = deadline_end(job);
    fz_catch(ctx)
    {
        if (!fired || engine_job_stopping(job)) fz_rethrow(ctx);
    }
    if (fired && !engine_job_stopping(job)) fz_throw(ctx, FZ_ERROR_GENERIC, "%s", lane->time_text);
    /* MuPDF skips what it cannot allocate and goes on; a page that hit the
     * budget is not shown half drawn. (A refusal the store could make up for
     * by evicting counts no error.) */
    if (t_budget && atomic_load(&t_budget->exceeded) && job->cookie.errors > errors)
        fz_throw(ctx, FZ_ERROR_MEMORY, "%s", lane->memory_text);
    engine_check_abort(ctx, job);
}

const char* engine_caught_text(fz_context* ctx, engine_job* job)
{
    int code = fz_caught(ctx);
    if (job && job->io_error) return job->io_error;
    int refused = t_budget && job && atomic_load(&t_budget->exceeded);
    if (code == FZ_ERROR_MEMORY) return refused ? job->lane->memory_text : "out of memory";
    const char* message = fz_caught_message(ctx);
    /* An allocation the budget refused, passed on by MuPDF as another kind
     * of error ("realloc (268435456 bytes) failed"). */
    if (refused && message && strstr(message, "alloc") && strstr(message, "failed")) return job->lane->memory_text;
    return message && *message ? message : "engine error";
}

/* Handles. */

int32_t engine_handle_add(engine_lane* lane, int kind, pdf_document* doc)
{
    if (lane->handle_count == lane->handle_capacity) {
        int capacity = lane->handle_capacity ? lane->handle_capacity * 2 : 16;
        engine_handle* handles = realloc(lane->handles, sizeof *handles * (size_t)capacity);
        if (!handles) return 0;
        lane->handles = handles;
        lane->handle_capacity = capacity;
    }
    engine_handle* h = &lane->handles[lane->handle_count];
    memset(h, 0, sizeof *h);
    h->kind = kind;
    h->doc = doc;
    lane->handle_count++;
    return lane->handle_count; /* ids are never reused on a lane */
}

engine_handle* engine_handle_get(engine_lane* lane, int64_t id, int kind)
{
    if (id < 1 || id > lane->handle_count) return NULL;
    engine_handle* h = &lane->handles[id - 1];
    if (h->kind != kind) return NULL;
    return h;
}

static void drop_builder_page(fz_context* ctx, builder_page* page)
{
    pdf_drop_obj(ctx, page->xobjects);
    pdf_drop_obj(ctx, page->resources);
    fz_drop_buffer(ctx, page->contents);
    memset(page, 0, sizeof *page);
}

void engine_handle_drop(fz_context* ctx, engine_handle* handle)
{
    if (!handle->kind) return;
    fz_try(ctx)
    {
        drop_builder_page(ctx, &handle->page);
        edit_catalog_index_drop(ctx, handle->catalog);
        page_graph_memo_drop(ctx, handle->drawn);
        stream_spill_drop(ctx, handle->spill);
        pdf_drop_document(ctx, handle->doc);
    }
    fz_catch(ctx)
    {
        /* Dropping never reads; nothing to report. */
    }
    if (handle->password) {
        memset(handle->password, 0, strlen(handle->password));
        free(handle->password);
        handle->password = NULL;
    }
    handle->doc = NULL;
    handle->spill = NULL;
    handle->catalog = NULL;
    handle->drawn = NULL;
    handle->kind = 0;
}

void engine_handle_forget_drawn(engine_handle* handle)
{
    handle->stamp_image_count = 0;
    handle->hidden_font_num = 0;
    handle->balance_read = 0;
}

static void drop_deferred(engine_lane* lane)
{
    lane->dropping_doc = NULL;
    while (lane->dropping_count > 0) {
        pdf_document* doc = lane->dropping[--lane->dropping_count];
        fz_try(lane->ctx) pdf_drop_document(lane->ctx, doc);
        fz_catch(lane->ctx)
        {
            /* Dropping never reads; nothing to report. */
        }
    }
}

/* A request that costs nothing waits: a dispose (which frees a document
 * itself) or a question about an editor's pages, asked after a save. It is
 * answered before the rest of the objects of the documents already let go:
 * the job that ends with it waited for all of them (a merged book's two
 * checked copies took 230 ms, a rotated book's 150 ms). Other requests wait
 * for the drops, so no job runs beside the memory of those before it. */
static int light_request_waiting(engine_lane* lane)
{
    pthread_mutex_lock(&lane->mutex);
    const engine_job* job = lane->queue_head;
    int waiting = job
        && (wire_request_op_ends_with(job->request, job->request_length, "Dispose")
            || wire_request_op_ends_with(job->request, job->request_length, "editorGetMetadata")
            || wire_request_op_ends_with(job->request, job->request_length, "editorPageCropBox")
            || wire_request_op_ends_with(job->request, job->request_length, "editorPageMediaBox"));
    pthread_mutex_unlock(&lane->mutex);
    return waiting;
}

/* Drops doc's objects from entry *done of its cross-reference sections on,
 * SLICE at a time, asking between slices whether to stop; *done tells how
 * far it came. Returns 1 when no object is left. */
static int drop_objects_between(fz_context* ctx, engine_lane* lane, pdf_document* doc, int64_t* done)
{
    enum { SLICE = 4096 };
    int64_t at = 0;
    int dropped = 0;
    for (int s = 0; s < doc->num_xref_sections; ++s) {
        for (pdf_xref_subsec* sub = doc->xref_sections[s].subsec; sub; sub = sub->next) {
            if (at + sub->len <= *done) {
                at += sub->len;
                continue;
            }
            for (int e = (int)(*done - at); e < sub->len; ++e) {
                pdf_xref_entry* entry = &sub->table[e];
                *done = at + e + 1;
                if (!entry->obj && !entry->stm_buf) continue;
                pdf_drop_obj(ctx, entry->obj);
                entry->obj = NULL;
                fz_drop_buffer(ctx, entry->stm_buf);
                entry->stm_buf = NULL;
                if (++dropped == SLICE) {
                    dropped = 0;
                    if (light_request_waiting(lane)) return 0;
                }
            }
            at += sub->len;
        }
    }
    return 1;
}

/* drop_deferred, but a light request waiting goes first (see
 * light_request_waiting): the documents are taken apart object by object,
 * and what is left of them is dropped after that request has been
 * answered. */
static void drop_deferred_between(engine_lane* lane)
{
    while (lane->dropping_count > 0) {
        pdf_document* doc = lane->dropping[lane->dropping_count - 1];
        if (lane->dropping_doc != doc) {
            lane->dropping_doc = doc;
            lane->dropping_entries = 0;
        }
        int all = 1;
        fz_var(all);
        fz_try(lane->ctx) all = drop_objects_between(lane->ctx, lane, doc, &lane->dropping_entries);
        fz_catch(lane->ctx)
        {
            /* Dropping never reads; the document's own drop frees the rest. */
        }
        if (!all) return;
        --lane->dropping_count;
        lane->dropping_doc = NULL;
        fz_try(lane->ctx) pdf_drop_document(lane->ctx, doc);
        fz_catch(lane->ctx)
        {
            /* As above. */
        }
    }
}

void engine_defer_drop(fz_context* ctx, engine_lane* lane, pdf_document* doc)
{
    if (!doc) return;
    /* The file goes now: once the job is answered the application lets go
     * of its source, and a temporary output is closed with the job. */
    fz_drop_stream(ctx, doc->file);
    doc->file = NULL;
    const int slots = (int)(sizeof lane->dropping / sizeof lane->dropping[0]);
    if (lane->dropping_count == slots) drop_deferred(lane);
    lane->dropping[lane->dropping_count++] = doc;
}

void engine_handle_drop_all(engine_lane* lane)
{
    if (!lane->ctx) return;
    for (int i = 0; i < lane->handle_count; ++i) engine_handle_drop(lane->ctx, &lane->handles[i]);
    drop_deferred(lane);
}

/* Operations. */

int op_fail(op_call* call, const char* message)
{
    wire_answer_error(call->answer, message);
    return 0;
}

int op_fail_caught(op_call* call)
{
    int code = fz_caught(call->ctx);
    if (code == FZ_ERROR_ABORT || engine_job_stopping(call->job)) {
        wire_answer_cancelled(call->answer);
        return 2;
    }
    return op_fail(call, engine_caught_text(call->ctx, call->job));
}

int op_stream_error(op_call* call, engine_sink* sink, int status)
{
    if (status != 0 || !sink->channel || call->job->io_error) return status;
    fz_context* ctx = call->ctx;
    fz_try(ctx)
    {
        engine_sink_last_frame(ctx, sink, call->answer);
    }
    fz_catch(ctx)
    {
        /* The job's own answer still carries the error. */
    }
    return status;
}

/* Requests that never change an editor's document. */
static int reads_only(const char* op)
{
    return strcmp(op, "editorExtractPages") == 0 || strcmp(op, "editorGetMetadata") == 0
        || strcmp(op, "editorPageCropBox") == 0 || strcmp(op, "editorPageMediaBox") == 0;
}

int op_handle_id(op_call* call, int kind, engine_handle** out)
{
    int64_t id;
    if (!wire_get_int(call->request, "handleId", &id)) return op_fail(call, "the request names no handle");
    engine_handle* h = engine_handle_get(call->lane, id, kind);
    if (!h) {
        const char* what = kind == HANDLE_DOCUMENT ? "unknown document handle"
            : kind == HANDLE_EDITOR                ? "unknown editor handle"
                                                   : "unknown builder handle";
        return op_fail(call, what);
    }
    if (kind == HANDLE_EDITOR) {
        /* Its disposal reads nothing; a copy of pages reads what it copies. */
        const char* op = call->request->op;
        int full = !reads_only(op) && strcmp(op, "editorDispose") != 0;
        int status = 1;
        fz_try(call->ctx) engine_editor_settle(call->ctx, call->job, h, full);
        fz_catch(call->ctx) status = op_fail_caught(call);
        if (status != 1) return status;
    }
    *out = h;
    return 1;
}

char* op_string(op_call* call, const char* key)
{
    const char* s;
    uint32_t n;
    if (!wire_get_string(call->request, key, &s, &n)) return NULL;
    char* copy = malloc((size_t)n + 1);
    if (!copy) return NULL;
    memcpy(copy, s, n);
    copy[n] = 0;
    return copy;
}

typedef int (*op_fn)(op_call*);

static int op_editor_crop_box(op_call* call)
{
    return op_editor_page_box(call, 1);
}

static int op_editor_media_box(op_call* call)
{
    return op_editor_page_box(call, 0);
}

static const struct {
    const char* name;
    op_fn run;
} g_ops[] = {
    { "open", op_open },
    { "docDispose", op_doc_dispose },
    { "formFields", op_form_fields },
    { "extract", op_extract },
    { "search", op_search },
    { "render", op_render },
    { "extractImages", op_extract_images },
    { "editorOpen", op_editor_open },
    { "editorGetMetadata", op_editor_get_metadata },
    { "editorPageCropBox", op_editor_crop_box },
    { "editorPageMediaBox", op_editor_media_box },
    { "editorSave", op_editor_save },
    { "editorDispose", op_editor_dispose },
    { "editorMergeFrom", op_editor_merge_from },
    { "editorExtractPages", op_editor_extract_pages },
    { "builderCreate", op_builder_create },
    { "builderAddPage", op_builder_add_page },
    { "builderPageOp", op_builder_page_op },
    { "builderPageDone", op_builder_page_done },
    { "builderSave", op_builder_save },
    { "builderDispose", op_builder_dispose },
    { "editorMutate", op_editor_mutate },
    { "convertTo", op_convert_to },
    { "convertToPdf", op_convert_to_pdf },
};

static wire_request* parse_job(engine_job* job, wire_buffer* answer)
{
    wire_request* request = malloc(sizeof *request);
    if (!request) {
        wire_answer_error(answer, "out of memory");
        return NULL;
    }
    const char* error = NULL;
    if (wire_parse_request(job->request, job->request_length, request, &error) != 0) {
        wire_answer_error(answer, error);
        free(request);
        return NULL;
    }
    return request;
}

/* What the lane's editors keep for copies of their pages (the catalogue
 * index, the fingerprint memo), taken from documents that another request
 * may change. */
static void forget_catalogs(engine_lane* lane)
{
    for (int i = 0; i < lane->handle_count; ++i) {
        engine_handle* h = &lane->handles[i];
        edit_catalog_index_drop(lane->ctx, h->catalog);
        h->catalog = NULL;
        page_graph_memo_drop(lane->ctx, h->drawn);
        h->drawn = NULL;
    }
}

static void run_job(engine_lane* lane, engine_job* job, wire_buffer* answer)
{
    if (engine_job_stopping(job)) {
        wire_answer_cancelled(answer);
        return;
    }
    if (!lane->ctx) {
        wire_answer_error(answer, "the PDF engine could not start");
        return;
    }
    wire_request* request = parse_job(job, answer);
    if (!request) return;
    if (!reads_only(request->op)) forget_catalogs(lane);
    op_call call = { lane->ctx, lane, job, request, answer };
    op_fn run = NULL;
    for (size_t i = 0; i < sizeof g_ops / sizeof g_ops[0]; ++i)
        if (strcmp(g_ops[i].name, request->op) == 0) run = g_ops[i].run;
    if (!run) {
        char message[300];
        snprintf(message, sizeof message, "unknown operation \"%s\"", request->op);
        op_fail(&call, message);
    } else {
        int status = run(&call);
        if (status == 2) wire_answer_cancelled(answer);
    }
    if (answer->failed) {
        wire_buffer_free(answer);
        wire_answer_error(answer, "out of memory");
    }
    free(request);
}

static void registry_remove(engine_lane* lane)
{
    pthread_mutex_lock(&g_registry_mutex);
    for (int i = 0; i < g_lane_count; ++i) {
        if (g_lanes[i] == lane) {
            g_lanes[i] = g_lanes[--g_lane_count];
            break;
        }
    }
    pthread_mutex_unlock(&g_registry_mutex);
}

/* Caller holds g_registry_mutex. */
static engine_lane* registry_find(int64_t id)
{
    for (int i = 0; i < g_lane_count; ++i)
        if (g_lanes[i]->id == id) return g_lanes[i];
    return NULL;
}

static void cpu_relax(void)
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    __asm__ __volatile__("yield");
#endif
}

/* Callers often send the next request as soon as an answer arrives (one
 * request per page); sleeping in between costs a thread wake-up on both sides
 * per request, so an idle lane first watches for a new arrival for a moment.
 * Caller holds lane->mutex; it is held again on return. */
static void await_next_job(engine_lane* lane)
{
    if (lane->queue_head || lane->killed) return;
    unsigned seen = atomic_load(&lane->arrivals);
    pthread_mutex_unlock(&lane->mutex);
    int64_t until = now_us() + NEXT_JOB_SPIN_US;
    for (int polls = 1; atomic_load_explicit(&lane->arrivals, memory_order_relaxed) == seen; ++polls) {
        for (int i = 0; i < 32; ++i) cpu_relax();
        if (polls % 16 == 0 && now_us() > until) break;
    }
    pthread_mutex_lock(&lane->mutex);
}

static void* lane_main(void* arg)
{
    engine_lane* lane = arg;
    pthread_once(&g_process_once, process_init);
    lane->has_cpu_clock = pthread_getcpuclockid(pthread_self(), &lane->cpu_clock) == 0;
    /* The context's own tables (colour profiles, fonts) are not the
     * documents' memory: they stay outside the lane's budget. */
    lane->ctx = new_lane_context(lane->budget);
    t_budget = lane->budget;
    t_keeps = 1;

    wire_buffer answer;
    wire_buffer_init(&answer);
    for (;;) {
        pthread_mutex_lock(&lane->mutex);
        await_next_job(lane);
        while (!lane->queue_head && !lane->killed) pthread_cond_wait(&lane->wake, &lane->mutex);
        if (lane->killed) {
            pthread_mutex_unlock(&lane->mutex);
            break;
        }
        engine_job* job = lane->queue_head;
        lane->queue_head = job->next;
        if (!lane->queue_head) lane->queue_tail = NULL;
        lane->running = job;
        pthread_mutex_unlock(&lane->mutex);

        wire_buffer_reset(&answer);
        if (t_budget) atomic_store(&t_budget->exceeded, 0);
        run_job(lane, job, &answer);

        pthread_mutex_lock(&lane->mutex);
        lane->running = NULL;
        int killed = lane->killed;
        pthread_mutex_unlock(&lane->mutex);
        if (killed) engine_handle_drop_all(lane);
        engine_post(job->port, answer.data, answer.length);
        free_job(job);
        if (killed) break;
        drop_deferred_between(lane);
        pthread_mutex_lock(&lane->mutex);
        int idle = !lane->queue_head;
        pthread_mutex_unlock(&lane->mutex);
        /* The kept blocks serve a run of work; a lane with nothing to do
         * gives them back, so a session of jobs does not hold every lane's
         * high-water mark. */
        if (idle && t_kept.count) drop_kept();
    }
    wire_buffer_free(&answer);

    engine_handle_drop_all(lane);
    registry_remove(lane);
    pthread_mutex_lock(&lane->mutex);
    engine_job* rest = lane->queue_head;
    lane->queue_head = lane->queue_tail = NULL;
    pthread_mutex_unlock(&lane->mutex);
    while (rest) {
        engine_job* next = rest->next;
        post_cancelled(rest->port);
        free_job(rest);
        rest = next;
    }
    if (lane->ctx) fz_drop_context(lane->ctx);
    t_keeps = 0;
    drop_kept();
    size_t peak = atomic_load(&lane->budget->peak);
    free(lane->handles);
    pthread_cond_destroy(&lane->idle);
    pthread_cond_destroy(&lane->wake);
    pthread_mutex_destroy(&lane->mutex);
    free(lane);
    /* A lane ends with its document. glibc gives a thread arena back only
     * from its top, so the free pages inside it would stay resident until
     * some later lane reused them: hand them to the system. At once only
     * after a large document: the trim walks every arena of the process,
     * holding each one's lock and flushing the other cores' address caches,
     * which held up the lanes still at work (a split's other parts, the next
     * job) more than the few megabytes of a small document are worth. */
    if (peak >= TRIM_AT_END_PEAK)
        malloc_trim(0);
    else
        atomic_store(&g_trim_pending, 1);
    return NULL;
}

EXPORT void store_post_callback(orvel_post_function post)
{
    atomic_store(&g_post, post);
}

EXPORT int64_t lane_spawn(void)
{
    engine_lane* lane = calloc(1, sizeof *lane);
    if (!lane) return 0;
    lane_budget* budget = calloc(1, sizeof *budget);
    if (!budget) {
        free(lane);
        return 0;
    }
    /* Read here, on the caller's thread, so a lane keeps the limits it was
     * spawned with. */
    budget->limit = (size_t)env_number("ORVEL_ENGINE_LANE_MEMORY_MB", DEFAULT_LANE_MEMORY_MB) << 20;
    lane->page_ms = env_number("ORVEL_ENGINE_PAGE_SECONDS", DEFAULT_PAGE_SECONDS) * 1000;
    snprintf(lane->memory_text, sizeof lane->memory_text, "the document needs more than the engine's %zu MiB of memory",
        budget->limit >> 20);
    snprintf(lane->time_text, sizeof lane->time_text, "the page took longer than %lld seconds to process",
        (long long)(lane->page_ms / 1000));
    pthread_mutex_lock(&g_registry_mutex);
    budget->next = g_budgets;
    g_budgets = budget;
    pthread_mutex_unlock(&g_registry_mutex);
    lane->budget = budget;
    atomic_init(&lane->arrivals, 0);
    pthread_mutex_init(&lane->mutex, NULL);
    pthread_cond_init(&lane->wake, NULL);
    pthread_cond_init(&lane->idle, NULL);

    pthread_mutex_lock(&g_registry_mutex);
    if (g_lane_count == g_lane_capacity) {
        int capacity = g_lane_capacity ? g_lane_capacity * 2 : 8;
        engine_lane** lanes = realloc(g_lanes, sizeof *lanes * (size_t)capacity);
        if (!lanes) {
            pthread_mutex_unlock(&g_registry_mutex);
            free(lane);
            return 0;
        }
        g_lanes = lanes;
        g_lane_capacity = capacity;
    }
    lane->id = g_next_lane_id++;
    g_lanes[g_lane_count++] = lane;
    int64_t id = lane->id;
    pthread_mutex_unlock(&g_registry_mutex);

    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    pthread_attr_setstacksize(&attr, LANE_STACK_SIZE);
    pthread_t thread;
    int started = pthread_create(&thread, &attr, lane_main, lane) == 0;
    pthread_attr_destroy(&attr);
    if (!started) {
        /* No thread, no lane: 0 tells the application the spawn failed. */
        registry_remove(lane);
        pthread_cond_destroy(&lane->idle);
        pthread_cond_destroy(&lane->wake);
        pthread_mutex_destroy(&lane->mutex);
        free(lane);
        return 0;
    }
    return id;
}

EXPORT void lane_submit(int64_t lane_id, int64_t job_id, const uint8_t* request, uint32_t request_length,
    int32_t source_count, void* const* read_channels, const orvel_channel_callback* read_callbacks,
    const int64_t* source_lengths, const uint8_t* keep_flags, int32_t sink_count, void* const* write_channels,
    const orvel_channel_callback* write_callbacks, int64_t port)
{
    engine_job* job = calloc(1, sizeof *job);
    if (job) job->request = malloc(request_length ? request_length : 1);
    if (!job || !job->request) {
        if (job) free(job);
        static const char oom[] = "\0\x0d\0\0\0out of memory";
        engine_post(port, (const uint8_t*)oom, sizeof oom - 1);
        return;
    }
    if (request_length) memcpy(job->request, request, request_length);
    job->id = job_id;
    job->request_length = request_length;
    job->source_count = source_count < 0 ? 0 : source_count;
    job->read_channels = read_channels;
    job->read_callbacks = read_callbacks;
    job->source_lengths = source_lengths;
    job->keep_flags = keep_flags;
    job->sink_count = sink_count < 0 ? 0 : sink_count;
    job->write_channels = write_channels;
    job->write_callbacks = write_callbacks;
    job->port = port;
    atomic_init(&job->cancelled, 0);

    pthread_mutex_lock(&g_registry_mutex);
    engine_lane* lane = registry_find(lane_id);
    int queued = 0;
    if (lane) {
        pthread_mutex_lock(&lane->mutex);
        if (!lane->killed) {
            queued = 1;
            job->lane = lane;
            if (lane->queue_tail) lane->queue_tail->next = job;
            else lane->queue_head = job;
            lane->queue_tail = job;
            atomic_fetch_add(&lane->arrivals, 1);
        }
        pthread_mutex_unlock(&lane->mutex);
        /* Signalled after the unlock, so the lane does not wake only to wait
         * for the mutex; the registry lock keeps the lane alive meanwhile. */
        if (queued) pthread_cond_signal(&lane->wake);
    }
    pthread_mutex_unlock(&g_registry_mutex);
    /* A queued job belongs to its lane from here on and may be gone already. */
    if (!queued) {
        post_cancelled(port);
        free_job(job);
    }
}

EXPORT void lane_job_cancel(int64_t lane_id, int64_t job_id)
{
    pthread_mutex_lock(&g_registry_mutex);
    engine_lane* lane = registry_find(lane_id);
    if (lane) {
        pthread_mutex_lock(&lane->mutex);
        if (lane->running && lane->running->id == job_id) {
            atomic_store(&lane->running->cancelled, 1);
            __atomic_store_n(&lane->running->cookie.abort, 1, __ATOMIC_RELAXED); /* MuPDF and the converters poll it */
            if (lane->waiting) channel_wake(lane->waiting);
        }
        for (engine_job* job = lane->queue_head; job; job = job->next)
            if (job->id == job_id) atomic_store(&job->cancelled, 1);
        pthread_mutex_unlock(&lane->mutex);
    }
    pthread_mutex_unlock(&g_registry_mutex);
}

EXPORT void lane_kill(int64_t lane_id)
{
    pthread_mutex_lock(&g_registry_mutex);
    engine_lane* lane = registry_find(lane_id);
    if (lane) {
        pthread_mutex_lock(&lane->mutex);
        lane->killed = 1;
        atomic_fetch_add(&lane->arrivals, 1);
        if (lane->running) {
            atomic_store(&lane->running->cancelled, 1);
            __atomic_store_n(&lane->running->cookie.abort, 1, __ATOMIC_RELAXED); /* MuPDF and the converters poll it */
            if (lane->waiting) channel_wake(lane->waiting);
        }
        pthread_cond_signal(&lane->wake);
        pthread_mutex_unlock(&lane->mutex);
    }
    pthread_mutex_unlock(&g_registry_mutex);
}

EXPORT void lane_channel_release(int64_t lane_id, void* read_channel)
{
    pthread_mutex_lock(&g_registry_mutex);
    engine_lane* lane = registry_find(lane_id);
    if (lane) {
        pthread_mutex_lock(&lane->mutex);
        engine_forget_channel(lane, read_channel);
        pthread_mutex_unlock(&lane->mutex);
    }
    pthread_mutex_unlock(&g_registry_mutex);
}
