/*
 * The structure tree of pages that left the document. Structure elements
 * name their pages (/Pg) and their content on them (marked-content ids,
 * marked-content and object references), and the parent tree maps each
 * page's and annotation's content back to its elements; all of that would
 * keep removed pages alive in every save and tell assistive technology of
 * content that is not there. Content items of removed pages leave their
 * elements, an element left with nothing goes from its parent (and from the
 * parent and ID trees), and the parent-tree entries of removed pages and
 * their annotations go. Elements with content on kept pages stay as they
 * were, less what went.
 */
#include <stdlib.h>
#include <string.h>

#include "edit_page_set.h"
#include "edit_steps.h"

enum { MAX_STRUCTURE_DEPTH = 64, MAX_TREE_DEPTH = 32 };
enum { ELEMENT_SEEN = 1, ELEMENT_GONE = 2, TREE_NODE_SEEN = 4 };

typedef struct structure_pruning {
    const page_set* set;
    unsigned char* marks; /* object number -> the flags above */
    int* dropped_keys; /* parent-tree keys of removed pages and annotations, sorted */
    int dropped_count;
} structure_pruning;

static int marks_of(fz_context* ctx, const structure_pruning* s, pdf_obj* obj)
{
    int num = pdf_is_indirect(ctx, obj) ? page_set_num(ctx, s->set, obj) : 0;
    return num ? s->marks[num] : 0;
}

/* An annotation rather than a content stream or other object. */
static int is_annotation(fz_context* ctx, pdf_obj* obj)
{
    return pdf_is_dict(ctx, obj) && !pdf_is_stream(ctx, obj) && pdf_dict_get(ctx, obj, PDF_NAME(Subtype))
        && pdf_is_array(ctx, pdf_dict_get(ctx, obj, PDF_NAME(Rect)));
}

static int prune_element(fz_context* ctx, structure_pruning* s, pdf_obj* element, pdf_obj* page, int depth);

/* 1 when item, a content item or kid of an element whose content lies on
 * page, has to go. */
static int prune_item(fz_context* ctx, structure_pruning* s, pdf_obj* item, pdf_obj* page, int depth)
{
    if (pdf_is_int(ctx, item)) return page_set_is_removed_page(ctx, s->set, page);
    if (!pdf_is_dict(ctx, item)) return 0;
    /* The two references name their type; some writers leave it out. */
    const char* type = pdf_to_name(ctx, pdf_dict_get(ctx, item, PDF_NAME(Type)));
    int element = pdf_dict_get(ctx, item, PDF_NAME(S)) != NULL;
    pdf_obj* own = pdf_dict_gets(ctx, item, "Pg");
    if (!strcmp(type, "MCR") || (!element && pdf_dict_get(ctx, item, PDF_NAME(MCID))))
        return page_set_is_removed_page(ctx, s->set, own ? own : page);
    if (!strcmp(type, "OBJR") || (!element && pdf_dict_gets(ctx, item, "Obj"))) {
        pdf_obj* obj = pdf_dict_gets(ctx, item, "Obj");
        if (!is_annotation(ctx, obj)) return page_set_is_removed_page(ctx, s->set, own ? own : page);
        /* An annotation counts where it is listed: one no page lists (a link
         * to a removed page, or one of a removed page) goes. */
        if (!page_set_is_live_annot(ctx, s->set, obj)) return 1;
        if (page_set_is_removed_page(ctx, s->set, own ? own : page))
            page_set_put_annot_page(ctx, s->set, item, "Pg", obj);
        return 0;
    }
    return prune_element(ctx, s, item, page, depth + 1);
}

/* Prunes the content of element; 1 when it is left empty and has to go. */
static int prune_element(fz_context* ctx, structure_pruning* s, pdf_obj* element, pdf_obj* page, int depth)
{
    if (depth > MAX_STRUCTURE_DEPTH) return 0;
    int num = pdf_is_indirect(ctx, element) ? page_set_num(ctx, s->set, element) : 0;
    if (num) {
        if (s->marks[num] & ELEMENT_SEEN) return (s->marks[num] & ELEMENT_GONE) != 0;
        s->marks[num] |= ELEMENT_SEEN;
    }
    pdf_obj* own = pdf_dict_gets(ctx, element, "Pg");
    if (own) page = own;
    pdf_obj* kids = pdf_dict_get(ctx, element, PDF_NAME(K));
    if (!kids) return 0; /* nothing in it to lose */
    int left = 1;
    if (pdf_is_array(ctx, kids)) {
        if (pdf_array_len(ctx, kids) == 0) return 0;
        for (int k = pdf_array_len(ctx, kids) - 1; k >= 0; --k)
            if (prune_item(ctx, s, pdf_array_get(ctx, kids, k), page, depth)) pdf_array_delete(ctx, kids, k);
        left = pdf_array_len(ctx, kids);
    } else {
        left = !prune_item(ctx, s, kids, page, depth);
    }
    if (!left) {
        /* Emptied too, so nothing else that still names it reaches a page. */
        pdf_dict_del(ctx, element, PDF_NAME(K));
        pdf_dict_dels(ctx, element, "Pg");
        if (num) s->marks[num] |= ELEMENT_GONE;
        return 1;
    }
    /* What is left names its own page: the removed one had all its content. */
    if (own && page_set_is_removed_page(ctx, s->set, own)) pdf_dict_dels(ctx, element, "Pg");
    return 0;
}

