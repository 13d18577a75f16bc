/*
 * Appending drawing to existing pages: the page's own resources under fresh
 * names, the old contents wrapped in q/Q, and one new content stream.
 */
#include <stdio.h>
#include <string.h>

#include "ascii_layer.h"
#include "content_balance.h"
#include "edit_draw.h"

/* The keys of a stream's dictionary that describe its data, not resources. */
static int is_stream_key(fz_context* ctx, pdf_obj* key)
{
    static const char* const keys[] = {"Length", "Filter", "DecodeParms", "F", "FFilter", "FDecodeParms", "DL"};
    const char* name = pdf_to_name(ctx, key);
    for (size_t i = 0; i < sizeof keys / sizeof keys[0]; ++i)
        if (!strcmp(name, keys[i]))
            return 1;
    return 0;
}

pdf_obj* draw_plain_resources(fz_context* ctx, pdf_document* doc, pdf_obj* resources)
{
    if (!pdf_is_dict(ctx, resources))
        return pdf_new_dict(ctx, doc, 4);
    if (!pdf_is_stream(ctx, resources))
        return pdf_copy_dict(ctx, resources);
    int n = pdf_dict_len(ctx, resources);
    pdf_obj* copy = pdf_new_dict(ctx, doc, n);
    fz_try(ctx)
    {
        for (int i = 0; i < n; ++i) {
            pdf_obj* key = pdf_dict_get_key(ctx, resources, i);
            if (!is_stream_key(ctx, key))
                pdf_dict_put(ctx, copy, key, pdf_dict_get_val(ctx, resources, i));
        }
    }
    fz_catch(ctx)
    {
        pdf_drop_obj(ctx, copy);
        fz_rethrow(ctx);
    }
    return copy;
}

pdf_obj* draw_page_resources(fz_context* ctx, pdf_document* doc, pdf_obj* page)
{
    pdf_obj* own = pdf_dict_get(ctx, page, PDF_NAME(Resources));
    if (pdf_is_dict(ctx, own) && !pdf_is_stream(ctx, own))
        return own;
    pdf_obj* copy = draw_plain_resources(ctx, doc, pdf_dict_get_inheritable(ctx, page, PDF_NAME(Resources)));
    pdf_dict_put_drop(ctx, page, PDF_NAME(Resources), copy);
    return copy;
}

/* A sub-dictionary of resources that belongs to this page alone: a shared
 * indirect one is copied first. */
static pdf_obj* own_subdict(fz_context* ctx, pdf_obj* resources, pdf_obj* kind)
{
    pdf_obj* dict = pdf_dict_get(ctx, resources, kind);
    if (!pdf_is_dict(ctx, dict)) return pdf_dict_put_dict(ctx, resources, kind, 4);
    if (pdf_is_indirect(ctx, dict)) {
        pdf_obj* copy = pdf_copy_dict(ctx, dict);
        pdf_dict_put_drop(ctx, resources, kind, copy);
        return copy;
    }
    return dict;
}

void draw_add_resource(fz_context* ctx, pdf_obj* resources, pdf_obj* kind, const char* prefix, pdf_obj* value,
    char* name)
{
    pdf_obj* dict = own_subdict(ctx, resources, kind);
    for (int n = 1;; ++n) {
        snprintf(name, 32, "%s%d", prefix, n);
        if (!pdf_dict_gets(ctx, dict, name)) break;
    }
    pdf_dict_puts(ctx, dict, name, value);
}

void draw_add_opacity(fz_context* ctx, pdf_document* doc, pdf_obj* resources, float opacity, char* name)
{
    fz_var(opacity);
    const float value = opacity < 0 ? 0 : opacity > 1 ? 1 : opacity;
    pdf_obj* gs = pdf_new_dict(ctx, doc, 3);
    fz_try(ctx)
    {
        pdf_dict_put(ctx, gs, PDF_NAME(Type), PDF_NAME(ExtGState));
        pdf_dict_put_real(ctx, gs, PDF_NAME(ca), value);
        pdf_dict_put_real(ctx, gs, PDF_NAME(CA), value);
        draw_add_resource(ctx, resources, PDF_NAME(ExtGState), "OrvelGS", gs, name);
    }
    fz_always(ctx) pdf_drop_obj(ctx, gs);
    fz_catch(ctx) fz_rethrow(ctx);
}

