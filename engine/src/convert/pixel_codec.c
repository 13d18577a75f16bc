/*
 * Shrinks interleaved 8-bit pictures and turns samples into JPEG or zlib data held in MuPDF
 * buffers. The resampler builds one weight table per axis, blends across and then down in float,
 * and rounds once at the end. Both public JPEG encoders go through encode_jpeg, which leaves
 * libjpeg's error jump to encode_jpeg_raw and raises libjpeg's failures as MuPDF errors only after
 * that has returned. The quality estimate stands apart: it walks a JPEG's segments without
 * decoding the picture. No state is kept between calls.
 */
#include "convert/pixel_codec.h"

#include <jpeglib.h>
#include <setjmp.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <zlib.h>

/* One target index's run in a shared weight array: weight k belongs to source index start + k, for
   k below count. */
typedef struct contribution {
    int start;
    int count;
    int offset; /* into the weight array */
} contribution;

/* For every target index, the source indexes it covers and how much of each. */
static float *area_weights(int src_len, int dst_len, contribution *out, int *max_count)
{
    double ratio = (double)src_len / dst_len;
    /* A span of length ratio touches at most (int)ratio + 2 source indexes, so fixed slots of this
       size hold any run. Shrinking 5 to 2 gives ratio 2.5 and slots of 5. */
    int per = (int)ratio + 3;
    float *w = (float *)malloc(sizeof(float) * (size_t)per * (size_t)dst_len);
    if (!w)
        return NULL;
    *max_count = 0;
    /* For 5 to 2, target 0 spans 0 to 2.5 and gets weights 0.4, 0.4, 0.2 from sources 0 to 2;
       target 1 spans 2.5 to 5 and gets 0.2, 0.4, 0.4 from sources 2 to 4. */
    for (int i = 0; i < dst_len; i++) {
        double a = i * ratio, b = (i + 1) * ratio;
        int first = (int)a;
        int last = (int)b;
        /* The last target's span ends at src_len itself, one past the final source index. */
        if (last >= src_len)
            last = src_len - 1;
        if (first > last)
            first = last;
        out[i].start = first;
        out[i].offset = i * per;
        int c = 0;
        double total = 0;
        for (int s = first; s <= last && c < per; s++) {
            double lo = s > a ? s : a, hi = (s + 1) < b ? (s + 1) : b;
            double cover = hi - lo;
            /* A span ending on a whole number reaches an index it covers by nothing, which is
               skipped. If nothing else was taken, the last index is kept with full weight, so a
               run is never empty and total is never zero. */
            if (cover <= 0 && !(c == 0 && s == last))
                continue;
            if (cover <= 0)
                cover = 1;
            if (c == 0)
                out[i].start = s;
            w[i * per + c] = (float)cover;
            total += cover;
            c++;
        }
        /* Dividing by the total makes each run sum to 1, so a flat area keeps its value. */
        for (int k = 0; k < c; k++)
            w[i * per + k] = (float)(w[i * per + k] / total);
        out[i].count = c;
        if (c > *max_count)
            *max_count = c;
    }
    return w;
}

/* Applies the horizontal weights to one source row, channel by channel. The result stays in float
   so that the vertical pass does not add up rounding errors. */
static void resample_row(const unsigned char *row, int n, const contribution *cx, const float *wx,
    int dw, float *out)
{
    for (int x = 0; x < dw; x++) {
        const contribution *c = &cx[x];
        const float *w = wx + c->offset;
        for (int ch = 0; ch < n; ch++) {
            float acc = 0;
            const unsigned char *p = row + (size_t)c->start * n + ch;
            for (int k = 0; k < c->count; k++)
                acc += w[k] * p[(size_t)k * n];
            out[(size_t)x * n + ch] = acc;
        }
    }
}

