#include "convert/font_subset.h"

#include "convert/content_walk.h"
#include "convert/type1_cff.h"

#include <hb-subset.h>
#include <hb.h>
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

enum { MAX_DEPTH = 24, MAX_SAVED = 64, GLYPH_SPACE = 65536 };

/* One embedded font program. */
typedef struct font_file {
    int num;
    int opentype; /* FontFile3 /OpenType rather than FontFile2 */
    int cff;      /* FontFile3 /Type1C or /CIDFontType0C: a bare CFF program */
    int type1;    /* FontFile: a Type 1 program, rewritten as CFF */
    int blocked;  /* must stay whole */
    /* Kept whole for the interactive form. */
    int form;
    int used;
    unsigned char *gids; /* bit set over GLYPH_SPACE */
    int changed;
    int keep_hinting; /* subset again with the hinting kept: some fonts build their glyphs with it */
    int pending;      /* changed in this round and not yet checked */
    int failed;       /* the subset drew differently and was put back */
    fz_buffer *raw;      /* the program as stored, to put back */
    pdf_obj *filter, *parms, *length1, *length2, *length3;
    pdf_obj *descriptors[8]; /* Type 1: descriptors moved to FontFile3 */
    int descriptor_count;
} font_file;

/* One font dictionary that draws text, with the codes it draws. */
typedef struct font_use {
    pdf_obj *dict;
    int file; /* index into files, -1 for fonts not subset */
    pdf_font_desc *desc;
    unsigned char *cids;
    unsigned char* codes[2]; /* the one- and two-byte codes drawn, for the ToUnicode map */
    int long_codes; /* a code of more bytes: the map stays whole */
    int *check_gid;
    fz_rect *check_box;
    int checks;
} font_use;

typedef struct subset_state {
    pdf_document *doc;
    const volatile int *abort_flag;
    font_file *files;
    int file_count, file_cap;
    font_use *uses;
    int use_count, use_cap;
    int give_up; /* the walk could not follow the content: subset nothing */
} subset_state;

typedef struct collect_proc {
    orvel_content_walker walker;
    subset_state *s;
    int current;
    int saved[MAX_SAVED];
    int top;
} collect_proc;

/* The text state a nested stream starts from and hands back. */
typedef struct text_state {
    int current;
    int top;
} text_state;

static void check_abort(fz_context *ctx, const volatile int *abort_flag)
{
    if (abort_flag && *abort_flag)
        fz_throw(ctx, FZ_ERROR_ABORT, "cancelled");
}

static void set_bit(unsigned char *bits, int i)
{
    if (i >= 0 && i < GLYPH_SPACE)
        bits[i >> 3] |= (unsigned char)(1u << (i & 7));
}

static int get_bit(const unsigned char *bits, int i)
{
    return i >= 0 && i < GLYPH_SPACE && (bits[i >> 3] >> (i & 7)) & 1;
}

/* The first set bit at from or after it, GLYPH_SPACE when none: the sets
 * are sparse, and a walk bit by bit over all of them took a sixth of the
 * subsetting. */
static int next_bit(const unsigned char* bits, int from)
{
    int i = from < 0 ? 0 : from;
    while (i < GLYPH_SPACE) {
        unsigned int byte = bits[i >> 3] >> (i & 7);
        if (byte) {
            while (!(byte & 1)) {
                byte >>= 1;
                i++;
            }
            return i;
        }
        i = (i | 7) + 1;
        /* Whole words of nothing at a time. */
        while (i + 64 <= GLYPH_SPACE) {
            uint64_t word;
            memcpy(&word, bits + (i >> 3), sizeof word);
            if (word)
                break;
            i += 64;
        }
    }
    return GLYPH_SPACE;
}

/* The font program stream of a font dictionary and whether we may subset
 * its kind; NULL for Type 3 and fonts not embedded. */
static pdf_obj *program_of(fz_context *ctx, pdf_obj *font, int *opentype, int *cff, int *type1)
{
    *type1 = 0;
    pdf_obj *subtype = pdf_dict_get(ctx, font, PDF_NAME(Subtype));
    if (pdf_name_eq(ctx, subtype, PDF_NAME(Type0)))
        font = pdf_array_get(ctx, pdf_dict_get(ctx, font, PDF_NAME(DescendantFonts)), 0);
    else if (pdf_name_eq(ctx, subtype, PDF_NAME(Type3)))
        return NULL;
    pdf_obj *descriptor = pdf_dict_get(ctx, font, PDF_NAME(FontDescriptor));
    pdf_obj *ff2 = pdf_dict_get(ctx, descriptor, PDF_NAME(FontFile2));
    *opentype = *cff = 0;
    if (pdf_is_stream(ctx, ff2) && pdf_is_indirect(ctx, ff2))
        return ff2;
    pdf_obj *ff3 = pdf_dict_get(ctx, descriptor, PDF_NAME(FontFile3));
    if (!pdf_is_stream(ctx, ff3) || !pdf_is_indirect(ctx, ff3))
        return NULL;
    pdf_obj *kind = pdf_dict_get(ctx, ff3, PDF_NAME(Subtype));
    if (pdf_name_eq(ctx, kind, PDF_NAME(OpenType))) {
        *opentype = 1;
        return ff3;
    }
    if (pdf_name_eq(ctx, kind, PDF_NAME(Type1C)) || pdf_name_eq(ctx, kind, PDF_NAME(CIDFontType0C))) {
        *cff = 1;
        return ff3;
    }
    return NULL;
}

/* A simple Type 1 font's program (FontFile), which becomes CFF. */
static pdf_obj *type1_program_of(fz_context *ctx, pdf_obj *font)
{
    if (!pdf_name_eq(ctx, pdf_dict_get(ctx, font, PDF_NAME(Subtype)), PDF_NAME(Type1)))
        return NULL;
    pdf_obj *descriptor = pdf_dict_get(ctx, font, PDF_NAME(FontDescriptor));
    if (pdf_dict_get(ctx, descriptor, PDF_NAME(FontFile2)) || pdf_dict_get(ctx, descriptor, PDF_NAME(FontFile3)))
        return NULL;
    pdf_obj *ff = pdf_dict_get(ctx, descriptor, PDF_NAME(FontFile));
    return pdf_is_stream(ctx, ff) && pdf_is_indirect(ctx, ff) ? ff : NULL;
}

static int file_index(fz_context *ctx, subset_state *s, pdf_obj *font)
{
    int opentype = 0, cff = 0, type1 = 0;
    pdf_obj *program = program_of(ctx, font, &opentype, &cff, &type1);
    if (!program) {
        program = type1_program_of(ctx, font);
        type1 = program != NULL;
    }
    if (!program)
        return -1;
    int num = pdf_to_num(ctx, program);
    for (int i = 0; i < s->file_count; i++)
        if (s->files[i].num == num)
            return i;
    if (s->file_count == s->file_cap) {
        int cap = s->file_cap ? s->file_cap * 2 : 16;
        s->files = fz_realloc_array(ctx, s->files, cap, font_file);
        s->file_cap = cap;
    }
    font_file *f = &s->files[s->file_count];
    memset(f, 0, sizeof(*f));
    f->num = num;
    f->opentype = opentype;
    f->cff = cff;
    f->type1 = type1;
    f->gids = fz_calloc(ctx, GLYPH_SPACE / 8, 1);
    set_bit(f->gids, 0);
    return s->file_count++;
}

