/*
 * Swaps the data of large streams for an empty shared body plus a mark in the dictionary, and
 * keeps one stub per swap that says where the bytes lie. Data in memory is appended to the spill's
 * file; data stored in a source is noted by offset and length. While a referral is on, MuPDF's raw
 * stream loads are intercepted and hand out empty bodies, which stream_spill_move later recognises
 * in the copy and turns into stubs. stream_spill_check must run before the stubs are relied on,
 * since a step may have replaced a stream; stream_spill_restore runs it itself before it puts the
 * data back.
 */
#include "stream_spill.h"

#include "io.h"

#include <stdlib.h>
#include <string.h>

static const char SPILL_KEY[] = STREAM_SPILL_MARK;

/* The spill whose source is being copied on this thread (see
 * stream_spill_refer_begin). */
static _Thread_local stream_spill* referring;

/* Accepts a whole number from 1 to 1048575 with nothing after it: "8" gives 8 << 20 = 8388608
   bytes. "0", "-5", "8MB" and 1048576 fall back to the default. The upper bound also covers the
   value strtoll returns on overflow. */
int64_t stream_spill_source_bytes(void)
{
    const char* text = getenv("ORVEL_ENGINE_SPILL_SOURCE_MB");
    if (!text || !*text)
        return SPILL_SOURCE_BYTES;
    char* end = NULL;
    const long long mb = strtoll(text, &end, 10);
    return end && *end == 0 && mb > 0 && mb < (1LL << 20) ? (int64_t)mb << 20 : SPILL_SOURCE_BYTES;
}

static stream_spill* spill_new(fz_context* ctx)
{
    stream_spill* spill = fz_malloc_struct(ctx, stream_spill);
    /* The struct comes zeroed, and 0 is a valid source index, so "no source" has to be set by
       hand. */
    spill->referring = -1;
    fz_try(ctx) spill->empty = fz_new_buffer(ctx, 1);
    fz_catch(ctx)
    {
        fz_free(ctx, spill);
        fz_rethrow(ctx);
    }
    return spill;
}

static void add_stub(fz_context* ctx, stream_spill* spill, int num, int64_t offset, int64_t length, int source)
{
    if (spill->count == spill->capacity) {
        int capacity = spill->capacity ? spill->capacity * 2 : 64;
        spill->stubs = fz_realloc_array(ctx, spill->stubs, capacity, spill_stub);
        /* Set after the realloc, which may throw: the old array and its old capacity then still
           match. Capacities run 64, 128, 256 and so on. */
        spill->capacity = capacity;
    }
    spill->stubs[spill->count++] = (spill_stub){num, offset, length, source};
}

/* Gives stream num an empty body and the mark of where its data is (source
 * -1: the spill's file). */
static void put_stub(fz_context* ctx, stream_spill* spill, pdf_document* doc, int num, int64_t offset, int64_t size,
                     int source)
{
    pdf_obj* dict = pdf_get_xref_entry_no_null(ctx, doc, num)->obj;
    pdf_obj* ref = NULL;
    pdf_obj* mark = NULL;
    fz_var(ref);
    fz_var(mark);
    fz_try(ctx)
    {
        /* Absent entries are pushed as null so that each position keeps its meaning. An unfiltered
           stream of 300000 bytes at the start of the spill's file gets [0 300000 null null]; the
           same stream in source 0 at offset 5000 gets [5000 300000 null null /Source 0], the six
           entries reserved here. */
        mark = pdf_new_array(ctx, doc, 6);
        pdf_array_push_int(ctx, mark, offset);
        pdf_array_push_int(ctx, mark, size);
        pdf_obj* filter = pdf_dict_get(ctx, dict, PDF_NAME(Filter));
        pdf_obj* parms = pdf_dict_get(ctx, dict, PDF_NAME(DecodeParms));
        pdf_array_push(ctx, mark, filter ? filter : PDF_NULL);
        pdf_array_push(ctx, mark, parms ? parms : PDF_NULL);
        if (source >= 0) {
            pdf_array_push_drop(ctx, mark, pdf_new_name(ctx, "Source"));
            pdf_array_push_int(ctx, mark, source);
        }
        ref = pdf_new_indirect(ctx, doc, num, 0);
        /* The last argument says the data is already encoded. With 0 MuPDF would take the filters
           out of the dictionary, and the raw bytes put back later could not be decoded. */
        pdf_update_stream(ctx, doc, ref, spill->empty, 1);
        /* The dictionary keeps its filters: the data put back is the raw data. */
        pdf_dict_puts(ctx, dict, SPILL_KEY, mark);
        add_stub(ctx, spill, num, offset, size, source);
    }
    fz_always(ctx)
    {
        pdf_drop_obj(ctx, mark);
        pdf_drop_obj(ctx, ref);
    }
    fz_catch(ctx) fz_rethrow(ctx);
}

