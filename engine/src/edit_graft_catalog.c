/*
 * Catalogue entries of grafted pages. Page labels are rewritten as one flat
 * number tree over the whole output; named destinations as one flat name
 * tree; outline entries pointing at pages left behind go, their entries
 * below moving up into their place. Optional content is copied through the
 * pages' graft map, so the groups the pages' resources name are the ones
 * the properties list.
 */
#include <limits.h>
#include <stdlib.h>
#include <string.h>

#include "edit_graft_catalog.h"
#include "edit_steps.h"
#include "page_graph.h"

enum { MAX_TREE_DEPTH = 32, MAX_OUTLINE_DEPTH = 64, MAX_ENTRIES = 1 << 20 };
enum { DEST_NONE = 0, DEST_KEPT, DEST_GONE, DEST_OTHER };

typedef struct cat_graft {
    engine_job* job;
    pdf_graft_map* map;
    pdf_document* src;
    pdf_document* dst;
    const int* src_index;
    int count;
    int first;
    int length; /* source object numbers below this are tracked */
    pdf_obj** dst_page; /* source page object number -> its copy (a reference) */
    int* copied; /* the source page object numbers in dst_page, each once */
    int copied_count;
    unsigned char* seen; /* source outline item visited */
    const edit_catalog_index* index; /* NULL: the walks decide */
    int span_lo, span_hi; /* the least and greatest copied source page index */
} cat_graft;

/* A named destination of the source by the object number of its page. */
typedef struct indexed_dest {
    int page;
    pdf_obj* name; /* a string, kept */
    pdf_obj* array; /* the explicit destination in the source, kept */
} indexed_dest;

struct edit_catalog_index {
    indexed_dest* dests; /* by page */
    int dest_count;
    int dest_capacity;
    int dests_unknown; /* the walk failed: each part walks them */
    unsigned char* outline_page; /* by source object number: an outline entry goes to that page */
    int length;
    int outline_other; /* an entry that comes along whatever the pages (an action other than GoTo) */
    int outline_unknown; /* the walk failed: each part walks the outline */
    /* By outline entry object number: the first and last page index that
     * it or an entry below it goes to (an action other than GoTo counts as
     * every page), so a part skips the entries that bring nothing of its
     * pages; NULL when an entry is met twice (a loop, a shared entry). */
    int* outline_span;
    int* page_index; /* by source page object number: its index + 1 */
    pdf_obj** pages; /* the source's page objects, kept; NULL when its tree is not plain */
    int page_count;
};

typedef struct obj_list {
    pdf_obj** items; /* kept */
    int count;
    int capacity;
} obj_list;

static void list_push(fz_context* ctx, obj_list* list, pdf_obj* obj)
{
    if (list->count == list->capacity) {
        int capacity = list->capacity ? list->capacity * 2 : 16;
        list->items = fz_realloc_array(ctx, list->items, capacity, pdf_obj*);
        list->capacity = capacity;
    }
    list->items[list->count++] = pdf_keep_obj(ctx, obj);
}

static void list_drop(fz_context* ctx, obj_list* list)
{
    for (int i = 0; i < list->count; ++i)
        pdf_drop_obj(ctx, list->items[i]);
    fz_free(ctx, list->items);
    memset(list, 0, sizeof *list);
}

static pdf_obj* root_of(fz_context* ctx, pdf_document* doc)
{
    return pdf_dict_get(ctx, pdf_trailer(ctx, doc), PDF_NAME(Root));
}

/* A failed part leaves only that part out; cancelling and memory still end the step. */
static void rethrow_fatal(fz_context* ctx, engine_job* job)
{
    int code = fz_caught(ctx);
    if (code == FZ_ERROR_ABORT || code == FZ_ERROR_MEMORY || engine_job_stopping(job))
        fz_rethrow(ctx);
}

/* Page labels. */

typedef struct label_range {
    int start;
    pdf_obj* dict; /* borrowed */
} label_range;

typedef struct page_label {
    pdf_obj* style; /* a name or NULL (numbers not shown) */
    pdf_obj* prefix; /* a string or NULL */
    int64_t value;
} page_label;

typedef struct label_ranges {
    label_range* items;
    int count;
    int capacity;
} label_ranges;

static void collect_ranges(fz_context* ctx, pdf_obj* node, label_ranges* out, int depth)
{
    if (depth > MAX_TREE_DEPTH || !pdf_is_dict(ctx, node) || out->count >= MAX_ENTRIES)
        return;
    if (pdf_mark_obj(ctx, node))
        return; /* a cycle */
    fz_try(ctx)
    {
        pdf_obj* nums = pdf_dict_get(ctx, node, PDF_NAME(Nums));
        for (int k = 0; k + 1 < pdf_array_len(ctx, nums) && out->count < MAX_ENTRIES; k += 2) {
            pdf_obj* key = pdf_array_get(ctx, nums, k);
            pdf_obj* dict = pdf_array_get(ctx, nums, k + 1);
            if (!pdf_is_int(ctx, key) || !pdf_is_dict(ctx, dict) || pdf_to_int(ctx, key) < 0)
                continue;
            if (out->count == out->capacity) {
                int capacity = out->capacity ? out->capacity * 2 : 16;
                out->items = fz_realloc_array(ctx, out->items, capacity, label_range);
                out->capacity = capacity;
            }
            out->items[out->count].start = pdf_to_int(ctx, key);
            out->items[out->count].dict = pdf_resolve_indirect(ctx, dict);
            out->count++;
        }
        pdf_obj* kids = pdf_dict_get(ctx, node, PDF_NAME(Kids));
        for (int k = 0; k < pdf_array_len(ctx, kids); ++k)
            collect_ranges(ctx, pdf_array_get(ctx, kids, k), out, depth + 1);
    }
    fz_always(ctx) pdf_unmark_obj(ctx, node);
    fz_catch(ctx) fz_rethrow(ctx);
}

static int by_start(const void* a, const void* b)
{
    int x = ((const label_range*)a)->start, y = ((const label_range*)b)->start;
    return (x > y) - (x < y);
}

static void load_ranges(fz_context* ctx, pdf_document* doc, label_ranges* out)
{
    memset(out, 0, sizeof *out);
    fz_try(ctx)
    {
        collect_ranges(ctx, pdf_dict_gets(ctx, root_of(ctx, doc), "PageLabels"), out, 0);
        if (out->count > 1)
            qsort(out->items, (size_t)out->count, sizeof *out->items, by_start);
    }
    fz_catch(ctx)
    {
        fz_free(ctx, out->items);
        fz_rethrow(ctx);
    }
}

