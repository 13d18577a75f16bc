/*
 * Editors (a pdf_document opened for changes) and builders (a new document
 * made of image pages).
 */
#define _GNU_SOURCE /* the processors of helper threads: sched_getcpu, pthread_attr_setaffinity_np */
#include <limits.h>
#include <math.h>
#include <pthread.h>
#include <sched.h>
#include <stdlib.h>
#include <stdatomic.h>
#include <string.h>
#include <time.h>

#include "ascii_layer.h"
#include "convert/font_subset.h"
#include "convert/pdf_repack.h"
#include "convert/strip_unseen.h"
#include "edit_graft_annots.h"
#include "hash_mix.h"
#include "object_streams.h"
#include "broken_objects.h"
#include "edit_graft_catalog.h"
#include "edit_steps.h"
#include "engine.h"
#include "long_names.h"
#include "page_append.h"
#include "page_graph.h"
#include "stream_spill.h"
#include "temp_output.h"
#include "textless_run.h"

int op_editor_get_metadata(op_call* call)
{
    fz_context* ctx = call->ctx;
    engine_handle* h;
    if (op_handle_id(call, HANDLE_EDITOR, &h) != 1) return 0;
    int status = 1;
    fz_try(ctx)
    {
        wire_map map;
        wire_answer_success(call->answer, &map);
        wire_map_int(call->answer, &map, "pageCount", pdf_count_pages(ctx, h->doc));
        engine_put_version(ctx, h->doc, call->answer, &map);
        engine_put_info(ctx, h->doc, call->answer, &map, 0);
        wire_answer_finish(call->answer, &map);
    }
    fz_catch(ctx) status = op_fail_caught(call);
    return status;
}

static void put_rect(wire_buffer* answer, wire_map* map, fz_rect r)
{
    float x0 = r.x0 < r.x1 ? r.x0 : r.x1, x1 = r.x0 < r.x1 ? r.x1 : r.x0;
    float y0 = r.y0 < r.y1 ? r.y0 : r.y1, y1 = r.y0 < r.y1 ? r.y1 : r.y0;
    wire_map_double(answer, map, "x", x0);
    wire_map_double(answer, map, "y", y0);
    wire_map_double(answer, map, "width", x1 - x0);
    wire_map_double(answer, map, "height", y1 - y0);
}

int op_editor_page_box(op_call* call, int crop)
{
    fz_context* ctx = call->ctx;
    engine_handle* h;
    if (op_handle_id(call, HANDLE_EDITOR, &h) != 1) return 0;
    int64_t index = -1;
    if (!wire_get_int(call->request, "page", &index)) return op_fail(call, "the request names no page");
    int status = 1;
    fz_try(ctx)
    {
        if (index < 0 || index >= pdf_count_pages(ctx, h->doc))
            fz_throw(ctx, FZ_ERROR_GENERIC, "page %d out of range", (int)index);
        pdf_obj* page = pdf_lookup_page_obj(ctx, h->doc, (int)index);
        wire_map map;
        wire_answer_success(call->answer, &map);
        if (crop) {
            pdf_obj* box = pdf_dict_get_inheritable(ctx, page, PDF_NAME(CropBox));
            int has = pdf_is_array(ctx, box);
            wire_map_bool(call->answer, &map, "has", has);
            if (has) put_rect(call->answer, &map, pdf_to_rect(ctx, box));
        } else {
            pdf_obj* box = pdf_dict_get_inheritable(ctx, page, PDF_NAME(MediaBox));
            fz_rect r = pdf_is_array(ctx, box) ? pdf_to_rect(ctx, box) : fz_make_rect(0, 0, 612, 792);
            put_rect(call->answer, &map, r);
        }
        wire_answer_finish(call->answer, &map);
    }
    fz_catch(ctx) status = op_fail_caught(call);
    return status;
}

/* Saving. MuPDF's deepest garbage collection renumbers and merges objects
 * and on damaged files can lose pages, encryption or the whole document, so
 * a save writes with light collection at most, never recompresses images,
 * and only a save after image reduction tries the deep clean on a copy.
 * Every output is opened again before it reaches the sink: it must have the
 * editor's page count and encryption state, or the save fails and the sink
 * gets nothing. */

/* The collect argument of a save: none, when the document allows, or always. */
enum { SAVE_COLLECT_REQUIRED = 2 };

/* MuPDF's collector recurses once per nesting level; deeper than this it
 * is not asked to walk the file (a plain save needs no walk). */
enum { MAX_MARK_DEPTH = 16384 };
/* The deep clean collects and renumbers fully only in files up to this size. */
enum { MAX_DEEP_CLEAN_OBJECTS = 10000 };

typedef struct save_expect {
    int pages;
    int encrypted;
    const char* password;
    /* A hash of each page's extracted text, when the output must keep the
     * text of an earlier checked output (NULL: not compared). */
    uint64_t* text;
    /* 1: the output's last page must also draw (see draw_last_page). */
    int draw_last;
    /* What each page of the output must have as the document had it before
     * the save (NULL: not compared); see page_print. */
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
     * source, whose fonts and images stay loaded from one part of a split
     * to the next, and its own annotations and fields from the output. */
    uint64_t drawn;
    pdf_document* source;
    int source_page;
    /* The document prints were taken of, for the decoded content of a page
     * whose print holds only its stored bytes (see page_print). */
    pdf_document* printed;
} save_expect;

enum { TEXT_UNKNOWN = 0 };

/* FNV-1a of the page's extracted text; TEXT_UNKNOWN when it does not
 * extract. On the lane (job given) the text is read under the lane's page
 * budgets, and a page over them fails the check as a drawing would; a
 * helper thread passes its own cookie instead, which its lane aborts. */
static uint64_t page_text_hash(fz_context* ctx, engine_job* job, pdf_document* doc, int index, fz_cookie* cookie)
{
    fz_page* page = NULL;
    fz_stext_page* text = NULL;
    fz_device* dev = NULL;
    fz_buffer* utf8 = NULL;
    uint64_t hash = TEXT_UNKNOWN;
    fz_var(page);
    fz_var(text);
    fz_var(dev);
    fz_var(utf8);
    fz_try(ctx)
    {
        page = fz_load_page(ctx, (fz_document*)doc, index);
        text = fz_new_stext_page(ctx, fz_bound_page(ctx, page));
        dev = fz_new_stext_device(ctx, text, NULL);
        if (job) {
            engine_run_page(ctx, job, page, dev);
        } else {
            fz_run_page(ctx, page, dev, fz_identity, cookie);
            fz_close_device(ctx, dev);
        }
        /* A run stopped midway has read part of the page only. */
        if (cookie && cookie->abort) fz_throw(ctx, FZ_ERROR_ABORT, "stopped");
        utf8 = fz_new_buffer_from_stext_page(ctx, text);
        unsigned char* data;
        size_t length = fz_buffer_storage(ctx, utf8, &data);
        hash = 1469598103934665603ull;
        for (size_t i = 0; i < length; ++i) hash = (hash ^ data[i]) * 1099511628211ull;
        if (hash == TEXT_UNKNOWN) hash = 1;
    }
    fz_always(ctx)
    {
        fz_drop_buffer(ctx, utf8);
        fz_drop_device(ctx, dev);
        fz_drop_stext_page(ctx, text);
        fz_drop_page(ctx, page);
    }
    fz_catch(ctx)
    {
        if (fz_caught(ctx) == FZ_ERROR_ABORT || fz_caught(ctx) == FZ_ERROR_MEMORY) fz_rethrow(ctx);
        if (job && !strcmp(fz_caught_message(ctx), job->lane->time_text)) fz_rethrow(ctx);
        hash = TEXT_UNKNOWN;
    }
    return hash;
}

/* The text hashes of every page of a written output, read from a document
 * of its own so that nothing extraction adds reaches a later write. */
static uint64_t* text_of_output(fz_context* ctx, engine_job* job, const temp_output* output, const char* password)
{
    pdf_document* doc = NULL;
    uint64_t* hashes = NULL;
    fz_stream* stm = temp_output_open(ctx, output);
    fz_var(doc);
    fz_var(hashes);
    fz_try(ctx)
    {
        doc = pdf_open_document_with_stream(ctx, stm);
        if (pdf_needs_password(ctx, doc)) pdf_authenticate_password(ctx, doc, password ? password : "");
        int pages = pdf_count_pages(ctx, doc);
        hashes = fz_calloc(ctx, (size_t)pages + 1, sizeof *hashes);
        for (int i = 0; i < pages; ++i) {
            engine_check_abort(ctx, job);
            hashes[i] = page_text_hash(ctx, job, doc, i, NULL);
        }
    }
    fz_always(ctx)
    {
        pdf_drop_document(ctx, doc);
        fz_drop_stream(ctx, stm);
    }
    fz_catch(ctx)
    {
        fz_free(ctx, hashes);
        fz_rethrow(ctx);
    }
    return hashes;
}

/* Starts a helper thread of a lane's job; 1 when it runs. */
static int start_beside_lane(pthread_t* thread, void* (*run)(void*), void* arg)
{
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    /* Text and drawing recurse through forms, patterns and fonts: as deep a
     * stack as a lane thread's. */
    pthread_attr_setstacksize(&attr, 64 << 20);
    /* Off the lane's own processor: a new thread often started there and
     * took turns with the lane for milliseconds, so the two took longer
     * than the lane alone. */
    cpu_set_t cpus;
    if (sched_getaffinity(0, sizeof cpus, &cpus) == 0 && CPU_COUNT(&cpus) > 1) {
        int here = sched_getcpu();
        if (here >= 0) CPU_CLR(here, &cpus);
        pthread_attr_setaffinity_np(&attr, sizeof cpus, &cpus);
    }
    int started = pthread_create(thread, &attr, run, arg) == 0;
    pthread_attr_destroy(&attr);
    return started;
}

/* What a helper thread of a lane's job and the lane share. */
typedef struct lane_helper {
    pthread_t thread;
    struct lane_budget* budget; /* the lane's: what the helper holds counts there */
    int failed; /* no context, or the helper's work did not end well */
    int running; /* started and not joined yet */
    fz_cookie cookie; /* aborted by the lane when the helper takes too long */
    atomic_int done;
} lane_helper;

/* The helper's own context; NULL, the helper failed and done, when none can
 * be made. */
static fz_context* helper_begin(lane_helper* h)
{
    fz_context* ctx = engine_new_helper_context(h->budget);
    if (!ctx) {
        h->failed = 1;
        atomic_store(&h->done, 1);
    }
    return ctx;
}

static void helper_end(lane_helper* h, fz_context* ctx)
{
    fz_drop_context(ctx);
    atomic_store(&h->done, 1);
}

/* Waits for the helper, at most one page's budget of the clock (its work
 * has no watchdog of its own), and stops it there; never leaves the thread
 * running. */
static void helper_join(engine_job* job, lane_helper* h)
{
    if (!h->running) return;
    struct timespec start, at;
    clock_gettime(CLOCK_MONOTONIC, &start);
    for (int turn = 0; !atomic_load(&h->done) && !engine_job_stopping(job); ++turn) {
        /* A page drawn beside a packing ends within milliseconds. */
        struct timespec pause = { 0, turn < 100 ? 100000 : 2000000 };
        nanosleep(&pause, NULL);
        clock_gettime(CLOCK_MONOTONIC, &at);
        int64_t waited = (int64_t)(at.tv_sec - start.tv_sec) * 1000 + (at.tv_nsec - start.tv_nsec) / 1000000;
        if (waited >= job->lane->page_ms) break;
    }
    if (!atomic_load(&h->done)) h->cookie.abort = 1;
    pthread_join(h->thread, NULL);
    h->running = 0;
}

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
    uint64_t* hashes; /* pages + 1 entries, allocated by the lane */
} text_helper;

static void* text_helper_main(void* arg)
{
    text_helper* h = arg;
    fz_context* ctx = helper_begin(&h->base);
    if (!ctx) return NULL;
    pdf_document* doc = NULL;
    fz_stream* stm = NULL;
    fz_var(doc);
    fz_var(stm);
    fz_try(ctx)
    {
        stm = temp_output_open(ctx, h->output);
        doc = pdf_open_document_with_stream(ctx, stm);
        if (pdf_needs_password(ctx, doc)) pdf_authenticate_password(ctx, doc, h->password ? h->password : "");
        if (pdf_count_pages(ctx, doc) != h->pages) fz_throw(ctx, FZ_ERROR_GENERIC, "page count");
        for (int i = h->from; i < h->pages; ++i) {
            engine_check_abort(ctx, h->job);
            h->hashes[i] = page_text_hash(ctx, NULL, doc, i, &h->base.cookie);
        }
    }
    fz_always(ctx)
    {
        pdf_drop_document(ctx, doc);
        fz_drop_stream(ctx, stm);
    }
    fz_catch(ctx) h->base.failed = 1;
    helper_end(&h->base, ctx);
    return NULL;
}

