/*
 * Large streams copied into a document from another one (the pages of a
 * merge, the pages of an extract) leave memory as soon as they are copied:
 * their data goes to an unlinked temporary file, and the document keeps the
 * stream's dictionary with an empty body and a mark, /OrvelSpill [offset
 * length filter parms]. A save writes the document as it is, and qpdf then
 * puts each marked stream's data back from the file while it writes the
 * output, one stream at a time (convert/pdf_repack.h), so a copy of any size
 * needs memory for the largest stream, not the file.
 *
 * A step that makes new streams for a large file (image reduction) sets each
 * one aside as it is made, the same way.
 *
 * Page content streams stay in memory (the save's checks read them). A step
 * that reads or draws streams first takes the data back (stream_spill_restore).
 */
#ifndef ORVEL_ENGINE_STREAM_SPILL_H
#define ORVEL_ENGINE_STREAM_SPILL_H

#include <mupdf/pdf.h>

#include "temp_output.h"

typedef struct spill_stub {
    int num;
    int64_t offset, length;
} spill_stub;

typedef struct stream_spill {
    temp_output* file;
    fz_buffer* empty; /* the body of every stub; a replaced body ends the stub */
    spill_stub* stubs;
    int count, capacity;
} stream_spill;

/* Streams at least this long are moved out, when copied from a file at
 * least SPILL_SOURCE_BYTES long (smaller files are copied in memory). */
enum { SPILL_MIN_BYTES = 256 << 10, SPILL_SOURCE_BYTES = 64 << 20 };
/* A stream a step made is moved out from this length on: a large file's
 * reduced images are many and each may be small. */
enum { SPILL_MADE_MIN_BYTES = 4 << 10 };

/* Moves out the data of the large typed streams (images, forms, fonts)
 * numbered from first on; *spill is made at the first stream moved. */
void stream_spill_move(fz_context* ctx, stream_spill** spill, pdf_document* doc, int first);
/* Moves out the data of the one typed stream num, when a step just gave it
 * new data in memory. */
void stream_spill_move_object(fz_context* ctx, stream_spill** spill, pdf_document* doc, int num);
/* Before a write: a stub whose stream was replaced since loses its mark.
 * Returns the stubs still standing (0: the output needs no filling). */
int stream_spill_check(fz_context* ctx, stream_spill* spill, pdf_document* doc);
/* Puts every standing stub's data back into doc and drops the spill. */
void stream_spill_restore(fz_context* ctx, stream_spill** spill, pdf_document* doc);
void stream_spill_drop(fz_context* ctx, stream_spill* spill);

#endif
