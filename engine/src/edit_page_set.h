/*
 * The pages a page-set step kept and removed, and the annotations on each,
 * by object number: what the clean-ups after a removal ask of each object
 * they meet.
 */
#ifndef ORVEL_ENGINE_EDIT_PAGE_SET_H
#define ORVEL_ENGINE_EDIT_PAGE_SET_H

#include "engine.h"

typedef struct page_set {
    pdf_document* doc;
    int length; /* object numbers below this are tracked */
    pdf_obj** kept; /* the document's pages, in order */
    int kept_count;
    pdf_obj** removed; /* the pages the step took out */
    int removed_count;
    int* kept_num; /* kept[i]'s object number */
    int* annot_page; /* object number -> 1 + the kept page listing it, 0 none */
    unsigned char* kept_page; /* object number -> a kept page */
    unsigned char* gone_annot; /* object number -> listed on removed pages only */
} page_set;

/* Fills set (its arrays allocated here; page_set_drop frees them). */
void page_set_build(fz_context* ctx, engine_job* job, pdf_document* doc, page_set* set, pdf_obj** kept,
    int kept_count, pdf_obj** removed, int removed_count);
void page_set_drop(fz_context* ctx, page_set* set);

/* The object number of an indirect reference or a loaded object, 0 when
 * it has none or is beyond the set. */
int page_set_num(fz_context* ctx, const page_set* set, pdf_obj* obj);
/* 1 when obj is a page object the document no longer shows. */
int page_set_is_removed_page(fz_context* ctx, const page_set* set, pdf_obj* obj);
/* 1 when annot is listed by a kept page. */
int page_set_is_live_annot(fz_context* ctx, const page_set* set, pdf_obj* annot);
/* Puts a reference to the kept page listing annot into dict under key
 * (nothing when no kept page lists it). */
void page_set_put_annot_page(fz_context* ctx, const page_set* set, pdf_obj* dict, const char* key, pdf_obj* annot);

/* After pages left the tree (see edit_page_fields.c, edit_page_structure.c):
 * widgets of removed pages leave the form's field tree, and content of
 * removed pages leaves the structure tree. */
void edit_drop_removed_fields(fz_context* ctx, engine_job* job, const page_set* set);
void edit_drop_removed_structure(fz_context* ctx, engine_job* job, const page_set* set);

#endif
