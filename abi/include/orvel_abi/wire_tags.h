/*
 * The tags of the wire format that both the engine and the bridge read and
 * write: the first byte of every answer, and the byte before every field
 * value. Plain C so the engine can include it; it holds no code.
 *
 * A request is: u8 name length, the operation name (UTF-8), u16 field count,
 * then each field as u8 key length, key (UTF-8), u8 value tag, value. An
 * answer is one status byte; a success goes on with the fields as in a
 * request, a failure with a u32-prefixed UTF-8 message, a cancellation with
 * nothing. Streamed answers travel as frames (u32 length, answer bytes); a
 * zero length ends the stream. Integers are little-endian throughout.
 */
#ifndef ORVEL_WIRE_TAGS_H
#define ORVEL_WIRE_TAGS_H

/* The first byte of an answer. */
enum {
    ORVEL_ANSWER_ERROR = 0,
    ORVEL_ANSWER_SUCCESS = 1,
    ORVEL_ANSWER_CANCELLED = 2
};

/* The tag before a field value, and the value's layout after it. */
enum {
    ORVEL_WIRE_NULL = 0,        /* nothing */
    ORVEL_WIRE_INT32 = 1,       /* i32 */
    ORVEL_WIRE_INT64 = 2,       /* i64 */
    ORVEL_WIRE_F64 = 3,         /* IEEE double */
    ORVEL_WIRE_BOOL = 4,        /* u8, non-zero is true */
    ORVEL_WIRE_STRING = 5,      /* u32 length, UTF-8 */
    ORVEL_WIRE_BYTES = 6,       /* u32 length, bytes; also a nested field section */
    ORVEL_WIRE_INT_LIST = 7,    /* u32 count, count i32 */
    ORVEL_WIRE_F64_LIST = 8,    /* u32 count, count doubles */
    ORVEL_WIRE_STRING_LIST = 9, /* u32 count, each a u32 length and UTF-8 */
    ORVEL_WIRE_MAP_LIST = 10    /* u32 count, each a u32 length and a field section (or raw bytes) */
};

#endif