/* Starts the hashes of output's pages from page from on a helper thread;
 * 0 when it could not start (the caller takes them itself). */
static int text_helper_start(fz_context* ctx, engine_job* job, const temp_output* output, const char* password,
    int pages, int from, text_helper* h)
{
    memset(h, 0, sizeof *h);
    h->base.budget = engine_current_budget();
    if (!h->base.budget || pages <= 0 || from >= pages) return 0;
    h->output = output;
    h->password = password;
    h->job = job;
    h->pages = pages;
    h->from = from;
    h->hashes = fz_calloc(ctx, (size_t)pages + 1, sizeof *h->hashes);
    h->base.running = start_beside_lane(&h->base.thread, text_helper_main, h);
    if (!h->base.running) {
        fz_free(ctx, h->hashes);
        h->hashes = NULL;
    }
    return h->base.running;
}

/* Waits for the helper; its hashes (the caller's to free), or NULL when it
 * failed, so the caller takes them itself. Throws FZ_ERROR_ABORT when the
 * job stopped; never leaves the thread running. */
static uint64_t* text_helper_join(fz_context* ctx, text_helper* h)
{
    if (!h->base.running) return NULL;
    /* Past one page's budget of waiting the helper is stopped, and the lane
     * reads the text itself under its own guards (a page made to exhaust
     * the reader fails there as it should). */
    helper_join(h->job, &h->base);
    uint64_t* hashes = h->hashes;
    h->hashes = NULL;
    if (h->base.failed || engine_job_stopping(h->job)) {
        fz_free(ctx, hashes);
        hashes = NULL;
    }
    engine_check_abort(ctx, h->job);
    return hashes;
}

typedef struct mark_frame {
    pdf_obj* obj;
    int index;
    int count;
} mark_frame;

/* What a walk of the references from the trailer found, in the order
 * MuPDF's collector follows them. */
typedef struct object_walk {
    unsigned char* reached; /* by object number, xref_len + 1 entries */
    int length;
    int complete; /* every reachable object was looked at */
    int deep; /* the nesting goes beyond MAX_MARK_DEPTH */
    /* A stream's indirect /Length names a dictionary or an array: the
     * collector copies it into the stream's dictionary, which then holds
     * itself (or a tree it recurses into without end). */
    int bad_length;
    int dangling; /* a reference points nowhere or at an object that does not parse */
} object_walk;

static void drop_walk(fz_context* ctx, object_walk* walk)
{
    fz_free(ctx, walk->reached);
    walk->reached = NULL;
}

/* 1 when the stream object behind ref has a /Length the collector cannot
 * copy into its dictionary safely. */
static int has_bad_length(fz_context* ctx, pdf_obj* ref, pdf_obj* dict)
{
    if (!pdf_is_stream(ctx, ref)) return 0;
    pdf_obj* length = pdf_dict_get(ctx, dict, PDF_NAME(Length));
    if (!pdf_is_indirect(ctx, length)) return 0;
    pdf_obj* value = pdf_resolve_indirect(ctx, length);
    return pdf_is_dict(ctx, value) || pdf_is_array(ctx, value);
}

/* Follows every reference from the trailer without recursion. The walk
 * itself has no depth limit; it records where MuPDF's recursive collector
 * would overflow the stack or loop. */
static void walk_objects(fz_context* ctx, engine_job* job, pdf_document* doc, object_walk* walk)
{
    memset(walk, 0, sizeof *walk);
    walk->length = pdf_xref_len(ctx, doc);
    walk->reached = fz_calloc(ctx, (size_t)walk->length + 1, 1);
    mark_frame* stack = NULL;
    int top = 0, capacity = 0, steps = 0;
    fz_var(stack);
    fz_var(top);
    fz_try(ctx)
    {
        capacity = 64;
        stack = fz_malloc_array(ctx, capacity, mark_frame);
        pdf_obj* trailer = pdf_trailer(ctx, doc);
        stack[top++] = (mark_frame) { pdf_keep_obj(ctx, trailer), 0, pdf_dict_len(ctx, trailer) };
        while (top > 0) {
            if ((++steps & 1023) == 0) engine_check_abort(ctx, job);
            mark_frame* frame = &stack[top - 1];
            if (frame->index >= frame->count) {
                pdf_drop_obj(ctx, frame->obj);
                --top;
                continue;
            }
            pdf_obj* child = pdf_is_dict(ctx, frame->obj) ? pdf_dict_get_val(ctx, frame->obj, frame->index)
                                                          : pdf_array_get(ctx, frame->obj, frame->index);
            frame->index++;
            while (child && pdf_is_indirect(ctx, child)) {
                int num = pdf_to_num(ctx, child);
                int now = pdf_xref_len(ctx, doc);
                if (num <= 0 || num >= now) {
                    walk->dangling = 1;
                    child = NULL;
                    break;
                }
                if (now > walk->length) {
                    walk->reached = fz_realloc(ctx, walk->reached, (size_t)now + 1);
                    memset(walk->reached + walk->length + 1, 0, (size_t)(now - walk->length));
                    walk->length = now;
                }
                if (walk->reached[num]) {
                    child = NULL;
                    break;
                }
                walk->reached[num] = 1;
                pdf_obj* ref = child;
                child = pdf_resolve_indirect(ctx, ref);
                if (!child || pdf_is_null(ctx, child)) {
                    walk->dangling = 1;
                    child = NULL;
                    break;
                }
                if (pdf_is_dict(ctx, child) && has_bad_length(ctx, ref, child)) walk->bad_length = 1;
            }
            if (!child || !(pdf_is_dict(ctx, child) || pdf_is_array(ctx, child))) continue;
            if (top >= MAX_MARK_DEPTH) walk->deep = 1;
            if (top == capacity) {
                capacity *= 2;
                stack = fz_realloc_array(ctx, stack, capacity, mark_frame);
            }
            int count = pdf_is_dict(ctx, child) ? pdf_dict_len(ctx, child) : pdf_array_len(ctx, child);
            stack[top++] = (mark_frame) { pdf_keep_obj(ctx, child), 0, count };
        }
        walk->complete = 1;
    }
    fz_always(ctx)
    {
        while (top > 0) pdf_drop_obj(ctx, stack[--top].obj);
        fz_free(ctx, stack);
    }
    fz_catch(ctx)
    {
        if (fz_caught(ctx) == FZ_ERROR_ABORT || fz_caught(ctx) == FZ_ERROR_MEMORY || engine_job_stopping(job)) {
            drop_walk(ctx, walk);
            fz_rethrow(ctx);
        }
        /* An object that cannot be read: what the walk did not reach is unknown. */
        walk->complete = 0;
    }
}

/* 1 when MuPDF's collector can walk the document without overflowing the
 * stack or looping. */
static int collector_safe(const object_walk* walk)
{
    return walk->complete && !walk->deep && !walk->bad_length;
}

/* 1 when the collector may walk the document and changes nothing but what
 * it leaves out: no reference points nowhere (the collector would replace
 * it by null, which on a damaged trailer drops its /Encrypt or /Root). */
static int collectable(fz_context* ctx, engine_job* job, pdf_document* doc)
{
    object_walk walk;
    walk_objects(ctx, job, doc, &walk);
    int ok = collector_safe(&walk) && !walk.dangling;
    drop_walk(ctx, &walk);
    return ok;
}

/* Objects that nothing reaches from the trailer and that do not parse are
 * deleted: a save without collection would stop at them, and nothing can
 * miss them. */
static void drop_broken_unreached(fz_context* ctx, engine_job* job, pdf_document* doc, const object_walk* walk)
{
    if (!walk->complete) return;
    int length = pdf_xref_len(ctx, doc);
    int num;
    fz_var(num);
    for (num = 1; num < length; ++num) {
        if ((num & 1023) == 0) engine_check_abort(ctx, job);
        if (num <= walk->length && walk->reached[num]) continue;
        pdf_xref_entry* entry = pdf_get_xref_entry_no_null(ctx, doc, num);
        if (!entry || entry->type == 0 || entry->type == 'f') continue;
        int broken = 0;
        fz_try(ctx) pdf_cache_object(ctx, doc, num);
        fz_catch(ctx)
        {
            if (fz_caught(ctx) == FZ_ERROR_ABORT || fz_caught(ctx) == FZ_ERROR_MEMORY || engine_job_stopping(job))
                fz_rethrow(ctx);
            broken = 1;
        }
        if (broken) pdf_delete_object(ctx, doc, num);
    }
}

/* An object the table places in an object stream that does not hold it
 * (or one that does not read) is null to every reader: MuPDF resolves it to
 * nothing and qpdf reads it as null. The write, though, loads every packed
 * object first and stops at it, so it becomes the null it reads as. */
static void null_unreadable_packed(fz_context* ctx, engine_job* job, pdf_document* doc)
{
    int length = pdf_xref_len(ctx, doc);
    int num;
    fz_var(num);
    for (num = 1; num < length; ++num) {
        if ((num & 1023) == 0) engine_check_abort(ctx, job);
        pdf_xref_entry* entry = pdf_get_xref_entry_no_null(ctx, doc, num);
        if (!entry || entry->type != 'o' || entry->obj) continue;
        int broken = 0;
        fz_try(ctx) pdf_cache_object(ctx, doc, num);
        fz_catch(ctx)
        {
            if (fz_caught(ctx) == FZ_ERROR_ABORT || fz_caught(ctx) == FZ_ERROR_MEMORY || engine_job_stopping(job))
                fz_rethrow(ctx);
            broken = 1;
        }
        if (broken) pdf_update_object(ctx, doc, num, PDF_NULL);
    }
}

/* Streams larger than this keep their ASCII layer: the data without it is
 * held in memory until the write. */
enum { ASCII_LAYER_MAX_BYTES = 16 << 20 };

/* A stream spelled out in ASCII over its other filters is stored without
 * that layer: the same data in four fifths (ASCII85) or half (ASCIIHex) of
 * the bytes, as qpdf's rewrite stores it. The data under the layer stays as
 * it was; a layer that does not decode whole (see ascii_layer.h) stays too,
 * and so does one that decodes to nothing. With keep_data 0 the layer is
 * only read. Returns 1 when it decodes whole. */
static int drop_ascii_layer(fz_context* ctx, pdf_document* doc, int num, pdf_obj* dict, int kind, int keep_data)
{
    pdf_obj* filters = pdf_dict_get(ctx, dict, PDF_NAME(Filter));
    pdf_obj* parms = pdf_dict_get(ctx, dict, PDF_NAME(DecodeParms));
    const int count = pdf_is_array(ctx, filters) ? pdf_array_len(ctx, filters) : 1;
    fz_buffer* stored = NULL;
    fz_buffer* data = NULL;
    pdf_obj* rest = NULL;
    pdf_obj* rest_parms = NULL;
    pdf_obj* ref = NULL;
    int whole = 0;
    fz_var(stored);
    fz_var(data);
    fz_var(rest);
    fz_var(rest_parms);
    fz_var(ref);
    fz_var(whole);
    fz_try(ctx)
    {
        /* Also a stream held in memory (pages copied into a new document). */
        stored = pdf_load_raw_stream_number(ctx, doc, num);
        whole = ascii_layer_decode(ctx, stored, kind, keep_data ? &data : NULL) == ASCII_LAYER_WHOLE;
        if (!whole || !data || data->len == 0) break; /* out of the try: the layer stays */
        if (count > 1) {
            rest = pdf_new_array(ctx, doc, count - 1);
            for (int i = 1; i < count; ++i) pdf_array_push(ctx, rest, pdf_array_get(ctx, filters, i));
            if (pdf_is_array(ctx, parms)) {
                rest_parms = pdf_new_array(ctx, doc, count - 1);
                for (int i = 1; i < count; ++i) {
                    pdf_obj* parm = pdf_array_get(ctx, parms, i);
                    pdf_array_push(ctx, rest_parms, parm ? parm : PDF_NULL);
                }
            }
            pdf_dict_put(ctx, dict, PDF_NAME(Filter), count == 2 ? pdf_array_get(ctx, rest, 0) : rest);
            if (rest_parms && count == 2 && pdf_is_null(ctx, pdf_array_get(ctx, rest_parms, 0)))
                pdf_dict_del(ctx, dict, PDF_NAME(DecodeParms));
            else if (rest_parms)
                pdf_dict_put(ctx, dict, PDF_NAME(DecodeParms), count == 2 ? pdf_array_get(ctx, rest_parms, 0) : rest_parms);
            else
                pdf_dict_del(ctx, dict, PDF_NAME(DecodeParms));
        }
        ref = pdf_new_indirect(ctx, doc, num, 0);
        /* Without other filters the data is plain; the write compresses it. */
        pdf_update_stream(ctx, doc, ref, data, count > 1);
    }
    fz_always(ctx)
    {
        pdf_drop_obj(ctx, ref);
        pdf_drop_obj(ctx, rest_parms);
        pdf_drop_obj(ctx, rest);
        fz_drop_buffer(ctx, data);
        fz_drop_buffer(ctx, stored);
    }
    fz_catch(ctx) fz_rethrow(ctx);
    return whole;
}

