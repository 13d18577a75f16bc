/*
 * The engine's half of the channel buffers. A channel's engine state (a
 * mutex, a condition variable and a "signalled" flag) lives in the 132-byte
 * area the layout reserves for it. The engine thread fills in its request,
 * invokes the application's callback and sleeps until channel_signal_* wakes
 * it; the application writes data and flags before signalling, and the
 * mutex makes them visible here. A cancel, a kill or the channel's release
 * also wakes the sleeper, so an application that never answers cannot hold
 * a lane for ever.
 */
#include <stdalign.h>
#include <string.h>

#include "channels.h"

struct channel_state {
    pthread_mutex_t mutex;
    pthread_cond_t signal;
    int signalled;
    /* A request whose answer the engine stopped waiting for (its job was
     * cancelled or its lane killed): the application may still answer it, so
     * the next request on the channel first waits for that late signal. */
    int outstanding;
    /* Set once the channel is being released: every wait gives up. */
    int interrupted;
};

_Static_assert(sizeof(channel_state) + alignof(channel_state) - 1 <= ORVEL_READ_ENGINE_STATE_SIZE,
    "channel state must fit the engine area");
_Static_assert(sizeof(channel_state) + alignof(channel_state) - 1 <= ORVEL_WRITE_ENGINE_STATE_SIZE,
    "channel state must fit the engine area");

static channel_state* state_at(void* channel, size_t offset)
{
    uintptr_t p = (uintptr_t)channel + offset;
    uintptr_t a = alignof(channel_state);
    p = (p + a - 1) & ~(a - 1);
    return (channel_state*)p;
}

static channel_state* read_state(void* channel)
{
    return state_at(channel, ORVEL_READ_ENGINE_STATE);
}

static channel_state* write_state(void* channel)
{
    return state_at(channel, ORVEL_WRITE_ENGINE_STATE);
}

static void state_init(channel_state* s)
{
    pthread_mutex_init(&s->mutex, NULL);
    pthread_cond_init(&s->signal, NULL);
    s->signalled = 0;
    s->outstanding = 0;
    s->interrupted = 0;
}

static void state_destroy(channel_state* s)
{
    pthread_cond_destroy(&s->signal);
    pthread_mutex_destroy(&s->mutex);
}

/* Broadcast after the unlock: the engine thread then wakes to a free mutex
 * instead of sleeping again on it. The channel is destroyed only by the
 * thread that signals it, after this returns. */
static void state_signal(channel_state* s)
{
    pthread_mutex_lock(&s->mutex);
    s->signalled = 1;
    pthread_mutex_unlock(&s->mutex);
    pthread_cond_broadcast(&s->signal);
}

void channel_wake(channel_state* s)
{
    pthread_mutex_lock(&s->mutex);
    pthread_cond_broadcast(&s->signal);
    pthread_mutex_unlock(&s->mutex);
}

void channel_interrupt_read(void* read_channel)
{
    channel_state* s = read_state(read_channel);
    pthread_mutex_lock(&s->mutex);
    s->interrupted = 1;
    pthread_cond_broadcast(&s->signal);
    pthread_mutex_unlock(&s->mutex);
}

/* Caller holds s->mutex. */
static int should_give_up(channel_state* s, engine_job* job)
{
    return s->interrupted || engine_job_stopping(job);
}

/* Makes the job's wait findable by lane_job_cancel and lane_kill, which wake
 * it; NULL when the wait is over. */
static void set_waiting(engine_job* job, channel_state* s)
{
    if (!job || !job->lane) return;
    pthread_mutex_lock(&job->lane->mutex);
    job->lane->waiting = s;
    pthread_mutex_unlock(&job->lane->mutex);
}

/* Waits out the late answer of an abandoned request. Returns 0 when the
 * channel is free for a new request. */
static int begin_request(channel_state* s, engine_job* job)
{
    set_waiting(job, s);
    pthread_mutex_lock(&s->mutex);
    while (s->outstanding && !s->signalled && !should_give_up(s, job)) pthread_cond_wait(&s->signal, &s->mutex);
    int busy = s->outstanding && !s->signalled;
    if (!busy) {
        s->outstanding = 0;
        s->signalled = 0;
    }
    pthread_mutex_unlock(&s->mutex);
    set_waiting(job, NULL);
    return busy ? -1 : 0;
}

/* Invokes the callback and sleeps until the application signals, the job is
 * cancelled, its lane killed or the channel released. Returns 0 when the
 * application answered. The callback may answer and signal before it
 * returns, so it is invoked without s->mutex. */
static int call_and_wait(channel_state* s, orvel_channel_callback callback, engine_job* job)
{
    set_waiting(job, s);
    callback();
    pthread_mutex_lock(&s->mutex);
    while (!s->signalled && !should_give_up(s, job)) pthread_cond_wait(&s->signal, &s->mutex);
    int answered = s->signalled;
    if (answered) s->signalled = 0;
    else s->outstanding = 1;
    pthread_mutex_unlock(&s->mutex);
    set_waiting(job, NULL);
    return answered ? 0 : -1;
}

