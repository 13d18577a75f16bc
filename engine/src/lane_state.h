/*
 * The record of a lane, which its thread, the entry points and the services
 * below the operations share: the queue of jobs, the lane's MuPDF context,
 * its handles, its budgets and what its channels are doing. The fields the
 * comments call guarded are read and written under mutex.
 */
#ifndef ORVEL_ENGINE_LANE_STATE_H
#define ORVEL_ENGINE_LANE_STATE_H

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>
#include <pthread.h>
#include <stdatomic.h>
#include <time.h>

#include "job.h"

typedef struct channel_state channel_state;
typedef struct engine_handle engine_handle;
typedef struct engine_handle_hooks engine_handle_hooks;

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
    /* What each kind of handle does beside holding its document, by its
     * HANDLE_ number (see handles.h); NULL: nothing. */
    const engine_handle_hooks* const* handle_hooks;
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
     * (see engine_drop_deferred_between). */
    pdf_document* dropping_doc;
    int64_t dropping_entries;
};

#endif
