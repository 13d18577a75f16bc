#include "convert/strip_unseen.h"

#include "convert/hash_mix.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

enum { STRIP_MAX_DEPTH = 24 };

static void strip_check_abort(fz_context *ctx, const volatile int *abort_flag)
{
    if (abort_flag && *abort_flag)
        fz_throw(ctx, FZ_ERROR_ABORT, "cancelled");
}

static int strip_rethrowable(int code)
{
    return code == FZ_ERROR_ABORT || code == FZ_ERROR_MEMORY;
}

/* ---- Output intents and XFA ---------------------------------------------- */

/* The document's XMP metadata, at most limit bytes of it; NULL when none. */
static fz_buffer *metadata_of(fz_context *ctx, pdf_document *doc)
{
    pdf_obj *meta = pdf_dict_getp(ctx, pdf_trailer(ctx, doc), "Root/Metadata");
    if (!pdf_is_stream(ctx, meta))
        return NULL;
    return pdf_load_stream(ctx, meta);
}

static int buffer_has(fz_context *ctx, fz_buffer *buf, const char *needle)
{
    unsigned char *data = NULL;
    size_t n = fz_buffer_storage(ctx, buf, &data), k = strlen(needle);
    for (size_t i = 0; k <= n && i <= n - k; i++)
        if (data[i] == (unsigned char)needle[0] && !memcmp(data + i, needle, k))
            return 1;
    return 0;
}

/* 1 when the document claims a standard that needs its output intent:
 * PDF/A (the pdfaid schema in XMP) or PDF/X (its version key in the info
 * dictionary or XMP). Metadata that does not read counts as a claim. */
static int needs_output_intent(fz_context *ctx, pdf_document *doc)
{
    if (pdf_dict_getp(ctx, pdf_trailer(ctx, doc), "Info/GTS_PDFXVersion"))
        return 1;
    fz_buffer *meta = NULL;
    int claims = 0;
    fz_var(meta);
    fz_try(ctx) {
        meta = metadata_of(ctx, doc);
        claims = meta && (buffer_has(ctx, meta, "pdfaid:part") || buffer_has(ctx, meta, "www.aiim.org/pdfa/ns/id")
                     || buffer_has(ctx, meta, "GTS_PDFXVersion") || buffer_has(ctx, meta, "www.npes.org/pdfx/ns/id"));
    }
    fz_always(ctx)
        fz_drop_buffer(ctx, meta);
    fz_catch(ctx) {
        if (strip_rethrowable(fz_caught(ctx)))
            fz_rethrow(ctx);
        claims = 1;
    }
    return claims;
}

static int drop_output_intents(fz_context *ctx, pdf_document *doc)
{
    pdf_obj *root = pdf_dict_get(ctx, pdf_trailer(ctx, doc), PDF_NAME(Root));
    int pages = pdf_count_pages(ctx, doc), found = pdf_dict_get(ctx, root, PDF_NAME(OutputIntents)) != NULL;
    for (int i = 0; i < pages && !found; i++)
        found = pdf_dict_get(ctx, pdf_lookup_page_obj(ctx, doc, i), PDF_NAME(OutputIntents)) != NULL;
    if (!found || needs_output_intent(ctx, doc))
        return 0;
    int dropped = 0;
    if (pdf_dict_get(ctx, root, PDF_NAME(OutputIntents))) {
        pdf_dict_del(ctx, root, PDF_NAME(OutputIntents));
        dropped++;
    }
    /* Pages may carry their own (PDF 2.0). */
    for (int i = 0; i < pages; i++) {
        pdf_obj *page = pdf_lookup_page_obj(ctx, doc, i);
        if (pdf_dict_get(ctx, page, PDF_NAME(OutputIntents))) {
            pdf_dict_del(ctx, page, PDF_NAME(OutputIntents));
            dropped++;
        }
    }
    return dropped;
}

enum { XFA_MAX_BYTES = 16 << 20, FIELD_MAX_DEPTH = 32 };

/* How many <field> elements one XFA packet holds; -1 when it does not read. */
static int xfa_fields_in(fz_context *ctx, pdf_obj *packet)
{
    if (!pdf_is_stream(ctx, packet))
        return 0;
    fz_buffer *buf = pdf_load_stream(ctx, packet);
    unsigned char *data = NULL;
    size_t n = fz_buffer_storage(ctx, buf, &data);
    int count = n > XFA_MAX_BYTES ? -1 : 0;
    for (size_t i = 0; count >= 0 && i + 7 <= n; i++)
        if (data[i] == '<' && !memcmp(data + i + 1, "field", 5)
            && (data[i + 6] == ' ' || data[i + 6] == '>' || data[i + 6] == '/' || data[i + 6] == '\n'
                || data[i + 6] == '\r' || data[i + 6] == '\t'))
            count++;
    fz_drop_buffer(ctx, buf);
    return count;
}

/* The fields the XFA form defines: those of its template packet (all
 * packets when none is named so); -1 when they cannot be counted. */
static int xfa_field_count(fz_context *ctx, pdf_obj *xfa)
{
    if (pdf_is_stream(ctx, xfa))
        return xfa_fields_in(ctx, xfa);
    if (!pdf_is_array(ctx, xfa))
        return -1;
    int n = pdf_array_len(ctx, xfa), all = 0;
    for (int i = 0; i + 1 < n; i += 2) {
        int count = xfa_fields_in(ctx, pdf_array_get(ctx, xfa, i + 1));
        if (count < 0)
            return -1;
        if (!strcmp(pdf_to_text_string(ctx, pdf_array_get(ctx, xfa, i)), "template"))
            return count;
        all += count;
    }
    return all;
}

/* Terminal fields of the AcroForm: fields without child fields. */
static int acro_field_count(fz_context *ctx, pdf_obj *fields, int depth)
{
    if (depth > FIELD_MAX_DEPTH || pdf_mark_obj(ctx, fields))
        return 0;
    int count = 0;
    fz_try(ctx) {
        int n = pdf_array_len(ctx, fields);
        for (int i = 0; i < n; i++) {
            pdf_obj *field = pdf_array_get(ctx, fields, i);
            pdf_obj *kids = pdf_dict_get(ctx, field, PDF_NAME(Kids));
            int children = 0;
            for (int k = 0; k < pdf_array_len(ctx, kids) && !children; k++)
                children = pdf_dict_get(ctx, pdf_array_get(ctx, kids, k), PDF_NAME(T)) != NULL;
            count += children ? acro_field_count(ctx, kids, depth + 1) : 1;
        }
    }
    fz_always(ctx)
        pdf_unmark_obj(ctx, fields);
    fz_catch(ctx)
        fz_rethrow(ctx);
    return count;
}

/* XFA beside AcroForm fields: readers that do not run XFA show the fields,
 * and the fields hold the values. A form that needs XFA to render, or whose
 * XFA defines fields the AcroForm lacks, keeps it. */
static int drop_xfa(fz_context *ctx, pdf_document *doc)
{
    pdf_obj *root = pdf_dict_get(ctx, pdf_trailer(ctx, doc), PDF_NAME(Root));
    pdf_obj *form = pdf_dict_get(ctx, root, PDF_NAME(AcroForm));
    pdf_obj *xfa = pdf_dict_get(ctx, form, PDF_NAME(XFA));
    if (!xfa)
        return 0;
    if (pdf_to_bool(ctx, pdf_dict_gets(ctx, root, "NeedsRendering")))
        return 0;
    int acro = acro_field_count(ctx, pdf_dict_get(ctx, form, PDF_NAME(Fields)), 0);
    int defined = xfa_field_count(ctx, xfa);
    if (acro == 0 || defined < 0 || defined > acro)
        return 0;
    pdf_dict_del(ctx, form, PDF_NAME(XFA));
    return 1;
}

