/*
 * Annotations of grafted pages. An annotation is copied through the graft
 * map where that is safe, so appearance streams and fonts the pages share
 * are copied once; but whatever leads back to a page of the source (an
 * annotation's /P, a destination, a field's /Kids, a popup's /Parent) would
 * pull that page, and through its /Parent the whole page tree, into the
 * output. So an object that can reach a page is copied here key by key:
 * references to pages, annotations and fields that come along point at
 * their copies, and the rest of them are left out.
 */
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "convert/hash_mix.h"
#include "edit_graft_annots.h"
#include "edit_graft_catalog.h"
#include "edit_steps.h"
#include "page_graph.h"

enum { MAX_WALK_DEPTH = 200, MAX_FIELD_DEPTH = 32 };
enum { REACH_UNKNOWN = 0, REACH_NONE, REACH_PAGE };
enum { FIELD_TOP = 1, FIELD_LISTED = 2, FIELD_NODE = 4 };

typedef struct graft_entry {
    int src; /* the source annotation's object number */
    int page; /* the request's page it is copied onto */
    int next; /* the next copy of the same annotation, -1 none */
    int listed; /* already in its page's /Annots */
    pdf_obj* copy;
} graft_entry;

typedef struct int_list {
    int* items;
    int count;
    int capacity;
} int_list;

typedef struct tree_name {
    pdf_obj* name; /* a string, kept */
    pdf_obj* value; /* kept */
} tree_name;

/* A small array of numbers that the copies of many annotations carry alike
 * (a book's links each have /Border [0 0 0] and /C [1 0 0]): one copy
 * serves them all. A link's copy is most of a merged book's memory, and
 * these two arrays with their numbers were a third of it. Each serves up to
 * SHARED_USES copies: MuPDF counts the keeps of an object in 16 bits. */
enum { SHARED_ARRAYS = 16, SHARED_USES = 30000, SHARED_ITEMS = 8 };
typedef struct shared_array {
    pdf_obj* copy; /* an array of dst, kept */
    int uses;
} shared_array;

typedef struct annot_graft {
    pdf_graft_map* map;
    pdf_document* src;
    pdf_document* dst;
    int length; /* source object numbers below this are tracked */
    pdf_obj** memo; /* source object number -> its copy (a page: its first appearance) */
    unsigned char* reach; /* source object number -> REACH_* */
    int* stamp; /* source object number -> the walk that last visited it */
    int generation;
    int_list visited;
    int* first_entry; /* source object number -> its first entry, -1 none */
    int* listed; /* source object number -> the last page (+ 1) whose /Annots lists it */
    graft_entry* entries;
    int entry_count;
    int entry_capacity;
    unsigned char* field; /* source object number -> FIELD_* */
    int_list tops; /* top-level fields in the order met */
    int_list fields; /* field nodes above the widgets, to fill */
    pdf_obj** src_pages;
    pdf_obj** dst_pages; /* references */
    int count;
    /* The source's name tree of destinations by name, made once the copy
     * has looked up more than a few strings there: a lookup of MuPDF's walks
     * the tree from its root, and a link's name is looked up each time it is
     * asked about. Reading the whole tree for every part of a split, most of
     * which look up a few names or none, took longer than those lookups. */
    tree_name* names;
    int names_capacity; /* a power of two, or 0 */
    int names_count;
    int names_read;
    int tree_lookups;
    int let_go; /* the source's links go once copied */
    shared_array shared[SHARED_ARRAYS];
    int shared_count;
} annot_graft;

/* Strings looked up in the tree itself before its index is made. */
enum { TREE_LOOKUPS = 32 };

static void push_int(fz_context* ctx, int_list* list, int value)
{
    if (list->count == list->capacity) {
        int capacity = list->capacity ? list->capacity * 2 : 64;
        list->items = fz_realloc_array(ctx, list->items, capacity, int);
        list->capacity = capacity;
    }
    list->items[list->count++] = value;
}

/* A reference of its own to obj, an object of dst, for one more place that
 * names it. A page's copy is named by the /P of each annotation on it and by
 * each link to it, and MuPDF counts the keeps of one object in 16 bits: kept
 * more than 32,767 times, one shared reference would never be freed. */
static pdf_obj* new_reference(fz_context* ctx, annot_graft* g, pdf_obj* obj)
{
    if (!pdf_is_indirect(ctx, obj))
        return pdf_keep_obj(ctx, obj);
    return pdf_new_indirect(ctx, g->dst, pdf_to_num(ctx, obj), pdf_to_gen(ctx, obj));
}

static int tracked_num(fz_context* ctx, const annot_graft* g, pdf_obj* ref)
{
    if (!pdf_is_indirect(ctx, ref)) return 0;
    int num = pdf_to_num(ctx, ref);
    return num > 0 && num < g->length ? num : 0;
}

static int is_page_node(fz_context* ctx, pdf_obj* obj)
{
    pdf_obj* type = pdf_dict_get(ctx, obj, PDF_NAME(Type));
    return pdf_name_eq(ctx, type, PDF_NAME(Page)) || pdf_name_eq(ctx, type, PDF_NAME(Pages));
}