/* MuPDF's compressing writer decodes a stream's first ASCIIHexDecode filter
 * itself, in one bulk read, and stores the rest: a layer that does not
 * decode whole (see ascii_layer.h) is named by its abbreviation instead,
 * which the writer leaves alone and every reader decodes alike, so the
 * stream keeps its bytes. */
static void keep_hex_layer(fz_context* ctx, pdf_obj* dict)
{
    pdf_obj* filters = pdf_dict_get(ctx, dict, PDF_NAME(Filter));
    if (pdf_is_array(ctx, filters) && pdf_name_eq(ctx, pdf_array_get(ctx, filters, 0), PDF_NAME(ASCIIHexDecode)))
        pdf_array_put(ctx, filters, 0, PDF_NAME(AHx));
    else if (pdf_name_eq(ctx, filters, PDF_NAME(ASCIIHexDecode)))
        pdf_dict_put(ctx, dict, PDF_NAME(Filter), PDF_NAME(AHx));
}

/* MuPDF's writer throws midway ("index out of bounds") when it compresses a
 * stream whose /DecodeParms array is shorter than its /Filter array; the
 * missing entries mean null, so they are written out. A stream's ASCII
 * layer goes (see drop_ascii_layer), or stays (see keep_hex_layer). */
static void prepare_streams(fz_context* ctx, engine_job* job, pdf_document* doc, int drop_ascii)
{
    int length = pdf_xref_len(ctx, doc);
    for (int num = 1; num < length; ++num) {
        if ((num & 1023) == 0) engine_check_abort(ctx, job);
        if (!pdf_obj_num_is_stream(ctx, doc, num)) continue;
        pdf_obj* dict = NULL;
        fz_var(dict);
        fz_try(ctx)
        {
            dict = pdf_load_object(ctx, doc, num);
            pdf_obj* filters = pdf_dict_get(ctx, dict, PDF_NAME(Filter));
            pdf_obj* parms = pdf_dict_get(ctx, dict, PDF_NAME(DecodeParms));
            if (pdf_is_array(ctx, filters) && pdf_is_array(ctx, parms))
                while (pdf_array_len(ctx, parms) < pdf_array_len(ctx, filters)) pdf_array_push(ctx, parms, PDF_NULL);
            const int kind = ascii_layer(ctx, filters);
            const int drop = drop_ascii && pdf_dict_get_int(ctx, dict, PDF_NAME(Length)) <= ASCII_LAYER_MAX_BYTES;
            /* A hex layer is read also where it stays: the writer decodes it. */
            if (kind && (drop || kind == 2) && !drop_ascii_layer(ctx, doc, num, dict, kind, drop))
                keep_hex_layer(ctx, dict);
        }
        fz_always(ctx) pdf_drop_obj(ctx, dict);
        fz_catch(ctx)
        {
            if (fz_caught(ctx) == FZ_ERROR_ABORT || fz_caught(ctx) == FZ_ERROR_MEMORY) fz_rethrow(ctx);
            /* An object that cannot be read is written as MuPDF can. */
        }
    }
}

/* Writes doc into a temporary file of its own (see temp_output.h). */
static temp_output* write_to_temp(fz_context* ctx, pdf_document* doc, const pdf_write_options* options)
{
    temp_output* output = temp_output_new(ctx);
    fz_output* out = NULL;
    fz_var(out);
    fz_try(ctx)
    {
        out = temp_output_writer(ctx, output);
        pdf_write_document(ctx, doc, out, options);
        fz_close_output(ctx, out);
    }
    fz_always(ctx) fz_drop_output(ctx, out);
    fz_catch(ctx)
    {
        temp_output_drop(ctx, output);
        fz_rethrow(ctx);
    }
    return output;
}

/* What an edit changes on a page and a save must keep: the turn, the boxes
 * and the content (a stamp is content added to the page). */
typedef struct page_print {
    int rotation;
    int has_media, has_crop;
    fz_rect media, crop;
    /* The content streams as stored, when each is a single Flate stream;
     * else 0. A write copies such streams as they are, so equal stored
     * prints mean equal content, for no decoding. */
    uint64_t stored;
    /* The decoded content, TEXT_UNKNOWN when it does not read; only taken
     * where there is no stored print (decoded: it was taken). */
    uint64_t content;
    int decoded;
} page_print;

/* Each content stream counts with at most this much of its decoded data, so
 * a bomb costs a moment; an added stream (a stamp) is a stream of its own.
 * The data is read a byte at a time, as the content interpreter reads it: a
 * filter that meets bad data ends there and drops what it was decoding, so
 * larger reads see less than the page draws (see ascii_layer.h). */
enum { CONTENT_PRINT_BYTES = 4 << 20 };

static uint64_t content_print(fz_context* ctx, engine_job* job, pdf_obj* page)
{
    pdf_obj* contents = pdf_dict_get(ctx, page, PDF_NAME(Contents));
    int array = pdf_is_array(ctx, contents);
    int count = array ? pdf_array_len(ctx, contents) : 1;
    uint64_t hash = 1469598103934665603ull;
    fz_stream* stm = NULL;
    unsigned char chunk[8192];
    fz_var(stm);
    fz_var(hash);
    fz_try(ctx)
    {
        for (int i = 0; i < count; ++i) {
            pdf_obj* part = array ? pdf_array_get(ctx, contents, i) : contents;
            static const unsigned char gap[1] = { 0xff }, none[1] = { 0xfe };
            hash = hash_fnv_bytes(hash, gap, 1);
            if (!pdf_is_stream(ctx, part)) {
                hash = hash_fnv_bytes(hash, none, 1);
                continue;
            }
            stm = pdf_open_stream(ctx, part);
            size_t total = 0, got = 0;
            int c;
            while (total < CONTENT_PRINT_BYTES && (c = fz_read_byte(ctx, stm)) != EOF) {
                chunk[got++] = (unsigned char)c;
                ++total;
                if (got == sizeof chunk) {
                    engine_check_abort(ctx, job);
                    hash = hash_fnv_bytes(hash, chunk, got);
                    got = 0;
                }
            }
            hash = hash_fnv_bytes(hash, chunk, got);
            fz_drop_stream(ctx, stm);
            stm = NULL;
        }
        if (hash == TEXT_UNKNOWN) hash = 1;
    }
    fz_always(ctx) fz_drop_stream(ctx, stm);
    fz_catch(ctx)
    {
        if (fz_caught(ctx) == FZ_ERROR_ABORT || fz_caught(ctx) == FZ_ERROR_MEMORY || engine_job_stopping(job))
            fz_rethrow(ctx);
        hash = TEXT_UNKNOWN;
    }
    return hash;
}

static uint64_t content_stored_print(fz_context* ctx, engine_job* job, pdf_obj* page)
{
    pdf_obj* contents = pdf_dict_get(ctx, page, PDF_NAME(Contents));
    int array = pdf_is_array(ctx, contents);
    int count = array ? pdf_array_len(ctx, contents) : 1;
    uint64_t hash = 1469598103934665603ull;
    fz_buffer* raw = NULL;
    fz_var(raw);
    fz_var(hash);
    fz_try(ctx)
    {
        for (int i = 0; i < count && hash; ++i) {
            pdf_obj* part = array ? pdf_array_get(ctx, contents, i) : contents;
            pdf_obj* filter = pdf_dict_get(ctx, part, PDF_NAME(Filter));
            if (pdf_is_array(ctx, filter) && pdf_array_len(ctx, filter) == 1) filter = pdf_array_get(ctx, filter, 0);
            pdf_obj* parms = pdf_dict_get(ctx, part, PDF_NAME(DecodeParms));
            if (!pdf_is_stream(ctx, part) || !pdf_name_eq(ctx, filter, PDF_NAME(FlateDecode))
                || !(parms == NULL || pdf_is_null(ctx, parms)
                    || (pdf_is_array(ctx, parms) && pdf_array_len(ctx, parms) == 1
                        && pdf_is_null(ctx, pdf_array_get(ctx, parms, 0))))) {
                hash = 0;
                break;
            }
            engine_check_abort(ctx, job);
            raw = pdf_load_raw_stream(ctx, part);
            static const unsigned char gap[1] = { 0xff };
            uint64_t length = raw->len;
            hash = hash_fnv_bytes(hash, gap, 1);
            hash = hash_fnv_bytes(hash, (const unsigned char*)&length, sizeof length);
            hash = hash_fnv_bytes(hash, raw->data, raw->len);
            fz_drop_buffer(ctx, raw);
            raw = NULL;
        }
    }
    fz_always(ctx) fz_drop_buffer(ctx, raw);
    fz_catch(ctx)
    {
        if (fz_caught(ctx) == FZ_ERROR_ABORT || fz_caught(ctx) == FZ_ERROR_MEMORY || engine_job_stopping(job))
            fz_rethrow(ctx);
        hash = 0;
    }
    return hash;
}

static int normal_rotation(fz_context* ctx, pdf_obj* page)
{
    int r = pdf_to_int(ctx, pdf_dict_get_inheritable(ctx, page, PDF_NAME(Rotate))) % 360;
    return r < 0 ? r + 360 : r;
}

/* The turn and the boxes of a page's print. */
static void print_frame(fz_context* ctx, pdf_obj* page, page_print* print)
{
    print->rotation = normal_rotation(ctx, page);
    pdf_obj* media = pdf_dict_get_inheritable(ctx, page, PDF_NAME(MediaBox));
    pdf_obj* crop = pdf_dict_get_inheritable(ctx, page, PDF_NAME(CropBox));
    print->has_media = pdf_is_array(ctx, media);
    print->has_crop = pdf_is_array(ctx, crop);
    print->media = print->has_media ? pdf_to_rect(ctx, media) : fz_empty_rect;
    print->crop = print->has_crop ? pdf_to_rect(ctx, crop) : fz_empty_rect;
}

static void print_page(fz_context* ctx, engine_job* job, pdf_obj* page, page_print* print)
{
    print_frame(ctx, page, print);
    print->stored = content_stored_print(ctx, job, page);
    print->decoded = !print->stored;
    print->content = print->decoded ? content_print(ctx, job, page) : TEXT_UNKNOWN;
}

/* Calls visit for every page of doc. MuPDF's page map is not loaded for
 * this: on this MuPDF, a map loaded and dropped around the walk kept the
 * document's objects alive after the document was dropped, a leak of every
 * saved file's objects. The pages come from one walk of the tree where it
 * is plain (a lookup per page walks a flat tree from its root each time,
 * quadratic in a merged book's length), else from MuPDF's lookups. */
static void for_each_page(fz_context* ctx, engine_job* job, pdf_document* doc, int pages,
    void (*visit)(fz_context*, engine_job*, pdf_obj*, int, void*), void* data)
{
    pdf_obj** walked = page_tree_pages(ctx, job, doc, pages);
    fz_try(ctx)
    {
        for (int i = 0; i < pages; ++i) {
            engine_check_abort(ctx, job);
            visit(ctx, job, walked ? walked[i] : pdf_lookup_page_obj(ctx, doc, i), i, data);
        }
    }
    fz_always(ctx) page_tree_pages_drop(ctx, walked, pages);
    fz_catch(ctx) fz_rethrow(ctx);
}

