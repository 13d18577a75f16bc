#include "packed_objects.h"

#include <stdint.h>
#include <string.h>

/* A read keeps at most this much inflated text; past it, what it keeps
 * goes and streams are inflated again as they are asked for. */
#define KEEP_TEXT ((size_t)32 << 20)
/* At most this many objects in one stream (MuPDF's own object limit). */
enum { MOST_OBJECTS = 8388607 };

typedef struct packed_stream {
    fz_buffer* text; /* inflated */
    int count;
    int first;
    int* nums;
    int64_t* offsets;
    /* Open addressing from an object number to the first index that lists
     * it (MuPDF keeps the first of an object listed twice): a search of the
     * list for each of its objects took time by the square of its length. */
    int* slots; /* index + 1, 0 empty */
    int slot_mask;
} packed_stream;

static unsigned slot_of(int num, int mask)
{
    return ((unsigned)num * 2654435761u) & (unsigned)mask;
}

/* The first index of s that lists num, or -1. */
static int index_of(const packed_stream* s, int num)
{
    for (unsigned at = slot_of(num, s->slot_mask);; at = (at + 1) & (unsigned)s->slot_mask) {
        int slot = s->slots[at];
        if (slot == 0)
            return -1;
        if (s->nums[slot - 1] == num)
            return slot - 1;
    }
}

enum { STREAM_UNREAD = 0, STREAM_READ, STREAM_READING, STREAM_REFUSED };

struct packed_read {
    pdf_document* doc;
    int repaired; /* doc->repair_attempted at the start */
    int length; /* stream numbers below this are tracked */
    unsigned char* state; /* by stream number */
    /* By object number: parsed already, or not in a stream this read
     * takes; most asks are of such objects, and go at once. */
    unsigned char* settled;
    packed_stream** streams; /* by stream number */
    size_t kept;
    /* The lexer's buffer, made once: a block this large freed for each
     * object had malloc gather its free small blocks each time. */
    pdf_lexbuf_large* lexbuf;
    int lexbuf_busy;
    packed_read* previous;
};

static _Thread_local packed_read* t_read;

static void drop_stream(fz_context* ctx, packed_stream* s)
{
    if (!s)
        return;
    fz_drop_buffer(ctx, s->text);
    fz_free(ctx, s->nums);
    fz_free(ctx, s->offsets);
    fz_free(ctx, s->slots);
    fz_free(ctx, s);
}

static void forget_streams(fz_context* ctx, packed_read* r)
{
    for (int i = 0; i < r->length; ++i) {
        if (r->streams[i]) {
            drop_stream(ctx, r->streams[i]);
            r->streams[i] = NULL;
            r->state[i] = STREAM_UNREAD;
        }
    }
    r->kept = 0;
}

packed_read* packed_objects_begin(fz_context* ctx, pdf_document* doc)
{
    packed_read* previous = t_read;
    packed_read* r = fz_malloc_struct(ctx, packed_read);
    fz_try(ctx)
    {
        r->doc = doc;
        r->repaired = doc->repair_attempted;
        r->length = pdf_xref_len(ctx, doc);
        r->state = fz_calloc(ctx, (size_t)r->length + 1, 1);
        r->settled = fz_calloc(ctx, (size_t)r->length + 1, 1);
        r->streams = fz_calloc(ctx, (size_t)r->length + 1, sizeof *r->streams);
        r->lexbuf = fz_malloc_struct(ctx, pdf_lexbuf_large);
        r->previous = previous;
    }
    fz_catch(ctx)
    {
        fz_free(ctx, r->state);
        fz_free(ctx, r->settled);
        fz_free(ctx, r->streams);
        fz_free(ctx, r);
        fz_rethrow(ctx);
    }
    t_read = r;
    return previous;
}

void packed_objects_end(fz_context* ctx, packed_read* previous)
{
    packed_read* r = t_read;
    if (r) {
        forget_streams(ctx, r);
        fz_free(ctx, r->state);
        fz_free(ctx, r->settled);
        fz_free(ctx, r->streams);
        fz_free(ctx, r->lexbuf);
        fz_free(ctx, r);
    }
    t_read = previous;
}

/* Stream num's table of objects, read as MuPDF reads it; throws where it
 * does not read. */