/* Images, forms, fonts and other typed streams: never a page's content
 * stream, which the save's checks read. */
static int movable(fz_context* ctx, pdf_obj* dict)
{
    /* One of the three keys is enough. Length1 catches embedded font programs, which often have
       neither Type nor Subtype. A plain content stream normally has none of them and so stays in
       memory. */
    return pdf_dict_get(ctx, dict, PDF_NAME(Subtype)) || pdf_dict_get(ctx, dict, PDF_NAME(Length1))
        || pdf_dict_get(ctx, dict, PDF_NAME(Type));
}

/* Moves out the data of object num when it is a typed stream held in memory
 * with at least min_bytes; returns 1 when it did. */
static int spill_object(fz_context* ctx, stream_spill** spill_ref, pdf_document* doc, int num, size_t min_bytes)
{
    pdf_xref_entry* entry = pdf_get_xref_entry_no_null(ctx, doc, num);
    if (!entry || !entry->stm_buf) return 0;
    unsigned char* data;
    size_t size = fz_buffer_storage(ctx, entry->stm_buf, &data);
    if (size < min_bytes || !pdf_is_dict(ctx, entry->obj) || !movable(ctx, entry->obj)) return 0;
    /* A stream that has a mark is left alone: a second one would overwrite the record of where its
       data is. */
    if (pdf_dict_gets(ctx, entry->obj, SPILL_KEY)) return 0;
    if (!*spill_ref)
        *spill_ref = spill_new(ctx);
    stream_spill* spill = *spill_ref;
    if (!spill->file)
        spill->file = temp_output_new(ctx);
    /* Seeks each time because stream_spill_restore moves the position of the same file. The length
       grows only after a full write, so what a failed write left behind is overwritten by the next
       one. With the file at 300000, a stream of 400000 bytes gets offset 300000 and the next
       starts at 700000. */
    if (fseeko(spill->file->file, spill->file->length, SEEK_SET) != 0
        || fwrite(data, 1, size, spill->file->file) != size)
        fz_throw(ctx, FZ_ERROR_GENERIC, "a large stream could not be set aside in a temporary file");
    int64_t offset = spill->file->length;
    spill->file->length += (int64_t)size;
    /* Must follow the write: put_stub replaces the stream's body, and data points into the old
       one. */
    put_stub(ctx, spill, doc, num, offset, (int64_t)size, -1);
    return 1;
}

/* The stored bytes of source's stream num when they lie whole in its file,
 * from *offset for *length bytes, as MuPDF reads them: its /Length ends
 * where the file has an end of line at most and endstream (MuPDF reads on
 * to the endstream where it is elsewhere). Returns 0 for any other stream,
 * which is copied as MuPDF copies it. */