static void visit_print(fz_context* ctx, engine_job* job, pdf_obj* page, int index, void* data)
{
    print_page(ctx, job, page, &((page_print*)data)[index]);
}

/* The prints of the document's pages before it is written. */
static page_print* page_prints(fz_context* ctx, engine_job* job, pdf_document* doc, int pages)
{
    page_print* prints = fz_calloc(ctx, (size_t)pages + 1, sizeof *prints);
    fz_try(ctx) for_each_page(ctx, job, doc, pages, visit_print, prints);
    fz_catch(ctx)
    {
        fz_free(ctx, prints);
        fz_rethrow(ctx);
    }
    return prints;
}

/* Written numbers keep about six digits. */
static int near(float a, float b)
{
    if (!isfinite(a) || !isfinite(b)) return !isfinite(a) && !isfinite(b);
    return fabsf(a - b) <= 0.01f + 1e-5f * fabsf(a);
}

static int same_rect(fz_rect a, fz_rect b)
{
    return near(a.x0, b.x0) && near(a.y0, b.y0) && near(a.x1, b.x1) && near(a.y1, b.y1);
}

typedef struct print_check {
    const page_print* expected;
    pdf_document* printed; /* see save_expect */
    int pages;
    /* printed's pages, walked once at the first page that needs them (a
     * lookup per page walks a flat tree from its root each time); NULL
     * until then or where its tree is not plain. */
    pdf_obj** printed_pages;
    int walked;
} print_check;

static void visit_check(fz_context* ctx, engine_job* job, pdf_obj* page, int index, void* data)
{
    print_check* check = data;
    const page_print* want = &check->expected[index];
    page_print got;
    print_frame(ctx, page, &got);
    if (got.rotation != want->rotation)
        fz_throw(ctx, FZ_ERROR_GENERIC, "page %d of the saved document is turned %d degrees instead of %d",
            index + 1, got.rotation, want->rotation);
    if (got.has_media != want->has_media || got.has_crop != want->has_crop
        || (want->has_media && !same_rect(got.media, want->media)) || (want->has_crop && !same_rect(got.crop, want->crop)))
        fz_throw(ctx, FZ_ERROR_GENERIC, "the page boxes of page %d changed in the saved document", index + 1);
    uint64_t content = want->content;
    if (!want->decoded) {
        if (content_stored_print(ctx, job, page) == want->stored) return;
        /* Stored otherwise than before: the decoded content of the two
         * must match, the document's read now. */
        content = TEXT_UNKNOWN;
        if (check->printed) {
            if (!check->walked) {
                check->walked = 1;
                check->printed_pages = page_tree_pages(ctx, job, check->printed, check->pages);
            }
            pdf_obj* before = check->printed_pages ? check->printed_pages[index]
                                                   : pdf_lookup_page_obj(ctx, check->printed, index);
            content = content_print(ctx, job, before);
        }
    }
    if (content != TEXT_UNKNOWN && content_print(ctx, job, page) != content)
        fz_throw(ctx, FZ_ERROR_GENERIC, "the content of page %d changed in the saved document", index + 1);
}

/* Opens a written file again and checks it against expect; throws with a
 * text that says what differs. Returns the opened document. */
static pdf_document* reopen_checked(fz_context* ctx, engine_job* job, const temp_output* output,
    const save_expect* expect)
{
    pdf_document* doc = NULL;
    fz_var(doc);
    fz_stream* stm = temp_output_open(ctx, output);
    fz_try(ctx) doc = pdf_open_document_with_stream(ctx, stm);
    fz_always(ctx) fz_drop_stream(ctx, stm);
    fz_catch(ctx)
    {
        if (fz_caught(ctx) == FZ_ERROR_ABORT || fz_caught(ctx) == FZ_ERROR_MEMORY) fz_rethrow(ctx);
        /* Copied first: the new message is written where the caught one is. */
        char why[256];
        fz_strlcpy(why, fz_caught_message(ctx), sizeof why);
        fz_throw(ctx, FZ_ERROR_GENERIC, "the saved document does not open again (%s)", why);
    }
    fz_try(ctx)
    {
        int encrypted = doc->crypt != NULL;
        if (encrypted != expect->encrypted)
            fz_throw(ctx, FZ_ERROR_GENERIC,
                encrypted ? "the saved document came out encrypted" : "the saved document lost its encryption");
        if (pdf_needs_password(ctx, doc)
            && !pdf_authenticate_password(ctx, doc, expect->password ? expect->password : ""))
            fz_throw(ctx, FZ_ERROR_GENERIC, "the saved document does not open with its password");
        if (!pdf_is_dict(ctx, pdf_dict_getp(ctx, pdf_trailer(ctx, doc), "Root/Pages")))
            fz_throw(ctx, FZ_ERROR_GENERIC, "the saved document has no page tree");
        int pages = pdf_count_pages(ctx, doc);
        if (pages != expect->pages)
            fz_throw(ctx, FZ_ERROR_GENERIC, "the saved document has %d pages instead of %d", pages, expect->pages);
        if (expect->prints) {
            print_check check = { expect->prints, expect->printed, pages, NULL, 0 };
            fz_var(check);
            fz_try(ctx) for_each_page(ctx, job, doc, pages, visit_check, &check);
            fz_always(ctx) page_tree_pages_drop(ctx, check.printed_pages, pages);
            fz_catch(ctx) fz_rethrow(ctx);
        }
        for (int i = 0; expect->text && i < pages; ++i) {
            if (expect->text[i] == TEXT_UNKNOWN) continue;
            if (page_text_hash(ctx, job, doc, i, NULL) != expect->text[i])
                fz_throw(ctx, FZ_ERROR_GENERIC, "the text of page %d changed in the saved document", i + 1);
        }
    }
    fz_catch(ctx)
    {
        pdf_drop_document(ctx, doc);
        fz_rethrow(ctx);
    }
    return doc;
}

/* Draws the last page of a written document as small as the application's
 * own check of a written file does (at most 32 by 48 pixels), so that check
 * can rely on this one: the page's content and images must decode. Its text
 * is not laid out (see textless_run.h). */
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

/* The caught error ends the save as it stands: an abort, memory, a stop,
 * or the lane's page time limit (whose own words say what happened, where
 * "does not draw" would not, and which the other way of writing or saving
 * would hit again on the same page). */
static int ends_the_save(fz_context* ctx, engine_job* job)
{
    int code = fz_caught(ctx);
    return code == FZ_ERROR_ABORT || code == FZ_ERROR_MEMORY || engine_job_stopping(job)
        || strcmp(engine_caught_text(ctx, job), job->lane->time_text) == 0;
}

/* Draws the last page of doc as draw_last_page does and throws what the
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
        if (w <= 0 || h <= 0) fz_throw(ctx, FZ_ERROR_GENERIC, "it has no area");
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
        if (ends_the_save(ctx, job)) fz_rethrow(ctx);
        alike = strcmp(engine_caught_text(ctx, job), why) == 0;
    }
    return alike && from->repair_attempted == repaired;
}

/* The last page of doc, an output written from the document from (NULL:
 * none to compare with), must draw, or fail as from's own last page does. */
static void draw_last_page(fz_context* ctx, engine_job* job, pdf_document* doc, pdf_document* from,
    const save_expect* expect)
{
    char why[256];
    int failed = 0;
    fz_var(failed);
    fz_try(ctx) run_last_page(ctx, job, doc, expect);
    fz_catch(ctx)
    {
        if (ends_the_save(ctx, job)) fz_rethrow(ctx);
        fz_strlcpy(why, engine_caught_text(ctx, job), sizeof why);
        failed = 1;
    }
    if (!failed || (from && fails_in_source(ctx, job, from, why))) return;
    fz_throw(ctx, FZ_ERROR_GENERIC, "the last page of the saved document does not draw (%s)", why);
}

/* The last page of a written output drawn as draw_last_page draws it, on a
 * thread of its own while the lane packs that output into object streams
 * (see save_to_sink), from a document and a MuPDF context of the helper's
 * own. Loading the page's fonts was half of a small file's save. Where it
 * fails in any way, the save is made again with the page drawn on the lane,
 * under the lane's own guards, so what fails, and the words it fails with,
 * are as before. */
typedef struct draw_helper {
    lane_helper base;
    const temp_output* output; /* read through a descriptor of its own */
    const char* password;
} draw_helper;

static void* draw_helper_main(void* arg)
{
    draw_helper* h = arg;
    fz_context* ctx = helper_begin(&h->base);
    if (!ctx) return NULL;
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
        if (w <= 0 || hgt <= 0) fz_throw(ctx, FZ_ERROR_GENERIC, "no area");
        float scale = fminf(32 / w, 48 / hgt);
        fz_matrix ctm = fz_pre_translate(fz_scale(scale, scale), -bounds.x0, -bounds.y0);
        pix = fz_new_pixmap(ctx, fz_device_rgb(ctx), 32, 48, NULL, 0);
        fz_clear_pixmap_with_value(ctx, pix, 255);
        dev = glyphless_draw_device(ctx, ctm, pix);
        textless_run_page(ctx, page, dev, &h->base.cookie);
        fz_close_device(ctx, dev);
        /* What MuPDF skipped for want of memory counts as a failure on the
         * lane (see engine_run_page): the lane decides. */
        if (h->base.cookie.errors > 0 && engine_budget_refused()) fz_throw(ctx, FZ_ERROR_GENERIC, "memory");
        if (h->base.cookie.abort) fz_throw(ctx, FZ_ERROR_GENERIC, "stopped");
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
    helper_end(&h->base, ctx);
    return NULL;
}

/* Starts drawing the last page of output on a helper; 0 when it did not
 * start (the caller draws it itself). Not for a page whose content is drawn
 * from the source editor's page (see save_expect), which only the lane may
 * read. */
static int draw_helper_start(fz_context* ctx, engine_job* job, pdf_document* copy, const temp_output* output,
    const save_expect* expect, draw_helper* h)
{
    memset(h, 0, sizeof *h);
    h->base.budget = engine_current_budget();
    if (!h->base.budget) return 0;
    if (expect->drawn && expect->source
        && page_graph_drawn(ctx, job, copy, pdf_lookup_page_obj(ctx, copy, pdf_count_pages(ctx, copy) - 1), NULL)
            == expect->drawn)
        return 0;
    h->output = output;
    h->password = expect->password;
    h->base.running = start_beside_lane(&h->base.thread, draw_helper_main, h);
    return h->base.running;
}

/* Waits for the helper, at most one page's budget (then it is stopped);
 * 1 when the page drew. Never leaves the thread running. */
static int draw_helper_join(engine_job* job, draw_helper* h)
{
    if (!h->base.running) return 0;
    helper_join(job, &h->base);
    return !h->base.failed;
}

/* The written file with the data of the streams set aside put back by qpdf
 * (see stream_spill.h); written is dropped. */
static temp_output* fill_spilled(fz_context* ctx, temp_output* written, const save_expect* expect)
{
    temp_output* filled = NULL;
    fz_var(filled);
    fz_try(ctx)
    {
        filled = temp_output_new(ctx);
        int count = orvel_fill_spilled_pdf(written->path, expect->spill->file->path, filled->file, expect->password);
        long end = ftell(filled->file);
        if (count < 0 || end <= 0)
            fz_throw(ctx, FZ_ERROR_GENERIC, "the copied images and fonts could not be written into the saved document");
        filled->length = end;
    }
    fz_always(ctx) temp_output_drop(ctx, written);
    fz_catch(ctx)
    {
        temp_output_drop(ctx, filled);
        fz_rethrow(ctx);
    }
    return filled;
}

/* Writes doc with options and checks the output, with light collection
 * first when the collector changes nothing but what it leaves out, else
 * without; a failed write or check is tried once the other way (a broken
 * object only the collector leaves out stops a plain write; a collected
 * output can fail its check), and only where the collector can walk the
 * document. Returns the output; *reopened (when given) receives the output
 * opened again. With later, the last page may be left drawing on that
 * helper instead (see draw_helper), reading the output returned. */
