/*
 * Annotations and form fields of grafted pages. MuPDF's page graft copies a
 * page's contents and resources but not its /Annots, so links, comments,
 * stamps and widgets are copied here, after the pages they belong to.
 */
#ifndef ORVEL_ENGINE_EDIT_GRAFT_ANNOTS_H
#define ORVEL_ENGINE_EDIT_GRAFT_ANNOTS_H

#include "engine.h"

/* The pages of dst from first on (count of them) were grafted with map from
 * the pages src_index[i] of src (NULL: pages 0, 1, ... in order). Copies each
 * source page's annotations onto its page in dst: links to pages among them
 * point at their copies and links to other pages are dropped; widgets come
 * with the fields they belong to, which join dst's form. When rename is set,
 * a top-level field whose name dst's form already has gets a suffix ("_2",
 * "_3", ...). With let_go, src is read no more but for its catalog (a merge's
 * source): the parsed links it did not change go as they are copied. */
void edit_graft_annotations(fz_context* ctx, engine_job* job, pdf_graft_map* map, pdf_document* src,
                            const int* src_index, int count, pdf_document* dst, int first, int rename, int let_go);

#endif