static packed_stream* read_stream(fz_context* ctx, pdf_document* doc, int num)
{
    packed_stream* s = fz_malloc_struct(ctx, packed_stream);
    pdf_obj* dict = NULL;
    fz_stream* stm = NULL;
    pdf_lexbuf buf;
    pdf_lexbuf_init(ctx, &buf, PDF_LEXBUF_SMALL);
    fz_var(dict);
    fz_var(stm);
    fz_try(ctx)
    {
        dict = pdf_load_object(ctx, doc, num);
        int count = pdf_dict_get_int(ctx, dict, PDF_NAME(N));
        int first = pdf_dict_get_int(ctx, dict, PDF_NAME(First));
        if (count < 0 || count > MOST_OBJECTS || first < 0)
            fz_throw(ctx, FZ_ERROR_GENERIC, "unreadable object stream");
        s->count = count;
        s->first = first;
        s->nums = fz_calloc(ctx, (size_t)s->count + 1, sizeof *s->nums);
        s->offsets = fz_calloc(ctx, (size_t)s->count + 1, sizeof *s->offsets);
        s->text = pdf_load_stream_number(ctx, doc, num);
        fz_trim_buffer(ctx, s->text);
        unsigned char* data = NULL;
        size_t size = fz_buffer_storage(ctx, s->text, &data);
        stm = fz_open_memory(ctx, data, size);
        for (int i = 0; i < s->count; ++i) {
            if (pdf_lex(ctx, stm, &buf) != PDF_TOK_INT)
                fz_throw(ctx, FZ_ERROR_GENERIC, "unreadable object stream");
            s->nums[i] = (int)buf.i;
            if (pdf_lex(ctx, stm, &buf) != PDF_TOK_INT)
                fz_throw(ctx, FZ_ERROR_GENERIC, "unreadable object stream");
            s->offsets[i] = buf.i;
            /* MuPDF reads the objects forward, each from where it stops
             * or its offset: only a table in that order reads the same
             * one object at a time. */
            if (s->offsets[i] < 0 || (i > 0 && s->offsets[i] <= s->offsets[i - 1]))
                fz_throw(ctx, FZ_ERROR_GENERIC, "object stream out of order");
        }
        int slots = 2;
        while (slots < 2 * s->count)
            slots *= 2;
        s->slots = fz_calloc(ctx, (size_t)slots, sizeof *s->slots);
        s->slot_mask = slots - 1;
        for (int i = 0; i < s->count; ++i) {
            unsigned at = slot_of(s->nums[i], s->slot_mask);
            while (s->slots[at] != 0 && s->nums[s->slots[at] - 1] != s->nums[i])
                at = (at + 1) & (unsigned)s->slot_mask;
            if (s->slots[at] == 0)
                s->slots[at] = i + 1;
        }
    }
    fz_always(ctx)
    {
        fz_drop_stream(ctx, stm);
        pdf_drop_obj(ctx, dict);
        pdf_lexbuf_fin(ctx, &buf);
    }
    fz_catch(ctx)
    {
        drop_stream(ctx, s);
        fz_rethrow(ctx);
    }
    return s;
}

/* read_stream, or NULL where the stream's table does not read. */
static packed_stream* try_read_stream(fz_context* ctx, pdf_document* doc, int num)
{
    packed_stream* s = NULL;
    fz_var(s);
    fz_try(ctx) s = read_stream(ctx, doc, num);
    fz_catch(ctx) s = NULL;
    return s;
}

/* The object at index of s, parsed as MuPDF's read of the whole stream
 * parses it; NULL where its text runs into the next object's, which
 * MuPDF's read would then find elsewhere. */
static pdf_obj* parse_object(fz_context* ctx, packed_read* r, pdf_document* doc, const packed_stream* s, int index)
{
    unsigned char* data = NULL;
    size_t size = fz_buffer_storage(ctx, s->text, &data);
    int64_t at = s->first + s->offsets[index];
    if (at >= (int64_t)size)
        return NULL;
    /* A read of a stream's own dictionary may parse another object while
     * this one's buffer is in use: that one gets a buffer of its own. */
    int own = r->lexbuf_busy || !r->lexbuf;
    pdf_lexbuf_large* buf = own ? fz_malloc_struct(ctx, pdf_lexbuf_large) : r->lexbuf;
    if (!own)
        r->lexbuf_busy = 1;
    fz_stream* stm = NULL;
    pdf_obj* obj = NULL;
    fz_var(stm);
    fz_try(ctx)
    {
        pdf_lexbuf_init(ctx, &buf->base, PDF_LEXBUF_LARGE);
        stm = fz_open_memory(ctx, data + at, size - (size_t)at);
        obj = pdf_parse_stm_obj(ctx, doc, stm, &buf->base);
        if (index + 1 < s->count && at + fz_tell(ctx, stm) > s->first + s->offsets[index + 1]) {
            pdf_drop_obj(ctx, obj);
            obj = NULL;
        }
    }
    fz_always(ctx)
    {
        fz_drop_stream(ctx, stm);
        pdf_lexbuf_fin(ctx, &buf->base);
        if (own)
            fz_free(ctx, buf);
        else
            r->lexbuf_busy = 0;
    }
    fz_catch(ctx) fz_rethrow(ctx);
    return obj;
}

