/*
 * Page fingerprints (see page_graph.h). The walk is depth first in a fixed
 * order (dictionary keys sorted), so the same graph gives the same
 * fingerprint whatever the files' object numbers; each object is hashed
 * once per document and its hash reused by every page that reaches it.
 */
#include <stdlib.h>
#include <string.h>

#include "convert/hash_mix.h"
#include "page_graph.h"
#include "stream_spill.h"

/* Deeper nesting than this is compared by text. */
enum { GRAPH_MAX_DEPTH = 256 };
/* A stream that decodes to more than this is compared by text. */
enum { GRAPH_STREAM_BYTES = 64 << 20 };

enum { STATE_NEW = 0, STATE_OPEN, STATE_DONE };

typedef struct graph_walk {
    engine_job* job;
    pdf_document* doc;
    int length;
    uint64_t* memo; /* by object number */
    unsigned char* state; /* by object number */
    int unknown; /* something could not be hashed */
    int steps;
    int raw; /* every stream by its stored bytes */
    /* With raw: a stream not stored as a single Flate or image filter was
     * met (one a rewrite by qpdf may store otherwise); the walk stops. */
    int stored_only;
    /* With raw: the streams this spill set aside count by the bytes their
     * save writes (see page_graph_object_written). */
    const stream_spill* spill;
    /* With raw: the streams whose bytes were read for another use. */
    const page_graph_taken* taken;
} graph_walk;

/* A stream's bytes as stored, hashed where they were read. */
typedef struct taken_stream {
    uint64_t hash;
    uint64_t total;
    int taken;
} taken_stream;

struct page_graph_taken {
    pdf_document* doc; /* not kept: the table goes before its document */
    int length;
    taken_stream* streams; /* by object number */
    unsigned char* block; /* one block for every stream read */
    size_t block_size;
};

/* Tags keep values of different kinds apart. */
enum {
    TAG_NULL = 1,
    TAG_BOOL,
    TAG_INT,
    TAG_REAL,
    TAG_NAME,
    TAG_STRING,
    TAG_ARRAY,
    TAG_DICT,
    TAG_STREAM,
    TAG_RAW,
    TAG_PAGE,
    TAG_CYCLE,
    TAG_DANGLING
};

static uint64_t graph_add(uint64_t h, uint64_t v)
{
    return hash_mix64(h ^ (v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2)));
}

/* A stream's bytes, hashed in four independent chains of words (one chain
 * waits on each multiply: four keep the multiplier busy), whatever blocks
 * they come in. */
typedef struct bytes_hasher {
    uint64_t lane[4];
    unsigned char carry[32];
    size_t carried;
    uint64_t total;
} bytes_hasher;

static void bytes_hasher_init(bytes_hasher* b)
{
    memset(b, 0, sizeof *b);
    for (int k = 0; k < 4; ++k)
        b->lane[k] = 0xcbf29ce484222325ull + (uint64_t)k;
}

static inline uint64_t bytes_lane(uint64_t lane, const unsigned char* data)
{
    uint64_t word;
    memcpy(&word, data, 8);
    lane = (lane ^ word) * 0x100000001b3ull;
    return lane ^ (lane >> 29);
}

/* The blocks of 32 bytes at data, the chains held in registers (the bytes
 * may alias the hasher, which would store them after every block). */
static const unsigned char* bytes_hasher_blocks(bytes_hasher* b, const unsigned char* data, size_t blocks)
{
    uint64_t l0 = b->lane[0], l1 = b->lane[1], l2 = b->lane[2], l3 = b->lane[3];
    for (; blocks > 0; --blocks, data += 32) {
        l0 = bytes_lane(l0, data);
        l1 = bytes_lane(l1, data + 8);
        l2 = bytes_lane(l2, data + 16);
        l3 = bytes_lane(l3, data + 24);
    }
    b->lane[0] = l0;
    b->lane[1] = l1;
    b->lane[2] = l2;
    b->lane[3] = l3;
    return data;
}

static void bytes_hasher_add(bytes_hasher* b, const unsigned char* data, size_t length)
{
    b->total += length;
    if (b->carried) {
        size_t n = sizeof b->carry - b->carried;
        if (n > length)
            n = length;
        memcpy(b->carry + b->carried, data, n);
        b->carried += n;
        data += n;
        length -= n;
        if (b->carried < sizeof b->carry)
            return;
        bytes_hasher_blocks(b, b->carry, 1);
        b->carried = 0;
    }
    data = bytes_hasher_blocks(b, data, length / 32);
    length %= 32;
    memcpy(b->carry, data, length);
    b->carried = length;
}