static pdf_obj* new_stream(fz_context* ctx, pdf_document* doc, const char* text, fz_buffer* content)
{
    fz_buffer* buffer = content ? fz_keep_buffer(ctx, content) : fz_new_buffer_from_copied_data(ctx,
        (const unsigned char*)text, strlen(text));
    pdf_obj* ref = NULL;
    fz_try(ctx) ref = pdf_add_stream(ctx, doc, buffer, NULL, 0);
    fz_always(ctx) fz_drop_buffer(ctx, buffer);
    fz_catch(ctx) fz_rethrow(ctx);
    return ref;
}

/* How much of each content stream is read to tell whether it decodes. */
enum { CONTENT_PROBE_BYTES = 64 << 10 };

/* 1 when the start of every stream of contents decodes. MuPDF reads a
 * page's streams as one and stops at the first that fails (a stream of a
 * file whose encryption it cannot read), so nothing after it shows. An
 * ASCII layer that goes bad under another filter fails no read above it,
 * but other readers decode on into garbage and stop the page there (see
 * ascii_layer.h). */
static int stream_decodes(fz_context* ctx, pdf_obj* part)
{
    unsigned char chunk[8192];
    int ok = 1;
    fz_stream* stm = NULL;
    fz_buffer* raw = NULL;
    fz_var(stm);
    fz_var(raw);
    fz_var(ok);
    fz_try(ctx)
    {
        stm = pdf_open_stream(ctx, part);
        size_t total = 0, got;
        while (total < CONTENT_PROBE_BYTES && (got = fz_read(ctx, stm, chunk, sizeof chunk)) > 0) total += got;
        /* A read error ends the stream quietly; the stream remembers it. */
        if (stm->error) ok = 0;
        const int kind = ascii_layer(ctx, pdf_dict_get(ctx, part, PDF_NAME(Filter)));
        if (ok && kind) {
            raw = pdf_load_raw_stream(ctx, part);
            ok = ascii_layer_decode(ctx, raw, kind, NULL) != ASCII_LAYER_BAD;
        }
    }
    fz_always(ctx)
    {
        fz_drop_buffer(ctx, raw);
        fz_drop_stream(ctx, stm);
    }
    fz_catch(ctx)
    {
        if (fz_caught(ctx) == FZ_ERROR_ABORT || fz_caught(ctx) == FZ_ERROR_MEMORY) fz_rethrow(ctx);
        ok = 0;
    }
    return ok;
}

static int content_decodes(fz_context* ctx, pdf_obj* contents)
{
    int array = pdf_is_array(ctx, contents);
    int count = array ? pdf_array_len(ctx, contents) : 1;
    for (int i = 0; i < count; ++i) {
        pdf_obj* part = array ? pdf_array_get(ctx, contents, i) : contents;
        if (pdf_is_stream(ctx, part) && !stream_decodes(ctx, part)) return 0;
    }
    return 1;
}

static void push_new_stream(fz_context* ctx, pdf_document* doc, pdf_obj* array, const char* text, fz_buffer* content)
{
    pdf_array_push_drop(ctx, array, new_stream(ctx, doc, text, content));
}

static void push_all(fz_context* ctx, pdf_obj* array, pdf_obj* old)
{
    if (pdf_is_array(ctx, old)) {
        int n = pdf_array_len(ctx, old);
        for (int i = 0; i < n; ++i) pdf_array_push(ctx, array, pdf_array_get(ctx, old, i));
    } else {
        pdf_array_push(ctx, array, old);
    }
}

/* Past this many, the content's own q or Q go unanswered, so that content
 * of nothing but q cannot make its closing stream as large as itself. */
enum { MAX_BALANCING = 1 << 16 };

static int64_t capped(int64_t count)
{
    return count < MAX_BALANCING ? count : MAX_BALANCING;
}

