/*
 * The trim threshold the engine runs glibc's heaps with (lane.c fixes it),
 * and the passes that set it aside for a while (convert/pdf_repack.cpp).
 */
#ifndef ORVEL_ENGINE_HEAP_TRIM_H
#define ORVEL_ENGINE_HEAP_TRIM_H

/* glibc's default trim threshold: a free that leaves more than this at the
 * top of an arena gives it back to the system. */
enum { ORVEL_HEAP_TRIM_THRESHOLD = 128 << 10 };

#endif
