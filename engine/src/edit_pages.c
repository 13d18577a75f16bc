/*
 * Page geometry and page sets: rotation, deletion, selection (with
 * repeats) and crop margins. Every request and every page is checked before
 * the first change, so a step that fails leaves the document as it was.
 */
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "edit_graft_catalog.h"
#include "edit_page_set.h"
#include "edit_steps.h"
#include "page_graph.h"

/* The page objects in order, kept; page_count receives their number. A
 * plain tree is walked once; another is looked up page by page, without
 * MuPDF's page map, which kept every page looked up through it alive after
 * the document (see page_graph.h). */
static pdf_obj** collect_pages(fz_context* ctx, engine_job* job, pdf_document* doc, int* page_count)
{
    int count = pdf_count_pages(ctx, doc);
    /* A NULL answer here means the tree was not walked, and the lookup loop below takes over. In
       both cases the caller gets an array with count kept references and hands it to drop_pages. */
    pdf_obj** walked = page_tree_pages(ctx, job, doc, count);
    if (walked) {
        *page_count = count;
        return walked;
    }
    /* Zeroed, so the catch below can drop all count slots even when the loop stopped early; the
       unfilled ones are NULL, which pdf_drop_obj accepts. An empty document still gets one slot. */
    pdf_obj** pages = fz_calloc(ctx, count > 0 ? (size_t)count : 1, sizeof *pages);
    fz_try(ctx)
    {
        for (int i = 0; i < count; ++i) {
            /* Asks for a stop at pages 0, 256, 512 and so on. */
            if ((i & 255) == 0) engine_check_abort(ctx, job);
            pdf_obj* page = pdf_lookup_page_obj(ctx, doc, i);
            if (!pdf_is_dict(ctx, page)) fz_throw(ctx, FZ_ERROR_GENERIC, "page %d cannot be read", i);
            /* The lookup lends its result, so the array takes a reference of its own. */
            pages[i] = pdf_keep_obj(ctx, page);
        }
    }
    fz_catch(ctx)
    {
        for (int i = 0; i < count; ++i) pdf_drop_obj(ctx, pages[i]);
        fz_free(ctx, pages);
        fz_rethrow(ctx);
    }
    *page_count = count;
    return pages;
}

/* Accepts NULL, so a cleanup block can call it when collect_pages threw before it returned an
   array. */
static void drop_pages(fz_context* ctx, pdf_obj** pages, int count)
{
    if (!pages) return;
    for (int i = 0; i < count; ++i) pdf_drop_obj(ctx, pages[i]);
    fz_free(ctx, pages);
}

int edit_page_rotation(fz_context* ctx, pdf_obj* page)
{
    /* Looks up through the parents too, since Rotate may stand on a tree node. C's remainder keeps
       the sign, so -90 stays -90 here and the next line makes it 270. */
    int rotate = pdf_to_int(ctx, pdf_dict_get_inheritable(ctx, page, PDF_NAME(Rotate))) % 360;
    if (rotate < 0) rotate += 360;
    /* Adding 45 before the integer division rounds to the nearest quarter turn: 100 gives 145 / 90
       = 1, so 90. The outer remainder matters near a full turn: 350 gives 395 / 90 = 4, so 360,
       which becomes 0. */
    return 90 * ((rotate + 45) / 90) % 360;
}

/* Leaves 0, 90, 180 or 270 in turn and returns 1; on any other return turn is not set. */
static int read_degrees(op_call* call, int* turn)
{
    int64_t degrees = 0;
    if (!wire_get_int(call->request, "degrees", &degrees)) return op_fail(call, "the request names no degrees");
    if (degrees % 90 != 0) return op_fail(call, "the rotation must be a multiple of 90 degrees");
    /* Reduced in 64 bits before the cast, so a very large request cannot be cut off by int. For
       example, -450 leaves -90, which becomes 270. */
    int64_t reduced = degrees % 360;
    *turn = (int)(reduced < 0 ? reduced + 360 : reduced);
    return 1;
}

/* Returns 1 with index between 0 and the page count less one. On any other return index is unset
   and the call already carries its failure. */