/* ---- Unused resources ---------------------------------------------------- */

enum { RES_FONT, RES_XOBJECT, RES_EXTGSTATE, RES_PATTERN, RES_SHADING, RES_COLORSPACE, RES_PROPERTIES, RES_KINDS };

static pdf_obj *kind_name(int kind)
{
    switch (kind) {
    case RES_FONT: return PDF_NAME(Font);
    case RES_XOBJECT: return PDF_NAME(XObject);
    case RES_EXTGSTATE: return PDF_NAME(ExtGState);
    case RES_PATTERN: return PDF_NAME(Pattern);
    case RES_SHADING: return PDF_NAME(Shading);
    case RES_COLORSPACE: return PDF_NAME(ColorSpace);
    default: return PDF_NAME(Properties);
    }
}

/* One dictionary of named resources of one kind (a /Font dictionary...),
 * with the names content draws from it. */
typedef struct named_set {
    pdf_obj *dict;  /* kept */
    pdf_obj *used;  /* name -> true */
    int keep_all;
} named_set;

/* Pointers to numbers, open addressing. */
typedef struct pointer_slot_entry {
    const void *key;
    int value;
} pointer_slot_entry;

typedef struct pointer_map {
    pointer_slot_entry *slots;
    int cap, count;
} pointer_map;

static size_t pointer_slot(const void *p, int cap)
{
    uint64_t x = (uint64_t)(uintptr_t)p;
    x ^= x >> 33;
    x *= 0xff51afd7ed558ccdull;
    x ^= x >> 33;
    return (size_t)(x & (uint64_t)(cap - 1));
}

/* The value of p, or -1. */
static int map_get(const pointer_map *m, const void *p)
{
    if (!m->cap)
        return -1;
    for (size_t i = pointer_slot(p, m->cap);; i = (i + 1) & (size_t)(m->cap - 1)) {
        if (!m->slots[i].key)
            return -1;
        if (m->slots[i].key == p)
            return m->slots[i].value;
    }
}

static void map_put(fz_context *ctx, pointer_map *m, const void *p, int value)
{
    if ((m->count + 1) * 2 > m->cap) {
        int grown = m->cap ? m->cap * 2 : 256;
        pointer_slot_entry *slots = fz_calloc(ctx, (size_t)grown, sizeof *slots);
        for (int i = 0; i < m->cap; i++) {
            if (!m->slots[i].key)
                continue;
            size_t at = pointer_slot(m->slots[i].key, grown);
            while (slots[at].key)
                at = (at + 1) & (size_t)(grown - 1);
            slots[at] = m->slots[i];
        }
        fz_free(ctx, m->slots);
        m->slots = slots;
        m->cap = grown;
    }
    size_t at = pointer_slot(p, m->cap);
    while (m->slots[at].key && m->slots[at].key != p)
        at = (at + 1) & (size_t)(m->cap - 1);
    if (!m->slots[at].key)
        m->count++;
    m->slots[at].key = p;
    m->slots[at].value = value;
}

static void map_free(fz_context *ctx, pointer_map *m)
{
    fz_free(ctx, m->slots);
}

/* The resource dictionaries a stream draws with, its own first. A reader
 * that misses a name in a form's or pattern's own resources looks in those
 * of what draws it (poppler does), so a name is kept where the first level
 * holding it is. passed: some name was looked up past this level, so what
 * the stream names depends on what draws it. */
typedef struct res_chain {
    pdf_obj* res;
    struct res_chain* up;
    int passed;
} res_chain;

/* A stream walked with one chain of resources names the same things when
 * drawn again with it. */
typedef struct walked_entry {
    const void* stream;
    uint64_t chain;
} walked_entry;

typedef struct walked_set {
    walked_entry* slots;
    int cap, count;
} walked_set;

/* Tokens that streams walked again with another chain may take in all:
 * forms drawn along many paths would otherwise be walked once per path. */
enum { STRIP_REPEAT_TOKENS = 64 << 20, STRIP_RECENT_NAMES = 16 };

typedef struct strip_state {
    pdf_document *doc;
    named_set *sets;
    int set_count, set_cap;
    pointer_map set_of;    /* resolved kind dictionary -> index into sets */
    pointer_map seen; /* streams walked at all */
    walked_set walked;
    int64_t repeat_left;
    int incomplete; /* some content went unseen: nothing may go */
    const volatile int* abort_flag;
} strip_state;

static named_set *set_for(fz_context *ctx, strip_state *s, pdf_obj *dict)
{
    pdf_obj *resolved = pdf_resolve_indirect(ctx, dict);
    int at = map_get(&s->set_of, resolved);
    if (at >= 0)
        return &s->sets[at];
    if (s->set_count == s->set_cap) {
        int cap = s->set_cap ? s->set_cap * 2 : 64;
        s->sets = fz_realloc_array(ctx, s->sets, cap, named_set);
        s->set_cap = cap;
    }
    named_set *set = &s->sets[s->set_count];
    memset(set, 0, sizeof *set);
    set->used = pdf_new_dict(ctx, s->doc, 8);
    set->dict = pdf_keep_obj(ctx, resolved);
    map_put(ctx, &s->set_of, resolved, s->set_count);
    return &s->sets[s->set_count++];
}

/* Every kind dictionary of res takes part; keep: none of it may go. */
static void take_resources(fz_context *ctx, strip_state *s, pdf_obj *res, int keep)
{
    if (!pdf_is_dict(ctx, res))
        return;
    for (int kind = 0; kind < RES_KINDS; kind++) {
        pdf_obj *dict = pdf_dict_get(ctx, res, kind_name(kind));
        if (!pdf_is_dict(ctx, dict))
            continue;
        named_set *set = set_for(ctx, s, dict);
        if (keep)
            set->keep_all = 1;
    }
}

static void keep_chain(fz_context* ctx, strip_state* s, res_chain* chain)
{
    for (; chain; chain = chain->up) {
        take_resources(ctx, s, chain->res, 1);
        chain->passed = 1;
    }
}

/* The resource of kind named name at the first level holding it, noted
 * as used there; NULL when no level does. resolves: a reader looks the
 * name up, so the levels it is looked up past are marked passed; other
 * names are noted only to be safe. */
static pdf_obj* use_name(fz_context* ctx, strip_state* s, res_chain* chain, int kind, const char* name, int resolves)
{
    for (; chain; chain = chain->up) {
        pdf_obj* dict = pdf_dict_get(ctx, chain->res, kind_name(kind));
        pdf_obj* found = pdf_is_dict(ctx, dict) ? pdf_dict_gets(ctx, dict, name) : NULL;
        if (found) {
            pdf_dict_puts(ctx, set_for(ctx, s, dict)->used, name, PDF_TRUE);
            return found;
        }
        if (resolves)
            chain->passed = 1;
    }
    return NULL;
}

/* A colour space family or device space, which no reader looks up. */
static int is_space_family(const char* name)
{
    static const char* const families[] = {"DeviceGray", "DeviceRGB", "DeviceCMYK", "Pattern",    "G",
                                           "RGB",        "CMYK",      "I",          "Indexed",    "CalGray",
                                           "CalRGB",     "Lab",       "ICCBased",   "Separation", "DeviceN"};
    for (size_t i = 0; i < sizeof families / sizeof families[0]; i++)
        if (!strcmp(name, families[i]))
            return 1;
    return 0;
}

/* Names in a colour space written where a reader may look them up: the
 * name itself, or the names of an array (an indexed space over a named
 * base). resolves: as use_name's, for names that are no family. */