static int is_annotation(fz_context* ctx, pdf_obj* obj)
{
    return pdf_is_name(ctx, pdf_dict_get(ctx, obj, PDF_NAME(Subtype))) && pdf_is_array(ctx, pdf_dict_get(ctx, obj, PDF_NAME(Rect)));
}

static int is_field_node(fz_context* ctx, pdf_obj* obj)
{
    return pdf_dict_get(ctx, obj, PDF_NAME(FT)) || pdf_dict_get(ctx, obj, PDF_NAME(Kids));
}

static int is_goto(fz_context* ctx, pdf_obj* action)
{
    return pdf_name_eq(ctx, pdf_dict_get(ctx, action, PDF_NAME(S)), PDF_NAME(GoTo));
}

static int is_subtype(fz_context* ctx, pdf_obj* annot, pdf_obj* subtype)
{
    return pdf_name_eq(ctx, pdf_dict_get(ctx, annot, PDF_NAME(Subtype)), subtype);
}

/* 1 when a page can be reached from v; nodes met in this walk are stamped
 * with the walk's generation. */
static int walk_reaches(fz_context* ctx, annot_graft* g, pdf_obj* v, int depth)
{
    if (depth > MAX_WALK_DEPTH) return 1; /* too deep to tell: taken as reaching one */
    if (pdf_is_indirect(ctx, v)) {
        int num = tracked_num(ctx, g, v);
        if (!num || g->reach[num] == REACH_NONE || g->stamp[num] == g->generation) return 0;
        if (g->reach[num] == REACH_PAGE) return 1;
        g->stamp[num] = g->generation;
        push_int(ctx, &g->visited, num);
        pdf_obj* obj = pdf_resolve_indirect(ctx, v);
        if (is_page_node(ctx, obj) || walk_reaches(ctx, g, obj, depth + 1)) {
            g->reach[num] = REACH_PAGE; /* every node on the path to the page reaches it */
            return 1;
        }
        return 0;
    }
    if (pdf_is_dict(ctx, v)) {
        for (int k = 0; k < pdf_dict_len(ctx, v); ++k)
            if (walk_reaches(ctx, g, pdf_dict_get_val(ctx, v, k), depth + 1)) return 1;
    } else if (pdf_is_array(ctx, v)) {
        for (int k = 0; k < pdf_array_len(ctx, v); ++k)
            if (walk_reaches(ctx, g, pdf_array_get(ctx, v, k), depth + 1)) return 1;
    }
    return 0;
}

/* A walk that finds no page has seen all v reaches, so nothing it visited
 * reaches a page either. */
static int reaches_page(fz_context* ctx, annot_graft* g, pdf_obj* v)
{
    ++g->generation;
    g->visited.count = 0;
    int found = walk_reaches(ctx, g, v, 0);
    if (!found)
        for (int i = 0; i < g->visited.count; ++i) g->reach[g->visited.items[i]] = REACH_NONE;
    return found;
}

static uint64_t name_hash(fz_context* ctx, pdf_obj* name)
{
    const unsigned char* bytes = (const unsigned char*)pdf_to_str_buf(ctx, name);
    return hash_mix64(hash_fnv_bytes(1469598103934665603ull, bytes, pdf_to_str_len(ctx, name)));
}

static int same_string(fz_context* ctx, pdf_obj* a, pdf_obj* b)
{
    size_t n = pdf_to_str_len(ctx, a);
    return n == pdf_to_str_len(ctx, b) && memcmp(pdf_to_str_buf(ctx, a), pdf_to_str_buf(ctx, b), n) == 0;
}

/* The slot of name, or the empty one where it would go. */
static tree_name* name_slot(fz_context* ctx, annot_graft* g, pdf_obj* name)
{
    size_t mask = (size_t)g->names_capacity - 1;
    size_t slot = (size_t)name_hash(ctx, name) & mask;
    while (g->names[slot].name && !same_string(ctx, g->names[slot].name, name)) slot = (slot + 1) & mask;
    return &g->names[slot];
}

static void grow_names(fz_context* ctx, annot_graft* g)
{
    int capacity = g->names_capacity ? g->names_capacity * 2 : 1024;
    tree_name* old = g->names;
    int old_capacity = g->names_capacity;
    g->names = fz_calloc(ctx, (size_t)capacity, sizeof *g->names);
    g->names_capacity = capacity;
    for (int i = 0; i < old_capacity; ++i)
        if (old[i].name) *name_slot(ctx, g, old[i].name) = old[i];
    fz_free(ctx, old);
}

/* The first entry of a name stands, as for a walk of the tree. */
static void take_tree_name(fz_context* ctx, void* user, pdf_obj* name, pdf_obj* value)
{
    annot_graft* g = user;
    if (2 * (g->names_count + 1) > g->names_capacity) grow_names(ctx, g);
    tree_name* slot = name_slot(ctx, g, name);
    if (slot->name) return;
    slot->name = pdf_keep_obj(ctx, name);
    slot->value = pdf_keep_obj(ctx, value);
    g->names_count++;
}

