/*
 * What pages copied into another document need from their catalogue: the
 * optional-content properties (so hidden layers stay hidden), the language,
 * page labels, named destinations and outline entries that point at the
 * copied pages. MuPDF's page graft copies none of them.
 */
#ifndef ORVEL_ENGINE_EDIT_GRAFT_CATALOG_H
#define ORVEL_ENGINE_EDIT_GRAFT_CATALOG_H

#include "engine.h"

/* Where src's named destinations and outline entries go, by page, taken in
 * one walk; the parts of a split each copy a few pages of the same source
 * and look their entries up here instead of walking every name and outline
 * entry again. It keeps objects of src: dropped before src is. NULL when
 * src has neither. */
typedef struct edit_catalog_index edit_catalog_index;
edit_catalog_index* edit_catalog_index_new(fz_context* ctx, engine_job* job, pdf_document* src);
void edit_catalog_index_drop(fz_context* ctx, edit_catalog_index* index);

/* The pages of dst from first on (count of them) were grafted with map from
 * the pages src_index[i] of src (NULL: pages 0, 1, ... in order). Brings the
 * catalogue entries over; where dst has its own (a merge), src's join them.
 * What cannot be read is left out: the pages themselves are already there.
 * index (NULL: none) is src's, and gives the same entries as the walks. */
void edit_graft_catalog(fz_context* ctx, engine_job* job, pdf_graft_map* map, pdf_document* src, const int* src_index,
    int count, pdf_document* dst, int first, const edit_catalog_index* index);

/* Calls take for each string and value of the name tree under node, in the
 * tree's order: at most *budget of them (counted down), and a node met again
 * below itself is skipped. */
typedef void (*edit_name_visit)(fz_context* ctx, void* user, pdf_obj* name, pdf_obj* value);
void edit_walk_name_tree(fz_context* ctx, pdf_obj* node, edit_name_visit take, void* user, int* budget);

/* After doc's pages were put into a new order (page i of the new order was
 * page old_index[i]): the page labels follow their pages. */
void edit_relabel_pages(fz_context* ctx, pdf_document* doc, const int* old_index, int count);

#endif