static void block_font(fz_context* ctx, subset_state* s, pdf_obj* font, int form)
{
    int i = file_index(ctx, s, font);
    if (i >= 0) {
        s->files[i].blocked = 1;
        s->files[i].form |= form;
    }
}

/* Keeps whole every font a resource dictionary (and its forms) offers;
 * form: for the interactive form's sake. */
static void block_resources(fz_context* ctx, subset_state* s, pdf_obj* res, int form, int depth)
{
    if (!pdf_is_dict(ctx, res) || depth > MAX_DEPTH || pdf_mark_obj(ctx, res))
        return;
    fz_try(ctx) {
        pdf_obj *fonts = pdf_dict_get(ctx, res, PDF_NAME(Font));
        int n = pdf_dict_len(ctx, fonts);
        for (int i = 0; i < n; i++) {
            pdf_obj *font = pdf_dict_get_val(ctx, fonts, i);
            block_font(ctx, s, font, form);
            /* Type 3 glyphs draw with their own resources. */
            block_resources(ctx, s, pdf_dict_get(ctx, font, PDF_NAME(Resources)), form, depth + 1);
        }
        pdf_obj *xobjs = pdf_dict_get(ctx, res, PDF_NAME(XObject));
        n = pdf_dict_len(ctx, xobjs);
        for (int i = 0; i < n; i++)
            block_resources(ctx, s, pdf_dict_get(ctx, pdf_dict_get_val(ctx, xobjs, i), PDF_NAME(Resources)), form,
                            depth + 1);
    }
    fz_always(ctx)
        pdf_unmark_obj(ctx, res);
    fz_catch(ctx)
        fz_rethrow(ctx);
}

static int use_index(fz_context *ctx, subset_state *s, pdf_obj *dict, pdf_font_desc *desc)
{
    pdf_obj *resolved = pdf_resolve_indirect(ctx, dict);
    for (int i = 0; i < s->use_count; i++)
        if (s->uses[i].dict == resolved)
            return s->uses[i].desc == desc ? i : -2;
    if (s->use_count == s->use_cap) {
        int cap = s->use_cap ? s->use_cap * 2 : 16;
        s->uses = fz_realloc_array(ctx, s->uses, cap, font_use);
        s->use_cap = cap;
    }
    font_use *u = &s->uses[s->use_count];
    memset(u, 0, sizeof(*u));
    u->file = file_index(ctx, s, resolved);
    u->dict = pdf_keep_obj(ctx, resolved);
    u->desc = pdf_keep_font(ctx, desc);
    s->use_count++;
    if (u->file >= 0) {
        u->cids = fz_calloc(ctx, GLYPH_SPACE / 8, 1);
        u->codes[0] = fz_calloc(ctx, GLYPH_SPACE / 8, 1);
        u->codes[1] = fz_calloc(ctx, GLYPH_SPACE / 8, 1);
    }
    if (desc->font && desc->font->t3procs) {
        /* Glyphs of a Type 3 font may draw with other fonts. */
        block_resources(ctx, s, pdf_dict_get(ctx, resolved, PDF_NAME(Resources)), 0, 0);
    }
    return s->use_count - 1;
}

static void proc_Tf(fz_context *ctx, pdf_processor *proc, const char *name, pdf_font_desc *font, float size)
{
    collect_proc *p = (collect_proc *)proc;
    (void)size;
    p->current = -1;
    pdf_obj *dict = pdf_dict_gets(ctx, pdf_dict_get(ctx, p->walker.res, PDF_NAME(Font)), name);
    if (!font || !pdf_is_dict(ctx, dict))
        return;
    p->current = use_index(ctx, p->s, dict, font);
    if (p->current == -2) {
        /* MuPDF loaded this dictionary twice: its codes cannot be tied to
         * one decoding, so leave the font whole. */
        block_font(ctx, p->s, dict, 0);
        p->current = -1;
    }
}

/* Decodes codes to glyphs exactly as MuPDF's text showing does. */
static void show(fz_context *ctx, collect_proc *p, unsigned char *str, size_t len)
{
    if (p->current < 0)
        return;
    font_use *u = &p->s->uses[p->current];
    if (u->file < 0)
        return;
    font_file *f = &p->s->files[u->file];
    pdf_font_desc *desc = u->desc;
    unsigned char *end = str + len;
    f->used = 1;
    while (str < end) {
        unsigned int cpt;
        int w = pdf_decode_cmap(desc->encoding, str, end, &cpt);
        if (w <= 0)
            break;
        str += w;
        if (w <= 2)
            set_bit(u->codes[w - 1], (int)cpt);
        else
            u->long_codes = 1;
        int cid = pdf_lookup_cmap(desc->encoding, (int)cpt);
        if (cid < 0)
            continue;
        if (cid >= GLYPH_SPACE) {
            f->blocked = 1;
            continue;
        }
        set_bit(u->cids, cid);
        int gid = pdf_font_cid_to_gid(ctx, desc, cid);
        if (gid >= GLYPH_SPACE)
            f->blocked = 1;
        set_bit(f->gids, gid);
    }
}

static void proc_Tj(fz_context *ctx, pdf_processor *proc, char *str, size_t len)
{
    show(ctx, (collect_proc *)proc, (unsigned char *)str, len);
}

static void proc_squote(fz_context *ctx, pdf_processor *proc, char *str, size_t len)
{
    show(ctx, (collect_proc *)proc, (unsigned char *)str, len);
}

static void proc_dquote(fz_context *ctx, pdf_processor *proc, float aw, float ac, char *str, size_t len)
{
    (void)aw, (void)ac;
    show(ctx, (collect_proc *)proc, (unsigned char *)str, len);
}

static void proc_TJ(fz_context *ctx, pdf_processor *proc, pdf_obj *array)
{
    int n = pdf_array_len(ctx, array);
    for (int i = 0; i < n; i++) {
        pdf_obj *item = pdf_array_get(ctx, array, i);
        if (pdf_is_string(ctx, item))
            show(ctx, (collect_proc *)proc, (unsigned char *)pdf_to_str_buf(ctx, item), pdf_to_str_len(ctx, item));
    }
}

static void proc_q(fz_context *ctx, pdf_processor *proc)
{
    collect_proc *p = (collect_proc *)proc;
    (void)ctx;
    if (p->top < MAX_SAVED)
        p->saved[p->top] = p->current;
    else
        p->walker.incomplete = 1;
    p->top++;
}

static void proc_Q(fz_context *ctx, pdf_processor *proc)
{
    collect_proc *p = (collect_proc *)proc;
    (void)ctx;
    if (p->top <= 0)
        return;
    p->top--;
    if (p->top < MAX_SAVED)
        p->current = p->saved[p->top];
}

static void restore_text_state(fz_context *ctx, orvel_content_walker *w, void *saved)
{
    collect_proc *p = (collect_proc *)w;
    const text_state *t = (const text_state *)saved;
    (void)ctx;
    p->current = t->current;
    p->top = t->top;
}

/* Runs one nested content stream with its resources; the text state is the
 * stream's own (a form starts from its caller's, which we keep). */
