/*
 * Type 3 fonts whose glyphs draw glyphs of Type 3 fonts. MuPDF draws such a
 * glyph inside the other without a bound of its own: fonts whose glyphs draw
 * one another ran on until MuPDF's error stack overflowed, after a minute
 * and more than a gigabyte where each glyph drew many. A page is checked
 * before it is run, from the names its fonts' glyphs and the forms they show
 * select (Tf, Do), so a glyph that merely has such a font among its
 * resources is no nesting.
 */
#ifndef ORVEL_ENGINE_TYPE3_NESTING_H
#define ORVEL_ENGINE_TYPE3_NESTING_H

#include <mupdf/fitz.h>

/* How deep Type 3 glyphs may nest: MuPDF's error stack holds fewer levels. */
enum { TYPE3_MAX_NESTING = 24 };

/* Throws, saying the page is broken, when a Type 3 font that page (a PDF
 * page; others pass) reaches draws a glyph of its own inside its glyphs, or
 * its glyphs nest deeper than TYPE3_MAX_NESTING fonts. */
void type3_check_page(fz_context* ctx, fz_page* page);

#endif