static int compare_ints(const void* a, const void* b)
{
    int x = *(const int*)a, y = *(const int*)b;
    return (x > y) - (x < y);
}

static int has_key(const int* keys, int count, int key)
{
    return count > 0 && bsearch(&key, keys, (size_t)count, sizeof key, compare_ints) != NULL;
}

/* Adds the parent-tree keys of page (or an annotation) to keys. */
static void add_keys(fz_context* ctx, pdf_obj* page, pdf_obj* key_name, int* keys, int* count)
{
    pdf_obj* key = pdf_dict_get(ctx, page, key_name);
    if (pdf_is_int(ctx, key)) keys[(*count)++] = pdf_to_int(ctx, key);
}

static int annotation_count(fz_context* ctx, pdf_obj** pages, int count)
{
    int total = 0;
    for (int i = 0; i < count; ++i) total += pdf_array_len(ctx, pdf_dict_get(ctx, pages[i], PDF_NAME(Annots)));
    return total;
}

/* The parent-tree keys of pages and of the annotations on them (those of
 * annotations that went only when gone is set), sorted. */
static int* page_keys(fz_context* ctx, const page_set* set, pdf_obj** pages, int count, int gone, int* key_count)
{
    int* keys = fz_malloc_array(ctx, count + annotation_count(ctx, pages, count) + 1, int);
    int n = 0;
    for (int i = 0; i < count; ++i) {
        add_keys(ctx, pages[i], PDF_NAME(StructParents), keys, &n);
        pdf_obj* annots = pdf_dict_get(ctx, pages[i], PDF_NAME(Annots));
        for (int k = 0; k < pdf_array_len(ctx, annots); ++k) {
            pdf_obj* annot = pdf_array_get(ctx, annots, k);
            int num = pdf_is_indirect(ctx, annot) ? page_set_num(ctx, set, annot) : 0;
            if (!gone || (num && set->gone_annot[num])) add_keys(ctx, annot, PDF_NAME(StructParent), keys, &n);
        }
    }
    qsort(keys, (size_t)n, sizeof *keys, compare_ints);
    *key_count = n;
    return keys;
}

/* The keys of removed pages and their annotations that no kept page or
 * annotation also uses. */
static void collect_dropped_keys(fz_context* ctx, structure_pruning* s)
{
    const page_set* set = s->set;
    int kept_count = 0, removed_count = 0;
    int* kept = page_keys(ctx, set, set->kept, set->kept_count, 0, &kept_count);
    fz_try(ctx)
    {
        int* removed = page_keys(ctx, set, set->removed, set->removed_count, 1, &removed_count);
        int n = 0;
        for (int i = 0; i < removed_count; ++i)
            if (!has_key(kept, kept_count, removed[i])) removed[n++] = removed[i];
        s->dropped_keys = removed;
        s->dropped_count = n;
    }
    fz_always(ctx) fz_free(ctx, kept);
    fz_catch(ctx) fz_rethrow(ctx);
}

/* 1 when a parent-tree entry has to go: the key of a removed page or
 * annotation, or only elements that went. An array keeps its place for
 * each element that stays, null for each that went. */
static int drop_parent_entry(fz_context* ctx, structure_pruning* s, pdf_obj* key, pdf_obj* value)
{
    if (has_key(s->dropped_keys, s->dropped_count, pdf_to_int(ctx, key))) return 1;
    if (!pdf_is_array(ctx, value)) return (marks_of(ctx, s, value) & ELEMENT_GONE) != 0;
    int gone = 0, left = 0;
    for (int k = 0; k < pdf_array_len(ctx, value); ++k) {
        pdf_obj* element = pdf_array_get(ctx, value, k);
        if (marks_of(ctx, s, element) & ELEMENT_GONE) {
            pdf_array_put_drop(ctx, value, k, PDF_NULL);
            ++gone;
        } else if (!pdf_is_null(ctx, element)) {
            ++left;
        }
    }
    return gone > 0 && left == 0;
}

static int drop_id_entry(fz_context* ctx, structure_pruning* s, pdf_obj* key, pdf_obj* value)
{
    (void)key;
    return (marks_of(ctx, s, value) & ELEMENT_GONE) != 0;
}

typedef int (*entry_filter)(fz_context* ctx, structure_pruning* s, pdf_obj* key, pdf_obj* value);

/* Drops the entries filter picks from a number or name tree (entries in
 * pairs under pairs_name); a node left empty goes, limits follow what is
 * left. Returns the entries left under node; *changed is set when any went. */
