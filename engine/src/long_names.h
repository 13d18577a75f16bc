/*
 * MuPDF's parser cuts a name at 127 bytes, so a resource named longer is
 * keyed by its first 127 bytes in the resource dictionary MuPDF holds, while
 * the content, copied as stored, still names it in full: a save wrote the
 * cut key only, and other readers found no such font (its text was lost)
 * or image. A resource keyed by a cut name gets the whole name the content
 * uses as a second key for the same object; MuPDF reads both as the cut
 * one, other readers the name as written.
 */
#ifndef ORVEL_ENGINE_LONG_NAMES_H
#define ORVEL_ENGINE_LONG_NAMES_H

#include "engine.h"

/* For every page, form, pattern and Type 3 font of doc. */
void long_names_keep(fz_context* ctx, engine_job* job, pdf_document* doc);
/* For count pages of doc only, from their own content. */
void long_names_keep_pages(fz_context* ctx, engine_job* job, pdf_obj* const* pages, int count);

#endif
