/*
 * The C contract between the bridge and the PDF engine library: the thirteen
 * entry points the bridge looks up by name, the callback and posting
 * function types, and the channel buffer layouts. Plain C so the engine can
 * include it without Qt; it holds no code.
 */
#ifndef ORVEL_ENGINE_ABI_H
#define ORVEL_ENGINE_ABI_H

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* A channel's callback: no arguments, no result. Invoking it from any engine
 * thread queues one run of its body on the application's main thread and
 * returns at once, or, for a read the source holds in memory, answers and
 * signals on the calling thread before it returns: the engine holds none of
 * the channel's own locks while it invokes it, and finds the signal already
 * given when it starts to wait. */
typedef void (*orvel_channel_callback)(void);

/* What the engine hands to the posting function: one job's answer. The
 * posting function copies the bytes before it returns, so the engine keeps
 * ownership of the memory. */
typedef struct orvel_engine_message {
    const uint8_t* bytes;
    int64_t length;
} orvel_engine_message;

/* Queues message for the main thread, where the port's handler receives it.
 * Callable from any thread; true when queued. */
typedef bool (*orvel_post_function)(int64_t port, orvel_engine_message* message);

/* Entry point types, named as the exported symbols. lane_spawn returns 0
 * when it cannot start the lane; every other lane handle is positive. */
typedef int64_t (*lane_spawn_fn)(void);
typedef void (*lane_submit_fn)(int64_t lane, int64_t job_id, const uint8_t* request, uint32_t request_length,
    int32_t source_count, void* const* read_channels, const orvel_channel_callback* read_callbacks,
    const int64_t* source_lengths, const uint8_t* keep_flags, int32_t sink_count, void* const* write_channels,
    const orvel_channel_callback* write_callbacks, int64_t port);
typedef void (*lane_job_cancel_fn)(int64_t lane, int64_t job_id);
typedef void (*lane_kill_fn)(int64_t lane);
typedef void (*lane_channel_release_fn)(int64_t lane, void* read_channel);
typedef void (*channel_init_read_fn)(void* read_channel);
typedef void (*channel_init_write_fn)(void* write_channel);
typedef void (*channel_destroy_read_fn)(void* read_channel);
typedef void (*channel_destroy_write_fn)(void* write_channel);
typedef void (*channel_signal_read_fn)(void* read_channel);
typedef void (*channel_signal_write_fn)(void* write_channel);
typedef void (*store_post_callback_fn)(orvel_post_function post);
/* Removes the temporary folders engine processes that no longer run left
 * behind; how many. Any thread: it only walks the file system. */
typedef int32_t (*remove_stale_converter_folders_fn)(void);

/* Read channel: 65,696 bytes, zero-filled by the application. */
enum {
    ORVEL_READ_CHANNEL_SIZE = 65696,
    ORVEL_READ_REQUEST_OFFSET = 0,  /* int64, engine */
    ORVEL_READ_REQUEST_COUNT = 8,   /* int64, engine */
    ORVEL_READ_RESPONSE_LENGTH = 16, /* int64, application */
    ORVEL_READ_FLAGS = 24,          /* uint32, both */
    ORVEL_READ_ENGINE_STATE = 28,   /* 132 bytes, engine only */
    ORVEL_READ_ENGINE_STATE_SIZE = 132,
    ORVEL_READ_DATA = 160,          /* 65,536 bytes, application */
    ORVEL_READ_DATA_SIZE = 65536
};

/* Write channel: 1,048,720 bytes, zero-filled by the application. Each
 * chunk is a round trip through the application's main thread and a file
 * thread, so the data area holds a megabyte. */
enum {
    ORVEL_WRITE_CHANNEL_SIZE = 1048720,
    ORVEL_WRITE_CHUNK_LENGTH = 0,   /* int64, engine */
    ORVEL_WRITE_FLAGS = 8,          /* uint32, both */
    ORVEL_WRITE_ENGINE_STATE = 12,  /* 132 bytes, engine only */
    ORVEL_WRITE_ENGINE_STATE_SIZE = 132,
    ORVEL_WRITE_DATA = 144,         /* 1,048,576 bytes, engine */
    ORVEL_WRITE_DATA_SIZE = 1048576
};

/* A chunk length of ORVEL_WRITE_TAKE_FILE hands the sink a whole output at
 * once: the data area holds its length (int64) and then the path of a file
 * that holds it (NUL-terminated), which the sink may take as its own file
 * instead of its bytes (ORVEL_WRITE_FLAG_TAKEN) or decline
 * (ORVEL_WRITE_FLAG_DECLINED), and the engine then writes the bytes. */
enum { ORVEL_WRITE_TAKE_FILE = -1 };

/* Flag bits. The application only ORs in 1, 2, 8 and 16 and clears only 4. */
enum {
    ORVEL_READ_FLAG_ANSWERED = 1, /* application: responseLength bytes are in the data area */
    ORVEL_CHANNEL_FLAG_FAILED = 2, /* application: the source or sink failed */
    ORVEL_READ_FLAG_ENGINE_MARK = 4, /* engine's mark on a kept channel */
    ORVEL_WRITE_FLAG_TAKEN = 8, /* application: the chunk went to the sink */
    ORVEL_WRITE_FLAG_DECLINED = 16 /* application: the sink takes no file */
};

#ifdef __cplusplus
}
#endif

#endif