static int read_page(op_call* call, engine_handle* h, int* index)
{
    int64_t page = -1;
    if (!wire_get_int(call->request, "page", &page)) return op_fail(call, "the request names no page");
    int count = 0, status = 1;
    fz_try(call->ctx) count = pdf_count_pages(call->ctx, h->doc);
    fz_catch(call->ctx) status = op_fail_caught(call);
    if (status != 1) return status;
    /* Compared as 64-bit numbers; the cast to int further down relies on this check having passed. */
    if (page < 0 || page >= count) {
        char message[96];
        snprintf(message, sizeof message, "page %lld out of range (the document has %d pages)", (long long)page, count);
        return op_fail(call, message);
    }
    *index = (int)page;
    return 1;
}

int edit_rotate_page(op_call* call, engine_handle* h)
{
    fz_context* ctx = call->ctx;
    int turn, index;
    /* Stops at the first reader that fails, so turn and index are used below only once both have
       been set. */
    if (read_degrees(call, &turn) != 1 || read_page(call, h, &index) != 1) return 0;
    int status = 1;
    fz_try(ctx)
    {
        pdf_obj* page = pdf_lookup_page_obj(ctx, h->doc, index);
        if (!pdf_is_dict(ctx, page)) fz_throw(ctx, FZ_ERROR_GENERIC, "page %d cannot be read", index);
        /* The sum starts from the effective, perhaps inherited, rotation but is stored on the page
           itself, so siblings that inherit from the same node do not turn. An inherited 270 turned
           by 180 gives 450 % 360 = 90. */
        pdf_dict_put_int(ctx, page, PDF_NAME(Rotate), (edit_page_rotation(ctx, page) + turn) % 360);
    }
    fz_catch(ctx) status = op_fail_caught(call);
    if (status != 1) return status;
    return op_empty_success(call);
}

/* Turns the whole document in two passes: one works out the new rotations, the next stores them. */
int edit_rotate_all(op_call* call, engine_handle* h)
{
    fz_context* ctx = call->ctx;
    int turn;
    if (read_degrees(call, &turn) != 1) return 0;
    pdf_obj** pages = NULL;
    int count = 0, status = 1;
    /* Both are assigned inside the try and read after a possible jump out of it; fz_var keeps
       their values from being lost in a register. */
    fz_var(pages);
    fz_var(count);
    fz_try(ctx)
    {
        pages = collect_pages(ctx, call->job, h->doc, &count);
        int* rotations = fz_malloc_array(ctx, count > 0 ? count : 1, int);
        fz_try(ctx)
        {
            /* Read in full before the first write. A page that cannot be read stops the step with
               nothing stored, and a page object that stands twice in the tree turns once, because
               both results come from its old value. */
            for (int i = 0; i < count; ++i) rotations[i] = (edit_page_rotation(ctx, pages[i]) + turn) % 360;
            for (int i = 0; i < count; ++i) pdf_dict_put_int(ctx, pages[i], PDF_NAME(Rotate), rotations[i]);
        }
        /* The inner try exists to free this array; the error then goes on to the outer blocks,
           which drop the pages and record the failure. */
        fz_always(ctx) fz_free(ctx, rotations);
        fz_catch(ctx) fz_rethrow(ctx);
    }
    fz_always(ctx) drop_pages(ctx, pages, count);
    fz_catch(ctx) status = op_fail_caught(call);
    if (status != 1) return status;
    return op_empty_success(call);
}

/* Cuts what tied the document to the removed pages: destinations, form
 * fields, structure. Runs after the page tree changed, so a failure here
 * must not fail the step: what could not be cleaned stays as it was. */
static void forget_removed_pages(fz_context* ctx, engine_job* job, pdf_document* doc, pdf_obj** kept, int kept_count,
    pdf_obj** removed, int removed_count)
{
    /* Each cleanup below has a try of its own, so a failure in one is reported as a warning and
       the next still runs. */
    fz_try(ctx) edit_drop_removed_destinations(ctx, job, doc, kept, kept_count);
    fz_catch(ctx) fz_warn(ctx, "destinations of removed pages kept: %s", fz_caught_message(ctx));
    if (removed_count == 0) return; /* a new order, with repeats perhaps: nothing left */
    /* After the destinations: links they dropped are on no page now. */
    page_set set = { 0 };
    fz_var(set);
    fz_try(ctx) page_set_build(ctx, job, doc, &set, kept, kept_count, removed, removed_count);
    fz_catch(ctx)
    {
        fz_warn(ctx, "fields and structure of removed pages kept: %s", fz_caught_message(ctx));
        return;
    }
    /* Both remaining cleanups work from the one page_set built above, which is dropped after the
       second. */
    fz_try(ctx) edit_drop_removed_fields(ctx, job, &set);
    fz_catch(ctx) fz_warn(ctx, "form fields of removed pages kept: %s", fz_caught_message(ctx));
    fz_try(ctx) edit_drop_removed_structure(ctx, job, &set);
    fz_catch(ctx) fz_warn(ctx, "structure of removed pages kept: %s", fz_caught_message(ctx));
    page_set_drop(ctx, &set);
}

