/*
 * Flattening: the appearance of each annotation (or each form widget) is
 * drawn into the page content as a form XObject, and the annotation goes.
 * One without an appearance gets one made first (a form widget's from its
 * value). Hidden annotations are not drawn; flattening a form removes every
 * widget and then the form itself, so no field and no NeedAppearances is left.
 */
#include <string.h>

#include "edit_draw.h"

enum { MAX_ANNOTS_PER_PAGE = 100000 };

static int is_shown(fz_context* ctx, pdf_annot* annot)
{
    return (pdf_annot_flags(ctx, annot) & (PDF_ANNOT_IS_HIDDEN | PDF_ANNOT_IS_NO_VIEW)) == 0;
}

/* A form widget whose value has no drawn appearance gets one made from the
 * value, or flattening would lose the value. MuPDF draws a field's
 * appearance when its value is set (asked to resynthesise one, it draws a
 * widget without an appearance nowhere but in a scratch space), so the value
 * is set again: a text field's by way of an empty one, as setting the same
 * text changes nothing. A button's value and state, which that setting
 * turns into text and Off, are put back as they were, so its appearance of
 * the state it is in is drawn; a value that does not take again is put back
 * too. A list of several values is left alone rather than cut to one.
 * Where the form asks viewers to draw its fields (NeedAppearances), every
 * viewer showed the text and choice values, not the appearances they carry,
 * which may be older: those are drawn again from the values. */
static void draw_bare_widget(fz_context* ctx, pdf_document* doc, pdf_annot* a, int stale)
{
    pdf_obj* obj = pdf_annot_obj(ctx, a);
    enum pdf_widget_type type = pdf_widget_type(ctx, a);
    const int button = type == PDF_WIDGET_TYPE_CHECKBOX || type == PDF_WIDGET_TYPE_RADIOBUTTON;
    if (!button && type != PDF_WIDGET_TYPE_TEXT && type != PDF_WIDGET_TYPE_COMBOBOX && type != PDF_WIDGET_TYPE_LISTBOX)
        return;
    /* A button draws the appearance of its state, which is its value. */
    if (pdf_dict_getp(ctx, obj, "AP/N") && (button || !stale))
        return;
    pdf_obj* holder = obj;
    for (int depth = 0; holder && !pdf_dict_get(ctx, holder, PDF_NAME(V)) && depth < 32; ++depth)
        holder = pdf_dict_get(ctx, holder, PDF_NAME(Parent));
    if (!holder || !pdf_dict_get(ctx, holder, PDF_NAME(V)) || pdf_is_array(ctx, pdf_dict_get(ctx, holder, PDF_NAME(V))))
        return;
    pdf_obj* original = pdf_keep_obj(ctx, pdf_dict_get(ctx, holder, PDF_NAME(V)));
    pdf_obj* state = pdf_keep_obj(ctx, pdf_dict_get(ctx, obj, PDF_NAME(AS)));
    char* value = NULL;
    fz_var(value);
    fz_try(ctx)
    {
        value = fz_strdup(ctx, pdf_annot_field_value(ctx, a));
        int taken = 1;
        if (type == PDF_WIDGET_TYPE_TEXT)
            taken = pdf_set_annot_field_value(ctx, doc, a, "", 1);
        if (taken)
            taken = pdf_set_annot_field_value(ctx, doc, a, value, 1);
        pdf_update_annot(ctx, a);
        if (button || !taken) {
            pdf_dict_put(ctx, holder, PDF_NAME(V), original);
            if (button && state)
                pdf_dict_put(ctx, obj, PDF_NAME(AS), state);
            else if (button)
                pdf_dict_del(ctx, obj, PDF_NAME(AS));
            pdf_update_annot(ctx, a);
        }
    }
    fz_always(ctx)
    {
        fz_free(ctx, value);
        pdf_drop_obj(ctx, original);
        pdf_drop_obj(ctx, state);
    }
    fz_catch(ctx) fz_rethrow(ctx);
}

/* Flattens the annotations of one page that widgets picks (forms) or leaves
 * (annotations). */
