/*
 * What a compressing save leaves out because no reader ever sees it, on the
 * copy of the document the save opened again from its checked output (as
 * font subsetting does): the output may still fail the save's check and be
 * thrown away, and the editor's own document keeps everything.
 *
 * orvel_strip_unseen removes:
 *  - output intents (their ICC profiles), unless the document claims PDF/A
 *    or PDF/X in its metadata, which require them;
 *  - the XFA form data beside an AcroForm that has fields of its own (a form
 *    with XFA alone, or one that needs XFA to render, keeps it);
 *  - resources (fonts, XObjects, graphics states, patterns, shadings, colour
 *    spaces, marked-content properties) that a page's, form's, pattern's,
 *    soft mask's or annotation's resources hold but no content names. The
 *    names are read from the content's own tokens, not from what MuPDF's
 *    interpreter made of them: every name an operator that takes a resource
 *    is given (cs CS scn SCN sh Do gs Tf BDC DP; a pattern space without a
 *    base, whose name MuPDF does not hand on, included), an inline image's
 *    colour space under both of its keys, and names in the colour spaces of
 *    images and shadings. A name a nested stream (form, pattern cell, soft
 *    mask) uses is kept where its reader finds it: in the stream's own
 *    resources, else in those of what draws it, where poppler looks next; a
 *    stream that found every name in its own is walked once, one that did
 *    not once for each chain of resources it is drawn with. Content nested
 *    too deep or walked again too often keeps everything;
 *    content that does not read to its end, an inline image that does not
 *    read, Type 3 fonts, widget appearances and the form's default resources
 *    keep their resources whole.
 *
 * orvel_drop_private_data removes the page-piece dictionaries (/PieceInfo)
 * of the catalog, the pages and the form XObjects: the private data of the
 * program that wrote the file (Illustrator's AIPrivateData, which can weigh
 * more than the page), read by no reader and only by that program. It runs
 * on the compacting save's own document, at every level of the compression.
 *
 * orvel_merge_duplicates merges identical objects (dictionaries in any key
 * order, arrays, streams with the same raw data) into the first of them and
 * points every reference there; the save's collection then drops the rest.
 * Pages that write the same resources out in their own dictionaries then
 * share one object of them.
 * It holds a hash and a number per object and reads streams in chunks, so
 * memory stays small beside the document's own. Pages, annotations, fields,
 * layers, structure elements and the trailer's objects stay distinct.
 */
#ifndef ORVEL_CONVERT_STRIP_UNSEEN_H
#define ORVEL_CONVERT_STRIP_UNSEEN_H

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Removes what is described above from doc in place; abort_flag (may be
 * NULL) is polled between pages. Returns how many things were removed.
 * Only cancellation and running out of memory throw. */
int orvel_strip_unseen(fz_context *ctx, pdf_document *doc, const volatile int *abort_flag);

/* Removes the /PieceInfo entries described above from doc in place;
 * abort_flag (may be NULL) is polled every few thousand objects. Returns
 * how many were removed. An object that does not read is skipped; only
 * cancellation and running out of memory throw. */
int orvel_drop_private_data(fz_context* ctx, pdf_document* doc, const volatile int* abort_flag);

/* Points every reference to a duplicate object at its first copy. Returns
 * how many objects became unused. Only cancellation and running out of
 * memory throw; on any other failure nothing changes. */
int orvel_merge_duplicates(fz_context *ctx, pdf_document *doc, const volatile int *abort_flag);

#ifdef __cplusplus
}
#endif

#endif