static uint64_t bytes_hasher_end(const bytes_hasher* b)
{
    uint64_t h = b->total;
    for (int k = 0; k < 4; ++k)
        h = hash_mix64(h ^ b->lane[k]);
    for (size_t i = 0; i < b->carried; ++i)
        h = (h ^ b->carry[i]) * 0x100000001b3ull;
    return hash_mix64(h);
}

static uint64_t graph_bytes(uint64_t h, const unsigned char* data, size_t length)
{
    size_t i = 0;
    for (; i + 8 <= length; i += 8) {
        uint64_t word;
        memcpy(&word, data + i, 8);
        h = (h ^ word) * 0x100000001b3ull;
        h ^= h >> 29;
    }
    for (; i < length; ++i) h = (h ^ data[i]) * 0x100000001b3ull;
    return hash_mix64(h ^ length);
}

static uint64_t hash_value(fz_context* ctx, graph_walk* w, pdf_obj* obj, int depth);

/* Keys that point back up the tree (a page's parent, an annotation's page)
 * lead to the rest of the document, not to what the page is made of. */
static int skipped_key(pdf_obj* key)
{
    return key == PDF_NAME(Parent) || key == PDF_NAME(P);
}

/* Keys of a stream's dictionary that only say how its data is stored. */
static int storage_key(pdf_obj* key)
{
    return key == PDF_NAME(Length) || key == PDF_NAME(Filter) || key == PDF_NAME(DecodeParms) || key == PDF_NAME(DL);
}

typedef struct keyed {
    const char* name;
    pdf_obj* key;
    pdf_obj* value;
} keyed;

static int by_name(const void* a, const void* b)
{
    return strcmp(((const keyed*)a)->name, ((const keyed*)b)->name);
}

static uint64_t hash_dict(fz_context* ctx, graph_walk* w, pdf_obj* dict, int depth, int stream)
{
    int n = pdf_dict_len(ctx, dict);
    keyed* entries = fz_malloc_array(ctx, n > 0 ? n : 1, keyed);
    uint64_t h = TAG_DICT;
    fz_try(ctx)
    {
        int count = 0;
        for (int i = 0; i < n; ++i) {
            pdf_obj* key = pdf_dict_get_key(ctx, dict, i);
            if (!pdf_is_name(ctx, key) || skipped_key(key) || (stream && storage_key(key))) continue;
            /* A stub's mark is not written. */
            if (stream && w->spill && strcmp(pdf_to_name(ctx, key), STREAM_SPILL_MARK) == 0)
                continue;
            entries[count++] = (keyed) { pdf_to_name(ctx, key), key, pdf_dict_get_val(ctx, dict, i) };
        }
        qsort(entries, (size_t)count, sizeof *entries, by_name);
        for (int i = 0; i < count; ++i) {
            h = graph_bytes(h, (const unsigned char*)entries[i].name, strlen(entries[i].name));
            h = graph_add(h, hash_value(ctx, w, entries[i].value, depth + 1));
        }
    }
    fz_always(ctx) fz_free(ctx, entries);
    fz_catch(ctx) fz_rethrow(ctx);
    return h;
}

/* 1 when every filter of the stream is a general one (its decoded data
 * is what counts); 0 when an image filter is among them. */
static int general_filters(fz_context* ctx, pdf_obj* dict)
{
    pdf_obj* filter = pdf_dict_get(ctx, dict, PDF_NAME(Filter));
    int n = pdf_is_array(ctx, filter) ? pdf_array_len(ctx, filter) : 1;
    for (int i = 0; i < n; ++i) {
        pdf_obj* f = pdf_is_array(ctx, filter) ? pdf_array_get(ctx, filter, i) : filter;
        if (!f || pdf_is_null(ctx, f)) continue;
        if (!(pdf_name_eq(ctx, f, PDF_NAME(FlateDecode)) || pdf_name_eq(ctx, f, PDF_NAME(Fl))
                || pdf_name_eq(ctx, f, PDF_NAME(LZWDecode)) || pdf_name_eq(ctx, f, PDF_NAME(LZW))
                || pdf_name_eq(ctx, f, PDF_NAME(ASCII85Decode)) || pdf_name_eq(ctx, f, PDF_NAME(A85))
                || pdf_name_eq(ctx, f, PDF_NAME(ASCIIHexDecode)) || pdf_name_eq(ctx, f, PDF_NAME(AHx))
                || pdf_name_eq(ctx, f, PDF_NAME(RunLengthDecode)) || pdf_name_eq(ctx, f, PDF_NAME(RL))))
            return 0;
    }
    return 1;
}

