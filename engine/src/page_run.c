#include <pthread.h>
#include <time.h>

#include "budget.h"
#include "page_run.h"
#include "textless_run.h"
#include "type3_nesting.h"

static int64_t now_ms(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (int64_t)t.tv_sec * 1000 + t.tv_nsec / 1000000;
}

/* The processor time the lane's thread has used; -1 when it cannot be read. */
static int64_t lane_cpu_ms(const engine_lane* lane)
{
    struct timespec t;
    if (!lane->has_cpu_clock || clock_gettime(lane->cpu_clock, &t) != 0)
        return -1;
    return (int64_t)t.tv_sec * 1000 + t.tv_nsec / 1000000;
}

/* A page that waits on its source uses no processor time; this many page
 * budgets of the clock still end it. */
enum { WAIT_BUDGETS = 4 };

void engine_page_run_watch(engine_lane* lane, int64_t now)
{
    engine_job* job = lane->running;
    /* The lane's own processor time counts, not the time other work of a
     * loaded machine takes from it. */
    int over = job && job->deadline_ms
        && (now > job->deadline_ms || (job->cpu_deadline_ms && lane_cpu_ms(lane) > job->cpu_deadline_ms));
    if (over) {
        job->timed_out = 1;
        job->deadline_ms = 0;
        job->cookie.abort = 1;
        engine_budget_halt(lane->budget, 1);
    }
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
    engine_budget_halt(lane->budget, 0);
    if (fired && !atomic_load(&job->cancelled))
        job->cookie.abort = 0;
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
    engine_budget_clear_refused();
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
        type3_check_page(ctx, page);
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
        if (!fired || engine_job_stopping(job))
            fz_rethrow(ctx);
    }
    if (fired && !engine_job_stopping(job))
        fz_throw(ctx, FZ_ERROR_GENERIC, "%s", lane->time_text);
    /* MuPDF skips what it cannot allocate and goes on; a page that hit the
     * budget is not shown half drawn. (A refusal the store could make up for
     * by evicting counts no error.) */
    if (engine_budget_refused() && job->cookie.errors > errors)
        fz_throw(ctx, FZ_ERROR_MEMORY, "%s", lane->memory_text);
    engine_check_abort(ctx, job);
}
