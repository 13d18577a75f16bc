/*
 * What a page's content leaves open at its end, for drawing after it: saves
 * (q) never restored, restores (Q) with no save of the content's own, a text
 * object or marked content never ended, a string never closed. The content is lexed as readers
 * lex it (strings, comments, names, inline images), its streams one after
 * another with a space between, in one pass and constant memory.
 */
#ifndef ORVEL_ENGINE_CONTENT_BALANCE_H
#define ORVEL_ENGINE_CONTENT_BALANCE_H

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

#include <stdint.h>

typedef struct content_balance {
    int64_t open_saves; /* q still open at the end */
    int64_t lone_restores; /* Q met with no q of the content open */
    int in_text; /* inside BT at the end */
    int64_t open_parens; /* inside a literal string: the ')' it needs */
    int in_hex_string; /* inside <...> at the end: it needs a '>' */
    int64_t open_marked; /* BMC and BDC never ended: a hidden layer's would hide what follows */
    /* poppler reads nothing after it: an operator given fewer operands than
     * it takes ends the page's content there, every stream after it too,
     * and an array or dictionary never closed takes in all that follows. */
    int stops_reader;
} content_balance;

/* Reads contents (a page's /Contents: a stream or an array of them) into
 * *out, at most *budget decoded bytes of it, and takes the bytes it read
 * off *budget. 1 when the whole content was read; 0 when it is longer than
 * *budget allowed or does not read (then *out says nothing). Throws only
 * MuPDF's abort and memory errors. */
int content_balance_read(fz_context* ctx, pdf_document* doc, pdf_obj* contents, size_t* budget,
    content_balance* out);

#endif