/* 1 when the stream's /Filter is one name that qpdf's rewrite keeps the
 * stored bytes of: Flate (not recompressed) or an image filter (not
 * decoded at its level). */
static int kept_by_rewrite(fz_context* ctx, pdf_obj* dict)
{
    pdf_obj* f = pdf_dict_get(ctx, dict, PDF_NAME(Filter));
    return pdf_is_name(ctx, f)
        && (pdf_name_eq(ctx, f, PDF_NAME(FlateDecode)) || pdf_name_eq(ctx, f, PDF_NAME(Fl))
            || pdf_name_eq(ctx, f, PDF_NAME(DCTDecode)) || pdf_name_eq(ctx, f, PDF_NAME(DCT))
            || pdf_name_eq(ctx, f, PDF_NAME(JPXDecode)) || pdf_name_eq(ctx, f, PDF_NAME(JBIG2Decode))
            || pdf_name_eq(ctx, f, PDF_NAME(CCITTFaxDecode)) || pdf_name_eq(ctx, f, PDF_NAME(CCF)));
}

static uint64_t hash_stream(fz_context* ctx, graph_walk* w, int num, pdf_obj* dict, int depth)
{
    if (w->stored_only && !kept_by_rewrite(ctx, dict)) {
        w->unknown = 1;
        return 0;
    }
    int general = !w->raw && general_filters(ctx, dict);
    uint64_t h = graph_add(hash_dict(ctx, w, dict, depth, 1), general ? TAG_STREAM : TAG_RAW);
    if (!general) {
        h = graph_add(h, hash_value(ctx, w, pdf_dict_get(ctx, dict, PDF_NAME(Filter)), depth + 1));
        h = graph_add(h, hash_value(ctx, w, pdf_dict_get(ctx, dict, PDF_NAME(DecodeParms)), depth + 1));
    }
    pdf_document* source = NULL;
    int64_t offset = 0, length = 0;
    if (w->spill && pdf_dict_gets(ctx, dict, STREAM_SPILL_MARK)
        && !stream_spill_source_range(ctx, w->spill, w->doc, num, &source, &offset, &length)) {
        w->unknown = 1;
        return 0;
    }
    /* Read for another use already, as this reads them. */
    if (w->taken && !source && !general && w->taken->streams[num].taken) {
        const taken_stream* known = &w->taken->streams[num];
        return graph_add(graph_add(h, known->hash), known->total);
    }
    fz_stream* stm = NULL;
    unsigned char chunk[16384];
    fz_var(stm);
    fz_var(h);
    fz_try(ctx)
    {
        if (source)
            stm = fz_open_null_filter(ctx, source->file, (uint64_t)length, offset);
        else
            stm = general ? pdf_open_stream_number(ctx, w->doc, num) : pdf_open_raw_stream_number(ctx, w->doc, num);
        bytes_hasher bytes;
        bytes_hasher_init(&bytes);
        size_t got;
        while ((got = fz_read(ctx, stm, chunk, sizeof chunk)) > 0) {
            if (bytes.total + got > GRAPH_STREAM_BYTES) {
                w->unknown = 1;
                break;
            }
            bytes_hasher_add(&bytes, chunk, got);
            if ((++w->steps & 255) == 0) engine_check_abort(ctx, w->job);
        }
        h = graph_add(graph_add(h, bytes_hasher_end(&bytes)), bytes.total);
    }
    fz_always(ctx) fz_drop_stream(ctx, stm);
    fz_catch(ctx) fz_rethrow(ctx);
    return h;
}