static void note_space_names(fz_context* ctx, strip_state* s, res_chain* chain, pdf_obj* space, int resolves)
{
    if (pdf_is_name(ctx, space)) {
        const char* name = pdf_to_name(ctx, space);
        use_name(ctx, s, chain, RES_COLORSPACE, name, resolves && !is_space_family(name));
        return;
    }
    int n = pdf_array_len(ctx, space);
    for (int i = 0; i < n; i++) {
        pdf_obj* item = pdf_array_get(ctx, space, i);
        if (pdf_is_name(ctx, item) && !pdf_is_indirect(ctx, item)) {
            const char* name = pdf_to_name(ctx, item);
            use_name(ctx, s, chain, RES_COLORSPACE, name, resolves && !is_space_family(name));
        }
    }
}

static uint64_t chain_hash(fz_context* ctx, res_chain* chain)
{
    uint64_t h = 0x9e3779b97f4a7c15ull;
    for (; chain; chain = chain->up)
        h = hash_mix64(h ^ (uint64_t)(uintptr_t)pdf_resolve_indirect(ctx, chain->res));
    return h ? h : 1;
}

/* The chain of a stream walked once for every chain. */
#define CHAIN_ANY ((uint64_t)0)

static size_t walked_slot(const void* stream, uint64_t chain, int cap)
{
    return pointer_slot(stream, cap) ^ (size_t)(chain & (uint64_t)(cap - 1));
}

static int walked_has(const walked_set* w, const void* stream, uint64_t chain)
{
    if (!w->cap)
        return 0;
    for (size_t at = walked_slot(stream, chain, w->cap); w->slots[at].stream; at = (at + 1) & (size_t)(w->cap - 1))
        if (w->slots[at].stream == stream && w->slots[at].chain == chain)
            return 1;
    return 0;
}

/* 1 when stream had not been walked with chain yet (it is now). */
static int walked_add(fz_context* ctx, walked_set* w, const void* stream, uint64_t chain)
{
    if ((w->count + 1) * 2 > w->cap) {
        int grown = w->cap ? w->cap * 2 : 256;
        walked_entry* slots = fz_calloc(ctx, (size_t)grown, sizeof *slots);
        for (int i = 0; i < w->cap; i++) {
            if (!w->slots[i].stream)
                continue;
            size_t at = walked_slot(w->slots[i].stream, w->slots[i].chain, grown);
            while (slots[at].stream)
                at = (at + 1) & (size_t)(grown - 1);
            slots[at] = w->slots[i];
        }
        fz_free(ctx, w->slots);
        w->slots = slots;
        w->cap = grown;
    }
    size_t at = walked_slot(stream, chain, w->cap);
    for (; w->slots[at].stream; at = (at + 1) & (size_t)(w->cap - 1))
        if (w->slots[at].stream == stream && w->slots[at].chain == chain)
            return 0;
    w->slots[at].stream = stream;
    w->slots[at].chain = chain;
    w->count++;
    return 1;
}

static void walk_names(fz_context* ctx, strip_state* s, pdf_obj* stream, res_chain* chain, int own, int depth,
                       int repeat);

/* A nested stream (form, pattern cell, soft-mask group) with its own
 * resources, if any, in front of the chain of what draws it. */
static void walk_nested(fz_context* ctx, strip_state* s, pdf_obj* stream, res_chain* chain, int depth, int repeat)
{
    if (!pdf_is_stream(ctx, stream))
        return;
    pdf_obj* own = pdf_dict_get(ctx, stream, PDF_NAME(Resources));
    res_chain nested = {own, chain, 0};
    int has_own = pdf_is_dict(ctx, own);
    walk_names(ctx, s, stream, has_own ? &nested : chain, has_own, depth + 1, repeat);
}

/* The recent names, oldest first, as operands of the keyword op. */
static void operator_names(fz_context* ctx, strip_state* s, const char* op, pdf_obj* names, int last_is_name,
                           res_chain* chain, int depth, int repeat)
{
    int n = pdf_array_len(ctx, names), kind = -1;
    if (!strcmp(op, "cs") || !strcmp(op, "CS"))
        kind = RES_COLORSPACE;
    else if (!strcmp(op, "scn") || !strcmp(op, "SCN"))
        kind = RES_PATTERN;
    else if (!strcmp(op, "sh"))
        kind = RES_SHADING;
    else if (!strcmp(op, "Do"))
        kind = RES_XOBJECT;
    else if (!strcmp(op, "gs"))
        kind = RES_EXTGSTATE;
    else if (!strcmp(op, "Tf"))
        kind = RES_FONT;
    else if (!strcmp(op, "BDC") || !strcmp(op, "DP"))
        kind = RES_PROPERTIES;
    if (kind < 0 || n == 0)
        return;
    /* Readers look up the last name; the properties and the pattern only
     * when it is the last operand (a tag comes before the properties). */
    int resolves = last_is_name || (kind != RES_PROPERTIES && kind != RES_PATTERN);
    pdf_obj* found = NULL;
    for (int i = 0; i < n; i++) {
        const char* name = pdf_to_name(ctx, pdf_array_get(ctx, names, i));
        int last = i == n - 1 && resolves;
        if (kind == RES_COLORSPACE && is_space_family(name))
            last = 0;
        found = use_name(ctx, s, chain, kind, name, last);
    }
    /* What the resource itself draws. */
    if (!found || !resolves)
        return;
    if (kind == RES_XOBJECT) {
        if (pdf_name_eq(ctx, pdf_dict_get(ctx, found, PDF_NAME(Subtype)), PDF_NAME(Form)))
            walk_nested(ctx, s, found, chain, depth, repeat);
        else
            note_space_names(ctx, s, chain, pdf_dict_get(ctx, found, PDF_NAME(ColorSpace)), 0);
    } else if (kind == RES_PATTERN) {
        if (pdf_dict_get_int(ctx, found, PDF_NAME(PatternType)) == 1)
            walk_nested(ctx, s, found, chain, depth, repeat);
        else
            note_space_names(ctx, s, chain, pdf_dict_getp(ctx, found, "Shading/ColorSpace"), 0);
    } else if (kind == RES_SHADING) {
        note_space_names(ctx, s, chain, pdf_dict_get(ctx, found, PDF_NAME(ColorSpace)), 0);
    } else if (kind == RES_EXTGSTATE) {
        walk_nested(ctx, s, pdf_dict_getp(ctx, found, "SMask/G"), chain, depth, repeat);
    } else if (kind == RES_FONT && pdf_name_eq(ctx, pdf_dict_get(ctx, found, PDF_NAME(Subtype)), PDF_NAME(Type3))) {
        /* Type 3 glyphs draw with the font's resources, or the caller's. */
        pdf_obj* own = pdf_dict_get(ctx, found, PDF_NAME(Resources));
        if (pdf_is_dict(ctx, own))
            take_resources(ctx, s, own, 1);
        else
            keep_chain(ctx, s, chain);
    }
}

/* Reads past an inline image's data to its EI, as MuPDF does. 0 when the
 * content ends first. */
static int skip_to_EI(fz_context* ctx, fz_stream* stm)
{
    int c = fz_read_byte(ctx, stm);
    for (;;) {
        while (c != 'E' && c != EOF)
            c = fz_read_byte(ctx, stm);
        if (c == EOF)
            return 0;
        c = fz_read_byte(ctx, stm);
        if (c != 'I')
            continue;
        int after = fz_peek_byte(ctx, stm);
        if (after == EOF || after <= 32 || after == '<' || after == '/')
            return 1;
        c = fz_read_byte(ctx, stm);
    }
}

/* After BI: the colour space under either key (readers differ in which
 * they read), then the data read past; 0 when the image does not read, so
 * nothing the content names after it can be told. */