/* What name names among src's named destinations, as edit_named_destination
 * finds it; NULL nothing. */
static pdf_obj* named_destination(fz_context* ctx, annot_graft* g, pdf_obj* name)
{
    pdf_obj* root = pdf_dict_get(ctx, pdf_trailer(ctx, g->src), PDF_NAME(Root));
    pdf_obj* dests = pdf_dict_get(ctx, root, PDF_NAME(Dests));
    pdf_obj* found = pdf_is_name(ctx, name) ? pdf_dict_get(ctx, dests, name)
                                            : pdf_dict_gets(ctx, dests, pdf_to_text_string(ctx, name));
    if (found || !pdf_is_string(ctx, name)) return found;
    if (!g->names_read && ++g->tree_lookups <= TREE_LOOKUPS) return pdf_lookup_name(ctx, g->src, PDF_NAME(Dests), name);
    if (!g->names_read) {
        g->names_read = 1;
        int budget = 1 << 20;
        edit_walk_name_tree(ctx, pdf_dict_getp(ctx, root, "Names/Dests"), take_tree_name, g, &budget);
    }
    if (!g->names_capacity) return NULL;
    return name_slot(ctx, g, name)->value;
}

/* An explicit destination array, from a name, a /D dictionary or itself. */
static pdf_obj* explicit_destination(fz_context* ctx, annot_graft* g, pdf_obj* dest)
{
    if (pdf_is_name(ctx, dest) || pdf_is_string(ctx, dest)) dest = named_destination(ctx, g, dest);
    if (pdf_is_dict(ctx, dest)) dest = pdf_dict_get(ctx, dest, PDF_NAME(D));
    return pdf_is_array(ctx, dest) ? dest : NULL;
}

/* 1 when dest names a page that comes along (or a page number). */
static int destination_kept(fz_context* ctx, annot_graft* g, pdf_obj* dest)
{
    pdf_obj* target = pdf_array_get(ctx, explicit_destination(ctx, g, dest), 0);
    if (pdf_is_int(ctx, target)) return 1;
    int num = tracked_num(ctx, g, target);
    return num && g->memo[num] && is_page_node(ctx, pdf_resolve_indirect(ctx, target));
}

static pdf_obj* copy_value(fz_context* ctx, annot_graft* g, pdf_obj* v, int depth);

/* dest as an explicit destination on the copied page; NULL when its page
 * does not come along. */
static pdf_obj* copy_destination(fz_context* ctx, annot_graft* g, pdf_obj* dest, int depth)
{
    if (!destination_kept(ctx, g, dest)) return NULL;
    pdf_obj* array = explicit_destination(ctx, g, dest);
    int n = pdf_array_len(ctx, array);
    pdf_obj* copy = pdf_new_array(ctx, g->dst, n);
    fz_try(ctx)
    {
        for (int k = 0; k < n; ++k) {
            pdf_obj* item = pdf_array_get(ctx, array, k);
            if (k == 0 && pdf_is_indirect(ctx, item))
                pdf_array_push_drop(ctx, copy, new_reference(ctx, g, g->memo[tracked_num(ctx, g, item)]));
            else pdf_array_push_drop(ctx, copy, copy_value(ctx, g, item, depth + 1));
        }
    }
    fz_catch(ctx)
    {
        pdf_drop_obj(ctx, copy);
        fz_rethrow(ctx);
    }
    return copy;
}

/* The copy of holder's value under key. */
static pdf_obj* copy_entry(fz_context* ctx, annot_graft* g, pdf_obj* holder, pdf_obj* key, pdf_obj* value, int depth)
{
    if (pdf_name_eq(ctx, key, PDF_NAME(Dest)) || (pdf_name_eq(ctx, key, PDF_NAME(D)) && is_goto(ctx, holder)))
        return copy_destination(ctx, g, value, depth);
    return copy_value(ctx, g, value, depth + 1);
}

static void fill_dict(fz_context* ctx, annot_graft* g, pdf_obj* copy, pdf_obj* dict, int depth)
{
    for (int k = 0; k < pdf_dict_len(ctx, dict); ++k) {
        pdf_obj* key = pdf_dict_get_key(ctx, dict, k);
        pdf_obj* value = copy_entry(ctx, g, dict, key, pdf_dict_get_val(ctx, dict, k), depth);
        if (value) pdf_dict_put_drop(ctx, copy, key, value);
    }
}

static void fill_array(fz_context* ctx, annot_graft* g, pdf_obj* copy, pdf_obj* array, int depth)
{
    for (int k = 0; k < pdf_array_len(ctx, array); ++k) {
        pdf_obj* value = copy_value(ctx, g, pdf_array_get(ctx, array, k), depth + 1);
        if (value) pdf_array_push_drop(ctx, copy, value);
        else pdf_array_push(ctx, copy, PDF_NULL);
    }
}