static void walk_stream(fz_context *ctx, collect_proc *p, pdf_obj *stream, pdf_obj *res)
{
    text_state saved = {p->current, p->top};
    orvel_walk_stream(ctx, &p->walker, stream, res, restore_text_state, &saved);
}

static void proc_Do_form(fz_context *ctx, pdf_processor *proc, const char *name, pdf_obj *form, pdf_obj *page_res)
{
    collect_proc *p = (collect_proc *)proc;
    (void)name, (void)page_res;
    pdf_obj *res = pdf_dict_get(ctx, form, PDF_NAME(Resources));
    walk_stream(ctx, p, form, res ? res : p->walker.res);
}

static void proc_pattern(fz_context *ctx, pdf_processor *proc, const char *name, pdf_pattern *pat, int n, float *color)
{
    collect_proc *p = (collect_proc *)proc;
    (void)name, (void)n, (void)color;
    if (pat && pat->contents)
        walk_stream(ctx, p, pat->contents, pat->resources ? pat->resources : p->walker.res);
}

static void proc_gs_SMask(fz_context *ctx, pdf_processor *proc, pdf_obj *smask, pdf_obj *page_res, float *bc, int luminosity)
{
    collect_proc *p = (collect_proc *)proc;
    (void)page_res, (void)bc, (void)luminosity;
    pdf_obj *group = pdf_dict_get(ctx, smask, PDF_NAME(G));
    if (pdf_is_stream(ctx, group)) {
        pdf_obj *res = pdf_dict_get(ctx, group, PDF_NAME(Resources));
        walk_stream(ctx, p, group, res ? res : p->walker.res);
    }
}

static void start_text_state(fz_context *ctx, orvel_content_walker *w)
{
    collect_proc *p = (collect_proc *)w;
    (void)ctx;
    p->current = -1;
    p->top = 0;
}

static void walk_appearance(fz_context *ctx, orvel_content_walker *w, pdf_obj *annot, pdf_obj *app)
{
    collect_proc *p = (collect_proc *)w;
    int widget = pdf_name_eq(ctx, pdf_dict_get(ctx, annot, PDF_NAME(Subtype)), PDF_NAME(Widget));
    pdf_obj *res = pdf_dict_get(ctx, app, PDF_NAME(Resources));
    if (widget)
        block_resources(ctx, p->s, res, 1, 0);
    else
        walk_stream(ctx, p, app, res);
}

static void collect(fz_context *ctx, subset_state *s)
{
    pdf_obj *form = pdf_dict_getp(ctx, pdf_trailer(ctx, s->doc), "Root/AcroForm");
    block_resources(ctx, s, pdf_dict_get(ctx, form, PDF_NAME(DR)), 1, 0);
    collect_proc *p = (collect_proc *)orvel_new_content_walker(ctx, sizeof(collect_proc), s->doc);
    p->walker.super.op_Tf = proc_Tf;
    p->walker.super.op_Tj = proc_Tj;
    p->walker.super.op_TJ = proc_TJ;
    p->walker.super.op_squote = proc_squote;
    p->walker.super.op_dquote = proc_dquote;
    p->walker.super.op_q = proc_q;
    p->walker.super.op_Q = proc_Q;
    p->walker.super.op_Do_form = proc_Do_form;
    p->walker.super.op_sc_pattern = proc_pattern;
    p->walker.super.op_SC_pattern = proc_pattern;
    p->walker.super.op_gs_SMask = proc_gs_SMask;
    /* No usage: content of every optional layer counts, shown or not. */
    p->walker.super.usage = NULL;
    p->walker.max_depth = MAX_DEPTH;
    p->walker.must_see_all = 1;
    p->walker.start = start_text_state;
    p->walker.appearance = walk_appearance;
    p->s = s;
    fz_try(ctx) {
        orvel_walk_pages(ctx, &p->walker, s->abort_flag);
        if (p->walker.incomplete)
            s->give_up = 1;
    }
    fz_always(ctx)
        pdf_drop_processor(ctx, &p->walker.super);
    fz_catch(ctx)
        fz_rethrow(ctx);
}

/* The glyph ids and outline boxes the document draws with one font. */
static void measure_use(fz_context *ctx, font_use *u, pdf_font_desc *desc, int record)
{
    int k = 0;
    for (int cid = next_bit(u->cids, 0); cid < GLYPH_SPACE; cid = next_bit(u->cids, cid + 1)) {
        int gid = pdf_font_cid_to_gid(ctx, desc, cid);
        fz_rect box = fz_bound_glyph(ctx, desc->font, gid, fz_identity);
        if (record) {
            if (k == u->checks) {
                int cap = u->checks ? u->checks * 2 : 64;
                u->check_gid = fz_realloc_array(ctx, u->check_gid, cap, int);
                u->check_box = fz_realloc_array(ctx, u->check_box, cap, fz_rect);
            }
            u->check_gid[k] = gid;
            u->check_box[k] = box;
            u->checks = ++k;
            continue;
        }
        if (k >= u->checks)
            fz_throw(ctx, FZ_ERROR_GENERIC, "glyph list changed");
        fz_rect was = u->check_box[k];
        if (gid != u->check_gid[k] || fabsf(was.x0 - box.x0) > 0.01f || fabsf(was.y0 - box.y0) > 0.01f
            || fabsf(was.x1 - box.x1) > 0.01f || fabsf(was.y1 - box.y1) > 0.01f)
            fz_throw(ctx, FZ_ERROR_GENERIC, "glyph %d changed", gid);
        k++;
    }
}

/* A CFF INDEX at d[at]: its element count, and where it ends; 0 when it
 * runs past the data. */
static int cff_index(const unsigned char *d, size_t n, size_t at, unsigned int *count, size_t *end,
    size_t *first, size_t *first_end)
{
    if (at + 2 > n)
        return 0;
    *count = (unsigned int)(d[at] << 8 | d[at + 1]);
    if (*count == 0) {
        *end = at + 2;
        *first = *first_end = at + 2;
        return 1;
    }
    if (at + 3 > n)
        return 0;
    unsigned int size = d[at + 2];
    if (size < 1 || size > 4)
        return 0;
    size_t offsets = at + 3, data = offsets + ((size_t)*count + 1) * size;
    if (data > n)
        return 0;
    size_t off[2] = {0, 0}, last = 0;
    for (int which = 0; which < 3; which++) {
        size_t pos = offsets + (which < 2 ? (size_t)which : (size_t)*count) * size, v = 0;
        for (unsigned int k = 0; k < size; k++)
            v = v << 8 | d[pos + k];
        if (which < 2)
            off[which] = v;
        else
            last = v;
    }
    if (off[0] < 1 || off[1] < off[0] || last < off[1] || data - 1 + last > n)
        return 0;
    *first = data - 1 + off[0];
    *first_end = data - 1 + off[1];
    *end = data - 1 + last;
    return 1;
}

/* The glyph count of a bare CFF program: the length of the CharStrings
 * INDEX the first Top DICT points to; 0 when the program does not read. */