/* Ends what content leaves open but its saves: the string, the text
 * object, and the marked content (a hidden layer's would hide what is drawn
 * after it). */
static void append_closers(fz_context* ctx, fz_buffer* out, const content_balance* b)
{
    /* Content ending in a backslash inside a string escapes this line
     * break, not the ')'. */
    fz_append_byte(ctx, out, '\n');
    if (b->in_hex_string)
        fz_append_string(ctx, out, ">\n");
    if (b->open_parens > 0) {
        for (int64_t i = capped(b->open_parens); i > 0; --i)
            fz_append_byte(ctx, out, ')');
        fz_append_byte(ctx, out, '\n');
    }
    if (b->in_text)
        fz_append_string(ctx, out, "ET\n");
    for (int64_t i = capped(b->open_marked); i > 0; --i)
        fz_append_string(ctx, out, "EMC ");
    if (b->open_marked > 0)
        fz_append_byte(ctx, out, '\n');
}

/* The streams around old content. The opening one saves the state once for
 * the closing Q, and once more for each Q of the content's own that would
 * otherwise restore past it; the closing one ends the string and the text
 * object the content left open and restores every save it left, so that
 * what is drawn after it is drawn in the page's own state, outside any text
 * object and any clip of the content. */
static void push_as_form(fz_context* ctx, pdf_document* doc, pdf_obj* page, pdf_obj* array, pdf_obj* old,
                         const content_balance* b);

static void push_balanced(fz_context* ctx, pdf_document* doc, pdf_obj* page, pdf_obj* array, pdf_obj* old, size_t* read)
{
    content_balance b;
    size_t left = *read < DRAW_BALANCE_BUDGET ? DRAW_BALANCE_BUDGET - *read : 0, before = left;
    int known = content_balance_read(ctx, doc, old, &left, &b);
    *read += before - left;
    if (!known) memset(&b, 0, sizeof b);
    if (b.stops_reader) {
        push_as_form(ctx, doc, page, array, old, &b);
        return;
    }
    fz_buffer* opening = fz_new_buffer(ctx, 8);
    fz_buffer* closing = NULL;
    fz_var(closing);
    fz_try(ctx)
    {
        for (int64_t i = capped(b.lone_restores); i > 0; --i) fz_append_string(ctx, opening, "q ");
        fz_append_string(ctx, opening, "q\n");
        closing = fz_new_buffer(ctx, 8);
        append_closers(ctx, closing, &b);
        for (int64_t i = capped(b.open_saves); i > 0; --i) fz_append_string(ctx, closing, "Q ");
        fz_append_string(ctx, closing, "Q\n");
        push_new_stream(ctx, doc, array, NULL, opening);
        push_all(ctx, array, old);
        push_new_stream(ctx, doc, array, NULL, closing);
    }
    fz_always(ctx)
    {
        fz_drop_buffer(ctx, closing);
        fz_drop_buffer(ctx, opening);
    }
    fz_catch(ctx) fz_rethrow(ctx);
}

/* The page's content as one form XObject drawn by a stream of its own: a
 * reader that stops reading the content (see content_balance.h) stops only
 * the form's, and the page goes on after it. The form draws with the page's
 * own resources, shared, clips to the media box and ends what the content
 * leaves open. */
