/*
 * Memory budgets. Every MuPDF block carries a header naming the budget of
 * the lane that allocated it, so whichever thread frees a block gives it back
 * to the right lane. Budgets are never freed (they are a few bytes each), so
 * no block can outlive its budget.
 */
#include <malloc.h>
#include <stdatomic.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "budget.h"

/* Each lane's cache of decoded resources, at most half its memory budget so
 * that a page's own work has room; it is also evicted from when the lane
 * reaches its budget. */
enum { STORE_SIZE = 256 << 20 };
/* Each lane may hold this much MuPDF memory at once, and one page may take
 * this long to draw or read: a decompression bomb then fails with a clear
 * error instead of taking the machine. ORVEL_ENGINE_LANE_MEMORY_MB and
 * ORVEL_ENGINE_PAGE_SECONDS override them (the tests use small values). */
enum { DEFAULT_LANE_MEMORY_MB = 1024, DEFAULT_PAGE_SECONDS = 30 };

/* MuPDF's warnings and error traces would go to stderr; the engine reports
 * errors in its answers instead. */
static void quiet(void* user, const char* message)
{
    (void)user;
    (void)message;
}

typedef struct lane_budget {
    atomic_size_t used;
    /* The most used at once (kept loosely: threads of one lane may race). */
    atomic_size_t peak;
    atomic_int exceeded;
    /* Set while a page run is over its time: MuPDF reads the cookie only in
     * a page's own content, not where it plays a Type 3 glyph's content
     * into the glyph cache or bounds it, so glyphs that nest further glyphs
     * ran on past any abort. Refused memory stops that work too. */
    atomic_int halted;
    size_t limit;
    int slot; /* in g_budget_slots; 0 none */
    struct lane_budget* next;
} lane_budget;

/* Before every block MuPDF gets, its budget and size. Most of its blocks
 * are parsed objects of a few dozen bytes (a number is 16, a dictionary's
 * entries 16 each), so a small block carries them in one word of 8 bytes:
 * the budget's place in a table of budgets and the size. With 16 bytes in
 * front, malloc rounded a number up to a chunk of 48 bytes (with 8, to 32),
 * and a merge of a long book held a tenth more. A small block is then
 * aligned to 8 bytes, as every type MuPDF keeps in so few bytes needs; a
 * larger one keeps 16 bytes in front (the budget, then the size), aligned as
 * malloc aligns. The word just before the block tells the two apart by its
 * lowest bit. What malloc gave the block, at least size, is malloc's to say
 * (capacity). */
enum { SMALL_BLOCK_MAX = 128, BUDGET_SLOTS = 1 << 16 };

typedef struct alloc_header {
    _Alignas(16) lane_budget* budget;
    uint64_t word; /* size << 1 */
} alloc_header;

/* The budgets a small block can name, by their slot; slot 0 is none. A
 * budget made after the table is full gets no slot and only whole headers. */
static lane_budget* g_budget_slots[BUDGET_SLOTS]; /* written under g_budgets_mutex, before the budget is used */
static int g_budget_slots_used = 1;

/* What the header in front of block says, and where malloc's block begins. */
typedef struct block_facts {
    void* start;
    lane_budget* budget;
    size_t size;
    int small;
} block_facts;

static block_facts facts_of(void* block)
{
    block_facts f;
    uint64_t word = ((const uint64_t*)block)[-1];
    f.small = (int)(word & 1);
    if (f.small) {
        f.start = (char*)block - sizeof(uint64_t);
        f.budget = g_budget_slots[word >> 32];
        f.size = (size_t)((word >> 1) & 0x7fffffff);
    } else {
        alloc_header* h = (alloc_header*)block - 1;
        f.start = h;
        f.budget = h->budget;
        f.size = (size_t)(word >> 1);
    }
    return f;
}

/* 1 when a block of size for b carries the one word. */
static int small_block(const lane_budget* b, size_t size)
{
    return size <= SMALL_BLOCK_MAX && (!b || b->slot > 0);
}

