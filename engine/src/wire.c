/*
 * Parses a binary request held in memory and builds the binary answer in a growing buffer, with
 * numbers little-endian. Parsing measures each field against the end of the input and stores
 * pointers into it, so the request bytes must outlive the parsed request; the getters then read
 * without checking bounds again. An answer starts with a status byte, and a success continues with
 * a map whose counts and lengths are written as zero and patched when it, a list or an item ends.
 * Failure to grow sets a sticky flag that turns later writes into no-ops, so callers need to test
 * it only once, at the end.
 */
#include "wire.h"

#include <stdlib.h>
#include <string.h>

static uint32_t read_u32(const uint8_t* p)
{
    /* Built byte by byte, so p needs no alignment and the host's byte order does not matter: 01 02
       00 00 gives 513. The casts come before the shifts because a byte of 0x80 or more shifted by
       24 would overflow a signed int. */
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}

static uint64_t read_u64(const uint8_t* p)
{
    return (uint64_t)read_u32(p) | ((uint64_t)read_u32(p + 4) << 32);
}

/* Measures the value that starts at p (after the tag); -1 when it runs past
 * end or the tag is unknown. */
static int64_t value_length(uint8_t tag, const uint8_t* p, const uint8_t* end)
{
    size_t avail = (size_t)(end - p);
    switch (tag) {
    case ORVEL_WIRE_NULL: return 0;
    case ORVEL_WIRE_INT32: return avail >= 4 ? 4 : -1;
    case ORVEL_WIRE_INT64:
    case ORVEL_WIRE_F64: return avail >= 8 ? 8 : -1;
    case ORVEL_WIRE_BOOL: return avail >= 1 ? 1 : -1;
    case ORVEL_WIRE_STRING:
    case ORVEL_WIRE_BYTES: {
        if (avail < 4) return -1;
        /* The length includes the four-byte prefix: a string of 3 bytes measures 7. The sum is
           64-bit, so a prefix near the 32-bit maximum cannot wrap round to a small length and pass
           the check. */
        uint64_t n = 4 + (uint64_t)read_u32(p);
        return n <= avail ? (int64_t)n : -1;
    }
    case ORVEL_WIRE_INT_LIST:
    case ORVEL_WIRE_F64_LIST: {
        if (avail < 4) return -1;
        /* Three entries measure 4 + 3 * 4 = 16 in an int list and 4 + 3 * 8 = 28 in a double list. */
        uint64_t n = 4 + (uint64_t)read_u32(p) * (tag == ORVEL_WIRE_INT_LIST ? 4u : 8u);
        return n <= avail ? (int64_t)n : -1;
    }
    case ORVEL_WIRE_STRING_LIST:
    case ORVEL_WIRE_MAP_LIST: {
        if (avail < 4) return -1;
        uint32_t count = read_u32(p);
        uint64_t pos = 4;
        for (uint32_t i = 0; i < count; ++i) {
            /* pos never passes avail, so the subtraction cannot wrap. Each element is a four-byte
               length and its bytes; the inside of a map element is not examined here. */
            if (avail - pos < 4) return -1;
            uint64_t n = read_u32(p + pos);
            pos += 4;
            if (n > avail - pos) return -1;
            pos += n;
        }
        return (int64_t)pos;
    }
    default: return -1;
    }
}

/* Works on the raw request, before it is parsed. With an op of 9 bytes and a suffix of 4, the
   comparison starts at offset 1 + 9 - 4 = 6. An empty suffix matches any op that is complete. */
int wire_request_op_ends_with(const uint8_t* bytes, size_t length, const char* suffix)
{
    if (length < 1) return 0;
    size_t op_length = bytes[0], n = strlen(suffix);
    if (length < 1 + op_length || op_length < n) return 0;
    return memcmp(bytes + 1 + op_length - n, suffix, n) == 0;
}

/* Returns 0, or -1 with *error set to a constant string. Bytes left over after the last field are
   not an error. */