void orvel_resample_area(const unsigned char *src, int sw, int sh, int sstride, int n,
    unsigned char *dst, int dw, int dh, int dstride)
{
    contribution *cx = (contribution *)malloc(sizeof(contribution) * (size_t)dw);
    contribution *cy = (contribution *)malloc(sizeof(contribution) * (size_t)dh);
    float *row = (float *)malloc(sizeof(float) * (size_t)dw * n);
    float *acc = (float *)malloc(sizeof(float) * (size_t)dw * n);
    float *prev = (float *)malloc(sizeof(float) * (size_t)dw * n);
    int mx = 0, my = 0;
    float *wx = cx ? area_weights(sw, dw, cx, &mx) : NULL;
    float *wy = cy ? area_weights(sh, dh, cy, &my) : NULL;
    /* free accepts NULL, so one cleanup serves whichever allocation failed. The target is then
       zeroed, row padding included. */
    if (!cx || !cy || !row || !acc || !prev || !wx || !wy) {
        free(cx), free(cy), free(row), free(acc), free(prev), free(wx), free(wy);
        memset(dst, 0, (size_t)dstride * dh);
        return;
    }
    /* prev keeps the last source row already resampled across. In the 5 to 2 case source row 2
       ends target row 0 and begins target row 1, and is resampled only once. */
    int prev_src = -1;
    for (int y = 0; y < dh; y++) {
        const contribution *c = &cy[y];
        const float *w = wy + c->offset;
        memset(acc, 0, sizeof(float) * (size_t)dw * n);
        for (int k = 0; k < c->count; k++) {
            int s = c->start + k;
            /* Neighbouring target rows share at most one source row. */
            if (s == prev_src) {
                memcpy(row, prev, sizeof(float) * (size_t)dw * n);
            } else {
                resample_row(src + (size_t)s * sstride, n, cx, wx, dw, row);
                memcpy(prev, row, sizeof(float) * (size_t)dw * n);
                prev_src = s;
            }
            for (int i = 0; i < dw * n; i++)
                acc[i] += w[k] * row[i];
        }
        unsigned char *out = dst + (size_t)y * dstride;
        for (int i = 0; i < dw * n; i++) {
            /* Halves go to the even neighbour: rounding them up made every
             * mean of two or four samples that ends in .5 one level lighter,
             * a quarter of a halved scan's pixels. Adding and taking away
             * 1.5 x 2^23 leaves the value rounded so, in vector registers. */
            float v = acc[i];
            v = v <= 0 ? 0 : v >= 255 ? 255 : v;
            /* v is at most 255, so the sum stays between 2^23 and 2^24, where neighbouring floats
               are exactly 1 apart: 2.5 becomes 2 and 3.5 becomes 4. Compiler options that reorder
               float arithmetic, such as -ffast-math, may cancel the constants and leave plain
               truncation. */
            out[i] = (unsigned char)((v + 12582912.0f) - 12582912.0f);
        }
    }
    free(cx), free(cy), free(row), free(acc), free(prev), free(wx), free(wy);
}

/* mgr must stay the first member: libjpeg only knows the pointer to it, and jpeg_fail casts that
   back to the whole struct. */
typedef struct jpeg_failure {
    struct jpeg_error_mgr mgr;
    jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
} jpeg_failure;

/* libjpeg requires error_exit not to return, and its default ends the process. This one saves the
   text and jumps back into encode_jpeg_raw. */
static void jpeg_fail(j_common_ptr cinfo)
{
    jpeg_failure *f = (jpeg_failure *)cinfo->err;
    (*cinfo->err->format_message)(cinfo, f->message);
    longjmp(f->jump, 1);
}

/* Replaces the default handler, which prints warnings to stderr. */
static void jpeg_quiet(j_common_ptr cinfo, int level)
{
    (void)cinfo;
    (void)level;
}

/* libjpeg's own setjmp lives here, apart from MuPDF's fz_try. Returns a
 * malloc'd buffer or NULL with message filled. */
