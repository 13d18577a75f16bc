#include "object_streams.h"

#include <pthread.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <zlib.h>

/* Four times qpdf's hundred: more objects share one compression, which
 * keeps the output no larger than qpdf's pass makes it, and a reader that
 * needs one object still parses one stream of some tens of kilobytes. */
enum { OBJECTS_PER_STREAM = 400 };

typedef struct xref_row {
    unsigned char type; /* 0 free, 1 at an offset, 2 in an object stream */
    int64_t where; /* offset, or the object stream's number */
    int index; /* generation, or the place in the object stream */
} xref_row;

/* Full object streams are deflated on threads of their own while the
 * packing goes on: at zlib's best, the deflate is most of the packing's
 * time. A thread touches nothing but its buffers, which the lane allocated;
 * zlib's own state comes from the C library. */
enum { DEFLATES_IN_FLIGHT = 4 };

/* One object stream on its way through zlib. */
typedef struct deflating {
    int running;
    pthread_t thread;
    int level;
    int ok;
    int num; /* the object stream's number */
    int count;
    size_t first;
    fz_buffer* whole; /* the "num offset" pairs, then the objects */
    fz_buffer* packed; /* room for the deflated bytes */
    int nums[OBJECTS_PER_STREAM];
} deflating;

typedef struct packer {
    pdf_document* doc;
    fz_output* out;
    xref_row* rows;
    int next_num; /* the next new object's number */
    /* The object stream being filled: "num offset" pairs, then the objects. */
    fz_buffer* pairs;
    fz_buffer* body;
    fz_output* body_out;
    int nums[OBJECTS_PER_STREAM];
    int count;
    int level; /* zlib's */
    deflating pending[DEFLATES_IN_FLIGHT];
    int oldest; /* the slot of the stream in flight longest */
    int in_flight;
} packer;

static int qualifies(fz_context* ctx, pdf_document* doc, int64_t written_length)
{
    if (doc->crypt || doc->repair_attempted || written_length > OBJECT_STREAMS_MAX_INPUT) return 0;
    int len = pdf_xref_len(ctx, doc);
    for (int num = 1; num < len; ++num) {
        pdf_xref_entry* entry = pdf_get_xref_entry(ctx, doc, num);
        if (entry && entry->type == 'o') return 0;
    }
    return 1;
}

/* MuPDF's own printf knows fewer formats than the C library's. */
static void write_formatted(fz_context* ctx, fz_output* out, const char* format, ...)
{
    char text[160];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    fz_write_string(ctx, out, text);
}

/* One stream object: its dictionary, which holds the data's length, and
 * the data as given. */
static void write_stream_object(fz_context* ctx, fz_output* out, int num, int gen, pdf_obj* dict,
    const unsigned char* data, size_t length)
{
    write_formatted(ctx, out, "%d %d obj\n", num, gen);
    pdf_print_obj(ctx, out, dict, 1, 0);
    fz_write_string(ctx, out, "\nstream\n");
    fz_write_data(ctx, out, data, length);
    fz_write_string(ctx, out, "\nendstream\nendobj\n");
}

static fz_buffer* deflated(fz_context* ctx, const unsigned char* data, size_t length, int level)
{
    size_t bound = fz_deflate_bound(ctx, length);
    fz_buffer* out = fz_new_buffer(ctx, bound);
    fz_try(ctx)
    {
        size_t written = bound;
        fz_deflate(ctx, out->data, &written, data, length, (fz_deflate_level)level);
        out->len = written;
    }
    fz_catch(ctx)
    {
        fz_drop_buffer(ctx, out);
        fz_rethrow(ctx);
    }
    return out;
}

static void* deflate_main(void* arg)
{
    deflating* d = arg;
    z_stream z;
    memset(&z, 0, sizeof z);
    d->ok = 0;
    if (deflateInit(&z, d->level) != Z_OK) return NULL;
    z.next_in = d->whole->data;
    z.avail_in = (uInt)d->whole->len;
    z.next_out = d->packed->data;
    z.avail_out = (uInt)d->packed->cap;
    if (deflate(&z, Z_FINISH) == Z_STREAM_END) {
        d->packed->len = z.total_out;
        d->ok = 1;
    }
    deflateEnd(&z);
    return NULL;
}

/* Waits for the stream in flight, if any, and lets its buffers go. */
static void pending_end(fz_context* ctx, deflating* d)
{
    if (d->running) pthread_join(d->thread, NULL);
    d->running = 0;
    fz_drop_buffer(ctx, d->whole);
    d->whole = NULL;
    fz_drop_buffer(ctx, d->packed);
    d->packed = NULL;
}

