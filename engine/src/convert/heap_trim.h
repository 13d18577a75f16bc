/*
 * The trim threshold and top pad the engine runs glibc's heaps with (lane.c
 * fixes them), which qpdf's passes over large files set aside for a while
 * (convert/pdf_repack.cpp).
 */
#ifndef ORVEL_ENGINE_HEAP_TRIM_H
#define ORVEL_ENGINE_HEAP_TRIM_H

/* glibc's default trim threshold: a free that leaves more than this at the
 * top of an arena gives it back to the system. */
enum { ORVEL_HEAP_TRIM_THRESHOLD = 128 << 10 };
/* glibc's documented top pad: what a trim leaves at the top of an arena,
 * and what a heap takes from the system beyond the block it grows for. */
enum { ORVEL_HEAP_TOP_PAD = 128 << 10 };

#ifdef __cplusplus
extern "C" {
#endif

/* From begin to its end, the heaps keep what is freed for the next blocks
 * (see convert/pdf_repack.cpp): for a pass over a large file that allocates
 * and frees a block of each of its streams' size, stream after stream.
 * Passes may overlap; the last end puts the engine's settings back and
 * gives the heaps' free memory back. */
void orvel_heap_keep_freed_begin(void);
void orvel_heap_keep_freed_end(void);

#ifdef __cplusplus
}
#endif

#endif