static size_t header_bytes(int small)
{
    return small ? sizeof(uint64_t) : sizeof(alloc_header);
}

/* Writes the header in front of malloc's block start; returns the block. */
static void* mark_block(void* start, lane_budget* b, size_t size, int small)
{
    if (small) {
        uint64_t* word = start;
        *word = ((uint64_t)(uint32_t)(b ? b->slot : 0) << 32) | ((uint64_t)size << 1) | 1;
        return word + 1;
    }
    alloc_header* h = start;
    h->budget = b;
    h->word = (uint64_t)size << 1;
    return h + 1;
}

static size_t capacity(alloc_header* h)
{
    return malloc_usable_size(h) - sizeof *h;
}

static _Thread_local lane_budget* t_budget;

/* Large blocks a lane thread freed, kept for its next large allocations. A
 * page of many transparency groups allocates and frees pixmaps of megabytes
 * over and over; given back to glibc, each one left an arena's top above the
 * trim threshold, went back to the system and was faulted in again by the
 * next (twenty times mutool's page faults, several times its time). The
 * blocks are kept here rather than by raising glibc's trim threshold, which
 * would hold that much in every thread's arena of the process. */
enum { KEPT_MIN = 256 << 10, KEPT_SLOTS = 32, KEPT_BYTES = 64 << 20 };
typedef struct kept_blocks {
    alloc_header* block[KEPT_SLOTS];
    int count;
    size_t bytes;
} kept_blocks;
static _Thread_local kept_blocks t_kept;
static _Thread_local int t_keeps; /* set on lane threads only */

/* The best-fitting kept block for size, without wasting more than half of it. */
static alloc_header* take_kept(size_t size)
{
    kept_blocks* k = &t_kept;
    int best = -1;
    size_t best_capacity = 0;
    for (int i = 0; i < k->count; ++i) {
        size_t c = capacity(k->block[i]);
        if (c >= size && c - size <= size / 2 && (best < 0 || c < best_capacity)) {
            best = i;
            best_capacity = c;
        }
    }
    if (best < 0)
        return NULL;
    alloc_header* h = k->block[best];
    k->block[best] = k->block[--k->count];
    k->bytes -= best_capacity;
    return h;
}

static int keep_block(alloc_header* h)
{
    kept_blocks* k = &t_kept;
    if (!t_keeps || k->count == KEPT_SLOTS)
        return 0;
    size_t c = capacity(h);
    if (c < KEPT_MIN || k->bytes + c > KEPT_BYTES)
        return 0;
    k->block[k->count++] = h;
    k->bytes += c;
    return 1;
}

static void drop_kept(void)
{
    kept_blocks* k = &t_kept;
    while (k->count)
        free(k->block[--k->count]);
    k->bytes = 0;
}

static pthread_mutex_t g_budgets_mutex = PTHREAD_MUTEX_INITIALIZER;
static lane_budget* g_budgets; /* guarded by g_budgets_mutex */

/* Blocks from this size on grow with an eighth more room (budget_realloc). */
enum { GROW_ROOM_MIN = 64 * 1024 };

/* A thread charges its own budget a slice at a time and hands its blocks
 * out of the slice: the lane and its helper threads (a text read beside the
 * save) share one counter, and charging it for every block made each wait on
 * the other's writes to it. What a thread holds unspent counts as used, so
 * the budget refuses at most two slices per thread of it earlier. */
enum { CREDIT_SLICE = 64 << 10 };
static _Thread_local lane_budget* t_credit_of;
static _Thread_local size_t t_credit;

/* Charges size to the counter itself; 0 when the limit refuses it. */
static int budget_charge_counter(lane_budget* b, size_t size)
{
    size_t before = atomic_fetch_add(&b->used, size);
    if (before + size > b->limit || before + size < before) {
        atomic_fetch_sub(&b->used, size);
        return 0;
    }
    if (before + size > atomic_load_explicit(&b->peak, memory_order_relaxed))
        atomic_store_explicit(&b->peak, before + size, memory_order_relaxed);
    return 1;
}

