/*
 * Packs a file MuPDF wrote (plain objects, a classic cross-reference table)
 * into object streams, as qpdf's pass does, but in the lane: each object is
 * already parsed in the copy the save's check opened and streams are copied
 * as stored, where qpdf parses the whole file again and builds its own
 * object graph (three times the work on a merged book). Object numbers,
 * generations and stream bytes stay as they were, so the stored fingerprints
 * of the pages must come out equal.
 */
#ifndef ORVEL_ENGINE_OBJECT_STREAMS_H
#define ORVEL_ENGINE_OBJECT_STREAMS_H

#include "engine.h"
#include "temp_output.h"

/* Files up to this size are packed in the lane; larger ones are left to
 * qpdf, which holds less of them at once. */
enum { OBJECT_STREAMS_MAX_INPUT = 64 << 20 };
/* Files up to this size are packed as small as zlib can. */
enum { OBJECT_STREAMS_BEST_INPUT = 4 << 20 };

/* doc's objects written again with every plain object of generation 0 in an
 * object stream, into a new output; NULL when doc does not qualify (it is
 * encrypted, repaired, already has object streams, or is larger than
 * written_length allows). */
temp_output* object_streams_pack(fz_context* ctx, engine_job* job, pdf_document* doc, int64_t written_length);

#endif
