#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

/* A composite font's ToUnicode map (the link wraps pdf_load_to_unicode).
 * MuPDF rebuilds the embedded map keyed by CID: it walks every code of the
 * font's encoding and looks each up in the map, 65,536 codes for Identity-H
 * or Identity-V, in every document that loads the font (a compression loads
 * it in up to five). Under an identity encoding a code is its CID, so the
 * rebuilt map answers every code the encoding can give as the embedded map
 * itself does: that one is used as it stands. Any other encoding, a named
 * map, or a font with glyph names goes through MuPDF's own load. */

void __real_pdf_load_to_unicode(fz_context* ctx, pdf_document* doc, pdf_font_desc* font, const char** strings,
                                char* collection, pdf_obj* cmapstm);
void __wrap_pdf_load_to_unicode(fz_context* ctx, pdf_document* doc, pdf_font_desc* font, const char** strings,
                                char* collection, pdf_obj* cmapstm);

/* Two-byte codes 0000-FFFF each mapped to the same CID, and nothing else:
 * what Identity-H and Identity-V load as. */
static int is_identity_encoding(const pdf_cmap* cmap)
{
    if (!cmap || cmap->usecmap || cmap->xlen != 0 || cmap->mlen != 0 || cmap->rlen != 1 || cmap->codespace_len != 1)
        return 0;
    if (cmap->codespace[0].n != 2 || cmap->codespace[0].low != 0 || cmap->codespace[0].high != 0xffff)
        return 0;
    return cmap->ranges[0].low == 0 && cmap->ranges[0].high == 0xffff && cmap->ranges[0].out == 0;
}

void __wrap_pdf_load_to_unicode(fz_context* ctx, pdf_document* doc, pdf_font_desc* font, const char** strings,
                                char* collection, pdf_obj* cmapstm)
{
    if (strings || font->to_unicode || !is_identity_encoding(font->encoding) || !pdf_is_stream(ctx, cmapstm)) {
        __real_pdf_load_to_unicode(ctx, doc, font, strings, collection, cmapstm);
        return;
    }
    /* A map that does not load fails the font's load, as MuPDF's own does. */
    font->to_unicode = pdf_load_embedded_cmap(ctx, doc, cmapstm);
    font->size += pdf_cmap_size(ctx, font->to_unicode);
}
