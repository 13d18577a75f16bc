/*
 * Destinations of pages that left the document. Deleting or leaving out a
 * page takes it out of the page tree only: outline entries, links, named
 * destinations and the open action that point at it would keep the page
 * object (with its contents) alive in every later save and send readers
 * nowhere. They are removed: a link annotation goes, an outline entry loses
 * its destination (and goes when it has no entries under it), a named
 * destination and the open action are dropped.
 */
#include <string.h>

#include "edit_steps.h"

enum { MAX_OUTLINE_DEPTH = 64, MAX_NAME_TREE_DEPTH = 32 };

typedef struct page_links {
    pdf_document* doc;
    unsigned char* live; /* object number -> still a page of the document */
    unsigned char* seen; /* object number -> outline item visited */
    int length;
    int outline_changed;
} page_links;

/* 1 when target is a page object that is no longer in the page tree. */
static int is_removed_page(fz_context* ctx, const page_links* links, pdf_obj* target)
{
    if (!pdf_is_indirect(ctx, target)) return 0;
    int num = pdf_to_num(ctx, target);
    if (num <= 0 || num >= links->length || links->live[num]) return 0;
    return pdf_name_eq(ctx, pdf_dict_get(ctx, target, PDF_NAME(Type)), PDF_NAME(Page));
}

pdf_obj* edit_named_destination(fz_context* ctx, pdf_document* doc, pdf_obj* name)
{
    pdf_obj* root = pdf_dict_get(ctx, pdf_trailer(ctx, doc), PDF_NAME(Root));
    pdf_obj* dests = pdf_dict_get(ctx, root, PDF_NAME(Dests));
    pdf_obj* found = pdf_is_name(ctx, name) ? pdf_dict_get(ctx, dests, name)
                                            : pdf_dict_gets(ctx, dests, pdf_to_text_string(ctx, name));
    if (!found && pdf_is_string(ctx, name)) found = pdf_lookup_name(ctx, doc, PDF_NAME(Dests), name);
    return found;
}

/* The page a destination names: an explicit array, a dictionary with /D,
 * or a name looked up among the named destinations. */
static pdf_obj* destination_page(fz_context* ctx, pdf_document* doc, pdf_obj* dest)
{
    if (pdf_is_name(ctx, dest) || pdf_is_string(ctx, dest)) dest = edit_named_destination(ctx, doc, dest);
    if (pdf_is_dict(ctx, dest)) dest = pdf_dict_get(ctx, dest, PDF_NAME(D));
    return pdf_is_array(ctx, dest) ? pdf_array_get(ctx, dest, 0) : NULL;
}

/* The destination of an outline item, link or open action: /Dest, or the
 * /D of a GoTo action (holder itself may be that action, or an array). */
static int points_at_removed(fz_context* ctx, const page_links* links, pdf_obj* holder)
{
    if (pdf_is_array(ctx, holder)) return is_removed_page(ctx, links, pdf_array_get(ctx, holder, 0));
    pdf_obj* dest = pdf_dict_get(ctx, holder, PDF_NAME(Dest));
    if (!dest) {
        pdf_obj* action = pdf_dict_get(ctx, holder, PDF_NAME(A));
        if (!action && pdf_dict_get(ctx, holder, PDF_NAME(S))) action = holder;
        if (pdf_name_eq(ctx, pdf_dict_get(ctx, action, PDF_NAME(S)), PDF_NAME(GoTo)))
            dest = pdf_dict_get(ctx, action, PDF_NAME(D));
    }
    return dest && is_removed_page(ctx, links, destination_page(ctx, links->doc, dest));
}

static void put_or_delete(fz_context* ctx, pdf_obj* dict, pdf_obj* key, pdf_obj* value)
{
    if (value) pdf_dict_put(ctx, dict, key, value);
    else pdf_dict_del(ctx, dict, key);
}

