/* Appending many pages to a document. MuPDF's insert at the end looks the
 * last page up from the root of the page tree, one kid after another, so on
 * a flat tree each append walked every page before it: a merged book's
 * thousands of appends were quadratic. The tail keeps appended pages in
 * nodes of at most PAGE_APPEND_NODE pages under the root, behind one node
 * that holds what the root held when there was much, so the lookup passes
 * a few nodes and one small node. Pages keep their order; a page leaves a
 * node only while it is the last page, and what it shows does not depend on
 * the node: a grafted page carries its inheritable entries itself. */
#ifndef ORVEL_ENGINE_PAGE_APPEND_H
#define ORVEL_ENGINE_PAGE_APPEND_H

#include "engine.h"

enum { PAGE_APPEND_NODE = 64 };

typedef struct page_tail {
    pdf_obj* root; /* the tree's root node, or NULL: appends are left alone */
    pdf_obj* node; /* where the last page is (kept) */
} page_tail;

/* Before the appends: makes room at the root of doc's tree. */
void page_tail_begin(fz_context* ctx, pdf_document* doc, page_tail* tail);
/* After each append at the end, which made objects from the number from
 * on: a node grown past its size gives the new last page to a new node. */
void page_tail_settle(fz_context* ctx, pdf_document* doc, page_tail* tail, int from);
void page_tail_end(fz_context* ctx, page_tail* tail);

#endif
