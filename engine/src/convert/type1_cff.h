/*
 * Rewriting an embedded Type 1 font program (FontFile) as a bare CFF
 * program (FontFile3 /Type1C) that draws the same outlines.
 *
 * A Type 1 program keeps its glyph programs eexec-encrypted, which Flate
 * cannot shrink; the same glyphs as Type 2 charstrings are about half the
 * size and compress well. Outlines are carried over exactly: moves, lines
 * and curves keep their coordinates, flex becomes its two curves, subroutines
 * are inlined, accented glyphs (seac) are drawn from their two parts, stem
 * hints stay (hint replacement becomes hint masks). The private dictionary's
 * alignment zones and stem widths are kept.
 *
 * The CFF glyphs come in the order FreeType numbers the Type 1 glyphs
 * (.notdef first), so a document's glyph ids do not change; glyphs whose bit
 * is clear in keep are left empty. Programs this does not follow (multiple
 * master fonts, stroked fonts, unknown other-subroutines, damaged data) give
 * NULL and stay as they are.
 */
#ifndef ORVEL_CONVERT_TYPE1_CFF_H
#define ORVEL_CONVERT_TYPE1_CFF_H

#include <mupdf/fitz.h>

#ifdef __cplusplus
extern "C" {
#endif

/* keep: a bit per glyph id, glyph_space bits; NULL keeps every glyph.
 * Throws only when memory runs out. */
fz_buffer *orvel_type1_to_cff(fz_context *ctx, const unsigned char *data, size_t len, const unsigned char *keep,
    int glyph_space);

#ifdef __cplusplus
}
#endif

#endif