static uint64_t hash_value(fz_context* ctx, graph_walk* w, pdf_obj* obj, int depth)
{
    if (w->unknown) return 0;
    if (depth > GRAPH_MAX_DEPTH) {
        w->unknown = 1;
        return 0;
    }
    if ((++w->steps & 1023) == 0) engine_check_abort(ctx, w->job);
    if (pdf_is_indirect(ctx, obj)) {
        int num = pdf_to_num(ctx, obj);
        if (num <= 0 || num >= w->length) return TAG_DANGLING;
        if (w->state[num] == STATE_DONE) return w->memo[num];
        if (w->state[num] == STATE_OPEN) return TAG_CYCLE;
        pdf_obj* value = pdf_resolve_indirect(ctx, obj);
        /* Another page (a link's target): only that it is a page counts. */
        if (pdf_is_dict(ctx, value) && pdf_name_eq(ctx, pdf_dict_get(ctx, value, PDF_NAME(Type)), PDF_NAME(Page)))
            return TAG_PAGE;
        w->state[num] = STATE_OPEN;
        uint64_t h = pdf_is_stream(ctx, obj) ? hash_stream(ctx, w, num, value, depth) : hash_value(ctx, w, value, depth);
        w->state[num] = STATE_DONE;
        w->memo[num] = h;
        return h;
    }
    if (!obj || pdf_is_null(ctx, obj)) return TAG_NULL;
    if (pdf_is_bool(ctx, obj)) return graph_add(TAG_BOOL, pdf_to_bool(ctx, obj));
    if (pdf_is_int(ctx, obj)) return graph_add(TAG_INT, (uint64_t)pdf_to_int64(ctx, obj));
    if (pdf_is_real(ctx, obj)) {
        double real = pdf_to_real(ctx, obj);
        uint64_t bits;
        memcpy(&bits, &real, sizeof bits);
        return graph_add(TAG_REAL, bits);
    }
    if (pdf_is_name(ctx, obj)) {
        const char* name = pdf_to_name(ctx, obj);
        return graph_bytes(TAG_NAME, (const unsigned char*)name, strlen(name));
    }
    if (pdf_is_string(ctx, obj))
        return graph_bytes(TAG_STRING, (const unsigned char*)pdf_to_str_buf(ctx, obj), pdf_to_str_len(ctx, obj));
    if (pdf_is_array(ctx, obj)) {
        uint64_t h = TAG_ARRAY;
        int n = pdf_array_len(ctx, obj);
        for (int i = 0; i < n; ++i) h = graph_add(h, hash_value(ctx, w, pdf_array_get(ctx, obj, i), depth + 1));
        return graph_add(h, (uint64_t)n);
    }
    if (pdf_is_dict(ctx, obj)) return hash_dict(ctx, w, obj, depth, 0);
    w->unknown = 1;
    return 0;
}

/* A page: its own dictionary, what it inherits from its parents, and what
 * of the catalogue changes how every page shows (optional content, the
 * form's defaults for appearances made at load). */
static uint64_t hash_page(fz_context* ctx, graph_walk* w, pdf_obj* page, uint64_t catalog)
{
    pdf_obj* dict = pdf_resolve_indirect(ctx, page);
    if (!pdf_is_dict(ctx, dict)) {
        w->unknown = 1;
        return 0;
    }
    /* A reference back to the page itself counts as a page, as others do. */
    uint64_t h = graph_add(hash_dict(ctx, w, dict, 1, 0), catalog);
    pdf_obj* inherited[] = { PDF_NAME(Resources), PDF_NAME(MediaBox), PDF_NAME(CropBox), PDF_NAME(Rotate) };
    for (size_t i = 0; i < sizeof inherited / sizeof inherited[0]; ++i)
        h = graph_add(h, hash_value(ctx, w, pdf_dict_get_inheritable(ctx, dict, inherited[i]), 1));
    return h;
}

enum { PAGE_TREE_DEPTH = 64 };

typedef struct tree_walk {
    engine_job* job;
    pdf_obj** list;
    int pages;
    int count;
    unsigned char* seen; /* node object numbers */
    int length;
    int plain;
} tree_walk;