/* Works in two stages. Up to pdf_delete_page an error fails the step; after it the page is gone
   from the tree, so errors while cutting references become warnings and the step still succeeds. */
int edit_delete_page(op_call* call, engine_handle* h)
{
    fz_context* ctx = call->ctx;
    int index;
    if (read_page(call, h, &index) != 1) return 0;
    int status = 1;
    pdf_obj* removed = NULL;
    fz_var(removed);
    fz_try(ctx)
    {
        if (pdf_count_pages(ctx, h->doc) == 1) fz_throw(ctx, FZ_ERROR_GENERIC, "the only page cannot be deleted");
        /* Kept before the deletion, which takes away the tree's hold on the page;
           forget_removed_pages needs the object afterwards. */
        removed = pdf_keep_obj(ctx, pdf_lookup_page_obj(ctx, h->doc, index));
        pdf_delete_page(ctx, h->doc, index);
    }
    fz_catch(ctx)
    {
        /* Still NULL when the error came before the keep, and then this drops nothing. */
        pdf_drop_obj(ctx, removed);
        status = op_fail_caught(call);
    }
    if (status != 1) return status;
    pdf_obj** kept = NULL;
    int kept_count = 0;
    fz_var(kept);
    fz_var(kept_count);
    fz_try(ctx)
    {
        /* Collected after the deletion, so these are the pages that remain. */
        kept = collect_pages(ctx, call->job, h->doc, &kept_count);
        /* The single pointer is passed as an array of one, matching the count of 1. */
        forget_removed_pages(ctx, call->job, h->doc, kept, kept_count, &removed, 1);
    }
    fz_always(ctx)
    {
        drop_pages(ctx, kept, kept_count);
        pdf_drop_obj(ctx, removed);
    }
    fz_catch(ctx) fz_warn(ctx, "references to removed pages kept: %s", fz_caught_message(ctx));
    return op_empty_success(call);
}

/* The attributes a page may inherit from its tree nodes. */
static pdf_obj* const* inheritable_keys(void)
{
    static pdf_obj* keys[4];
    keys[0] = PDF_NAME(Resources);
    keys[1] = PDF_NAME(MediaBox);
    keys[2] = PDF_NAME(CropBox);
    keys[3] = PDF_NAME(Rotate);
    return keys;
}

/* Puts the attributes page inherits into dict (page itself or its copy). */
static void materialise_inherited(fz_context* ctx, pdf_obj* page, pdf_obj* dict)
{
    pdf_obj* const* keys = inheritable_keys();
    /* The bound must match the length of the array in inheritable_keys; a new key has to change
       both. */
    for (int k = 0; k < 4; ++k) {
        /* An entry on the page itself wins over its parents. When dict is a copy of page, that
           entry was copied with it. */
        if (pdf_dict_get(ctx, page, keys[k])) continue;
        pdf_obj* value = pdf_dict_get_inheritable(ctx, page, keys[k]);
        /* With no value on the page or above it, the key stays absent and readers apply their
           default. */
        if (value) pdf_dict_put(ctx, dict, keys[k], value);
    }
}

/* Copies annot onto the page ref (its array copies); a widget copy joins
 * the kids of its field parent. */
