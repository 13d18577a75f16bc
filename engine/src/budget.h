/*
 * A lane's budgets: the memory its MuPDF contexts may hold at once and the
 * time one page run may take, so that a decompression bomb fails with a
 * clear error instead of taking the machine. Every MuPDF block of a lane's
 * contexts is charged to the lane's memory budget, whichever thread frees
 * it; the time budget is the page run's to watch (page_run.h).
 */
#ifndef ORVEL_ENGINE_BUDGET_H
#define ORVEL_ENGINE_BUDGET_H

#include <mupdf/fitz.h>
#include <stddef.h>

#include "lane_state.h"

typedef struct lane_budget lane_budget;

/* Gives lane its memory budget, its page time and the texts of their
 * errors, from ORVEL_ENGINE_LANE_MEMORY_MB and ORVEL_ENGINE_PAGE_SECONDS
 * or the defaults; read on the spawning thread, so a lane keeps the limits
 * it was spawned with. 0 when no budget can be made. */
int engine_budgets_init(engine_lane* lane);

/* Makes the calling thread a lane thread of budget: what it allocates
 * counts against budget, and it keeps large blocks it freed for its next
 * allocations until engine_budget_give_back_kept or engine_budget_leave. */
void engine_budget_enter(lane_budget* budget);
/* The end of a lane thread: it keeps no more blocks and frees those it kept. */
void engine_budget_leave(void);
/* The end of a helper thread (see engine_new_helper_context), once its
 * context is dropped: what it charged ahead goes back to its budget. */
void engine_budget_helper_end(void);
/* Frees the blocks the calling lane thread kept (a lane out of work). */
void engine_budget_give_back_kept(void);
/* The most the budget's blocks took at once. */
size_t engine_budget_peak(const lane_budget* budget);
/* While halted, the budget refuses every allocation (see page_run.h). */
void engine_budget_halt(lane_budget* budget, int halted);

/* Whether the calling thread's budget is halted: its page run is over its
 * time (0 off a lane). */
int engine_budget_halted_here(void);

/* Forgets that the calling thread's budget refused an allocation. */
void engine_budget_clear_refused(void);
/* Whether the calling thread's budget (a lane's, or the one a helper
 * context was made with) has refused an allocation since it was last reset
 * on its lane. */
int engine_budget_refused(void);
/* The calling lane thread's memory budget (NULL off a lane). */
struct lane_budget* engine_current_budget(void);

/* The lane's own MuPDF context, allocating from budget; called on the lane
 * thread, which alone ever uses it, so it takes no locks. NULL when none can
 * be made. */
fz_context* engine_new_lane_context(const lane_budget* budget);
/* A MuPDF context of its own for a helper thread a lane's job starts,
 * called on that helper thread: its allocations count against budget (the
 * lane's, from engine_current_budget), and it shares nothing with the lane's
 * context. NULL when none can be made. */
fz_context* engine_new_helper_context(struct lane_budget* budget);

#endif