static int stored_range(fz_context* ctx, pdf_document* source, int num, int64_t* offset, int64_t* length)
{
    /* An encrypted source is refused because its stored bytes are encrypted with that file's key
       and would be unreadable in the copy. */
    if (source->crypt || num <= 0 || num >= pdf_xref_len(ctx, source) || !source->file)
        return 0;
    pdf_xref_entry* entry = pdf_get_xref_entry_no_null(ctx, source, num);
    /* Type 'n' means an object stored directly in the file. A body in memory takes precedence over
       the stored bytes, so such a stream is refused, as is an object with no stream offset. */
    if (!entry || entry->stm_buf || entry->type != 'n' || !pdf_is_dict(ctx, entry->obj) || entry->stm_ofs <= 0)
        return 0;
    pdf_obj* dict = entry->obj;
    pdf_obj* declared = pdf_dict_get(ctx, dict, PDF_NAME(Length));
    if (!movable(ctx, dict) || !pdf_is_int(ctx, declared))
        return 0;
    const int64_t start = entry->stm_ofs, size = pdf_to_int64(ctx, declared);
    /* The minimum also rejects a negative Length. Subtracting from the file size avoids overflow
       in start + size: in a file of 1000000 bytes, 300000 bytes may start at 700000 at the latest. */
    if (size < SPILL_MIN_BYTES || start > source->file_size - size)
        return 0;
    static const char end[] = "endstream";
    /* Room for 11 bytes: up to two for the end of line and nine for the keyword, without its
       terminating zero. */
    char tail[2 + sizeof end - 1];
    memset(tail, 0, sizeof tail);
    fz_seek(ctx, source->file, start + size, SEEK_SET);
    const size_t got = fz_read(ctx, source->file, (unsigned char*)tail, sizeof tail);
    size_t at = 0;
    if (at < got && tail[at] == '\r')
        ++at;
    if (at < got && tail[at] == '\n')
        ++at;
    /* Compares got first, so that a read cut short by the end of the file does not match. With
       "\r\nendstream" at is 2 and all 11 bytes are needed; with the keyword directly after the
       data 9 are enough. */
    if (got < at + sizeof end - 1 || memcmp(tail + at, end, sizeof end - 1) != 0)
        return 0;
    *offset = start;
    *length = size;
    return 1;
}

fz_buffer* __real_pdf_load_raw_stream_number(fz_context* ctx, pdf_document* doc, int num);

/* MuPDF's copy of a stream (pdf_graft_mapped_object) reads its raw data
 * with this: while the source is referred to, a stream stored whole in it
 * gets an empty body of its own instead, which stream_spill_move finds in
 * the copy. */
fz_buffer* __wrap_pdf_load_raw_stream_number(fz_context* ctx, pdf_document* doc, int num);
fz_buffer* __wrap_pdf_load_raw_stream_number(fz_context* ctx, pdf_document* doc, int num)
{
    stream_spill* spill = referring;
    /* Loads from another document, or with no referral on this thread, pass straight through, so
       the rest of the program sees MuPDF's usual behaviour. */
    if (!spill || spill->referring < 0 || doc != spill->sources[spill->referring].doc)
        return __real_pdf_load_raw_stream_number(ctx, doc, num);
    int64_t offset = 0, length = 0;
    int found = 0;
    fz_var(offset);
    fz_var(length);
    fz_var(found);
    fz_try(ctx) found = stored_range(ctx, doc, num, &offset, &length);
    fz_catch(ctx)
    {
        /* Running out of memory or an abort must stop the copy; other errors only mean that the
           range could not be established. */
        if (fz_caught(ctx) == FZ_ERROR_ABORT || fz_caught(ctx) == FZ_ERROR_MEMORY)
            fz_rethrow(ctx);
        found = 0; /* read as MuPDF reads it, and fails as it fails */
    }
    if (!found)
        return __real_pdf_load_raw_stream_number(ctx, doc, num);
    if (spill->referral_count == spill->referral_capacity) {
        int capacity = spill->referral_capacity ? spill->referral_capacity * 2 : 16;
        spill->referrals = fz_realloc_array(ctx, spill->referrals, capacity, spill_referral);
        spill->referral_capacity = capacity;
    }
    fz_buffer* body = fz_new_buffer(ctx, 1);
    /* The body has two references, one held by the referral and one returned to the caller. The
       referral's keeps the address from being reused, which refer_object depends on when it
       compares pointers. */
    spill->referrals[spill->referral_count++] = (spill_referral){body, offset, length, spill->referring};
    return fz_keep_buffer(ctx, body);
}