static temp_output* checked_write(fz_context* ctx, engine_job* job, pdf_document* doc, pdf_write_options options,
    int collect, const save_expect* expect, pdf_document** reopened, draw_helper* later)
{
    long_names_keep(ctx, job, doc);
    /* Streams set aside (see stream_spill.h) are not in doc to decode. */
    if (options.do_compress || options.do_compress_fonts) prepare_streams(ctx, job, doc, !expect->spill);
    null_unreadable_packed(ctx, job, doc);
    object_walk walk;
    walk_objects(ctx, job, doc, &walk);
    int safe = collector_safe(&walk), clean = safe && !walk.dangling;
    fz_try(ctx) drop_broken_unreached(ctx, job, doc, &walk);
    fz_always(ctx) drop_walk(ctx, &walk);
    fz_catch(ctx) fz_rethrow(ctx);
    /* A required collection (objects that must not reach the output, such as
     * the pages a redaction replaced) fails the save rather than write them. */
    int required = collect == SAVE_COLLECT_REQUIRED;
    if (required && !safe) fz_throw(ctx, FZ_ERROR_GENERIC, "unused objects cannot be removed from this document");
    int fill = stream_spill_check(ctx, expect->spill, doc);
    int modes[2], tries = 0;
    if (collect && clean) modes[tries++] = 1;
    if (!required) modes[tries++] = 0;
    if (collect && safe && !clean) modes[tries++] = 1;
    char first[256] = "";
    int t;
    fz_var(t);
    for (t = 0;; ++t) {
        engine_check_abort(ctx, job);
        options.do_garbage = modes[t];
        temp_output* buffer = NULL;
        pdf_document* copy = NULL;
        int failed = 0;
        fz_var(buffer);
        fz_var(copy);
        fz_var(failed);
        fz_try(ctx)
        {
            buffer = write_to_temp(ctx, doc, &options);
            if (!expect->repaired && doc->repair_attempted)
                fz_throw(ctx, FZ_ERROR_GENERIC, "the document was repaired while it was saved, which undoes its changes");
            if (fill) buffer = fill_spilled(ctx, buffer, expect);
            copy = reopen_checked(ctx, job, buffer, expect);
            /* A document whose streams were set aside holds no data of
             * theirs to compare with. */
            if (expect->draw_last && !(later && draw_helper_start(ctx, job, copy, buffer, expect, later)))
                draw_last_page(ctx, job, copy, fill ? NULL : doc, expect);
        }
        fz_catch(ctx)
        {
            pdf_drop_document(ctx, copy);
            copy = NULL;
            temp_output_drop(ctx, buffer);
            buffer = NULL;
            if (ends_the_save(ctx, job)) fz_rethrow(ctx);
            if (t == 0) snprintf(first, sizeof first, "%s", fz_caught_message(ctx));
            failed = 1;
        }
        if (!failed) {
            if (reopened) *reopened = copy;
            else engine_defer_drop(ctx, job->lane, copy);
            return buffer;
        }
        /* The first failure says best what is wrong with the document. */
        if (t + 1 >= tries) fz_throw(ctx, FZ_ERROR_GENERIC, "%s", first);
    }
}

/* candidate when it is shorter than length and passes the check, else
 * NULL; a candidate not returned is dropped, also when this throws. */
static temp_output* passing_shorter(fz_context* ctx, engine_job* job, long length, temp_output* given,
    const save_expect* expect)
{
    if (!given) return NULL;
    temp_output* candidate = given;
    fz_var(candidate);
    int ok = candidate->length < length;
    fz_try(ctx) if (ok) pdf_drop_document(ctx, reopen_checked(ctx, job, candidate, expect));
    fz_catch(ctx)
    {
        if (fz_caught(ctx) == FZ_ERROR_ABORT || fz_caught(ctx) == FZ_ERROR_MEMORY || engine_job_stopping(job)) {
            temp_output_drop(ctx, candidate);
            fz_rethrow(ctx);
        }
        ok = 0;
    }
    if (!ok) {
        temp_output_drop(ctx, candidate);
        return NULL;
    }
    return candidate;
}

/* passing_shorter with the text of the later half of the pages compared on
 * a helper thread while the lane checks the rest. */
static temp_output* passing_shorter_split(fz_context* ctx, engine_job* job, long length, temp_output* given,
    const save_expect* expect)
{
    if (!given || given->length >= length || !expect->text || expect->pages < 8)
        return passing_shorter(ctx, job, length, given, expect);
    /* The lane's check compares the first half: the rest counts as unknown. */
    const int split = expect->pages / 2;
    save_expect first = *expect;
    uint64_t* half = NULL;
    text_helper helper;
    int started = 0;
    fz_var(half);
    fz_try(ctx)
    {
        half = fz_malloc_array(ctx, expect->pages + 1, uint64_t);
        memcpy(half, expect->text, sizeof *half * (size_t)split);
        for (int i = split; i <= expect->pages; ++i) half[i] = TEXT_UNKNOWN;
        started = text_helper_start(ctx, job, given, expect->password, expect->pages, split, &helper);
    }
    fz_catch(ctx)
    {
        fz_free(ctx, half);
        temp_output_drop(ctx, given);
        fz_rethrow(ctx);
    }
    if (!started) {
        fz_free(ctx, half);
        return passing_shorter(ctx, job, length, given, expect);
    }
    first.text = half;
    temp_output* kept = NULL;
    uint64_t* later = NULL;
    fz_var(kept);
    fz_var(later);
    fz_try(ctx) kept = passing_shorter(ctx, job, length, given, &first);
    fz_always(ctx)
    {
        /* The helper reads given's file: it ends first, also on a throw. */
        fz_try(ctx) later = text_helper_join(ctx, &helper);
        fz_catch(ctx) later = NULL;
        fz_free(ctx, half);
    }
    fz_catch(ctx)
    {
        fz_free(ctx, later);
        fz_rethrow(ctx);
    }
    if (!kept || engine_job_stopping(job)) {
        fz_free(ctx, later);
        temp_output_drop(ctx, kept);
        engine_check_abort(ctx, job);
        return NULL;
    }
    /* The helper failed: the lane checks the whole output itself. */
    if (!later) return passing_shorter(ctx, job, length, kept, expect);
    int ok = 1;
    for (int i = split; ok && i < expect->pages; ++i)
        if (expect->text[i] != TEXT_UNKNOWN && later[i] != expect->text[i]) ok = 0;
    fz_free(ctx, later);
    if (!ok) {
        temp_output_drop(ctx, kept);
        return NULL;
    }
    return kept;
}

/* Keeps candidate when it passes the check and is smaller than best; either
 * way one of the two is dropped and the other returned. */
static temp_output* keep_smaller(fz_context* ctx, engine_job* job, temp_output* best, temp_output* candidate,
    const save_expect* expect)
{
    temp_output* kept = passing_shorter(ctx, job, best->length, candidate, expect);
    if (!kept) return best;
    temp_output_drop(ctx, best);
    return kept;
}

/* The deep clean of a compressing save: the checked output opened again
 * (copy) loses what no reader sees and has its duplicate objects merged
 * (see convert/strip_unseen.h; merged here rather than by the writer's
 * level 3, which compares every pair of objects), gets its embedded fonts
 * subset (see convert/font_subset.h), and is written with full collection
 * and renumbering where the file is small enough for that, else with light
 * collection. Returns the output, not yet checked, or NULL when there is
 * none. */
static temp_output* clean_candidate(fz_context* ctx, engine_job* job, pdf_document* copy,
    const pdf_write_options* base)
{
    if (!collectable(ctx, job, copy)) return NULL;
    /* Unused fonts go before subsetting, and subset programs can merge. */
    int stripped = orvel_strip_unseen(ctx, copy, &job->cookie.abort);
    int subset = orvel_subset_fonts(ctx, copy, &job->cookie.abort);
    stripped += orvel_merge_duplicates(ctx, copy, &job->cookie.abort);
    int merge = pdf_xref_len(ctx, copy) <= MAX_DEEP_CLEAN_OBJECTS;
    if (!subset && !merge && !stripped) return NULL;
    pdf_write_options options = *base;
    options.do_garbage = merge ? 2 : 1;
    options.do_compress_images = base->do_compress;
    long_names_keep(ctx, job, copy);
    /* The copy already carries the output's encryption. */
    options.do_encrypt = PDF_ENCRYPT_KEEP;
    temp_output* cleaned = NULL;
    fz_var(cleaned);
    fz_try(ctx) cleaned = write_to_temp(ctx, copy, &options);
    fz_catch(ctx)
    {
        if (fz_caught(ctx) == FZ_ERROR_ABORT || engine_job_stopping(job)) fz_rethrow(ctx);
        return NULL;
    }
    return cleaned;
}

/* The qpdf pass (see convert/pdf_repack.h): object streams always, Flate
 * at its best level on compressing saves. Returns the output, not yet
 * checked, or NULL when qpdf could not write it. */
static temp_output* repack_candidate(fz_context* ctx, engine_job* job, const temp_output* best, int recompress,
    const save_expect* expect)
{
    engine_check_abort(ctx, job);
    temp_output* candidate = temp_output_new(ctx);
    long end = -1;
    if (orvel_repack_pdf(best->path, candidate->file, expect->password, recompress)) end = ftell(candidate->file);
    if (end <= 0) {
        temp_output_drop(ctx, candidate);
        return NULL;
    }
    candidate->length = end;
    return candidate;
}

static temp_output* repack(fz_context* ctx, engine_job* job, temp_output* best, int recompress,
    const save_expect* expect)
{
    return keep_smaller(ctx, job, best, repack_candidate(ctx, job, best, recompress, expect), expect);
}

/* The deep clean and the qpdf pass of a compressing save, with one check:
 * the cleaned output goes through qpdf unchecked, and only the packed one
 * is checked. When that fails or comes out no smaller than both, each step
 * is checked on its own. *best is the output kept so far, and stays the
 * caller's to drop, also on a throw. */
static void clean_and_pack(fz_context* ctx, engine_job* job, pdf_document* copy, temp_output** best,
    const pdf_write_options* options, save_expect* expect, text_helper* helper)
{
    temp_output* cleaned = clean_candidate(ctx, job, copy, options);
    temp_output* packed = NULL;
    fz_var(cleaned);
    fz_var(packed);
    fz_try(ctx)
    {
        if (cleaned) packed = repack_candidate(ctx, job, cleaned, 1, expect);
        /* The checks from here on compare with the first output's text. */
        expect->text = text_helper_join(ctx, helper);
        if (!expect->text) expect->text = text_of_output(ctx, job, *best, expect->password);
        if (packed) {
            long shortest = cleaned->length < (*best)->length ? cleaned->length : (*best)->length;
            temp_output* candidate = packed;
            packed = NULL;
            packed = passing_shorter_split(ctx, job, shortest, candidate, expect);
        }
    }
    fz_catch(ctx)
    {
        temp_output_drop(ctx, packed);
        temp_output_drop(ctx, cleaned);
        fz_rethrow(ctx);
    }
    if (packed) {
        temp_output_drop(ctx, cleaned);
        temp_output_drop(ctx, *best);
        *best = packed;
        return;
    }
    *best = keep_smaller(ctx, job, *best, cleaned, expect);
    *best = repack(ctx, job, *best, 1, expect);
}

/* The qpdf pass of a save that changes nothing but how objects are stored
 * (no recompression): the packed file is kept when it is smaller and passes
 * the check, its pages' text included. The text is the same when every
 * page's fingerprint is the same as in best (want, NULL when they could not
 * be taken), which costs a read of each object; only when the fingerprints
 * differ or cannot be taken are both texts extracted. */