/* Writes the stream in flight longest, once deflated, where the output
 * stands. */
static void pending_write(fz_context* ctx, packer* p)
{
    if (!p->in_flight) return;
    deflating* d = &p->pending[p->oldest];
    p->oldest = (p->oldest + 1) % DEFLATES_IN_FLIGHT;
    --p->in_flight;
    pdf_obj* dict = NULL;
    fz_var(dict);
    fz_try(ctx)
    {
        if (d->running) pthread_join(d->thread, NULL);
        d->running = 0;
        if (!d->ok) fz_throw(ctx, FZ_ERROR_GENERIC, "cannot deflate an object stream");
        dict = pdf_new_dict(ctx, p->doc, 5);
        pdf_dict_put(ctx, dict, PDF_NAME(Type), PDF_NAME(ObjStm));
        pdf_dict_put_int(ctx, dict, PDF_NAME(N), d->count);
        pdf_dict_put_int(ctx, dict, PDF_NAME(First), (int64_t)d->first);
        pdf_dict_put(ctx, dict, PDF_NAME(Filter), PDF_NAME(FlateDecode));
        pdf_dict_put_int(ctx, dict, PDF_NAME(Length), (int64_t)d->packed->len);
        p->rows[d->num] = (xref_row) { 1, fz_tell_output(ctx, p->out), 0 };
        write_stream_object(ctx, p->out, d->num, 0, dict, d->packed->data, d->packed->len);
        for (int i = 0; i < d->count; ++i) p->rows[d->nums[i]] = (xref_row) { 2, d->num, i };
    }
    fz_always(ctx)
    {
        pdf_drop_obj(ctx, dict);
        pending_end(ctx, d);
    }
    fz_catch(ctx) fz_rethrow(ctx);
}

/* last: no object follows; a stream with none in flight beside it is then
 * deflated in the lane, which would only wait for its thread. */
static void flush_object_stream(fz_context* ctx, packer* p, int last)
{
    if (!p->count) return;
    fz_close_output(ctx, p->body_out);
    if (p->in_flight == DEFLATES_IN_FLIGHT) pending_write(ctx, p);
    deflating* d = &p->pending[(p->oldest + p->in_flight) % DEFLATES_IN_FLIGHT];
    ++p->in_flight;
    d->num = p->next_num++;
    d->count = p->count;
    d->first = p->pairs->len;
    d->level = p->level;
    memcpy(d->nums, p->nums, (size_t)p->count * sizeof *p->nums);
    d->whole = fz_new_buffer(ctx, d->first + p->body->len);
    fz_append_buffer(ctx, d->whole, p->pairs);
    fz_append_buffer(ctx, d->whole, p->body);
    d->packed = fz_new_buffer(ctx, fz_deflate_bound(ctx, d->whole->len));
    /* Without a thread it is deflated here. */
    d->running = !(last && p->in_flight == 1) && pthread_create(&d->thread, NULL, deflate_main, d) == 0;
    if (!d->running) deflate_main(d);
    fz_drop_output(ctx, p->body_out);
    p->body_out = NULL;
    fz_clear_buffer(ctx, p->pairs);
    fz_clear_buffer(ctx, p->body);
    p->body_out = fz_new_output_with_buffer(ctx, p->body);
    p->count = 0;
}

static void add_plain(fz_context* ctx, packer* p, int num, pdf_obj* obj)
{
    char pair[32];
    snprintf(pair, sizeof pair, "%d %d ", num, (int)fz_tell_output(ctx, p->body_out));
    fz_append_string(ctx, p->pairs, pair);
    pdf_print_obj(ctx, p->body_out, obj, 1, 0);
    fz_write_byte(ctx, p->body_out, '\n');
    p->nums[p->count++] = num;
    if (p->count == OBJECTS_PER_STREAM) flush_object_stream(ctx, p, 0);
}

/* A stream goes out as stored, its dictionary with a direct length. */
static void add_stream(fz_context* ctx, packer* p, pdf_document* doc, int num, int gen, pdf_obj* obj)
{
    fz_buffer* raw = pdf_load_raw_stream_number(ctx, doc, num);
    pdf_obj* dict = NULL;
    fz_var(dict);
    fz_try(ctx)
    {
        dict = pdf_copy_dict(ctx, obj);
        pdf_dict_put_int(ctx, dict, PDF_NAME(Length), (int64_t)raw->len);
        p->rows[num] = (xref_row) { 1, fz_tell_output(ctx, p->out), gen };
        write_stream_object(ctx, p->out, num, gen, dict, raw->data, raw->len);
    }
    fz_always(ctx)
    {
        pdf_drop_obj(ctx, dict);
        fz_drop_buffer(ctx, raw);
    }
    fz_catch(ctx) fz_rethrow(ctx);
}