/* Parses object num alone when it lies in one of the read's streams and is
 * not parsed yet; anything else is left as it is. */
static void fill(fz_context* ctx, packed_read* r, pdf_document* doc, int num)
{
    if (r->doc != doc || num <= 0 || num >= r->length || r->settled[num])
        return;
    if (doc->repair_attempted != r->repaired || doc->repair_in_progress)
        return;
    if (doc->local_xref && doc->local_xref_nesting > 0)
        return;
    /* Whatever happens below, the object is MuPDF's from here on. */
    r->settled[num] = 1;
    fz_try(ctx)
    {
        if (num >= pdf_xref_len(ctx, doc))
            break;
        pdf_xref_entry* entry = pdf_get_xref_entry(ctx, doc, num);
        if (!entry || entry->type != 'o' || entry->obj || entry->stm_buf || entry->ofs <= 0 || entry->ofs >= r->length)
            break;
        int stream = (int)entry->ofs;
        if (r->state[stream] == STREAM_REFUSED || r->state[stream] == STREAM_READING)
            break;
        if (r->state[stream] == STREAM_UNREAD) {
            r->state[stream] = STREAM_READING;
            packed_stream* s = try_read_stream(ctx, doc, stream);
            if (!s) {
                r->state[stream] = STREAM_REFUSED;
                break;
            }
            if (r->kept + s->text->len > KEEP_TEXT)
                forget_streams(ctx, r);
            r->streams[stream] = s;
            r->state[stream] = STREAM_READ;
            r->kept += s->text->len;
        }
        const packed_stream* s = r->streams[stream];
        int index = index_of(s, num);
        if (index < 0)
            break;
        pdf_obj* obj = parse_object(ctx, r, doc, s, index);
        if (!obj)
            break;
        /* Reading the stream may have read other objects, or rebuilt the table. */
        entry = pdf_get_xref_entry(ctx, doc, num);
        if (!entry || entry->type != 'o' || entry->ofs != stream || entry->obj
            || doc->repair_attempted != r->repaired) {
            pdf_drop_obj(ctx, obj);
            break;
        }
        pdf_set_obj_parent(ctx, obj, num);
        entry->obj = obj;
    }
    fz_catch(ctx)
    {
        /* MuPDF's own read meets the same and answers as it does. */
    }
}

/* MuPDF's ways into its cache of parsed objects from outside its table's
 * own file: each finds an object this thread's read parsed already. */
pdf_obj* __real_pdf_resolve_indirect(fz_context* ctx, pdf_obj* ref);
pdf_obj* __real_pdf_resolve_indirect_chain(fz_context* ctx, pdf_obj* ref);
pdf_obj* __real_pdf_load_object(fz_context* ctx, pdf_document* doc, int num);
pdf_xref_entry* __real_pdf_cache_object(fz_context* ctx, pdf_document* doc, int num);
pdf_obj* __wrap_pdf_resolve_indirect(fz_context* ctx, pdf_obj* ref);
pdf_obj* __wrap_pdf_resolve_indirect_chain(fz_context* ctx, pdf_obj* ref);
pdf_obj* __wrap_pdf_load_object(fz_context* ctx, pdf_document* doc, int num);
pdf_xref_entry* __wrap_pdf_cache_object(fz_context* ctx, pdf_document* doc, int num);

static void fill_ref(fz_context* ctx, pdf_obj* ref)
{
    packed_read* r = t_read;
    if (r && pdf_is_indirect(ctx, ref))
        fill(ctx, r, pdf_get_indirect_document(ctx, ref), pdf_to_num(ctx, ref));
}

pdf_obj* __wrap_pdf_resolve_indirect(fz_context* ctx, pdf_obj* ref)
{
    fill_ref(ctx, ref);
    return __real_pdf_resolve_indirect(ctx, ref);
}

pdf_obj* __wrap_pdf_resolve_indirect_chain(fz_context* ctx, pdf_obj* ref)
{
    fill_ref(ctx, ref);
    return __real_pdf_resolve_indirect_chain(ctx, ref);
}

pdf_obj* __wrap_pdf_load_object(fz_context* ctx, pdf_document* doc, int num)
{
    packed_read* r = t_read;
    if (r)
        fill(ctx, r, doc, num);
    return __real_pdf_load_object(ctx, doc, num);
}

pdf_xref_entry* __wrap_pdf_cache_object(fz_context* ctx, pdf_document* doc, int num)
{
    packed_read* r = t_read;
    if (r)
        fill(ctx, r, doc, num);
    return __real_pdf_cache_object(ctx, doc, num);
}