/* The label of page index; a page before every range is numbered as
 * readers number a document without labels. */
static page_label label_of(fz_context* ctx, const label_ranges* ranges, int index)
{
    page_label label = {PDF_NAME(D), NULL, (int64_t)index + 1};
    int lo = 0, hi = ranges->count - 1, found = -1;
    while (lo <= hi) {
        int mid = lo + (hi - lo) / 2;
        if (ranges->items[mid].start <= index) {
            found = mid;
            lo = mid + 1;
        } else {
            hi = mid - 1;
        }
    }
    if (found < 0)
        return label;
    pdf_obj* dict = ranges->items[found].dict;
    pdf_obj* style = pdf_dict_get(ctx, dict, PDF_NAME(S));
    pdf_obj* prefix = pdf_dict_get(ctx, dict, PDF_NAME(P));
    pdf_obj* st = pdf_dict_gets(ctx, dict, "St");
    label.style = pdf_is_name(ctx, style) ? style : NULL;
    label.prefix = pdf_is_string(ctx, prefix) ? prefix : NULL;
    label.value = (pdf_is_int(ctx, st) && pdf_to_int(ctx, st) > 0 ? pdf_to_int(ctx, st) : 1)
        + (int64_t)(index - ranges->items[found].start);
    return label;
}

static int same_prefix(fz_context* ctx, pdf_obj* a, pdf_obj* b)
{
    if (!a || !b)
        return a == b;
    size_t n = pdf_to_str_len(ctx, a);
    return n == pdf_to_str_len(ctx, b) && memcmp(pdf_to_str_buf(ctx, a), pdf_to_str_buf(ctx, b), n) == 0;
}

static int same_style(fz_context* ctx, pdf_obj* a, pdf_obj* b)
{
    if (!a || !b)
        return a == b;
    return pdf_name_eq(ctx, a, b);
}

/* Writes labels (one per page of doc) as doc's page labels; none when every
 * page reads as it would without labels. Styles and prefixes are names and
 * strings, which belong to no document. */
static void put_labels(fz_context* ctx, pdf_document* doc, const page_label* labels, int count)
{
    pdf_obj* root = root_of(ctx, doc);
    int plain = 1;
    for (int i = 0; i < count && plain; ++i)
        plain = labels[i].style && pdf_name_eq(ctx, labels[i].style, PDF_NAME(D)) && !labels[i].prefix
            && labels[i].value == i + 1;
    if (plain) {
        pdf_dict_dels(ctx, root, "PageLabels");
        return;
    }
    pdf_obj* tree = pdf_add_new_dict(ctx, doc, 1);
    fz_try(ctx)
    {
        pdf_obj* nums = pdf_dict_put_array(ctx, tree, PDF_NAME(Nums), 8);
        for (int i = 0; i < count; ++i) {
            if (i > 0 && same_style(ctx, labels[i].style, labels[i - 1].style)
                && same_prefix(ctx, labels[i].prefix, labels[i - 1].prefix)
                && labels[i].value == labels[i - 1].value + 1)
                continue;
            pdf_array_push_int(ctx, nums, i);
            pdf_obj* range = pdf_array_push_dict(ctx, nums, 3);
            if (labels[i].style)
                pdf_dict_put(ctx, range, PDF_NAME(S), labels[i].style);
            if (labels[i].prefix)
                pdf_dict_put(ctx, range, PDF_NAME(P), labels[i].prefix);
            if (labels[i].value != 1)
                pdf_dict_puts_drop(ctx, range, "St", pdf_new_int(ctx, labels[i].value));
        }
        pdf_dict_puts(ctx, root, "PageLabels", tree);
    }
    fz_always(ctx) pdf_drop_obj(ctx, tree);
    fz_catch(ctx) fz_rethrow(ctx);
}

static void graft_labels(fz_context* ctx, cat_graft* g)
{
    label_ranges src = {0}, dst = {0};
    page_label* labels = NULL;
    fz_var(labels);
    fz_var(src);
    fz_var(dst);
    fz_try(ctx)
    {
        load_ranges(ctx, g->src, &src);
        load_ranges(ctx, g->dst, &dst);
        if (src.count > 0 || dst.count > 0) {
            int total = pdf_count_pages(ctx, g->dst);
            labels = fz_malloc_array(ctx, total > 0 ? total : 1, page_label);
            for (int i = 0; i < total; ++i)
                labels[i] = label_of(ctx, &dst, i);
            for (int i = 0; i < g->count && g->first + i < total; ++i) {
                /* Pages of a document without labels read 1, 2, ... from the first copied. */
                int index = g->src_index ? g->src_index[i] : i;
                labels[g->first + i] = src.count > 0 ? label_of(ctx, &src, index) : label_of(ctx, &src, i);
            }
            put_labels(ctx, g->dst, labels, total);
        }
    }
    fz_always(ctx)
    {
        fz_free(ctx, labels);
        fz_free(ctx, src.items);
        fz_free(ctx, dst.items);
    }
    fz_catch(ctx) fz_rethrow(ctx);
}

void edit_relabel_pages(fz_context* ctx, pdf_document* doc, const int* old_index, int count)
{
    label_ranges ranges = {0};
    page_label* labels = NULL;
    fz_var(labels);
    fz_var(ranges);
    fz_try(ctx)
    {
        load_ranges(ctx, doc, &ranges);
        if (ranges.count > 0 && count > 0) {
            labels = fz_malloc_array(ctx, count, page_label);
            for (int i = 0; i < count; ++i)
                labels[i] = label_of(ctx, &ranges, old_index[i]);
            /* The styles and prefixes are borrowed from the old tree: keep it until written. */
            pdf_obj* old = pdf_keep_obj(ctx, pdf_dict_gets(ctx, root_of(ctx, doc), "PageLabels"));
            fz_try(ctx) put_labels(ctx, doc, labels, count);
            fz_always(ctx) pdf_drop_obj(ctx, old);
            fz_catch(ctx) fz_rethrow(ctx);
        }
    }
    fz_always(ctx)
    {
        fz_free(ctx, labels);
        fz_free(ctx, ranges.items);
    }
    fz_catch(ctx) fz_rethrow(ctx);
}