static void add_own(fz_context* ctx, packer* p, int num, int gen, pdf_obj* obj)
{
    p->rows[num] = (xref_row) { 1, fz_tell_output(ctx, p->out), gen };
    write_formatted(ctx, p->out, "%d %d obj\n", num, gen);
    pdf_print_obj(ctx, p->out, obj, 1, 0);
    fz_write_string(ctx, p->out, "\nendobj\n");
}

/* Forgets doc's parsed object num, a plain object of the file that nothing
 * but its cross-reference entry holds and that is unchanged. */
static void let_go_of(fz_context* ctx, pdf_document* doc, int num)
{
    pdf_xref_entry* entry = pdf_get_xref_entry(ctx, doc, num);
    if (!entry || entry->type != 'n' || !entry->obj || entry->stm_ofs || entry->stm_buf)
        return;
    pdf_obj* obj = entry->obj;
    if (pdf_obj_refs(ctx, obj) != 1 || pdf_obj_is_dirty(ctx, obj))
        return;
    entry->obj = NULL;
    pdf_drop_obj(ctx, obj);
}

static void add_object(fz_context* ctx, packer* p, pdf_document* doc, int num, int gen)
{
    const int stream = pdf_obj_num_is_stream(ctx, doc, num);
    pdf_obj* obj = pdf_load_object(ctx, doc, num);
    fz_try(ctx)
    {
        if (stream) add_stream(ctx, p, doc, num, gen, obj);
        else if (gen != 0) add_own(ctx, p, num, gen, obj);
        else add_plain(ctx, p, num, obj);
    }
    fz_always(ctx) pdf_drop_obj(ctx, obj);
    fz_catch(ctx) fz_rethrow(ctx);
}

static int bytes_for(int64_t value)
{
    int n = 1;
    while (n < 8 && (value >> (8 * n)) != 0) ++n;
    return n;
}

static void write_xref_stream(fz_context* ctx, packer* p, pdf_document* doc)
{
    const int num = p->next_num++;
    const int64_t at = fz_tell_output(ctx, p->out);
    p->rows[num] = (xref_row) { 1, at, 0 };
    int64_t largest = at;
    for (int i = 0; i < num; ++i)
        if (p->rows[i].where > largest) largest = p->rows[i].where;
    const int w2 = bytes_for(largest);
    const size_t row = (size_t)(1 + w2 + 2);
    /* Each row goes out as its difference to the one above (PNG's Up
     * predictor, as qpdf writes it): offsets that grow slowly become runs
     * of zeros, which a table of many objects compresses to a fraction. */
    fz_buffer* table = fz_new_buffer(ctx, (row + 1) * (size_t)(num + 1));
    fz_buffer* packed = NULL;
    pdf_obj* dict = NULL;
    fz_var(packed);
    fz_var(dict);
    fz_try(ctx)
    {
        unsigned char above[11] = { 0 };
        for (int i = 0; i <= num; ++i) {
            const xref_row* r = &p->rows[i];
            unsigned char bytes[11], line[12];
            bytes[0] = r->type;
            for (int b = 0; b < w2; ++b) bytes[1 + b] = (unsigned char)(r->where >> (8 * (w2 - 1 - b)));
            bytes[1 + w2] = (unsigned char)(r->index >> 8);
            bytes[2 + w2] = (unsigned char)r->index;
            line[0] = 2;
            for (size_t b = 0; b < row; ++b) line[1 + b] = (unsigned char)(bytes[b] - above[b]);
            memcpy(above, bytes, row);
            fz_append_data(ctx, table, line, row + 1);
        }
        packed = deflated(ctx, table->data, table->len, p->level);
        pdf_obj* trailer = pdf_trailer(ctx, doc);
        dict = pdf_new_dict(ctx, doc, 8);
        pdf_dict_put(ctx, dict, PDF_NAME(Type), PDF_NAME(XRef));
        pdf_dict_put_int(ctx, dict, PDF_NAME(Size), num + 1);
        pdf_obj* widths = pdf_dict_put_array(ctx, dict, PDF_NAME(W), 3);
        pdf_array_push_int(ctx, widths, 1);
        pdf_array_push_int(ctx, widths, w2);
        pdf_array_push_int(ctx, widths, 2);
        static const char* kept[] = { "Root", "Info", "ID" };
        for (size_t k = 0; k < sizeof kept / sizeof *kept; ++k) {
            pdf_obj* value = pdf_dict_gets(ctx, trailer, kept[k]);
            if (value) pdf_dict_puts(ctx, dict, kept[k], value);
        }
        pdf_dict_put(ctx, dict, PDF_NAME(Filter), PDF_NAME(FlateDecode));
        pdf_obj* parms = pdf_dict_put_dict(ctx, dict, PDF_NAME(DecodeParms), 2);
        pdf_dict_put_int(ctx, parms, PDF_NAME(Columns), (int64_t)row);
        pdf_dict_put_int(ctx, parms, PDF_NAME(Predictor), 12);
        pdf_dict_put_int(ctx, dict, PDF_NAME(Length), (int64_t)packed->len);
        write_stream_object(ctx, p->out, num, 0, dict, packed->data, packed->len);
        write_formatted(ctx, p->out, "startxref\n%lld\n%%%%EOF\n", (long long)at);
    }
    fz_always(ctx)
    {
        pdf_drop_obj(ctx, dict);
        fz_drop_buffer(ctx, packed);
        fz_drop_buffer(ctx, table);
    }
    fz_catch(ctx) fz_rethrow(ctx);
}