/* The index of doc among the spill's sources, added when it is not one. */
static int source_index(fz_context* ctx, stream_spill* spill, pdf_document* doc)
{
    /* A source keeps its index for the life of the spill, because stubs and marks store it. Asking
       again for the same document returns the same index, and a new one goes at the end, even when
       an earlier slot was forgotten. */
    for (int i = 0; i < spill->source_count; ++i)
        if (spill->sources[i].doc == doc)
            return i;
    if (spill->source_count == spill->source_capacity) {
        int capacity = spill->source_capacity ? spill->source_capacity * 2 : 4;
        spill->sources = fz_realloc_array(ctx, spill->sources, capacity, spill_source);
        spill->source_capacity = capacity;
    }
    spill->sources[spill->source_count] = (spill_source){doc, 0};
    return spill->source_count++;
}

/* One source is referred to at a time: a second call without stream_spill_refer_end switches to
   the new source. The copies must be followed by stream_spill_move, or they keep empty bodies
   without a mark. */
int stream_spill_refer_begin(fz_context* ctx, stream_spill** spill_ref, pdf_document* source)
{
    if (!*spill_ref)
        *spill_ref = spill_new(ctx);
    stream_spill* spill = *spill_ref;
    spill->referring = source_index(ctx, spill, source);
    referring = spill;
    return spill->referring;
}

void stream_spill_refer_end(stream_spill* spill)
{
    if (!spill)
        return;
    spill->referring = -1;
    /* The thread may by now be referring through another spill, which must carry on. */
    if (referring == spill)
        referring = NULL;
}

/* Looks at recorded stubs only. Streams copied but not yet passed through stream_spill_move are
   still referrals and do not count, so ask after the move. */
int stream_spill_source_used(const stream_spill* spill, int index)
{
    if (!spill)
        return 0;
    for (int i = 0; i < spill->count; ++i)
        if (spill->stubs[i].source == index)
            return 1;
    return 0;
}

void stream_spill_own_source(stream_spill* spill, int index)
{
    if (spill && index >= 0 && index < spill->source_count)
        spill->sources[index].owned = 1;
}

void stream_spill_forget_source(stream_spill* spill, int index)
{
    if (!spill || index < 0 || index >= spill->source_count)
        return;
    if (spill->referring == index)
        stream_spill_refer_end(spill);
    /* The slot is emptied, not removed: shifting the later sources down would make their stubs
       read from the wrong document. */
    spill->sources[index] = (spill_source){NULL, 0};
}

void stream_spill_let_go_sources(fz_context* ctx, stream_spill* spill)
{
    if (!spill)
        return;
    for (int i = 0; i < spill->source_count; ++i) {
        if (!spill->sources[i].owned)
            continue;
        pdf_document* doc = spill->sources[i].doc;
        /* Clears the slot before the document is dropped, so no stub can reach a freed document
           and a second call finds nothing owned here. That is why doc is read first. */
        stream_spill_forget_source(spill, i);
        fz_try(ctx) pdf_drop_document(ctx, doc);
        fz_catch(ctx)
        {
            /* Dropping never reads; nothing to report. */
        }
    }
}

int stream_spill_owns_sources(const stream_spill* spill)
{
    if (!spill)
        return 0;
    for (int i = 0; i < spill->source_count; ++i)
        if (spill->sources[i].owned && spill->sources[i].doc)
            return 1;
    return 0;
}

static void drop_referrals(fz_context* ctx, stream_spill* spill)
{
    for (int i = 0; i < spill->referral_count; ++i)
        fz_drop_buffer(ctx, spill->referrals[i].body);
    /* The array itself is kept for further referrals; stream_spill_drop frees it. */
    spill->referral_count = 0;
}