static int inline_image(fz_context* ctx, strip_state* s, fz_stream* stm, pdf_lexbuf* buf, res_chain* chain)
{
    pdf_obj* dict = NULL;
    fz_image* image = NULL;
    int ok = 1;
    fz_var(dict);
    fz_var(image);
    fz_var(ok);
    fz_try(ctx)
    {
        dict = pdf_parse_dict(ctx, s->doc, stm, buf);
        note_space_names(ctx, s, chain, pdf_dict_get(ctx, dict, PDF_NAME(ColorSpace)), 1);
        note_space_names(ctx, s, chain, pdf_dict_get(ctx, dict, PDF_NAME(CS)), 1);
        int c = fz_read_byte(ctx, stm);
        if (c == '\r' && fz_peek_byte(ctx, stm) == '\n')
            fz_read_byte(ctx, stm);
        image = pdf_load_inline_image(ctx, s->doc, chain->res, dict, stm);
    }
    fz_always(ctx)
    {
        fz_drop_image(ctx, image);
        pdf_drop_obj(ctx, dict);
    }
    fz_catch(ctx)
    {
        if (strip_rethrowable(fz_caught(ctx)))
            fz_rethrow(ctx);
        ok = 0;
    }
    return skip_to_EI(ctx, stm) && ok;
}

/* Notes every name the operators of stream take, token by token as readers
 * lex the content, and walks what those resources draw. Content that does
 * not read to its end keeps the whole chain. */
static void scan_names(fz_context* ctx, strip_state* s, pdf_obj* stream, res_chain* chain, int depth, int again)
{
    int repeat = again;
    fz_var(repeat);
    fz_stream* stm = NULL;
    pdf_obj* names = NULL;
    pdf_lexbuf buf;
    int whole = 1, nest = 0, last_is_name = 0;
    pdf_lexbuf_init(ctx, &buf, PDF_LEXBUF_SMALL);
    fz_var(nest);
    fz_var(last_is_name);
    fz_var(stm);
    fz_var(names);
    fz_var(whole);
    fz_try(ctx)
    {
        names = pdf_new_array(ctx, s->doc, STRIP_RECENT_NAMES);
        stm = pdf_open_contents_stream(ctx, s->doc, stream);
        for (int64_t tokens = 0;; tokens++) {
            if ((tokens & 4095) == 0)
                strip_check_abort(ctx, s->abort_flag);
            if (repeat && --s->repeat_left < 0) {
                s->incomplete = 1;
                break;
            }
            pdf_token tok = pdf_lex(ctx, stm, &buf);
            if (tok == PDF_TOK_EOF)
                break;
            if (tok == PDF_TOK_OPEN_ARRAY || tok == PDF_TOK_OPEN_DICT) {
                nest++;
            } else if (tok == PDF_TOK_CLOSE_ARRAY || tok == PDF_TOK_CLOSE_DICT) {
                if (nest > 0 && --nest == 0)
                    last_is_name = 0;
            } else if (tok == PDF_TOK_NAME) {
                /* The names of an operand array or dictionary are none
                 * of the resources'. */
                if (nest > 0)
                    continue;
                if (pdf_array_len(ctx, names) == STRIP_RECENT_NAMES)
                    pdf_array_delete(ctx, names, 0);
                pdf_array_push_drop(ctx, names, pdf_new_name(ctx, buf.scratch));
                last_is_name = 1;
            } else if (tok == PDF_TOK_KEYWORD) {
                /* A reader that meets an operator inside an array that
                 * never closed (MuPDF) runs it. */
                nest = 0;
                if (!strcmp(buf.scratch, "BI")) {
                    if (!inline_image(ctx, s, stm, &buf, chain))
                        whole = 0;
                } else {
                    operator_names(ctx, s, buf.scratch, names, last_is_name, chain, depth, repeat);
                }
                while (pdf_array_len(ctx, names) > 0)
                    pdf_array_delete(ctx, names, pdf_array_len(ctx, names) - 1);
                last_is_name = 0;
            } else if (nest == 0) {
                last_is_name = 0;
            }
        }
        if (stm->error)
            whole = 0;
    }
    fz_always(ctx)
    {
        fz_drop_stream(ctx, stm);
        pdf_drop_obj(ctx, names);
        pdf_lexbuf_fin(ctx, &buf);
    }
    fz_catch(ctx)
    {
        if (strip_rethrowable(fz_caught(ctx)))
            fz_rethrow(ctx);
        whole = 0;
    }
    if (!whole)
        keep_chain(ctx, s, chain);
}

static void walk_names(fz_context* ctx, strip_state* s, pdf_obj* stream, res_chain* chain, int own, int depth,
                       int repeat)
{
    if (!pdf_is_stream(ctx, stream) && !pdf_is_array(ctx, stream))
        return;
    if (depth > STRIP_MAX_DEPTH) {
        s->incomplete = 1;
        return;
    }
    pdf_obj* key = pdf_resolve_indirect(ctx, stream);
    uint64_t hash = chain_hash(ctx, chain);
    if (walked_has(&s->walked, key, CHAIN_ANY) || walked_has(&s->walked, key, hash))
        return;
    /* Walked before with another chain: what draws a form along many paths
     * is walked once per path, within the budget. */
    int again = repeat || (own && map_get(&s->seen, key) >= 0);
    map_put(ctx, &s->seen, key, 1);
    /* A stream drawn inside itself is drawn no further. */
    if (pdf_mark_obj(ctx, stream))
        return;
    fz_try(ctx)
    {
        take_resources(ctx, s, chain->res, 0);
        scan_names(ctx, s, stream, chain, depth, again);
        /* A stream with resources of its own that found every name in them
         * names the same whatever draws it. */
        walked_add(ctx, &s->walked, key, own && !chain->passed ? CHAIN_ANY : hash);
    }
    fz_always(ctx) pdf_unmark_obj(ctx, stream);
    fz_catch(ctx) fz_rethrow(ctx);
}

static void walk_page_annotations(fz_context* ctx, strip_state* s, pdf_obj* page, res_chain* page_chain)
{
    pdf_obj *annots = pdf_dict_get(ctx, page, PDF_NAME(Annots));
    int n = pdf_array_len(ctx, annots);
    for (int i = 0; i < n; i++) {
        pdf_obj *annot = pdf_array_get(ctx, annots, i);
        /* A widget's appearance is made again from its fonts when the
         * field is edited. */
        int widget = pdf_name_eq(ctx, pdf_dict_get(ctx, annot, PDF_NAME(Subtype)), PDF_NAME(Widget));
        pdf_obj *ap = pdf_dict_get(ctx, annot, PDF_NAME(AP));
        pdf_obj *kinds[3] = {PDF_NAME(N), PDF_NAME(R), PDF_NAME(D)};
        for (int k = 0; k < 3; k++) {
            pdf_obj *app = pdf_dict_get(ctx, ap, kinds[k]);
            int states = pdf_is_stream(ctx, app) ? 1 : pdf_dict_len(ctx, app);
            for (int st = 0; st < states; st++) {
                pdf_obj *stream = pdf_is_stream(ctx, app) ? app : pdf_dict_get_val(ctx, app, st);
                if (!pdf_is_stream(ctx, stream))
                    continue;
                pdf_obj *res = pdf_dict_get(ctx, stream, PDF_NAME(Resources));
                /* Some readers draw an appearance without resources with
                 * the page's. */
                if (!pdf_is_dict(ctx, res))
                    keep_chain(ctx, s, page_chain);
                else if (widget)
                    take_resources(ctx, s, res, 1);
                else
                    walk_nested(ctx, s, stream, page_chain, 0, 0);
            }
        }
    }
}

/* Removes the names no content drew; default colour spaces are used by
 * every device colour, so they stay. */
