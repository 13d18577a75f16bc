/*
 * MuPDF streams over read channels and outputs over write channels.
 *
 * MuPDF seeks a lot while it parses (xref, object streams, page contents),
 * and a channel request is a hop to the application's main thread unless the
 * application holds the bytes already, so a source keeps a small LRU cache of
 * 64 KiB blocks aligned to 64 KiB.
 */
#include <stdlib.h>
#include <string.h>

#include "channels.h"
#include "io.h"

/* Moves bytes between MuPDF and the application's channels, both ways. Inbound, a stream's read
   looks for its block in the source's cache, and a miss claims the channel, reads it and copies
   the answer out. Outbound, bytes gather in the channel's own buffer and leave when it is full or
   flushed; framed answers take the same path. The lane's mutex guards the list of kept sources and
   the channel claim, through which a release and a running read meet. A sink needs
   engine_sink_init first and a flush, or the output's close, last. */
enum { BLOCK_SIZE = ORVEL_READ_DATA_SIZE, BLOCK_COUNT = 64 };

typedef struct cache_block {
    /* A multiple of BLOCK_SIZE when filled, and the only key a lookup compares. */
    int64_t start; /* -1 when empty */
    /* Bytes the channel really gave, which may be fewer than were asked for. */
    int64_t length;
    /* The source's clock at the last hit or load; the lowest value is replaced first. */
    uint64_t used;
    uint8_t* data;
} cache_block;

/* One source's stream state. It holds the lane and not a job, because a kept source can be read by
   later jobs: each read takes whichever job is running then. */
struct source_state {
    source_state* next_kept;
    engine_lane* lane;
    void* channel; /* NULL once the application released it */
    orvel_channel_callback callback;
    int64_t length;
    int kept;
    uint64_t clock;
    cache_block blocks[BLOCK_COUNT];
};

/* The first message of a job stays; later failures do not overwrite it. */
static void note_io_error(engine_lane* lane, const char* message)
{
    engine_job* job = lane->running;
    if (job && !job->io_error) job->io_error = message;
}

/* Asks the channel for count bytes (at most a block) from start and copies
 * what it answers into dest; returns how many. */
static int64_t channel_into(fz_context* ctx, source_state* s, int64_t start, int64_t count, uint8_t* dest)
{
    engine_lane* lane = s->lane;
    engine_job* job = lane->running;
    engine_check_abort(ctx, job);
    /* The channel stays claimed from the check to the copy, so a release on
     * the main thread cannot free it in between (it waits for the claim). */
    pthread_mutex_lock(&lane->mutex);
    /* Read and claimed under one lock: a release comes either before, and channel is NULL here, or
       after, and it finds the claim and waits. */
    void* channel = s->channel;
    if (channel) lane->channel_in_use = channel;
    pthread_mutex_unlock(&lane->mutex);
    if (!channel) fz_throw(ctx, FZ_ERROR_GENERIC, "the source was released");
    int64_t received = 0;
    int ok = channel_read(channel, s->callback, start, count, &received, job) == CHANNEL_OK;
    pthread_mutex_lock(&lane->mutex);
    /* The mutex was free during the read, so the source may have lost its channel meanwhile; its
       answer is then not copied. */
    const int released = s->channel != channel;
    ok = ok && !released && !engine_job_stopping(job);
    if (ok)
        memcpy(dest, channel_read_data(channel), (size_t)received);
    lane->channel_in_use = NULL;
    /* Wakes a release waiting in engine_forget_channel for this claim to end. */
    pthread_cond_broadcast(&lane->idle);
    pthread_mutex_unlock(&lane->mutex);
    /* Throws only now, with the mutex unlocked and the claim cleared, since fz_throw jumps out and
       would leave both held. A stopping job is reported as an abort first, and a release is not
       noted as an I/O error. */
    if (!ok) {
        engine_check_abort(ctx, job);
        if (released) fz_throw(ctx, FZ_ERROR_GENERIC, "the source was released");
        note_io_error(lane, "cannot read the source");
        fz_throw(ctx, FZ_ERROR_GENERIC, "cannot read the source");
    }
    return received;
}

/* The cached block that starts at start, or NULL. */
static cache_block* cached_block(source_state* s, int64_t start)
{
    for (int i = 0; i < BLOCK_COUNT; ++i) {
        cache_block* b = &s->blocks[i];
        if (b->start == start) {
            b->used = ++s->clock;
            return b;
        }
    }
    return NULL;
}

/* Returns the block at start, reading it on a miss. The pointer holds only until a later load
   picks the same slot. */
