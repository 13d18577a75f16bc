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

#include "budget.h"
#include "channels.h"
#include "convert/heap_trim.h"
#include "dispatch.h"
#include "font_programs.h"
#include "handles.h"
#include "io.h"
#include "lane_state.h"
#include "page_run.h"

#define EXPORT __attribute__((visibility("default")))

/* glibc's largest fixed mmap threshold. */
enum { MMAP_THRESHOLD = 32 << 20 };
/* MuPDF's save marks objects recursively, one frame per nesting level; the
 * lane's stack is large (it is only reserved, not used, until needed) and
 * the save checks the nesting before it lets MuPDF walk it. */
enum { LANE_STACK_SIZE = 64 << 20 };

/* A lane whose documents held this much at once gives its free memory back
 * to the system when it ends; other lanes leave that to the watchdog, once
 * no lane is at work or a second after its last trim (see lane_main). */
#define TRIM_AT_END_PEAK ((size_t)8 << 20)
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

/* Ends page runs that outlive their time budget. */
static void* watchdog_main(void* arg)
{
    (void)arg;
    int64_t trimmed_ms = 0;
    int64_t worked_ms = now_ms();
    int programs_kept = 1;
    for (;;) {
        struct timespec pause = { 0, 50 * 1000000 };
        nanosleep(&pause, NULL);
        int64_t now = now_ms();
        int working = 0;
        pthread_mutex_lock(&g_registry_mutex);
        for (int i = 0; i < g_lane_count; ++i) {
            engine_lane* lane = g_lanes[i];
            pthread_mutex_lock(&lane->mutex);
            working |= lane->running != NULL;
            engine_page_run_watch(lane, now);
            pthread_mutex_unlock(&lane->mutex);
        }
        pthread_mutex_unlock(&g_registry_mutex);
        /* The font programs one piece of work inflated go a second after
         * it: the next one will seldom read the same fonts. */
        if (working) {
            worked_ms = now;
            programs_kept = 1;
        } else if (programs_kept && now - worked_ms >= 1000) {
            engine_font_programs_forget();
            programs_kept = 0;
        }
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
     * blocks for reuse: budget.c). */
    mallopt(M_MMAP_THRESHOLD, MMAP_THRESHOLD);
    /* Until the threshold is fixed, glibc raises its trim threshold to twice
     * each mapped block freed (a file read whole before the first PDF), and
     * fixing the mmap threshold keeps that: every thread's arena would then
     * keep up to that much of its top resident, however the lanes trim. */
    mallopt(M_TRIM_THRESHOLD, ORVEL_HEAP_TRIM_THRESHOLD);
    /* Fixed too, so that a pass that raises it for a while (see
     * convert/heap_trim.h) knows what to put back. */
    mallopt(M_TOP_PAD, ORVEL_HEAP_TOP_PAD);
}

static void engine_post(int64_t port, const uint8_t* bytes, size_t length)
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
    lane->ctx = engine_new_lane_context(lane->budget);
    engine_budget_enter(lane->budget);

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
        engine_budget_clear_refused();
        engine_dispatch(lane, job, &answer);

        pthread_mutex_lock(&lane->mutex);
        lane->running = NULL;
        int killed = lane->killed;
        pthread_mutex_unlock(&lane->mutex);
        if (killed) engine_handle_drop_all(lane);
        engine_post(job->port, answer.data, answer.length);
        free_job(job);
        if (killed) break;
        engine_drop_deferred_between(lane);
        pthread_mutex_lock(&lane->mutex);
        int idle = !lane->queue_head;
        pthread_mutex_unlock(&lane->mutex);
        /* The kept blocks serve a run of work; a lane with nothing to do
         * gives them back, so a session of jobs does not hold every lane's
         * high-water mark. */
        if (idle)
            engine_budget_give_back_kept();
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
    engine_budget_leave();
    size_t peak = engine_budget_peak(lane->budget);
    free(lane->handles);
    pthread_cond_destroy(&lane->idle);
    pthread_cond_destroy(&lane->wake);
    pthread_mutex_destroy(&lane->mutex);
    free(lane);
    /* A lane ends with its document. glibc gives a thread arena back only
     * from its top, so the free pages inside it would stay resident until
     * some later lane reused them: hand them to the system. At once only
     * after a document of some megabytes: the trim walks every arena of the
     * process, holding each one's lock and flushing the other cores' address
     * caches, which held up the lanes still at work (a split's other parts,
     * the next job) more than a small document's pages are worth. Left to
     * the watchdog, the pages of a merge's inspections (a lane for each
     * file) would stay resident beside the merge itself. */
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
    if (!engine_budgets_init(lane)) {
        free(lane);
        return 0;
    }
    lane->handle_hooks = engine_handle_kinds;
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
