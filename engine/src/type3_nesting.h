/*
 * Type 3 fonts whose glyphs draw their own glyphs again, through other Type 3
 * fonts. MuPDF stops such a font inside itself where it draws glyphs through
 * its glyph cache, but draws a coloured glyph (d0), and every Type 3 glyph
 * inside one, directly, without a bound: fonts whose glyphs draw one
 * another ran on until MuPDF's error stack overflowed, after a minute and
 * more than a gigabyte where each glyph drew many. A page is checked before
 * it is run, from the names its fonts' glyphs and the forms they show select
 * (Tf, Do), so a glyph that merely has such a font among its resources is no
 * nesting.
 */
#ifndef ORVEL_ENGINE_TYPE3_NESTING_H
#define ORVEL_ENGINE_TYPE3_NESTING_H

#include <mupdf/fitz.h>

/* Throws, saying the page is broken, when a Type 3 font that page (a PDF
 * page; others pass) reaches draws its own glyphs inside a glyph MuPDF draws
 * directly. */
void type3_check_page(fz_context* ctx, fz_page* page);

#endif