temp_output* object_streams_pack(fz_context* ctx, engine_job* job, pdf_document* doc, int64_t written_length)
{
    if (!qualifies(ctx, doc, written_length)) return NULL;
    const int len = pdf_xref_len(ctx, doc);
    packer p;
    memset(&p, 0, sizeof p);
    temp_output* result = NULL;
    fz_var(result);
    fz_var(p.out);
    fz_var(p.rows);
    fz_var(p.pairs);
    fz_var(p.body);
    fz_var(p.body_out);
    fz_try(ctx)
    {
        /* Room for the object streams and the cross-reference stream. */
        p.doc = doc;
        /* zlib's best takes a large file's packing twice as long as its
         * default, for a few tenths of a percent. */
        p.level = written_length > OBJECT_STREAMS_BEST_INPUT ? 6 : 9;
        p.rows = fz_calloc(ctx, (size_t)len + (size_t)len / OBJECTS_PER_STREAM + 2, sizeof *p.rows);
        p.next_num = len;
        p.pairs = fz_new_buffer(ctx, 1024);
        p.body = fz_new_buffer(ctx, 16384);
        p.body_out = fz_new_output_with_buffer(ctx, p.body);
        result = temp_output_new(ctx);
        p.out = temp_output_writer(ctx, result);
        int version = pdf_version(ctx, doc);
        if (version < 15) version = 15;
        write_formatted(ctx, p.out, "%%PDF-%d.%d\n%%\xC2\xB5\xC2\xB6\n\n", version / 10, version % 10);
        p.rows[0] = (xref_row) { 0, 0, 65535 };
        for (int num = 1; num < len; ++num) {
            if ((num & 1023) == 0) engine_check_abort(ctx, job);
            pdf_xref_entry* entry = pdf_get_xref_entry(ctx, doc, num);
            if (!entry || entry->type != 'n') {
                p.rows[num] = (xref_row) { 0, 0, entry ? entry->gen : 0 };
                continue;
            }
            /* The object goes again once written where this read parsed it:
             * the whole written file held parsed beside the packed one was
             * the save's largest moment. MuPDF reads it from the file again
             * should anything ask. */
            const int parsed = entry->obj != NULL;
            add_object(ctx, &p, doc, num, entry->gen);
            if (!parsed)
                let_go_of(ctx, doc, num);
        }
        flush_object_stream(ctx, &p, 1);
        while (p.in_flight) pending_write(ctx, &p);
        write_xref_stream(ctx, &p, doc);
        /* A broken object the loads met would have rebuilt doc from its
         * bytes: what was packed is then not what was checked. */
        if (doc->repair_attempted) fz_throw(ctx, FZ_ERROR_GENERIC, "the written document needed repair");
        fz_close_output(ctx, p.out);
    }
    fz_always(ctx)
    {
        for (int i = 0; i < DEFLATES_IN_FLIGHT; ++i) pending_end(ctx, &p.pending[i]);
        fz_drop_output(ctx, p.out);
        fz_drop_output(ctx, p.body_out);
        fz_drop_buffer(ctx, p.body);
        fz_drop_buffer(ctx, p.pairs);
        fz_free(ctx, p.rows);
    }
    fz_catch(ctx)
    {
        temp_output_drop(ctx, result);
        fz_rethrow(ctx);
    }
    return result;
}
