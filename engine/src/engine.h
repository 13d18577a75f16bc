/*
 * What the operations share: the services below them (a job and its lane,
 * the budgets, page runs, handles, channels and their streams, the
 * operation call), the operations the dispatch names (dispatch.c), and the
 * steps on documents that several of them take. Every MuPDF object of a
 * lane is created, used and dropped on that lane's thread with its cloned
 * context; functions that call MuPDF are plain C and keep fz_try local.
 */
#ifndef ORVEL_ENGINE_ENGINE_H
#define ORVEL_ENGINE_ENGINE_H

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

#include "budget.h"
#include "channels.h"
#include "handles.h"
#include "io.h"
#include "job.h"
#include "lane_state.h"
#include "op_call.h"
#include "page_run.h"
#include "wire.h"

/* Opens a PDF over a job's source, authenticating with the request's
 * "password"; fails with a text that names the password when one is missing
 * or wrong. */
pdf_document* engine_open_pdf(fz_context* ctx, engine_job* job, int source, const char* password,
    int* requires_password);

/* MuPDF shows a kid of the page tree that is no page (a dictionary of
 * another kind, a missing object) as a page of its own, which the steps
 * that edit the tree refuse. Where the tree has such a leaf beside at least
 * one page object, it becomes a flat tree of the pages the reader shows,
 * each a page object. A tree whose kids loop back to a node above them,
 * where MuPDF's lookup fails, becomes a flat tree of the page objects
 * reachable once, in order, as other readers show it (a page reached on two
 * paths appears twice, the second time as a page object of its own).
 * Returns 1 when it changed the tree. */
int engine_mend_page_tree(fz_context* ctx, engine_job* job, pdf_document* doc);

/* Where the root of doc's page tree declares more pages than the file has
 * objects (or fewer than none), sets every /Count of the tree to the pages
 * below it as MuPDF's lookups find them, so pdf_count_pages and the lookups
 * give the pages the tree holds. Fails with ENGINE_DAMAGED_TREE when such a
 * tree has a loop, a node two parents share or nesting past 64 levels.
 * Returns 1 when it changed a count. */
int engine_settle_page_counts(fz_context* ctx, engine_job* job, pdf_document* doc);

/* MuPDF rebuilds a damaged cross-reference table when it first fails to
 * read an object, and the rebuild drops every change made before it. An
 * editor reads every object (full) before the first request that may change
 * its document, so that a rebuild comes before any edit; requests that only
 * copy pages out read just what they copy. After a rebuild the editor's
 * page tree is mended again and what it kept from the old objects goes.
 * Returns 1 when that happened now. */
int engine_editor_settle(fz_context* ctx, engine_job* job, engine_handle* h, int full);
/* An editor handle's hooks: engine_editor_settle, and the indexes for
 * copies of its pages and its streams set aside forgotten and dropped. */
extern const engine_handle_hooks engine_editor_hooks;

/* The failure of opening, editing or saving a document without pages; the
 * application recognises these words. */
#define ENGINE_NO_PAGES "this PDF has no pages"
/* A page tree whose page count cannot be read (the application takes it
 * for a damaged file by its words). */
#define ENGINE_DAMAGED_TREE "the page tree declares more pages than the file holds"

int op_open(op_call* call);
int op_doc_dispose(op_call* call);
int op_doc_page_facts(op_call* call);
int op_render(op_call* call);
int op_extract(op_call* call);
int op_search(op_call* call);
int op_form_fields(op_call* call);
int op_extract_images(op_call* call);
int op_editor_open(op_call* call);
int op_editor_get_metadata(op_call* call);
int op_editor_page_box(op_call* call, int crop);
int op_editor_save(op_call* call);
int op_editor_dispose(op_call* call);
int op_editor_merge_from(op_call* call);
int op_editor_extract_pages(op_call* call);
int op_builder_create(op_call* call);
int op_builder_add_page(op_call* call);
int op_builder_page_op(op_call* call);
int op_builder_page_done(op_call* call);
int op_builder_save(op_call* call);
int op_builder_dispose(op_call* call);
int op_editor_mutate(op_call* call);
int op_convert_to(op_call* call);
int op_convert_to_pdf(op_call* call);
int op_recalculate_workbook(op_call* call);

/* Document facts shared by open and editorGetMetadata. */
void engine_put_info(fz_context* ctx, pdf_document* doc, wire_buffer* answer, wire_map* map, int with_creator);
void engine_put_version(fz_context* ctx, pdf_document* doc, wire_buffer* answer, wire_map* map);

#endif