static void copy_annot(fz_context* ctx, pdf_document* doc, pdf_obj* annot, pdf_obj* parent, pdf_obj* ref,
    pdf_obj* copies)
{
    /* A shallow copy: what the annotation refers to, such as its appearance streams, is shared
       with the original. */
    pdf_obj* dup = pdf_copy_dict(ctx, annot);
    pdf_obj* dup_ref = NULL;
    fz_var(dup_ref);
    fz_try(ctx)
    {
        /* A reference of its own: MuPDF counts the keeps of one object in
         * 16 bits, and one reference kept by each of 32,768 annotations of a
         * page would never be freed. */
        pdf_dict_put_drop(ctx, dup, PDF_NAME(P),
                          pdf_new_indirect(ctx, doc, pdf_to_num(ctx, ref), pdf_to_gen(ctx, ref)));
        /* The popup belongs to the original page, and edit_repeat_page copies no popups, so the
           entry would tie the copy to a window on another page. */
        pdf_dict_del(ctx, dup, PDF_NAME(Popup));
        /* This number is a key into the structure tree's parent tree. Left in, the copy would
           claim the structure element of the original annotation. */
        pdf_dict_del(ctx, dup, PDF_NAME(StructParent));
        dup_ref = pdf_add_object(ctx, doc, dup);
        pdf_array_push(ctx, copies, dup_ref);
        pdf_obj* kids = pdf_dict_get(ctx, parent, PDF_NAME(Kids));
        /* Without this the field would not list the new widget, and a change of its value would
           not reach it through Kids. Parent is NULL for annotations that are not widgets. */
        if (parent && pdf_is_array(ctx, kids)) pdf_array_push(ctx, kids, dup_ref);
    }
    fz_always(ctx)
    {
        /* The array and the document hold references of their own, so the local ones go on success
           and on failure. */
        pdf_drop_obj(ctx, dup_ref);
        pdf_drop_obj(ctx, dup);
    }
    fz_catch(ctx) fz_rethrow(ctx);
}

/* An indirect reference to a page object (a page held directly in its
 * parent's kids becomes an object of its own). */
static pdf_obj* page_reference(fz_context* ctx, pdf_document* doc, pdf_obj* page)
{
    /* Gives the number of the object that contains page. For a page held directly in a Kids array
       that is some enclosing object, not the page. */
    int num = pdf_obj_parent_num(ctx, page);
    if (num > 0) {
        pdf_obj* loaded = pdf_load_object(ctx, doc, num);
        /* Compared by pointer: only if the object loaded under that number is page itself may the
           number stand for it. Otherwise a reference would lead to the enclosing node, and the
           page is added as a new object instead. */
        int same = loaded == page;
        pdf_drop_obj(ctx, loaded);
        if (same) return pdf_new_indirect(ctx, doc, num, 0);
    }
    return pdf_add_object(ctx, doc, page);
}

/* A widget copy joins its field's kids so it shows the same value. */
pdf_obj* edit_repeat_page(fz_context* ctx, pdf_document* doc, pdf_obj* page)
{
    pdf_obj* copy = pdf_copy_dict(ctx, page);
    pdf_obj* ref = NULL;
    fz_var(ref);
    fz_try(ctx)
    {
        /* Inherited values are written onto the copy, so it looks the same wherever in the tree
           the caller puts it. */
        materialise_inherited(ctx, page, copy);
        /* Removed so that the copy does not share the original's annotation array; a page without
           annotations ends up with no Annots entry. */
        pdf_dict_del(ctx, copy, PDF_NAME(Annots));
        /* Like StructParent on an annotation, this key ties content to the original page's
           structure elements and cannot serve two pages. */
        pdf_dict_del(ctx, copy, PDF_NAME(StructParents));
        /* Added before the annotations are copied, because the P entry of each one needs the new
           page's object number. */
        ref = pdf_add_object(ctx, doc, copy);
        pdf_obj* annots = pdf_dict_get(ctx, page, PDF_NAME(Annots));
        int n = pdf_array_len(ctx, annots);
        if (n > 0) {
            pdf_obj* copies = pdf_dict_put_array(ctx, ref, PDF_NAME(Annots), n);
            for (int i = 0; i < n; ++i) {
                pdf_obj* annot = pdf_array_get(ctx, annots, i);
                if (!pdf_is_dict(ctx, annot)) continue;
                /* Popups are found through their parent annotation. */
                if (pdf_name_eq(ctx, pdf_dict_get(ctx, annot, PDF_NAME(Subtype)), PDF_NAME(Popup))) continue;
                pdf_obj* parent = pdf_dict_get(ctx, annot, PDF_NAME(Parent));
                int widget = pdf_name_eq(ctx, pdf_dict_get(ctx, annot, PDF_NAME(Subtype)), PDF_NAME(Widget));
                /* A widget that is its own field would become a second field. */
                if (widget && !pdf_is_dict(ctx, parent)) continue;
                /* Parent is passed on for widgets alone, since copy_annot appends to that object's
                   Kids. */
                copy_annot(ctx, doc, annot, widget ? parent : NULL, ref, copies);
            }
        }
    }
    fz_always(ctx) pdf_drop_obj(ctx, copy);
    fz_catch(ctx)
    {
        pdf_drop_obj(ctx, ref);
        fz_rethrow(ctx);
    }
    /* The caller owns this reference and must drop it. */
    return ref;
}