static int remove_unused(fz_context *ctx, strip_state *s)
{
    int removed = 0;
    for (int i = 0; i < s->set_count; i++) {
        named_set *set = &s->sets[i];
        if (set->keep_all)
            continue;
        for (int k = pdf_dict_len(ctx, set->dict) - 1; k >= 0; k--) {
            pdf_obj *key = pdf_dict_get_key(ctx, set->dict, k);
            const char *name = pdf_to_name(ctx, key);
            if (pdf_dict_gets(ctx, set->used, name) || !strcmp(name, "DefaultRGB") || !strcmp(name, "DefaultGray")
                || !strcmp(name, "DefaultCMYK"))
                continue;
            pdf_dict_del(ctx, set->dict, key);
            removed++;
        }
    }
    return removed;
}

static int strip_resources(fz_context *ctx, pdf_document *doc, const volatile int *abort_flag)
{
    strip_state s;
    memset(&s, 0, sizeof s);
    s.doc = doc;
    s.abort_flag = abort_flag;
    s.repeat_left = STRIP_REPEAT_TOKENS;
    int removed = 0;
    fz_var(removed);
    fz_try(ctx)
    {
        pdf_obj *form = pdf_dict_getp(ctx, pdf_trailer(ctx, doc), "Root/AcroForm");
        take_resources(ctx, &s, pdf_dict_get(ctx, form, PDF_NAME(DR)), 1);
        int pages = pdf_count_pages(ctx, doc);
        for (int i = 0; i < pages && !s.incomplete; i++) {
            strip_check_abort(ctx, abort_flag);
            pdf_obj *page = pdf_lookup_page_obj(ctx, doc, i);
            res_chain page_chain = {pdf_dict_get_inheritable(ctx, page, PDF_NAME(Resources)), NULL, 0};
            if (!pdf_is_dict(ctx, page_chain.res))
                continue;
            walk_names(ctx, &s, pdf_dict_get(ctx, page, PDF_NAME(Contents)), &page_chain, 0, 0, 0);
            walk_page_annotations(ctx, &s, page, &page_chain);
        }
        /* Content the walk could not follow may use any name. */
        if (!s.incomplete)
            removed = remove_unused(ctx, &s);
    }
    fz_always(ctx)
    {
        for (int i = 0; i < s.set_count; i++) {
            pdf_drop_obj(ctx, s.sets[i].dict);
            pdf_drop_obj(ctx, s.sets[i].used);
        }
        fz_free(ctx, s.sets);
        map_free(ctx, &s.set_of);
        map_free(ctx, &s.seen);
        fz_free(ctx, s.walked.slots);
    }
    fz_catch(ctx) {
        if (strip_rethrowable(fz_caught(ctx)))
            fz_rethrow(ctx);
        removed = 0;
    }
    return removed;
}

/* ---- Page-piece private data --------------------------------------------- */

static int drop_piece_info(fz_context* ctx, pdf_obj* dict)
{
    /* MuPDF's name table has no PieceInfo. */
    if (!pdf_is_dict(ctx, dict) || !pdf_dict_gets(ctx, dict, "PieceInfo"))
        return 0;
    pdf_dict_dels(ctx, dict, "PieceInfo");
    return 1;
}

/* Object num's /PieceInfo when it is a form XObject; an object that does
 * not read counts as none. */
static int drop_form_piece_info(fz_context* ctx, pdf_document* doc, int num)
{
    pdf_obj* obj = NULL;
    int removed = 0;
    fz_var(obj);
    fz_var(removed);
    fz_try(ctx)
    {
        if (pdf_obj_num_is_stream(ctx, doc, num)) {
            obj = pdf_load_object(ctx, doc, num);
            if (pdf_name_eq(ctx, pdf_dict_get(ctx, obj, PDF_NAME(Subtype)), PDF_NAME(Form)))
                removed = drop_piece_info(ctx, obj);
        }
    }
    fz_always(ctx) pdf_drop_obj(ctx, obj);
    fz_catch(ctx)
    {
        if (strip_rethrowable(fz_caught(ctx)))
            fz_rethrow(ctx);
    }
    return removed;
}

int orvel_drop_private_data(fz_context* ctx, pdf_document* doc, const volatile int* abort_flag)
{
    int removed = 0;
    fz_var(removed);
    fz_try(ctx)
    {
        removed += drop_piece_info(ctx, pdf_dict_get(ctx, pdf_trailer(ctx, doc), PDF_NAME(Root)));
        const int pages = pdf_count_pages(ctx, doc);
        for (int i = 0; i < pages; ++i) {
            if (i % 4096 == 0)
                strip_check_abort(ctx, abort_flag);
            removed += drop_piece_info(ctx, pdf_lookup_page_obj(ctx, doc, i));
        }
    }
    fz_catch(ctx)
    {
        if (strip_rethrowable(fz_caught(ctx)))
            fz_rethrow(ctx);
    }
    /* Form XObjects, wherever they are drawn from: only stream objects can
     * be forms, and a page's is not found by walking the pages' resources
     * alone (a form drawn from an annotation or a pattern). */
    const int len = pdf_xref_len(ctx, doc);
    for (int num = 1; num < len; ++num) {
        if (num % 4096 == 0)
            strip_check_abort(ctx, abort_flag);
        removed += drop_form_piece_info(ctx, doc, num);
    }
    return removed;
}

int orvel_strip_unseen(fz_context *ctx, pdf_document *doc, const volatile int *abort_flag)
{
    int removed = 0;
    fz_var(removed);
    fz_try(ctx) {
        removed += drop_output_intents(ctx, doc);
        removed += drop_xfa(ctx, doc);
    }
    fz_catch(ctx) {
        if (strip_rethrowable(fz_caught(ctx)))
            fz_rethrow(ctx);
    }
    removed += strip_resources(ctx, doc, abort_flag);
    return removed;
}

/* ---- Identical objects --------------------------------------------------- */

enum { MERGE_MAX_DEPTH = 32, MERGE_PASSES = 6, MERGE_REPS = 8, MERGE_MAX_OBJECTS = 4000000, MERGE_CHUNK = 1 << 16 };

typedef struct merge_state {
    pdf_document *doc;
    int n;
    int *canon;            /* the object each number stands for now */
    unsigned char *kind;   /* 0: stays as it is, 1: object, 2: stream */
    uint64_t *data_hash;   /* streams: hash of the raw data */
    unsigned char *a, *b;  /* chunks for comparing stream data */
} merge_state;

static int find_canon(merge_state *m, int num)
{
    if (num <= 0 || num >= m->n)
        return num;
    while (m->canon[num] != num)
        num = m->canon[num];
    return num;
}

/* Objects whose identity matters: merging two would join pages, fields,
 * annotations, layers or tree nodes that must stay apart. */
static int must_stay(fz_context *ctx, pdf_obj *obj)
{
    if (!pdf_is_dict(ctx, obj))
        return 0;
    static const char *const keys[] = {"Parent", "Kids", "FT", "Rect", "P", "StructParent", "StructParents"};
    for (size_t i = 0; i < sizeof keys / sizeof keys[0]; i++)
        if (pdf_dict_gets(ctx, obj, keys[i]))
            return 1;
    pdf_obj *type = pdf_dict_get(ctx, obj, PDF_NAME(Type));
    if (!type)
        return 0;
    static const char *const types[] = {"Page", "Pages", "Catalog", "Annot", "ObjStm", "XRef", "Sig", "OCG", "OCMD",
        "StructElem", "StructTreeRoot", "MCR", "OBJR", "Outlines", "Encrypt", "DocTimeStamp"};
    const char *name = pdf_to_name(ctx, type);
    for (size_t i = 0; i < sizeof types / sizeof types[0]; i++)
        if (!strcmp(name, types[i]))
            return 1;
    return 0;
}

