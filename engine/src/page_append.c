#include "page_append.h"

enum { MAX_TREE_DEPTH = 64 };

static int same_object(fz_context* ctx, pdf_obj* a, pdf_obj* b)
{
    return pdf_is_indirect(ctx, a) && pdf_is_indirect(ctx, b) && pdf_to_num(ctx, a) == pdf_to_num(ctx, b);
}

/* A new node under parent holding kids (kept by the node), as a reference. */
static pdf_obj* new_node(fz_context* ctx, pdf_document* doc, pdf_obj* parent, pdf_obj* kids, int count)
{
    pdf_obj* dict = pdf_new_dict(ctx, doc, 4);
    pdf_obj* ref = NULL;
    fz_try(ctx)
    {
        pdf_dict_put(ctx, dict, PDF_NAME(Type), PDF_NAME(Pages));
        pdf_dict_put(ctx, dict, PDF_NAME(Parent), parent);
        pdf_dict_put(ctx, dict, PDF_NAME(Kids), kids);
        pdf_dict_put_int(ctx, dict, PDF_NAME(Count), count);
        ref = pdf_add_object(ctx, doc, dict);
    }
    fz_always(ctx) pdf_drop_obj(ctx, dict);
    fz_catch(ctx) fz_rethrow(ctx);
    return ref;
}

/* The root's kids go under one node of their own, which the root holds
 * alone; 0 (nothing changed) when some kid is not an object of its own. */
static int wrap_root(fz_context* ctx, pdf_document* doc, pdf_obj* root, pdf_obj* kids)
{
    int n = pdf_array_len(ctx, kids);
    for (int i = 0; i < n; ++i) {
        pdf_obj* kid = pdf_array_get(ctx, kids, i);
        if (!pdf_is_indirect(ctx, kid) || !pdf_is_dict(ctx, kid)) return 0;
    }
    pdf_obj* wrapper = new_node(ctx, doc, root, kids, pdf_dict_get_int(ctx, root, PDF_NAME(Count)));
    pdf_obj* alone = NULL;
    fz_var(alone);
    fz_try(ctx)
    {
        for (int i = 0; i < n; ++i) pdf_dict_put(ctx, pdf_array_get(ctx, kids, i), PDF_NAME(Parent), wrapper);
        alone = pdf_new_array(ctx, doc, PAGE_APPEND_NODE);
        pdf_array_push(ctx, alone, wrapper);
        pdf_dict_put(ctx, root, PDF_NAME(Kids), alone);
    }
    fz_always(ctx)
    {
        pdf_drop_obj(ctx, alone);
        pdf_drop_obj(ctx, wrapper);
    }
    fz_catch(ctx) fz_rethrow(ctx);
    return 1;
}

void page_tail_begin(fz_context* ctx, pdf_document* doc, page_tail* tail)
{
    tail->root = tail->node = NULL;
    pdf_obj* root = pdf_dict_getp(ctx, pdf_trailer(ctx, doc), "Root/Pages");
    pdf_obj* kids = pdf_dict_get(ctx, root, PDF_NAME(Kids));
    if (!pdf_is_indirect(ctx, root) || !pdf_is_array(ctx, kids)) return;
    int count = pdf_count_pages(ctx, doc);
    pdf_obj* parent = root;
    if (count > 0) {
        parent = pdf_dict_get(ctx, pdf_lookup_page_obj(ctx, doc, count - 1), PDF_NAME(Parent));
        if (!pdf_is_indirect(ctx, parent)) return;
    }
    if (pdf_array_len(ctx, kids) > PAGE_APPEND_NODE) {
        if (!wrap_root(ctx, doc, root, kids)) return;
        if (same_object(ctx, parent, root)) parent = pdf_array_get(ctx, pdf_dict_get(ctx, root, PDF_NAME(Kids)), 0);
    }
    tail->root = pdf_keep_obj(ctx, root);
    tail->node = pdf_keep_obj(ctx, parent);
}

/* 1 when the parents from node on reach the root. */
static int reaches_root(fz_context* ctx, pdf_obj* node, pdf_obj* root)
{
    for (int depth = 0; node && depth < MAX_TREE_DEPTH; ++depth) {
        if (same_object(ctx, node, root)) return 1;
        node = pdf_dict_get(ctx, node, PDF_NAME(Parent));
    }
    return 0;
}

void page_tail_settle(fz_context* ctx, pdf_document* doc, page_tail* tail, int from)
{
    if (!tail->root) return;
    pdf_obj* kids = pdf_dict_get(ctx, tail->node, PDF_NAME(Kids));
    int n = pdf_array_len(ctx, kids);
    if (n <= PAGE_APPEND_NODE) return;
    pdf_obj* page = pdf_array_get(ctx, kids, n - 1);
    /* Only the page the insert just put there (a new object the insert
     * gave this parent), and only where the insert counted it up to the
     * root: in a tree whose parents say otherwise, MuPDF's appends stand. */
    if (!pdf_is_indirect(ctx, page) || pdf_to_num(ctx, page) < from
        || !same_object(ctx, pdf_dict_get(ctx, page, PDF_NAME(Parent)), tail->node)
        || !reaches_root(ctx, tail->node, tail->root))
        return;
    pdf_obj* alone = pdf_new_array(ctx, doc, PAGE_APPEND_NODE);
    pdf_obj* node = NULL;
    fz_var(node);
    fz_try(ctx)
    {
        pdf_array_push(ctx, alone, page);
        node = new_node(ctx, doc, tail->root, alone, 1);
        pdf_dict_put(ctx, page, PDF_NAME(Parent), node);
        pdf_array_delete(ctx, kids, n - 1);
        /* The page is counted under the root as before, no longer on the way. */
        pdf_obj* up = tail->node;
        while (!same_object(ctx, up, tail->root)) {
            pdf_dict_put_int(ctx, up, PDF_NAME(Count), pdf_dict_get_int(ctx, up, PDF_NAME(Count)) - 1);
            up = pdf_dict_get(ctx, up, PDF_NAME(Parent));
        }
        pdf_array_push(ctx, pdf_dict_get(ctx, tail->root, PDF_NAME(Kids)), node);
        pdf_drop_obj(ctx, tail->node);
        tail->node = node;
        node = NULL;
    }
    fz_always(ctx)
    {
        pdf_drop_obj(ctx, alone);
        pdf_drop_obj(ctx, node);
    }
    fz_catch(ctx) fz_rethrow(ctx);
}

void page_tail_end(fz_context* ctx, page_tail* tail)
{
    pdf_drop_obj(ctx, tail->node);
    pdf_drop_obj(ctx, tail->root);
    tail->root = tail->node = NULL;
}
