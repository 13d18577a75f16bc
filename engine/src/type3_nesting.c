#include "type3_nesting.h"

#include <mupdf/pdf.h>
#include <string.h>

typedef struct obj_list {
    pdf_obj** objs;
    int length, capacity;
} obj_list;

typedef struct walk {
    obj_list running; /* fonts whose glyphs are being checked */
    obj_list done[2]; /* fonts checked, by whether drawn directly */
    obj_list forms; /* forms being scanned */
    obj_list forms_done[2];
    obj_list resources; /* resource dictionaries walked from the page */
    int broken; /* the walk threw its own verdict */
} walk;

static int find(const obj_list* list, pdf_obj* obj)
{
    for (int i = 0; i < list->length; ++i)
        if (list->objs[i] == obj)
            return i;
    return -1;
}

static void push(fz_context* ctx, obj_list* list, pdf_obj* obj)
{
    if (list->length == list->capacity) {
        int capacity = list->capacity ? list->capacity * 2 : 16;
        list->objs = fz_realloc_array(ctx, list->objs, capacity, pdf_obj*);
        list->capacity = capacity;
    }
    list->objs[list->length++] = obj;
}

static int is_type3(fz_context* ctx, pdf_obj* font)
{
    return pdf_is_dict(ctx, font) && pdf_name_eq(ctx, pdf_dict_get(ctx, font, PDF_NAME(Subtype)), PDF_NAME(Type3));
}

static int is_form(fz_context* ctx, pdf_obj* xobject)
{
    return pdf_is_stream(ctx, xobject)
        && pdf_name_eq(ctx, pdf_dict_get(ctx, xobject, PDF_NAME(Subtype)), PDF_NAME(Form));
}

static int is_white(int c)
{
    return c == 0 || c == 9 || c == 10 || c == 12 || c == 13 || c == 32;
}

static int is_delimiter(int c)
{
    return c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' || c == '{' || c == '}' || c == '/'
        || c == '%';
}