static int prune_tree(fz_context* ctx, structure_pruning* s, pdf_obj* node, pdf_obj* pairs_name, entry_filter filter,
    int depth, int* changed)
{
    if (depth > MAX_TREE_DEPTH || !pdf_is_dict(ctx, node)) return 1;
    if (pdf_is_indirect(ctx, node)) {
        int num = page_set_num(ctx, s->set, node);
        if (num && (s->marks[num] & TREE_NODE_SEEN)) return 1;
        if (num) s->marks[num] |= TREE_NODE_SEEN;
    }
    int before = *changed, left = 0;
    pdf_obj* pairs = pdf_dict_get(ctx, node, pairs_name);
    for (int k = pdf_array_len(ctx, pairs) / 2 - 1; k >= 0; --k) {
        if (!filter(ctx, s, pdf_array_get(ctx, pairs, 2 * k), pdf_array_get(ctx, pairs, 2 * k + 1))) continue;
        pdf_array_delete(ctx, pairs, 2 * k + 1);
        pdf_array_delete(ctx, pairs, 2 * k);
        *changed = 1;
    }
    int pair_count = pdf_array_len(ctx, pairs) / 2;
    left += pair_count;
    pdf_obj* kids = pdf_dict_get(ctx, node, PDF_NAME(Kids));
    for (int k = pdf_array_len(ctx, kids) - 1; k >= 0; --k) {
        int kid_changed = 0;
        int under = prune_tree(ctx, s, pdf_array_get(ctx, kids, k), pairs_name, filter, depth + 1, &kid_changed);
        if (kid_changed && under == 0) pdf_array_delete(ctx, kids, k);
        if (kid_changed) *changed = 1;
        left += under;
    }
    /* Limits: the first and last key left (the tree is sorted). */
    pdf_obj* limits = pdf_dict_get(ctx, node, PDF_NAME(Limits));
    if (*changed != before && pdf_is_array(ctx, limits) && left > 0) {
        pdf_obj *low = NULL, *high = NULL;
        if (pair_count > 0) {
            low = pdf_array_get(ctx, pairs, 0);
            high = pdf_array_get(ctx, pairs, 2 * pair_count - 2);
        }
        int kid_count = pdf_array_len(ctx, kids);
        if (kid_count > 0) {
            pdf_obj* first = pdf_array_get(ctx, pdf_dict_get(ctx, pdf_array_get(ctx, kids, 0), PDF_NAME(Limits)), 0);
            pdf_obj* last = pdf_array_get(ctx,
                pdf_dict_get(ctx, pdf_array_get(ctx, kids, kid_count - 1), PDF_NAME(Limits)), 1);
            /* A node holds either pairs or kids; with both, the pairs win. */
            if (!low) low = first;
            if (!high) high = last;
        }
        if (low && high) {
            pdf_obj* fresh = pdf_new_array(ctx, s->set->doc, 2);
            fz_try(ctx)
            {
                pdf_array_push(ctx, fresh, low);
                pdf_array_push(ctx, fresh, high);
                pdf_dict_put(ctx, node, PDF_NAME(Limits), fresh);
            }
            fz_always(ctx) pdf_drop_obj(ctx, fresh);
            fz_catch(ctx) fz_rethrow(ctx);
        }
    }
    return left;
}

static void prune_structure(fz_context* ctx, engine_job* job, structure_pruning* s, pdf_obj* tree)
{
    pdf_obj* kids = pdf_dict_get(ctx, tree, PDF_NAME(K));
    if (pdf_is_array(ctx, kids)) {
        for (int k = pdf_array_len(ctx, kids) - 1; k >= 0; --k) {
            if ((k & 63) == 0) engine_check_abort(ctx, job);
            if (prune_item(ctx, s, pdf_array_get(ctx, kids, k), NULL, 0)) pdf_array_delete(ctx, kids, k);
        }
        if (pdf_array_len(ctx, kids) == 0) pdf_dict_del(ctx, tree, PDF_NAME(K));
    } else if (kids && prune_item(ctx, s, kids, NULL, 0)) {
        pdf_dict_del(ctx, tree, PDF_NAME(K));
    }
    engine_check_abort(ctx, job);
    collect_dropped_keys(ctx, s);
    int changed = 0;
    prune_tree(ctx, s, pdf_dict_gets(ctx, tree, "ParentTree"), PDF_NAME(Nums), drop_parent_entry, 0, &changed);
    changed = 0;
    prune_tree(ctx, s, pdf_dict_gets(ctx, tree, "IDTree"), PDF_NAME(Names), drop_id_entry, 0, &changed);
}

void edit_drop_removed_structure(fz_context* ctx, engine_job* job, const page_set* set)
{
    pdf_obj* tree = pdf_dict_getp(ctx, pdf_trailer(ctx, set->doc), "Root/StructTreeRoot");
    if (!pdf_is_dict(ctx, tree)) return;
    structure_pruning s = { set, NULL, NULL, 0 };
    fz_var(s.marks);
    fz_var(s.dropped_keys);
    fz_try(ctx)
    {
        s.marks = fz_calloc(ctx, (size_t)set->length, 1);
        prune_structure(ctx, job, &s, tree);
    }
    fz_always(ctx)
    {
        fz_free(ctx, s.marks);
        fz_free(ctx, s.dropped_keys);
    }
    fz_catch(ctx) fz_rethrow(ctx);
}
