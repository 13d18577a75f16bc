/*
 * MuPDF's writer deflates each raw stream it compresses whole, in one call
 * of zlib's compress, and writes the result under /FlateDecode whatever its
 * length (pdf-write.c in 1.21): an image of noise, or of pixels packed some
 * other way, cost its full deflate, near half the time of a large file's
 * save, and came out a little longer. The link wraps compress (the writer
 * is MuPDF's only caller): data whose samples deflate finds nothing to
 * shorten in (see convert/deflate_probe.h) is put into zlib's stored blocks
 * instead, at the speed of a copy, five bytes per 64 KiB beside the data
 * where a deflate that finds nothing writes a block header every 16 KiB or
 * so. Every answer is a sound zlib stream of the data.
 */
#include <zlib.h>

#include "convert/deflate_probe.h"

int __real_compress(Bytef* dest, uLongf* dest_length, const Bytef* source, uLong source_length);
int __wrap_compress(Bytef* dest, uLongf* dest_length, const Bytef* source, uLong source_length);

int __wrap_compress(Bytef* dest, uLongf* dest_length, const Bytef* source, uLong source_length)
{
    if (!orvel_deflate_may_shrink(source, source_length))
        return compress2(dest, dest_length, source, source_length, Z_NO_COMPRESSION);
    return __real_compress(dest, dest_length, source, source_length);
}