static unsigned int cff_glyph_count(const unsigned char *d, size_t n)
{
    unsigned int count;
    size_t end, first, first_end;
    if (n < 4 || d[0] != 1)
        return 0;
    if (!cff_index(d, n, d[2], &count, &end, &first, &first_end)) /* names */
        return 0;
    if (!cff_index(d, n, end, &count, &end, &first, &first_end) || count < 1) /* top dicts */
        return 0;
    long operand = 0;
    int have = 0;
    for (size_t i = first; i < first_end;) {
        unsigned int b = d[i];
        if (b == 17 && have)
            return cff_index(d, n, (size_t)operand, &count, &end, &first, &first_end) && operand > 0 ? count : 0;
        if (b <= 21) {
            i += b == 12 ? 2 : 1;
            have = 0;
        } else if (b == 28 && i + 2 < first_end) {
            operand = (short)(d[i + 1] << 8 | d[i + 2]);
            have = 1;
            i += 3;
        } else if (b == 29 && i + 4 < first_end) {
            operand = (long)(int)((unsigned int)d[i + 1] << 24 | (unsigned int)d[i + 2] << 16 | (unsigned int)d[i + 3] << 8 | d[i + 4]);
            have = 1;
            i += 5;
        } else if (b == 30) {
            for (i++; i < first_end && (d[i] & 0x0F) != 0x0F && (d[i] >> 4) != 0x0F; i++)
                ;
            i++;
            have = 0;
        } else if (b >= 32 && b <= 246) {
            operand = (long)b - 139;
            have = 1;
            i++;
        } else if (b >= 247 && b <= 250 && i + 1 < first_end) {
            operand = ((long)b - 247) * 256 + d[i + 1] + 108;
            have = 1;
            i += 2;
        } else if (b >= 251 && b <= 254 && i + 1 < first_end) {
            operand = -((long)b - 251) * 256 - d[i + 1] - 108;
            have = 1;
            i += 2;
        } else {
            return 0;
        }
    }
    return 0;
}

/* HarfBuzz reads fonts as sfnt tables: a bare CFF program becomes a face of
 * its CFF table and a maxp that gives the glyph count. NULL when the program
 * does not read. */
static hb_face_t *cff_face(hb_blob_t *program)
{
    unsigned int length = 0;
    const unsigned char *d = (const unsigned char *)hb_blob_get_data(program, &length);
    unsigned int glyphs = d ? cff_glyph_count(d, length) : 0;
    if (glyphs == 0 || glyphs > 65535)
        return NULL;
    static const char maxp_head[4] = {0, 0, 0x50, 0}; /* version 0.5: CFF outlines */
    char maxp[6];
    memcpy(maxp, maxp_head, 4);
    maxp[4] = (char)(glyphs >> 8);
    maxp[5] = (char)(glyphs & 0xFF);
    hb_blob_t *maxp_blob = hb_blob_create(maxp, sizeof maxp, HB_MEMORY_MODE_DUPLICATE, NULL, NULL);
    hb_face_t *face = hb_face_builder_create();
    hb_face_builder_add_table(face, HB_TAG('C', 'F', 'F', ' '), program);
    hb_face_builder_add_table(face, HB_TAG('m', 'a', 'x', 'p'), maxp_blob);
    hb_blob_destroy(maxp_blob);
    return face;
}

/* A buffer of the bytes, or NULL when memory runs out (the font then stays
 * whole). Its own frame, so the caller's HarfBuzz handles live outside the
 * try. */
static fz_buffer *copied(fz_context *ctx, const char *data, unsigned int length)
{
    fz_buffer *out = NULL;
    fz_var(out);
    fz_try(ctx)
        out = fz_new_buffer_from_copied_data(ctx, (const unsigned char *)data, length);
    fz_catch(ctx)
        out = NULL;
    return out;
}

/* HarfBuzz's subset of one program, or NULL when it is not smaller or the
 * program cannot be read. */
static fz_buffer *subset_program(fz_context *ctx, font_file *f, fz_buffer *program)
{
    if (f->type1) {
        fz_buffer *cff = orvel_type1_to_cff(ctx, program->data, program->len, f->gids, GLYPH_SPACE);
        if (cff && cff->len >= program->len) {
            fz_drop_buffer(ctx, cff);
            cff = NULL;
        }
        return cff;
    }
    hb_blob_t *blob = hb_blob_create((const char *)program->data, (unsigned int)program->len,
        HB_MEMORY_MODE_READONLY, NULL, NULL);
    hb_face_t *face = f->cff ? cff_face(blob) : hb_face_create(blob, 0);
    if (!face) {
        hb_blob_destroy(blob);
        return NULL;
    }
    hb_font_t *font = hb_font_create(face);
    hb_subset_input_t *input = hb_subset_input_create_or_fail();
    hb_set_t *all = hb_set_create();
    hb_face_t *subset = NULL;
    fz_buffer *out = NULL;
    unsigned int glyphs = hb_face_get_glyph_count(face);
    int ok = input != NULL && glyphs > 0;
    if (ok) {
        /* Glyphs the program does not have draw nothing, in the whole
         * program as in its subset (ids are kept), so they are left out. */
        hb_set_t *keep = hb_subset_input_glyph_set(input);
        for (int gid = next_bit(f->gids, 0); gid < GLYPH_SPACE && (unsigned int)gid < glyphs;
             gid = next_bit(f->gids, gid + 1))
            hb_set_add(keep, (hb_codepoint_t)gid);
        /* Characters of kept glyphs keep their cmap entries: simple fonts
         * and CID fonts with a character collection find glyphs through it. */
        hb_face_collect_unicodes(face, all);
        hb_set_t *unicodes = hb_subset_input_unicode_set(input);
        hb_codepoint_t u = HB_SET_VALUE_INVALID;
        while (hb_set_next(all, &u)) {
            hb_codepoint_t g;
            if (hb_font_get_nominal_glyph(font, u, &g) && g < GLYPH_SPACE && get_bit(f->gids, (int)g))
                hb_set_add(unicodes, u);
        }
        /* A PDF places every glyph itself: no reader shapes with the
         * layout tables, and their closure (the glyphs substitutions reach)
         * took as long as the rest of the subset and kept more glyphs. */
        static const hb_tag_t unread[] = {
            HB_TAG('G', 'S', 'U', 'B'), HB_TAG('G', 'P', 'O', 'S'), HB_TAG('G', 'D', 'E', 'F'),
            HB_TAG('B', 'A', 'S', 'E'), HB_TAG('J', 'S', 'T', 'F'), HB_TAG('M', 'A', 'T', 'H'),
            HB_TAG('k', 'e', 'r', 'n'), HB_TAG('m', 'o', 'r', 'x'), HB_TAG('m', 'o', 'r', 't'),
            HB_TAG('k', 'e', 'r', 'x'), HB_TAG('f', 'e', 'a', 't'), HB_TAG('D', 'S', 'I', 'G'),
        };
        hb_set_t* drop = hb_subset_input_set(input, HB_SUBSET_SETS_DROP_TABLE_TAG);
        for (size_t t = 0; t < sizeof unread / sizeof unread[0]; t++)
            hb_set_add(drop, unread[t]);
        hb_subset_input_set_flags(input, HB_SUBSET_FLAGS_RETAIN_GIDS | HB_SUBSET_FLAGS_GLYPH_NAMES
                | HB_SUBSET_FLAGS_NOTDEF_OUTLINE | HB_SUBSET_FLAGS_NAME_LEGACY
                | (f->keep_hinting ? 0u : (unsigned int)HB_SUBSET_FLAGS_NO_HINTING));
        subset = hb_subset_or_fail(face, input);
    }
    if (subset) {
        /* A bare CFF program goes back as the subset's CFF table alone. */
        hb_blob_t *result = f->cff ? hb_face_reference_table(subset, HB_TAG('C', 'F', 'F', ' '))
                                   : hb_face_reference_blob(subset);
        unsigned int length = 0;
        const char *data = hb_blob_get_data(result, &length);
        if (data && length > 0 && length < program->len)
            out = copied(ctx, data, length);
        hb_blob_destroy(result);
        hb_face_destroy(subset);
    }
    hb_set_destroy(all);
    hb_subset_input_destroy(input);
    hb_font_destroy(font);
    hb_face_destroy(face);
    hb_blob_destroy(blob);
    return out;
}

