#include "font_programs.h"

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

#include <libdeflate.h>
#include <pthread.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "budget.h"

fz_buffer* __real_pdf_load_stream(fz_context* ctx, pdf_obj* ref);
fz_buffer* __wrap_pdf_load_stream(fz_context* ctx, pdf_obj* ref);

/* Smaller programs inflate in less time than the comparison takes. */
enum { KEEP_FROM_STORED = 16 << 10 };
/* A larger one, or one that inflates past the second bound, is read as
 * MuPDF reads it, under the page run's watch. */
enum { KEEP_UP_TO_STORED = 8 << 20, KEEP_UP_TO_INFLATED = 24 << 20 };
/* What all kept programs may hold, stored and inflated bytes together. */
#define KEEP_TOTAL ((size_t)48 << 20)
enum { KEEP_ENTRIES = 32 };

typedef struct kept_program {
    unsigned char* stored;
    size_t stored_len;
    unsigned char* inflated; /* NULL while one thread inflates it */
    size_t inflated_len;
} kept_program;

static pthread_mutex_t g_mutex = PTHREAD_MUTEX_INITIALIZER;
/* Signalled when an inflation ends, kept or not. */
static pthread_cond_t g_inflated = PTHREAD_COND_INITIALIZER;
static kept_program g_kept[KEEP_ENTRIES];
static int g_count;
static size_t g_total;

/* A font file stream: TrueType and Type 1 programs carry /Length1, the
 * others (FontFile3) a /Subtype MuPDF loads as a font. */
static int is_font_program(fz_context* ctx, pdf_obj* dict)
{
    if (pdf_dict_get(ctx, dict, PDF_NAME(Length1)))
        return 1;
    pdf_obj* subtype = pdf_dict_get(ctx, dict, PDF_NAME(Subtype));
    return pdf_name_eq(ctx, subtype, PDF_NAME(Type1C)) || pdf_name_eq(ctx, subtype, PDF_NAME(CIDFontType0C))
        || pdf_name_eq(ctx, subtype, PDF_NAME(OpenType));
}

/* Only a plain Flate stream: its inflated bytes depend on its stored bytes
 * alone. */
static int is_plain_flate(fz_context* ctx, pdf_obj* dict)
{
    pdf_obj* filter = pdf_dict_get(ctx, dict, PDF_NAME(Filter));
    if (pdf_is_array(ctx, filter)) {
        if (pdf_array_len(ctx, filter) != 1)
            return 0;
        filter = pdf_array_get(ctx, filter, 0);
    }
    if (!pdf_name_eq(ctx, filter, PDF_NAME(FlateDecode)))
        return 0;
    pdf_obj* parms = pdf_dict_get(ctx, dict, PDF_NAME(DecodeParms));
    if (pdf_is_array(ctx, parms))
        parms = pdf_array_len(ctx, parms) == 1 ? pdf_array_get(ctx, parms, 0) : parms;
    return !parms || pdf_is_null(ctx, parms) || (pdf_is_dict(ctx, parms) && pdf_dict_len(ctx, parms) == 0);
}

static int find_entry(const unsigned char* stored, size_t len)
{
    for (int i = 0; i < g_count; ++i)
        if (g_kept[i].stored_len == len && memcmp(g_kept[i].stored, stored, len) == 0)
            return i;
    return -1;
}

static void drop_entry(int i)
{
    g_total -= g_kept[i].stored_len + g_kept[i].inflated_len;
    free(g_kept[i].stored);
    free(g_kept[i].inflated);
    g_kept[i] = g_kept[--g_count];
}

/* Whether these stored bytes' inflation is kept (its size in *out_len),
 * waiting while another thread inflates them. When it is not, *claimed says
 * whether the caller is to inflate them and end with settle(). */
static int find_or_claim(const unsigned char* stored, size_t len, size_t* out_len, int* claimed)
{
    int found = 0;
    *claimed = 0;
    pthread_mutex_lock(&g_mutex);
    int i = find_entry(stored, len);
    while (i >= 0 && !g_kept[i].inflated) {
        pthread_cond_wait(&g_inflated, &g_mutex);
        i = find_entry(stored, len);
    }
    if (i >= 0) {
        *out_len = g_kept[i].inflated_len;
        found = 1;
    } else if (g_count < KEEP_ENTRIES && g_total + len <= KEEP_TOTAL) {
        unsigned char* stored_copy = malloc(len);
        if (stored_copy) {
            memcpy(stored_copy, stored, len);
            g_kept[g_count++] = (kept_program){stored_copy, len, NULL, 0};
            g_total += len;
            *claimed = 1;
        }
    }
    pthread_mutex_unlock(&g_mutex);
    return found;
}

/* Copies the kept inflation into out (size bytes); 0 when it is gone. */
static int copy_kept(const unsigned char* stored, size_t len, unsigned char* out, size_t size)
{
    pthread_mutex_lock(&g_mutex);
    int i = find_entry(stored, len);
    int copied = i >= 0 && g_kept[i].inflated && g_kept[i].inflated_len == size;
    if (copied)
        memcpy(out, g_kept[i].inflated, size);
    pthread_mutex_unlock(&g_mutex);
    return copied;
}

/* Ends a claim: keeps a copy of the inflated bytes, or forgets the claim
 * when there are none or the bound is reached. */