static temp_output* repack_same_pages(fz_context* ctx, engine_job* job, temp_output* best, save_expect* checked,
    const uint64_t* want)
{
    engine_check_abort(ctx, job);
    temp_output* candidate = temp_output_new(ctx);
    long end = -1;
    if (orvel_repack_pdf(best->path, candidate->file, checked->password, 0)) end = ftell(candidate->file);
    if (end <= 0 || end >= best->length) {
        temp_output_drop(ctx, candidate);
        return best;
    }
    candidate->length = end;
    uint64_t* got = NULL;
    pdf_document* copy = NULL;
    int same = 0;
    fz_var(got);
    fz_var(copy);
    fz_var(same);
    fz_try(ctx)
    {
        if (want) {
            /* Equal fingerprints cover each page's turn, boxes and whole
             * content, which the prints compare: the reopening checks the
             * rest (page tree, count, encryption) and the fingerprints the
             * pages. */
            save_expect structure = *checked;
            structure.prints = NULL;
            copy = reopen_checked(ctx, job, candidate, &structure);
            got = page_graph_hashes(ctx, job, copy, checked->pages);
            same = got && memcmp(want, got, (size_t)checked->pages * sizeof *got) == 0;
        }
    }
    fz_always(ctx)
    {
        pdf_drop_document(ctx, copy);
        fz_free(ctx, got);
    }
    fz_catch(ctx)
    {
        if (fz_caught(ctx) == FZ_ERROR_ABORT || fz_caught(ctx) == FZ_ERROR_MEMORY || engine_job_stopping(job)) {
            temp_output_drop(ctx, candidate);
            fz_rethrow(ctx);
        }
        /* The packed file fails the check: the written one stays. */
        temp_output_drop(ctx, candidate);
        return best;
    }
    if (same) {
        temp_output_drop(ctx, best);
        return candidate;
    }
    fz_try(ctx) checked->text = text_of_output(ctx, job, best, checked->password);
    fz_catch(ctx)
    {
        temp_output_drop(ctx, candidate);
        fz_rethrow(ctx);
    }
    return keep_smaller(ctx, job, best, candidate, checked);
}

/* 1 when the document keeps objects in object streams. */
static int uses_object_streams(fz_context* ctx, pdf_document* doc)
{
    int length = pdf_xref_len(ctx, doc);
    for (int num = 1; num < length; ++num) {
        pdf_xref_entry* entry = pdf_get_xref_entry_no_null(ctx, doc, num);
        if (entry && entry->type == 'o') return 1;
    }
    return 0;
}

/* Hands a checked output to the job's first sink. */
static void commit_to_sink(fz_context* ctx, engine_job* job, const temp_output* output)
{
    engine_sink sink;
    if (engine_sink_init(job, 0, &sink) != 0) fz_throw(ctx, FZ_ERROR_GENERIC, "the request has no sink");
    fz_output* out = engine_sink_output(ctx, &sink);
    fz_stream* stm = NULL;
    unsigned char* chunk = NULL;
    fz_var(stm);
    fz_var(chunk);
    fz_try(ctx)
    {
        enum { CHUNK = 1 << 20 };
        chunk = fz_malloc(ctx, CHUNK);
        stm = temp_output_open(ctx, output);
        int64_t total = 0;
        size_t got;
        while ((got = fz_read(ctx, stm, chunk, CHUNK)) > 0) {
            engine_check_abort(ctx, job);
            fz_write_data(ctx, out, chunk, got);
            total += (int64_t)got;
        }
        if (total != output->length)
            fz_throw(ctx, FZ_ERROR_GENERIC, "the temporary file of the saved document changed while it was sent");
        fz_close_output(ctx, out);
    }
    fz_always(ctx)
    {
        fz_drop_stream(ctx, stm);
        fz_free(ctx, chunk);
        fz_drop_output(ctx, out);
    }
    fz_catch(ctx) fz_rethrow(ctx);
}

/* The editor's file as read, copied into a temporary file for qpdf. */
static temp_output* copy_of_source(fz_context* ctx, engine_job* job, pdf_document* doc)
{
    temp_output* copy = temp_output_new(ctx);
    fz_output* out = NULL;
    unsigned char* chunk = NULL;
    fz_var(out);
    fz_var(chunk);
    fz_try(ctx)
    {
        enum { CHUNK = 1 << 20 };
        chunk = fz_malloc(ctx, CHUNK);
        out = temp_output_writer(ctx, copy);
        fz_seek(ctx, doc->file, 0, SEEK_SET);
        size_t got;
        while ((got = fz_read(ctx, doc->file, chunk, CHUNK)) > 0) {
            engine_check_abort(ctx, job);
            fz_write_data(ctx, out, chunk, got);
        }
        fz_close_output(ctx, out);
        if (copy->length != doc->file_size) fz_throw(ctx, FZ_ERROR_GENERIC, "the source changed its length");
    }
    fz_always(ctx)
    {
        fz_drop_output(ctx, out);
        fz_free(ctx, chunk);
    }
    fz_catch(ctx)
    {
        temp_output_drop(ctx, copy);
        fz_rethrow(ctx);
    }
    return copy;
}

/* The save of an editor whose document is its file as read but for the
 * pages' /Rotate (see engine_handle.as_read): qpdf rewrites the file itself
 * with each page's own /Rotate as the editor has it, keeping the file's
 * object streams as qpdf's own rotation does, instead of a MuPDF write and
 * a qpdf pass over that. The output is opened again and checked for
 * encryption, password, page tree and count (reopen_checked), and each of
 * its pages must have the fingerprint of the editor's page: a fingerprint
 * covers the page's turn, boxes, whole content and everything it draws and
 * extracts with (see page_graph.h), so equal ones prove what the prints of
 * a written output and the fingerprints of a packed one prove on the other
 * way (those of the stored bytes, where every stream keeps them, prove the
 * same: equal stored bytes under equal filters decode the same). Returns
 * the checked output, or NULL when this way does not apply (a page that
 * cannot be fingerprinted, a file qpdf reads with a warning, an output
 * that fails its check): the caller saves the other way. */
static temp_output* save_turned(fz_context* ctx, engine_job* job, pdf_document* doc, const save_expect* expect)
{
    const int count = expect->pages;
    uint64_t* want = NULL;
    uint64_t* got = NULL;
    pdf_obj** pages = NULL;
    int* turns = NULL;
    temp_output* input = NULL;
    temp_output* output = NULL;
    pdf_document* copy = NULL;
    int ok = 0;
    fz_var(want);
    fz_var(got);
    fz_var(pages);
    fz_var(turns);
    fz_var(input);
    fz_var(output);
    fz_var(copy);
    fz_var(ok);
    int stored = 1;
    fz_var(stored);
    fz_try(ctx)
    {
        /* Only a plain tree, whose walk gives the pages in qpdf's order
         * (and the only one fingerprints are taken of). */
        pages = page_tree_pages(ctx, job, doc, count);
        if (pages) {
            turns = fz_malloc_array(ctx, count, int);
            for (int i = 0; i < count; ++i) {
                pdf_obj* own = pdf_dict_get(ctx, pages[i], PDF_NAME(Rotate));
                turns[i] = pdf_is_int(ctx, own) ? pdf_to_int(ctx, own) : -1;
            }
            input = copy_of_source(ctx, job, doc);
            output = temp_output_new(ctx);
            engine_check_abort(ctx, job);
            if (orvel_turn_pages_pdf(input->path, output->file, expect->password, count, turns)) {
                long end = ftell(output->file);
                if (end > 0) {
                    output->length = end;
                    ok = 1;
                }
            }
            temp_output_drop(ctx, input);
            input = NULL;
        }
        /* Taken once qpdf wrote the file (one it reads with a warning
         * costs none). Fingerprints of the stored bytes cost no decoding;
         * where a stream may be stored anew they cannot match, and the
         * decoded ones are compared. */
        if (ok) {
            want = page_graph_stored_hashes(ctx, job, doc, count);
            if (!want) {
                stored = 0;
                want = page_graph_hashes(ctx, job, doc, count);
            }
            ok = want != NULL;
        }
        if (ok) {
            save_expect structure = *expect;
            structure.prints = NULL;
            structure.text = NULL;
            copy = reopen_checked(ctx, job, output, &structure);
            got = stored ? page_graph_stored_hashes(ctx, job, copy, count) : page_graph_hashes(ctx, job, copy, count);
            ok = got && memcmp(want, got, (size_t)count * sizeof *got) == 0;
            if (!ok && stored) {
                fz_free(ctx, want);
                want = NULL;
                fz_free(ctx, got);
                got = NULL;
                want = page_graph_hashes(ctx, job, doc, count);
                got = want ? page_graph_hashes(ctx, job, copy, count) : NULL;
                ok = got && memcmp(want, got, (size_t)count * sizeof *got) == 0;
            }
        }
        if (ok && expect->draw_last) draw_last_page(ctx, job, copy, doc, expect);
    }
    fz_always(ctx)
    {
        pdf_drop_document(ctx, copy);
        temp_output_drop(ctx, input);
        page_tree_pages_drop(ctx, pages, count);
        fz_free(ctx, turns);
        fz_free(ctx, want);
        fz_free(ctx, got);
    }
    fz_catch(ctx)
    {
        if (ends_the_save(ctx, job)) {
            temp_output_drop(ctx, output);
            fz_rethrow(ctx);
        }
        ok = 0;
    }
    if (!ok) {
        temp_output_drop(ctx, output);
        return NULL;
    }
    return output;
}

/* The written file packed into object streams in the lane, when it
 * qualifies, comes out smaller and its pages keep their stored fingerprints;
 * else NULL, and qpdf packs it. copy is the written file opened again. */
static temp_output* packed_in_lane(fz_context* ctx, engine_job* job, pdf_document* copy, const temp_output* written,
    const save_expect* checked)
{
    uint64_t* want = NULL;
    uint64_t* got = NULL;
    temp_output* packed = NULL;
    pdf_document* again = NULL;
    int same = 0;
    fz_var(want);
    fz_var(got);
    fz_var(packed);
    fz_var(again);
    fz_var(same);
    fz_try(ctx)
    {
        want = page_graph_stored_hashes(ctx, job, copy, checked->pages);
        if (want) packed = object_streams_pack(ctx, job, copy, written->length);
        if (packed && packed->length < written->length) {
            save_expect structure = *checked;
            structure.prints = NULL;
            again = reopen_checked(ctx, job, packed, &structure);
            got = page_graph_stored_hashes(ctx, job, again, checked->pages);
            same = got && memcmp(want, got, (size_t)checked->pages * sizeof *got) == 0;
        }
    }
    fz_always(ctx)
    {
        engine_defer_drop(ctx, job->lane, again);
        fz_free(ctx, want);
        fz_free(ctx, got);
    }
    fz_catch(ctx)
    {
        if (fz_caught(ctx) == FZ_ERROR_ABORT || fz_caught(ctx) == FZ_ERROR_MEMORY || engine_job_stopping(job)) {
            temp_output_drop(ctx, packed);
            fz_rethrow(ctx);
        }
        same = 0;
    }
    if (!same) {
        temp_output_drop(ctx, packed);
        return NULL;
    }
    return packed;
}

/* Saves doc to the job's sink: checked, deep-cleaned when asked, and
 * packed into object streams when deep or when the input had them; every
 * step after the first write must keep the text of that first output.
 * helped: a packing save may draw the written file's last page on a helper
 * while it packs; 0 when that page did not draw there (or the pack ran out
 * of memory beside it) and nothing was sent: the caller saves again
 * without one. */
static int save_to_sink_with(fz_context* ctx, engine_job* job, pdf_document* doc, const pdf_write_options* options,
    int collect, int deep, int pack_anyway, const save_expect* expect, int helped)
{
    temp_output* buffer = NULL;
    pdf_document* copy = NULL;
    uint64_t* graph = NULL;
    save_expect checked = *expect;
    text_helper helper;
    memset(&helper, 0, sizeof helper);
    draw_helper drawing;
    memset(&drawing, 0, sizeof drawing);
    int pack = pack_anyway || deep || uses_object_streams(ctx, doc);
    int drawn_there = 0, drew = 1, sending = 0;
    fz_var(buffer);
    fz_var(copy);
    fz_var(graph);
    fz_var(checked);
    fz_var(drawn_there);
    fz_var(drew);
    fz_var(sending);
    fz_try(ctx)
    {
        /* Taken before any pass reads the whole file. */
        checked.prints = page_prints(ctx, job, doc, expect->pages);
        checked.printed = doc;
        buffer = checked_write(ctx, job, doc, *options, collect, &checked, pack ? &copy : NULL,
            helped && pack && !deep ? &drawing : NULL);
        drawn_there = drawing.base.running;
        if (deep) {
            text_helper_start(ctx, job, buffer, expect->password, expect->pages, 0, &helper);
            clean_and_pack(ctx, job, copy, &buffer, options, &checked, &helper);
        } else if (pack) {
            temp_output* packed = packed_in_lane(ctx, job, copy, buffer, &checked);
            /* The helper reads buffer: it ends before that goes. */
            if (drawing.base.running && !draw_helper_join(job, &drawing)) {
                temp_output_drop(ctx, packed);
                engine_check_abort(ctx, job);
                drew = 0;
            } else if (packed) {
                temp_output_drop(ctx, buffer);
                buffer = packed;
            } else {
                /* The written file as the check opened it again; let go
                 * before qpdf reads the file, so the two are not in memory
                 * at once. */
                graph = page_graph_hashes(ctx, job, copy, expect->pages);
                pdf_drop_document(ctx, copy);
                copy = NULL;
                buffer = repack_same_pages(ctx, job, buffer, &checked, graph);
            }
        }
        if (drew) {
            engine_check_abort(ctx, job);
            sending = 1;
            commit_to_sink(ctx, job, buffer);
        }
    }
    fz_always(ctx)
    {
        /* Stopped by a failure before its page drew. */
        if (drawing.base.running) {
            drawing.base.cookie.abort = 1;
            draw_helper_join(job, &drawing);
        }
        fz_free(ctx, graph);
        /* The helper reads the first output: it ends before that goes. */
        if (helper.base.running) {
            fz_try(ctx) fz_free(ctx, text_helper_join(ctx, &helper));
            fz_catch(ctx) { /* the save is failing already */ }
        }
        fz_free(ctx, checked.prints);
        fz_free(ctx, checked.text);
        engine_defer_drop(ctx, job->lane, copy);
        temp_output_drop(ctx, buffer);
    }
    fz_catch(ctx)
    {
        /* The helper's draw held memory while the lane packed; once the
         * sink has had bytes, the save cannot start again. */
        if (drawn_there && !sending && fz_caught(ctx) == FZ_ERROR_MEMORY && !engine_job_stopping(job)) return 0;
        fz_rethrow(ctx);
    }
    return drew;
}