/* Destinations. */

/* The explicit destination array of dest (a name, a /D dictionary or itself). */
static pdf_obj* explicit_destination(fz_context* ctx, pdf_document* doc, pdf_obj* dest)
{
    if (pdf_is_name(ctx, dest) || pdf_is_string(ctx, dest))
        dest = edit_named_destination(ctx, doc, dest);
    if (pdf_is_dict(ctx, dest))
        dest = pdf_dict_get(ctx, dest, PDF_NAME(D));
    return pdf_is_array(ctx, dest) ? dest : NULL;
}

/* The copy of the page an explicit destination names, NULL when it did not come along. */
static pdf_obj* copied_page(fz_context* ctx, const cat_graft* g, pdf_obj* array)
{
    pdf_obj* target = pdf_array_get(ctx, array, 0);
    if (pdf_is_indirect(ctx, target)) {
        int num = pdf_to_num(ctx, target);
        return num > 0 && num < g->length ? g->dst_page[num] : NULL;
    }
    if (!pdf_is_int(ctx, target))
        return NULL;
    int index = pdf_to_int(ctx, target);
    for (int i = 0; i < g->count; ++i)
        if ((g->src_index ? g->src_index[i] : i) == index) {
            int num = pdf_obj_parent_num(ctx, pdf_lookup_page_obj(ctx, g->src, index));
            return num > 0 && num < g->length ? g->dst_page[num] : NULL;
        }
    return NULL;
}

/* array on the copied page: the page replaced, the rest copied. */
static pdf_obj* copy_destination(fz_context* ctx, const cat_graft* g, pdf_obj* array, pdf_obj* page)
{
    int n = pdf_array_len(ctx, array);
    pdf_obj* copy = pdf_new_array(ctx, g->dst, n);
    fz_try(ctx)
    {
        pdf_array_push(ctx, copy, page);
        for (int k = 1; k < n; ++k) {
            pdf_obj* item = pdf_array_get(ctx, array, k);
            if (pdf_is_number(ctx, item) || pdf_is_name(ctx, item) || pdf_is_null(ctx, item))
                pdf_array_push(ctx, copy, item);
            else
                pdf_array_push(ctx, copy, PDF_NULL);
        }
    }
    fz_catch(ctx)
    {
        pdf_drop_obj(ctx, copy);
        fz_rethrow(ctx);
    }
    return copy;
}

/* Named destinations. */

typedef struct named_dest {
    pdf_obj* name; /* a string, owned */
    pdf_obj* dest; /* owned: in dst */
    const char* bytes; /* the name's */
    size_t length;
    int own; /* the output's own entry */
} named_dest;

typedef struct named_dests {
    named_dest* items;
    int count;
    int capacity;
} named_dests;

static void add_named(fz_context* ctx, named_dests* list, pdf_obj* name, pdf_obj* dest, int own)
{
    if (list->count == list->capacity) {
        int capacity = list->capacity ? list->capacity * 2 : 16;
        list->items = fz_realloc_array(ctx, list->items, capacity, named_dest);
        list->capacity = capacity;
    }
    list->items[list->count].name = pdf_keep_obj(ctx, name);
    list->items[list->count].dest = pdf_keep_obj(ctx, dest);
    list->items[list->count].bytes = pdf_to_str_buf(ctx, name);
    list->items[list->count].length = pdf_to_str_len(ctx, name);
    list->items[list->count].own = own;
    list->count++;
}

static void drop_named(fz_context* ctx, named_dests* list)
{
    for (int i = 0; i < list->count; ++i) {
        pdf_drop_obj(ctx, list->items[i].name);
        pdf_drop_obj(ctx, list->items[i].dest);
    }
    fz_free(ctx, list->items);
    memset(list, 0, sizeof *list);
}

/* Calls take(name, value) for every entry of a name tree. */
typedef edit_name_visit name_visit;

static void walk_name_tree(fz_context* ctx, pdf_obj* node, name_visit take, void* user, int depth, int* budget)
{
    if (depth > MAX_TREE_DEPTH || !pdf_is_dict(ctx, node) || *budget <= 0)
        return;
    if (pdf_mark_obj(ctx, node))
        return;
    fz_try(ctx)
    {
        pdf_obj* names = pdf_dict_get(ctx, node, PDF_NAME(Names));
        for (int k = 0; k + 1 < pdf_array_len(ctx, names) && --*budget > 0; k += 2) {
            pdf_obj* name = pdf_array_get(ctx, names, k);
            if (pdf_is_string(ctx, name))
                take(ctx, user, name, pdf_array_get(ctx, names, k + 1));
        }
        pdf_obj* kids = pdf_dict_get(ctx, node, PDF_NAME(Kids));
        for (int k = 0; k < pdf_array_len(ctx, kids); ++k)
            walk_name_tree(ctx, pdf_array_get(ctx, kids, k), take, user, depth + 1, budget);
    }
    fz_always(ctx) pdf_unmark_obj(ctx, node);
    fz_catch(ctx) fz_rethrow(ctx);
}

void edit_walk_name_tree(fz_context* ctx, pdf_obj* node, edit_name_visit take, void* user, int* budget)
{
    walk_name_tree(ctx, node, take, user, 0, budget);
}

/* Every named destination of doc, old dictionary and name tree both. */
static void walk_named(fz_context* ctx, pdf_document* doc, name_visit take, void* user)
{
    pdf_obj* root = root_of(ctx, doc);
    pdf_obj* dests = pdf_dict_get(ctx, root, PDF_NAME(Dests));
    int n = pdf_dict_len(ctx, dests);
    for (int k = 0; k < n && k < MAX_ENTRIES; ++k) {
        pdf_obj* key = pdf_dict_get_key(ctx, dests, k);
        const char* text = pdf_to_name(ctx, key);
        pdf_obj* name = pdf_new_string(ctx, text, strlen(text));
        fz_try(ctx) take(ctx, user, name, pdf_dict_get_val(ctx, dests, k));
        fz_always(ctx) pdf_drop_obj(ctx, name);
        fz_catch(ctx) fz_rethrow(ctx);
    }
    int budget = MAX_ENTRIES;
    walk_name_tree(ctx, pdf_dict_getp(ctx, root, "Names/Dests"), take, user, 0, &budget);
}