int wire_parse_request(const uint8_t* bytes, size_t length, wire_request* out, const char** error)
{
    const uint8_t* p = bytes;
    const uint8_t* end = bytes + length;
    out->field_count = 0;
    out->op[0] = 0;
    if (length < 1) {
        *error = "empty request";
        return -1;
    }
    size_t op_length = p[0];
    /* The two extra bytes are the field count, so the shortest request accepted is 3 bytes: an
       empty op and no fields. */
    if (length < 1 + op_length + 2) {
        *error = "truncated request";
        return -1;
    }
    /* op_length comes from one byte, so op needs room for 255 characters and the terminator. */
    memcpy(out->op, p + 1, op_length);
    out->op[op_length] = 0;
    p += 1 + op_length;
    uint32_t count = (uint32_t)p[0] | ((uint32_t)p[1] << 8);
    p += 2;
    if (count > WIRE_MAX_FIELDS) {
        *error = "too many request fields";
        return -1;
    }
    for (uint32_t i = 0; i < count; ++i) {
        if (end - p < 1) {
            *error = "truncated request";
            return -1;
        }
        uint8_t key_length = p[0];
        /* One byte for the key's length, the key, and one for the tag; whether the value fits is
           left to value_length. */
        if ((size_t)(end - p) < 1u + key_length + 1u) {
            *error = "truncated request";
            return -1;
        }
        wire_field* f = &out->fields[i];
        /* Points into the request and has no terminator, so it must be compared by key_length. */
        f->key = (const char*)p + 1;
        f->key_length = key_length;
        f->tag = p[1 + key_length];
        f->value = p + 2 + key_length;
        int64_t n = value_length(f->tag, f->value, end);
        if (n < 0) {
            *error = "malformed request field";
            return -1;
        }
        f->value_length = (uint32_t)n;
        p = f->value + n;
        /* Raised only after the field is measured, so the getters never see a half-read one, even
           when a later field fails. */
        out->field_count = (int)i + 1;
    }
    return 0;
}

const wire_field* wire_find(const wire_request* request, const char* key)
{
    size_t n = strlen(key);
    /* A later duplicate wins, as in the application's decoder. */
    for (int i = request->field_count - 1; i >= 0; --i) {
        const wire_field* f = &request->fields[i];
        if (f->key_length == n && memcmp(f->key, key, n) == 0) return f;
    }
    return NULL;
}

/* Returns 0 and leaves *out alone when the key is absent or holds another type. A 32-bit value is
   sign-extended: ff ff ff ff reads as -1. */
int wire_get_int(const wire_request* request, const char* key, int64_t* out)
{
    const wire_field* f = wire_find(request, key);
    if (!f) return 0;
    if (f->tag == ORVEL_WIRE_INT32) {
        *out = (int32_t)read_u32(f->value);
        return 1;
    }
    if (f->tag == ORVEL_WIRE_INT64) {
        *out = (int64_t)read_u64(f->value);
        return 1;
    }
    return 0;
}

int wire_get_number(const wire_request* request, const char* key, double* out)
{
    const wire_field* f = wire_find(request, key);
    if (!f) return 0;
    if (f->tag == ORVEL_WIRE_F64) {
        /* The double travels as its IEEE bits in an integer; memcpy reinterprets them without
           breaking the aliasing rules. */
        uint64_t bits = read_u64(f->value);
        memcpy(out, &bits, sizeof *out);
        return 1;
    }
    /* Integers are accepted too; beyond 2^53 the conversion may round. */
    int64_t v;
    if (wire_get_int(request, key, &v)) {
        *out = (double)v;
        return 1;
    }
    return 0;
}

int wire_get_bool(const wire_request* request, const char* key, int* out)
{
    const wire_field* f = wire_find(request, key);
    if (!f || f->tag != ORVEL_WIRE_BOOL) return 0;
    *out = f->value[0] != 0;
    return 1;
}

/* *out points into the request and is not terminated; use it with *length. */
int wire_get_string(const wire_request* request, const char* key, const char** out, uint32_t* length)
{
    const wire_field* f = wire_find(request, key);
    if (!f || f->tag != ORVEL_WIRE_STRING) return 0;
    *length = read_u32(f->value);
    *out = (const char*)f->value + 4;
    return 1;
}

int wire_get_int_list(const wire_request* request, const char* key, const uint8_t** values, uint32_t* count)
{
    const wire_field* f = wire_find(request, key);
    if (!f || f->tag != ORVEL_WIRE_INT_LIST) return 0;
    *count = read_u32(f->value);
    *values = f->value + 4;
    return 1;
}

/* index must be below the count wire_get_int_list gave, as nothing is checked here. The list may
   start at any address, so it cannot be read as an int32_t array. Widening index first keeps 4 *
   index from wrapping at 32 bits where size_t is larger. */
int32_t wire_int_list_at(const uint8_t* values, uint32_t index)
{
    return (int32_t)read_u32(values + 4 * (size_t)index);
}

/* Must come before any other use. It frees nothing, so calling it on a buffer that holds memory
   leaks that memory. */