static int budget_charge(lane_budget* b, size_t size)
{
    if (!b)
        return 1;
    if (atomic_load_explicit(&b->halted, memory_order_relaxed))
        return 0;
    if (b != t_credit_of) {
        if (budget_charge_counter(b, size))
            return 1;
        atomic_store(&b->exceeded, 1);
        return 0;
    }
    if (t_credit >= size) {
        t_credit -= size;
        return 1;
    }
    /* The slice first, else only what is missing, so that the limit holds
     * to the byte for this thread's own blocks. */
    size_t need = size - t_credit;
    if (need <= SIZE_MAX - CREDIT_SLICE && budget_charge_counter(b, need + CREDIT_SLICE)) {
        t_credit = CREDIT_SLICE;
        return 1;
    }
    if (budget_charge_counter(b, need)) {
        t_credit = 0;
        return 1;
    }
    atomic_store(&b->exceeded, 1);
    return 0;
}

static void budget_release(lane_budget* b, size_t size)
{
    if (!b)
        return;
    if (b != t_credit_of) {
        atomic_fetch_sub(&b->used, size);
        return;
    }
    t_credit += size;
    if (t_credit > 2 * CREDIT_SLICE) {
        atomic_fetch_sub(&b->used, t_credit - CREDIT_SLICE);
        t_credit = CREDIT_SLICE;
    }
}

/* Gives the calling thread's unspent slice back to its budget. */
static void budget_settle(void)
{
    if (t_credit_of && t_credit)
        atomic_fetch_sub(&t_credit_of->used, t_credit);
    t_credit_of = NULL;
    t_credit = 0;
}

static void* budget_malloc(void* user, size_t size)
{
    (void)user;
    if (size > SIZE_MAX - sizeof(alloc_header))
        return NULL;
    lane_budget* b = t_budget;
    if (!budget_charge(b, size))
        return NULL;
    const int small = small_block(b, size);
    void* start = !small && size >= KEPT_MIN && t_kept.count ? take_kept(size) : NULL;
    if (!start) {
        start = malloc(header_bytes(small) + size);
        if (!start) {
            budget_release(b, size);
            return NULL;
        }
    }
    return mark_block(start, b, size, small);
}

static void budget_free(void* user, void* block)
{
    (void)user;
    if (!block)
        return;
    block_facts f = facts_of(block);
    budget_release(f.budget, f.size);
    if (f.small || !keep_block(f.start))
        free(f.start);
}

static void* budget_realloc(void* user, void* block, size_t size)
{
    if (!block)
        return budget_malloc(user, size);
    if (size == 0) {
        budget_free(user, block);
        return NULL;
    }
    if (size > SIZE_MAX - sizeof(alloc_header))
        return NULL;
    block_facts f = facts_of(block);
    lane_budget* b = f.budget;
    size_t old = f.size;
    /* A small block that grows past the small ones' size moves into a
     * block with the whole header. */
    if (size > old && !budget_charge(b, size - old))
        return NULL;
    if (f.small && size > SMALL_BLOCK_MAX) {
        void* start = malloc(header_bytes(0) + size);
        if (!start) {
            budget_release(b, size - old);
            return NULL;
        }
        void* moved = mark_block(start, b, size, 0);
        memcpy(moved, block, old);
        free(f.start);
        return moved;
    }
    const size_t front = header_bytes(f.small);
    /* A large block that grows a step at a time (MuPDF grows a document's
     * cross-reference table by one entry per new object) grows into room
     * left at its end, instead of being reallocated at every step. */
    if (size > old && size <= malloc_usable_size(f.start) - front) {
        mark_block(f.start, b, size, f.small);
        return block;
    }
    size_t room = size;
    if (size > old && size >= GROW_ROOM_MIN && size <= SIZE_MAX / 2)
        room = size + size / 8;
    void* moved = realloc(f.start, front + room);
    if (!moved) {
        if (size > old)
            budget_release(b, size - old);
        return NULL;
    }
    if (size < old)
        budget_release(b, old - size);
    return mark_block(moved, b, size, f.small);
}

