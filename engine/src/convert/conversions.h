/*
 * Whole-document conversions of the engine: PDF/A and grey (Ghostscript),
 * office documents to PDF (LibreOffice) and PDFs to DOCX, PPTX and XLSX. C entry
 * points in MuPDF's error style: they fz_throw on failure, with
 * FZ_ERROR_ABORT when abort_flag was set (the running program is then killed).
 * Each call works in its own private temporary folder, so any number may run
 * at once on different lanes; an office conversion goes to the LibreOffice
 * kept running since an earlier one when that is free, else it starts the
 * suite with a profile of its own (warm_office.h).
 */
#ifndef ORVEL_CONVERT_CONVERSIONS_H
#define ORVEL_CONVERT_CONVERSIONS_H

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Conversion warnings, each "code|detail". Owned by the caller. */
typedef struct orvel_warnings {
    char **items;
    int count;
} orvel_warnings;

void orvel_drop_warnings(orvel_warnings *warnings);

/* A PDF/A-1b copy of doc (identification, sRGB output intent, no
 * encryption), opened as a new document with doc's page count. doc is not
 * changed; the caller drops it and works on the result. A PDF/A file must not
 * be encrypted, so the caller also saves the result without encryption. Only
 * level 1 exists. */
pdf_document *orvel_convert_to_pdfa(fz_context *ctx, pdf_document *doc, int level, const volatile int *abort_flag);

/* A copy of doc with every colour turned to grey (Ghostscript), text,
 * vectors and images otherwise as they were, opened as a new document with
 * doc's page count and without encryption. doc is not changed; the caller
 * drops it and works on the result. */
pdf_document *orvel_convert_to_gray(fz_context *ctx, pdf_document *doc, const volatile int *abort_flag);

/* Reads an office document (format "docx", "xlsx" or "pptx") from source and
 * writes its PDF to sink (not closed). Fills warnings (may be NULL). */
void orvel_convert_to_pdf(fz_context *ctx, fz_stream *source, const char *format, fz_output *sink,
    const volatile int *abort_flag, orvel_warnings *warnings);

/* Reads an XLSX workbook from source and writes to sink (not closed) the XLSX
 * LibreOffice saves from it, in which every formula the source holds no
 * cached value for carries the value the suite computed. */
void orvel_recalculate_workbook(fz_context *ctx, fz_stream *source, fz_output *sink, const volatile int *abort_flag);

/* Reads a PDF from source and writes it as format ("docx", "pptx", "xlsx")
 * to sink (not closed). layout "keep" keeps the page layout where the format
 * allows, "flow" lets the text flow. Fills warnings (may be NULL). */
void orvel_convert_from_pdf(fz_context *ctx, fz_stream *source, const char *format, const char *layout,
    fz_output *sink, const volatile int *abort_flag, orvel_warnings *warnings);

/* Removes the temporary folders of engine processes that no longer run
 * (external_tool.h) and returns how many. Only file system work. */
int orvel_remove_stale_converter_folders(void);

#ifdef __cplusplus
}
#endif

#endif
