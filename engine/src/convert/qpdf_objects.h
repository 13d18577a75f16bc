/*
 * Objects of a file as qpdf reads them. qpdf reads past damage MuPDF's
 * parser stops at (a dictionary key that is no name, a stray token, a
 * number longer than MuPDF's lexer holds), as other readers do; its reading
 * is written out in plain syntax that MuPDF parses again.
 */
#ifndef ORVEL_CONVERT_QPDF_OBJECTS_H
#define ORVEL_CONVERT_QPDF_OBJECTS_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct orvel_qpdf_object {
    int num, gen; /* asked for */
    /* What qpdf reads: the object, or a stream's dictionary, written out
     * (malloc'd); NULL when qpdf reads nothing there (null, missing). */
    char *text;
    /* 1: the file holds null there, which qpdf reads without damage (MuPDF
     * refuses a null in an object stream); text is then NULL. */
    int null_object;
    int stream; /* 1: data holds the stream's data as stored, decrypted */
    unsigned char *data;
    size_t length;
} orvel_qpdf_object;

/* Reads objects[i].num/gen of the PDF at input (opened with password, ""
 * for none) into each entry's text and data. Returns 1, or 0 when qpdf
 * could not open the file (every text then NULL). */
int orvel_qpdf_read_objects(const char *input, const char *password, orvel_qpdf_object *objects, int count);
/* Frees what the read put into the entries. */
void orvel_qpdf_objects_clear(orvel_qpdf_object *objects, int count);

#ifdef __cplusplus
}
#endif

#endif
