/*
 * Merging of identical objects before a compacting write: every dictionary
 * or array that equals (pdf_objcmp) a lower-numbered one, and every stream
 * whose dictionary and stored data equal a lower-numbered one's, is replaced
 * by it wherever it is referenced, so the write's collection drops it.
 * Candidates are found through a hash of each object instead of comparing
 * every pair, as MuPDF's writer does at garbage level 3, which took seconds
 * on files of a few thousand objects.
 */
#ifndef ORVEL_CONVERT_OBJECT_DEDUPE_H
#define ORVEL_CONVERT_OBJECT_DEDUPE_H

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The number of objects merged away; throws only on abort or memory. An
 * object that does not load is left as it is. */
int orvel_merge_duplicate_objects(fz_context *ctx, pdf_document *doc, const volatile int *abort_flag);

#ifdef __cplusplus
}
#endif

#endif