void wire_buffer_init(wire_buffer* buffer)
{
    buffer->data = NULL;
    buffer->length = 0;
    buffer->capacity = 0;
    buffer->failed = 0;
}

void wire_buffer_free(wire_buffer* buffer)
{
    free(buffer->data);
    wire_buffer_init(buffer);
}

/* Keeps the allocation for the next answer and clears an earlier failure. Offsets taken before the
   reset no longer mean anything. */
void wire_buffer_reset(wire_buffer* buffer)
{
    buffer->length = 0;
    buffer->failed = 0;
}

static int reserve(wire_buffer* buffer, size_t extra)
{
    if (buffer->failed) return 0;
    /* Keeps length at or below SIZE_MAX / 2, so neither this subtraction nor the doubling below
       can overflow. */
    if (extra > SIZE_MAX / 2 - buffer->length) {
        buffer->failed = 1;
        return 0;
    }
    size_t need = buffer->length + extra;
    if (need <= buffer->capacity) return 1;
    /* Doubling keeps the number of reallocations low: at capacity 256, a need of 550 goes through
       512 to 1024. */
    size_t capacity = buffer->capacity ? buffer->capacity : 256;
    while (capacity < need) capacity *= 2;
    /* May move the data, which is why open maps and lists remember offsets and not pointers. When
       it fails, the old block stays owned by the buffer and is still freed later. */
    uint8_t* data = realloc(buffer->data, capacity);
    if (!data) {
        buffer->failed = 1;
        return 0;
    }
    buffer->data = data;
    buffer->capacity = capacity;
    return 1;
}

void wire_put_bytes(wire_buffer* buffer, const void* bytes, size_t length)
{
    if (!reserve(buffer, length)) return;
    /* An empty buffer given nothing has no data yet, and memcpy must not be handed a null pointer
       even for zero bytes. */
    if (length) memcpy(buffer->data + buffer->length, bytes, length);
    buffer->length += length;
}

void wire_put_u8(wire_buffer* buffer, uint8_t value)
{
    wire_put_bytes(buffer, &value, 1);
}

void wire_put_u16(wire_buffer* buffer, uint16_t value)
{
    uint8_t b[2] = { (uint8_t)value, (uint8_t)(value >> 8) };
    wire_put_bytes(buffer, b, 2);
}

void wire_put_u32(wire_buffer* buffer, uint32_t value)
{
    uint8_t b[4] = { (uint8_t)value, (uint8_t)(value >> 8), (uint8_t)(value >> 16), (uint8_t)(value >> 24) };
    wire_put_bytes(buffer, b, 4);
}

static void put_u64(wire_buffer* buffer, uint64_t value)
{
    wire_put_u32(buffer, (uint32_t)value);
    wire_put_u32(buffer, (uint32_t)(value >> 32));
}

void wire_patch_u16(wire_buffer* buffer, size_t offset, uint16_t value)
{
    /* After a failure the placeholder may never have been written, so the patch is dropped. */
    if (buffer->failed || offset + 2 > buffer->length) return;
    buffer->data[offset] = (uint8_t)value;
    buffer->data[offset + 1] = (uint8_t)(value >> 8);
}

void wire_patch_u32(wire_buffer* buffer, size_t offset, uint32_t value)
{
    if (buffer->failed || offset + 4 > buffer->length) return;
    for (int i = 0; i < 4; ++i) buffer->data[offset + i] = (uint8_t)(value >> (8 * i));
}

static void put_utf8(wire_buffer* buffer, const char* value, size_t length);

/* Writes a zero count and remembers where it is; finish_map fills it in once the entries are
   known. */
static void begin_map(wire_buffer* buffer, wire_map* map)
{
    map->count_offset = buffer->length;
    map->count = 0;
    map->length_offset = 0;
    wire_put_u16(buffer, 0);
}

static void finish_map(wire_buffer* buffer, wire_map* map)
{
    /* A 16-bit count would wrap, 65536 entries reading as 0, so the whole answer is failed
       instead. */
    if (map->count > 0xffff) buffer->failed = 1;
    wire_patch_u16(buffer, map->count_offset, (uint16_t)map->count);
}

/* Discards whatever the buffer held, then opens the answer's map. The same map must go to
   wire_answer_finish, or its count stays 0. */
void wire_answer_success(wire_buffer* buffer, wire_map* map)
{
    wire_buffer_reset(buffer);
    wire_put_u8(buffer, ORVEL_ANSWER_SUCCESS);
    begin_map(buffer, map);
}