static void walk_tree(fz_context* ctx, tree_walk* t, pdf_obj* node, int depth)
{
    pdf_obj* kids = pdf_dict_get(ctx, node, PDF_NAME(Kids));
    int n = pdf_array_len(ctx, kids);
    if (!pdf_is_array(ctx, kids)) t->plain = 0;
    for (int i = 0; i < n && t->plain; ++i) {
        if ((i & 255) == 0) engine_check_abort(ctx, t->job);
        pdf_obj* kid = pdf_array_get(ctx, kids, i);
        int num = pdf_to_num(ctx, kid);
        pdf_obj* type = pdf_dict_get(ctx, kid, PDF_NAME(Type));
        if (!pdf_is_indirect(ctx, kid) || num <= 0 || num >= t->length || t->seen[num] || !pdf_is_dict(ctx, kid)) {
            t->plain = 0;
        } else if (pdf_name_eq(ctx, type, PDF_NAME(Page))) {
            if (t->count >= t->pages) t->plain = 0;
            else {
                t->seen[num] = 1;
                t->list[t->count++] = pdf_keep_obj(ctx, pdf_resolve_indirect(ctx, kid));
            }
        } else if (pdf_name_eq(ctx, type, PDF_NAME(Pages)) && depth < PAGE_TREE_DEPTH) {
            t->seen[num] = 1;
            walk_tree(ctx, t, kid, depth + 1);
        } else {
            t->plain = 0;
        }
    }
}

void page_tree_pages_drop(fz_context* ctx, pdf_obj** list, int pages)
{
    if (!list) return;
    for (int i = 0; i < pages; ++i) pdf_drop_obj(ctx, list[i]);
    fz_free(ctx, list);
}

pdf_obj** page_tree_pages(fz_context* ctx, engine_job* job, pdf_document* doc, int pages)
{
    tree_walk t;
    memset(&t, 0, sizeof t);
    t.job = job;
    t.pages = pages;
    t.plain = 1;
    t.length = pdf_xref_len(ctx, doc);
    fz_var(t);
    fz_try(ctx)
    {
        t.list = fz_calloc(ctx, (size_t)pages + 1, sizeof *t.list);
        t.seen = fz_calloc(ctx, (size_t)t.length + 1, 1);
        pdf_obj* root = pdf_dict_getp(ctx, pdf_trailer(ctx, doc), "Root/Pages");
        int num = pdf_to_num(ctx, root);
        if (num > 0 && num < t.length) t.seen[num] = 1;
        if (pdf_is_dict(ctx, root)) walk_tree(ctx, &t, root, 0);
        else t.plain = 0;
    }
    fz_always(ctx) fz_free(ctx, t.seen);
    fz_catch(ctx)
    {
        page_tree_pages_drop(ctx, t.list, pages);
        if (fz_caught(ctx) == FZ_ERROR_ABORT || fz_caught(ctx) == FZ_ERROR_MEMORY || engine_job_stopping(job))
            fz_rethrow(ctx);
        return NULL;
    }
    if (!t.plain || t.count != pages) {
        page_tree_pages_drop(ctx, t.list, pages);
        return NULL;
    }
    return t.list;
}

static uint64_t* graph_hashes(fz_context* ctx, engine_job* job, pdf_document* doc, int pages, int stored,
                              const page_graph_taken* taken)
{
    graph_walk w;
    memset(&w, 0, sizeof w);
    w.job = job;
    w.doc = doc;
    w.raw = stored;
    w.stored_only = stored;
    w.length = pdf_xref_len(ctx, doc);
    /* A table of another document or of fewer objects is not used. */
    if (stored && taken && taken->doc == doc && taken->length == w.length)
        w.taken = taken;
    uint64_t* hashes = NULL;
    pdf_obj** list = NULL;
    fz_var(hashes);
    fz_var(list);
    fz_try(ctx)
    {
        /* Only a plain tree: what MuPDF makes of another is its own. */
        list = page_tree_pages(ctx, job, doc, pages);
        if (!list) w.unknown = 1;
        w.memo = fz_calloc(ctx, (size_t)w.length + 1, sizeof *w.memo);
        w.state = fz_calloc(ctx, (size_t)w.length + 1, 1);
        hashes = fz_calloc(ctx, (size_t)pages + 1, sizeof *hashes);
        pdf_obj* root = pdf_dict_get(ctx, pdf_trailer(ctx, doc), PDF_NAME(Root));
        uint64_t catalog = graph_add(hash_value(ctx, &w, pdf_dict_get(ctx, root, PDF_NAME(OCProperties)), 1),
            hash_value(ctx, &w, pdf_dict_get(ctx, root, PDF_NAME(AcroForm)), 1));
        for (int i = 0; i < pages && !w.unknown; ++i) {
            engine_check_abort(ctx, job);
            hashes[i] = hash_page(ctx, &w, list[i], catalog);
        }
    }
    fz_always(ctx)
    {
        page_tree_pages_drop(ctx, list, pages);
        fz_free(ctx, w.memo);
        fz_free(ctx, w.state);
    }
    fz_catch(ctx)
    {
        fz_free(ctx, hashes);
        if (fz_caught(ctx) == FZ_ERROR_ABORT || fz_caught(ctx) == FZ_ERROR_MEMORY || engine_job_stopping(job))
            fz_rethrow(ctx);
        /* An object that does not read: the text decides. */
        return NULL;
    }
    if (w.unknown) {
        fz_free(ctx, hashes);
        return NULL;
    }
    return hashes;
}