typedef struct named_walk {
    const cat_graft* g;
    named_dests* list;
} named_walk;

static void take_source_name(fz_context* ctx, void* user, pdf_obj* name, pdf_obj* value)
{
    named_walk* w = user;
    pdf_obj* array = explicit_destination(ctx, w->g->src, value);
    pdf_obj* page = array ? copied_page(ctx, w->g, array) : NULL;
    if (!page)
        return;
    pdf_obj* copy = copy_destination(ctx, w->g, array, page);
    fz_try(ctx) add_named(ctx, w->list, name, copy, 0);
    fz_always(ctx) pdf_drop_obj(ctx, copy);
    fz_catch(ctx) fz_rethrow(ctx);
}

static void take_own_name(fz_context* ctx, void* user, pdf_obj* name, pdf_obj* value)
{
    add_named(ctx, user, name, value, 1);
}

static int name_order(const void* a, const void* b)
{
    const named_dest* x = a;
    const named_dest* y = b;
    int c = memcmp(x->bytes, y->bytes, x->length < y->length ? x->length : y->length);
    if (c)
        return c;
    if (x->length != y->length)
        return (x->length > y->length) - (x->length < y->length);
    return x->own - y->own; /* of equal names, the output's own last */
}

static int by_page(const void* a, const void* b)
{
    int x = ((const indexed_dest*)a)->page, y = ((const indexed_dest*)b)->page;
    return (x > y) - (x < y);
}

static void take_indexed_name(fz_context* ctx, cat_graft* g, named_dests* list, const indexed_dest* d, pdf_obj* page)
{
    pdf_obj* copy = copy_destination(ctx, g, d->array, page);
    fz_try(ctx) add_named(ctx, list, d->name, copy, 0);
    fz_always(ctx) pdf_drop_obj(ctx, copy);
    fz_catch(ctx) fz_rethrow(ctx);
}

/* The source's names that go to the copied pages, from the index: what
 * walk_named with take_source_name finds. */
static void take_indexed_names(fz_context* ctx, cat_graft* g, named_dests* list)
{
    const edit_catalog_index* index = g->index;
    for (int c = 0; c < g->copied_count; ++c) {
        int num = g->copied[c];
        int lo = 0, hi = index->dest_count;
        while (lo < hi) {
            int mid = lo + (hi - lo) / 2;
            if (index->dests[mid].page < num)
                lo = mid + 1;
            else
                hi = mid;
        }
        for (int k = lo; k < index->dest_count && index->dests[k].page == num; ++k)
            take_indexed_name(ctx, g, list, &index->dests[k], g->dst_page[num]);
    }
}

static void graft_named_destinations(fz_context* ctx, cat_graft* g)
{
    named_dests list = {0};
    fz_var(list);
    fz_try(ctx)
    {
        named_walk walk = {g, &list};
        if (g->index && !g->index->dests_unknown)
            take_indexed_names(ctx, g, &list);
        else
            walk_named(ctx, g->src, take_source_name, &walk);
        if (list.count > 0) {
            /* The output's own names win over the source's. */
            walk_named(ctx, g->dst, take_own_name, &list);
            named_dest* items = list.items;
            qsort(items, (size_t)list.count, sizeof *items, name_order);
            pdf_obj* tree = pdf_add_new_dict(ctx, g->dst, 1);
            fz_try(ctx)
            {
                pdf_obj* names = pdf_dict_put_array(ctx, tree, PDF_NAME(Names), 2 * list.count);
                for (int i = 0; i < list.count; ++i) {
                    /* Of equal names the last is kept. */
                    if (i + 1 < list.count && items[i].length == items[i + 1].length
                        && memcmp(items[i].bytes, items[i + 1].bytes, items[i].length) == 0)
                        continue;
                    pdf_array_push(ctx, names, items[i].name);
                    pdf_array_push(ctx, names, items[i].dest);
                }
                pdf_obj* root = root_of(ctx, g->dst);
                pdf_obj* holder = pdf_dict_get(ctx, root, PDF_NAME(Names));
                if (!pdf_is_dict(ctx, holder))
                    holder = pdf_dict_put_dict(ctx, root, PDF_NAME(Names), 1);
                pdf_dict_put(ctx, holder, PDF_NAME(Dests), tree);
                pdf_dict_del(ctx, root, PDF_NAME(Dests)); /* its names are in the tree now */
            }
            fz_always(ctx) pdf_drop_obj(ctx, tree);
            fz_catch(ctx) fz_rethrow(ctx);
        }
    }
    fz_always(ctx) drop_named(ctx, &list);
    fz_catch(ctx) fz_rethrow(ctx);
}

/* Outlines. */

/* What an outline item points at; *page and *array receive a kept page. */
static int item_destination(fz_context* ctx, const cat_graft* g, pdf_obj* item, pdf_obj** page, pdf_obj** array)
{
    pdf_obj* dest = pdf_dict_get(ctx, item, PDF_NAME(Dest));
    if (!dest) {
        pdf_obj* action = pdf_dict_get(ctx, item, PDF_NAME(A));
        if (!pdf_is_dict(ctx, action))
            return DEST_NONE;
        if (!pdf_name_eq(ctx, pdf_dict_get(ctx, action, PDF_NAME(S)), PDF_NAME(GoTo)))
            return DEST_OTHER;
        dest = pdf_dict_get(ctx, action, PDF_NAME(D));
    }
    *array = explicit_destination(ctx, g->src, dest);
    if (!*array)
        return DEST_NONE;
    *page = copied_page(ctx, g, *array);
    return *page ? DEST_KEPT : DEST_GONE;
}

/* An outline item's action other than GoTo (a URI, a named action), without
 * the actions that follow it: those may go to pages left behind, and a
 * copied page reference would pull the source's page tree along. */
static pdf_obj* copy_action(fz_context* ctx, const cat_graft* g, pdf_obj* action)
{
    pdf_obj* own = pdf_copy_dict(ctx, action);
    pdf_obj* copy = NULL;
    fz_try(ctx)
    {
        pdf_dict_del(ctx, own, PDF_NAME(Next));
        copy = pdf_graft_mapped_object(ctx, g->map, own);
    }
    fz_always(ctx) pdf_drop_obj(ctx, own);
    fz_catch(ctx) fz_rethrow(ctx);
    return copy;
}

