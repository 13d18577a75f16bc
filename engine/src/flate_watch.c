/*
 * Every deflated stream MuPDF opens (the link wraps fz_open_flated) is read
 * through a watch that ends the read once the page run reading it is over
 * its time. MuPDF reads the job's cookie between a content's operators, not
 * while it skips white space or decodes an image, so a page of a gigabyte of
 * deflated spaces ran on for several page budgets (every operation on such
 * a file took seven to fifty seconds against a budget of three). Off a page
 * run the watch only hands the inflated bytes on.
 */
#include <mupdf/fitz.h>

#include "budget.h"

fz_stream* __real_fz_open_flated(fz_context* ctx, fz_stream* chain, int window_bits);
fz_stream* __wrap_fz_open_flated(fz_context* ctx, fz_stream* chain, int window_bits);

typedef struct flate_watch {
    fz_stream* inflated;
} flate_watch;

/* Hands on the inflated stream's buffer as it stands, without a copy. */
static int next_watched(fz_context* ctx, fz_stream* stm, size_t max)
{
    if (engine_budget_halted_here())
        fz_throw(ctx, FZ_ERROR_ABORT, "the page run is over its time");
    fz_stream* in = ((flate_watch*)stm->state)->inflated;
    size_t n = fz_available(ctx, in, max);
    if (n == 0)
        return EOF;
    stm->rp = in->rp;
    stm->wp = in->rp + n;
    in->rp += n;
    stm->pos += (int64_t)n;
    return *stm->rp++;
}

static void drop_watched(fz_context* ctx, void* state)
{
    flate_watch* watch = state;
    fz_drop_stream(ctx, watch->inflated);
    fz_free(ctx, watch);
}

fz_stream* __wrap_fz_open_flated(fz_context* ctx, fz_stream* chain, int window_bits)
{
    fz_stream* inflated = __real_fz_open_flated(ctx, chain, window_bits);
    flate_watch* watch = NULL;
    fz_var(watch);
    fz_try(ctx)
    {
        watch = fz_malloc_struct(ctx, flate_watch);
        watch->inflated = inflated;
    }
    fz_catch(ctx)
    {
        fz_drop_stream(ctx, inflated);
        fz_rethrow(ctx);
    }
    /* fz_new_stream drops the state itself when it fails. */
    return fz_new_stream(ctx, watch, next_watched, drop_watched);
}