static void fill(fz_context* ctx, annot_graft* g, pdf_obj* copy, pdf_obj* from, int depth)
{
    if (pdf_is_dict(ctx, from)) fill_dict(ctx, g, copy, from, depth);
    else fill_array(ctx, g, copy, from, depth);
}

/* The copy of v in dst; NULL when it must not come along (a page, an
 * annotation or a field that is not copied, a GoTo to such a page). */
static pdf_obj* copy_value(fz_context* ctx, annot_graft* g, pdf_obj* v, int depth)
{
    if (!v || depth > MAX_WALK_DEPTH) return NULL;
    if (pdf_is_indirect(ctx, v)) {
        int num = tracked_num(ctx, g, v);
        if (!num) return NULL;
        if (g->memo[num])
            return new_reference(ctx, g, g->memo[num]);
        if (!reaches_page(ctx, g, v)) return pdf_graft_mapped_object(ctx, g->map, v);
        pdf_obj* obj = pdf_resolve_indirect(ctx, v);
        /* A stream that leads to a page is not copied (none of the usual
         * annotation streams does). */
        if (pdf_is_stream(ctx, v) || is_page_node(ctx, obj) || is_annotation(ctx, obj) || is_field_node(ctx, obj))
            return NULL;
        if (is_goto(ctx, obj) && !destination_kept(ctx, g, pdf_dict_get(ctx, obj, PDF_NAME(D)))) return NULL;
        /* Registered before it is filled: the objects under it may lead back. */
        g->memo[num] = pdf_is_dict(ctx, obj) ? pdf_add_new_dict(ctx, g->dst, pdf_dict_len(ctx, obj))
                                             : pdf_add_new_array(ctx, g->dst, pdf_array_len(ctx, obj));
        fill(ctx, g, g->memo[num], obj, depth);
        return pdf_keep_obj(ctx, g->memo[num]);
    }
    if (pdf_is_dict(ctx, v) || pdf_is_array(ctx, v)) {
        int dict = pdf_is_dict(ctx, v);
        if (dict && is_goto(ctx, v) && !destination_kept(ctx, g, pdf_dict_get(ctx, v, PDF_NAME(D)))) return NULL;
        pdf_obj* copy = dict ? pdf_new_dict(ctx, g->dst, pdf_dict_len(ctx, v)) : pdf_new_array(ctx, g->dst, pdf_array_len(ctx, v));
        fz_try(ctx) fill(ctx, g, copy, v, depth);
        fz_catch(ctx)
        {
            pdf_drop_obj(ctx, copy);
            fz_rethrow(ctx);
        }
        return copy;
    }
    return pdf_keep_obj(ctx, v);
}

/* The copy of the annotation num on the request's page, NULL none. */
static graft_entry* entry_on_page(annot_graft* g, int num, int page)
{
    if (!num) return NULL;
    for (int e = g->first_entry[num]; e >= 0; e = g->entries[e].next)
        if (g->entries[e].page == page) return &g->entries[e];
    return NULL;
}

static void add_entry(fz_context* ctx, annot_graft* g, int num, int page, int size)
{
    if (g->entry_count == g->entry_capacity) {
        int capacity = g->entry_capacity ? g->entry_capacity * 2 : 64;
        g->entries = fz_realloc_array(ctx, g->entries, capacity, graft_entry);
        g->entry_capacity = capacity;
    }
    graft_entry* e = &g->entries[g->entry_count];
    e->copy = pdf_add_new_dict(ctx, g->dst, size);
    e->src = num;
    e->page = page;
    e->next = -1;
    e->listed = 0;
    int* link = &g->first_entry[num];
    while (*link >= 0) link = &g->entries[*link].next;
    *link = g->entry_count++;
    if (!g->memo[num]) g->memo[num] = pdf_keep_obj(ctx, e->copy);
}

static int listed_on(const annot_graft* g, int page, int num)
{
    return num && g->listed[num] == page + 1;
}

static void add_top(fz_context* ctx, annot_graft* g, int num)
{
    if (g->field[num] & FIELD_TOP) return;
    g->field[num] |= FIELD_TOP;
    push_int(ctx, &g->tops, num);
}

/* Registers the field nodes above a copied widget, up to its top-level field. */
static void add_field_chain(fz_context* ctx, annot_graft* g, pdf_obj* widget, int widget_num)
{
    pdf_obj* node = pdf_dict_get(ctx, widget, PDF_NAME(Parent));
    int num = tracked_num(ctx, g, node);
    if (!num || !pdf_is_dict(ctx, node)) {
        add_top(ctx, g, widget_num);
        return;
    }
    for (int depth = 0; num && !g->memo[num]; ++depth) {
        g->memo[num] = pdf_add_new_dict(ctx, g->dst, pdf_dict_len(ctx, node));
        g->field[num] |= FIELD_NODE;
        push_int(ctx, &g->fields, num);
        pdf_obj* parent = pdf_dict_get(ctx, node, PDF_NAME(Parent));
        int parent_num = tracked_num(ctx, g, parent);
        if (!parent_num || !pdf_is_dict(ctx, parent) || depth + 1 >= MAX_FIELD_DEPTH) {
            add_top(ctx, g, num);
            break;
        }
        node = parent;
        num = parent_num;
    }
}

