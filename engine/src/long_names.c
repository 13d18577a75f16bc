#include "long_names.h"

#include <string.h>

/* The longest name MuPDF's lexer keeps. */
enum { CUT_NAME = 127 };
/* Longer names in content are not looked at. */
enum { MAX_NAME = 4096 };
/* Each content stream is read this far at most. */
enum { MAX_SCAN_BYTES = 64 << 20 };
/* Distinct long names taken from one content at most. */
enum { MAX_LONG_NAMES = 256 };

typedef struct long_names {
    char* names[MAX_LONG_NAMES];
    int count;
} long_names;

static void drop_names(fz_context* ctx, long_names* found)
{
    for (int i = 0; i < found->count; ++i) fz_free(ctx, found->names[i]);
    found->count = 0;
}

/* 1 when a dictionary in resources has a key as long as a cut name. */
static int has_cut_key(fz_context* ctx, pdf_obj* resources)
{
    int n = pdf_dict_len(ctx, resources);
    for (int i = 0; i < n; ++i) {
        pdf_obj* sub = pdf_dict_get_val(ctx, resources, i);
        int m = pdf_dict_len(ctx, sub);
        for (int j = 0; j < m; ++j)
            if (strlen(pdf_to_name(ctx, pdf_dict_get_key(ctx, sub, j))) == CUT_NAME) return 1;
    }
    return 0;
}

static int delimiter(int c)
{
    return c == 0 || c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == '(' || c == ')' || c == '<'
        || c == '>' || c == '[' || c == ']' || c == '{' || c == '}' || c == '/' || c == '%';
}