/* A hash of obj as it will be written, references by what they stand for;
 * *ok turns 0 when obj nests too deep to be compared. */
static uint64_t hash_obj(fz_context *ctx, merge_state *m, pdf_obj *obj, int depth, int skip_length, int *ok)
{
    if (depth > MERGE_MAX_DEPTH) {
        *ok = 0;
        return 0;
    }
    if (pdf_is_indirect(ctx, obj))
        return hash_mix64(0x11ull ^ ((uint64_t)(uint32_t)find_canon(m, pdf_to_num(ctx, obj)) << 8));
    if (!obj || pdf_is_null(ctx, obj))
        return 0x22;
    if (pdf_is_bool(ctx, obj))
        return hash_mix64(0x33ull + (uint64_t)pdf_to_bool(ctx, obj));
    if (pdf_is_int(ctx, obj))
        return hash_mix64(0x44ull ^ ((uint64_t)pdf_to_int64(ctx, obj) << 8));
    if (pdf_is_real(ctx, obj)) {
        float f = pdf_to_real(ctx, obj);
        uint32_t bits;
        memcpy(&bits, &f, sizeof bits);
        return hash_mix64(0x55ull ^ ((uint64_t)bits << 8));
    }
    if (pdf_is_name(ctx, obj)) {
        const char *s = pdf_to_name(ctx, obj);
        return hash_mix64(hash_fnv_bytes(0x66, (const unsigned char *)s, strlen(s)));
    }
    if (pdf_is_string(ctx, obj))
        return hash_mix64(hash_fnv_bytes(0x77, (const unsigned char *)pdf_to_str_buf(ctx, obj), pdf_to_str_len(ctx, obj)));
    if (pdf_is_array(ctx, obj)) {
        int n = pdf_array_len(ctx, obj);
        uint64_t h = hash_mix64(0x88ull ^ (uint64_t)n);
        for (int i = 0; i < n && *ok; i++)
            h = hash_mix64(h ^ hash_obj(ctx, m, pdf_array_get(ctx, obj, i), depth + 1, 0, ok));
        return h;
    }
    if (pdf_is_dict(ctx, obj)) {
        /* Key order does not matter: entries are summed. */
        int n = pdf_dict_len(ctx, obj), counted = 0;
        uint64_t sum = 0, mixed = 0;
        for (int i = 0; i < n && *ok; i++) {
            pdf_obj *key = pdf_dict_get_key(ctx, obj, i);
            if (skip_length && pdf_name_eq(ctx, key, PDF_NAME(Length)))
                continue;
            uint64_t e = hash_mix64(hash_obj(ctx, m, key, depth + 1, 0, ok) * 31u
                ^ hash_obj(ctx, m, pdf_dict_get_val(ctx, obj, i), depth + 1, 0, ok));
            sum += e;
            mixed ^= hash_mix64(e + 0x9e3779b97f4a7c15ull);
            counted++;
        }
        return hash_mix64(0x99ull ^ sum ^ (mixed << 1) ^ ((uint64_t)counted << 40));
    }
    *ok = 0;
    return 0;
}

static int same_obj(fz_context *ctx, merge_state *m, pdf_obj *a, pdf_obj *b, int depth, int skip_length)
{
    if (depth > MERGE_MAX_DEPTH)
        return 0;
    int ia = pdf_is_indirect(ctx, a), ib = pdf_is_indirect(ctx, b);
    if (ia || ib)
        return ia && ib && find_canon(m, pdf_to_num(ctx, a)) == find_canon(m, pdf_to_num(ctx, b));
    if (!a || pdf_is_null(ctx, a))
        return !b || pdf_is_null(ctx, b);
    if (pdf_is_bool(ctx, a))
        return pdf_is_bool(ctx, b) && pdf_to_bool(ctx, a) == pdf_to_bool(ctx, b);
    if (pdf_is_int(ctx, a))
        return pdf_is_int(ctx, b) && pdf_to_int64(ctx, a) == pdf_to_int64(ctx, b);
    if (pdf_is_real(ctx, a))
        return pdf_is_real(ctx, b) && pdf_to_real(ctx, a) == pdf_to_real(ctx, b);
    if (pdf_is_name(ctx, a))
        return pdf_is_name(ctx, b) && !strcmp(pdf_to_name(ctx, a), pdf_to_name(ctx, b));
    if (pdf_is_string(ctx, a))
        return pdf_is_string(ctx, b) && pdf_to_str_len(ctx, a) == pdf_to_str_len(ctx, b)
            && !memcmp(pdf_to_str_buf(ctx, a), pdf_to_str_buf(ctx, b), pdf_to_str_len(ctx, a));
    if (pdf_is_array(ctx, a)) {
        int n = pdf_array_len(ctx, a);
        if (!pdf_is_array(ctx, b) || pdf_array_len(ctx, b) != n)
            return 0;
        for (int i = 0; i < n; i++)
            if (!same_obj(ctx, m, pdf_array_get(ctx, a, i), pdf_array_get(ctx, b, i), depth + 1, 0))
                return 0;
        return 1;
    }
    if (pdf_is_dict(ctx, a)) {
        if (!pdf_is_dict(ctx, b))
            return 0;
        int na = pdf_dict_len(ctx, a), nb = pdf_dict_len(ctx, b), counted = 0;
        for (int i = 0; i < na; i++) {
            pdf_obj *key = pdf_dict_get_key(ctx, a, i);
            if (skip_length && pdf_name_eq(ctx, key, PDF_NAME(Length)))
                continue;
            pdf_obj *other = pdf_dict_get(ctx, b, key);
            if (!other || !same_obj(ctx, m, pdf_dict_get_val(ctx, a, i), other, depth + 1, 0))
                return 0;
            counted++;
        }
        if (skip_length && pdf_dict_get(ctx, b, PDF_NAME(Length)))
            nb--;
        return counted == nb;
    }
    return 0;
}

static uint64_t stream_data_hash(fz_context *ctx, merge_state *m, int num, const volatile int *abort_flag)
{
    fz_stream *stm = pdf_open_raw_stream_number(ctx, m->doc, num);
    uint64_t h = 1469598103934665603ull;
    fz_var(h);
    fz_try(ctx) {
        size_t got;
        while ((got = fz_read(ctx, stm, m->a, MERGE_CHUNK)) > 0) {
            strip_check_abort(ctx, abort_flag);
            h = hash_fnv_bytes(h, m->a, got);
        }
    }
    fz_always(ctx)
        fz_drop_stream(ctx, stm);
    fz_catch(ctx)
        fz_rethrow(ctx);
    return hash_mix64(h);
}

static int same_data(fz_context *ctx, merge_state *m, int x, int y)
{
    fz_stream *sx = NULL, *sy = NULL;
    int same = 1;
    fz_var(sx);
    fz_var(sy);
    fz_var(same);
    fz_try(ctx) {
        sx = pdf_open_raw_stream_number(ctx, m->doc, x);
        sy = pdf_open_raw_stream_number(ctx, m->doc, y);
        for (;;) {
            size_t gx = fz_read(ctx, sx, m->a, MERGE_CHUNK), gy = fz_read(ctx, sy, m->b, MERGE_CHUNK);
            if (gx != gy || memcmp(m->a, m->b, gx)) {
                same = 0;
                break;
            }
            if (gx == 0)
                break;
        }
    }
    fz_always(ctx) {
        fz_drop_stream(ctx, sx);
        fz_drop_stream(ctx, sy);
    }
    fz_catch(ctx)
        fz_rethrow(ctx);
    return same;
}