void wire_answer_finish(wire_buffer* buffer, wire_map* map)
{
    finish_map(buffer, map);
}

/* Replaces a partly built answer. A null message is sent as empty text. */
void wire_answer_error(wire_buffer* buffer, const char* message)
{
    size_t n = message ? strlen(message) : 0;
    wire_buffer_reset(buffer);
    wire_put_u8(buffer, ORVEL_ANSWER_ERROR);
    put_utf8(buffer, message ? message : "", n);
}

void wire_answer_cancelled(wire_buffer* buffer)
{
    wire_buffer_reset(buffer);
    wire_put_u8(buffer, ORVEL_ANSWER_CANCELLED);
}

static void put_key(wire_buffer* buffer, wire_map* map, const char* key, uint8_t tag)
{
    size_t n = strlen(key);
    /* The key's length is a single byte, so a longer key is cut to 255 bytes. */
    if (n > 255) n = 255;
    wire_put_u8(buffer, (uint8_t)n);
    wire_put_bytes(buffer, key, n);
    wire_put_u8(buffer, tag);
    /* Counted even if the buffer has failed, which does no harm since the count is then never
       patched in. The caller must write the value for tag next. */
    map->count++;
}

void wire_map_int(wire_buffer* buffer, wire_map* map, const char* key, int64_t value)
{
    /* Takes the shorter form when it fits, so a reader must accept both integer tags for one key.
       -2147483648 lies outside this range and goes as 64 bits. */
    if (value >= -2147483647LL && value <= 2147483647LL) {
        wire_map_int32(buffer, map, key, (int32_t)value);
        return;
    }
    put_key(buffer, map, key, ORVEL_WIRE_INT64);
    put_u64(buffer, (uint64_t)value);
}

void wire_map_int32(wire_buffer* buffer, wire_map* map, const char* key, int32_t value)
{
    put_key(buffer, map, key, ORVEL_WIRE_INT32);
    wire_put_u32(buffer, (uint32_t)value);
}

void wire_map_double(wire_buffer* buffer, wire_map* map, const char* key, double value)
{
    uint64_t bits;
    memcpy(&bits, &value, sizeof bits);
    put_key(buffer, map, key, ORVEL_WIRE_F64);
    put_u64(buffer, bits);
}

void wire_map_bool(wire_buffer* buffer, wire_map* map, const char* key, int value)
{
    put_key(buffer, map, key, ORVEL_WIRE_BOOL);
    wire_put_u8(buffer, value ? 1 : 0);
}

/* Length of the valid UTF-8 sequence at p, or 0. */
static size_t utf8_sequence(const uint8_t* p, size_t avail)
{
    uint8_t c = p[0];
    if (c < 0x80) return 1;
    size_t n;
    uint32_t min;
    uint32_t cp;
    if ((c & 0xe0) == 0xc0) { n = 2; min = 0x80; cp = c & 0x1f; }
    else if ((c & 0xf0) == 0xe0) { n = 3; min = 0x800; cp = c & 0x0f; }
    else if ((c & 0xf8) == 0xf0) { n = 4; min = 0x10000; cp = c & 0x07; }
    else return 0;
    /* Checked before the continuation bytes are read, so a sequence cut off at the end counts as
       invalid. */
    if (n > avail) return 0;
    for (size_t i = 1; i < n; ++i) {
        if ((p[i] & 0xc0) != 0x80) return 0;
        cp = (cp << 6) | (p[i] & 0x3f);
    }
    /* Refuses overlong forms (c0 80 decodes to 0, below the minimum 0x80), values past the Unicode
       range, and surrogates. e2 82 ac decodes to 0x20ac and passes. */
    if (cp < min || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) return 0;
    return n;
}

/* Length of the valid UTF-8 at the start of p. Text is mostly ASCII, which
 * is stepped over eight bytes at a time. */
static size_t valid_utf8_prefix(const uint8_t* p, size_t length)
{
    size_t valid = 0;
    while (valid < length) {
        uint64_t word;
        if (length - valid >= sizeof word) {
            memcpy(&word, p + valid, sizeof word);
            /* The mask tests the top bit of all eight bytes at once; none set means all are ASCII.
               memcpy allows a load from any alignment. */
            if (!(word & 0x8080808080808080ull)) {
                valid += sizeof word;
                continue;
            }
        }
        size_t n = utf8_sequence(p + valid, length - valid);
        if (!n) break;
        valid += n;
    }
    return valid;
}