/* Open descendants an item shows: its own entry and, when open, theirs. */
static int shown(fz_context* ctx, pdf_obj* item)
{
    int count = pdf_dict_get_int(ctx, item, PDF_NAME(Count));
    return 1 + (count > 0 ? count : 0);
}

/* Links items as the children of parent. */
static void link_children(fz_context* ctx, pdf_obj* parent, const obj_list* items, int open)
{
    if (items->count == 0)
        return;
    int visible = 0;
    for (int i = 0; i < items->count; ++i) {
        pdf_dict_put(ctx, items->items[i], PDF_NAME(Parent), parent);
        if (i > 0)
            pdf_dict_put(ctx, items->items[i], PDF_NAME(Prev), items->items[i - 1]);
        if (i + 1 < items->count)
            pdf_dict_put(ctx, items->items[i], PDF_NAME(Next), items->items[i + 1]);
        visible += shown(ctx, items->items[i]);
    }
    pdf_dict_put(ctx, parent, PDF_NAME(First), items->items[0]);
    pdf_dict_put(ctx, parent, PDF_NAME(Last), items->items[items->count - 1]);
    pdf_dict_put_int(ctx, parent, PDF_NAME(Count), open ? visible : -items->count);
}

static void copy_outline_level(fz_context* ctx, cat_graft* g, pdf_obj* item, int depth, obj_list* out);

/* The copy of one item (or, when its page stayed behind, of the entries
 * below it), into out. */
static void copy_outline_item(fz_context* ctx, cat_graft* g, pdf_obj* item, int depth, obj_list* out)
{
    obj_list kids = {0};
    pdf_obj* copy = NULL;
    fz_var(kids);
    fz_var(copy);
    fz_try(ctx)
    {
        if (depth < MAX_OUTLINE_DEPTH)
            copy_outline_level(ctx, g, pdf_dict_get(ctx, item, PDF_NAME(First)), depth + 1, &kids);
        pdf_obj* page = NULL;
        pdf_obj* array = NULL;
        int kind = item_destination(ctx, g, item, &page, &array);
        if (kind == DEST_GONE || (kind == DEST_NONE && kids.count == 0)) {
            /* The entries below take the place of one whose page stayed behind. */
            for (int i = 0; i < kids.count; ++i)
                list_push(ctx, out, kids.items[i]);
        } else {
            copy = pdf_add_new_dict(ctx, g->dst, 8);
            pdf_obj* title = pdf_resolve_indirect(ctx, pdf_dict_get(ctx, item, PDF_NAME(Title)));
            if (pdf_is_string(ctx, title))
                pdf_dict_put(ctx, copy, PDF_NAME(Title), title);
            else
                pdf_dict_put_text_string(ctx, copy, PDF_NAME(Title), "");
            pdf_obj* color = pdf_resolve_indirect(ctx, pdf_dict_get(ctx, item, PDF_NAME(C)));
            if (pdf_array_len(ctx, color) == 3)
                pdf_dict_put_drop(ctx, copy, PDF_NAME(C), pdf_graft_mapped_object(ctx, g->map, color));
            pdf_obj* flags = pdf_dict_get(ctx, item, PDF_NAME(F));
            if (pdf_is_int(ctx, flags))
                pdf_dict_put(ctx, copy, PDF_NAME(F), flags);
            if (kind == DEST_KEPT)
                pdf_dict_put_drop(ctx, copy, PDF_NAME(Dest), copy_destination(ctx, g, array, page));
            else if (kind == DEST_OTHER)
                pdf_dict_put_drop(ctx, copy, PDF_NAME(A), copy_action(ctx, g, pdf_dict_get(ctx, item, PDF_NAME(A))));
            link_children(ctx, copy, &kids, pdf_dict_get_int(ctx, item, PDF_NAME(Count)) > 0);
            list_push(ctx, out, copy);
        }
    }
    fz_always(ctx)
    {
        pdf_drop_obj(ctx, copy);
        list_drop(ctx, &kids);
    }
    fz_catch(ctx) fz_rethrow(ctx);
}

/* The copies of the items from item on along /Next, into out. */
static void copy_outline_level(fz_context* ctx, cat_graft* g, pdf_obj* item, int depth, obj_list* out)
{
    for (int guard = 0; pdf_is_dict(ctx, item) && guard < MAX_ENTRIES;
         item = pdf_dict_get(ctx, item, PDF_NAME(Next)), ++guard) {
        if ((guard & 255) == 0)
            engine_check_abort(ctx, g->job);
        int num = pdf_is_indirect(ctx, item) ? pdf_to_num(ctx, item) : 0;
        if (num <= 0 || num >= g->length || g->seen[num])
            return;
        g->seen[num] = 1;
        /* Neither it nor an entry below it goes to a copied page. */
        const edit_catalog_index* index = g->index;
        if (index && index->outline_span && num < index->length
            && (index->outline_span[2 * num] > g->span_hi || index->outline_span[2 * num + 1] < g->span_lo))
            continue;
        copy_outline_item(ctx, g, item, depth, out);
    }
}

static void graft_outlines(fz_context* ctx, cat_graft* g)
{
    pdf_obj* outlines = pdf_dict_get(ctx, root_of(ctx, g->src), PDF_NAME(Outlines));
    if (!pdf_is_dict(ctx, outlines))
        return;
    obj_list items = {0};
    fz_var(items);
    fz_try(ctx)
    {
        copy_outline_level(ctx, g, pdf_dict_get(ctx, outlines, PDF_NAME(First)), 0, &items);
        if (items.count > 0) {
            pdf_obj* root = root_of(ctx, g->dst);
            pdf_obj* mine = pdf_dict_get(ctx, root, PDF_NAME(Outlines));
            pdf_obj* last = NULL;
            if (pdf_is_dict(ctx, mine) && pdf_is_indirect(ctx, mine)) {
                last = pdf_dict_get(ctx, mine, PDF_NAME(Last));
                if (!pdf_is_dict(ctx, last)) {
                    last = pdf_dict_get(ctx, mine, PDF_NAME(First));
                    for (int guard = 0;
                         pdf_is_dict(ctx, pdf_dict_get(ctx, last, PDF_NAME(Next))) && guard < MAX_ENTRIES; ++guard)
                        last = pdf_dict_get(ctx, last, PDF_NAME(Next));
                }
                if (!pdf_is_dict(ctx, last))
                    last = NULL;
            } else {
                mine = pdf_add_new_dict(ctx, g->dst, 4);
                pdf_dict_put_drop(ctx, root, PDF_NAME(Outlines), mine); /* the catalogue holds it */
                pdf_dict_put(ctx, mine, PDF_NAME(Type), PDF_NAME(Outlines));
            }
            int visible = last ? pdf_dict_get_int(ctx, mine, PDF_NAME(Count)) : 0;
            if (visible < 0)
                visible = 0;
            for (int i = 0; i < items.count; ++i) {
                pdf_obj* prev = i > 0 ? items.items[i - 1] : last;
                pdf_dict_put(ctx, items.items[i], PDF_NAME(Parent), mine);
                if (prev) {
                    pdf_dict_put(ctx, items.items[i], PDF_NAME(Prev), prev);
                    pdf_dict_put(ctx, prev, PDF_NAME(Next), items.items[i]);
                }
                visible += shown(ctx, items.items[i]);
            }
            if (!last)
                pdf_dict_put(ctx, mine, PDF_NAME(First), items.items[0]);
            pdf_dict_put(ctx, mine, PDF_NAME(Last), items.items[items.count - 1]);
            pdf_dict_put_int(ctx, mine, PDF_NAME(Count), visible);
        }
    }
    fz_always(ctx) list_drop(ctx, &items);
    fz_catch(ctx) fz_rethrow(ctx);
}