/* Takes item out of its parent's list of children. */
static void unlink_item(fz_context* ctx, pdf_obj* parent, pdf_obj* item)
{
    pdf_obj* prev = pdf_dict_get(ctx, item, PDF_NAME(Prev));
    pdf_obj* next = pdf_dict_get(ctx, item, PDF_NAME(Next));
    if (prev) put_or_delete(ctx, prev, PDF_NAME(Next), next);
    else put_or_delete(ctx, parent, PDF_NAME(First), next);
    if (next) put_or_delete(ctx, next, PDF_NAME(Prev), prev);
    else put_or_delete(ctx, parent, PDF_NAME(Last), prev);
}

/* 1 the first time an indirect item is met (cyclic outlines exist). */
static int first_visit(fz_context* ctx, page_links* links, pdf_obj* item)
{
    if (!pdf_is_indirect(ctx, item)) return 1;
    int num = pdf_to_num(ctx, item);
    if (num <= 0 || num >= links->length || links->seen[num]) return 0;
    links->seen[num] = 1;
    return 1;
}

static void clean_outline(fz_context* ctx, page_links* links, pdf_obj* parent, int depth)
{
    if (depth > MAX_OUTLINE_DEPTH) return;
    pdf_obj* item = pdf_dict_get(ctx, parent, PDF_NAME(First));
    while (pdf_is_dict(ctx, item) && first_visit(ctx, links, item)) {
        pdf_obj* next = pdf_dict_get(ctx, item, PDF_NAME(Next));
        clean_outline(ctx, links, item, depth + 1);
        if (points_at_removed(ctx, links, item)) {
            pdf_dict_del(ctx, item, PDF_NAME(Dest));
            pdf_dict_del(ctx, item, PDF_NAME(A));
            if (!pdf_dict_get(ctx, item, PDF_NAME(First))) unlink_item(ctx, parent, item);
            links->outline_changed = 1;
        }
        item = next;
    }
}

/* Sets each item's Count again (open: the visible items under it; closed:
 * minus that number); returns the items visible under parent when open. */
static int recount_outline(fz_context* ctx, page_links* links, pdf_obj* parent, int depth)
{
    if (depth > MAX_OUTLINE_DEPTH) return 0;
    int visible = 0;
    pdf_obj* item = pdf_dict_get(ctx, parent, PDF_NAME(First));
    while (pdf_is_dict(ctx, item) && first_visit(ctx, links, item)) {
        int under = recount_outline(ctx, links, item, depth + 1);
        ++visible;
        if (!pdf_dict_get(ctx, item, PDF_NAME(First))) {
            pdf_dict_del(ctx, item, PDF_NAME(Count));
        } else if (pdf_dict_get_int(ctx, item, PDF_NAME(Count)) < 0) {
            pdf_dict_put_int(ctx, item, PDF_NAME(Count), -under);
        } else {
            pdf_dict_put_int(ctx, item, PDF_NAME(Count), under);
            visible += under;
        }
        item = pdf_dict_get(ctx, item, PDF_NAME(Next));
    }
    return visible;
}

static void clean_links(fz_context* ctx, engine_job* job, page_links* links, pdf_obj** pages, int count)
{
    for (int i = 0; i < count; ++i) {
        if ((i & 255) == 0) engine_check_abort(ctx, job);
        pdf_obj* annots = pdf_dict_get(ctx, pages[i], PDF_NAME(Annots));
        for (int k = pdf_array_len(ctx, annots) - 1; k >= 0; --k) {
            pdf_obj* annot = pdf_array_get(ctx, annots, k);
            if (!points_at_removed(ctx, links, annot)) continue;
            if (pdf_name_eq(ctx, pdf_dict_get(ctx, annot, PDF_NAME(Subtype)), PDF_NAME(Link))) {
                pdf_array_delete(ctx, annots, k);
            } else {
                pdf_dict_del(ctx, annot, PDF_NAME(Dest));
                pdf_dict_del(ctx, annot, PDF_NAME(A));
            }
        }
    }
}

