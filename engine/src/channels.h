/*
 * The engine's half of the channel buffers the application shares with a
 * job (see channels.c): a request for bytes or a hand-over of bytes, and a
 * wait for the application's answer that a cancel, a kill or a release ends.
 */
#ifndef ORVEL_ENGINE_CHANNELS_H
#define ORVEL_ENGINE_CHANNELS_H

#include <stdint.h>

#include "lane_state.h"

typedef enum { CHANNEL_OK = 0, CHANNEL_FAILED = 1, CHANNEL_DECLINED = 2 } channel_result;
/* Asks the application for bytes [offset, offset + count) and waits; count is
 * at most the data area. On success *received holds the byte count and the
 * data area the bytes. The wait ends early, as a failure, when job stops or
 * the channel is interrupted. */
channel_result channel_read(void* channel, orvel_channel_callback callback, int64_t offset, int64_t count,
                            int64_t* received, engine_job* job);
const uint8_t* channel_read_data(void* channel);
/* Hands the data area's first length bytes to the application and waits. */
channel_result channel_write(void* channel, orvel_channel_callback callback, int64_t length, engine_job* job);
/* Offers the application the file whose length and path the data area
 * holds (ORVEL_WRITE_TAKE_FILE) and waits; CHANNEL_DECLINED when the sink
 * takes no file. */
channel_result channel_take_file(void* channel, orvel_channel_callback callback, engine_job* job);
/* Wakes whoever waits on the channel, to look at its job again. */
void channel_wake(channel_state* state);
/* Makes every wait on a read channel that is being released give up. */
void channel_interrupt_read(void* read_channel);
uint8_t* channel_write_data(void* channel);

#endif
