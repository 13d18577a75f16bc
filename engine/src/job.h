/*
 * A job: one request a lane runs, with the channels it reads and writes and
 * the port its one answer goes to. What every step of an operation asks of
 * it, whether it should stop, sits here below the operations.
 */
#ifndef ORVEL_ENGINE_JOB_H
#define ORVEL_ENGINE_JOB_H

#include <mupdf/fitz.h>
#include <stdatomic.h>
#include <stdint.h>

#include "orvel_abi/engine_abi.h"

typedef struct engine_lane engine_lane;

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

/* True when the lane's current job should stop (cancelled or lane killed). */
int engine_job_stopping(engine_job* job);
/* Throws FZ_ERROR_ABORT when the current job should stop. */
void engine_check_abort(fz_context* ctx, engine_job* job);

#endif
