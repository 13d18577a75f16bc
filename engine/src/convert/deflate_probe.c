#include "convert/deflate_probe.h"

#include <string.h>
#include <zlib.h>

/* One sample per 512 KiB of data, two to eight: an eighth of a 2 MiB
 * stream, less of longer ones. zlib's fastest level: the probe asks whether
 * deflate finds anything to shorten (repeats, unevenly used byte values),
 * which every level finds. */
enum { BYTES_PER_SAMPLE = 512 << 10, MAX_SAMPLES = 8, OUT_BYTES = 16 << 10 };

size_t orvel_deflate_probe_samples(size_t length)
{
    if (length < DEFLATE_PROBE_MIN_BYTES)
        return 0;
    const size_t count = length / BYTES_PER_SAMPLE;
    return count < MAX_SAMPLES ? count : MAX_SAMPLES;
}

size_t orvel_deflate_probe_offset(size_t length, size_t index)
{
    const size_t count = orvel_deflate_probe_samples(length);
    /* The first sample at the start, the last at the end. */
    return count < 2 ? 0 : (length - DEFLATE_PROBE_SAMPLE_BYTES) / (count - 1) * index;
}

/* 1 when the sample at data deflates to fewer bytes, 0 when not, -1 when
 * zlib fails. */
static int sample_shrinks(z_stream* z, const unsigned char* data)
{
    if (deflateReset(z) != Z_OK)
        return -1;
    unsigned char out[OUT_BYTES];
    z->next_in = (Bytef*)data;
    z->avail_in = DEFLATE_PROBE_SAMPLE_BYTES;
    size_t produced = 0;
    int status;
    do {
        z->next_out = out;
        z->avail_out = sizeof out;
        status = deflate(z, Z_FINISH);
        produced += sizeof out - z->avail_out;
        /* The rest cannot make it shorter. */
        if (produced >= DEFLATE_PROBE_SAMPLE_BYTES)
            return 0;
    } while (status == Z_OK);
    return status == Z_STREAM_END ? 1 : -1;
}

/* Whether any of count samples, sample i at at(i), shrinks. */
static int any_shrinks(const unsigned char* base, size_t count, size_t length, int contiguous)
{
    z_stream z;
    memset(&z, 0, sizeof z);
    if (deflateInit(&z, Z_BEST_SPEED) != Z_OK)
        return 1;
    int shrinks = 0;
    for (size_t i = 0; i < count && !shrinks; ++i) {
        const size_t at = contiguous ? i * (size_t)DEFLATE_PROBE_SAMPLE_BYTES : orvel_deflate_probe_offset(length, i);
        shrinks = sample_shrinks(&z, base + at) != 0;
    }
    deflateEnd(&z);
    return shrinks;
}

int orvel_deflate_may_shrink(const unsigned char* data, size_t length)
{
    const size_t count = orvel_deflate_probe_samples(length);
    if (!data || count == 0)
        return 1;
    return any_shrinks(data, count, length, 0);
}

int orvel_deflate_samples_may_shrink(const unsigned char* samples, size_t count)
{
    if (!samples || count == 0)
        return 1;
    return any_shrinks(samples, count, 0, 1);
}