static unsigned char *encode_jpeg_raw(const unsigned char *samples, int w, int h, int n, int stride,
    int quality, int chroma_full, int optimize, unsigned long *size, char *message, size_t message_size)
{
    struct jpeg_compress_struct cinfo;
    jpeg_failure failure;
    unsigned char *volatile out = NULL;
    unsigned long out_size = 0;
    memset(&cinfo, 0, sizeof(cinfo));
    cinfo.err = jpeg_std_error(&failure.mgr);
    failure.mgr.error_exit = jpeg_fail;
    failure.mgr.emit_message = jpeg_quiet;
    /* Armed before jpeg_create_compress, because that call can already report an error. */
    if (setjmp(failure.jump)) {
        snprintf(message, message_size, "JPEG encoding failed: %s", failure.message);
        jpeg_destroy_compress(&cinfo);
        free(out);
        return NULL;
    }
    jpeg_create_compress(&cinfo);
    unsigned char *buffer = NULL;
    jpeg_mem_dest(&cinfo, &buffer, &out_size);
    cinfo.image_width = (JDIMENSION)w;
    cinfo.image_height = (JDIMENSION)h;
    cinfo.input_components = n;
    cinfo.in_color_space = n == 1 ? JCS_GRAYSCALE : n == 3 ? JCS_RGB : JCS_CMYK;
    /* Needs in_color_space set first, and overwrites tables, sampling and markers, so every
       adjustment has to follow it. */
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    /* A block's mean (its DC coefficient, in eighths of a level) is kept to
     * a whole level: the quality's own step, 13 at 60, moved a scan's paper
     * by a level and a flat colour by up to four, block by block where the
     * tone drifts. Flat areas cost few bits either way. */
    for (int t = 0; t < 2; t++) {
        JQUANT_TBL* table = cinfo.quant_tbl_ptrs[t];
        if (table && table->quantval[0] > 8)
            table->quantval[0] = 8;
    }
    cinfo.optimize_coding = optimize ? TRUE : FALSE;
    cinfo.dct_method = JDCT_ISLOW;
    if (n == 4) {
        /* For CMYK this call switches the Adobe marker on, so the marker is cleared after it. */
        jpeg_set_colorspace(&cinfo, JCS_CMYK);
        cinfo.write_Adobe_marker = FALSE;
    }
    if (n == 3) {
        /* Factors count relative to the largest: luma 2x2 against chroma 1x1 stores one chroma
           sample for each 2x2 pixels. */
        int sub = chroma_full ? 1 : 2;
        cinfo.comp_info[0].h_samp_factor = sub;
        cinfo.comp_info[0].v_samp_factor = sub;
        cinfo.comp_info[1].h_samp_factor = 1;
        cinfo.comp_info[1].v_samp_factor = 1;
        cinfo.comp_info[2].h_samp_factor = 1;
        cinfo.comp_info[2].v_samp_factor = 1;
    }
    cinfo.write_JFIF_header = n != 4;
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW r = (JSAMPROW)(samples + (size_t)cinfo.next_scanline * stride);
        jpeg_write_scanlines(&cinfo, &r, 1);
    }
    jpeg_finish_compress(&cinfo);
    /* Read only after jpeg_finish_compress, which stores the final address and size; the buffer
       may have moved while growing. It is malloc'd and outlives the compressor. */
    out = buffer;
    jpeg_destroy_compress(&cinfo);
    *size = out_size;
    return out;
}

static fz_buffer *encode_jpeg(fz_context *ctx, const unsigned char *samples, int w, int h, int n,
    int stride, int quality, int chroma_full, int optimize)
{
    char message[JMSG_LENGTH_MAX + 32];
    unsigned long size = 0;
    if (n != 1 && n != 3 && n != 4)
        fz_throw(ctx, FZ_ERROR_GENERIC, "JPEG encoding needs 1, 3 or 4 channels, not %d", n);
    unsigned char *raw = encode_jpeg_raw(samples, w, h, n, stride, quality, chroma_full, optimize, &size, message,
        sizeof(message));
    if (!raw)
        fz_throw(ctx, FZ_ERROR_GENERIC, "%s", message);
    /* The bytes are copied because raw comes from malloc, while a MuPDF buffer is released through
       the context's allocator. raw is freed whether or not the copy succeeds. */
    fz_buffer *buf = NULL;
    fz_try(ctx)
        buf = fz_new_buffer_from_copied_data(ctx, raw, size);
    fz_always(ctx)
        free(raw);
    fz_catch(ctx)
        fz_rethrow(ctx);
    return buf;
}

