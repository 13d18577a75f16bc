/*
 * A helper thread a lane's job starts beside itself (a text read or a page
 * drawn while the lane goes on), with a MuPDF context of its own whose
 * allocations count against the lane's budget.
 */
#ifndef ORVEL_ENGINE_LANE_HELPER_H
#define ORVEL_ENGINE_LANE_HELPER_H

#include <pthread.h>
#include <stdatomic.h>

#include "engine.h"

/* What a helper thread of a lane's job and the lane share. */
typedef struct lane_helper {
    pthread_t thread;
    struct lane_budget* budget; /* the lane's: what the helper holds counts there */
    int failed; /* no context, or the helper's work did not end well */
    int running; /* started and not joined yet */
    fz_cookie cookie; /* aborted by the lane when the helper takes too long */
    atomic_int done;
} lane_helper;

/* Starts a helper thread of a lane's job; 1 when it runs. */
int lane_helper_start(pthread_t* thread, void* (*run)(void*), void* arg);
/* The helper's own context; NULL, the helper failed and done, when none can
 * be made. */
fz_context* lane_helper_begin(lane_helper* h);
/* Drops the helper's context and marks it done. */
void lane_helper_end(lane_helper* h, fz_context* ctx);
/* Waits for the helper, at most one page's budget of the clock (its work
 * has no watchdog of its own), and stops it there; never leaves the thread
 * running. */
void lane_helper_join(engine_job* job, lane_helper* h);

#endif