static cache_block* load_block(fz_context* ctx, source_state* s, int64_t start)
{
    cache_block* found = cached_block(s, start);
    if (found)
        return found;
    cache_block* victim = &s->blocks[0];
    /* Takes the first empty slot; once the victim is empty nothing displaces it. With no empty
       slot, the least recently used block goes. */
    for (int i = 0; i < BLOCK_COUNT; ++i) {
        cache_block* b = &s->blocks[i];
        if (b->start < 0) {
            if (victim->start >= 0)
                victim = b;
        } else if (victim->start >= 0 && b->used < victim->used) {
            victim = b;
        }
    }
    /* Slots get their memory on first use and keep it when replaced, so a source grows to at most
       64 blocks of 64 KiB, 4 MiB. */
    if (!victim->data) {
        victim->data = malloc(BLOCK_SIZE);
        if (!victim->data)
            fz_throw(ctx, FZ_ERROR_MEMORY, "out of memory");
    }
    /* channel_into may throw: the slot then stays empty and is the next to be filled, and no
       lookup finds it under its old start. */
    victim->start = -1;
    /* The last block is cut at the source's end: with a length of 100000, the block at 65536 asks
       for 34464 bytes. */
    int64_t count = s->length - start;
    if (count > BLOCK_SIZE)
        count = BLOCK_SIZE;
    const int64_t received = channel_into(ctx, s, start, count, victim->data);
    victim->start = start;
    victim->length = received;
    victim->used = ++s->clock;
    return victim;
}

/* Lends the stream the cached block itself, without a copy. For position 70000 the block starts at
   65536, so rp begins 4464 bytes into it. */
static int source_next(fz_context* ctx, fz_stream* stm, size_t max)
{
    (void)max;
    source_state* s = stm->state;
    int64_t pos = stm->pos;
    if (pos < 0 || pos >= s->length) return EOF;
    int64_t start = pos - pos % BLOCK_SIZE;
    cache_block* b = load_block(ctx, s, start);
    if (pos - start >= b->length) return EOF; /* shorter than announced */
    stm->rp = b->data + (pos - start);
    stm->wp = b->data + b->length;
    /* MuPDF keeps pos at the end of the buffered bytes, not at the next byte to read. */
    stm->pos = start + b->length;
    return *stm->rp++;
}

static void source_seek(fz_context* ctx, fz_stream* stm, int64_t offset, int whence)
{
    (void)ctx;
    source_state* s = stm->state;
    int64_t base = 0;
    /* The reader stands behind pos by what is still unread: pos 131072 with 1000 bytes left means
       130072. */
    if (whence == SEEK_CUR) base = stm->pos - (stm->wp - stm->rp);
    else if (whence == SEEK_END) base = s->length;
    int64_t n = base + offset;
    if (n < 0) n = 0;
    if (n > s->length) n = s->length;
    stm->pos = n;
    /* Empties the buffer, so the next read calls source_next at the new pos; if that block is
       still cached, the channel is not asked. */
    stm->rp = stm->wp;
}

/* Reads up to count bytes at offset and leaves the stream just after them; -1 when stm is not one
   of these sources. From 60000, 140000 bytes come as 5536 through the cache, two whole blocks
   straight into the caller's memory, and 3392 through the cache. */
int64_t engine_source_read(fz_context* ctx, fz_stream* stm, int64_t offset, unsigned char* into, size_t count)
{
    if (stm->next != source_next)
        return -1;
    source_state* s = stm->state;
    /* What the stream buffered may lie in a block replaced here. */
    stm->rp = stm->wp;
    int64_t at = offset < 0 ? 0 : offset;
    size_t done = 0;
    while (done < count && at < s->length) {
        const int64_t start = at - at % BLOCK_SIZE;
        const int64_t end = s->length - start < BLOCK_SIZE ? s->length : start + BLOCK_SIZE;
        const cache_block* b = cached_block(s, start);
        int64_t n;
        /* A whole uncached block skips the cache, which saves a copy and evicts nothing. If it
           comes back short, at is no longer a block start, so the next turn goes through the cache
           and stops there if the block holds no more. */
        if (!b && at == start && count - done >= (size_t)(end - start)) {
            n = channel_into(ctx, s, start, end - start, into + done);
            if (n <= 0)
                break; /* shorter than announced */
        } else {
            if (!b)
                b = load_block(ctx, s, start);
            if (at - start >= b->length)
                break;
            n = b->length - (at - start);
            if ((size_t)n > count - done)
                n = (int64_t)(count - done);
            memcpy(into + done, b->data + (at - start), (size_t)n);
        }
        done += (size_t)n;
        at += n;
    }
    stm->pos = at;
    return (int64_t)done;
}