/* Every descriptor of the fonts drawn with a Type 1 program names it as
 * FontFile3 from now on. Counted first, so nothing changes when it throws. */
static void move_descriptors(fz_context *ctx, subset_state *s, font_file *f, pdf_obj *ref)
{
    pdf_obj *found[nelem(f->descriptors)];
    int count = 0;
    for (int i = 0; i < s->use_count; i++) {
        font_use *u = &s->uses[i];
        if (u->file < 0 || &s->files[u->file] != f)
            continue;
        pdf_obj *descriptor = pdf_dict_get(ctx, u->dict, PDF_NAME(FontDescriptor));
        if (pdf_to_num(ctx, pdf_dict_get(ctx, descriptor, PDF_NAME(FontFile))) != f->num)
            continue;
        int seen = 0;
        for (int k = 0; k < count; k++)
            seen |= found[k] == descriptor
                || (pdf_is_indirect(ctx, descriptor) && pdf_to_num(ctx, found[k]) == pdf_to_num(ctx, descriptor));
        if (seen)
            continue;
        if (count == (int)nelem(found))
            fz_throw(ctx, FZ_ERROR_GENERIC, "font program shared too widely");
        found[count++] = descriptor;
    }
    for (int k = 0; k < count; k++) {
        f->descriptors[f->descriptor_count++] = pdf_keep_obj(ctx, found[k]);
        pdf_dict_del(ctx, found[k], PDF_NAME(FontFile));
        pdf_dict_put(ctx, found[k], PDF_NAME(FontFile3), ref);
    }
}

static void replace_program(fz_context *ctx, subset_state *s, font_file *f)
{
    pdf_obj *ref = pdf_new_indirect(ctx, s->doc, f->num, 0);
    fz_buffer *program = NULL, *smaller = NULL;
    fz_var(program);
    fz_var(smaller);
    fz_try(ctx) {
        program = pdf_load_stream(ctx, ref);
        smaller = subset_program(ctx, f, program);
        if (smaller) {
            f->raw = pdf_load_raw_stream(ctx, ref);
            f->filter = pdf_keep_obj(ctx, pdf_dict_get(ctx, ref, PDF_NAME(Filter)));
            f->parms = pdf_keep_obj(ctx, pdf_dict_get(ctx, ref, PDF_NAME(DecodeParms)));
            f->length1 = pdf_keep_obj(ctx, pdf_dict_get(ctx, ref, PDF_NAME(Length1)));
            f->length2 = pdf_keep_obj(ctx, pdf_dict_get(ctx, ref, PDF_NAME(Length2)));
            f->length3 = pdf_keep_obj(ctx, pdf_dict_get(ctx, ref, PDF_NAME(Length3)));
            if (f->type1)
                move_descriptors(ctx, s, f, ref);
            pdf_update_stream(ctx, s->doc, ref, smaller, 0);
            if (f->type1) {
                pdf_dict_del(ctx, ref, PDF_NAME(Length1));
                pdf_dict_del(ctx, ref, PDF_NAME(Length2));
                pdf_dict_del(ctx, ref, PDF_NAME(Length3));
                pdf_dict_put(ctx, ref, PDF_NAME(Subtype), PDF_NAME(Type1C));
            } else if (!f->opentype) {
                pdf_dict_put_int(ctx, ref, PDF_NAME(Length1), (int64_t)smaller->len);
            }
            f->changed = 1;
        }
    }
    fz_always(ctx) {
        fz_drop_buffer(ctx, program);
        fz_drop_buffer(ctx, smaller);
        pdf_drop_obj(ctx, ref);
    }
    fz_catch(ctx) {
        int code = fz_caught(ctx);
        if (code == FZ_ERROR_ABORT || code == FZ_ERROR_MEMORY)
            fz_rethrow(ctx);
        /* A program that does not read is left as it is. */
    }
}

static void restore_program(fz_context *ctx, subset_state *s, font_file *f)
{
    pdf_obj *ref = pdf_new_indirect(ctx, s->doc, f->num, 0);
    fz_try(ctx) {
        pdf_update_stream(ctx, s->doc, ref, f->raw, 1);
        pdf_obj *keys[5] = {PDF_NAME(Filter), PDF_NAME(DecodeParms), PDF_NAME(Length1), PDF_NAME(Length2),
            PDF_NAME(Length3)};
        pdf_obj *vals[5] = {f->filter, f->parms, f->length1, f->length2, f->length3};
        for (int k = 0; k < 5; k++) {
            if (vals[k])
                pdf_dict_put(ctx, ref, keys[k], vals[k]);
            else
                pdf_dict_del(ctx, ref, keys[k]);
        }
        if (f->type1) {
            pdf_dict_del(ctx, ref, PDF_NAME(Subtype));
            for (int k = 0; k < f->descriptor_count; k++) {
                pdf_dict_del(ctx, f->descriptors[k], PDF_NAME(FontFile3));
                pdf_dict_put(ctx, f->descriptors[k], PDF_NAME(FontFile), ref);
            }
        }
        f->changed = 0;
    }
    fz_always(ctx)
        pdf_drop_obj(ctx, ref);
    fz_catch(ctx)
        fz_rethrow(ctx);
}

/* Loads every changed font again and compares what it draws. */
static void verify(fz_context *ctx, subset_state *s)
{
    for (int i = 0; i < s->use_count; i++) {
        pdf_drop_font(ctx, s->uses[i].desc);
        s->uses[i].desc = NULL;
    }
    /* Fonts are cached by dictionary: drop this document's, so they load
     * from the new programs. The store is shared by every lane, whose own
     * documents keep their fonts and images loaded. */
    pdf_empty_store(ctx, s->doc);
    for (int i = 0; i < s->use_count; i++) {
        font_use *u = &s->uses[i];
        if (u->file < 0 || !s->files[u->file].changed || !s->files[u->file].pending)
            continue;
        check_abort(ctx, s->abort_flag);
        pdf_font_desc *desc = NULL;
        fz_var(desc);
        fz_try(ctx) {
            desc = pdf_load_font(ctx, s->doc, NULL, u->dict);
            measure_use(ctx, u, desc, 0);
        }
        fz_always(ctx)
            pdf_drop_font(ctx, desc);
        fz_catch(ctx) {
            int code = fz_caught(ctx);
            if (code == FZ_ERROR_ABORT || code == FZ_ERROR_MEMORY)
                fz_rethrow(ctx);
            restore_program(ctx, s, &s->files[u->file]);
            s->files[u->file].failed = 1;
        }
    }
    for (int i = 0; i < s->file_count; i++)
        s->files[i].pending = 0;
}