/* Decides which annotations of the request's page come along and makes
 * their (still empty) copies. */
static void select_annotations(fz_context* ctx, annot_graft* g, int page, int repeat)
{
    pdf_obj* annots = pdf_dict_get(ctx, g->src_pages[page], PDF_NAME(Annots));
    /* What the page lists, for its popups: a search of the list for each
     * popup made a page of many notes take seconds. */
    for (int k = 0; k < pdf_array_len(ctx, annots); ++k) {
        int num = tracked_num(ctx, g, pdf_array_get(ctx, annots, k));
        if (num) g->listed[num] = page + 1;
    }
    for (int k = 0; k < pdf_array_len(ctx, annots); ++k) {
        pdf_obj* ref = pdf_array_get(ctx, annots, k);
        int num = tracked_num(ctx, g, ref);
        pdf_obj* annot = pdf_resolve_indirect(ctx, ref);
        if (!num || !pdf_is_dict(ctx, annot) || entry_on_page(g, num, page)) continue;
        if (is_subtype(ctx, annot, PDF_NAME(Link))) {
            pdf_obj* dest = pdf_dict_get(ctx, annot, PDF_NAME(Dest));
            pdf_obj* action = pdf_dict_get(ctx, annot, PDF_NAME(A));
            if (!dest && is_goto(ctx, action)) dest = pdf_dict_get(ctx, action, PDF_NAME(D));
            if (dest && !destination_kept(ctx, g, dest)) continue;
        }
        /* A popup comes with the annotation it belongs to. */
        if (is_subtype(ctx, annot, PDF_NAME(Popup))
            && !listed_on(g, page, tracked_num(ctx, g, pdf_dict_get(ctx, annot, PDF_NAME(Parent)))))
            continue;
        int widget = is_subtype(ctx, annot, PDF_NAME(Widget));
        /* A repeated widget that is its own field would make a second field
         * of the same name; one with a parent joins its field's kids. */
        if (widget && repeat && !pdf_is_dict(ctx, pdf_dict_get(ctx, annot, PDF_NAME(Parent)))) continue;
        /* Room for the /P the copy gets: a link without one grew by half. */
        add_entry(ctx, g, num, page, pdf_dict_len(ctx, annot) + 1);
        if (widget) add_field_chain(ctx, g, annot, num);
    }
}

/* An annotation's value that one copy may serve for many: an array of
 * numbers under a key MuPDF's edits replace rather than change in place. */
static int shareable(fz_context* ctx, pdf_obj* key, pdf_obj* value)
{
    if (!pdf_name_eq(ctx, key, PDF_NAME(Border)) && !pdf_name_eq(ctx, key, PDF_NAME(C))
        && !pdf_name_eq(ctx, key, PDF_NAME(IC)))
        return 0;
    if (pdf_is_indirect(ctx, value) || !pdf_is_array(ctx, value))
        return 0;
    int n = pdf_array_len(ctx, value);
    if (n < 1 || n > SHARED_ITEMS)
        return 0;
    for (int i = 0; i < n; ++i)
        if (!pdf_is_number(ctx, pdf_array_get(ctx, value, i)))
            return 0;
    return 1;
}

/* The copy of a shareable value: one made before for an equal value (equal
 * kinds too: 0 and 0.0 are written apart), or a new one. */
static pdf_obj* shared_copy(fz_context* ctx, annot_graft* g, pdf_obj* value)
{
    int slot = -1;
    for (int i = 0; i < g->shared_count && slot < 0; ++i)
        if (!pdf_objcmp(ctx, g->shared[i].copy, value))
            slot = i;
    if (slot >= 0 && g->shared[slot].uses < SHARED_USES) {
        g->shared[slot].uses++;
        return pdf_keep_obj(ctx, g->shared[slot].copy);
    }
    pdf_obj* copy = copy_value(ctx, g, value, 1);
    if (slot < 0 && g->shared_count < SHARED_ARRAYS)
        slot = g->shared_count++;
    if (slot >= 0) {
        pdf_drop_obj(ctx, g->shared[slot].copy);
        g->shared[slot].copy = pdf_keep_obj(ctx, copy);
        g->shared[slot].uses = 1;
    }
    return copy;
}