static void free_state(source_state* s)
{
    for (int i = 0; i < BLOCK_COUNT; ++i) free(s->blocks[i].data);
    free(s);
}

/* A kept source leaves the lane's list before it is freed, or engine_forget_channel would walk
   into freed memory. */
static void source_drop(fz_context* ctx, void* state)
{
    (void)ctx;
    source_state* s = state;
    if (s->kept) {
        engine_lane* lane = s->lane;
        pthread_mutex_lock(&lane->mutex);
        source_state** p = &lane->kept_sources;
        while (*p && *p != s) p = &(*p)->next_kept;
        if (*p) *p = s->next_kept;
        pthread_mutex_unlock(&lane->mutex);
    }
    free_state(s);
}

fz_stream* engine_open_source(fz_context* ctx, engine_job* job, int index)
{
    if (index < 0 || index >= job->source_count || !job->read_channels || !job->read_channels[index]
        || !job->read_callbacks || !job->read_callbacks[index])
        fz_throw(ctx, FZ_ERROR_GENERIC, "the request has no source");
    source_state* s = calloc(1, sizeof *s);
    if (!s) fz_throw(ctx, FZ_ERROR_MEMORY, "out of memory");
    /* calloc leaves start at 0, which would pass for a loaded, empty first block and end the
       stream at its first byte. */
    for (int i = 0; i < BLOCK_COUNT; ++i) s->blocks[i].start = -1;
    s->lane = job->lane;
    s->channel = job->read_channels[index];
    s->callback = job->read_callbacks[index];
    s->length = job->source_lengths ? job->source_lengths[index] : 0;
    if (s->length < 0) s->length = 0;
    s->kept = job->keep_flags && job->keep_flags[index] == 1;

    fz_stream* stm = NULL;
    fz_try(ctx)
        stm = fz_new_stream(ctx, s, source_next, source_drop);
    fz_catch(ctx) {
        free_state(s);
        fz_rethrow(ctx);
    }
    stm->seek = source_seek;
    if (s->kept) {
        engine_lane* lane = job->lane;
        pthread_mutex_lock(&lane->mutex);
        s->next_kept = lane->kept_sources;
        lane->kept_sources = s;
        pthread_mutex_unlock(&lane->mutex);
    }
    return stm;
}

/* The caller holds the lane's mutex, which the wait gives up so that channel_into can end its
   claim. Channels are cleared before the wait, so a read cut short here finds its kept source
   released. */
void engine_forget_channel(engine_lane* lane, void* channel)
{
    for (source_state* s = lane->kept_sources; s; s = s->next_kept)
        if (s->channel == channel) s->channel = NULL;
    while (lane->channel_in_use == channel) {
        channel_interrupt_read(channel);
        pthread_cond_wait(&lane->idle, &lane->mutex);
    }
}

int engine_sink_init(engine_job* job, int index, engine_sink* sink)
{
    memset(sink, 0, sizeof *sink);
    if (index < 0 || index >= job->sink_count || !job->write_channels || !job->write_channels[index]
        || !job->write_callbacks || !job->write_callbacks[index])
        return -1;
    sink->job = job;
    sink->channel = job->write_channels[index];
    sink->callback = job->write_callbacks[index];
    return 0;
}

/* Sends what the channel's buffer holds. The counts change only after the write succeeded, so
   total is what was delivered. */
void engine_sink_flush(fz_context* ctx, engine_sink* sink)
{
    if (sink->fill == 0) return;
    engine_check_abort(ctx, sink->job);
    if (channel_write(sink->channel, sink->callback, (int64_t)sink->fill, sink->job) != CHANNEL_OK) {
        engine_check_abort(ctx, sink->job);
        if (!sink->job->io_error) sink->job->io_error = "cannot write the output";
        fz_throw(ctx, FZ_ERROR_GENERIC, "cannot write the output");
    }
    sink->total += (int64_t)sink->fill;
    sink->fill = 0;
}

/* Offers a finished file by its path in place of its bytes; 0 means the caller must write the
   bytes itself. Only an untouched sink qualifies, as the file is the whole output. */
int engine_sink_take_file(fz_context* ctx, engine_sink* sink, const char* path, int64_t length)
{
    const size_t n = strlen(path);
    if (sink->total != 0 || sink->fill != 0 || length <= 0 || n + 1 > ORVEL_WRITE_DATA_SIZE - 8)
        return 0;
    uint8_t* data = channel_write_data(sink->channel);
    /* The length goes in the first 8 bytes, then the path with its terminator. If the offer is
       declined, fill is still 0 and later writes go over them. */
    memcpy(data, &length, 8);
    memcpy(data + 8, path, n + 1);
    engine_check_abort(ctx, sink->job);
    const channel_result taken = channel_take_file(sink->channel, sink->callback, sink->job);
    if (taken == CHANNEL_DECLINED)
        return 0;
    if (taken != CHANNEL_OK) {
        engine_check_abort(ctx, sink->job);
        if (!sink->job->io_error)
            sink->job->io_error = "cannot write the output";
        fz_throw(ctx, FZ_ERROR_GENERIC, "cannot write the output");
    }
    sink->total = length;
    return 1;
}