/* Optional content. */

static void push_new(fz_context* ctx, pdf_obj* dict, pdf_obj* key, pdf_obj* item)
{
    pdf_obj* array = pdf_dict_get(ctx, dict, key);
    if (!pdf_is_array(ctx, array))
        array = pdf_dict_put_array(ctx, dict, key, 4);
    if (!pdf_array_contains(ctx, array, item))
        pdf_array_push(ctx, array, item);
}

static void add_group(
    fz_context* ctx, cat_graft* g, pdf_obj* mine, pdf_obj* my_config, pdf_obj* group, int on, int mine_off_by_default)
{
    pdf_obj* copy = pdf_graft_mapped_object(ctx, g->map, group);
    fz_try(ctx)
    {
        push_new(ctx, mine, PDF_NAME(OCGs), copy);
        if (!on && !mine_off_by_default)
            push_new(ctx, my_config, PDF_NAME(OFF), copy);
        if (on && mine_off_by_default)
            push_new(ctx, my_config, PDF_NAME(ON), copy);
    }
    fz_always(ctx) pdf_drop_obj(ctx, copy);
    fz_catch(ctx) fz_rethrow(ctx);
}

static void graft_optional_content(fz_context* ctx, cat_graft* g)
{
    pdf_obj* props = pdf_dict_get(ctx, root_of(ctx, g->src), PDF_NAME(OCProperties));
    if (!pdf_is_dict(ctx, props))
        return;
    pdf_obj* root = root_of(ctx, g->dst);
    pdf_obj* mine = pdf_dict_get(ctx, root, PDF_NAME(OCProperties));
    if (!pdf_is_dict(ctx, mine)) {
        pdf_dict_put_drop(ctx, root, PDF_NAME(OCProperties), pdf_graft_mapped_object(ctx, g->map, props));
        return;
    }
    /* A merge: the source's groups join the output's, each in the state the
     * source's default configuration gives it. */
    pdf_obj* config = pdf_dict_get(ctx, props, PDF_NAME(D));
    pdf_obj* my_config = pdf_dict_get(ctx, mine, PDF_NAME(D));
    if (!pdf_is_dict(ctx, my_config))
        my_config = pdf_dict_put_dict(ctx, mine, PDF_NAME(D), 4);
    int off_by_default = pdf_name_eq(ctx, pdf_dict_get(ctx, config, PDF_NAME(BaseState)), PDF_NAME(OFF));
    int mine_off_by_default = pdf_name_eq(ctx, pdf_dict_get(ctx, my_config, PDF_NAME(BaseState)), PDF_NAME(OFF));
    pdf_obj* groups = pdf_dict_get(ctx, props, PDF_NAME(OCGs));
    for (int i = 0; i < pdf_array_len(ctx, groups); ++i) {
        pdf_obj* group = pdf_array_get(ctx, groups, i);
        if (!pdf_is_indirect(ctx, group) || !pdf_is_dict(ctx, group))
            continue;
        int on = off_by_default ? pdf_array_contains(ctx, pdf_dict_get(ctx, config, PDF_NAME(ON)), group)
                                : !pdf_array_contains(ctx, pdf_dict_get(ctx, config, PDF_NAME(OFF)), group);
        add_group(ctx, g, mine, my_config, group, on, mine_off_by_default);
    }
    pdf_obj* order = pdf_dict_get(ctx, config, PDF_NAME(Order));
    pdf_obj* my_order = pdf_dict_get(ctx, my_config, PDF_NAME(Order));
    if (pdf_is_array(ctx, order) && pdf_is_array(ctx, my_order))
        for (int i = 0; i < pdf_array_len(ctx, order); ++i)
            pdf_array_push_drop(ctx, my_order, pdf_graft_mapped_object(ctx, g->map, pdf_array_get(ctx, order, i)));
}

static void graft_language(fz_context* ctx, cat_graft* g)
{
    pdf_obj* lang = pdf_resolve_indirect(ctx, pdf_dict_get(ctx, root_of(ctx, g->src), PDF_NAME(Lang)));
    pdf_obj* root = root_of(ctx, g->dst);
    if (pdf_is_string(ctx, lang) && !pdf_dict_get(ctx, root, PDF_NAME(Lang)))
        pdf_dict_put(ctx, root, PDF_NAME(Lang), lang);
}