static int hex_value(int c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

/* Glyph procedures of the last document this thread checked that select no
 * font and show no form, by object number (direct-mapped, plus one; 0 is
 * empty): a page's Type 3 fonts are checked at every run of it, and decoding
 * every glyph of a font of bitmaps each time cost a third of a page's run.
 * A stale entry (a document at the address of one let go) only skips a
 * check, as the content of a glyph stays what it was. */
enum { INERT_SLOTS = 4096 };
static _Thread_local struct {
    const pdf_document* doc;
    int nums[INERT_SLOTS];
} t_inert;

static int known_inert(pdf_document* doc, int num)
{
    return num > 0 && t_inert.doc == doc && t_inert.nums[num % INERT_SLOTS] == num + 1;
}

static void note_inert(pdf_document* doc, int num)
{
    if (num <= 0)
        return;
    if (t_inert.doc != doc) {
        memset(t_inert.nums, 0, sizeof t_inert.nums);
        t_inert.doc = doc;
    }
    t_inert.nums[num % INERT_SLOTS] = num + 1;
}

enum { TOKEN_OTHER, TOKEN_NAME, TOKEN_WORD };
typedef struct token {
    int kind;
    char text[128];
} token;

static void check_font(fz_context* ctx, walk* w, pdf_obj* font, pdf_obj* rdb, int direct);

/* Checks the Type 3 fonts and forms the content selects (Tf, Do); direct:
 * it is drawn inside a glyph MuPDF draws directly. glyph: the content is a
 * glyph's, which its first operator (d0) may make a coloured glyph. */
static void scan_content(fz_context* ctx, walk* w, pdf_obj* stream, pdf_obj* resources, int drawn_direct, int glyph)
{
    pdf_document* doc = pdf_get_bound_document(ctx, stream);
    int num = pdf_to_num(ctx, stream);
    if (glyph && known_inert(doc, num))
        return;
    fz_buffer* buffer = NULL;
    int direct = drawn_direct;
    int selects = 0;
    fz_var(buffer);
    fz_var(direct);
    fz_var(selects);
    fz_try(ctx)
    {
        buffer = pdf_load_stream(ctx, stream);
        unsigned char* s;
        size_t n = fz_buffer_storage(ctx, buffer, &s);
        token prev = {TOKEN_OTHER, ""}, prev2 = {TOKEN_OTHER, ""};
        int first_word = glyph;
        size_t i = 0;
        while (i < n) {
            int c = s[i];
            if (is_white(c)) {
                ++i;
                continue;
            }
            if (c == '%') {
                while (i < n && s[i] != '\n' && s[i] != '\r')
                    ++i;
                continue;
            }
            token t = {TOKEN_OTHER, ""};
            if (c == '(') {
                int depth = 0;
                for (; i < n; ++i) {
                    if (s[i] == '\\')
                        ++i;
                    else if (s[i] == '(')
                        ++depth;
                    else if (s[i] == ')' && --depth == 0)
                        break;
                }
                ++i;
            } else if (c == '<' && i + 1 < n && s[i + 1] != '<') {
                while (i < n && s[i] != '>')
                    ++i;
                ++i;
            } else if (c == '/') {
                size_t length = 0;
                for (++i; i < n && !is_white(s[i]) && !is_delimiter(s[i]);) {
                    int ch = s[i++];
                    if (ch == '#' && i + 1 < n && hex_value(s[i]) >= 0 && hex_value(s[i + 1]) >= 0) {
                        ch = hex_value(s[i]) * 16 + hex_value(s[i + 1]);
                        i += 2;
                    }
                    if (length + 1 < sizeof t.text)
                        t.text[length++] = (char)ch;
                }
                t.text[length] = 0;
                t.kind = TOKEN_NAME;
            } else if (is_delimiter(c)) {
                ++i;
            } else {
                size_t length = 0;
                while (i < n && !is_white(s[i]) && !is_delimiter(s[i])) {
                    if (length + 1 < sizeof t.text)
                        t.text[length++] = (char)s[i];
                    ++i;
                }
                t.text[length] = 0;
                t.kind = TOKEN_WORD;
                int is_operator =
                    (t.text[0] < '0' || t.text[0] > '9') && t.text[0] != '-' && t.text[0] != '+' && t.text[0] != '.';
                /* A coloured glyph (d0) MuPDF draws directly, and every
                 * Type 3 glyph inside it too, without the glyph cache that
                 * otherwise stops a font inside itself. */
                if (first_word && is_operator) {
                    if (!strcmp(t.text, "d0"))
                        direct = 1;
                    first_word = 0;
                }
                if (!strcmp(t.text, "Tf") || !strcmp(t.text, "Do"))
                    selects = 1;
                if (!strcmp(t.text, "Tf") && prev2.kind == TOKEN_NAME) {
                    pdf_obj* font = pdf_dict_gets(ctx, pdf_dict_get(ctx, resources, PDF_NAME(Font)), prev2.text);
                    if (is_type3(ctx, font))
                        check_font(ctx, w, pdf_resolve_indirect(ctx, font), resources, direct);
                } else if (!strcmp(t.text, "Do") && prev.kind == TOKEN_NAME) {
                    pdf_obj* form = pdf_dict_gets(ctx, pdf_dict_get(ctx, resources, PDF_NAME(XObject)), prev.text);
                    form = pdf_resolve_indirect(ctx, form);
                    /* A form inside itself MuPDF does not draw again. */
                    if (is_form(ctx, form) && find(&w->forms_done[direct], form) < 0 && find(&w->forms, form) < 0) {
                        pdf_obj* own = pdf_dict_get(ctx, form, PDF_NAME(Resources));
                        push(ctx, &w->forms, form);
                        scan_content(ctx, w, form, pdf_is_dict(ctx, own) ? own : resources, direct, 0);
                        w->forms.length--;
                        push(ctx, &w->forms_done[direct], form);
                    }
                } else if (!strcmp(t.text, "ID")) {
                    /* An inline image's data runs to EI between white space. */
                    for (i += 1; i + 2 < n; ++i)
                        if (is_white(s[i]) && s[i + 1] == 'E' && s[i + 2] == 'I' && (i + 3 == n || is_white(s[i + 3])))
                            break;
                    i += 3;
                }
            }
            prev2 = prev;
            prev = t;
        }
        if (glyph && !selects)
            note_inert(doc, num);
    }
    fz_always(ctx) fz_drop_buffer(ctx, buffer);
    fz_catch(ctx)
    {
        /* A stream that does not decode is MuPDF's to skip as it draws. */
        if (w->broken || fz_caught(ctx) == FZ_ERROR_ABORT)
            fz_rethrow(ctx);
    }
}

/* Checks the glyphs of font; rdb holds their resources where it has none of
 * its own, as MuPDF takes them. */
static void check_font(fz_context* ctx, walk* w, pdf_obj* font, pdf_obj* rdb, int direct)
{
    if (find(&w->done[direct], font) >= 0)
        return;
    if (find(&w->running, font) >= 0) {
        if (!direct)
            return;
        w->broken = 1;
        fz_throw(ctx, FZ_ERROR_GENERIC, "the page is broken: its Type 3 fonts draw their own glyphs inside them");
    }
    push(ctx, &w->running, font);
    pdf_obj* own = pdf_dict_get(ctx, font, PDF_NAME(Resources));
    pdf_obj* resources = pdf_is_dict(ctx, own) ? own : rdb;
    pdf_obj* procs = pdf_dict_get(ctx, font, PDF_NAME(CharProcs));
    for (int i = 0; i < pdf_dict_len(ctx, procs); ++i) {
        pdf_obj* proc = pdf_dict_get_val(ctx, procs, i);
        if (pdf_is_stream(ctx, proc))
            scan_content(ctx, w, proc, resources, direct, 1);
    }
    w->running.length--;
    push(ctx, &w->done[direct], font);
}

/* The Type 3 fonts of resources and of the forms and patterns it holds. */
static void walk_resources(fz_context* ctx, walk* w, pdf_obj* resources, int depth)
{
    resources = pdf_resolve_indirect(ctx, resources);
    if (!pdf_is_dict(ctx, resources) || depth > 64 || find(&w->resources, resources) >= 0)
        return;
    push(ctx, &w->resources, resources);
    pdf_obj* fonts = pdf_dict_get(ctx, resources, PDF_NAME(Font));
    for (int i = 0; i < pdf_dict_len(ctx, fonts); ++i) {
        pdf_obj* font = pdf_resolve_indirect(ctx, pdf_dict_get_val(ctx, fonts, i));
        if (is_type3(ctx, font))
            check_font(ctx, w, font, resources, 0);
    }
    pdf_obj* kinds[] = {PDF_NAME(XObject), PDF_NAME(Pattern)};
    for (int k = 0; k < 2; ++k) {
        pdf_obj* held = pdf_dict_get(ctx, resources, kinds[k]);
        for (int i = 0; i < pdf_dict_len(ctx, held); ++i)
            walk_resources(ctx, w, pdf_dict_get(ctx, pdf_dict_get_val(ctx, held, i), PDF_NAME(Resources)), depth + 1);
    }
}

void type3_check_page(fz_context* ctx, fz_page* page)
{
    pdf_page* pdf = pdf_page_from_fz_page(ctx, page);
    if (!pdf)
        return;
    walk w;
    memset(&w, 0, sizeof w);
    fz_var(w);
    fz_try(ctx)
    {
        walk_resources(ctx, &w, pdf_page_resources(ctx, pdf), 0);
        pdf_obj* annots = pdf_dict_get(ctx, pdf->obj, PDF_NAME(Annots));
        for (int i = 0; i < pdf_array_len(ctx, annots) && i < 1000; ++i) {
            pdf_obj* normal = pdf_dict_getp(ctx, pdf_array_get(ctx, annots, i), "AP/N");
            if (pdf_is_stream(ctx, normal)) {
                walk_resources(ctx, &w, pdf_dict_get(ctx, normal, PDF_NAME(Resources)), 0);
            } else {
                for (int k = 0; k < pdf_dict_len(ctx, normal) && k < 16; ++k)
                    walk_resources(ctx, &w, pdf_dict_get(ctx, pdf_dict_get_val(ctx, normal, k), PDF_NAME(Resources)),
                                   0);
            }
        }
    }
    fz_always(ctx)
    {
        fz_free(ctx, w.running.objs);
        fz_free(ctx, w.forms.objs);
        fz_free(ctx, w.resources.objs);
        for (int k = 0; k < 2; ++k) {
            fz_free(ctx, w.done[k].objs);
            fz_free(ctx, w.forms_done[k].objs);
        }
    }
    fz_catch(ctx)
    {
        /* What the walk cannot read the run meets as MuPDF does. */
        if (w.broken || fz_caught(ctx) == FZ_ERROR_ABORT)
            fz_rethrow(ctx);
    }
}
