/*
 * Which objects stay with the pages a step kept. Annotations are told apart
 * by the /Annots arrays of the pages, not by their /P, which is optional
 * and often wrong.
 */
#include <string.h>

#include "edit_page_set.h"

/* For a loaded object the number is that of the object containing it, so a direct dictionary
   inside a page yields the page's number. Callers that must not confuse the two test
   pdf_is_indirect first. */
int page_set_num(fz_context* ctx, const page_set* set, pdf_obj* obj)
{
    int num = pdf_is_indirect(ctx, obj) ? pdf_to_num(ctx, obj) : pdf_obj_parent_num(ctx, obj);
    return num > 0 && num < set->length ? num : 0;
}

/* A clear kept_page entry only says that the number is no kept page, which holds for fonts and
   annotations too, so /Type decides in the end. */
int page_set_is_removed_page(fz_context* ctx, const page_set* set, pdf_obj* obj)
{
    if (!pdf_is_indirect(ctx, obj)) return 0;
    int num = page_set_num(ctx, set, obj);
    if (!num || set->kept_page[num]) return 0;
    return pdf_name_eq(ctx, pdf_dict_get(ctx, obj, PDF_NAME(Type)), PDF_NAME(Page));
}

int page_set_is_live_annot(fz_context* ctx, const page_set* set, pdf_obj* annot)
{
    if (!pdf_is_indirect(ctx, annot)) return 0;
    int num = page_set_num(ctx, set, annot);
    return num && set->annot_page[num] > 0;
}

void page_set_put_annot_page(fz_context* ctx, const page_set* set, pdf_obj* dict, const char* key, pdf_obj* annot)
{
    if (!page_set_is_live_annot(ctx, set, annot)) return;
    /* annot_page counts from 1: a stored 3 means kept[2], whose object number is kept_num[2]. */
    int num = set->kept_num[set->annot_page[page_set_num(ctx, set, annot)] - 1];
    if (!num) return;
    /* A reference built from the number, so dict points at the page whether kept[] holds a
       reference or the loaded dictionary. */
    pdf_obj* page = pdf_new_indirect(ctx, set->doc, num, 0);
    fz_try(ctx) pdf_dict_puts(ctx, dict, key, page);
    fz_always(ctx) pdf_drop_obj(ctx, page);
    fz_catch(ctx) fz_rethrow(ctx);
}

/* The set borrows doc, kept and removed, so both arrays must outlive it. */
void page_set_build(fz_context* ctx, engine_job* job, pdf_document* doc, page_set* set, pdf_obj** kept,
    int kept_count, pdf_obj** removed, int removed_count)
{
    /* Zeroed before anything can throw, so page_set_drop in the catch meets either NULL or a
       finished allocation. */
    memset(set, 0, sizeof *set);
    set->doc = doc;
    set->length = pdf_xref_len(ctx, doc);
    set->kept = kept;
    set->kept_count = kept_count;
    set->removed = removed;
    set->removed_count = removed_count;
    fz_try(ctx)
    {
        set->kept_num = fz_calloc(ctx, kept_count > 0 ? (size_t)kept_count : 1, sizeof *set->kept_num);
        set->annot_page = fz_calloc(ctx, (size_t)set->length, sizeof *set->annot_page);
        set->kept_page = fz_calloc(ctx, (size_t)set->length, 1);
        set->gone_annot = fz_calloc(ctx, (size_t)set->length, 1);
        for (int i = 0; i < kept_count; ++i) {
            int num = page_set_num(ctx, set, kept[i]);
            set->kept_num[i] = num;
            if (num) set->kept_page[num] = 1;
        }
        for (int i = 0; i < kept_count; ++i) {
            if ((i & 255) == 0) engine_check_abort(ctx, job);
            pdf_obj* annots = pdf_dict_get(ctx, kept[i], PDF_NAME(Annots));
            for (int k = 0; k < pdf_array_len(ctx, annots); ++k) {
                pdf_obj* annot = pdf_array_get(ctx, annots, k);
                int num = pdf_is_indirect(ctx, annot) ? page_set_num(ctx, set, annot) : 0;
                /* The first kept page listing an annotation wins; page 0 is stored as 1, leaving 0
                   for none. */
                if (num && !set->annot_page[num]) set->annot_page[num] = i + 1;
            }
        }
        for (int i = 0; i < removed_count; ++i) {
            /* A page listed as both kept and removed counts as kept. Number 0 never gets marked
               above, so an untracked removed page is still scanned. */
            if (set->kept_page[page_set_num(ctx, set, removed[i])]) continue;
            pdf_obj* annots = pdf_dict_get(ctx, removed[i], PDF_NAME(Annots));
            for (int k = 0; k < pdf_array_len(ctx, annots); ++k) {
                pdf_obj* annot = pdf_array_get(ctx, annots, k);
                int num = pdf_is_indirect(ctx, annot) ? page_set_num(ctx, set, annot) : 0;
                /* Relies on annot_page being complete: an annotation shared with any kept page
                   must not count as gone. */
                if (num && !set->annot_page[num]) set->gone_annot[num] = 1;
            }
        }
    }
    fz_catch(ctx)
    {
        page_set_drop(ctx, set);
        fz_rethrow(ctx);
    }
}

/* Frees only the four lookup arrays; clearing the pointers makes a second call harmless. */
void page_set_drop(fz_context* ctx, page_set* set)
{
    fz_free(ctx, set->kept_num);
    fz_free(ctx, set->annot_page);
    fz_free(ctx, set->kept_page);
    fz_free(ctx, set->gone_annot);
    set->kept_num = NULL;
    set->annot_page = NULL;
    set->kept_page = NULL;
    set->gone_annot = NULL;
}