static void save_to_sink(fz_context* ctx, engine_job* job, pdf_document* doc, const pdf_write_options* options,
    int collect, int deep, int pack_anyway, const save_expect* expect)
{
    if (!save_to_sink_with(ctx, job, doc, options, collect, deep, pack_anyway, expect, 1))
        save_to_sink_with(ctx, job, doc, options, collect, deep, pack_anyway, expect, 0);
}

/* Options of a save: compression of streams that have none, fonts
 * included, but images left as they are. */
static pdf_write_options save_options(int compress)
{
    pdf_write_options options = pdf_default_write_options;
    options.do_incremental = 0;
    options.do_compress = compress;
    options.do_compress_fonts = compress;
    options.do_compress_images = 0;
    options.do_garbage = 0;
    options.do_encrypt = PDF_ENCRYPT_NONE;
    return options;
}

/* Saves a document the engine made itself (builders, extracted pages);
 * draw_last: the output's last page must draw, too (drawn: see
 * save_expect); pack: the output is packed into object streams (pages
 * copied from a file that has them). */
static void save_new_document(fz_context* ctx, engine_job* job, pdf_document* doc, int draw_last, uint64_t drawn,
    pdf_document* source, int source_page, stream_spill* spill, int pack)
{
    pdf_write_options options = save_options(1);
    save_expect expect = { pdf_count_pages(ctx, doc), 0, NULL, NULL, draw_last, NULL, doc->repair_attempted, spill,
        drawn, source, source_page, NULL };
    if (expect.pages == 0) fz_throw(ctx, FZ_ERROR_GENERIC, ENGINE_NO_PAGES);
    save_to_sink(ctx, job, doc, &options, 1, 0, pack, &expect);
}

static int copy_password(op_call* call, const char* key, char* out, size_t size)
{
    const char* s = NULL;
    uint32_t n = 0;
    out[0] = 0;
    if (!wire_get_string(call->request, key, &s, &n)) return 1;
    if (n >= size) return 0;
    memcpy(out, s, n);
    out[n] = 0;
    return 1;
}

int op_editor_save(op_call* call)
{
    fz_context* ctx = call->ctx;
    engine_handle* h;
    if (op_handle_id(call, HANDLE_EDITOR, &h) != 1) return 0;
    const wire_request* r = call->request;
    int64_t mode = 0, encrypt_mode = 0, algorithm = 0, permissions = -1;
    int compress = 1, garbage = 1;
    wire_get_int(r, "saveMode", &mode);
    if (mode != 0) return op_fail(call, "unsupported save mode");
    wire_get_bool(r, "compress", &compress);
    wire_get_bool(r, "garbageCollect", &garbage);
    int required = 0;
    wire_get_bool(r, "garbageRequired", &required);
    if (garbage && required) garbage = SAVE_COLLECT_REQUIRED;
    wire_get_int(r, "encryptMode", &encrypt_mode);
    wire_get_int(r, "encryptAlgo", &algorithm);
    wire_get_int(r, "encryptPermissions", &permissions);

    pdf_write_options options = save_options(compress);
    if (encrypt_mode == 0) {
        /* Re-uses the file key and the original encryption dictionary, so the
         * output opens exactly as the input did. */
        options.do_encrypt = PDF_ENCRYPT_KEEP;
    } else if (encrypt_mode == 1) {
        options.do_encrypt = PDF_ENCRYPT_NONE;
    } else if (encrypt_mode == 2) {
        static const int methods[5] = { 0, PDF_ENCRYPT_RC4_40, PDF_ENCRYPT_RC4_128, PDF_ENCRYPT_AES_128,
            PDF_ENCRYPT_AES_256 };
        if (algorithm < 1 || algorithm > 4) return op_fail(call, "unknown encryption algorithm");
        options.do_encrypt = methods[algorithm];
        options.permissions = (int)permissions;
        if (!copy_password(call, "encryptUserPw", options.upwd_utf8, sizeof options.upwd_utf8)
            || !copy_password(call, "encryptOwnerPw", options.opwd_utf8, sizeof options.opwd_utf8))
            return op_fail(call, "the password is too long (at most 127 bytes)");
    } else {
        return op_fail(call, "unknown encryption mode");
    }

    /* PDF/A forbids encryption; the bridge asks to re-encrypt an input that
     * was encrypted, which would undo the conversion. */
    if (h->pdfa) options.do_encrypt = PDF_ENCRYPT_NONE;

    /* The last page is drawn, so the application's check of the file can
     * rely on this one (a compaction's output is checked by its caller). */
    save_expect expect = { 0, 0, h->password, NULL, !h->compact, NULL, h->doc->repair_attempted, h->spill, 0, NULL,
        0, NULL };
    if (options.do_encrypt == PDF_ENCRYPT_KEEP) {
        expect.encrypted = h->doc->crypt != NULL;
    } else if (options.do_encrypt != PDF_ENCRYPT_NONE) {
        expect.encrypted = 1;
        expect.password = options.opwd_utf8[0] ? options.opwd_utf8 : options.upwd_utf8;
    }

    engine_handle_forget_drawn(h);
    int status = 1;
    temp_output* turned = NULL;
    fz_var(turned);
    fz_try(ctx)
    {
        expect.pages = pdf_count_pages(ctx, h->doc);
        if (expect.pages == 0) fz_throw(ctx, FZ_ERROR_GENERIC, ENGINE_NO_PAGES);
        /* The document is the file as read but for page turns, and the
         * save keeps its encryption, compresses and collects, as qpdf's
         * rewrite of the file does. Only a file with object streams that
         * the lane cannot pack itself (encrypted or large): the other way
         * packs it with qpdf too, while a file without them, or one the
         * lane packs, is written in less time than qpdf takes. */
        turned = h->as_read && h->turned && !h->doc->repair_attempted && !h->spill && !h->pdfa && !h->compact
                && options.do_encrypt == PDF_ENCRYPT_KEEP && compress && garbage && uses_object_streams(ctx, h->doc)
                && (h->doc->crypt || h->doc->file_size > OBJECT_STREAMS_MAX_INPUT)
            ? save_turned(ctx, call->job, h->doc, &expect)
            : NULL;
        if (turned) {
            commit_to_sink(ctx, call->job, turned);
        } else {
            /* The passes of this save change the document (see checked_write). */
            h->as_read = 0;
            save_to_sink(ctx, call->job, h->doc, &options, garbage, h->compact, 0, &expect);
        }
    }
    fz_always(ctx) temp_output_drop(ctx, turned);
    fz_catch(ctx) status = op_fail_caught(call);
    if (status != 1) return status;
    return op_empty_success(call);
}

static int has_fields(fz_context* ctx, pdf_document* doc)
{
    return pdf_array_len(ctx, pdf_dict_getp(ctx, pdf_trailer(ctx, doc), "Root/AcroForm/Fields")) > 0;
}

/* Most appearances of one source a merge takes in one request. */
enum { MAX_MERGE_COPIES = 10000 };

/* A merge grafts the source's pages with one map, so what its pages share
 * (images, fonts, forms) is copied once. A source named several times in a
 * row ("copies") is grafted once and its pages then repeated: the repeats
 * share the grafted contents and resources, as the same file read again
 * would only duplicate them. */
int op_editor_merge_from(op_call* call)
{
    fz_context* ctx = call->ctx;
    engine_handle* h;
    if (op_handle_id(call, HANDLE_EDITOR, &h) != 1) return 0;
    int64_t copies = 1;
    if (wire_get_int(call->request, "copies", &copies) && (copies < 1 || copies > MAX_MERGE_COPIES))
        return op_fail(call, "the number of copies is out of range");
    h->as_read = 0;
    pdf_document* source = NULL;
    pdf_graft_map* map = NULL;
    page_tail tail = { NULL, NULL };
    int status = 1;
    fz_var(source);
    fz_var(map);
    fz_var(tail);
    fz_try(ctx)
    {
        source = engine_open_pdf(ctx, call->job, 0, NULL, NULL);
        engine_settle_page_counts(ctx, call->job, source);
        engine_mend_page_tree(ctx, call->job, source);
        broken_objects_mend(ctx, call->job, source, NULL, NULL, 0);
        long_names_keep(ctx, call->job, source);
        /* No page map of MuPDF's here: on 1.21 every page looked up while
         * it is loaded outlives its document. */
        int pages = pdf_count_pages(ctx, source);
        int first = pdf_count_pages(ctx, h->doc);
        if ((int64_t)first + (int64_t)pages * copies > INT_MAX)
            fz_throw(ctx, FZ_ERROR_GENERIC, "the merged document would have more pages than a PDF can hold");
        /* The large streams of a large file wait for the save outside memory;
         * an encrypted editor's streams are written as they are. */
        int spill = source->file_size >= SPILL_SOURCE_BYTES && !h->doc->crypt;
        int first_num = pdf_xref_len(ctx, h->doc);
        /* Form fields are not shared between copies: each copy's fields
         * get their own values (and names), so each copy is grafted. */
        int grafts = has_fields(ctx, source) ? (int)copies : 1;
        for (int g = 0; g < grafts; ++g) {
            map = pdf_new_graft_map(ctx, h->doc);
            page_tail_begin(ctx, h->doc, &tail);
            for (int i = 0; i < pages; ++i) {
                engine_check_abort(ctx, call->job);
                int from = pdf_xref_len(ctx, h->doc);
                pdf_graft_mapped_page(ctx, map, -1, source, i);
                page_tail_settle(ctx, h->doc, &tail, from);
                if (spill) stream_spill_move(ctx, &h->spill, h->doc, from);
            }
            page_tail_end(ctx, &tail);
            /* A taken field name gets a suffix: two fields of one name would share one value. */
            edit_graft_annotations(ctx, call->job, map, source, NULL, pages, h->doc, first + g * pages, 1);
            /* Outline entries and names point at the first copy. */
            if (g == 0) edit_graft_catalog(ctx, call->job, map, source, NULL, pages, h->doc, first, NULL);
            if (spill) stream_spill_move(ctx, &h->spill, h->doc, first_num);
            pdf_drop_graft_map(ctx, map);
            map = NULL;
        }
        edit_repeat_pages(ctx, call->job, h->doc, first, pages, (int)copies - grafts);
    }
    fz_always(ctx)
    {
        /* The source channel is not kept: nothing may read it after this
         * (the deferred drop lets go of it at once). */
        page_tail_end(ctx, &tail);
        pdf_drop_graft_map(ctx, map);
        engine_defer_drop(ctx, call->lane, source);
    }
    fz_catch(ctx) status = op_fail_caught(call);
    if (status != 1) return status;
    return op_empty_success(call);
}

/* Copies the pages of order out of the editor into the job's sink; returns
 * 0 without writing anything when MuPDF rebuilt the editor's
 * cross-reference table on the way, since what was copied may come from the
 * objects before the rebuild. */