/* The application decodes strictly; text from files (names, MuPDF's error
 * messages quoting file bytes) may not be valid UTF-8, so invalid bytes
 * become U+FFFD. */
static void put_utf8(wire_buffer* buffer, const char* value, size_t length)
{
    const uint8_t* p = (const uint8_t*)value;
    size_t valid = valid_utf8_prefix(p, length);
    if (valid == length) {
        wire_put_u32(buffer, (uint32_t)length);
        wire_put_bytes(buffer, value, length);
        return;
    }
    /* Replacement changes the length, so it is patched in afterwards. Invalid bytes are replaced
       one by one: a stray ff after "a" gives 1 + 3 = 4 bytes, and a cut-off e2 82 gives two
       replacements. */
    size_t length_offset = buffer->length;
    wire_put_u32(buffer, 0);
    size_t start = buffer->length;
    size_t i = 0;
    while (i < length) {
        size_t n = utf8_sequence(p + i, length - i);
        if (n) {
            wire_put_bytes(buffer, p + i, n);
            i += n;
        } else {
            wire_put_bytes(buffer, "\xef\xbf\xbd", 3);
            i += 1;
        }
    }
    wire_patch_u32(buffer, length_offset, (uint32_t)(buffer->length - start));
}

void wire_map_string(wire_buffer* buffer, wire_map* map, const char* key, const char* value, size_t length)
{
    put_key(buffer, map, key, ORVEL_WIRE_STRING);
    put_utf8(buffer, value, length);
}

void wire_map_cstring(wire_buffer* buffer, wire_map* map, const char* key, const char* value)
{
    wire_map_string(buffer, map, key, value ? value : "", value ? strlen(value) : 0);
}

void wire_map_bytes(wire_buffer* buffer, wire_map* map, const char* key, const void* value, size_t length)
{
    /* Tested before the key is put, as the length field has 32 bits. */
    if (length > UINT32_MAX) {
        buffer->failed = 1;
        return;
    }
    put_key(buffer, map, key, ORVEL_WIRE_BYTES);
    wire_put_u32(buffer, (uint32_t)length);
    wire_put_bytes(buffer, value, length);
}

/* Writes the entry up to and including its length, but not the bytes. Exactly length bytes must
   follow before the map's next entry. */
void wire_map_bytes_head(wire_buffer* buffer, wire_map* map, const char* key, size_t length)
{
    if (length > UINT32_MAX) {
        buffer->failed = 1;
        return;
    }
    put_key(buffer, map, key, ORVEL_WIRE_BYTES);
    wire_put_u32(buffer, (uint32_t)length);
}

/* Until wire_list_end, only wire_list_string may write to the buffer; another key would be read as
   an element. */
void wire_map_string_list_begin(wire_buffer* buffer, wire_map* map, const char* key, wire_list* list)
{
    put_key(buffer, map, key, ORVEL_WIRE_STRING_LIST);
    list->count_offset = buffer->length;
    list->count = 0;
    wire_put_u32(buffer, 0);
}

void wire_list_string(wire_buffer* buffer, wire_list* list, const char* value, size_t length)
{
    put_utf8(buffer, value, length);
    list->count++;
}

/* Ends both kinds of list by filling in the count left as zero at the start. */
void wire_list_end(wire_buffer* buffer, wire_list* list)
{
    wire_patch_u32(buffer, list->count_offset, list->count);
}

void wire_map_map_list_begin(wire_buffer* buffer, wire_map* map, const char* key, wire_list* list)
{
    put_key(buffer, map, key, ORVEL_WIRE_MAP_LIST);
    list->count_offset = buffer->length;
    list->count = 0;
    wire_put_u32(buffer, 0);
}

void wire_list_item_begin(wire_buffer* buffer, wire_list* list, wire_map* item)
{
    size_t length_offset = buffer->length;
    wire_put_u32(buffer, 0);
    begin_map(buffer, item);
    /* Set after begin_map, which clears it. */
    item->length_offset = length_offset;
    list->count++;
}

void wire_list_item_end(wire_buffer* buffer, wire_map* item)
{
    finish_map(buffer, item);
    /* The length excludes its own four bytes: an item whose length sits at 100 and which ends at
       120 has a body of 16. An empty item has 2, its count. Nested lists must be ended first, so
       their bytes are included. */
    size_t body = buffer->length - item->length_offset - 4;
    wire_patch_u32(buffer, item->length_offset, (uint32_t)body);
}