uint64_t* page_graph_hashes(fz_context* ctx, engine_job* job, pdf_document* doc, int pages)
{
    return graph_hashes(ctx, job, doc, pages, 0, NULL);
}

uint64_t* page_graph_stored_hashes(fz_context* ctx, engine_job* job, pdf_document* doc, int pages)
{
    return graph_hashes(ctx, job, doc, pages, 1, NULL);
}

uint64_t* page_graph_stored_hashes_taken(fz_context* ctx, engine_job* job, pdf_document* doc, int pages,
                                         const page_graph_taken* taken)
{
    return graph_hashes(ctx, job, doc, pages, 1, taken);
}

page_graph_taken* page_graph_taken_new(fz_context* ctx, pdf_document* doc)
{
    page_graph_taken* t = fz_malloc_struct(ctx, page_graph_taken);
    fz_try(ctx)
    {
        t->doc = doc;
        t->length = pdf_xref_len(ctx, doc);
        t->streams = fz_calloc(ctx, (size_t)t->length + 1, sizeof *t->streams);
    }
    fz_catch(ctx)
    {
        page_graph_taken_drop(ctx, t);
        fz_rethrow(ctx);
    }
    return t;
}

void page_graph_taken_drop(fz_context* ctx, page_graph_taken* t)
{
    if (!t)
        return;
    fz_free(ctx, t->streams);
    fz_free(ctx, t->block);
    fz_free(ctx, t);
}

void page_graph_taken_close(fz_context* ctx, page_graph_taken* t)
{
    if (!t)
        return;
    fz_free(ctx, t->block);
    t->block = NULL;
    t->block_size = 0;
}

/* A stream is read into a block of this size, handed on a block at a time:
 * a block of the stream's whole length held as much again as the stream at
 * the reader's peak, for no time saved. */
enum { TAKEN_BLOCK = 1 << 20 };

int page_graph_take_stream(fz_context* ctx, engine_job* job, page_graph_taken* t, int num, page_graph_sink sink,
                           void* data)
{
    if (!t || num <= 0 || num >= t->length || pdf_xref_len(ctx, t->doc) != t->length)
        return 0;
    t->streams[num].taken = 0;
    fz_stream* stm = NULL;
    int ok = 0;
    fz_var(stm);
    fz_var(ok);
    fz_try(ctx)
    {
        if (!t->block) {
            t->block = fz_malloc(ctx, TAKEN_BLOCK);
            t->block_size = TAKEN_BLOCK;
        }
        /* As hash_stream reads a stream of the stored fingerprints. */
        stm = pdf_open_raw_stream_number(ctx, t->doc, num);
        bytes_hasher bytes;
        bytes_hasher_init(&bytes);
        int refused = 0;
        size_t got;
        while (!refused && (got = fz_read(ctx, stm, t->block, t->block_size)) > 0) {
            engine_check_abort(ctx, job);
            bytes_hasher_add(&bytes, t->block, got);
            refused = !sink(data, t->block, got);
        }
        /* One too long for a fingerprint is read by the walk, which says so. */
        if (!refused && bytes.total <= GRAPH_STREAM_BYTES) {
            t->streams[num].hash = bytes_hasher_end(&bytes);
            t->streams[num].total = bytes.total;
            t->streams[num].taken = 1;
        }
        ok = !refused;
    }
    fz_always(ctx) fz_drop_stream(ctx, stm);
    fz_catch(ctx)
    {
        /* The rewrite that asked fails; a stop is seen after it. */
        t->streams[num].taken = 0;
        ok = 0;
    }
    return ok;
}