/* Appends whole rounds, not page by page: first 2, count 3 and copies 2 add pages 2, 3, 4, 2, 3, 4
   at the end. A count or copies of zero or less does nothing. */
void edit_repeat_pages(fz_context* ctx, engine_job* job, pdf_document* doc, int first, int count, int copies)
{
    if (count <= 0 || copies <= 0) return;
    pdf_obj** pages = fz_calloc(ctx, (size_t)count, sizeof *pages);
    pdf_obj* ref = NULL;
    fz_var(ref);
    fz_try(ctx)
    {
        /* The originals are looked up and kept before the first insertion, so each round copies
           the originals and not earlier copies. */
        for (int i = 0; i < count; ++i) pages[i] = pdf_keep_obj(ctx, pdf_lookup_page_obj(ctx, doc, first + i));
        for (int c = 0; c < copies; ++c) {
            for (int i = 0; i < count; ++i) {
                if ((i & 63) == 0) engine_check_abort(ctx, job);
                ref = edit_repeat_page(ctx, doc, pages[i]);
                /* An index of -1 appends after the last page. */
                pdf_insert_page(ctx, doc, -1, ref);
                pdf_drop_obj(ctx, ref);
                /* Cleared because the cleanup block drops ref too; a stale pointer there would be
                   dropped twice. */
                ref = NULL;
            }
        }
    }
    fz_always(ctx)
    {
        pdf_drop_obj(ctx, ref);
        for (int i = 0; i < count; ++i) pdf_drop_obj(ctx, pages[i]);
        fz_free(ctx, pages);
    }
    fz_catch(ctx) fz_rethrow(ctx);
}

/* After the tree changed, like forget_removed_pages: labels that cannot be
 * rewritten stay as they were. */
static void relabel(fz_context* ctx, engine_job* job, pdf_document* doc, const uint8_t* list, uint32_t wanted)
{
    int* old_index = NULL;
    fz_var(old_index);
    fz_try(ctx)
    {
        old_index = fz_malloc_array(ctx, wanted, int);
        /* Position in the new order to page index in the old one: the list 4, 0, 4 says that new
           pages 0 and 2 were both page 4. */
        for (uint32_t i = 0; i < wanted; ++i) old_index[i] = wire_int_list_at(list, i);
        edit_relabel_pages(ctx, doc, old_index, (int)wanted);
    }
    fz_always(ctx) fz_free(ctx, old_index);
    fz_catch(ctx)
    {
        /* A stop is passed on to the caller's catch; other errors end here as a warning. */
        if (fz_caught(ctx) == FZ_ERROR_ABORT || engine_job_stopping(job)) fz_rethrow(ctx);
        fz_warn(ctx, "page labels kept: %s", fz_caught_message(ctx));
    }
}

/* Builds a flat page tree from the list. It validates, prepares one reference per wanted page,
   swaps the root's kids, and last adjusts labels and cuts references to pages left out. */