/* Maps each copied source page to its copy (the first, for a page copied twice). */
static void map_pages(fz_context* ctx, cat_graft* g)
{
    g->dst_page = fz_calloc(ctx, (size_t)g->length, sizeof *g->dst_page);
    g->copied = fz_malloc_array(ctx, g->count, int);
    g->seen = fz_calloc(ctx, (size_t)g->length, 1);
    /* One walk of the output's tree (see edit_graft_annotations). */
    int dst_count = pdf_count_pages(ctx, g->dst);
    pdf_obj** dst_list = page_tree_pages(ctx, g->job, g->dst, dst_count);
    fz_try(ctx)
    {
        for (int i = 0; i < g->count; ++i) {
            if ((i & 255) == 0)
                engine_check_abort(ctx, g->job);
            int num = pdf_obj_parent_num(ctx, pdf_lookup_page_obj(ctx, g->src, g->src_index ? g->src_index[i] : i));
            if (num <= 0 || num >= g->length || g->dst_page[num])
                continue;
            int at = g->first + i;
            int copy = pdf_obj_parent_num(ctx, dst_list && at < dst_count ? dst_list[at] : pdf_lookup_page_obj(ctx, g->dst, at));
            if (copy > 0) {
                g->dst_page[num] = pdf_new_indirect(ctx, g->dst, copy, 0);
                g->copied[g->copied_count++] = num;
            }
        }
    }
    fz_always(ctx) page_tree_pages_drop(ctx, dst_list, dst_count);
    fz_catch(ctx) fz_rethrow(ctx);
}

/* 1 when no outline entry can come along with the copied pages: none goes
 * to one of them, and none comes whatever the pages. */
static int outline_left_behind(const cat_graft* g)
{
    const edit_catalog_index* index = g->index;
    if (!index || index->outline_unknown || index->outline_other)
        return 0;
    for (int c = 0; c < g->copied_count; ++c)
        if (g->copied[c] < index->length && index->outline_page[g->copied[c]])
            return 0;
    return 1;
}

void edit_graft_catalog(fz_context* ctx, engine_job* job, pdf_graft_map* map, pdf_document* src, const int* src_index,
    int count, pdf_document* dst, int first, const edit_catalog_index* index)
{
    if (count <= 0)
        return;
    cat_graft g;
    memset(&g, 0, sizeof g);
    g.job = job;
    g.map = map;
    g.src = src;
    g.dst = dst;
    g.src_index = src_index;
    g.count = count;
    g.first = first;
    g.length = pdf_xref_len(ctx, src);
    g.index = index;
    g.span_lo = src_index ? src_index[0] : 0;
    g.span_hi = src_index ? src_index[0] : count - 1;
    for (int i = 0; src_index && i < count; ++i) {
        g.span_lo = src_index[i] < g.span_lo ? src_index[i] : g.span_lo;
        g.span_hi = src_index[i] > g.span_hi ? src_index[i] : g.span_hi;
    }
    fz_try(ctx) graft_optional_content(ctx, &g);
    fz_catch(ctx)
    {
        rethrow_fatal(ctx, job);
        fz_warn(ctx, "optional content left out: %s", fz_caught_message(ctx));
    }
    fz_try(ctx) graft_language(ctx, &g);
    fz_catch(ctx) rethrow_fatal(ctx, job);
    fz_try(ctx) graft_labels(ctx, &g);
    fz_catch(ctx)
    {
        rethrow_fatal(ctx, job);
        fz_warn(ctx, "page labels left out: %s", fz_caught_message(ctx));
    }
    pdf_obj* root = root_of(ctx, src);
    if (!pdf_dict_get(ctx, root, PDF_NAME(Outlines)) && !pdf_dict_get(ctx, root, PDF_NAME(Dests))
        && !pdf_dict_getp(ctx, root, "Names/Dests"))
        return;
    fz_try(ctx)
    {
        map_pages(ctx, &g);
        fz_try(ctx) graft_named_destinations(ctx, &g);
        fz_catch(ctx)
        {
            rethrow_fatal(ctx, job);
            fz_warn(ctx, "named destinations left out: %s", fz_caught_message(ctx));
        }
        fz_try(ctx)
        {
            if (!outline_left_behind(&g))
                graft_outlines(ctx, &g);
        }
        fz_catch(ctx)
        {
            rethrow_fatal(ctx, job);
            fz_warn(ctx, "outline left out: %s", fz_caught_message(ctx));
        }
    }
    fz_always(ctx)
    {
        for (int i = 0; g.dst_page && i < g.length; ++i)
            pdf_drop_obj(ctx, g.dst_page[i]);
        fz_free(ctx, g.dst_page);
        fz_free(ctx, g.copied);
        fz_free(ctx, g.seen);
    }
    fz_catch(ctx)
    {
        rethrow_fatal(ctx, job);
        fz_warn(ctx, "destinations left out: %s", fz_caught_message(ctx));
    }
}

/* The index. */

static void index_push(fz_context* ctx, edit_catalog_index* index, int page, pdf_obj* name, pdf_obj* array)
{
    if (index->dest_count == index->dest_capacity) {
        int capacity = index->dest_capacity ? index->dest_capacity * 2 : 64;
        index->dests = fz_realloc_array(ctx, index->dests, capacity, indexed_dest);
        index->dest_capacity = capacity;
    }
    indexed_dest* d = &index->dests[index->dest_count++];
    d->page = page;
    d->name = pdf_keep_obj(ctx, name);
    d->array = pdf_keep_obj(ctx, array);
}

typedef struct index_walk {
    edit_catalog_index* index;
    pdf_document* src;
} index_walk;

/* The object number of the page an explicit destination names (0: none
 * that a copy could take): a reference as it is, a page number through the
 * source's tree, as copied_page reads them. */
static int target_page(fz_context* ctx, const index_walk* w, pdf_obj* array)
{
    pdf_obj* target = pdf_array_get(ctx, array, 0);
    if (pdf_is_indirect(ctx, target))
        return pdf_to_num(ctx, target);
    if (!pdf_is_int(ctx, target))
        return 0;
    int at = pdf_to_int(ctx, target);
    if (at < 0 || at >= w->index->page_count)
        return 0;
    pdf_obj* page = w->index->pages ? w->index->pages[at] : pdf_lookup_page_obj(ctx, w->src, at);
    return pdf_obj_parent_num(ctx, page);
}

static void take_index_name(fz_context* ctx, void* user, pdf_obj* name, pdf_obj* value)
{
    index_walk* w = user;
    pdf_obj* array = explicit_destination(ctx, w->src, value);
    int page = array ? target_page(ctx, w, array) : 0;
    if (page > 0)
        index_push(ctx, w->index, page, name, array);
}

/* The walk of copy_outline_level, recording where the entries go. */
/* The span of page indexes [*lo, *hi] widened by at (or by every page). */
static void widen(int* lo, int* hi, int at_lo, int at_hi)
{
    *lo = at_lo < *lo ? at_lo : *lo;
    *hi = at_hi > *hi ? at_hi : *hi;
}