struct page_graph_memo {
    pdf_document* doc; /* not kept: the memo goes before its document */
    int length;
    uint64_t* memo;
    unsigned char* state;
};

page_graph_memo* page_graph_memo_new(fz_context* ctx, pdf_document* doc)
{
    page_graph_memo* m = fz_malloc_struct(ctx, page_graph_memo);
    fz_try(ctx)
    {
        m->doc = doc;
        m->length = pdf_xref_len(ctx, doc);
        m->memo = fz_calloc(ctx, (size_t)m->length + 1, sizeof *m->memo);
        m->state = fz_calloc(ctx, (size_t)m->length + 1, 1);
    }
    fz_catch(ctx)
    {
        page_graph_memo_drop(ctx, m);
        fz_rethrow(ctx);
    }
    return m;
}

void page_graph_memo_drop(fz_context* ctx, page_graph_memo* m)
{
    if (!m) return;
    fz_free(ctx, m->memo);
    fz_free(ctx, m->state);
    fz_free(ctx, m);
}

/* page_graph_drawn of page, or with page NULL page_graph_object_drawn of
 * obj. */
static uint64_t graph_drawn(fz_context* ctx, engine_job* job, pdf_document* doc, pdf_obj* page, pdf_obj* obj,
                            page_graph_memo* memo, const stream_spill* spill)
{
    graph_walk w;
    memset(&w, 0, sizeof w);
    w.job = job;
    w.spill = spill;
    w.doc = doc;
    w.raw = 1;
    w.length = pdf_xref_len(ctx, doc);
    /* A memo of another document or of fewer objects is not used. */
    int own = !memo || memo->doc != doc || memo->length != w.length;
    uint64_t h = 0;
    fz_var(own);
    fz_try(ctx)
    {
        if (own) {
            w.memo = fz_calloc(ctx, (size_t)w.length + 1, sizeof *w.memo);
            w.state = fz_calloc(ctx, (size_t)w.length + 1, 1);
        } else {
            w.memo = memo->memo;
            w.state = memo->state;
        }
        pdf_obj* dict = page ? pdf_resolve_indirect(ctx, page) : NULL;
        if (!page) {
            h = graph_add(TAG_RAW, hash_value(ctx, &w, obj, 1));
        } else if (!pdf_is_dict(ctx, dict)) {
            w.unknown = 1;
        } else {
            h = graph_add(TAG_PAGE, hash_value(ctx, &w, pdf_dict_get(ctx, dict, PDF_NAME(Contents)), 1));
            h = graph_add(h, hash_value(ctx, &w, pdf_dict_get_inheritable(ctx, dict, PDF_NAME(Resources)), 1));
        }
    }
    fz_always(ctx)
    {
        if (own) {
            fz_free(ctx, w.memo);
            fz_free(ctx, w.state);
        } else if (w.unknown) {
            /* A walk given up midway leaves objects open: start again. */
            memset(memo->state, 0, (size_t)memo->length + 1);
        }
    }
    fz_catch(ctx)
    {
        if (!own) memset(memo->state, 0, (size_t)memo->length + 1);
        if (fz_caught(ctx) == FZ_ERROR_ABORT || fz_caught(ctx) == FZ_ERROR_MEMORY || engine_job_stopping(job))
            fz_rethrow(ctx);
        return 0;
    }
    if (w.unknown) return 0;
    return h ? h : 1;
}

uint64_t page_graph_drawn(fz_context* ctx, engine_job* job, pdf_document* doc, pdf_obj* page, page_graph_memo* memo)
{
    return graph_drawn(ctx, job, doc, page, NULL, memo, NULL);
}

uint64_t page_graph_object_drawn(fz_context* ctx, engine_job* job, pdf_document* doc, pdf_obj* obj)
{
    return graph_drawn(ctx, job, doc, NULL, obj, NULL, NULL);
}

uint64_t page_graph_object_written(fz_context* ctx, engine_job* job, pdf_document* doc, pdf_obj* obj,
                                   const stream_spill* spill)
{
    return graph_drawn(ctx, job, doc, NULL, obj, NULL, spill);
}