static void clean_name_tree(fz_context* ctx, page_links* links, pdf_obj* node, int depth)
{
    if (depth > MAX_NAME_TREE_DEPTH || !pdf_is_dict(ctx, node)) return;
    pdf_obj* names = pdf_dict_get(ctx, node, PDF_NAME(Names));
    for (int k = pdf_array_len(ctx, names) / 2 - 1; k >= 0; --k) {
        pdf_obj* value = pdf_array_get(ctx, names, 2 * k + 1);
        if (pdf_is_dict(ctx, value)) value = pdf_dict_get(ctx, value, PDF_NAME(D));
        if (!pdf_is_array(ctx, value) || !is_removed_page(ctx, links, pdf_array_get(ctx, value, 0))) continue;
        pdf_array_delete(ctx, names, 2 * k + 1);
        pdf_array_delete(ctx, names, 2 * k);
    }
    pdf_obj* kids = pdf_dict_get(ctx, node, PDF_NAME(Kids));
    for (int k = 0; k < pdf_array_len(ctx, kids); ++k) clean_name_tree(ctx, links, pdf_array_get(ctx, kids, k), depth + 1);
}

static void clean_named_destinations(fz_context* ctx, page_links* links, pdf_obj* root)
{
    pdf_obj* dests = pdf_dict_get(ctx, root, PDF_NAME(Dests));
    for (int k = pdf_dict_len(ctx, dests) - 1; k >= 0; --k) {
        pdf_obj* value = pdf_dict_get_val(ctx, dests, k);
        if (pdf_is_dict(ctx, value)) value = pdf_dict_get(ctx, value, PDF_NAME(D));
        if (pdf_is_array(ctx, value) && is_removed_page(ctx, links, pdf_array_get(ctx, value, 0)))
            pdf_dict_del(ctx, dests, pdf_dict_get_key(ctx, dests, k));
    }
    clean_name_tree(ctx, links, pdf_dict_getp(ctx, root, "Names/Dests"), 0);
}

static void clean(fz_context* ctx, engine_job* job, page_links* links, pdf_obj** pages, int count)
{
    pdf_obj* root = pdf_dict_get(ctx, pdf_trailer(ctx, links->doc), PDF_NAME(Root));
    for (int i = 0; i < count; ++i) {
        int num = pdf_is_indirect(ctx, pages[i]) ? pdf_to_num(ctx, pages[i]) : pdf_obj_parent_num(ctx, pages[i]);
        if (num > 0 && num < links->length) links->live[num] = 1;
    }
    clean_links(ctx, job, links, pages, count);
    pdf_obj* outlines = pdf_dict_get(ctx, root, PDF_NAME(Outlines));
    if (pdf_is_dict(ctx, outlines)) {
        clean_outline(ctx, links, outlines, 0);
        if (links->outline_changed) {
            memset(links->seen, 0, (size_t)links->length);
            int visible = recount_outline(ctx, links, outlines, 0);
            if (pdf_dict_get(ctx, outlines, PDF_NAME(First))) pdf_dict_put_int(ctx, outlines, PDF_NAME(Count), visible);
            else pdf_dict_del(ctx, root, PDF_NAME(Outlines));
        }
    }
    pdf_obj* open = pdf_dict_gets(ctx, root, "OpenAction");
    if (open && points_at_removed(ctx, links, open)) pdf_dict_dels(ctx, root, "OpenAction");
    /* Last: the outline and links above may name these destinations. */
    clean_named_destinations(ctx, links, root);
}

void edit_drop_removed_destinations(fz_context* ctx, engine_job* job, pdf_document* doc, pdf_obj** pages, int count)
{
    page_links links = { doc, NULL, NULL, pdf_xref_len(ctx, doc), 0 };
    fz_var(links.live);
    fz_var(links.seen);
    fz_try(ctx)
    {
        links.live = fz_calloc(ctx, (size_t)links.length, 1);
        links.seen = fz_calloc(ctx, (size_t)links.length, 1);
        clean(ctx, job, &links, pages, count);
    }
    fz_always(ctx)
    {
        fz_free(ctx, links.live);
        fz_free(ctx, links.seen);
    }
    fz_catch(ctx) fz_rethrow(ctx);
}