fz_buffer *orvel_encode_jpeg(fz_context *ctx, const unsigned char *samples, int w, int h, int n,
    int stride, int quality, int chroma_full)
{
    return encode_jpeg(ctx, samples, w, h, n, stride, quality, chroma_full, 1);
}

fz_buffer *orvel_encode_jpeg_one_pass(fz_context *ctx, const unsigned char *samples, int w, int h, int n,
    int stride, int quality)
{
    return encode_jpeg(ctx, samples, w, h, n, stride, quality, 0, 0);
}

fz_buffer *orvel_deflate(fz_context *ctx, const unsigned char *data, size_t length)
{
    /* With room for zlib's worst case, compress2 cannot run out of output space. out_len goes in
       as the capacity and comes back as the length used. */
    uLongf bound = compressBound((uLong)length);
    fz_buffer *buf = fz_new_buffer(ctx, bound);
    uLongf out_len = bound;
    if (compress2(buf->data, &out_len, data, (uLong)length, 9) != Z_OK) {
        fz_drop_buffer(ctx, buf);
        fz_throw(ctx, FZ_ERROR_GENERIC, "Flate encoding failed");
    }
    buf->len = out_len;
    return buf;
}

int orvel_estimate_jpeg_quality(const unsigned char *data, size_t length)
{
    /* Only the sum of this table, 3688, is used, so the zigzag order in which a JPEG stores its
       own table does not matter. */
    static const int luminance[64] = {
        16, 11, 10, 16, 24, 40, 51, 61, 12, 12, 14, 19, 26, 58, 60, 55,
        14, 13, 16, 24, 40, 57, 69, 56, 14, 17, 22, 29, 51, 87, 80, 62,
        18, 22, 37, 56, 68, 109, 103, 77, 24, 35, 55, 64, 81, 104, 113, 92,
        49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};
    size_t i = 2;
    if (length < 4 || data[0] != 0xFF || data[1] != 0xD8)
        return -1;
    while (i + 4 <= length) {
        if (data[i] != 0xFF) {
            i++;
            continue;
        }
        unsigned marker = data[i + 1];
        /* These markers carry no length field. A repeated 0xFF is padding, so only one byte is
           skipped and the next 0xFF can still begin a marker. */
        if (marker == 0xD8 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7) || marker == 0xFF) {
            i += marker == 0xFF ? 1 : 2;
            continue;
        }
        if (marker == 0xDA || marker == 0xD9)
            break;
        /* The length is big-endian and counts its own two bytes, so less than 2 is invalid and the
           next marker starts at i + 2 + seg. */
        size_t seg = ((size_t)data[i + 2] << 8) | data[i + 3];
        if (seg < 2 || i + 2 + seg > length)
            break;
        if (marker == 0xDB) {
            size_t p = i + 4, end = i + 2 + seg;
            /* One segment may hold several tables, each a byte of precision and number followed by
               64 or 128 bytes. Tables other than number 0 are stepped over. */
            while (p < end) {
                int precision = data[p] >> 4, table = data[p] & 15;
                size_t bytes = precision ? 128 : 64;
                if (p + 1 + bytes > end)
                    return -1;
                if (table == 0) {
                    double sum = 0, ref = 0;
                    for (int k = 0; k < 64; k++) {
                        int v = precision ? (data[p + 1 + 2 * k] << 8) | data[p + 2 + 2 * k] : data[p + 1 + k];
                        sum += v;
                        ref += luminance[k];
                    }
                    double scale = 100.0 * sum / ref;
                    /* Inverts the IJG scaling: a sum of 3688 gives scale 100 and quality 50, 1844
                       gives 50 and 75, 7376 gives 200 and 25. A zero sum takes the first branch,
                       so nothing divides by zero. */
                    double q = scale <= 100 ? (200 - scale) / 2 : 5000 / scale;
                    int qi = (int)(q + 0.5);
                    return qi < 1 ? 1 : qi > 100 ? 100 : qi;
                }
                p += 1 + bytes;
            }
        }
        i += 2 + seg;
    }
    return -1;
}