static void push_as_form(fz_context* ctx, pdf_document* doc, pdf_obj* page, pdf_obj* array, pdf_obj* old,
                         const content_balance* b)
{
    pdf_obj* resources = draw_page_resources(ctx, doc, page);
    pdf_obj* shared = NULL;
    pdf_obj* dict = NULL;
    pdf_obj* form = NULL;
    fz_stream* stm = NULL;
    fz_buffer* data = NULL;
    fz_buffer* draw = NULL;
    fz_var(shared);
    fz_var(dict);
    fz_var(form);
    fz_var(stm);
    fz_var(data);
    fz_var(draw);
    fz_try(ctx)
    {
        if (pdf_is_indirect(ctx, resources)) {
            shared = pdf_keep_obj(ctx, resources);
        } else {
            shared = pdf_add_object(ctx, doc, resources);
            pdf_dict_put(ctx, page, PDF_NAME(Resources), shared);
        }
        stm = pdf_open_contents_stream(ctx, doc, old);
        data = fz_read_all(ctx, stm, 4096);
        append_closers(ctx, data, b);
        dict = pdf_new_dict(ctx, doc, 5);
        pdf_dict_put(ctx, dict, PDF_NAME(Type), PDF_NAME(XObject));
        pdf_dict_put(ctx, dict, PDF_NAME(Subtype), PDF_NAME(Form));
        pdf_obj* box = pdf_dict_get_inheritable(ctx, page, PDF_NAME(MediaBox));
        if (pdf_is_array(ctx, box))
            pdf_dict_put_drop(ctx, dict, PDF_NAME(BBox), pdf_copy_array(ctx, box));
        else
            pdf_dict_put_rect(ctx, dict, PDF_NAME(BBox), fz_make_rect(0, 0, 612, 792));
        pdf_dict_put(ctx, dict, PDF_NAME(Resources), shared);
        form = pdf_add_stream(ctx, doc, data, dict, 0);
        char name[32];
        draw_add_resource(ctx, pdf_resolve_indirect(ctx, shared), PDF_NAME(XObject), "OrvelContent", form, name);
        draw = fz_new_buffer(ctx, 48);
        fz_append_printf(ctx, draw, "q /%s Do Q\n", name);
        push_new_stream(ctx, doc, array, NULL, draw);
    }
    fz_always(ctx)
    {
        fz_drop_buffer(ctx, draw);
        fz_drop_buffer(ctx, data);
        fz_drop_stream(ctx, stm);
        pdf_drop_obj(ctx, form);
        pdf_drop_obj(ctx, dict);
        pdf_drop_obj(ctx, shared);
    }
    fz_catch(ctx) fz_rethrow(ctx);
}

void draw_append_content(fz_context* ctx, pdf_document* doc, pdf_obj* page, fz_buffer* content, size_t* read)
{
    pdf_obj* old = pdf_dict_get(ctx, page, PDF_NAME(Contents));
    pdf_obj* array = pdf_new_array(ctx, doc, 4);
    fz_try(ctx)
    {
        int has_old = pdf_is_array(ctx, old) ? pdf_array_len(ctx, old) > 0 : pdf_is_stream(ctx, old);
        if (!has_old) {
            push_new_stream(ctx, doc, array, NULL, content);
        } else if (content_decodes(ctx, old)) {
            push_balanced(ctx, doc, page, array, old, read);
            push_new_stream(ctx, doc, array, NULL, content);
        } else {
            /* Drawn before the content that does not read, so it shows. */
            push_new_stream(ctx, doc, array, "q\n", NULL);
            push_new_stream(ctx, doc, array, NULL, content);
            push_new_stream(ctx, doc, array, "\nQ\n", NULL);
            push_all(ctx, array, old);
        }
        pdf_dict_put(ctx, page, PDF_NAME(Contents), array);
    }
    fz_always(ctx) pdf_drop_obj(ctx, array);
    fz_catch(ctx) fz_rethrow(ctx);
}

int draw_check_page(op_call* call, pdf_document* doc, int64_t page)
{
    fz_context* ctx = call->ctx;
    int count = 0;
    fz_var(count);
    fz_try(ctx) count = pdf_count_pages(ctx, doc);
    fz_catch(ctx) return op_fail_caught(call);
    if (page < 0 || page >= count) {
        char message[64];
        snprintf(message, sizeof message, "page %lld out of range", (long long)page);
        return op_fail(call, message);
    }
    return 1;
}

fz_matrix draw_displayed_to_user(fz_context* ctx, pdf_page* page, float* width, float* height)
{
    fz_rect shown;
    fz_matrix ctm;
    pdf_page_transform(ctx, page, &shown, &ctm);
    fz_rect displayed = fz_transform_rect(shown, ctm);
    *width = displayed.x1 - displayed.x0;
    *height = displayed.y1 - displayed.y0;
    return fz_concat(fz_make_matrix(1, 0, 0, -1, displayed.x0, displayed.y0 + *height), fz_invert_matrix(ctm));
}
