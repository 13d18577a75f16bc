/*
 * The MuPDF side of the conversions, as plain C functions that catch every
 * MuPDF error themselves: each returns 0 on success, 1 when abort_flag was
 * set, and -1 with a message otherwise. The C++ conversion code calls only
 * these, so no MuPDF exception ever crosses a C++ frame.
 */
#ifndef ORVEL_CONVERT_MU_HELPERS_H
#define ORVEL_CONVERT_MU_HELPERS_H

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>
#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

enum { ORVEL_MU_OK = 0, ORVEL_MU_ABORTED = 1, ORVEL_MU_FAILED = -1 };

/* Copies a whole source stream into a new file. */
int orvel_mu_stream_to_file(fz_context *ctx, fz_stream *source, const char *path, const volatile int *abort_flag,
    char *error, size_t error_size);

/* Writes a whole file to an output (not closed here). */
int orvel_mu_file_to_output(fz_context *ctx, const char *path, fz_output *sink, const volatile int *abort_flag,
    char *error, size_t error_size);

/* Saves doc as a plain (unencrypted) full rewrite. */
int orvel_mu_save_plain(fz_context *ctx, pdf_document *doc, const char *path, char *error, size_t error_size);

/* The document to read for doc, which MuPDF just opened: when its trailer
 * names an encryption dictionary that its cross-reference table does not
 * list (an object past the table, appended after the end of the file), the
 * file is read again with the table rebuilt from its objects, as other
 * readers do, and when that finds the dictionary the rebuilt document,
 * encrypted and authenticated with password (or the empty one), replaces
 * doc, which is dropped. Otherwise doc comes back as it was. Throws only
 * MuPDF's memory and abort errors. */
pdf_document *orvel_mu_find_encryption(fz_context *ctx, pdf_document *doc, const char *password);

/* Opens a PDF file, reading it into memory first so the file may go. */
int orvel_mu_open_pdf(fz_context *ctx, const char *path, pdf_document **doc, char *error, size_t error_size);

/* Page count of a PDF file; fails with a "password required" text when it
 * is encrypted with a user password. */
int orvel_mu_pdf_pages(fz_context *ctx, const char *path, int *pages, char *error, size_t error_size);

/* Calls font(user, name) for the BaseFont of every font the pages use
 * (form XObjects included), subset prefix removed, repeats possible. */
int orvel_mu_pdf_fonts(fz_context *ctx, const char *path, void (*font)(void *user, const char *name), void *user,
    char *error, size_t error_size);

/* One character of the page text: its box in points from the page's top
 * left, whether its line runs left to right, and the line it belongs to. */
typedef struct orvel_text_char {
    int page;
    int line;
    int c;
    float x0, y0, x1, y1;
    float size;
    int horizontal;
} orvel_text_char;

/* Walks the text of every page: page(user, index, width, height) before the
 * characters of each page, then chr(user, &c) for each. */
int orvel_mu_pdf_text(fz_context *ctx, const char *path, void (*page)(void *user, int index, float w, float h),
    void (*chr)(void *user, const orvel_text_char *c), void *user, const volatile int *abort_flag, char *error,
    size_t error_size);

/* Walks the rules every page draws, across or down it: rule(user, page, x0,
 * y0, x1, y1) for each, in points from the page's top left, x0 == x1 for a
 * rule down the page and y0 == y1 for one across. */
int orvel_mu_pdf_rulings(fz_context* ctx, const char* path,
                         void (*rule)(void* user, int page, float x0, float y0, float x1, float y1), void* user,
                         const volatile int* abort_flag, char* error, size_t error_size);

/* Writes each page of a PDF file as a PDF of its own, page i to
 * out_paths[i]; count must be the page count. */
int orvel_mu_split_pages(fz_context *ctx, const char *in_path, const char *const *out_paths, int count,
    const volatile int *abort_flag, char *error, size_t error_size);

/* MuPDF's own DOCX writer (text flows; pages become sections). */
int orvel_mu_pdf_to_docx(fz_context *ctx, const char *in_path, const char *out_path, const volatile int *abort_flag,
    char *error, size_t error_size);

#ifdef __cplusplus
}
#endif

#endif