int edit_select_pages(op_call* call, engine_handle* h)
{
    fz_context* ctx = call->ctx;
    const uint8_t* list = NULL;
    uint32_t wanted = 0;
    if (!wire_get_int_list(call->request, "pages", &list, &wanted)) return op_fail(call, "the request names no pages");
    if (wanted == 0) return op_fail(call, "the page list is empty");
    pdf_obj** pages = NULL;
    pdf_obj** order = NULL;
    pdf_obj** removed = NULL; /* borrowed from pages */
    unsigned char* used = NULL;
    int count = 0, status = 1;
    fz_var(pages);
    fz_var(order);
    fz_var(removed);
    fz_var(used);
    fz_var(count);
    fz_try(ctx)
    {
        pages = collect_pages(ctx, call->job, h->doc, &count);
        /* The whole list is checked before any new object is made; the loops below use these
           numbers as indexes into pages and used without checking again. */
        for (uint32_t i = 0; i < wanted; ++i) {
            int index = wire_int_list_at(list, i);
            if (index < 0 || index >= count)
                fz_throw(ctx, FZ_ERROR_GENERIC, "page %d out of range (the document has %d pages)", index, count);
        }
        /* References, not the objects: a page tree holds its nodes indirectly. */
        pdf_obj* tree = pdf_dict_get(ctx, pdf_dict_get(ctx, pdf_trailer(ctx, h->doc), PDF_NAME(Root)), PDF_NAME(Pages));
        if (!pdf_is_indirect(ctx, tree) || !pdf_is_dict(ctx, tree))
            fz_throw(ctx, FZ_ERROR_GENERIC, "the document's page tree cannot be rebuilt");
        /* New objects first (a failure here leaves only unreferenced
         * objects, which the save drops); then the tree is replaced. */
        order = fz_calloc(ctx, wanted, sizeof *order);
        used = fz_calloc(ctx, (size_t)count, 1);
        for (uint32_t i = 0; i < wanted; ++i) {
            if ((i & 63) == 0) engine_check_abort(ctx, call->job);
            int index = wire_int_list_at(list, i);
            /* The first mention of a page uses the original and later ones a copy, because a page
               object has one Parent and its annotations belong to one page. The list 3, 1, 3 gives
               original 3, original 1 and a copy of 3. */
            if (used[index]) {
                order[i] = edit_repeat_page(ctx, h->doc, pages[index]);
            } else {
                used[index] = 1;
                order[i] = page_reference(ctx, h->doc, pages[index]);
            }
        }
        /* Sized for the worst case. With five pages and the list 3, 1, 3, it receives pages 0, 2
           and 4. */
        removed = fz_malloc_array(ctx, count > 0 ? count : 1, pdf_obj*);
        int removed_count = 0;
        for (int i = 0; i < count; ++i)
            if (!used[i]) removed[removed_count++] = pages[i];
        pdf_obj* kids = pdf_new_array(ctx, h->doc, (int)wanted);
        fz_try(ctx)
        {
            for (uint32_t i = 0; i < wanted; ++i) {
                /* Must come before Parent changes: a MediaBox on a node between the root and the
                   page is out of reach once the page hangs directly under the root. */
                materialise_inherited(ctx, order[i], order[i]);
                pdf_array_push(ctx, kids, order[i]);
            }
            for (uint32_t i = 0; i < wanted; ++i) pdf_dict_put(ctx, order[i], PDF_NAME(Parent), tree);
            /* The root keeps its object and its other entries, so the catalog needs no change. As
               each kid is now a page, Count equals the length of Kids. */
            pdf_dict_put(ctx, tree, PDF_NAME(Kids), kids);
            pdf_dict_put_int(ctx, tree, PDF_NAME(Count), (int64_t)wanted);
        }
        fz_always(ctx) pdf_drop_obj(ctx, kids);
        fz_catch(ctx) fz_rethrow(ctx);
        relabel(ctx, call->job, h->doc, list, wanted);
        /* The new order serves as the kept pages, repeats included. */
        forget_removed_pages(ctx, call->job, h->doc, order, (int)wanted, removed, removed_count);
    }
    fz_always(ctx)
    {
        /* Stays NULL if the step failed before its allocation. After success the Kids array holds
           its own references, so these can go. */
        if (order)
            for (uint32_t i = 0; i < wanted; ++i) pdf_drop_obj(ctx, order[i]);
        fz_free(ctx, order);
        /* Frees the array alone; its entries are dropped with pages. */
        fz_free(ctx, removed);
        fz_free(ctx, used);
        drop_pages(ctx, pages, count);
    }
    fz_catch(ctx) status = op_fail_caught(call);
    if (status != 1) return status;
    return op_empty_success(call);
}

/* A PDF rectangle may name any two opposite corners: 612 792 0 0 becomes 0 0 612 792. */
static fz_rect normal_rect(fz_rect r)
{
    fz_rect n = { fminf(r.x0, r.x1), fminf(r.y0, r.y1), fmaxf(r.x0, r.x1), fmaxf(r.y0, r.y1) };
    return n;
}

