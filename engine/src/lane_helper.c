#define _GNU_SOURCE /* sched_getcpu, pthread_attr_setaffinity_np, pthread_timedjoin_np */
#include "lane_helper.h"

#include <sched.h>
#include <time.h>

int lane_helper_start(pthread_t* thread, void* (*run)(void*), void* arg)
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
        if (here >= 0)
            CPU_CLR(here, &cpus);
        pthread_attr_setaffinity_np(&attr, sizeof cpus, &cpus);
    }
    int started = pthread_create(thread, &attr, run, arg) == 0;
    pthread_attr_destroy(&attr);
    return started;
}

fz_context* lane_helper_begin(lane_helper* h)
{
    fz_context* ctx = engine_new_helper_context(h->budget);
    if (!ctx) {
        engine_budget_helper_end();
        h->failed = 1;
        atomic_store(&h->done, 1);
    }
    return ctx;
}

void lane_helper_end(lane_helper* h, fz_context* ctx)
{
    fz_drop_context(ctx);
    engine_budget_helper_end();
    atomic_store(&h->done, 1);
}

void lane_helper_join(engine_job* job, lane_helper* h)
{
    if (!h->running)
        return;
    struct timespec start, at;
    clock_gettime(CLOCK_MONOTONIC, &start);
    int joined = 0;
    /* Joined as the helper ends, in turns of at most 2 ms between which the
     * job's stop and the budget are looked at: a sleep between looks kept
     * the lane up to a turn behind a helper that had ended. */
    while (!atomic_load(&h->done) && !engine_job_stopping(job)) {
        struct timespec until;
        clock_gettime(CLOCK_REALTIME, &until);
        until.tv_nsec += 2000000;
        if (until.tv_nsec >= 1000000000) {
            until.tv_sec += 1;
            until.tv_nsec -= 1000000000;
        }
        if (pthread_timedjoin_np(h->thread, NULL, &until) == 0) {
            joined = 1;
            break;
        }
        clock_gettime(CLOCK_MONOTONIC, &at);
        int64_t waited = (int64_t)(at.tv_sec - start.tv_sec) * 1000 + (at.tv_nsec - start.tv_nsec) / 1000000;
        if (waited >= job->lane->page_ms)
            break;
    }
    if (!joined) {
        if (!atomic_load(&h->done))
            h->cookie.abort = 1;
        pthread_join(h->thread, NULL);
    }
    h->running = 0;
}
