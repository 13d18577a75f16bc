/*
 * The last step of a save: the file MuPDF wrote, rewritten by qpdf with its
 * small objects packed into object streams and a compressed cross-reference
 * stream (MuPDF 1.21 cannot write either). Encryption stays exactly as the
 * written file has it: qpdf reuses its encryption dictionary and key.
 * The caller checks the result like any other output of a save.
 */
#ifndef ORVEL_CONVERT_PDF_REPACK_H
#define ORVEL_CONVERT_PDF_REPACK_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Rewrites data (a whole PDF, opened with password, "" for none). With
 * recompress, streams already Flate-compressed are compressed again at the
 * best level, and other general filters (LZW, ASCII85, run length) become
 * Flate. Returns the new file in memory from malloc (release with free),
 * its length in *out_length, or NULL when qpdf could not rewrite the file. */
unsigned char *orvel_repack_pdf(const unsigned char *data, size_t length, const char *password, int recompress,
    size_t *out_length);

#ifdef __cplusplus
}
#endif

#endif