fz_rect edit_visible_box(fz_context* ctx, pdf_obj* page)
{
    pdf_obj* media_obj = pdf_dict_get_inheritable(ctx, page, PDF_NAME(MediaBox));
    fz_rect media = pdf_is_array(ctx, media_obj) ? normal_rect(pdf_to_rect(ctx, media_obj)) : fz_make_rect(0, 0, 612, 792);
    pdf_obj* crop_obj = pdf_dict_get_inheritable(ctx, page, PDF_NAME(CropBox));
    if (!pdf_is_array(ctx, crop_obj)) return media;
    fz_rect box = fz_intersect_rect(normal_rect(pdf_to_rect(ctx, crop_obj)), media);
    /* A crop box that lies outside the media box leaves an empty intersection; the page then
       counts as uncropped. */
    return fz_is_empty_rect(box) ? media : box;
}

/* Margins are given as the reader sees the page, in points, and are taken off the present visible
   box. Cropping twice by 10 therefore removes 20. */
int edit_crop_margins(op_call* call, engine_handle* h)
{
    fz_context* ctx = call->ctx;
    static const char* names[4] = { "left", "right", "top", "bottom" };
    double margin[4];
    for (int k = 0; k < 4; ++k) {
        if (!wire_get_number(call->request, names[k], &margin[k])) {
            char message[64];
            snprintf(message, sizeof message, "the request names no %s margin", names[k]);
            return op_fail(call, message);
        }
        /* The isfinite test is needed as well as the comparison: NaN < 0 is false, so NaN would
           otherwise pass. */
        if (!isfinite(margin[k]) || margin[k] < 0) return op_fail(call, "a margin must be a number of points, not negative");
    }
    double left = margin[0], right = margin[1], top = margin[2], bottom = margin[3];
    pdf_obj** pages = NULL;
    fz_rect* boxes = NULL;
    int count = 0, status = 1;
    fz_var(pages);
    fz_var(boxes);
    fz_var(count);
    fz_try(ctx)
    {
        pages = collect_pages(ctx, call->job, h->doc, &count);
        boxes = fz_malloc_array(ctx, count > 0 ? count : 1, fz_rect);
        for (int i = 0; i < count; ++i) {
            fz_rect b = edit_visible_box(ctx, pages[i]);
            /* Displayed edges to user-space edges: the page turns clockwise. */
            double x0, x1, y0, y1; /* what comes off each user-space edge */
            /* On a page turned 90 degrees its user-space left edge is displayed at the top, so x0
               takes the top margin, and the bottom edge is displayed at the left, so y0 takes the
               left one. */
            switch (edit_page_rotation(ctx, pages[i])) {
            case 90: x0 = top, x1 = bottom, y0 = left, y1 = right; break;
            case 180: x0 = right, x1 = left, y0 = top, y1 = bottom; break;
            case 270: x0 = bottom, x1 = top, y0 = right, y1 = left; break;
            default: x0 = left, x1 = right, y0 = bottom, y1 = top; break;
            }
            /* Equality is refused too, since it would leave a box without area: 300 and 312 off a
               width of 612 leaves nothing. */
            if (x0 + x1 >= b.x1 - b.x0 || y0 + y1 >= b.y1 - b.y0)
                fz_throw(ctx, FZ_ERROR_GENERIC, "the margins are larger than page %d", i);
            /* At 90 degrees, a box of 0 0 612 792 with left 30, right 40, top 10 and bottom 20
               becomes 10 30 592 752. */
            boxes[i] = fz_make_rect((float)(b.x0 + x0), (float)(b.y0 + y0), (float)(b.x1 - x1), (float)(b.y1 - y1));
        }
        /* Stored after the last page has passed its check, so margins too large for one page leave
           the others uncropped as well. */
        for (int i = 0; i < count; ++i) pdf_dict_put_rect(ctx, pages[i], PDF_NAME(CropBox), boxes[i]);
    }
    fz_always(ctx)
    {
        fz_free(ctx, boxes);
        drop_pages(ctx, pages, count);
    }
    fz_catch(ctx) status = op_fail_caught(call);
    if (status != 1) return status;
    return op_empty_success(call);
}
