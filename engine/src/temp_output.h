/*
 * A save's written output kept in an unlinked temporary file rather than in
 * memory, so a save of a file of any size needs memory for one object or
 * stream at a time. The file has no name from the moment it is made (a crash
 * leaves nothing behind); it is read again through /proc/self/fd, each
 * reader with its own position.
 */
#ifndef ORVEL_ENGINE_TEMP_OUTPUT_H
#define ORVEL_ENGINE_TEMP_OUTPUT_H

#include <mupdf/fitz.h>
#include <stdio.h>

typedef struct temp_output {
    FILE* file; /* open for writing and reading */
    int64_t length; /* set once the writer is closed */
    char path[48]; /* the file again, for readers */
} temp_output;

/* A new empty output in TMPDIR (else /tmp); throws when none can be made. */
temp_output* temp_output_new(fz_context* ctx);
void temp_output_drop(fz_context* ctx, temp_output* out);
/* A MuPDF output that writes the file from its start; closing it flushes
 * the file and sets its length (a write error throws). */
fz_output* temp_output_writer(fz_context* ctx, temp_output* out);
/* A stream that reads the whole output from its start. */
fz_stream* temp_output_open(fz_context* ctx, const temp_output* out);

#endif