/* ---- ToUnicode maps ---------------------------------------------------- */

/* How many objects of doc name each object through target (the object one
 * names, NULL: none), by object number; counts[num] (the caller frees the
 * array). An object that does not load counts for nothing. */
static int* reference_counts(fz_context* ctx, pdf_document* doc, int* len, pdf_obj* (*target)(fz_context*, pdf_obj*))
{
    int n = pdf_xref_len(ctx, doc);
    int* counts = fz_calloc(ctx, n > 0 ? n : 1, sizeof(int));
    *len = n;
    for (int num = 1; num < n; num++) {
        fz_try(ctx)
        {
            pdf_obj* obj = pdf_load_object(ctx, doc, num);
            pdf_obj* named = target(ctx, obj);
            int to = pdf_is_indirect(ctx, named) ? pdf_to_num(ctx, named) : 0;
            if (to > 0 && to < n)
                counts[to]++;
            pdf_drop_obj(ctx, obj);
        }
        fz_catch(ctx)
        {
            int code = fz_caught(ctx);
            if (code == FZ_ERROR_ABORT || code == FZ_ERROR_MEMORY) {
                fz_free(ctx, counts);
                fz_rethrow(ctx);
            }
        }
    }
    return counts;
}

static pdf_obj* map_of(fz_context* ctx, pdf_obj* font)
{
    return pdf_dict_get(ctx, font, PDF_NAME(ToUnicode));
}

/* How many font dictionaries name each ToUnicode stream, by object number. */
static int* map_references(fz_context* ctx, pdf_document* doc, int* len)
{
    return reference_counts(ctx, doc, len, map_of);
}

static void put_code(fz_context* ctx, fz_buffer* out, unsigned int code, int bytes)
{
    char hex[16];
    snprintf(hex, sizeof hex, bytes == 1 ? "<%02X>" : bytes == 2 ? "<%04X>" : bytes == 3 ? "<%06X>" : "<%08X>", code);
    fz_append_string(ctx, out, hex);
}

/* The ToUnicode CMap of cmap cut to the codes drawn (one- and two-byte
 * sets); NULL when a drawn code has no room in its code space. */
static fz_buffer* cut_cmap(fz_context* ctx, pdf_cmap* cmap, unsigned char* const codes[2])
{
    fz_buffer* out = fz_new_buffer(ctx, 1024);
    fz_try(ctx)
    {
        fz_append_string(ctx, out,
                         "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
                         "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
                         "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n");
        fz_append_printf(ctx, out, "%d begincodespacerange\n", cmap->codespace_len);
        for (int k = 0; k < cmap->codespace_len; k++) {
            put_code(ctx, out, cmap->codespace[k].low, cmap->codespace[k].n);
            fz_append_byte(ctx, out, ' ');
            put_code(ctx, out, cmap->codespace[k].high, cmap->codespace[k].n);
            fz_append_byte(ctx, out, '\n');
        }
        fz_append_string(ctx, out, "endcodespacerange\n");
        /* Up to 100 entries a block, as the CMap format asks. */
        int pending = 0;
        fz_var(pending);
        fz_buffer* block = fz_new_buffer(ctx, 4096);
        fz_try(ctx)
        {
            for (int bytes = 1; bytes <= 2; bytes++) {
                for (int code = next_bit(codes[bytes - 1], 0); code < GLYPH_SPACE;
                     code = next_bit(codes[bytes - 1], code + 1)) {
                    int ucs[256];
                    int n = pdf_lookup_cmap_full(cmap, (unsigned int)code, ucs);
                    if (n <= 0)
                        continue;
                    int room = 0;
                    for (int k = 0; k < cmap->codespace_len && !room; k++)
                        room = cmap->codespace[k].n == bytes && (unsigned int)code >= cmap->codespace[k].low
                            && (unsigned int)code <= cmap->codespace[k].high;
                    if (!room)
                        fz_throw(ctx, FZ_ERROR_GENERIC, "code outside the map's code space");
                    put_code(ctx, block, (unsigned int)code, bytes);
                    fz_append_string(ctx, block, " <");
                    for (int k = 0; k < n; k++) {
                        int c = ucs[k];
                        if (c < 0 || c > 0x10FFFF)
                            fz_throw(ctx, FZ_ERROR_GENERIC, "not a character");
                        char units[16];
                        if (c > 0xFFFF)
                            snprintf(units, sizeof units, "%04X%04X", 0xD800 + ((c - 0x10000) >> 10),
                                     0xDC00 + ((c - 0x10000) & 0x3FF));
                        else
                            snprintf(units, sizeof units, "%04X", c);
                        fz_append_string(ctx, block, units);
                    }
                    fz_append_string(ctx, block, ">\n");
                    if (++pending == 100) {
                        fz_append_printf(ctx, out, "%d beginbfchar\n", pending);
                        fz_append_buffer(ctx, out, block);
                        fz_append_string(ctx, out, "endbfchar\n");
                        fz_clear_buffer(ctx, block);
                        pending = 0;
                    }
                }
            }
            if (pending) {
                fz_append_printf(ctx, out, "%d beginbfchar\n", pending);
                fz_append_buffer(ctx, out, block);
                fz_append_string(ctx, out, "endbfchar\n");
            }
        }
        fz_always(ctx) fz_drop_buffer(ctx, block);
        fz_catch(ctx) fz_rethrow(ctx);
        fz_append_string(ctx, out, "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n");
    }
    fz_catch(ctx)
    {
        fz_drop_buffer(ctx, out);
        int code = fz_caught(ctx);
        if (code == FZ_ERROR_ABORT || code == FZ_ERROR_MEMORY)
            fz_rethrow(ctx);
        return NULL;
    }
    return out;
}

/* One ToUnicode stream cut to the codes its fonts draw, when that is
 * smaller; left as it is when it does not read. */
static void cut_map(fz_context* ctx, subset_state* s, pdf_obj* map, unsigned char* const codes[2])
{
    pdf_cmap* cmap = NULL;
    fz_buffer *was = NULL, *cut = NULL;
    fz_var(cmap);
    fz_var(was);
    fz_var(cut);
    fz_try(ctx)
    {
        cmap = pdf_load_embedded_cmap(ctx, s->doc, map);
        if (cmap->codespace_len > 0 && !cmap->usecmap) {
            was = pdf_load_stream(ctx, map);
            cut = cut_cmap(ctx, cmap, codes);
            if (cut && cut->len < was->len) {
                pdf_update_stream(ctx, s->doc, map, cut, 0);
                pdf_dict_del(ctx, map, PDF_NAME(UseCMap));
            }
        }
    }
    fz_always(ctx)
    {
        pdf_drop_cmap(ctx, cmap);
        fz_drop_buffer(ctx, was);
        fz_drop_buffer(ctx, cut);
    }
    fz_catch(ctx)
    {
        int code = fz_caught(ctx);
        if (code == FZ_ERROR_ABORT || code == FZ_ERROR_MEMORY)
            fz_rethrow(ctx);
    }
}

