/*
 * The engine's side of the wire format: a bounds-checked reader for requests
 * and a growable writer for answers and streamed frames. Little-endian
 * throughout. Plain C with malloc: it runs between MuPDF calls that may
 * longjmp, so it owns nothing that needs a destructor.
 */
#ifndef ORVEL_ENGINE_WIRE_H
#define ORVEL_ENGINE_WIRE_H

#include <stddef.h>
#include <stdint.h>

#include "orvel_abi/wire_tags.h"

enum { WIRE_MAX_FIELDS = 128 };

typedef struct wire_field {
    const char* key; /* not terminated */
    uint8_t key_length;
    uint8_t tag;
    const uint8_t* value; /* first byte after the tag */
    uint32_t value_length; /* whole value, length prefixes included */
} wire_field;

typedef struct wire_request {
    char op[256]; /* terminated */
    int field_count;
    wire_field fields[WIRE_MAX_FIELDS];
} wire_request;

/* Whether the request's operation ends with suffix, read from its bytes
 * alone (a request not yet parsed, waiting in a queue). */
int wire_request_op_ends_with(const uint8_t* bytes, size_t length, const char* suffix);

/* Parses a request. Returns 0 on success, else -1 with a reason in error. */
int wire_parse_request(const uint8_t* bytes, size_t length, wire_request* out, const char** error);

const wire_field* wire_find(const wire_request* request, const char* key);
/* Integers come as tag 1 or 2; returns 0 when absent or of another kind. */
int wire_get_int(const wire_request* request, const char* key, int64_t* out);
/* Numbers: tags 1, 2 or 3. */
int wire_get_number(const wire_request* request, const char* key, double* out);
int wire_get_bool(const wire_request* request, const char* key, int* out);
/* A string as pointer and length into the request (not terminated). */
int wire_get_string(const wire_request* request, const char* key, const char** out, uint32_t* length);
/* An int32 list: count and a pointer to count little-endian int32 values. */
int wire_get_int_list(const wire_request* request, const char* key, const uint8_t** values, uint32_t* count);
int32_t wire_int_list_at(const uint8_t* values, uint32_t index);

/* Growable byte buffer. A failed allocation sets failed and later writes do
 * nothing, so a caller checks once at the end. */
typedef struct wire_buffer {
    uint8_t* data;
    size_t length;
    size_t capacity;
    int failed;
} wire_buffer;

void wire_buffer_init(wire_buffer* buffer);
void wire_buffer_free(wire_buffer* buffer);
void wire_buffer_reset(wire_buffer* buffer);
void wire_put_bytes(wire_buffer* buffer, const void* bytes, size_t length);
void wire_put_u8(wire_buffer* buffer, uint8_t value);
void wire_put_u16(wire_buffer* buffer, uint16_t value);
void wire_put_u32(wire_buffer* buffer, uint32_t value);
void wire_patch_u16(wire_buffer* buffer, size_t offset, uint16_t value);
void wire_patch_u32(wire_buffer* buffer, size_t offset, uint32_t value);

/* A field section being written: where its count lives and how many fields
 * it holds so far. */
typedef struct wire_map {
    size_t count_offset;
    uint32_t count;
    size_t length_offset; /* for list items: the uint32 length before it */
} wire_map;

typedef struct wire_list {
    size_t count_offset;
    uint32_t count;
} wire_list;

/* Answers. */
void wire_answer_success(wire_buffer* buffer, wire_map* map);
void wire_answer_finish(wire_buffer* buffer, wire_map* map);
void wire_answer_error(wire_buffer* buffer, const char* message);
void wire_answer_cancelled(wire_buffer* buffer);

/* Fields of a map. wire_map_int picks tag 1 or 2 from the value. */
void wire_map_int(wire_buffer* buffer, wire_map* map, const char* key, int64_t value);
void wire_map_int32(wire_buffer* buffer, wire_map* map, const char* key, int32_t value);
void wire_map_double(wire_buffer* buffer, wire_map* map, const char* key, double value);
void wire_map_bool(wire_buffer* buffer, wire_map* map, const char* key, int value);
void wire_map_string(wire_buffer* buffer, wire_map* map, const char* key, const char* value, size_t length);
void wire_map_cstring(wire_buffer* buffer, wire_map* map, const char* key, const char* value);
void wire_map_bytes(wire_buffer* buffer, wire_map* map, const char* key, const void* value, size_t length);
/* A bytes field whose length bytes the writer sends after the buffer
 * (engine_sink_frame_with): it must be the last field of the answer. */
void wire_map_bytes_head(wire_buffer* buffer, wire_map* map, const char* key, size_t length);
/* A string list is written element by element. */
void wire_map_string_list_begin(wire_buffer* buffer, wire_map* map, const char* key, wire_list* list);
void wire_list_string(wire_buffer* buffer, wire_list* list, const char* value, size_t length);
void wire_list_end(wire_buffer* buffer, wire_list* list);
/* A list of nested maps: begin the list, then per item begin, fields, end. */
void wire_map_map_list_begin(wire_buffer* buffer, wire_map* map, const char* key, wire_list* list);
void wire_list_item_begin(wire_buffer* buffer, wire_list* list, wire_map* item);
void wire_list_item_end(wire_buffer* buffer, wire_map* item);

#endif