static int64_t env_number(const char* name, int64_t fallback)
{
    const char* text = getenv(name);
    if (!text || !*text)
        return fallback;
    char* end = NULL;
    long long value = strtoll(text, &end, 10);
    return end && *end == 0 && value > 0 ? (int64_t)value : fallback;
}

int engine_budgets_init(engine_lane* lane)
{
    lane_budget* budget = calloc(1, sizeof *budget);
    if (!budget)
        return 0;
    budget->limit = (size_t)env_number("ORVEL_ENGINE_LANE_MEMORY_MB", DEFAULT_LANE_MEMORY_MB) << 20;
    lane->page_ms = env_number("ORVEL_ENGINE_PAGE_SECONDS", DEFAULT_PAGE_SECONDS) * 1000;
    snprintf(lane->memory_text, sizeof lane->memory_text, "the document needs more than the engine's %zu MiB of memory",
             budget->limit >> 20);
    snprintf(lane->time_text, sizeof lane->time_text, "the page took longer than %lld seconds to process",
             (long long)(lane->page_ms / 1000));
    pthread_mutex_lock(&g_budgets_mutex);
    if (g_budget_slots_used < BUDGET_SLOTS) {
        budget->slot = g_budget_slots_used++;
        g_budget_slots[budget->slot] = budget;
    }
    budget->next = g_budgets;
    g_budgets = budget;
    pthread_mutex_unlock(&g_budgets_mutex);
    lane->budget = budget;
    return 1;
}

void engine_budget_enter(lane_budget* budget)
{
    budget_settle();
    t_budget = budget;
    t_credit_of = budget;
    t_keeps = 1;
}

void engine_budget_leave(void)
{
    t_keeps = 0;
    drop_kept();
    budget_settle();
}

void engine_budget_helper_end(void)
{
    budget_settle();
}

void engine_budget_give_back_kept(void)
{
    if (t_kept.count)
        drop_kept();
}

size_t engine_budget_peak(const lane_budget* budget)
{
    return atomic_load(&budget->peak);
}

void engine_budget_halt(lane_budget* budget, int halted)
{
    atomic_store(&budget->halted, halted);
}

int engine_budget_halted_here(void)
{
    return t_budget && atomic_load_explicit(&t_budget->halted, memory_order_relaxed);
}

void engine_budget_clear_refused(void)
{
    if (t_budget)
        atomic_store(&t_budget->exceeded, 0);
}

/* The lane's own context: no locks, since no other thread ever sees it. */
fz_context* engine_new_lane_context(const lane_budget* budget)
{
    static fz_alloc_context alloc = {NULL, budget_malloc, budget_realloc, budget_free};
    size_t store = budget->limit / 2 < STORE_SIZE ? budget->limit / 2 : STORE_SIZE;
    fz_context* ctx = fz_new_context(&alloc, NULL, store);
    if (ctx) {
        fz_set_warning_callback(ctx, quiet, NULL);
        fz_set_error_callback(ctx, quiet, NULL);
    }
    return ctx;
}

/* Helper threads get a small store: what they cache counts against the
 * lane's budget beside the lane's own store. */
enum { HELPER_STORE_SIZE = 32 << 20 };

int engine_budget_refused(void)
{
    return t_budget && atomic_load(&t_budget->exceeded);
}

struct lane_budget* engine_current_budget(void)
{
    return t_budget;
}

fz_context* engine_new_helper_context(struct lane_budget* budget)
{
    static fz_alloc_context alloc = {NULL, budget_malloc, budget_realloc, budget_free};
    budget_settle();
    t_budget = budget;
    t_credit_of = budget;
    fz_context* ctx = fz_new_context(&alloc, NULL, HELPER_STORE_SIZE);
    if (ctx) {
        fz_set_warning_callback(ctx, quiet, NULL);
        fz_set_error_callback(ctx, quiet, NULL);
    }
    return ctx;
}