/* The object of num as loaded, or NULL when it does not load. */
static pdf_obj *loaded(fz_context *ctx, merge_state *m, int num)
{
    pdf_obj *obj = NULL;
    fz_var(obj);
    fz_try(ctx)
        obj = pdf_load_object(ctx, m->doc, num);
    fz_catch(ctx) {
        if (strip_rethrowable(fz_caught(ctx)))
            fz_rethrow(ctx);
        obj = NULL;
    }
    return obj;
}

static int same_object(fz_context *ctx, merge_state *m, int x, int y)
{
    if (m->kind[x] != m->kind[y])
        return 0;
    if (m->kind[x] == 2 && m->data_hash[x] != m->data_hash[y])
        return 0;
    pdf_obj *a = NULL, *b = NULL;
    int same = 0;
    fz_var(a);
    fz_var(b);
    fz_var(same);
    fz_try(ctx) {
        a = loaded(ctx, m, x);
        b = loaded(ctx, m, y);
        same = a && b && same_obj(ctx, m, a, b, 0, m->kind[x] == 2);
        if (same && m->kind[x] == 2)
            same = same_data(ctx, m, x, y);
    }
    fz_always(ctx) {
        pdf_drop_obj(ctx, a);
        pdf_drop_obj(ctx, b);
    }
    fz_catch(ctx) {
        if (strip_rethrowable(fz_caught(ctx)))
            fz_rethrow(ctx);
        same = 0;
    }
    return same;
}

typedef struct hashed_num {
    uint64_t hash;
    int num;
} hashed_num;

static int by_hash(const void *x, const void *y)
{
    const hashed_num *a = (const hashed_num *)x, *b = (const hashed_num *)y;
    if (a->hash != b->hash)
        return a->hash < b->hash ? -1 : 1;
    return (a->num > b->num) - (a->num < b->num);
}

/* Which objects may merge, and the hash of each stream's data. */
static void classify(fz_context *ctx, merge_state *m, const volatile int *abort_flag)
{
    pdf_obj *trailer = pdf_trailer(ctx, m->doc);
    int reserved[3] = {pdf_to_num(ctx, pdf_dict_get(ctx, trailer, PDF_NAME(Root))),
        pdf_to_num(ctx, pdf_dict_get(ctx, trailer, PDF_NAME(Info))),
        pdf_to_num(ctx, pdf_dict_get(ctx, trailer, PDF_NAME(Encrypt)))};
    for (int num = 1; num < m->n; num++) {
        if ((num & 1023) == 0)
            strip_check_abort(ctx, abort_flag);
        if (num == reserved[0] || num == reserved[1] || num == reserved[2])
            continue;
        pdf_xref_entry *entry = pdf_get_xref_entry_no_null(ctx, m->doc, num);
        if (!entry || (entry->type != 'n' && entry->type != 'o'))
            continue;
        pdf_obj *obj = loaded(ctx, m, num);
        if (!obj)
            continue;
        int stay = 0, stream = 0;
        fz_var(stay);
        fz_var(stream);
        fz_try(ctx) {
            stay = pdf_is_null(ctx, obj) || must_stay(ctx, obj);
            stream = !stay && pdf_obj_num_is_stream(ctx, m->doc, num);
            /* The stored length for now: only streams of equal length are read. */
            if (stream)
                m->data_hash[num] = (uint64_t)pdf_to_int64(ctx, pdf_dict_get(ctx, obj, PDF_NAME(Length)));
        }
        fz_always(ctx)
            pdf_drop_obj(ctx, obj);
        fz_catch(ctx) {
            if (strip_rethrowable(fz_caught(ctx)))
                fz_rethrow(ctx);
            stay = 1;
        }
        if (!stay)
            m->kind[num] = stream ? 2 : 1;
    }
}

/* Streams whose stored length no other stream shares cannot merge and are
 * left out; the others get the hash of their data. */
static void hash_streams(fz_context *ctx, merge_state *m, hashed_num *list, const volatile int *abort_flag)
{
    int count = 0;
    for (int num = 1; num < m->n; num++)
        if (m->kind[num] == 2) {
            list[count].hash = m->data_hash[num];
            list[count].num = num;
            count++;
        }
    qsort(list, (size_t)count, sizeof *list, by_hash);
    for (int i = 0; i < count;) {
        int j = i;
        while (j < count && list[j].hash == list[i].hash)
            j++;
        for (int k = i; k < j; k++) {
            int num = list[k].num;
            m->data_hash[num] = 0;
            if (j - i < 2) {
                m->kind[num] = 0;
                continue;
            }
            uint64_t h = 0;
            int ok = 1;
            fz_var(h);
            fz_var(ok);
            fz_try(ctx)
                h = stream_data_hash(ctx, m, num, abort_flag);
            fz_catch(ctx) {
                if (strip_rethrowable(fz_caught(ctx)))
                    fz_rethrow(ctx);
                ok = 0;
            }
            if (ok)
                m->data_hash[num] = h;
            else
                m->kind[num] = 0;
        }
        i = j;
    }
}

/* One round of merging over the objects that still stand for themselves;
 * returns how many merged. References to objects merged in an earlier round
 * hash as their first copy, so nested duplicates merge round by round. */
static int merge_round(fz_context *ctx, merge_state *m, hashed_num *list, const volatile int *abort_flag)
{
    int count = 0;
    fz_var(count);
    for (int num = 1; num < m->n; num++) {
        if (!m->kind[num] || m->canon[num] != num)
            continue;
        pdf_obj *obj = loaded(ctx, m, num);
        if (!obj)
            continue;
        int ok = 1;
        uint64_t h = 0;
        fz_var(h);
        fz_var(ok);
        fz_try(ctx)
            h = hash_obj(ctx, m, obj, 0, m->kind[num] == 2, &ok);
        fz_always(ctx)
            pdf_drop_obj(ctx, obj);
        fz_catch(ctx)
            fz_rethrow(ctx);
        if (!ok)
            continue;
        list[count].hash = hash_mix64(h ^ m->data_hash[num] ^ m->kind[num]);
        list[count].num = num;
        count++;
    }
    qsort(list, (size_t)count, sizeof *list, by_hash);
    int merged = 0;
    for (int i = 0; i < count;) {
        int j = i;
        while (j < count && list[j].hash == list[i].hash)
            j++;
        int reps[MERGE_REPS], nreps = 0;
        for (int k = i; k < j; k++) {
            strip_check_abort(ctx, abort_flag);
            int num = list[k].num, found = 0;
            for (int r = 0; r < nreps && !found; r++) {
                if (same_object(ctx, m, reps[r], num)) {
                    m->canon[num] = reps[r];
                    merged++;
                    found = 1;
                }
            }
            if (!found && nreps < MERGE_REPS)
                reps[nreps++] = num;
        }
        i = j;
    }
    return merged;
}

/* Points the references inside obj (direct parts only) at first copies. */
static void repoint(fz_context *ctx, merge_state *m, pdf_obj *obj, int depth)
{
    if (depth > MERGE_MAX_DEPTH || pdf_is_indirect(ctx, obj))
        return;
    if (pdf_is_array(ctx, obj)) {
        int n = pdf_array_len(ctx, obj);
        for (int i = 0; i < n; i++) {
            pdf_obj *item = pdf_array_get(ctx, obj, i);
            if (pdf_is_indirect(ctx, item)) {
                int num = pdf_to_num(ctx, item), to = find_canon(m, num);
                if (to != num)
                    pdf_array_put_drop(ctx, obj, i, pdf_new_indirect(ctx, m->doc, to, 0));
            } else {
                repoint(ctx, m, item, depth + 1);
            }
        }
    } else if (pdf_is_dict(ctx, obj)) {
        int n = pdf_dict_len(ctx, obj);
        for (int i = 0; i < n; i++) {
            pdf_obj *val = pdf_dict_get_val(ctx, obj, i);
            if (pdf_is_indirect(ctx, val)) {
                int num = pdf_to_num(ctx, val), to = find_canon(m, num);
                if (to != num)
                    pdf_dict_put_drop(ctx, obj, pdf_dict_get_key(ctx, obj, i), pdf_new_indirect(ctx, m->doc, to, 0));
            } else {
                repoint(ctx, m, val, depth + 1);
            }
        }
    }
}

