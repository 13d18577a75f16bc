/*
 * A stream's ASCII layer: ASCII85 or ASCIIHex as its first filter, which
 * only spells the bytes under it out in ASCII. MuPDF ends the decode of
 * such a layer at bad data as if at its end, with a warning and no error
 * above the layer, and drops what it was decoding at the time, the more the
 * larger each read: the content interpreter, reading a byte at a time,
 * draws what a bulk decode loses, and other readers read on past the bad
 * bytes.
 */
#ifndef ORVEL_ENGINE_ASCII_LAYER_H
#define ORVEL_ENGINE_ASCII_LAYER_H

#include <mupdf/pdf.h>

/* 1 for ASCII85, 2 for ASCIIHex when that is the first of filters; else 0. */
int ascii_layer(fz_context* ctx, pdf_obj* filters);

/* How a layer's decode ended. */
enum { ASCII_LAYER_BAD = -1, ASCII_LAYER_UNENDED = 0, ASCII_LAYER_WHOLE = 1 };

/* Decodes the layer (kind, as ascii_layer gives) from stored, the stream's
 * raw bytes: ASCII_LAYER_WHOLE when it stopped at its end-of-data marker
 * without error, ASCII_LAYER_UNENDED when the bytes ran out first, and
 * ASCII_LAYER_BAD at bad data. *data (when given) receives what it decoded. */
int ascii_layer_decode(fz_context* ctx, fz_buffer* stored, int kind, fz_buffer** data);

#endif
