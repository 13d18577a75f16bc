/*
 * Whether deflating a stream's data is worth it, told from a few samples of
 * it: data that is dense already (noise, pixels packed by other means, an
 * archive) costs as much to deflate as any other and comes out no shorter,
 * so the writers do not deflate it. Both writers of saved files ask it: the
 * MuPDF write (see write_flate.c) and qpdf's rewrites (pdf_repack.h).
 */
#ifndef ORVEL_CONVERT_DEFLATE_PROBE_H
#define ORVEL_CONVERT_DEFLATE_PROBE_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Data shorter than this is deflated whole without a probe: the samples
 * would be most of it. A sample is longer than deflate's 32 KiB window, so
 * a repeat at any distance deflate reaches shortens its second half. */
enum { DEFLATE_PROBE_MIN_BYTES = 1 << 20, DEFLATE_PROBE_SAMPLE_BYTES = 64 << 10 };

/* How many samples the probe of length bytes of data takes (two to eight,
 * spread from its start to its end; 0 below DEFLATE_PROBE_MIN_BYTES), and
 * where sample index starts. */
size_t orvel_deflate_probe_samples(size_t length);
size_t orvel_deflate_probe_offset(size_t length, size_t index);

/* 0 when none of the samples of data comes out shorter deflated; 1 when
 * one does, when data is shorter than DEFLATE_PROBE_MIN_BYTES and when the
 * probe cannot run. A stream whose dense samples hide a part deflate would
 * shrink (shorter than the samples' spacing) is kept a little longer than
 * deflate would have made it. */
int orvel_deflate_may_shrink(const unsigned char* data, size_t length);

/* The same for samples taken already: count samples one after the other. */
int orvel_deflate_samples_may_shrink(const unsigned char* samples, size_t count);

#ifdef __cplusplus
}
#endif

#endif