/* Marks stream num when its body is one a referral gave; returns 1 when it
 * did. */
static int refer_object(fz_context* ctx, stream_spill* spill, pdf_document* doc, int num)
{
    pdf_xref_entry* entry = pdf_get_xref_entry_no_null(ctx, doc, num);
    /* Referral bodies have length 0, so any stream with data is ruled out before the search. */
    if (!entry || !entry->stm_buf || entry->stm_buf->len != 0)
        return 0;
    for (int i = 0; i < spill->referral_count; ++i) {
        spill_referral* r = &spill->referrals[i];
        if (r->body != entry->stm_buf)
            continue;
        /* If this throws, the referral is still in the list and its body is released with the
           others. Once it succeeds the reference is dropped and the last referral fills the gap;
           order does not matter. */
        put_stub(ctx, spill, doc, num, r->offset, r->length, r->source);
        fz_drop_buffer(ctx, r->body);
        *r = spill->referrals[--spill->referral_count];
        return 1;
    }
    return 0;
}

void stream_spill_move(fz_context* ctx, stream_spill** spill_ref, pdf_document* doc, int first)
{
    int length = pdf_xref_len(ctx, doc);
    /* Object 0 heads the list of free objects and is never a stream. */
    for (int num = first > 0 ? first : 1; num < length; ++num) {
        if (*spill_ref && (*spill_ref)->referral_count > 0 && refer_object(ctx, *spill_ref, doc, num))
            continue;
        spill_object(ctx, spill_ref, doc, num, SPILL_MIN_BYTES);
    }
    stream_spill* spill = *spill_ref;
    if (spill && spill->referral_count > 0) {
        /* A body without data went somewhere no copy of a stream is: the
         * document must not be written. */
        drop_referrals(ctx, spill);
        fz_throw(ctx, FZ_ERROR_GENERIC, "a copied stream lost its data");
    }
    /* Pushes buffered bytes out to the file, where a reader with its own descriptor can see them,
       and brings a full disk to light now. */
    if (spill && spill->file && fflush(spill->file->file) != 0)
        fz_throw(ctx, FZ_ERROR_GENERIC, "a large stream could not be set aside in a temporary file");
}

/* The open document source index names, or NULL. */
static pdf_document* source_doc(const stream_spill* spill, int index)
{
    if (!spill || index < 0 || index >= spill->source_count)
        return NULL;
    pdf_document* doc = spill->sources[index].doc;
    return doc && doc->file ? doc : NULL;
}

/* Reads count bytes of doc's file from offset into into; 1 when it read
 * them all. Large ranges come straight from the channel of a source. */
static int read_range(fz_context* ctx, pdf_document* doc, int64_t offset, unsigned char* into, size_t count)
{
    /* A negative result means the direct read is not available for this stream, and MuPDF's own
       reading takes over. A short count from either way is a failure. */
    int64_t got = engine_source_read(ctx, doc->file, offset, into, count);
    if (got < 0) {
        fz_seek(ctx, doc->file, offset, SEEK_SET);
        got = (int64_t)fz_read(ctx, doc->file, into, count);
    }
    return got == (int64_t)count;
}

int stream_spill_read_source(void* opaque, int source, long long offset, unsigned char* into, size_t count)
{
    spill_source_reader* reader = opaque;
    fz_context* ctx = reader->ctx;
    pdf_document* doc = source_doc(reader->spill, source);
    if (!doc || offset < 0)
        return 0;
    int ok = 0;
    fz_var(ok);
    /* Errors become a 0 result here, so no MuPDF exception passes through the caller that takes
       this function as a callback. */
    fz_try(ctx) ok = read_range(ctx, doc, offset, into, count);
    fz_catch(ctx) ok = 0; /* the caller says what failed */
    return ok;
}