static void settle(const unsigned char* stored, size_t len, const unsigned char* inflated, size_t inflated_len)
{
    unsigned char* copy = inflated ? malloc(inflated_len ? inflated_len : 1) : NULL;
    if (copy)
        memcpy(copy, inflated, inflated_len);
    pthread_mutex_lock(&g_mutex);
    int i = find_entry(stored, len);
    if (i >= 0) {
        if (copy && g_total + inflated_len <= KEEP_TOTAL) {
            g_kept[i].inflated = copy;
            g_kept[i].inflated_len = inflated_len;
            g_total += inflated_len;
            copy = NULL;
        } else {
            drop_entry(i);
        }
    }
    pthread_cond_broadcast(&g_inflated);
    pthread_mutex_unlock(&g_mutex);
    free(copy);
}

/* Inflates the stored bytes whole, as MuPDF's Flate filter does up to the
 * stream's end; NULL when they do not inflate to their end within the
 * bound. libdeflate takes a whole buffer in under half of zlib's time (a
 * whole DejaVu Sans, 742 KiB, in 1.8 ms against 3.9), and every page that
 * draws with the program waits for it. An output that outgrows the buffer
 * is inflated again into one twice the size. */
static unsigned char* inflate_whole(const unsigned char* stored, size_t len, size_t* out_len)
{
    struct libdeflate_decompressor* decompressor = libdeflate_alloc_decompressor();
    if (!decompressor)
        return NULL;
    size_t cap = len * 4 < (64 << 10) ? (64 << 10) : len * 4;
    if (cap > KEEP_UP_TO_INFLATED)
        cap = KEEP_UP_TO_INFLATED;
    unsigned char* out = NULL;
    for (;;) {
        unsigned char* buffer = realloc(out, cap);
        if (!buffer)
            break;
        out = buffer;
        size_t used = 0, total = 0;
        /* Bytes after the stream's end are left unread, as zlib leaves them. */
        enum libdeflate_result result =
            libdeflate_zlib_decompress_ex(decompressor, stored, len, out, cap, &used, &total);
        if (result == LIBDEFLATE_SUCCESS) {
            libdeflate_free_decompressor(decompressor);
            *out_len = total;
            return out;
        }
        if (result != LIBDEFLATE_INSUFFICIENT_SPACE || cap >= KEEP_UP_TO_INFLATED)
            break;
        cap = cap * 2 > KEEP_UP_TO_INFLATED ? KEEP_UP_TO_INFLATED : cap * 2;
    }
    libdeflate_free_decompressor(decompressor);
    free(out);
    return NULL;
}

void engine_font_programs_forget(void)
{
    pthread_mutex_lock(&g_mutex);
    for (int i = 0; i < g_count; ++i) {
        free(g_kept[i].stored);
        free(g_kept[i].inflated);
    }
    g_count = 0;
    g_total = 0;
    pthread_mutex_unlock(&g_mutex);
}

fz_buffer* __wrap_pdf_load_stream(fz_context* ctx, pdf_obj* ref)
{
    pdf_document* doc = pdf_get_indirect_document(ctx, ref);
    int num = pdf_to_num(ctx, ref);
    if (!doc || doc->crypt || num <= 0 || engine_budget_halted_here() || !pdf_is_stream(ctx, ref))
        return __real_pdf_load_stream(ctx, ref);
    pdf_obj* dict = pdf_resolve_indirect(ctx, ref);
    if (!is_font_program(ctx, dict) || !is_plain_flate(ctx, dict))
        return __real_pdf_load_stream(ctx, ref);
    int declared = pdf_dict_get_int(ctx, dict, PDF_NAME(Length));
    if (declared < KEEP_FROM_STORED || declared > KEEP_UP_TO_STORED)
        return __real_pdf_load_stream(ctx, ref);

    fz_buffer* stored = NULL;
    fz_var(stored);
    fz_try(ctx) stored = pdf_load_raw_stream_number(ctx, doc, num);
    fz_catch(ctx)
    {
        if (fz_caught(ctx) == FZ_ERROR_ABORT || fz_caught(ctx) == FZ_ERROR_MEMORY)
            fz_rethrow(ctx);
    }
    /* Stored bytes that do not read fail, or not, as MuPDF's own read does. */
    if (!stored)
        return __real_pdf_load_stream(ctx, ref);
    fz_buffer* out = NULL;
    unsigned char* inflated = NULL;
    fz_var(out);
    fz_var(inflated);
    fz_try(ctx)
    {
        unsigned char* data = NULL;
        size_t len = fz_buffer_storage(ctx, stored, &data);
        size_t inflated_len = 0;
        int claimed = 0;
        if (len >= KEEP_FROM_STORED && len <= KEEP_UP_TO_STORED) {
            if (find_or_claim(data, len, &inflated_len, &claimed)) {
                out = fz_new_buffer(ctx, inflated_len ? inflated_len : 1);
                if (copy_kept(data, len, out->data, inflated_len)) {
                    out->len = inflated_len;
                } else {
                    fz_drop_buffer(ctx, out);
                    out = NULL;
                }
            } else if (claimed) {
                /* Plain libdeflate, which throws nothing: the claim always ends. */
                inflated = inflate_whole(data, len, &inflated_len);
                settle(data, len, inflated, inflated_len);
                if (inflated)
                    out = fz_new_buffer_from_copied_data(ctx, inflated, inflated_len);
            }
        }
    }
    fz_always(ctx)
    {
        free(inflated);
        fz_drop_buffer(ctx, stored);
    }
    fz_catch(ctx) fz_rethrow(ctx);
    /* Bytes that do not inflate to their end are read as MuPDF reads them
     * (it keeps what inflated before the damage). */
    return out ? out : __real_pdf_load_stream(ctx, ref);
}