/* The walk of copy_outline_level, recording where the entries go; *lo and
 * *hi are widened by the pages the level's entries and theirs go to. */
static void index_outline_level(fz_context* ctx, index_walk* w, engine_job* job, unsigned char* seen, pdf_obj* item,
    int depth, int* lo, int* hi)
{
    edit_catalog_index* index = w->index;
    for (int guard = 0; pdf_is_dict(ctx, item) && guard < MAX_ENTRIES;
         item = pdf_dict_get(ctx, item, PDF_NAME(Next)), ++guard) {
        if ((guard & 255) == 0)
            engine_check_abort(ctx, job);
        int num = pdf_is_indirect(ctx, item) ? pdf_to_num(ctx, item) : 0;
        if (num > 0 && num < index->length && seen[num]) {
            /* Met again: a part's walk stops here too, after what it met first. */
            fz_free(ctx, index->outline_span);
            index->outline_span = NULL;
        }
        if (num <= 0 || num >= index->length || seen[num])
            return;
        seen[num] = 1;
        int item_lo = INT_MAX, item_hi = -1;
        if (depth < MAX_OUTLINE_DEPTH)
            index_outline_level(ctx, w, job, seen, pdf_dict_get(ctx, item, PDF_NAME(First)), depth + 1, &item_lo,
                &item_hi);
        pdf_obj* dest = pdf_dict_get(ctx, item, PDF_NAME(Dest));
        pdf_obj* action = dest ? NULL : pdf_dict_get(ctx, item, PDF_NAME(A));
        if (!dest && pdf_is_dict(ctx, action) && !pdf_name_eq(ctx, pdf_dict_get(ctx, action, PDF_NAME(S)), PDF_NAME(GoTo))) {
            index->outline_other = 1;
            widen(&item_lo, &item_hi, 0, INT_MAX);
        } else if (dest || pdf_is_dict(ctx, action)) {
            if (!dest)
                dest = pdf_dict_get(ctx, action, PDF_NAME(D));
            pdf_obj* array = explicit_destination(ctx, w->src, dest);
            int page = array ? target_page(ctx, w, array) : 0;
            if (page > 0 && page < index->length) {
                index->outline_page[page] = 1;
                if (index->page_index[page])
                    widen(&item_lo, &item_hi, index->page_index[page] - 1, index->page_index[page] - 1);
            }
        }
        if (index->outline_span) {
            index->outline_span[2 * num] = item_lo;
            index->outline_span[2 * num + 1] = item_hi;
        }
        widen(lo, hi, item_lo, item_hi);
    }
}

void edit_catalog_index_drop(fz_context* ctx, edit_catalog_index* index)
{
    if (!index)
        return;
    for (int i = 0; i < index->dest_count; ++i) {
        pdf_drop_obj(ctx, index->dests[i].name);
        pdf_drop_obj(ctx, index->dests[i].array);
    }
    page_tree_pages_drop(ctx, index->pages, index->page_count);
    fz_free(ctx, index->dests);
    fz_free(ctx, index->outline_page);
    fz_free(ctx, index->outline_span);
    fz_free(ctx, index->page_index);
    fz_free(ctx, index);
}

edit_catalog_index* edit_catalog_index_new(fz_context* ctx, engine_job* job, pdf_document* src)
{
    pdf_obj* root = root_of(ctx, src);
    if (!pdf_dict_get(ctx, root, PDF_NAME(Outlines)) && !pdf_dict_get(ctx, root, PDF_NAME(Dests))
        && !pdf_dict_getp(ctx, root, "Names/Dests"))
        return NULL;
    edit_catalog_index* index = fz_malloc_struct(ctx, edit_catalog_index);
    unsigned char* seen = NULL;
    int twice = 0;
    fz_var(seen);
    fz_var(twice);
    fz_try(ctx)
    {
        index->length = pdf_xref_len(ctx, src);
        index->page_count = pdf_count_pages(ctx, src);
        index->pages = page_tree_pages(ctx, job, src, index->page_count);
        index->outline_page = fz_calloc(ctx, (size_t)index->length + 1, 1);
        index->page_index = fz_calloc(ctx, (size_t)index->length + 1, sizeof *index->page_index);
        for (int i = 0; i < index->page_count; ++i) {
            int num = pdf_obj_parent_num(ctx, index->pages ? index->pages[i] : pdf_lookup_page_obj(ctx, src, i));
            if (num > 0 && num < index->length) {
                twice |= index->page_index[num] != 0;
                if (!index->page_index[num])
                    index->page_index[num] = i + 1;
            }
        }
        index_walk w = {index, src};
        fz_try(ctx)
        {
            walk_named(ctx, src, take_index_name, &w);
            if (index->dest_count > 1)
                qsort(index->dests, (size_t)index->dest_count, sizeof *index->dests, by_page);
        }
        fz_catch(ctx)
        {
            rethrow_fatal(ctx, job);
            index->dests_unknown = 1;
        }
        fz_try(ctx)
        {
            seen = fz_calloc(ctx, (size_t)index->length + 1, 1);
            pdf_obj* outlines = pdf_dict_get(ctx, root_of(ctx, src), PDF_NAME(Outlines));
            if (pdf_is_dict(ctx, outlines)) {
                /* An entry the walk does not reach keeps the empty span. */
                index->outline_span = fz_malloc_array(ctx, 2 * ((size_t)index->length + 1), int);
                for (int i = 0; i <= index->length; ++i) {
                    index->outline_span[2 * i] = INT_MAX;
                    index->outline_span[2 * i + 1] = -1;
                }
                int lo = INT_MAX, hi = -1;
                index_outline_level(ctx, &w, job, seen, pdf_dict_get(ctx, outlines, PDF_NAME(First)), 0, &lo, &hi);
                /* A page object listed twice has two indexes: no spans. */
                if (twice) {
                    fz_free(ctx, index->outline_span);
                    index->outline_span = NULL;
                }
            }
        }
        fz_catch(ctx)
        {
            rethrow_fatal(ctx, job);
            index->outline_unknown = 1;
            fz_free(ctx, index->outline_span);
            index->outline_span = NULL;
        }
    }
    fz_always(ctx) fz_free(ctx, seen);
    fz_catch(ctx)
    {
        edit_catalog_index_drop(ctx, index);
        fz_rethrow(ctx);
    }
    return index;
}
