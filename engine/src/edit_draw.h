/*
 * Editing steps that draw onto pages: image stamps, text watermarks and page
 * numbers, the invisible text layer, and flattening of annotations and forms.
 * Each step checks its request before it changes anything, so a refused step
 * leaves the editor's document as it was.
 */
#ifndef ORVEL_ENGINE_EDIT_DRAW_H
#define ORVEL_ENGINE_EDIT_DRAW_H

#include "engine.h"

int mutate_add_image_stamp(op_call* call, engine_handle* h);
int mutate_watermark(op_call* call, engine_handle* h);
int mutate_hidden_text(op_call* call, engine_handle* h);
int mutate_flatten_forms(op_call* call, engine_handle* h);
int mutate_flatten_annotations(op_call* call, engine_handle* h);

/* Shared by the steps above. */

/* The page's own resource dictionary (inherited resources are copied in), so
 * that what a step adds never reaches another page sharing them; resources
 * that are a stream become a plain dictionary (draw_plain_resources). */
pdf_obj* draw_page_resources(fz_context* ctx, pdf_document* doc, pdf_obj* page);
/* A new plain dictionary of what resources holds: a copy of a dictionary;
 * of a stream, its dictionary without the keys of its data (MuPDF reads a
 * stream's dictionary as resources, poppler reads none, so both then draw
 * what MuPDF drew); an empty one for anything else. Caller drops it. */
pdf_obj* draw_plain_resources(fz_context* ctx, pdf_document* doc, pdf_obj* resources);
/* Puts value under a fresh name "<prefix><n>" in resources/<kind>; writes
 * the name into name (size at least 32). */
void draw_add_resource(fz_context* ctx, pdf_obj* resources, pdf_obj* kind, const char* prefix, pdf_obj* value,
    char* name);
/* An ExtGState of the given fill and stroke opacity, named in resources. */
void draw_add_opacity(fz_context* ctx, pdf_document* doc, pdf_obj* resources, float opacity, char* name);
/* Appends content to the page: the existing contents are wrapped in q/Q so
 * that their graphics state cannot leak into what is drawn on top, with as
 * many more q and Q, and the ET and EMC, as contents that do not balance
 * need (see content_balance.h); contents that another reader stops reading
 * before their end are drawn as a form XObject of their own instead, so
 * that what follows them is still read. To tell, the contents are read,
 * and the bytes read are added to *read (the editor's balance_read): once
 * an editor has read DRAW_BALANCE_BUDGET since it was opened or saved, as
 * page numbers on every page of a file whose pages share one huge content
 * stream would, its pages keep the one q/Q. */
enum { DRAW_BALANCE_BUDGET = 256 << 20 };
void draw_append_content(fz_context* ctx, pdf_document* doc, pdf_obj* page, fz_buffer* content, size_t* read);
/* The matrix from the page as displayed, in points with y growing upwards
 * from its bottom-left corner, to user space; *width and *height receive
 * the displayed size. */
fz_matrix draw_displayed_to_user(fz_context* ctx, pdf_page* page, float* width, float* height);
/* The glyphless font of invisible text: Identity-H, one CID per UTF-16 unit
 * that maps back to that unit, every CID DRAW_HIDDEN_ADVANCE thousandths of
 * the font size wide. Caller drops it. */
#define DRAW_HIDDEN_ADVANCE 500
pdf_obj* draw_hidden_font(fz_context* ctx, pdf_document* doc);
/* Appends one character as big-endian UTF-16 in hex (a surrogate pair
 * beyond the BMP), the codes of draw_hidden_font; returns the units written. */
int draw_append_utf16_hex(fz_context* ctx, fz_buffer* out, int rune);
/* The editor's one draw_hidden_font, made at its first use. Caller drops it. */
pdf_obj* draw_shared_hidden_font(fz_context* ctx, engine_handle* h);
/* Fails the call when page is not an index of the document; 1 when it is. */
int draw_check_page(op_call* call, pdf_document* doc, int64_t page);

#endif