static void fill_annotation(fz_context* ctx, annot_graft* g, const graft_entry* e)
{
    pdf_obj* annot = pdf_load_object(ctx, g->src, e->src);
    fz_try(ctx)
    {
        int popup = is_subtype(ctx, annot, PDF_NAME(Popup));
        pdf_dict_put_drop(ctx, e->copy, PDF_NAME(P), new_reference(ctx, g, g->dst_pages[e->page]));
        for (int k = 0; k < pdf_dict_len(ctx, annot); ++k) {
            pdf_obj* key = pdf_dict_get_key(ctx, annot, k);
            pdf_obj* value = pdf_dict_get_val(ctx, annot, k);
            /* The structure tree does not come along: its number would name
             * another element in the output. */
            if (pdf_name_eq(ctx, key, PDF_NAME(P)) || pdf_name_eq(ctx, key, PDF_NAME(StructParent))) {
                continue;
            } else if (pdf_name_eq(ctx, key, PDF_NAME(Popup)) || (popup && pdf_name_eq(ctx, key, PDF_NAME(Parent)))) {
                /* Both ends on this appearance of the page, or neither. */
                graft_entry* other = entry_on_page(g, tracked_num(ctx, g, value), e->page);
                if (other)
                    pdf_dict_put_drop(ctx, e->copy, key, new_reference(ctx, g, other->copy));
            } else if (pdf_name_eq(ctx, key, PDF_NAME(IRT))) {
                int num = tracked_num(ctx, g, value);
                graft_entry* other = entry_on_page(g, num, e->page);
                if (!other && num && g->first_entry[num] >= 0) other = &g->entries[g->first_entry[num]];
                if (other)
                    pdf_dict_put_drop(ctx, e->copy, key, new_reference(ctx, g, other->copy));
            } else {
                pdf_obj* copy =
                    shareable(ctx, key, value) ? shared_copy(ctx, g, value) : copy_entry(ctx, g, annot, key, value, 0);
                if (copy) pdf_dict_put_drop(ctx, e->copy, key, copy);
            }
        }
    }
    fz_always(ctx) pdf_drop_obj(ctx, annot);
    fz_catch(ctx) fz_rethrow(ctx);
}

/* A field node keeps the kids that came along: every copy of a widget, and
 * the field nodes above copied widgets. */
static void fill_field(fz_context* ctx, annot_graft* g, int num)
{
    pdf_obj* node = pdf_load_object(ctx, g->src, num);
    pdf_obj* copy = g->memo[num];
    fz_try(ctx)
    {
        for (int k = 0; k < pdf_dict_len(ctx, node); ++k) {
            pdf_obj* key = pdf_dict_get_key(ctx, node, k);
            pdf_obj* value = pdf_dict_get_val(ctx, node, k);
            if (!pdf_name_eq(ctx, key, PDF_NAME(Kids))) {
                pdf_obj* field = copy_entry(ctx, g, node, key, value, 0);
                if (field) pdf_dict_put_drop(ctx, copy, key, field);
                continue;
            }
            pdf_obj* kids = pdf_dict_put_array(ctx, copy, PDF_NAME(Kids), pdf_array_len(ctx, value));
            for (int i = 0; i < pdf_array_len(ctx, value); ++i) {
                int kid = tracked_num(ctx, g, pdf_array_get(ctx, value, i));
                if (!kid) continue;
                if (g->first_entry[kid] >= 0) {
                    for (int e = g->first_entry[kid]; e >= 0; e = g->entries[e].next)
                        pdf_array_push_drop(ctx, kids, new_reference(ctx, g, g->entries[e].copy));
                } else if (g->memo[kid]) {
                    pdf_array_push_drop(ctx, kids, new_reference(ctx, g, g->memo[kid]));
                }
            }
        }
    }
    fz_always(ctx) pdf_drop_obj(ctx, node);
    fz_catch(ctx) fz_rethrow(ctx);
}

static void put_annotations(fz_context* ctx, annot_graft* g, int page)
{
    pdf_obj* annots = pdf_dict_get(ctx, g->src_pages[page], PDF_NAME(Annots));
    pdf_obj* copies = NULL;
    for (int k = 0; k < pdf_array_len(ctx, annots); ++k) {
        graft_entry* e = entry_on_page(g, tracked_num(ctx, g, pdf_array_get(ctx, annots, k)), page);
        if (!e) continue;
        if (!copies) copies = pdf_dict_put_array(ctx, g->dst_pages[page], PDF_NAME(Annots), pdf_array_len(ctx, annots));
        /* Listed once, even where the source lists an annotation twice; a
         * search of the array for each made a page of many annotations
         * take seconds. */
        if (!e->listed) pdf_array_push(ctx, copies, e->copy);
        e->listed = 1;
    }
}

static int has_top_field(fz_context* ctx, pdf_obj* fields, const char* name)
{
    int n = pdf_array_len(ctx, fields);
    for (int i = 0; i < n; ++i)
        if (strcmp(pdf_dict_get_text_string(ctx, pdf_array_get(ctx, fields, i), PDF_NAME(T)), name) == 0) return 1;
    return 0;
}