static int copy_pages_out(fz_context* ctx, engine_job* job, engine_handle* h, const int* order, uint32_t count)
{
    pdf_document* out = NULL;
    pdf_graft_map* map = NULL;
    stream_spill* spill = NULL;
    page_tail tail = { NULL, NULL };
    pdf_obj** pages = NULL;
    int rebuilt = 0;
    int repaired = h->doc->repair_attempted;
    fz_var(pages);
    fz_var(out);
    fz_var(map);
    fz_var(spill);
    fz_var(tail);
    fz_var(rebuilt);
    fz_try(ctx)
    {
        /* Pages copied from streams the editor set aside need their data. */
        stream_spill_restore(ctx, &h->spill, h->doc);
        /* The large streams of a large file wait for the save outside memory. */
        int spilling = h->doc->file_size >= SPILL_SOURCE_BYTES;
        int total = pdf_count_pages(ctx, h->doc);
        for (uint32_t i = 0; i < count; ++i)
            if (order[i] < 0 || order[i] >= total) fz_throw(ctx, FZ_ERROR_GENERIC, "page %d out of range", order[i]);
        /* What the pages use is read as other readers read it before it is
         * copied (an editor read in full was mended when it was read). */
        pages = fz_malloc_array(ctx, count, pdf_obj*);
        for (uint32_t i = 0; i < count; ++i) pages[i] = pdf_lookup_page_obj(ctx, h->doc, order[i]);
        if (h->unread) broken_objects_mend(ctx, job, h->doc, h->password, pages, (int)count);
        long_names_keep_pages(ctx, job, pages, (int)count);
        /* No page map (see op_editor_merge_from). */
        out = pdf_create_document(ctx);
        map = pdf_new_graft_map(ctx, out);
        page_tail_begin(ctx, out, &tail);
        for (uint32_t i = 0; i < count; ++i) {
            engine_check_abort(ctx, job);
            int from = pdf_xref_len(ctx, out);
            pdf_graft_mapped_page(ctx, map, -1, h->doc, order[i]);
            page_tail_settle(ctx, out, &tail, from);
            if (spilling) stream_spill_move(ctx, &spill, out, from);
        }
        page_tail_end(ctx, &tail);
        edit_graft_annotations(ctx, job, map, h->doc, order, (int)count, out, 0, 0);
        /* The parts of a split share one index of the editor's names and
         * outline (see edit_graft_catalog.h), taken at the first part. */
        if (!h->catalog) h->catalog = edit_catalog_index_new(ctx, job, h->doc);
        edit_graft_catalog(ctx, job, map, h->doc, order, (int)count, out, 0, h->catalog);
        if (spilling) stream_spill_move(ctx, &spill, out, 1);
        pdf_drop_graft_map(ctx, map);
        map = NULL;
        /* The output is checked in full here (pages and the last page
         * drawn), so the application can take it as verified. Pages of a
         * file with object streams go into object streams again, as a copy
         * by qpdf would (a single page gains too little for the pass). */
        /* The first copy out of an editor has its last page drawn from the
         * output, on a helper where it is packed (see draw_helper): the
         * editor has no fonts loaded yet that the copies after it could
         * draw with. */
        uint64_t drawn = 0;
        if (!h->drawn) h->drawn = page_graph_memo_new(ctx, h->doc);
        else drawn = page_graph_drawn(ctx, job, h->doc, pdf_lookup_page_obj(ctx, h->doc, order[count - 1]), h->drawn);
        rebuilt = h->doc->repair_attempted != repaired;
        if (!rebuilt)
            save_new_document(ctx, job, out, 1, drawn, h->doc, order[count - 1], spill,
                count > 1 && uses_object_streams(ctx, h->doc));
    }
    fz_always(ctx)
    {
        fz_free(ctx, pages);
        stream_spill_drop(ctx, spill);
        page_tail_end(ctx, &tail);
        pdf_drop_graft_map(ctx, map);
        engine_defer_drop(ctx, job->lane, out);
    }
    fz_catch(ctx)
    {
        /* A failure that came with a rebuild is tried again on the rebuilt table. */
        if (h->doc->repair_attempted == repaired || fz_caught(ctx) == FZ_ERROR_ABORT
            || fz_caught(ctx) == FZ_ERROR_MEMORY || engine_job_stopping(job))
            fz_rethrow(ctx);
        rebuilt = 1;
    }
    return !rebuilt;
}

int op_editor_extract_pages(op_call* call)
{
    fz_context* ctx = call->ctx;
    engine_handle* h;
    if (op_handle_id(call, HANDLE_EDITOR, &h) != 1) return 0;
    const uint8_t* pages = NULL;
    uint32_t count = 0;
    if (!wire_get_int_list(call->request, "pages", &pages, &count)) return op_fail(call, "the request names no pages");
    if (count == 0) return op_fail(call, "the request names no pages");
    /* The copy only reads the editor's document, but what it reads may be
     * mended or restored on the way (see stream_spill_restore). */
    h->as_read = 0;
    int* order = NULL;
    int status = 1;
    fz_var(order);
    fz_try(ctx)
    {
        order = fz_malloc_array(ctx, count, int);
        for (uint32_t i = 0; i < count; ++i) order[i] = wire_int_list_at(pages, i);
        /* MuPDF rebuilds a table once: the second copy reads the rebuilt one,
         * its page tree mended again. */
        if (!copy_pages_out(ctx, call->job, h, order, count)) {
            engine_editor_settle(ctx, call->job, h, 0);
            if (!copy_pages_out(ctx, call->job, h, order, count))
                fz_throw(ctx, FZ_ERROR_GENERIC, "the document was repaired twice while its pages were copied");
        }
    }
    fz_always(ctx) fz_free(ctx, order);
    fz_catch(ctx) status = op_fail_caught(call);
    if (status != 1) return status;
    return op_empty_success(call);
}

int op_builder_create(op_call* call)
{
    fz_context* ctx = call->ctx;
    int32_t id = engine_handle_add(call->lane, HANDLE_BUILDER, NULL);
    if (!id) return op_fail(call, "out of memory");
    engine_handle* h = &call->lane->handles[id - 1];
    int status = 1;
    fz_try(ctx)
    {
        h->doc = pdf_create_document(ctx);
        wire_map map;
        wire_answer_success(call->answer, &map);
        wire_map_int32(call->answer, &map, "handleId", id);
        wire_answer_finish(call->answer, &map);
    }
    fz_catch(ctx)
    {
        h->kind = 0;
        status = op_fail_caught(call);
    }
    return status;
}

/* Adds the open page to the document. */
static void finish_page(fz_context* ctx, engine_handle* h)
{
    builder_page* page = &h->page;
    if (!page->open) return;
    pdf_obj* obj = NULL;
    fz_var(obj);
    fz_try(ctx)
    {
        obj = pdf_add_page(ctx, h->doc, fz_make_rect(0, 0, page->width, page->height), 0, page->resources,
            page->contents);
        pdf_insert_page(ctx, h->doc, -1, obj);
    }
    fz_always(ctx)
    {
        pdf_drop_obj(ctx, obj);
        pdf_drop_obj(ctx, page->xobjects);
        pdf_drop_obj(ctx, page->resources);
        fz_drop_buffer(ctx, page->contents);
        memset(page, 0, sizeof *page);
    }
    fz_catch(ctx) fz_rethrow(ctx);
}

int op_builder_add_page(op_call* call)
{
    fz_context* ctx = call->ctx;
    engine_handle* h;
    if (op_handle_id(call, HANDLE_BUILDER, &h) != 1) return 0;
    double width = 0, height = 0;
    wire_get_number(call->request, "width", &width);
    wire_get_number(call->request, "height", &height);
    if (!(width >= 1 && height >= 1 && width <= 14400 && height <= 14400))
        return op_fail(call, "invalid page size");
    int status = 1;
    fz_try(ctx)
    {
        /* A page left open is finished first, so no image is lost. */
        finish_page(ctx, h);
        builder_page* page = &h->page;
        page->width = (float)width;
        page->height = (float)height;
        page->resources = pdf_new_dict(ctx, h->doc, 1);
        page->xobjects = pdf_new_dict(ctx, h->doc, 4);
        pdf_dict_put(ctx, page->resources, PDF_NAME(XObject), page->xobjects);
        page->contents = fz_new_buffer(ctx, 256);
        page->open = 1;
    }
    fz_catch(ctx)
    {
        pdf_drop_obj(ctx, h->page.xobjects);
        pdf_drop_obj(ctx, h->page.resources);
        fz_drop_buffer(ctx, h->page.contents);
        memset(&h->page, 0, sizeof h->page);
        status = op_fail_caught(call);
    }
    if (status != 1) return status;
    return op_empty_success(call);
}

enum { MAX_IMAGE_SOURCE = 512 << 20 };

int op_builder_page_op(op_call* call)
{
    fz_context* ctx = call->ctx;
    engine_handle* h;
    if (op_handle_id(call, HANDLE_BUILDER, &h) != 1) return 0;
    const char* op;
    uint32_t op_length;
    if (!wire_get_string(call->request, "pageOp", &op, &op_length) || op_length != 5 || memcmp(op, "image", 5) != 0)
        return op_fail(call, "unsupported page operation");
    if (!h->page.open) return op_fail(call, "no page is being built");
    double x = 0, y = 0, w = 0, hgt = 0;
    wire_get_number(call->request, "x", &x);
    wire_get_number(call->request, "y", &y);
    wire_get_number(call->request, "width", &w);
    wire_get_number(call->request, "height", &hgt);
    if (call->job->source_count < 1 || !call->job->source_lengths) return op_fail(call, "the request has no source");
    if (call->job->source_lengths[0] > MAX_IMAGE_SOURCE) return op_fail(call, "the image is too large");

    fz_stream* stm = NULL;
    fz_buffer* bytes = NULL;
    fz_image* image = NULL;
    pdf_obj* ref = NULL;
    int status = 1;
    fz_var(stm);
    fz_var(bytes);
    fz_var(image);
    fz_var(ref);
    fz_try(ctx)
    {
        stm = engine_open_source(ctx, call->job, 0);
        bytes = fz_read_all(ctx, stm, (size_t)call->job->source_lengths[0]);
        fz_drop_stream(ctx, stm);
        stm = NULL;
        engine_check_abort(ctx, call->job);
        if (call->job->io_error) fz_throw(ctx, FZ_ERROR_GENERIC, "%s", call->job->io_error);
        /* JPEG data stays compressed as it is. */
        image = fz_new_image_from_buffer(ctx, bytes);
        ref = pdf_add_image(ctx, h->doc, image);
        char name[32];
        snprintf(name, sizeof name, "Im%d", ++h->image_counter);
        pdf_dict_puts(ctx, h->page.xobjects, name, ref);
        fz_append_printf(ctx, h->page.contents, "q %g 0 0 %g %g %g cm /%s Do Q\n", (float)w, (float)hgt, (float)x,
            (float)y, name);
    }
    fz_always(ctx)
    {
        pdf_drop_obj(ctx, ref);
        fz_drop_image(ctx, image);
        fz_drop_buffer(ctx, bytes);
        fz_drop_stream(ctx, stm);
    }
    fz_catch(ctx) status = op_fail_caught(call);
    if (status != 1) return status;
    return op_empty_success(call);
}

int op_builder_page_done(op_call* call)
{
    fz_context* ctx = call->ctx;
    engine_handle* h;
    if (op_handle_id(call, HANDLE_BUILDER, &h) != 1) return 0;
    if (!h->page.open) return op_fail(call, "no page is being built");
    int status = 1;
    fz_try(ctx) finish_page(ctx, h);
    fz_catch(ctx) status = op_fail_caught(call);
    if (status != 1) return status;
    return op_empty_success(call);
}

int op_builder_save(op_call* call)
{
    fz_context* ctx = call->ctx;
    engine_handle* h;
    if (op_handle_id(call, HANDLE_BUILDER, &h) != 1) return 0;
    int status = 1;
    fz_try(ctx)
    {
        finish_page(ctx, h);
        save_new_document(ctx, call->job, h->doc, 0, 0, NULL, 0, NULL, 0);
    }
    fz_catch(ctx) status = op_fail_caught(call);
    if (status != 1) return status;
    return op_empty_success(call);
}
