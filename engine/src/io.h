/*
 * MuPDF streams over a job's read channels and outputs over its write
 * channels (see io.c).
 */
#ifndef ORVEL_ENGINE_IO_H
#define ORVEL_ENGINE_IO_H

#include <mupdf/fitz.h>

#include "lane_state.h"
#include "wire.h"

/* A read channel seen as a MuPDF stream, with a block cache. */
typedef struct source_state source_state;
fz_stream* engine_open_source(fz_context* ctx, engine_job* job, int index);
/* Reads count bytes of stm from offset into into, as a seek and a read
 * would, but whole blocks no cached block holds straight from the channel
 * into into (a large stream read once gains nothing from the cache but
 * a copy through it). Returns how many it read (fewer at the end), or
 * -1 at once when stm is no source; throws as a read does. */
int64_t engine_source_read(fz_context* ctx, fz_stream* stm, int64_t offset, unsigned char* into, size_t count);
/* Called on the main thread by lane_channel_release, with lane->mutex held:
 * no source reads the channel afterwards, and when the lane thread is using
 * it, waits until it has let go. */
void engine_forget_channel(engine_lane* lane, void* channel);

/* A write channel seen as a sink: writes are gathered in the channel's data
 * area and handed over one full chunk at a time. */
typedef struct engine_sink {
    engine_job* job;
    void* channel;
    orvel_channel_callback callback;
    size_t fill;
    int64_t total;
} engine_sink;

int engine_sink_init(engine_job* job, int index, engine_sink* sink);
void engine_sink_write(fz_context* ctx, engine_sink* sink, const void* data, size_t length);
void engine_sink_flush(fz_context* ctx, engine_sink* sink);
/* Offers the sink, before anything was written to it, the file at path as
 * the whole output (length bytes; the file must not change afterwards).
 * Returns 1 when the sink took it, 0 when it declined (the caller writes
 * the bytes); throws when the sink failed. */
int engine_sink_take_file(fz_context* ctx, engine_sink* sink, const char* path, int64_t length);
/* A MuPDF output over the sink; closing it flushes. */
fz_output* engine_sink_output(fz_context* ctx, engine_sink* sink);
/* Writes one frame: uint32 length and the answer bytes. */
void engine_sink_frame(fz_context* ctx, engine_sink* sink, const wire_buffer* answer);
/* The stream's last frame and its end, written together. */
void engine_sink_last_frame(fz_context* ctx, engine_sink* sink, const wire_buffer* answer);
/* One frame of the answer's bytes followed by tail (a page's pixels, sent
 * from where they are instead of copied into the answer first); with last,
 * the stream's end too. */
void engine_sink_frame_with(fz_context* ctx, engine_sink* sink, const wire_buffer* answer, const void* tail,
                            size_t tail_length, int last);
void engine_sink_end_frames(fz_context* ctx, engine_sink* sink);

#endif
