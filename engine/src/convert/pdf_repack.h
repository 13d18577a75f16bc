/*
 * The last step of a save: the file MuPDF wrote, rewritten by qpdf with its
 * small objects packed into object streams and a compressed cross-reference
 * stream (MuPDF 1.21 cannot write either). Encryption stays exactly as the
 * written file has it: qpdf reuses its encryption dictionary and key.
 * qpdf reads the input's objects as it needs them and writes one stream at a
 * time, so the rewrite needs memory for the objects, not the file.
 * A stream without a filter that deflate cannot shorten (see
 * deflate_probe.h) is written as it is, not deflated into a longer one.
 * The caller checks the result like any other output of a save.
 */
#ifndef ORVEL_CONVERT_PDF_REPACK_H
#define ORVEL_CONVERT_PDF_REPACK_H

#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Rewrites the PDF at input (opened with password, "" for none) into output
 * (written from where it stands, left open). With recompress, streams
 * already Flate-compressed are compressed again at the best level (but for
 * plain Flate streams whose zlib header says levels 7 to 9 wrote them, which
 * are copied as they are, and for those the best level does not shorten,
 * which keep their stored data), and other general filters (LZW, ASCII85,
 * run length) become Flate. Returns 1, or 0
 * when qpdf could not rewrite the file (output then holds no usable file). */
int orvel_repack_pdf(const char *input, FILE *output, const char *password, int recompress);

/* The deflates a recompressing rewrite does of the pages' content and the
 * forms, done ahead on threads of their own over an earlier file whose
 * content the file to be rewritten copies (the first output of a
 * compressing save, before its deep clean, which subsets its fonts): the
 * rewrite then copies the result for each stream whose stored
 * data (decrypted) is the same as one of these, byte for byte, and reads
 * and deflates the rest itself. Memory: the stored and the deflated data of
 * those streams. abort_flag (may be NULL) stops the work between streams. */
typedef struct orvel_deflates_ahead orvel_deflates_ahead;

/* Starts them over the PDF at input (opened with password); NULL when they
 * could not start. input is read until orvel_deflates_ahead_wait. */
orvel_deflates_ahead* orvel_deflates_ahead_start(const char* input, const char* password,
                                                 const volatile int* abort_flag);
/* Waits for them to end; input is no longer read. */
void orvel_deflates_ahead_wait(orvel_deflates_ahead* ahead);
/* Waits for them (and for what they let go of) and frees them (NULL:
 * nothing). */
void orvel_deflates_ahead_drop(orvel_deflates_ahead* ahead);

/* orvel_repack_pdf with recompress, taking the deflates of ahead (waited
 * for first; NULL: none) where they fit. The output is the one
 * orvel_repack_pdf writes. qpdf's document of a file of few objects is let
 * go of on a thread of ahead's, beside the caller's check of the output;
 * orvel_deflates_ahead_drop waits for it too. */
int orvel_repack_pdf_ahead(const char* input, FILE* output, const char* password, orvel_deflates_ahead* ahead);

/* Reads up to count bytes from offset into into; returns how many it read
 * (fewer only at the end), or -1 when the bytes cannot be read. */
typedef long long (*orvel_input_read)(void* reader, long long offset, unsigned char* into, size_t count);

/* Takes count bytes of a stream's data; returns 0 to refuse them. */
typedef int (*orvel_stream_sink)(void* sink, const unsigned char* data, size_t count);
/* Hands the stored data of object num (a stream) to write, in order;
 * returns 1 once it handed it all, 0 when it cannot. */
typedef int (*orvel_stream_read)(void* reader, int num, orvel_stream_sink write, void* sink);

/* Rewrites the PDF of length bytes that read gives (an editor's source,
 * opened with password) into output as qpdf reads it, with the object
 * streams it has, and each page i whose turns[i] is 0 or more given that
 * integer as its own /Rotate (pages: the page count, which qpdf must find
 * too). qpdf reads the bytes as it needs them, on the calling thread. With
 * streams (NULL: none), the data of each stream of at least 64 KiB that
 * the rewrite copies as stored (a single Flate or image filter) comes from
 * streams instead, also on the calling thread. Returns 1, or 0 when qpdf
 * could not read the file without a warning, a read failed or the output
 * could not be written. */
int orvel_turn_pages_pdf(orvel_input_read read, void* reader, long long length, FILE* output, const char* password,
                         int pages, const int* turns, orvel_stream_read streams, void* stream_reader);

/* Reads count bytes of the reader's source number source from offset into
 * into; returns 1 when it read them all. */
typedef int (*orvel_source_read)(void* reader, int source, long long offset, unsigned char* into, size_t count);

/* Rewrites the PDF at input into output with the data of every stream
 * marked /OrvelSpill [offset length filter parms] read from the file at
 * spill (NULL: none), or, marked [offset length filter parms /Source n],
 * read from source n with read_source (the stream's raw data, filters as the
 * mark names them), and the mark removed; everything else is copied as it is.
 * Returns the number of streams filled, or -1 when qpdf could not rewrite
 * the file or a stream's data could not be read whole. */
int orvel_fill_spilled_pdf(const char* input, const char* spill, orvel_source_read read_source, void* source,
                           FILE* output, const char* password);

#ifdef __cplusplus
}
#endif

#endif
