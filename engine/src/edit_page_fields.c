/*
 * Form fields and annotations of pages that left the document. A widget
 * lives in two places, the /Annots of its page and the field tree; taking
 * the page out of the page tree leaves the field listed in
 * Root/AcroForm/Fields, where it would keep the page alive through the
 * widget's /P and show readers a field that is on no page. So widgets
 * listed only by removed pages leave the field tree: a field whose widgets
 * all went goes too, and so does a parent left without kids; a field with a
 * widget on a kept page stays with that widget. Fields that never had a
 * widget are left alone.
 */
#include "edit_page_set.h"
#include "edit_steps.h"

enum { MAX_FIELD_DEPTH = 32, FIELD_SEEN = 1, FIELD_GONE = 2 };

typedef struct field_pruning {
    const page_set* set;
    unsigned char* marks; /* object number -> FIELD_SEEN | FIELD_GONE */
} field_pruning;

static int is_widget(fz_context* ctx, pdf_obj* node)
{
    return pdf_name_eq(ctx, pdf_dict_get(ctx, node, PDF_NAME(Subtype)), PDF_NAME(Widget));
}

/* Prunes the kids of node; 1 when node itself has to go. */
static int prune_field(fz_context* ctx, field_pruning* p, pdf_obj* node, int depth)
{
    if (depth > MAX_FIELD_DEPTH || !pdf_is_dict(ctx, node)) return 0;
    int num = pdf_is_indirect(ctx, node) ? page_set_num(ctx, p->set, node) : 0;
    if (num) {
        /* A node met twice (field trees may share or loop) keeps its first verdict. */
        if (p->marks[num] & FIELD_SEEN) return (p->marks[num] & FIELD_GONE) != 0;
        p->marks[num] = FIELD_SEEN;
    }
    pdf_obj* kids = pdf_dict_get(ctx, node, PDF_NAME(Kids));
    int had_kids = pdf_array_len(ctx, kids) > 0;
    for (int k = pdf_array_len(ctx, kids) - 1; k >= 0; --k)
        if (prune_field(ctx, p, pdf_array_get(ctx, kids, k), depth + 1)) pdf_array_delete(ctx, kids, k);
    int widget = is_widget(ctx, node);
    int own_gone = widget && num && p->set->gone_annot[num];
    int gone = had_kids ? pdf_array_len(ctx, kids) == 0 && (!widget || own_gone) : own_gone;
    if (gone && num) p->marks[num] |= FIELD_GONE;
    return gone;
}

/* Drops the removed fields from the calculation order. */
static void prune_calculation_order(fz_context* ctx, field_pruning* p, pdf_obj* form)
{
    pdf_obj* order = pdf_dict_gets(ctx, form, "CO");
    for (int k = pdf_array_len(ctx, order) - 1; k >= 0; --k) {
        pdf_obj* field = pdf_array_get(ctx, order, k);
        int num = pdf_is_indirect(ctx, field) ? page_set_num(ctx, p->set, field) : 0;
        if (num && ((p->marks[num] & FIELD_GONE) || p->set->gone_annot[num])) pdf_array_delete(ctx, order, k);
    }
}

/* An annotation on a kept page names that page; one that went names none,
 * so whatever still refers to it (an action's field list, a popup) cannot
 * bring its page back. */
static void repoint_annotations(fz_context* ctx, engine_job* job, const page_set* set)
{
    for (int i = 0; i < set->kept_count; ++i) {
        if ((i & 255) == 0) engine_check_abort(ctx, job);
        pdf_obj* annots = pdf_dict_get(ctx, set->kept[i], PDF_NAME(Annots));
        for (int k = 0; k < pdf_array_len(ctx, annots); ++k) {
            pdf_obj* annot = pdf_array_get(ctx, annots, k);
            if (!page_set_is_removed_page(ctx, set, pdf_dict_get(ctx, annot, PDF_NAME(P)))) continue;
            page_set_put_annot_page(ctx, set, annot, "P", annot);
        }
    }
    for (int i = 0; i < set->removed_count; ++i) {
        pdf_obj* annots = pdf_dict_get(ctx, set->removed[i], PDF_NAME(Annots));
        for (int k = 0; k < pdf_array_len(ctx, annots); ++k) {
            pdf_obj* annot = pdf_array_get(ctx, annots, k);
            int num = pdf_is_indirect(ctx, annot) ? page_set_num(ctx, set, annot) : 0;
            if (num && set->gone_annot[num]) pdf_dict_del(ctx, annot, PDF_NAME(P));
        }
    }
}

void edit_drop_removed_fields(fz_context* ctx, engine_job* job, const page_set* set)
{
    field_pruning p = { set, NULL };
    fz_var(p.marks);
    fz_try(ctx)
    {
        p.marks = fz_calloc(ctx, (size_t)set->length, 1);
        pdf_obj* form = pdf_dict_getp(ctx, pdf_trailer(ctx, set->doc), "Root/AcroForm");
        pdf_obj* fields = pdf_dict_get(ctx, form, PDF_NAME(Fields));
        for (int k = pdf_array_len(ctx, fields) - 1; k >= 0; --k) {
            if ((k & 255) == 0) engine_check_abort(ctx, job);
            if (prune_field(ctx, &p, pdf_array_get(ctx, fields, k), 0)) pdf_array_delete(ctx, fields, k);
        }
        prune_calculation_order(ctx, &p, form);
        repoint_annotations(ctx, job, set);
    }
    fz_always(ctx) fz_free(ctx, p.marks);
    fz_catch(ctx) fz_rethrow(ctx);
}