static int hex_value(int c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

typedef struct name_scan {
    int in_name;
    char name[MAX_NAME + 1];
    int length; /* -1: too long or holds a zero byte */
    int hex; /* digits of a #xx escape read so far */
    int hex_high;
} name_scan;

static void add_name(fz_context* ctx, long_names* found, const char* name)
{
    for (int i = 0; i < found->count; ++i)
        if (strcmp(found->names[i], name) == 0) return;
    if (found->count < MAX_LONG_NAMES) found->names[found->count++] = fz_strdup(ctx, name);
}

static void end_name(fz_context* ctx, name_scan* scan, long_names* found)
{
    if (scan->in_name && scan->length > CUT_NAME) {
        scan->name[scan->length] = 0;
        add_name(ctx, found, scan->name);
    }
    scan->in_name = 0;
}

static void name_byte(name_scan* scan, int c)
{
    if (scan->length < 0) return;
    if (c == 0 || scan->length >= MAX_NAME) {
        scan->length = -1;
        return;
    }
    scan->name[scan->length++] = (char)c;
}

/* The names longer than MuPDF keeps in a content stream, decoded as its
 * lexer decodes them (#xx escapes); a name inside a string counts too,
 * which at worst adds a key nothing uses. */
static void scan_stream(fz_context* ctx, engine_job* job, pdf_obj* stream, long_names* found)
{
    fz_stream* stm = NULL;
    fz_var(stm);
    fz_try(ctx)
    {
        stm = pdf_open_stream(ctx, stream);
        name_scan scan;
        memset(&scan, 0, sizeof scan);
        unsigned char chunk[1 << 14];
        size_t total = 0, got;
        while (total < MAX_SCAN_BYTES && (got = fz_read(ctx, stm, chunk, sizeof chunk)) > 0) {
            engine_check_abort(ctx, job);
            total += got;
            for (size_t i = 0; i < got; ++i) {
                int c = chunk[i];
                if (scan.in_name && scan.hex) {
                    int v = hex_value(c);
                    if (v >= 0) {
                        if (scan.hex == 1) {
                            scan.hex_high = v;
                            scan.hex = 2;
                        } else {
                            name_byte(&scan, scan.hex_high * 16 + v);
                            scan.hex = 0;
                        }
                        continue;
                    }
                    scan.hex = 0;
                }
                if (delimiter(c)) {
                    end_name(ctx, &scan, found);
                    if (c == '/') {
                        scan.in_name = 1;
                        scan.length = 0;
                    }
                } else if (scan.in_name) {
                    if (c == '#') scan.hex = 1;
                    else name_byte(&scan, c);
                }
            }
        }
        end_name(ctx, &scan, found);
    }
    fz_always(ctx) fz_drop_stream(ctx, stm);
    fz_catch(ctx)
    {
        if (fz_caught(ctx) == FZ_ERROR_ABORT || fz_caught(ctx) == FZ_ERROR_MEMORY || engine_job_stopping(job))
            fz_rethrow(ctx);
        /* A stream that does not decode names what it named so far. */
    }
}

/* content: a stream, an array of streams or a dictionary of them (a Type 3
 * font's glyphs). */
static void scan_content(fz_context* ctx, engine_job* job, pdf_obj* content, long_names* found)
{
    if (pdf_is_stream(ctx, content)) {
        scan_stream(ctx, job, content, found);
        return;
    }
    int dict = pdf_is_dict(ctx, content);
    int n = dict ? pdf_dict_len(ctx, content) : pdf_array_len(ctx, content);
    for (int i = 0; i < n; ++i) {
        pdf_obj* part = dict ? pdf_dict_get_val(ctx, content, i) : pdf_array_get(ctx, content, i);
        if (pdf_is_stream(ctx, part)) scan_stream(ctx, job, part, found);
    }
}

/* Gives each resource keyed by a cut name the whole names of found that
 * begin with it. */
static void add_whole_keys(fz_context* ctx, pdf_obj* resources, const long_names* found)
{
    int n = pdf_dict_len(ctx, resources);
    for (int i = 0; i < n; ++i) {
        pdf_obj* sub = pdf_dict_get_val(ctx, resources, i);
        if (!pdf_is_dict(ctx, sub)) continue;
        for (int k = 0; k < found->count; ++k) {
            const char* whole = found->names[k];
            if (pdf_dict_gets(ctx, sub, whole)) continue;
            char cut[CUT_NAME + 1];
            memcpy(cut, whole, CUT_NAME);
            cut[CUT_NAME] = 0;
            pdf_obj* value = pdf_dict_gets(ctx, sub, cut);
            if (value) pdf_dict_puts(ctx, sub, whole, value);
        }
    }
}

static void keep_in(fz_context* ctx, engine_job* job, pdf_obj* resources, pdf_obj* content)
{
    if (!pdf_is_dict(ctx, resources) || !has_cut_key(ctx, resources)) return;
    long_names found;
    found.count = 0;
    fz_try(ctx)
    {
        scan_content(ctx, job, content, &found);
        add_whole_keys(ctx, resources, &found);
    }
    fz_always(ctx) drop_names(ctx, &found);
    fz_catch(ctx) fz_rethrow(ctx);
}

static void keep_page(fz_context* ctx, engine_job* job, pdf_obj* page)
{
    keep_in(ctx, job, pdf_dict_get_inheritable(ctx, page, PDF_NAME(Resources)), pdf_dict_get(ctx, page, PDF_NAME(Contents)));
}

void long_names_keep_pages(fz_context* ctx, engine_job* job, pdf_obj* const* pages, int count)
{
    for (int i = 0; i < count; ++i) keep_page(ctx, job, pages[i]);
}

void long_names_keep(fz_context* ctx, engine_job* job, pdf_document* doc)
{
    int num;
    fz_var(num);
    for (num = 1; num < pdf_xref_len(ctx, doc); ++num) {
        if ((num & 1023) == 0) engine_check_abort(ctx, job);
        pdf_xref_entry* entry = pdf_get_xref_entry_no_null(ctx, doc, num);
        if (!entry || entry->type == 0 || entry->type == 'f') continue;
        pdf_obj* ref = NULL;
        fz_var(ref);
        fz_try(ctx)
        {
            ref = pdf_new_indirect(ctx, doc, num, 0);
            pdf_obj* obj = pdf_resolve_indirect(ctx, ref);
            if (pdf_is_dict(ctx, obj)) {
                pdf_obj* resources = pdf_dict_get(ctx, obj, PDF_NAME(Resources));
                if (pdf_name_eq(ctx, pdf_dict_get(ctx, obj, PDF_NAME(Type)), PDF_NAME(Page)))
                    keep_page(ctx, job, obj);
                else if (pdf_is_stream(ctx, ref))
                    keep_in(ctx, job, resources, ref);
                else if (pdf_name_eq(ctx, pdf_dict_get(ctx, obj, PDF_NAME(Subtype)), PDF_NAME(Type3)))
                    keep_in(ctx, job, resources, pdf_dict_get(ctx, obj, PDF_NAME(CharProcs)));
            }
        }
        fz_always(ctx) pdf_drop_obj(ctx, ref);
        fz_catch(ctx)
        {
            if (fz_caught(ctx) == FZ_ERROR_ABORT || fz_caught(ctx) == FZ_ERROR_MEMORY || engine_job_stopping(job))
                fz_rethrow(ctx);
            /* An object that does not read keeps what it has. */
        }
    }
}