/* The flags word is shared with the application, which ORs in its bits (and
 * clears the engine's mark) from the main thread: every access is atomic. */
static uint32_t* flags_at(void* channel, size_t offset)
{
    return (uint32_t*)((uint8_t*)channel + offset);
}

static uint32_t load_flags(uint32_t* flags)
{
    return __atomic_load_n(flags, __ATOMIC_ACQUIRE);
}

static void clear_flags(uint32_t* flags, uint32_t bits)
{
    __atomic_fetch_and(flags, ~bits, __ATOMIC_ACQ_REL);
}

channel_result channel_read(void* channel, orvel_channel_callback callback, int64_t offset, int64_t count,
    int64_t* received, engine_job* job)
{
    uint8_t* base = channel;
    channel_state* s = read_state(channel);
    if (begin_request(s, job) != 0) return CHANNEL_FAILED;
    if (count > ORVEL_READ_DATA_SIZE) count = ORVEL_READ_DATA_SIZE;
    memcpy(base + ORVEL_READ_REQUEST_OFFSET, &offset, 8);
    memcpy(base + ORVEL_READ_REQUEST_COUNT, &count, 8);
    uint32_t* flags = flags_at(channel, ORVEL_READ_FLAGS);
    clear_flags(flags, ORVEL_READ_FLAG_ANSWERED | ORVEL_CHANNEL_FLAG_FAILED);
    if (call_and_wait(s, callback, job) != 0) return CHANNEL_FAILED;
    uint32_t f = load_flags(flags);
    if ((f & ORVEL_CHANNEL_FLAG_FAILED) || !(f & ORVEL_READ_FLAG_ANSWERED)) return CHANNEL_FAILED;
    int64_t n;
    memcpy(&n, base + ORVEL_READ_RESPONSE_LENGTH, 8);
    /* Never trust more than was asked for or than the block holds. */
    if (n < 0) return CHANNEL_FAILED;
    if (n > count) n = count;
    *received = n;
    return CHANNEL_OK;
}

const uint8_t* channel_read_data(void* channel)
{
    return (const uint8_t*)channel + ORVEL_READ_DATA;
}

channel_result channel_write(void* channel, orvel_channel_callback callback, int64_t length, engine_job* job)
{
    uint8_t* base = channel;
    channel_state* s = write_state(channel);
    if (begin_request(s, job) != 0) return CHANNEL_FAILED;
    memcpy(base + ORVEL_WRITE_CHUNK_LENGTH, &length, 8);
    uint32_t* flags = flags_at(channel, ORVEL_WRITE_FLAGS);
    clear_flags(flags, ORVEL_WRITE_FLAG_TAKEN | ORVEL_CHANNEL_FLAG_FAILED);
    if (call_and_wait(s, callback, job) != 0) return CHANNEL_FAILED;
    uint32_t f = load_flags(flags);
    if ((f & ORVEL_CHANNEL_FLAG_FAILED) || !(f & ORVEL_WRITE_FLAG_TAKEN)) return CHANNEL_FAILED;
    return CHANNEL_OK;
}

channel_result channel_take_file(void* channel, orvel_channel_callback callback, engine_job* job)
{
    uint8_t* base = channel;
    channel_state* s = write_state(channel);
    if (begin_request(s, job) != 0)
        return CHANNEL_FAILED;
    const int64_t take = ORVEL_WRITE_TAKE_FILE;
    memcpy(base + ORVEL_WRITE_CHUNK_LENGTH, &take, 8);
    uint32_t* flags = flags_at(channel, ORVEL_WRITE_FLAGS);
    clear_flags(flags, ORVEL_WRITE_FLAG_TAKEN | ORVEL_WRITE_FLAG_DECLINED | ORVEL_CHANNEL_FLAG_FAILED);
    if (call_and_wait(s, callback, job) != 0)
        return CHANNEL_FAILED;
    uint32_t f = load_flags(flags);
    if (f & ORVEL_CHANNEL_FLAG_FAILED)
        return CHANNEL_FAILED;
    if (f & ORVEL_WRITE_FLAG_DECLINED)
        return CHANNEL_DECLINED;
    return (f & ORVEL_WRITE_FLAG_TAKEN) ? CHANNEL_OK : CHANNEL_FAILED;
}

uint8_t* channel_write_data(void* channel)
{
    return (uint8_t*)channel + ORVEL_WRITE_DATA;
}

#define EXPORT __attribute__((visibility("default")))

EXPORT void channel_init_read(void* read_channel)
{
    if (read_channel) state_init(read_state(read_channel));
}

EXPORT void channel_init_write(void* write_channel)
{
    if (write_channel) state_init(write_state(write_channel));
}

EXPORT void channel_destroy_read(void* read_channel)
{
    if (read_channel) state_destroy(read_state(read_channel));
}

EXPORT void channel_destroy_write(void* write_channel)
{
    if (write_channel) state_destroy(write_state(write_channel));
}

EXPORT void channel_signal_read(void* read_channel)
{
    if (read_channel) state_signal(read_state(read_channel));
}

EXPORT void channel_signal_write(void* write_channel)
{
    if (write_channel) state_signal(write_state(write_channel));
}