/* The ToUnicode maps of subset fonts keep only the codes the document
 * draws, as their programs keep only those glyphs: a map made for a whole
 * font can outweigh the subset program many times. A map that a font not
 * subset (a form's font, one left whole) also names stays whole. */
static void cut_maps(fz_context* ctx, subset_state* s)
{
    int candidates = 0;
    for (int i = 0; i < s->use_count && !candidates; i++) {
        font_use* u = &s->uses[i];
        candidates = u->file >= 0 && s->files[u->file].changed
            && pdf_is_stream(ctx, pdf_dict_get(ctx, u->dict, PDF_NAME(ToUnicode)));
    }
    if (!candidates)
        return;
    int len = 0;
    int* references = map_references(ctx, s->doc, &len);
    unsigned char* codes[2] = {NULL, NULL};
    fz_var(codes);
    fz_try(ctx)
    {
        codes[0] = fz_calloc(ctx, GLYPH_SPACE / 8, 1);
        codes[1] = fz_calloc(ctx, GLYPH_SPACE / 8, 1);
        for (int i = 0; i < s->use_count; i++) {
            pdf_obj* map = pdf_dict_get(ctx, s->uses[i].dict, PDF_NAME(ToUnicode));
            int num = pdf_to_num(ctx, map);
            if (!pdf_is_indirect(ctx, map) || !pdf_is_stream(ctx, map) || num <= 0 || num >= len
                || references[num] <= 0)
                continue;
            /* Every font that names this map must be a subset one. */
            int sharers = 0, eligible = 1;
            memset(codes[0], 0, GLYPH_SPACE / 8);
            memset(codes[1], 0, GLYPH_SPACE / 8);
            for (int k = 0; k < s->use_count; k++) {
                font_use* u = &s->uses[k];
                if (pdf_to_num(ctx, pdf_dict_get(ctx, u->dict, PDF_NAME(ToUnicode))) != num)
                    continue;
                sharers++;
                if (u->file < 0 || !s->files[u->file].changed || u->long_codes) {
                    eligible = 0;
                    continue;
                }
                for (int b = 0; b < 2; b++)
                    for (int j = 0; j < GLYPH_SPACE / 8; j++)
                        codes[b][j] |= u->codes[b][j];
            }
            if (eligible && sharers == references[num]) {
                check_abort(ctx, s->abort_flag);
                cut_map(ctx, s, map, codes);
            }
            references[num] = 0; /* done with, either way */
        }
    }
    fz_always(ctx)
    {
        fz_free(ctx, references);
        fz_free(ctx, codes[0]);
        fz_free(ctx, codes[1]);
    }
    fz_catch(ctx) fz_rethrow(ctx);
}

/* ---- Widths ------------------------------------------------------------ */

/* The CIDFont dictionary of a Type 0 font; NULL for other fonts. */
static pdf_obj* descendant_of(fz_context* ctx, pdf_obj* font)
{
    if (!pdf_name_eq(ctx, pdf_dict_get(ctx, font, PDF_NAME(Subtype)), PDF_NAME(Type0)))
        return NULL;
    pdf_obj* descendant = pdf_array_get(ctx, pdf_dict_get(ctx, font, PDF_NAME(DescendantFonts)), 0);
    return pdf_is_dict(ctx, descendant) ? descendant : NULL;
}

/* The first of a font's DescendantFonts, or the entry itself when it is no
 * array: what the reference count of a CIDFont dictionary looks at. */
static pdf_obj* descendant_named(fz_context* ctx, pdf_obj* font)
{
    pdf_obj* fonts = pdf_dict_get(ctx, font, PDF_NAME(DescendantFonts));
    pdf_obj* descendant = pdf_array_get(ctx, fonts, 0);
    return descendant ? descendant : fonts;
}

/* How many Type 0 fonts name each CIDFont dictionary, by object number. */
static int* descendant_references(fz_context* ctx, pdf_document* doc, int* len)
{
    return reference_counts(ctx, doc, len, descendant_named);
}

/* The W array of widths cut to the CIDs drawn, each with the very number
 * it had; NULL when the array does not read as the two forms of entry, a
 * CID has two widths, or nothing would go. */
static pdf_obj* cut_width_array(fz_context* ctx, pdf_document* doc, pdf_obj* widths, const unsigned char* cids)
{
    unsigned char* seen = fz_calloc(ctx, GLYPH_SPACE / 8, 1);
    pdf_obj* cut = NULL;
    pdf_obj* run = NULL;
    long long kept = 0, whole = 0;
    int ok = 1, last = -2;
    /* The first drawn CID at or after ahead_from: entries run up the CIDs,
     * and one search per entry ran over the whole gap to the next drawn
     * CID, for each of a whole font's thousands of entries. */
    int ahead_from = 0, ahead = next_bit(cids, 0);
    fz_var(cut);
    fz_var(run);
    fz_var(ok);
    fz_try(ctx)
    {
        cut = pdf_new_array(ctx, doc, 8);
        int len = pdf_array_len(ctx, widths);
        for (int i = 0; i < len && ok;) {
            pdf_obj* first = pdf_array_get(ctx, widths, i);
            pdf_obj* next = pdf_array_get(ctx, widths, i + 1);
            if (!pdf_is_int(ctx, first) || pdf_to_int(ctx, first) < 0) {
                ok = 0;
                break;
            }
            int from = pdf_to_int(ctx, first), to;
            pdf_obj* list = NULL;
            pdf_obj* same = NULL;
            if (pdf_is_array(ctx, next)) {
                list = next;
                to = from + pdf_array_len(ctx, list) - 1;
                i += 2;
            } else if (pdf_is_int(ctx, next) && pdf_is_number(ctx, pdf_array_get(ctx, widths, i + 2))) {
                to = pdf_to_int(ctx, next);
                same = pdf_array_get(ctx, widths, i + 2);
                i += 3;
            } else {
                ok = 0;
                break;
            }
            if (to < from)
                continue;
            whole += (long long)to - from + 1;
            if (from < ahead_from || from > ahead) {
                ahead_from = from;
                ahead = next_bit(cids, from);
            }
            if (ahead > to)
                continue;
            int cid = ahead;
            for (; cid <= to && cid < GLYPH_SPACE; cid = next_bit(cids, cid + 1)) {
                pdf_obj* width = list ? pdf_array_get(ctx, list, cid - from) : same;
                if (!pdf_is_number(ctx, width) || get_bit(seen, cid)) {
                    ok = 0;
                    break;
                }
                set_bit(seen, cid);
                if (cid != last + 1 || !run) {
                    pdf_array_push_int(ctx, cut, cid);
                    run = pdf_array_push_array(ctx, cut, 4);
                }
                pdf_array_push(ctx, run, width);
                last = cid;
                kept++;
            }
            /* cid: the first drawn CID after this entry. */
            ahead_from = to < GLYPH_SPACE ? to + 1 : GLYPH_SPACE;
            ahead = cid;
        }
        if (!ok || kept >= whole) {
            pdf_drop_obj(ctx, cut);
            cut = NULL;
        }
    }
    fz_always(ctx) fz_free(ctx, seen);
    fz_catch(ctx)
    {
        pdf_drop_obj(ctx, cut);
        fz_rethrow(ctx);
    }
    return cut;
}

