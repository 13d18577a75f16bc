/*
 * Font subsetting of an open PDF: every embedded TrueType program
 * (FontFile2), OpenType program (FontFile3 /OpenType), CFF program
 * (FontFile3 /Type1C, /CIDFontType0C) and Type 1 program keeps only the
 * glyphs the document draws, found by walking the content of pages, forms,
 * patterns, soft masks and annotation appearances the way MuPDF decodes it.
 * Glyph ids stay where they were, so no content stream changes. Subset
 * programs leave out the layout tables (GSUB, GPOS, GDEF, kern, morx and
 * their kin): a PDF places every glyph itself, and no reader shapes.
 *
 * It runs inside the compressing save, on the copy of the document that the
 * save opened again from its checked output, never on the editor's own
 * document: an editor keeps its fonts whole for later edits, and the subset
 * file still has to pass the save's check before it is kept.
 *
 * Bare CFF programs (FontFile3 /Type1C and /CIDFontType0C) are handed to
 * HarfBuzz as a face of their CFF table and a maxp, and only the subset's
 * CFF table is stored back. Type 1 programs (FontFile) of simple fonts are
 * rewritten as CFF with only the used glyphs drawn (type1_cff.h) and named
 * as FontFile3 /Type1C.
 *
 * The ToUnicode map of a font whose program was subset keeps only the codes
 * the document draws with it (a map written for the whole font can weigh
 * more than the subset program); a map that a font left whole also names
 * stays whole. So do the widths (the W array) of a subset CID font: each
 * drawn CID keeps the very number it had, the rest go (DW stands for them,
 * and no glyph of theirs is left to draw).
 *
 * Left whole: fonts of the interactive form (its /DR and every font a
 * widget's appearance names, which new input may need), fonts used from
 * Type 3 glyphs, Type 3 programs, and any program that cannot be read. After subsetting every font is loaded again and
 * each glyph the document uses must map to the same id with the same outline box, or that font's program is put back as
 * it was.
 */
#ifndef ORVEL_CONVERT_FONT_SUBSET_H
#define ORVEL_CONVERT_FONT_SUBSET_H

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Subsets the embedded fonts of doc in place. abort_flag (may be NULL) is
 * polled between pages and fonts. Returns how many font programs changed.
 * form_kept (may be NULL) is set to 1 when an embedded program of a kind
 * this subsets stayed whole for the interactive form, else 0 (also when
 * the walk gave up and subset nothing). A font that cannot be subset
 * is left as it is; only cancellation and running out of memory throw. */
int orvel_subset_fonts(fz_context* ctx, pdf_document* doc, const volatile int* abort_flag, int* form_kept);

#ifdef __cplusplus
}
#endif

#endif
