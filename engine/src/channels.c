/*
 * The engine's half of the channel buffers. A channel's engine state (a
 * mutex, a condition variable and a "signalled" flag) lives in the 132-byte
 * area the layout reserves for it. The engine thread fills in its request,
 * invokes the application's callback and sleeps until channel_signal_* wakes
 * it; the application writes data and flags before signalling, and the
 * mutex makes them visible here.
 */
#include <stdalign.h>
#include <string.h>

#include "engine.h"

typedef struct channel_state {
    pthread_mutex_t mutex;
    pthread_cond_t signal;
    int signalled;
} channel_state;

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
}

static void state_destroy(channel_state* s)
{
    pthread_cond_destroy(&s->signal);
    pthread_mutex_destroy(&s->mutex);
}

static void state_signal(channel_state* s)
{
    pthread_mutex_lock(&s->mutex);
    s->signalled = 1;
    pthread_cond_broadcast(&s->signal);
    pthread_mutex_unlock(&s->mutex);
}

/* Invokes the callback and sleeps until the application signals. */
static void call_and_wait(channel_state* s, orvel_channel_callback callback)
{
    pthread_mutex_lock(&s->mutex);
    s->signalled = 0;
    pthread_mutex_unlock(&s->mutex);
    callback();
    pthread_mutex_lock(&s->mutex);
    while (!s->signalled) pthread_cond_wait(&s->signal, &s->mutex);
    s->signalled = 0;
    pthread_mutex_unlock(&s->mutex);
}

static uint32_t* flags_at(void* channel, size_t offset)
{
    return (uint32_t*)((uint8_t*)channel + offset);
}

channel_result channel_read(void* channel, orvel_channel_callback callback, int64_t offset, int64_t count,
    int64_t* received)
{
    uint8_t* base = channel;
    if (count > ORVEL_READ_DATA_SIZE) count = ORVEL_READ_DATA_SIZE;
    memcpy(base + ORVEL_READ_REQUEST_OFFSET, &offset, 8);
    memcpy(base + ORVEL_READ_REQUEST_COUNT, &count, 8);
    uint32_t* flags = flags_at(channel, ORVEL_READ_FLAGS);
    *flags &= ~(uint32_t)(ORVEL_READ_FLAG_ANSWERED | ORVEL_CHANNEL_FLAG_FAILED);
    call_and_wait(read_state(channel), callback);
    uint32_t f = *flags;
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

channel_result channel_write(void* channel, orvel_channel_callback callback, int64_t length)
{
    uint8_t* base = channel;
    memcpy(base + ORVEL_WRITE_CHUNK_LENGTH, &length, 8);
    uint32_t* flags = flags_at(channel, ORVEL_WRITE_FLAGS);
    *flags &= ~(uint32_t)(ORVEL_WRITE_FLAG_TAKEN | ORVEL_CHANNEL_FLAG_FAILED);
    call_and_wait(write_state(channel), callback);
    uint32_t f = *flags;
    if ((f & ORVEL_CHANNEL_FLAG_FAILED) || !(f & ORVEL_WRITE_FLAG_TAKEN)) return CHANNEL_FAILED;
    return CHANNEL_OK;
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