/* The widths of subset CID fonts keep only the CIDs the document draws, as
 * their programs keep only those glyphs: a W array written for a whole font
 * lists thousands of numbers, which every later reader of the file parses
 * again. A CIDFont that a font not subset also names keeps its widths. */
static void cut_widths(fz_context* ctx, subset_state* s)
{
    int candidates = 0;
    for (int i = 0; i < s->use_count && !candidates; i++) {
        font_use* u = &s->uses[i];
        candidates = u->file >= 0 && s->files[u->file].changed
            && pdf_is_array(ctx, pdf_dict_get(ctx, descendant_of(ctx, u->dict), PDF_NAME(W)));
    }
    if (!candidates)
        return;
    int len = 0;
    int* references = descendant_references(ctx, s->doc, &len);
    unsigned char* cids = NULL;
    fz_var(cids);
    fz_try(ctx)
    {
        cids = fz_calloc(ctx, GLYPH_SPACE / 8, 1);
        for (int i = 0; i < s->use_count; i++) {
            font_use* u = &s->uses[i];
            pdf_obj* descendant = descendant_of(ctx, u->dict);
            pdf_obj* widths = pdf_dict_get(ctx, descendant, PDF_NAME(W));
            if (u->file < 0 || !s->files[u->file].changed || !pdf_is_array(ctx, widths))
                continue;
            pdf_obj* named = pdf_array_get(ctx, pdf_dict_get(ctx, u->dict, PDF_NAME(DescendantFonts)), 0);
            int num = pdf_to_num(ctx, named), indirect = pdf_is_indirect(ctx, named);
            if (indirect && (num <= 0 || num >= len || references[num] <= 0))
                continue;
            /* Every font that names this CIDFont must be a subset one. */
            int sharers = 0, eligible = 1;
            memset(cids, 0, GLYPH_SPACE / 8);
            for (int k = 0; k < s->use_count; k++) {
                font_use* v = &s->uses[k];
                if (descendant_of(ctx, v->dict) != descendant)
                    continue;
                sharers++;
                if (v->file < 0 || !s->files[v->file].changed) {
                    eligible = 0;
                    continue;
                }
                for (int j = 0; j < GLYPH_SPACE / 8; j++)
                    cids[j] |= v->cids[j];
            }
            if (eligible && (!indirect || sharers == references[num])) {
                check_abort(ctx, s->abort_flag);
                pdf_obj* cut = cut_width_array(ctx, s->doc, widths, cids);
                if (cut)
                    pdf_dict_put_drop(ctx, descendant, PDF_NAME(W), cut);
            }
            if (indirect)
                references[num] = 0; /* done with, either way */
        }
    }
    fz_always(ctx)
    {
        fz_free(ctx, references);
        fz_free(ctx, cids);
    }
    fz_catch(ctx) fz_rethrow(ctx);
}

static int subset_all(fz_context* ctx, subset_state* s, int* form_kept)
{
    collect(ctx, s);
    if (s->give_up)
        return 0;
    for (int i = 0; i < s->file_count; i++)
        *form_kept |= s->files[i].form;
    /* Every font that draws is measured before its program changes. */
    for (int i = 0; i < s->use_count; i++) {
        font_use *u = &s->uses[i];
        if (u->file < 0 || s->files[u->file].blocked)
            continue;
        fz_try(ctx)
            measure_use(ctx, u, u->desc, 1);
        fz_catch(ctx) {
            int code = fz_caught(ctx);
            if (code == FZ_ERROR_ABORT || code == FZ_ERROR_MEMORY)
                fz_rethrow(ctx);
            s->files[u->file].blocked = 1;
        }
    }
    int any = 0;
    for (int i = 0; i < s->file_count; i++) {
        font_file *f = &s->files[i];
        if (f->blocked || !f->used)
            continue;
        check_abort(ctx, s->abort_flag);
        replace_program(ctx, s, f);
        f->pending = f->changed;
        any |= f->changed;
    }
    if (!any)
        return 0;
    verify(ctx, s);
    /* TrueType fonts whose glyphs need their instructions to come together
     * (FreeType's "tricky" CJK fonts) draw differently without hinting: they
     * get a second subset that keeps it. */
    int again = 0;
    for (int i = 0; i < s->file_count; i++) {
        font_file *f = &s->files[i];
        if (!f->failed || f->keep_hinting || f->cff || f->type1)
            continue;
        check_abort(ctx, s->abort_flag);
        f->failed = 0;
        f->keep_hinting = 1;
        fz_drop_buffer(ctx, f->raw);
        pdf_drop_obj(ctx, f->filter);
        pdf_drop_obj(ctx, f->parms);
        pdf_drop_obj(ctx, f->length1);
        pdf_drop_obj(ctx, f->length2);
        pdf_drop_obj(ctx, f->length3);
        f->raw = NULL;
        f->filter = f->parms = f->length1 = f->length2 = f->length3 = NULL;
        replace_program(ctx, s, f);
        f->pending = f->changed;
        again |= f->changed;
    }
    if (again)
        verify(ctx, s);
    cut_maps(ctx, s);
    cut_widths(ctx, s);
    int changed = 0;
    for (int i = 0; i < s->file_count; i++)
        changed += s->files[i].changed;
    return changed;
}

int orvel_subset_fonts(fz_context* ctx, pdf_document* doc, const volatile int* abort_flag, int* form_kept)
{
    subset_state s;
    memset(&s, 0, sizeof(s));
    s.doc = doc;
    s.abort_flag = abort_flag;
    int changed = 0, form = 0;
    fz_var(changed);
    fz_var(form);
    if (form_kept)
        *form_kept = 0;
    fz_try(ctx) changed = subset_all(ctx, &s, &form);
    fz_always(ctx) {
        for (int i = 0; i < s.use_count; i++) {
            pdf_drop_obj(ctx, s.uses[i].dict);
            pdf_drop_font(ctx, s.uses[i].desc);
            fz_free(ctx, s.uses[i].cids);
            fz_free(ctx, s.uses[i].codes[0]);
            fz_free(ctx, s.uses[i].codes[1]);
            fz_free(ctx, s.uses[i].check_gid);
            fz_free(ctx, s.uses[i].check_box);
        }
        for (int i = 0; i < s.file_count; i++) {
            fz_free(ctx, s.files[i].gids);
            fz_drop_buffer(ctx, s.files[i].raw);
            pdf_drop_obj(ctx, s.files[i].filter);
            pdf_drop_obj(ctx, s.files[i].parms);
            pdf_drop_obj(ctx, s.files[i].length1);
            pdf_drop_obj(ctx, s.files[i].length2);
            pdf_drop_obj(ctx, s.files[i].length3);
            for (int k = 0; k < s.files[i].descriptor_count; k++)
                pdf_drop_obj(ctx, s.files[i].descriptors[k]);
        }
        fz_free(ctx, s.files);
        fz_free(ctx, s.uses);
    }
    fz_catch(ctx)
        fz_rethrow(ctx);
    if (form_kept)
        *form_kept = form;
    return changed;
}
