/*
 * Pixel work for image reduction: area-average resampling of interleaved
 * 8-bit samples and in-process JPEG / Flate encoding. Plain C over MuPDF's
 * context; every function may fz_throw.
 */
#ifndef ORVEL_CONVERT_PIXEL_CODEC_H
#define ORVEL_CONVERT_PIXEL_CODEC_H

#include <mupdf/fitz.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Resamples src (sw x sh, n interleaved channels, sstride bytes per row) to
 * dw x dh by averaging the exact source area under each target pixel, halves
 * rounded to even. Colour means stay what they were, which matters more here
 * than sharpness. */
void orvel_resample_area(const unsigned char *src, int sw, int sh, int sstride, int n,
    unsigned char *dst, int dw, int dh, int dstride);

/* Baseline JPEG of n = 1 (grey), 3 (RGB) or 4 (CMYK, written without an
 * Adobe marker so readers take the values as they are). chroma_full keeps
 * full-resolution colour (4:4:4); otherwise RGB uses 4:2:0. The quality's
 * tables, with each block's mean kept to a whole level, so flat areas keep
 * their tone. */
fz_buffer *orvel_encode_jpeg(fz_context *ctx, const unsigned char *samples, int w, int h, int n,
    int stride, int quality, int chroma_full);

/* The same in one pass, 4:2:0 for RGB, with the standard Huffman tables: a
 * few per cent larger, but the picture's coefficients are not kept in memory
 * for a second pass, which costs more than the encoding on large pages. */
fz_buffer *orvel_encode_jpeg_one_pass(fz_context *ctx, const unsigned char *samples, int w, int h, int n,
    int stride, int quality);

/* zlib (RFC 1950) stream of the bytes at the strongest level, ready for a
 * FlateDecode stream. */
fz_buffer *orvel_deflate(fz_context *ctx, const unsigned char *data, size_t length);

/* The IJG quality (1..100) a JPEG's first quantisation table was most likely
 * made with, or -1 when the stream holds no readable table. */
int orvel_estimate_jpeg_quality(const unsigned char *data, size_t length);

#ifdef __cplusplus
}
#endif

#endif