static void list_field(fz_context* ctx, annot_graft* g, pdf_obj* fields, int num, int rename)
{
    if ((g->field[num] & (FIELD_TOP | FIELD_LISTED)) != FIELD_TOP) return;
    g->field[num] |= FIELD_LISTED;
    pdf_obj* field = g->memo[num];
    const char* name = pdf_dict_get_text_string(ctx, field, PDF_NAME(T));
    /* Two top-level fields of one name would share one value. */
    if (rename && *name && has_top_field(ctx, fields, name)) {
        char renamed[300];
        for (int k = 2; k < 10000; ++k) {
            snprintf(renamed, sizeof renamed, "%.200s_%d", name, k);
            if (!has_top_field(ctx, fields, renamed)) break;
        }
        pdf_dict_put_text_string(ctx, field, PDF_NAME(T), renamed);
    }
    pdf_array_push(ctx, fields, field);
}

/* The copied fields join dst's form, in the source form's order; the
 * form's resources and defaults come along where dst has none. */
static void merge_form(fz_context* ctx, annot_graft* g, int rename)
{
    if (g->tops.count == 0) return;
    pdf_obj* src_form = pdf_dict_getp(ctx, pdf_trailer(ctx, g->src), "Root/AcroForm");
    pdf_obj* root = pdf_dict_get(ctx, pdf_trailer(ctx, g->dst), PDF_NAME(Root));
    pdf_obj* form = pdf_dict_get(ctx, root, PDF_NAME(AcroForm));
    if (!pdf_is_dict(ctx, form)) form = pdf_dict_put_dict(ctx, root, PDF_NAME(AcroForm), 4);
    pdf_obj* fields = pdf_dict_get(ctx, form, PDF_NAME(Fields));
    if (!pdf_is_array(ctx, fields)) fields = pdf_dict_put_array(ctx, form, PDF_NAME(Fields), g->tops.count);
    static const char* const keys[3] = { "DR", "DA", "NeedAppearances" };
    for (int k = 0; k < 3; ++k) {
        pdf_obj* value = pdf_dict_gets(ctx, src_form, keys[k]);
        if (value && !pdf_dict_gets(ctx, form, keys[k])) {
            pdf_obj* copy = copy_value(ctx, g, value, 0);
            if (copy) pdf_dict_puts_drop(ctx, form, keys[k], copy);
        }
    }
    pdf_obj* src_fields = pdf_dict_get(ctx, src_form, PDF_NAME(Fields));
    for (int i = 0; i < pdf_array_len(ctx, src_fields); ++i) {
        int num = tracked_num(ctx, g, pdf_array_get(ctx, src_fields, i));
        if (num) list_field(ctx, g, fields, num, rename);
    }
    for (int i = 0; i < g->tops.count; ++i) list_field(ctx, g, fields, g->tops.items[i], rename);
    /* The calculation order keeps the fields that came along. */
    pdf_obj* src_order = pdf_dict_gets(ctx, src_form, "CO");
    pdf_obj* order = NULL;
    for (int i = 0; i < pdf_array_len(ctx, src_order); ++i) {
        int num = tracked_num(ctx, g, pdf_array_get(ctx, src_order, i));
        if (!num || !g->memo[num] || (g->first_entry[num] < 0 && !(g->field[num] & FIELD_NODE))) continue;
        if (!order) {
            order = pdf_dict_gets(ctx, form, "CO");
            if (!pdf_is_array(ctx, order)) {
                order = pdf_new_array(ctx, g->dst, pdf_array_len(ctx, src_order));
                pdf_dict_puts_drop(ctx, form, "CO", order);
            }
        }
        pdf_array_push(ctx, order, g->memo[num]);
    }
}

/* Lets go of the source's parsed link num, which nothing but its cross-reference
 * entry holds, once its last copy is made: a book's links are most of what
 * its parsed objects take, and held beside their copies they were the
 * largest part of a merge's memory. Nothing of the copy needs them again (a
 * copy shares only their numbers and names, which it keeps); should anything
 * ask, MuPDF reads the object again from the file. An object the source
 * changed in memory stays. */
static void let_go_of_link(fz_context* ctx, annot_graft* g, int num)
{
    pdf_document* doc = g->src;
    if (doc->num_incremental_sections > 0 && pdf_xref_is_incremental(ctx, doc, num))
        return;
    pdf_xref_entry* entry = pdf_get_xref_entry_no_null(ctx, doc, num);
    if (!entry || (entry->type != 'o' && entry->type != 'n') || !entry->obj || entry->stm_ofs || entry->stm_buf)
        return;
    pdf_obj* obj = entry->obj;
    if (pdf_obj_refs(ctx, obj) != 1 || pdf_obj_is_dirty(ctx, obj) || !is_subtype(ctx, obj, PDF_NAME(Link)))
        return;
    entry->obj = NULL;
    pdf_drop_obj(ctx, obj);
}

