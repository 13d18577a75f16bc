/*
 * Page runs: a page drawn or read through a device within the lane's time
 * budget for one page (the lane thread's processor time, so a loaded machine
 * does not fail pages; a page waiting on its source is ended after a few
 * budgets of the clock) and its memory budget (budget.h). The watchdog
 * (lane.c) ends a run that outlives its time through engine_page_run_watch.
 */
#ifndef ORVEL_ENGINE_PAGE_RUN_H
#define ORVEL_ENGINE_PAGE_RUN_H

#include <mupdf/fitz.h>

#include "lane_state.h"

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

/* Called by the watchdog with lane->mutex held, now_ms on the monotonic
 * clock: ends the lane's page run when it is over its time (its job's cookie
 * aborts and its budget refuses memory until the run is over). */
void engine_page_run_watch(engine_lane* lane, int64_t now_ms);

#endif