/* Here doc is source and target at once: the stubs go into the document whose file holds the data.
   A stream already turned into a stub has a body in memory, so a repeated call skips it. */
void stream_spill_refer_own(fz_context* ctx, stream_spill** spill_ref, pdf_document* doc, int filtered_only)
{
    if (!*spill_ref)
        *spill_ref = spill_new(ctx);
    stream_spill* spill = *spill_ref;
    const int index = source_index(ctx, spill, doc);
    const int length = pdf_xref_len(ctx, doc);
    for (int num = 1; num < length; ++num) {
        pdf_xref_entry* entry = pdf_get_xref_entry_no_null(ctx, doc, num);
        if (!entry || entry->type != 'n' || entry->stm_buf)
            continue;
        int64_t offset = 0, size = 0;
        int found = 0;
        fz_var(offset);
        fz_var(size);
        fz_var(found);
        fz_try(ctx)
        {
            /* stored_range looks at the entry without loading it, so the object has to be parsed
               first for its dictionary and stream offset to be there. */
            pdf_cache_object(ctx, doc, num);
            found = stored_range(ctx, doc, num, &offset, &size);
        }
        fz_catch(ctx)
        {
            if (fz_caught(ctx) == FZ_ERROR_ABORT || fz_caught(ctx) == FZ_ERROR_MEMORY)
                fz_rethrow(ctx);
            found = 0; /* written as MuPDF writes it, and fails as it fails */
        }
        if (found && filtered_only
            && !pdf_dict_get(ctx, pdf_get_xref_entry_no_null(ctx, doc, num)->obj, PDF_NAME(Filter)))
            found = 0;
        if (found)
            put_stub(ctx, spill, doc, num, offset, size, index);
    }
}

void stream_spill_move_object(fz_context* ctx, stream_spill** spill_ref, pdf_document* doc, int num)
{
    if (num <= 0 || num >= pdf_xref_len(ctx, doc)) return;
    /* The file is touched only after spill_object returned 1, which means that both the spill and
       its file exist. */
    if (spill_object(ctx, spill_ref, doc, num, SPILL_MADE_MIN_BYTES) && fflush((*spill_ref)->file->file) != 0)
        fz_throw(ctx, FZ_ERROR_GENERIC, "a large stream could not be set aside in a temporary file");
}

/* 1 when the stub still stands: its body is the spill's empty buffer. */
static int standing(fz_context* ctx, const stream_spill* spill, pdf_document* doc, const spill_stub* stub)
{
    if (stub->num <= 0 || stub->num >= pdf_xref_len(ctx, doc)) return 0;
    pdf_xref_entry* entry = pdf_get_xref_entry_no_null(ctx, doc, stub->num);
    /* Compares the pointer, not the length: a step may have given the stream an empty body of its
       own, and that is new data. The mark must be there as well. */
    return entry && entry->stm_buf == spill->empty && pdf_is_dict(ctx, entry->obj)
        && pdf_dict_gets(ctx, entry->obj, SPILL_KEY);
}

int stream_spill_check(fz_context* ctx, stream_spill* spill, pdf_document* doc)
{
    if (!spill) return 0;
    int kept = 0;
    for (int i = 0; i < spill->count; ++i) {
        spill_stub* stub = &spill->stubs[i];
        if (standing(ctx, spill, doc, stub)) {
            /* Packs the list in place, keeping its order: of stubs A, B and C with B replaced, A
               and C remain and the count is 2. */
            spill->stubs[kept++] = *stub;
            continue;
        }
        /* A stream a step replaced keeps its new data and no mark. */
        if (stub->num > 0 && stub->num < pdf_xref_len(ctx, doc)) {
            pdf_xref_entry* entry = pdf_get_xref_entry_no_null(ctx, doc, stub->num);
            /* With the mark left in, a later fill would put the old data over the new. */
            if (entry && pdf_is_dict(ctx, entry->obj)) pdf_dict_dels(ctx, entry->obj, SPILL_KEY);
        }
    }
    spill->count = kept;
    return kept;
}