static int share_page_resources(fz_context *ctx, merge_state *m, const volatile int *abort_flag);
static void repoint_all(fz_context *ctx, merge_state *m);

static int merge_all(fz_context *ctx, merge_state *m, const volatile int *abort_flag)
{
    classify(ctx, m, abort_flag);
    hashed_num *list = fz_malloc_array(ctx, m->n, hashed_num);
    int merged = 0;
    fz_try(ctx) {
        hash_streams(ctx, m, list, abort_flag);
        for (int pass = 0; pass < MERGE_PASSES; pass++) {
            int round = merge_round(ctx, m, list, abort_flag);
            merged += round;
            if (!round)
                break;
        }
    }
    fz_always(ctx)
        fz_free(ctx, list);
    fz_catch(ctx)
        fz_rethrow(ctx);
    if (merged)
        repoint_all(ctx, m);
    return merged + share_page_resources(ctx, m, abort_flag);
}

/* About how many bytes obj takes written out, up to limit. */
static size_t written_size(fz_context *ctx, pdf_obj *obj, size_t limit, int depth)
{
    if (pdf_is_indirect(ctx, obj))
        return 8;
    if (pdf_is_name(ctx, obj))
        return strlen(pdf_to_name(ctx, obj)) + 2;
    if (pdf_is_string(ctx, obj))
        return pdf_to_str_len(ctx, obj) + 2;
    size_t size = 2;
    if (depth > MERGE_MAX_DEPTH)
        return size;
    if (pdf_is_array(ctx, obj)) {
        int n = pdf_array_len(ctx, obj);
        for (int i = 0; i < n && size < limit; i++)
            size += written_size(ctx, pdf_array_get(ctx, obj, i), limit, depth + 1) + 1;
    } else if (pdf_is_dict(ctx, obj)) {
        int n = pdf_dict_len(ctx, obj);
        for (int i = 0; i < n && size < limit; i++)
            size += written_size(ctx, pdf_dict_get_key(ctx, obj, i), limit, depth + 1)
                + written_size(ctx, pdf_dict_get_val(ctx, obj, i), limit, depth + 1) + 1;
    } else {
        size += 4;
    }
    return size;
}

/* Below this, resources written out per page cost less in compressed object
 * streams than the objects and references sharing would add. */
enum { SHARED_RESOURCES_MIN_BYTES = 1024 };

/* Pages that carry the same large resources written out in each page
 * dictionary share one object of them. Runs after merging, so references inside them
 * already point at first copies. */
static int share_page_resources(fz_context *ctx, merge_state *m, const volatile int *abort_flag)
{
    int pages = pdf_count_pages(ctx, m->doc), count = 0, shared = 0;
    if (pages < 2)
        return 0;
    hashed_num *list = fz_malloc_array(ctx, pages, hashed_num);
    fz_var(shared);
    fz_try(ctx) {
        for (int i = 0; i < pages; i++) {
            if ((i & 255) == 0)
                strip_check_abort(ctx, abort_flag);
            pdf_obj *res = pdf_dict_get(ctx, pdf_lookup_page_obj(ctx, m->doc, i), PDF_NAME(Resources));
            if (!res || pdf_is_indirect(ctx, res) || !pdf_is_dict(ctx, res)
                || written_size(ctx, res, SHARED_RESOURCES_MIN_BYTES, 0) < SHARED_RESOURCES_MIN_BYTES)
                continue;
            int ok = 1;
            uint64_t h = hash_obj(ctx, m, res, 0, 0, &ok);
            if (!ok)
                continue;
            list[count].hash = h;
            list[count].num = i;
            count++;
        }
        qsort(list, (size_t)count, sizeof *list, by_hash);
        for (int i = 0; i < count;) {
            int j = i;
            while (j < count && list[j].hash == list[i].hash)
                j++;
            pdf_obj *first = pdf_lookup_page_obj(ctx, m->doc, list[i].num);
            pdf_obj *model = pdf_keep_obj(ctx, pdf_dict_get(ctx, first, PDF_NAME(Resources)));
            pdf_obj *ref = NULL;
            fz_var(ref);
            fz_try(ctx) {
                for (int k = i + 1; k < j; k++) {
                    pdf_obj *page = pdf_lookup_page_obj(ctx, m->doc, list[k].num);
                    pdf_obj *res = pdf_dict_get(ctx, page, PDF_NAME(Resources));
                    if (!same_obj(ctx, m, model, res, 0, 0))
                        continue;
                    if (!ref) {
                        ref = pdf_add_object_drop(ctx, m->doc, pdf_deep_copy_obj(ctx, model));
                        pdf_dict_put(ctx, first, PDF_NAME(Resources), ref);
                    }
                    pdf_dict_put(ctx, page, PDF_NAME(Resources), ref);
                    shared++;
                }
            }
            fz_always(ctx) {
                pdf_drop_obj(ctx, ref);
                pdf_drop_obj(ctx, model);
            }
            fz_catch(ctx)
                fz_rethrow(ctx);
            i = j;
        }
    }
    fz_always(ctx)
        fz_free(ctx, list);
    fz_catch(ctx)
        fz_rethrow(ctx);
    return shared;
}

static void repoint_all(fz_context *ctx, merge_state *m)
{
    repoint(ctx, m, pdf_trailer(ctx, m->doc), 0);
    int num;
    fz_var(num);
    for (num = 1; num < m->n; num++) {
        if (m->kind[num] && m->canon[num] != num)
            continue;
        pdf_xref_entry *entry = pdf_get_xref_entry_no_null(ctx, m->doc, num);
        if (!entry || (entry->type != 'n' && entry->type != 'o'))
            continue;
        pdf_obj *obj = loaded(ctx, m, num);
        fz_try(ctx)
            repoint(ctx, m, obj, 0);
        fz_always(ctx)
            pdf_drop_obj(ctx, obj);
        fz_catch(ctx)
            fz_rethrow(ctx);
    }
}

int orvel_merge_duplicates(fz_context *ctx, pdf_document *doc, const volatile int *abort_flag)
{
    merge_state m;
    memset(&m, 0, sizeof m);
    m.doc = doc;
    m.n = pdf_xref_len(ctx, doc);
    if (m.n <= 2 || m.n > MERGE_MAX_OBJECTS)
        return 0;
    int merged = 0;
    fz_var(merged);
    fz_try(ctx) {
        m.canon = fz_malloc_array(ctx, m.n, int);
        for (int i = 0; i < m.n; i++)
            m.canon[i] = i;
        m.kind = fz_calloc(ctx, (size_t)m.n, 1);
        m.data_hash = fz_calloc(ctx, (size_t)m.n, sizeof *m.data_hash);
        m.a = fz_malloc(ctx, MERGE_CHUNK);
        m.b = fz_malloc(ctx, MERGE_CHUNK);
        merged = merge_all(ctx, &m, abort_flag);
    }
    fz_always(ctx) {
        fz_free(ctx, m.canon);
        fz_free(ctx, m.kind);
        fz_free(ctx, m.data_hash);
        fz_free(ctx, m.a);
        fz_free(ctx, m.b);
    }
    fz_catch(ctx) {
        if (strip_rethrowable(fz_caught(ctx)))
            fz_rethrow(ctx);
        merged = 0;
    }
    return merged;
}