static void graft(fz_context* ctx, engine_job* job, annot_graft* g, const int* src_index, int first, int rename)
{
    g->src_pages = fz_calloc(ctx, (size_t)g->count, sizeof *g->src_pages);
    g->dst_pages = fz_calloc(ctx, (size_t)g->count, sizeof *g->dst_pages);
    g->memo = fz_calloc(ctx, (size_t)g->length, sizeof *g->memo);
    g->reach = fz_calloc(ctx, (size_t)g->length, 1);
    g->stamp = fz_calloc(ctx, (size_t)g->length, sizeof *g->stamp);
    g->field = fz_calloc(ctx, (size_t)g->length, 1);
    g->first_entry = fz_malloc_array(ctx, g->length, int);
    memset(g->first_entry, 0xff, (size_t)g->length * sizeof *g->first_entry);
    g->listed = fz_calloc(ctx, (size_t)g->length, sizeof *g->listed);
    int any = 0;
    for (int i = 0; i < g->count; ++i) {
        if ((i & 255) == 0) engine_check_abort(ctx, job);
        pdf_obj* page = pdf_lookup_page_obj(ctx, g->src, src_index ? src_index[i] : i);
        g->src_pages[i] = pdf_keep_obj(ctx, page);
        any |= pdf_array_len(ctx, pdf_dict_get(ctx, page, PDF_NAME(Annots))) > 0;
    }
    if (!any) return;
    /* One walk of the output's tree: a lookup per page walks a merged
     * book's flat tree from its root each time. */
    int dst_count = pdf_count_pages(ctx, g->dst);
    pdf_obj** dst_list = page_tree_pages(ctx, job, g->dst, dst_count);
    fz_try(ctx)
    {
        for (int i = 0; i < g->count; ++i) {
            pdf_obj* page = dst_list && first + i < dst_count ? dst_list[first + i]
                                                              : pdf_lookup_page_obj(ctx, g->dst, first + i);
            g->dst_pages[i] = pdf_new_indirect(ctx, g->dst, pdf_obj_parent_num(ctx, page), 0);
        }
    }
    fz_always(ctx) page_tree_pages_drop(ctx, dst_list, dst_count);
    fz_catch(ctx) fz_rethrow(ctx);
    /* Every page first: a link may point at a later page. */
    for (int i = 0; i < g->count; ++i) {
        int num = pdf_obj_parent_num(ctx, g->src_pages[i]);
        if (num > 0 && num < g->length && !g->memo[num]) g->memo[num] = pdf_keep_obj(ctx, g->dst_pages[i]);
    }
    for (int i = 0; i < g->count; ++i) {
        if ((i & 63) == 0) engine_check_abort(ctx, job);
        int repeat = 0;
        for (int j = 0; j < i && !repeat; ++j) repeat = g->src_pages[j] == g->src_pages[i];
        select_annotations(ctx, g, i, repeat);
    }
    for (int e = 0; e < g->entry_count; ++e) {
        if ((e & 255) == 0) engine_check_abort(ctx, job);
        fill_annotation(ctx, g, &g->entries[e]);
        if (g->let_go && g->entries[e].next < 0)
            let_go_of_link(ctx, g, g->entries[e].src);
    }
    for (int i = 0; i < g->fields.count; ++i) fill_field(ctx, g, g->fields.items[i]);
    for (int i = 0; i < g->count; ++i) put_annotations(ctx, g, i);
    merge_form(ctx, g, rename);
}

void edit_graft_annotations(fz_context* ctx, engine_job* job, pdf_graft_map* map, pdf_document* src,
                            const int* src_index, int count, pdf_document* dst, int first, int rename, int let_go)
{
    if (count <= 0) return;
    annot_graft g;
    memset(&g, 0, sizeof g);
    g.let_go = let_go && !src->local_xref;
    g.map = map;
    g.src = src;
    g.dst = dst;
    g.length = pdf_xref_len(ctx, src);
    g.count = count;
    fz_try(ctx) graft(ctx, job, &g, src_index, first, rename);
    fz_always(ctx)
    {
        for (int i = 0; g.src_pages && i < count; ++i) pdf_drop_obj(ctx, g.src_pages[i]);
        for (int i = 0; g.dst_pages && i < count; ++i) pdf_drop_obj(ctx, g.dst_pages[i]);
        for (int i = 0; g.memo && i < g.length; ++i) pdf_drop_obj(ctx, g.memo[i]);
        for (int i = 0; i < g.entry_count; ++i) pdf_drop_obj(ctx, g.entries[i].copy);
        for (int i = 0; i < g.shared_count; ++i)
            pdf_drop_obj(ctx, g.shared[i].copy);
        for (int i = 0; i < g.names_capacity; ++i) {
            pdf_drop_obj(ctx, g.names[i].name);
            pdf_drop_obj(ctx, g.names[i].value);
        }
        fz_free(ctx, g.names);
        fz_free(ctx, g.src_pages);
        fz_free(ctx, g.dst_pages);
        fz_free(ctx, g.memo);
        fz_free(ctx, g.reach);
        fz_free(ctx, g.stamp);
        fz_free(ctx, g.field);
        fz_free(ctx, g.first_entry);
        fz_free(ctx, g.listed);
        fz_free(ctx, g.entries);
        fz_free(ctx, g.visited.items);
        fz_free(ctx, g.tops.items);
        fz_free(ctx, g.fields.items);
    }
    fz_catch(ctx) fz_rethrow(ctx);
}
