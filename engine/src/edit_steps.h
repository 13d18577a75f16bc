/*
 * Editing steps on an editor's document: page geometry and page sets, form
 * values, metadata removal and sanitising. Each step checks its request and
 * the document first and changes nothing when it fails.
 */
#ifndef ORVEL_ENGINE_EDIT_STEPS_H
#define ORVEL_ENGINE_EDIT_STEPS_H

#include "engine.h"

int edit_rotate_page(op_call* call, engine_handle* h);
int edit_rotate_all(op_call* call, engine_handle* h);
int edit_delete_page(op_call* call, engine_handle* h);
int edit_select_pages(op_call* call, engine_handle* h);
int edit_crop_margins(op_call* call, engine_handle* h);
int edit_fit_page(op_call* call, engine_handle* h);
int edit_set_field_value(op_call* call, engine_handle* h);
int edit_set_checkbox_value(op_call* call, engine_handle* h);
int edit_scrub_metadata(op_call* call, engine_handle* h);
int edit_sanitize(op_call* call, engine_handle* h);

/* A page's rotation as MuPDF shows it: the nearest quarter turn. */
int edit_page_rotation(fz_context* ctx, pdf_obj* page);
/* The visible box of a page in user space: its crop box within its media
 * box (US Letter when it has none). */
fz_rect edit_visible_box(fz_context* ctx, pdf_obj* page);

/* Appends copies more appearances of the count pages from first on: new
 * page objects sharing their contents and resources, with annotations of
 * their own. */
void edit_repeat_pages(fz_context* ctx, engine_job* job, pdf_document* doc, int first, int count, int copies);
/* A second appearance of page: a new page object (a reference to it)
 * sharing its contents and resources, with copies of its annotations (an
 * annotation belongs to one page). */
pdf_obj* edit_repeat_page(fz_context* ctx, pdf_document* doc, pdf_obj* page);

/* After pages left the tree: drops the links, outline destinations, named
 * destinations and open action that point at a page not among pages (the
 * document's pages, count of them). See edit_page_links.c. */
void edit_drop_removed_destinations(fz_context* ctx, engine_job* job, pdf_document* doc, pdf_obj** pages, int count);

/* A named destination from the old dictionary or the name tree (MuPDF's
 * own lookup reads only the first of the two a file has); NULL when none. */
pdf_obj* edit_named_destination(fz_context* ctx, pdf_document* doc, pdf_obj* name);

#endif
