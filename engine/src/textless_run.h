/*
 * A page's content run as a viewer runs it, but for the text it shows: the
 * text operators set fonts (so they load) and move the text position, while
 * the strings are not laid out glyph by glyph. A check that a page draws
 * (see save_draw_last_page) draws no glyph anyway; laying out every glyph to
 * discard it was most of the check's time on a page of text.
 */
#ifndef ORVEL_ENGINE_TEXTLESS_RUN_H
#define ORVEL_ENGINE_TEXTLESS_RUN_H

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

/* Runs page's content (not its annotations) on dev; page is a PDF page. */
void textless_run_contents(fz_context* ctx, fz_page* page, fz_device* dev, fz_cookie* cookie);
/* The same, then the page's annotations and form fields, run whole. */
void textless_run_page(fz_context* ctx, fz_page* page, fz_device* dev, fz_cookie* cookie);

#endif
