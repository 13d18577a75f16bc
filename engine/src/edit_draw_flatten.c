/*
 * Flattening: the appearance of each annotation (or each form widget) is
 * drawn into the page content as a form XObject, and the annotation goes.
 * One without an appearance gets one made first. Hidden annotations are not
 * drawn; flattening a form removes every widget and then the form itself, so
 * no field and no NeedAppearances is left.
 */
#include <string.h>

#include "edit_draw.h"

enum { MAX_ANNOTS_PER_PAGE = 100000 };

static int is_shown(fz_context* ctx, pdf_annot* annot)
{
    return (pdf_annot_flags(ctx, annot) & (PDF_ANNOT_IS_HIDDEN | PDF_ANNOT_IS_NO_VIEW)) == 0;
}

/* Flattens the annotations of one page that widgets picks (forms) or leaves
 * (annotations). */
static void flatten_page(fz_context* ctx, pdf_document* doc, int index, int widgets, size_t* read)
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
        for (int i = 0; i < pages; ++i) {
            engine_check_abort(ctx, call->job);
            flatten_page(ctx, h->doc, i, widgets, &h->balance_read);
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