static void flatten_page(fz_context* ctx, pdf_document* doc, int index, int widgets, int stale, size_t* read)
{
    pdf_page* page = pdf_load_page(ctx, doc, index);
    pdf_annot** picked = NULL;
    fz_buffer* content = NULL;
    int count = 0;
    fz_var(picked);
    fz_var(content);
    fz_var(count);
    fz_try(ctx)
    {
        if (widgets)
            for (pdf_annot* a = pdf_first_widget(ctx, page); a; a = pdf_next_widget(ctx, a))
                draw_bare_widget(ctx, doc, a, stale);
        pdf_update_page(ctx, page);
        int total = 0;
        for (pdf_annot* a = widgets ? pdf_first_widget(ctx, page) : pdf_first_annot(ctx, page); a;
             a = widgets ? pdf_next_widget(ctx, a) : pdf_next_annot(ctx, a))
            ++total;
        if (total > MAX_ANNOTS_PER_PAGE) fz_throw(ctx, FZ_ERROR_GENERIC, "page %d has too many annotations", index);
        if (total > 0) {
            picked = fz_malloc_array(ctx, total, pdf_annot*);
            content = fz_new_buffer(ctx, 64 * (size_t)total);
        }
        pdf_obj* resources = NULL;
        for (pdf_annot* a = widgets ? pdf_first_widget(ctx, page) : pdf_first_annot(ctx, page); a;
             a = widgets ? pdf_next_widget(ctx, a) : pdf_next_annot(ctx, a)) {
            enum pdf_annot_type type = pdf_annot_type(ctx, a);
            if (!widgets && (type == PDF_ANNOT_WIDGET || type == PDF_ANNOT_LINK || type == PDF_ANNOT_POPUP)) continue;
            /* A hidden annotation stays as it is; a hidden widget goes with the form. */
            if (!is_shown(ctx, a)) {
                if (widgets) pdf_keep_annot(ctx, picked[count++] = a);
                continue;
            }
            /* Without an appearance of its own, MuPDF draws the annotation
             * from one it makes in a scratch space that the file never
             * gets; asked for a new one, it writes it into the document. */
            if (!pdf_dict_getp(ctx, pdf_annot_obj(ctx, a), "AP/N")) pdf_annot_request_resynthesis(ctx, a);
            pdf_update_annot(ctx, a);
            pdf_obj* ap = pdf_annot_ap(ctx, a);
            if (pdf_is_stream(ctx, ap)) {
                if (!resources) resources = draw_page_resources(ctx, doc, page->obj);
                char name[32];
                draw_add_resource(ctx, resources, PDF_NAME(XObject), "OrvelFl", ap, name);
                fz_matrix m = pdf_annot_transform(ctx, a);
                fz_append_printf(ctx, content, "q %g %g %g %g %g %g cm /%s Do Q\n", m.a, m.b, m.c, m.d, m.e, m.f, name);
            }
            pdf_keep_annot(ctx, picked[count++] = a);
        }
        if (content && fz_buffer_storage(ctx, content, NULL) > 0)
            draw_append_content(ctx, doc, page->obj, content, read);
        for (int i = 0; i < count; ++i) pdf_delete_annot(ctx, page, picked[i]);
    }
    fz_always(ctx)
    {
        for (int i = 0; i < count; ++i) pdf_drop_annot(ctx, picked[i]);
        fz_free(ctx, picked);
        fz_drop_buffer(ctx, content);
        fz_drop_page(ctx, (fz_page*)page);
    }
    fz_catch(ctx) fz_rethrow(ctx);
}

static int flatten(op_call* call, engine_handle* h, int widgets)
{
    fz_context* ctx = call->ctx;
    int status = 1;
    fz_var(status);
    fz_try(ctx)
    {
        int pages = pdf_count_pages(ctx, h->doc);
        const int stale =
            widgets && pdf_to_bool(ctx, pdf_dict_getp(ctx, pdf_trailer(ctx, h->doc), "Root/AcroForm/NeedAppearances"));
        for (int i = 0; i < pages; ++i) {
            engine_check_abort(ctx, call->job);
            flatten_page(ctx, h->doc, i, widgets, stale, &h->balance_read);
        }
        if (widgets) {
            pdf_obj* root = pdf_dict_get(ctx, pdf_trailer(ctx, h->doc), PDF_NAME(Root));
            pdf_dict_del(ctx, root, PDF_NAME(AcroForm));
        }
    }
    fz_catch(ctx) status = op_fail_caught(call);
    if (status != 1) return status;
    return op_empty_success(call);
}

int mutate_flatten_forms(op_call* call, engine_handle* h)
{
    return flatten(call, h, 1);
}

int mutate_flatten_annotations(op_call* call, engine_handle* h)
{
    return flatten(call, h, 0);
}