void engine_sink_write(fz_context* ctx, engine_sink* sink, const void* data, size_t length)
{
    const uint8_t* p = data;
    while (length > 0) {
        size_t room = ORVEL_WRITE_DATA_SIZE - sink->fill;
        size_t n = length < room ? length : room;
        memcpy(channel_write_data(sink->channel) + sink->fill, p, n);
        sink->fill += n;
        p += n;
        length -= n;
        /* Flushing as soon as the buffer is full leaves room for the next turn; a partly filled
           buffer waits for a flush. */
        if (sink->fill == ORVEL_WRITE_DATA_SIZE) engine_sink_flush(ctx, sink);
    }
}

static void output_write(fz_context* ctx, void* state, const void* data, size_t n)
{
    engine_sink_write(ctx, state, data, n);
}

static void output_close(fz_context* ctx, void* state)
{
    engine_sink_flush(ctx, state);
}

/* Counts the bytes still in the buffer too, so the position is right between flushes. */
static int64_t output_tell(fz_context* ctx, void* state)
{
    (void)ctx;
    engine_sink* sink = state;
    return sink->total + (int64_t)sink->fill;
}

fz_output* engine_sink_output(fz_context* ctx, engine_sink* sink)
{
    /* With a buffer size of 0 MuPDF holds nothing back itself. There is no drop callback: the sink
       stays the caller's and must outlive the output. */
    fz_output* out = fz_new_output(ctx, 0, sink, output_write, output_close, NULL);
    out->tell = output_tell;
    return out;
}

/* A frame is its length in four bytes, lowest first, then the answer: 300 gives 44, 1, 0, 0. */
static void write_frame(fz_context* ctx, engine_sink* sink, const wire_buffer* answer)
{
    uint8_t length[4];
    uint32_t n = (uint32_t)answer->length;
    for (int i = 0; i < 4; ++i) length[i] = (uint8_t)(n >> (8 * i));
    engine_sink_write(ctx, sink, length, 4);
    engine_sink_write(ctx, sink, answer->data, answer->length);
}

/* The mark is a length of zero, the same bytes as a frame with an empty answer. */
static void write_end_mark(fz_context* ctx, engine_sink* sink)
{
    static const uint8_t end[4] = { 0, 0, 0, 0 };
    engine_sink_write(ctx, sink, end, 4);
}

void engine_sink_frame(fz_context* ctx, engine_sink* sink, const wire_buffer* answer)
{
    write_frame(ctx, sink, answer);
    /* Each frame goes out whole and at once: the reader delivers it while the
     * next one is being made. */
    engine_sink_flush(ctx, sink);
}

void engine_sink_last_frame(fz_context* ctx, engine_sink* sink, const wire_buffer* answer)
{
    /* One write instead of two: every write is a round trip through the
     * application's main thread, which a one-page request would pay twice. */
    write_frame(ctx, sink, answer);
    write_end_mark(ctx, sink);
    engine_sink_flush(ctx, sink);
}

/* Sends answer and tail as one frame without joining them in memory first; the length covers both,
   so their sum must fit in 32 bits. */
void engine_sink_frame_with(fz_context* ctx, engine_sink* sink, const wire_buffer* answer, const void* tail,
                            size_t tail_length, int last)
{
    if (answer->length + tail_length > UINT32_MAX)
        fz_throw(ctx, FZ_ERROR_GENERIC, "answer too large");
    uint8_t length[4];
    uint32_t n = (uint32_t)(answer->length + tail_length);
    for (int i = 0; i < 4; ++i)
        length[i] = (uint8_t)(n >> (8 * i));
    engine_sink_write(ctx, sink, length, 4);
    engine_sink_write(ctx, sink, answer->data, answer->length);
    engine_sink_write(ctx, sink, tail, tail_length);
    if (last)
        write_end_mark(ctx, sink);
    engine_sink_flush(ctx, sink);
}

/* For frames whose last one went out without the mark; engine_sink_last_frame, or last set above,
   has already written it. */
void engine_sink_end_frames(fz_context* ctx, engine_sink* sink)
{
    write_end_mark(ctx, sink);
    engine_sink_flush(ctx, sink);
}