int stream_spill_source_range(fz_context* ctx, const stream_spill* spill, pdf_document* doc, int num,
                              pdf_document** source, int64_t* offset, int64_t* length)
{
    if (!spill)
        return 0;
    for (int i = 0; i < spill->count; ++i) {
        const spill_stub* stub = &spill->stubs[i];
        if (stub->num != num)
            continue;
        /* A stub in the spill's own file has source -1, for which source_doc gives NULL. The
           outputs are written only when 1 is returned. */
        pdf_document* from = source_doc(spill, stub->source);
        if (!from || !standing(ctx, spill, doc, stub))
            return 0;
        *source = from;
        *offset = stub->offset;
        *length = stub->length;
        return 1;
    }
    return 0;
}

void stream_spill_restore(fz_context* ctx, stream_spill** spill_ref, pdf_document* doc)
{
    stream_spill* spill = *spill_ref;
    if (!spill) return;
    /* Drops stubs of replaced streams first, so that old data is not written over new. */
    stream_spill_check(ctx, spill, doc);
    fz_buffer* data = NULL;
    pdf_obj* ref = NULL;
    fz_var(data);
    fz_var(ref);
    fz_try(ctx)
    {
        for (int i = 0; i < spill->count; ++i) {
            const spill_stub* stub = &spill->stubs[i];
            /* Reserves the full length and is filled directly through data->data; len is set once
               the read has succeeded. */
            data = fz_new_buffer(ctx, (size_t)stub->length);
            if (stub->source >= 0) {
                pdf_document* source = source_doc(spill, stub->source);
                if (!source)
                    fz_throw(ctx, FZ_ERROR_GENERIC, "a copied stream's source is gone");
                if (!read_range(ctx, source, stub->offset, data->data, (size_t)stub->length))
                    fz_throw(ctx, FZ_ERROR_GENERIC, "a copied stream could not be read from its source");
            } else if (!spill->file || fseeko(spill->file->file, stub->offset, SEEK_SET) != 0
                       || fread(data->data, 1, (size_t)stub->length, spill->file->file) != (size_t)stub->length)
                fz_throw(ctx, FZ_ERROR_GENERIC, "a copied stream could not be read back from its temporary file");
            data->len = (size_t)stub->length;
            ref = pdf_new_indirect(ctx, doc, stub->num, 0);
            pdf_update_stream(ctx, doc, ref, data, 1);
            pdf_dict_dels(ctx, pdf_resolve_indirect(ctx, ref), SPILL_KEY);
            pdf_drop_obj(ctx, ref);
            /* Cleared after each drop, as data is below, so that the cleanup does not release them
               twice when a later round throws. */
            ref = NULL;
            fz_drop_buffer(ctx, data);
            data = NULL;
        }
    }
    fz_always(ctx)
    {
        fz_drop_buffer(ctx, data);
        pdf_drop_obj(ctx, ref);
    }
    fz_catch(ctx) fz_rethrow(ctx);
    /* Reached only on success. After an error the caller still owns the spill; streams already put
       back have their own body and no mark, so the next check leaves them out. */
    stream_spill_drop(ctx, spill);
    *spill_ref = NULL;
}

void stream_spill_drop(fz_context* ctx, stream_spill* spill)
{
    if (!spill) return;
    /* Comes first so that this thread's pointer does not outlive the spill. The sources are let go
       before their array is freed, as that loop reads it. Dropping a spill does not put data back:
       stubs still in a document keep their empty bodies. */
    stream_spill_refer_end(spill);
    drop_referrals(ctx, spill);
    fz_free(ctx, spill->referrals);
    stream_spill_let_go_sources(ctx, spill);
    fz_free(ctx, spill->sources);
    temp_output_drop(ctx, spill->file);
    fz_drop_buffer(ctx, spill->empty);
    fz_free(ctx, spill->stubs);
    fz_free(ctx, spill);
}
