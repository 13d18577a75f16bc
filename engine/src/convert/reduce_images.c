#include "convert/reduce_images.h"

#include "convert/content_walk.h"
#include "convert/pixel_codec.h"

#include <math.h>
#include <pthread.h>
#include <string.h>
#include <zlib.h>

enum { MAX_FORM_DEPTH = 24 };

/* Where the pages draw one image object. */
typedef struct placement {
    double ppi_min;
    int has_ppi;
    int uses;
    /* Drawn through a pattern, soft-mask group or annotation appearance,
     * whose scale this pass does not follow: never downsampled. */
    int pinned;
    int is_image;
    int is_mask;
    /* A JPEG 2000 image MuPDF cannot decode: no placement of it counts. */
    int undecodable;
} placement;

typedef struct placement_proc {
    orvel_content_walker walker;
    placement *place;
    int place_len;
    /* What the walk is shown for an undecodable image (see
     * stand_in_if_undecodable). */
    fz_image *stand_in;
    fz_matrix ctm;
    fz_matrix *stack;
    int depth;
    int cap;
} placement_proc;

/* The graphics state a form starts from and hands back. */
typedef struct placement_state {
    fz_matrix ctm;
    int depth;
} placement_state;

static void pin_resources(fz_context *ctx, placement_proc *p, pdf_obj *res, int depth);

static void pin_xobject(fz_context *ctx, placement_proc *p, pdf_obj *xobj, int depth)
{
    if (!pdf_is_dict(ctx, xobj) || depth > MAX_FORM_DEPTH)
        return;
    pdf_obj *subtype = pdf_dict_get(ctx, xobj, PDF_NAME(Subtype));
    if (pdf_name_eq(ctx, subtype, PDF_NAME(Image))) {
        int num = pdf_to_num(ctx, xobj);
        if (num > 0 && num < p->place_len)
            p->place[num].pinned = 1;
    } else if (pdf_name_eq(ctx, subtype, PDF_NAME(Form)) || pdf_is_stream(ctx, xobj)) {
        if (pdf_mark_obj(ctx, xobj))
            return;
        fz_try(ctx)
            pin_resources(ctx, p, pdf_dict_get(ctx, xobj, PDF_NAME(Resources)), depth + 1);
        fz_always(ctx)
            pdf_unmark_obj(ctx, xobj);
        fz_catch(ctx)
            fz_rethrow(ctx);
    }
}

static void pin_resources(fz_context *ctx, placement_proc *p, pdf_obj *res, int depth)
{
    if (!pdf_is_dict(ctx, res) || depth > MAX_FORM_DEPTH)
        return;
    pdf_obj *xobjs = pdf_dict_get(ctx, res, PDF_NAME(XObject));
    int n = pdf_dict_len(ctx, xobjs);
    for (int i = 0; i < n; i++)
        pin_xobject(ctx, p, pdf_dict_get_val(ctx, xobjs, i), depth);
    pdf_obj *patterns = pdf_dict_get(ctx, res, PDF_NAME(Pattern));
    n = pdf_dict_len(ctx, patterns);
    for (int i = 0; i < n; i++) {
        pdf_obj *pat = pdf_dict_get_val(ctx, patterns, i);
        if (pdf_mark_obj(ctx, pat))
            continue;
        fz_try(ctx)
            pin_resources(ctx, p, pdf_dict_get(ctx, pat, PDF_NAME(Resources)), depth + 1);
        fz_always(ctx)
            pdf_unmark_obj(ctx, pat);
        fz_catch(ctx)
            fz_rethrow(ctx);
    }
}

static void proc_q(fz_context *ctx, pdf_processor *proc)
{
    placement_proc *p = (placement_proc *)proc;
    if (p->depth == p->cap) {
        int cap = p->cap ? p->cap * 2 : 32;
        p->stack = (fz_matrix *)fz_realloc(ctx, p->stack, sizeof(fz_matrix) * (size_t)cap);
        p->cap = cap;
    }
    p->stack[p->depth++] = p->ctm;
}

static void proc_Q(fz_context *ctx, pdf_processor *proc)
{
    (void)ctx;
    placement_proc *p = (placement_proc *)proc;
    if (p->depth > 0)
        p->ctm = p->stack[--p->depth];
}

static void proc_cm(fz_context *ctx, pdf_processor *proc, float a, float b, float c, float d, float e, float f)
{
    (void)ctx;
    placement_proc *p = (placement_proc *)proc;
    p->ctm = fz_concat(fz_make_matrix(a, b, c, d, e, f), p->ctm);
}

/* Images whose data is at least this long leave the cache once measured or
 * reduced: reading their data again costs less than keeping every image of
 * a large file in memory. */
enum { CACHED_IMAGE_MAX_BYTES = 256 << 10 };

static void forget_large_image(fz_context *ctx, pdf_obj *xobj, fz_image *image)
{
    fz_compressed_buffer *data = image ? fz_compressed_image_buffer(ctx, image) : NULL;
    if (data && data->buffer && data->buffer->len >= CACHED_IMAGE_MAX_BYTES)
        pdf_remove_item(ctx, fz_drop_image_imp, xobj);
}

static void proc_Do_image(fz_context *ctx, pdf_processor *proc, const char *name, fz_image *image)
{
    placement_proc *p = (placement_proc *)proc;
    pdf_obj *xobj = pdf_dict_gets(ctx, pdf_dict_get(ctx, p->walker.res, PDF_NAME(XObject)), name);
    int num = pdf_to_num(ctx, xobj);
    if (num <= 0 || num >= p->place_len || !image || image == p->stand_in)
        return;
    placement *pl = &p->place[num];
    pl->uses++;
    double placed_w = sqrt((double)p->ctm.a * p->ctm.a + (double)p->ctm.b * p->ctm.b);
    double placed_h = sqrt((double)p->ctm.c * p->ctm.c + (double)p->ctm.d * p->ctm.d);
    /* A use too small to see says nothing about the resolution it needs. */
    if (placed_w < 1e-3 || placed_h < 1e-3)
        return;
    double ppi_x = image->w * 72.0 / placed_w;
    double ppi_y = image->h * 72.0 / placed_h;
    double ppi = ppi_x < ppi_y ? ppi_x : ppi_y;
    if (!pl->has_ppi || ppi < pl->ppi_min) {
        pl->ppi_min = ppi;
        pl->has_ppi = 1;
    }
    forget_large_image(ctx, xobj, image);
}

static void restore_placement(fz_context *ctx, orvel_content_walker *w, void *saved)
{
    placement_proc *p = (placement_proc *)w;
    const placement_state *state = (const placement_state *)saved;
    (void)ctx;
    p->ctm = state->ctm;
    p->depth = state->depth < p->depth ? state->depth : p->depth;
}

static void proc_Do_form(fz_context *ctx, pdf_processor *proc, const char *name, pdf_obj *form, pdf_obj *page_res)
{
    (void)name;
    placement_proc *p = (placement_proc *)proc;
    placement_state saved = {p->ctm, p->depth};
    pdf_obj *res = pdf_dict_get(ctx, form, PDF_NAME(Resources));
    if (!res)
        res = page_res;
    p->ctm = fz_concat(pdf_dict_get_matrix(ctx, form, PDF_NAME(Matrix)), p->ctm);
    orvel_walk_stream(ctx, &p->walker, form, res, restore_placement, &saved);
}

static void proc_pattern(fz_context *ctx, pdf_processor *proc, const char *name, pdf_pattern *pat, int n, float *color)
{
    (void)name, (void)n, (void)color;
    if (pat)
        pin_resources(ctx, (placement_proc *)proc, pat->resources, 0);
}

static void proc_gs_SMask(fz_context *ctx, pdf_processor *proc, pdf_obj *smask, pdf_obj *page_res, float *bc, int luminosity)
{
    (void)page_res, (void)bc, (void)luminosity;
    pin_xobject(ctx, (placement_proc *)proc, pdf_dict_get(ctx, smask, PDF_NAME(G)), 0);
}

static void check_abort(fz_context *ctx, const volatile int *abort_flag)
{
    if (abort_flag && *abort_flag)
        fz_throw(ctx, FZ_ERROR_ABORT, "cancelled");
}

static void pin_appearance(fz_context *ctx, orvel_content_walker *w, pdf_obj *annot, pdf_obj *app)
{
    (void)annot;
    pin_xobject(ctx, (placement_proc *)w, app, 0);
}

static void start_placement(fz_context *ctx, orvel_content_walker *w)
{
    placement_proc *p = (placement_proc *)w;
    (void)ctx;
    p->ctm = fz_identity;
    p->depth = 0;
}

/* Walks every page's content (forms followed with their matrices) and records
 * the lowest resolution each image is drawn at. */
static void measure_placements(fz_context *ctx, pdf_document *doc, placement *place, int len,
    fz_image *stand_in, const volatile int *abort_flag)
{
    placement_proc *p = (placement_proc *)orvel_new_content_walker(ctx, sizeof(placement_proc), doc);
    p->walker.super.op_q = proc_q;
    p->walker.super.op_Q = proc_Q;
    p->walker.super.op_cm = proc_cm;
    p->walker.super.op_Do_image = proc_Do_image;
    p->walker.super.op_Do_form = proc_Do_form;
    p->walker.super.op_sc_pattern = proc_pattern;
    p->walker.super.op_SC_pattern = proc_pattern;
    p->walker.super.op_gs_SMask = proc_gs_SMask;
    p->walker.super.usage = "View";
    /* Forms nest up to MAX_FORM_DEPTH below the page's own content. */
    p->walker.max_depth = MAX_FORM_DEPTH + 1;
    p->walker.start = start_placement;
    p->walker.appearance = pin_appearance;
    p->place = place;
    p->place_len = len;
    p->stand_in = stand_in;
    fz_try(ctx)
        orvel_walk_pages(ctx, &p->walker, abort_flag);
    fz_always(ctx) {
        fz_free(ctx, p->stack);
        p->stack = NULL;
        pdf_drop_processor(ctx, &p->walker.super);
    }
    fz_catch(ctx)
        fz_rethrow(ctx);
}

/* ---- classification ---- */

enum color_class { COLOR_GRAY, COLOR_RGB, COLOR_CMYK, COLOR_OTHER };

static enum color_class class_of_space(fz_context *ctx, pdf_obj *cs, int *indexed, pdf_obj **base, int depth)
{
    if (depth > 4 || !cs)
        return COLOR_OTHER;
    if (pdf_is_name(ctx, cs)) {
        if (pdf_name_eq(ctx, cs, PDF_NAME(DeviceGray)) || pdf_name_eq(ctx, cs, PDF_NAME(G)) ||
            pdf_name_eq(ctx, cs, PDF_NAME(CalGray)))
            return COLOR_GRAY;
        if (pdf_name_eq(ctx, cs, PDF_NAME(DeviceRGB)) || pdf_name_eq(ctx, cs, PDF_NAME(RGB)) ||
            pdf_name_eq(ctx, cs, PDF_NAME(CalRGB)))
            return COLOR_RGB;
        if (pdf_name_eq(ctx, cs, PDF_NAME(DeviceCMYK)) || pdf_name_eq(ctx, cs, PDF_NAME(CMYK)))
            return COLOR_CMYK;
        return COLOR_OTHER;
    }
    if (pdf_is_array(ctx, cs) && pdf_array_len(ctx, cs) >= 1) {
        pdf_obj *family = pdf_array_get(ctx, cs, 0);
        if (pdf_name_eq(ctx, family, PDF_NAME(ICCBased))) {
            int n = pdf_dict_get_int(ctx, pdf_array_get(ctx, cs, 1), PDF_NAME(N));
            return n == 1 ? COLOR_GRAY : n == 3 ? COLOR_RGB : n == 4 ? COLOR_CMYK : COLOR_OTHER;
        }
        if (pdf_name_eq(ctx, family, PDF_NAME(CalGray)))
            return COLOR_GRAY;
        if (pdf_name_eq(ctx, family, PDF_NAME(CalRGB)))
            return COLOR_RGB;
        if ((pdf_name_eq(ctx, family, PDF_NAME(Indexed)) || pdf_name_eq(ctx, family, PDF_NAME(I))) && !*indexed) {
            *indexed = 1;
            *base = pdf_array_get(ctx, cs, 1);
            return class_of_space(ctx, *base, indexed, base, depth + 1);
        }
        if (pdf_array_len(ctx, cs) == 1)
            return class_of_space(ctx, family, indexed, base, depth + 1);
    }
    return COLOR_OTHER;
}

enum encoding { ENC_RAW, ENC_JPEG, ENC_JPX, ENC_CCITT, ENC_JBIG2, ENC_UNKNOWN };

static const char *encoding_names[] = {"raw", "jpeg", "jpx", "ccitt", "jbig2", "unknown"};

static enum encoding encoding_of_filter(fz_context *ctx, pdf_obj *f)
{
    if (!f)
        return ENC_RAW;
    if (pdf_name_eq(ctx, f, PDF_NAME(DCTDecode)) || pdf_name_eq(ctx, f, PDF_NAME(DCT)))
        return ENC_JPEG;
    if (pdf_name_eq(ctx, f, PDF_NAME(JPXDecode)))
        return ENC_JPX;
    if (pdf_name_eq(ctx, f, PDF_NAME(CCITTFaxDecode)) || pdf_name_eq(ctx, f, PDF_NAME(CCF)))
        return ENC_CCITT;
    if (pdf_name_eq(ctx, f, PDF_NAME(JBIG2Decode)))
        return ENC_JBIG2;
    if (pdf_name_eq(ctx, f, PDF_NAME(FlateDecode)) || pdf_name_eq(ctx, f, PDF_NAME(Fl)) ||
        pdf_name_eq(ctx, f, PDF_NAME(LZWDecode)) || pdf_name_eq(ctx, f, PDF_NAME(LZW)) ||
        pdf_name_eq(ctx, f, PDF_NAME(RunLengthDecode)) || pdf_name_eq(ctx, f, PDF_NAME(RL)) ||
        pdf_name_eq(ctx, f, PDF_NAME(ASCIIHexDecode)) || pdf_name_eq(ctx, f, PDF_NAME(AHx)) ||
        pdf_name_eq(ctx, f, PDF_NAME(ASCII85Decode)) || pdf_name_eq(ctx, f, PDF_NAME(A85)))
        return ENC_RAW;
    return ENC_UNKNOWN;
}

/* The image codec of a filter chain; any unknown step makes it unknown. */
static enum encoding encoding_of(fz_context *ctx, pdf_obj *dict, int *single_filter)
{
    pdf_obj *filter = pdf_dict_get(ctx, dict, PDF_NAME(Filter));
    *single_filter = !pdf_is_array(ctx, filter) || pdf_array_len(ctx, filter) == 1;
    if (!pdf_is_array(ctx, filter))
        return encoding_of_filter(ctx, filter);
    enum encoding result = ENC_RAW;
    int n = pdf_array_len(ctx, filter);
    for (int i = 0; i < n; i++) {
        enum encoding e = encoding_of_filter(ctx, pdf_array_get(ctx, filter, i));
        if (e == ENC_UNKNOWN)
            return ENC_UNKNOWN;
        if (e != ENC_RAW)
            result = e;
    }
    return result;
}

/* ---- one image ---- */

typedef struct image_plan {
    enum encoding enc;
    enum color_class color;
    int bilevel;
    int indexed;
    pdf_obj *base_space;
    int bits;
    int w, h;
    pdf_obj *smask;
} image_plan;

static void set_keep(orvel_image_outcome *o, const char *reason)
{
    o->action = "kept";
    o->keep_reason = reason;
    o->bytes_after = o->bytes_before;
    o->width_after = o->width;
    o->height_after = o->height;
}

static int64_t stream_length(fz_context *ctx, pdf_obj *obj)
{
    int64_t len = pdf_to_int64(ctx, pdf_dict_get(ctx, obj, PDF_NAME(Length)));
    return len > 0 ? len : 0;
}

/* Packs 8-bit grey into 1 bit per pixel, MSB first, 1 = white. */
static fz_buffer *pack_bilevel(fz_context *ctx, const unsigned char *grey, int w, int h, int stride)
{
    size_t row = ((size_t)w + 7) / 8;
    fz_buffer *packed = fz_new_buffer(ctx, row * (size_t)h);
    memset(packed->data, 0, row * (size_t)h);
    for (int y = 0; y < h; y++) {
        unsigned char *out = packed->data + row * (size_t)y;
        const unsigned char *in = grey + (size_t)y * stride;
        for (int x = 0; x < w; x++)
            if (in[x] >= 128)
                out[x >> 3] |= (unsigned char)(0x80 >> (x & 7));
    }
    packed->len = row * (size_t)h;
    return packed;
}

/* Screenshots, diagrams and scanned forms have long runs of identical pixels;
 * photos almost never do. Those stay lossless, as JPEG would blur their
 * edges visibly. Samples at most 256 rows. */
static int looks_like_graphics(const fz_pixmap *pix)
{
    if (pix->w < 2 || pix->h < 1)
        return 0;
    int step = pix->h > 256 ? pix->h / 256 : 1;
    int64_t equal = 0, pairs = 0;
    for (int y = 0; y < pix->h; y += step) {
        const unsigned char *row = pix->samples + (size_t)y * pix->stride;
        for (int x = 1; x < pix->w; x++) {
            pairs++;
            equal += memcmp(row + (size_t)(x - 1) * pix->n, row + (size_t)x * pix->n, (size_t)pix->n) == 0;
        }
    }
    return pairs > 0 && equal * 10 > pairs * 4;
}

/* A photo on a plain background (a product shot, a scanned print with its
 * margins) has long runs of one colour too, but many colours elsewhere and
 * few sharp edges: its colours change by small steps, where line art,
 * charts and screenshots jump between a few flat colours. Photographic when
 * the sampled rows hold at least PHOTO_MIN_COLOURS colours and fewer than
 * one in PHOTO_SHARP_SHARE of the neighbours that differ jump by more than
 * PHOTO_SHARP_STEP in a channel. Samples at most 256 rows. */
enum { PHOTO_MIN_COLOURS = 1024, PHOTO_SHARP_STEP = 64, PHOTO_SHARP_SHARE = 8, PHOTO_COLOUR_SLOTS = 4096 };

static int looks_photographic(const fz_pixmap* pix)
{
    if (pix->w < 2 || pix->h < 1 || pix->n < 1 || pix->n > 4)
        return 0;
    uint32_t slots[PHOTO_COLOUR_SLOTS];
    memset(slots, 0, sizeof slots);
    int colours = 0;
    int step = pix->h > 256 ? pix->h / 256 : 1;
    int64_t changed = 0, sharp = 0;
    const int n = pix->n;
    for (int y = 0; y < pix->h; y += step) {
        const unsigned char* row = pix->samples + (size_t)y * pix->stride;
        for (int x = 0; x < pix->w; x++) {
            const unsigned char* p = row + (size_t)x * n;
            if (colours < PHOTO_MIN_COLOURS) {
                /* A colour set in an open-addressed table (0 is free: each
                 * key has its top byte set). */
                uint32_t key = 0xff000000u;
                for (int c = 0; c < n && c < 3; c++)
                    key |= (uint32_t)p[c] << (8 * c);
                if (n == 4)
                    key ^= (uint32_t)p[3] * 0x9e3779b1u & 0x00ffffffu;
                uint32_t at = (key * 2654435761u) >> 20;
                while (slots[at] && slots[at] != key)
                    at = (at + 1) & (PHOTO_COLOUR_SLOTS - 1);
                if (!slots[at]) {
                    slots[at] = key;
                    colours++;
                }
            }
            if (x == 0)
                continue;
            const unsigned char* q = p - n;
            int most = 0;
            for (int c = 0; c < n; c++) {
                int d = p[c] > q[c] ? p[c] - q[c] : q[c] - p[c];
                if (d > most)
                    most = d;
            }
            changed += most > 0;
            sharp += most > PHOTO_SHARP_STEP;
        }
    }
    return colours >= PHOTO_MIN_COLOURS && changed > 0 && sharp * PHOTO_SHARP_SHARE < changed;
}

/* Same samples, same dictionary; only the compression changes. */
static fz_buffer *repack_lossless(fz_context *ctx, pdf_obj *obj)
{
    fz_buffer *decoded = pdf_load_stream(ctx, obj);
    fz_buffer *packed = NULL;
    fz_try(ctx)
        packed = orvel_deflate(ctx, decoded->data, decoded->len);
    fz_always(ctx)
        fz_drop_buffer(ctx, decoded);
    fz_catch(ctx)
        fz_rethrow(ctx);
    return packed;
}

/* A lossless repack whose deflate runs on a thread of its own while the
 * lane goes on with the next images: on files of many lossless images the
 * deflates at the best level took most of the reduction. The lane alone
 * touches the document; the thread only reads decoded and fills packed. */
typedef struct repack_job {
    pthread_t thread;
    int running;
    int ok;
    int num;
    fz_buffer* decoded;
    fz_buffer* packed;
    int64_t before;
    orvel_image_outcome* o;
} repack_job;

/* At most this many repacks in flight, and of at most this many decoded
 * bytes together but for a larger one alone, which is all the lane would
 * hold of it too. */
enum { REPACKS_IN_FLIGHT = 3, REPACK_BYTES_IN_FLIGHT = 48 << 20 };

/* The repacks in flight, oldest first (a ring). */
typedef struct repacks {
    repack_job jobs[REPACKS_IN_FLIGHT];
    int oldest, count;
    size_t bytes; /* their decoded data */
} repacks;

static void* repack_main(void* arg)
{
    repack_job* j = (repack_job*)arg;
    uLongf length = (uLongf)j->packed->cap;
    j->ok = compress2(j->packed->data, &length, j->decoded->data, (uLong)j->decoded->len, 9) == Z_OK;
    if (j->ok)
        j->packed->len = length;
    return NULL;
}

static void repack_job_drop(fz_context* ctx, repack_job* j)
{
    if (j->running)
        pthread_join(j->thread, NULL);
    j->running = 0;
    fz_drop_buffer(ctx, j->decoded);
    fz_drop_buffer(ctx, j->packed);
    j->decoded = NULL;
    j->packed = NULL;
}

/* The oldest repack, once its deflate ends, stored as reduce_one stores a
 * lossless repack: its stream replaced, or kept when it saves too little. */
static void repack_finish_oldest(fz_context* ctx, pdf_document* doc, const orvel_image_policy* policy, repacks* r)
{
    repack_job* j = &r->jobs[r->oldest];
    r->oldest = (r->oldest + 1) % REPACKS_IN_FLIGHT;
    r->count--;
    r->bytes -= j->decoded->len;
    if (j->running)
        pthread_join(j->thread, NULL);
    j->running = 0;
    orvel_image_outcome* o = j->o;
    pdf_obj* ref = NULL;
    fz_var(ref);
    fz_try(ctx)
    {
        if (!j->ok) {
            set_keep(o, "undecodable");
        } else if ((double)j->packed->len >= (double)j->before * (1.0 - policy->min_savings)) {
            set_keep(o, "belowMinSavings");
        } else {
            ref = pdf_new_indirect(ctx, doc, j->num, 0);
            pdf_update_stream(ctx, doc, ref, j->packed, 1);
            pdf_dict_put(ctx, ref, PDF_NAME(Filter), PDF_NAME(FlateDecode));
            pdf_dict_del(ctx, ref, PDF_NAME(DecodeParms));
            o->action = "recompressed";
            o->keep_reason = "";
            o->bytes_before = j->before;
            o->bytes_after = (int64_t)j->packed->len;
            o->width_after = o->width;
            o->height_after = o->height;
        }
    }
    fz_always(ctx)
    {
        pdf_drop_obj(ctx, ref);
        repack_job_drop(ctx, j);
    }
    fz_catch(ctx) fz_rethrow(ctx);
}

/* Starts the deflate of decoded (the image num's samples, taken over) for
 * o, once a place is free; without a thread it is deflated here. */
static void repack_later(fz_context* ctx, pdf_document* doc, const orvel_image_policy* policy, repacks* r, int num,
                         fz_buffer* decoded, int64_t before, orvel_image_outcome* o)
{
    fz_try(ctx)
    {
        while (r->count > 0 && (r->count == REPACKS_IN_FLIGHT || r->bytes + decoded->len > REPACK_BYTES_IN_FLIGHT))
            repack_finish_oldest(ctx, doc, policy, r);
    }
    fz_catch(ctx)
    {
        fz_drop_buffer(ctx, decoded);
        fz_rethrow(ctx);
    }
    repack_job* j = &r->jobs[(r->oldest + r->count) % REPACKS_IN_FLIGHT];
    memset(j, 0, sizeof *j);
    j->decoded = decoded;
    j->num = num;
    j->before = before;
    j->o = o;
    r->count++;
    r->bytes += decoded->len;
    j->packed = fz_new_buffer(ctx, compressBound((uLong)decoded->len));
    j->running = pthread_create(&j->thread, NULL, repack_main, j) == 0;
    if (!j->running)
        repack_main(j);
}

/* Every repack in flight stored, oldest first. */
static void repacks_finish(fz_context* ctx, pdf_document* doc, const orvel_image_policy* policy, repacks* r)
{
    while (r->count > 0)
        repack_finish_oldest(ctx, doc, policy, r);
}

/* Every repack in flight stopped and dropped (a failed reduction). */
static void repacks_drop(fz_context* ctx, repacks* r)
{
    r->bytes = 0;
    while (r->count > 0) {
        repack_job_drop(ctx, &r->jobs[r->oldest]);
        r->oldest = (r->oldest + 1) % REPACKS_IN_FLIGHT;
        r->count--;
    }
}

/* Decoded, resampled pixels of one image, ready to encode. */
typedef struct pixels {
    fz_pixmap *pix;        /* the decoded image at full size */
    unsigned char *data;   /* nw x nh x n, or pix samples when not resized */
    int own_data;
    int w, h, n, stride;
    fz_colorspace *space;
} pixels;

static void drop_pixels(fz_context *ctx, pixels *px)
{
    if (px->own_data)
        fz_free(ctx, px->data);
    fz_drop_pixmap(ctx, px->pix);
    memset(px, 0, sizeof(*px));
}

/* MuPDF hands back an image with a /Matte soft mask already un-blended
 * (true colours, opaque alpha). Blend it back onto the matte colour with the
 * mask so the samples are again what the file stores next to its mask. */
static void rematte(fz_pixmap *pix, const float *matte, const unsigned char *mask, int mask_stride)
{
    int n = pix->n - pix->alpha;
    for (int y = 0; y < pix->h; y++) {
        unsigned char *p = pix->samples + (size_t)y * pix->stride;
        const unsigned char *a = mask + (size_t)y * mask_stride;
        for (int x = 0; x < pix->w; x++, p += pix->n) {
            for (int k = 0; k < n; k++) {
                float m = matte[k] * 255;
                float v = m + a[x] * (p[k] - m) / 255.0f + 0.5f;
                p[k] = (unsigned char)(v <= 0 ? 0 : v >= 255 ? 255 : v);
            }
        }
    }
}

static void load_pixels(fz_context *ctx, pdf_document *doc, pdf_obj *obj, int nw, int nh, int to_rgb,
    const float *matte, const pixels *mask, pixels *px)
{
    fz_image *img = NULL;
    memset(px, 0, sizeof(*px));
    fz_var(img);
    fz_try(ctx) {
        img = pdf_load_image(ctx, doc, obj);
        px->pix = fz_get_unscaled_pixmap_from_image(ctx, img);
        if (matte && mask && mask->w == px->pix->w && mask->h == px->pix->h && px->pix->s == 0) {
            rematte(px->pix, matte, mask->data, mask->stride);
        }
        if (px->pix->alpha && matte && px->pix->s == 0) {
            fz_pixmap *opaque = fz_new_pixmap(ctx, px->pix->colorspace, px->pix->w, px->pix->h, NULL, 0);
            fz_try(ctx) {
                int n = opaque->n;
                for (int y = 0; y < opaque->h; y++) {
                    const unsigned char *s = px->pix->samples + (size_t)y * px->pix->stride;
                    unsigned char *d = opaque->samples + (size_t)y * opaque->stride;
                    for (int x = 0; x < opaque->w; x++, s += px->pix->n, d += n)
                        memcpy(d, s, (size_t)n);
                }
            }
            fz_catch(ctx) {
                fz_drop_pixmap(ctx, opaque);
                fz_rethrow(ctx);
            }
            fz_drop_pixmap(ctx, px->pix);
            px->pix = opaque;
        }
        if (px->pix->alpha || px->pix->s > 0)
            fz_throw(ctx, FZ_ERROR_GENERIC, "image decodes with alpha or spots");
        /* MuPDF hands a JPEG 2000 picture under an indexed space back as its
         * palette indices; means of indices are no colours, and the new
         * picture is labelled with the base space. */
        if (fz_colorspace_is_indexed(ctx, px->pix->colorspace)) {
            fz_pixmap* base = fz_convert_indexed_pixmap_to_base(ctx, px->pix);
            fz_drop_pixmap(ctx, px->pix);
            px->pix = base;
        }
        if (to_rgb && px->pix->n == 4) {
            fz_pixmap *rgb = fz_convert_pixmap(ctx, px->pix, fz_device_rgb(ctx), NULL, NULL, fz_default_color_params, 0);
            fz_drop_pixmap(ctx, px->pix);
            px->pix = rgb;
        }
        px->n = px->pix->n;
        px->space = px->pix->colorspace;
        if (nw == px->pix->w && nh == px->pix->h) {
            px->data = px->pix->samples;
            px->w = nw, px->h = nh, px->stride = (int)px->pix->stride;
        } else {
            px->data = (unsigned char *)fz_malloc(ctx, (size_t)nw * nh * px->n);
            px->own_data = 1;
            px->w = nw, px->h = nh, px->stride = nw * px->n;
            orvel_resample_area(px->pix->samples, px->pix->w, px->pix->h, (int)px->pix->stride, px->n,
                px->data, nw, nh, px->stride);
        }
    }
    fz_always(ctx)
        fz_drop_image(ctx, img);
    fz_catch(ctx) {
        drop_pixels(ctx, px);
        fz_rethrow(ctx);
    }
}

/* Colour class and depth of a JPEG 2000 image from its own data, for what
 * the dictionary leaves out; 0 when MuPDF cannot decode it. */
static int probe_jpx(fz_context *ctx, pdf_document *doc, pdf_obj *obj, int need_space, image_plan *plan,
    int *components)
{
    fz_image *jpx = NULL;
    int ok = 1;
    fz_var(jpx);
    fz_try(ctx) {
        jpx = pdf_load_image(ctx, doc, obj);
        if (need_space) {
            int n = jpx->colorspace ? fz_colorspace_n(ctx, jpx->colorspace) : 0;
            plan->color = n == 1 ? COLOR_GRAY : n == 3 ? COLOR_RGB : n == 4 ? COLOR_CMYK : COLOR_OTHER;
            *components = n;
        }
        if (plan->bits <= 0 || !pdf_dict_get(ctx, obj, PDF_NAME(BitsPerComponent)))
            plan->bits = jpx->bpc;
    }
    fz_always(ctx)
        fz_drop_image(ctx, jpx);
    fz_catch(ctx) {
        if (fz_caught(ctx) == FZ_ERROR_ABORT || fz_caught(ctx) == FZ_ERROR_MEMORY)
            fz_rethrow(ctx);
        ok = 0;
    }
    return ok;
}

/* The components a colour space gives each pixel; 0 when it does not load. */
static int space_components(fz_context* ctx, pdf_obj* cs)
{
    fz_colorspace* space = NULL;
    int n = 0;
    fz_var(space);
    fz_var(n);
    fz_try(ctx)
    {
        space = pdf_load_colorspace(ctx, cs);
        n = fz_colorspace_n(ctx, space);
    }
    fz_always(ctx) fz_drop_colorspace(ctx, space);
    fz_catch(ctx)
    {
        if (fz_caught(ctx) == FZ_ERROR_ABORT || fz_caught(ctx) == FZ_ERROR_MEMORY)
            fz_rethrow(ctx);
        n = 0;
    }
    return n;
}

/* 1 when data, decoded as a reader decodes it (Flate, or DCT for a JPEG),
 * holds exactly the samples of a w x h picture of n components of bits
 * each, rows rounded to bytes: a picture labelled with a space of other
 * components draws as garbage or not at all. */
static int decodes_to_samples(fz_context* ctx, fz_buffer* data, int jpeg, int w, int h, int n, int bits)
{
    if (n <= 0 || w <= 0 || h <= 0)
        return 0;
    uint64_t want = ((uint64_t)w * (uint64_t)n * (uint64_t)bits + 7) / 8 * (uint64_t)h, got = 0;
    fz_stream *raw = NULL, *decoded = NULL;
    unsigned char* chunk = NULL;
    int ok = 1;
    fz_var(raw);
    fz_var(decoded);
    fz_var(chunk);
    fz_var(got);
    fz_var(ok);
    fz_try(ctx)
    {
        chunk = (unsigned char*)fz_malloc(ctx, 1 << 16);
        raw = fz_open_buffer(ctx, data);
        decoded = jpeg ? fz_open_dctd(ctx, raw, -1, 0, NULL) : fz_open_flated(ctx, raw, 15);
        size_t len;
        while (got <= want && (len = fz_read(ctx, decoded, chunk, 1 << 16)) > 0)
            got += len;
        if (decoded->error)
            ok = 0;
    }
    fz_always(ctx)
    {
        fz_drop_stream(ctx, decoded);
        fz_drop_stream(ctx, raw);
        fz_free(ctx, chunk);
    }
    fz_catch(ctx)
    {
        if (fz_caught(ctx) == FZ_ERROR_ABORT || fz_caught(ctx) == FZ_ERROR_MEMORY)
            fz_rethrow(ctx);
        ok = 0;
    }
    return ok && got == want;
}

#define KEEP(reason) \
    do { \
        set_keep(o, reason); \
        return; \
    } while (0)

/* later (NULL: none) takes the deflate of a lossless repack (see
 * repack_later). */
static void reduce_one(fz_context* ctx, pdf_document* doc, const orvel_image_policy* policy, pdf_obj* obj,
                       const placement* pl, orvel_image_outcome* o, repacks* later)
{
    image_plan plan;
    memset(&plan, 0, sizeof(plan));
    int single_filter = 1;
    plan.enc = encoding_of(ctx, obj, &single_filter);
    int image_mask = pdf_dict_get_bool(ctx, obj, PDF_NAME(ImageMask));
    pdf_obj *mask = pdf_dict_get(ctx, obj, PDF_NAME(Mask));
    plan.smask = pdf_dict_get(ctx, obj, PDF_NAME(SMask));
    if (!pdf_is_stream(ctx, plan.smask))
        plan.smask = NULL;
    int smask_in_data = pdf_dict_get_int(ctx, obj, PDF_NAME(SMaskInData));
    plan.w = pdf_dict_get_int(ctx, obj, PDF_NAME(Width));
    plan.h = pdf_dict_get_int(ctx, obj, PDF_NAME(Height));
    plan.bits = image_mask ? 1 : pdf_dict_get_int(ctx, obj, PDF_NAME(BitsPerComponent));
    if (plan.bits <= 0)
        plan.bits = plan.enc == ENC_JPEG ? 8 : 0;
    pdf_obj *cs = pdf_dict_get(ctx, obj, PDF_NAME(ColorSpace));
    plan.color = image_mask ? COLOR_GRAY : class_of_space(ctx, cs, &plan.indexed, &plan.base_space, 0);
    plan.bilevel = image_mask || (plan.color == COLOR_GRAY && plan.bits == 1 && !plan.indexed);

    o->encoding = encoding_names[plan.enc];
    o->color = plan.bilevel ? "bilevel" : plan.color == COLOR_GRAY ? "gray" : plan.color == COLOR_RGB ? "rgb"
        : plan.color == COLOR_CMYK ? "cmyk" : "other";
    o->indexed = plan.indexed;
    o->bits = plan.bits;
    o->width = plan.w;
    o->height = plan.h;
    o->soft_mask = plan.smask != NULL;
    o->uses = pl->uses;
    o->has_ppi = pl->has_ppi;
    o->ppi_min = pl->has_ppi ? pl->ppi_min : 0;
    o->bytes_before = stream_length(ctx, obj);
    set_keep(o, "");

    /* JPEG 2000 carries its colour space and depth itself when the
     * dictionary leaves them out; MuPDF decodes it (OpenJPEG). */
    int jpx_space = 0;
    if (plan.enc == ENC_JPX && smask_in_data <= 0) {
        if (!probe_jpx(ctx, doc, obj, !cs && !image_mask, &plan, &jpx_space))
            KEEP("unsupportedJpx");
        plan.bilevel = image_mask || (plan.color == COLOR_GRAY && plan.bits == 1 && !plan.indexed);
        o->color = plan.bilevel ? "bilevel" : plan.color == COLOR_GRAY ? "gray" : plan.color == COLOR_RGB ? "rgb"
            : plan.color == COLOR_CMYK ? "cmyk" : "other";
        o->indexed = plan.indexed;
        o->bits = plan.bits;
    }
    if (plan.enc == ENC_JBIG2)
        KEEP("unsupportedJbig2");
    if (plan.enc == ENC_CCITT || plan.enc == ENC_UNKNOWN)
        KEEP("unsupportedFilter");
    if (image_mask)
        KEEP("unsupportedStencilMask");
    if (pdf_is_array(ctx, mask))
        KEEP("unsupportedColorKeyMask");
    if (smask_in_data > 0)
        KEEP("unsupportedSmaskInData");
    if (plan.color == COLOR_OTHER)
        KEEP("unsupportedColor");
    if (plan.w <= 0 || plan.h <= 0 || plan.bits <= 0)
        KEEP("undecodable");
    if (plan.w < policy->min_pixels || plan.h < policy->min_pixels)
        KEEP("tooSmall");
    if (pl->uses == 0 || !pl->has_ppi)
        KEEP("noPlacement");

    double cap = plan.bilevel ? policy->mono_ppi : plan.color == COLOR_GRAY ? policy->gray_ppi : policy->color_ppi;
    double threshold = policy->downsample_threshold > 1 ? policy->downsample_threshold : 1;
    int nw = plan.w, nh = plan.h;
    int smask_w = 0, smask_h = 0, smask_matte = 0;
    if (plan.smask) {
        smask_w = pdf_dict_get_int(ctx, plan.smask, PDF_NAME(Width));
        smask_h = pdf_dict_get_int(ctx, plan.smask, PDF_NAME(Height));
        smask_matte = pdf_dict_get(ctx, plan.smask, PDF_NAME(Matte)) != NULL;
    }
    int smask_follows = plan.smask && smask_w == plan.w && smask_h == plan.h;
    /* A matte needs its mask pixel for pixel; anything else breaks the file's
     * own rule, and the colours could not be recovered. */
    if (smask_matte && !smask_follows)
        KEEP("undecodable");
    int may_resize = !pl->pinned;
    if (may_resize && cap > 0 && pl->ppi_min > cap * threshold) {
        /* A whole factor: each new pixel is the mean of a block of old
         * ones, and a 300 ppi scan becomes 150 ppi rather than 120, which a
         * viewer's own scaling then blurs at its edges (text drawn at 100
         * dpi lost 12 dB of PSNR against it), when that stays within the
         * threshold of the cap; else the next factor, which goes below the
         * cap, when that stays within the threshold under it (a 200 ppi
         * image and a cap of 120 become 100 ppi: at a factor of 0.6 the
         * stripes of a cover turned to moire, 6 dB below the 100 ppi of
         * the strongest level). Only where neither fits is the scale the
         * cap's own. */
        int factor = (int)floor(pl->ppi_min / cap);
        if ((factor < 2 || pl->ppi_min / factor > cap * threshold) && pl->ppi_min / (factor + 1) >= cap / threshold)
            factor++;
        double scale = factor >= 2 && pl->ppi_min / factor <= cap * threshold ? 1.0 / factor : cap / pl->ppi_min;
        nw = (int)floor(plan.w * scale + 0.5);
        nh = (int)floor(plan.h * scale + 0.5);
        if (nw < 1)
            nw = 1;
        if (nh < 1)
            nh = 1;
    }
    int resize = nw < plan.w || nh < plan.h;
    if (!resize)
        nw = plan.w, nh = plan.h;

    int lossless_repack = 0;
    if (!resize) {
        if (plan.enc == ENC_JPEG) {
            if (!policy->recompress_jpeg)
                KEEP("withinResolution");
            int quality = -1;
            if (single_filter) {
                fz_buffer *raw = pdf_load_raw_stream(ctx, obj);
                quality = orvel_estimate_jpeg_quality(raw->data, raw->len);
                fz_drop_buffer(ctx, raw);
            }
            /* Re-encoding a JPEG at about its own quality only loses detail. */
            if (quality >= 0 && quality <= policy->jpeg_quality + 5)
                KEEP("alreadyOptimal");
        } else if (plan.enc != ENC_JPX && !(policy->allow_lossy && !plan.indexed && plan.bits >= 8)) {
            lossless_repack = 1;
        }
    }

    int64_t before = o->bytes_before;
    fz_buffer *image_buf = NULL;
    fz_buffer *smask_buf = NULL;
    pixels px;
    memset(&px, 0, sizeof(px));
    int wrote_jpeg = 0;
    int to_rgb = policy->convert_cmyk_to_rgb && plan.color == COLOR_CMYK && !lossless_repack;
    fz_var(to_rgb);
    int graphics = 0;
    fz_buffer* decoded = NULL;
    fz_var(decoded);
    fz_var(image_buf);
    fz_var(smask_buf);
    fz_var(lossless_repack);
    fz_var(wrote_jpeg);
    fz_var(before);
    fz_var(graphics);
    fz_try(ctx) {
        if (lossless_repack && later) {
            decoded = pdf_load_stream(ctx, obj);
        } else if (lossless_repack) {
            image_buf = repack_lossless(ctx, obj);
        } else {
            float matte[4] = {0, 0, 0, 0};
            if (smask_matte) {
                pdf_obj *m = pdf_dict_get(ctx, plan.smask, PDF_NAME(Matte));
                for (int k = 0; k < 4 && k < pdf_array_len(ctx, m); k++)
                    matte[k] = pdf_array_get_real(ctx, m, k);
                pixels full_mask;
                load_pixels(ctx, doc, plan.smask, smask_w, smask_h, 0, NULL, NULL, &full_mask);
                fz_try(ctx)
                    load_pixels(ctx, doc, obj, nw, nh, to_rgb, matte, &full_mask, &px);
                fz_always(ctx)
                    drop_pixels(ctx, &full_mask);
                fz_catch(ctx)
                    fz_rethrow(ctx);
            } else {
                load_pixels(ctx, doc, obj, nw, nh, to_rgb, NULL, NULL, &px);
            }
            graphics = plan.enc != ENC_JPEG && !plan.bilevel && looks_like_graphics(px.pix)
                && !(px.n >= 3 && looks_photographic(px.pix));
            if (graphics && !resize && plan.enc != ENC_JPX) {
                drop_pixels(ctx, &px);
                lossless_repack = 1;
                to_rgb = 0;
                if (later)
                    decoded = pdf_load_stream(ctx, obj);
                else
                    image_buf = repack_lossless(ctx, obj);
            } else if (plan.bilevel) {
                fz_buffer *packed = pack_bilevel(ctx, px.data, px.w, px.h, px.stride);
                fz_try(ctx)
                    image_buf = orvel_deflate(ctx, packed->data, packed->len);
                fz_always(ctx)
                    fz_drop_buffer(ctx, packed);
                fz_catch(ctx)
                    fz_rethrow(ctx);
            } else if (plan.enc == ENC_JPEG || (policy->allow_lossy && !graphics)) {
                image_buf = orvel_encode_jpeg(ctx, px.data, px.w, px.h, px.n, px.stride, policy->jpeg_quality,
                    policy->chroma_full);
                wrote_jpeg = 1;
            } else {
                size_t row = (size_t)px.w * px.n;
                if ((size_t)px.stride == row) {
                    image_buf = orvel_deflate(ctx, px.data, row * px.h);
                } else {
                    unsigned char *tight = (unsigned char *)fz_malloc(ctx, row * px.h);
                    for (int y = 0; y < px.h; y++)
                        memcpy(tight + row * y, px.data + (size_t)px.stride * y, row);
                    fz_try(ctx)
                        image_buf = orvel_deflate(ctx, tight, row * px.h);
                    fz_always(ctx)
                        fz_free(ctx, tight);
                    fz_catch(ctx)
                        fz_rethrow(ctx);
                }
            }
            if (resize && smask_follows) {
                pixels mp;
                before += stream_length(ctx, plan.smask);
                load_pixels(ctx, doc, plan.smask, nw, nh, 0, NULL, NULL, &mp);
                fz_try(ctx) {
                    if (mp.n != 1)
                        fz_throw(ctx, FZ_ERROR_GENERIC, "soft mask is not grey");
                    unsigned char *tight = (unsigned char *)fz_malloc(ctx, (size_t)nw * nh);
                    for (int y = 0; y < nh; y++)
                        memcpy(tight + (size_t)nw * y, mp.data + (size_t)mp.stride * y, (size_t)nw);
                    fz_try(ctx)
                        smask_buf = orvel_deflate(ctx, tight, (size_t)nw * nh);
                    fz_always(ctx)
                        fz_free(ctx, tight);
                    fz_catch(ctx)
                        fz_rethrow(ctx);
                }
                fz_always(ctx)
                    drop_pixels(ctx, &mp);
                fz_catch(ctx)
                    fz_rethrow(ctx);
            }
        }
    }
    fz_catch(ctx) {
        drop_pixels(ctx, &px);
        fz_drop_buffer(ctx, decoded);
        fz_drop_buffer(ctx, image_buf);
        fz_drop_buffer(ctx, smask_buf);
        if (fz_caught(ctx) == FZ_ERROR_ABORT)
            fz_rethrow(ctx);
        set_keep(o, "undecodable");
        return;
    }
    if (decoded) {
        repack_later(ctx, doc, policy, later, pdf_to_num(ctx, obj), decoded, before, o);
        return;
    }

    /* The space the new picture is labelled with must give its samples:
     * the picture replaces the original only when it decodes to exactly
     * that many. */
    if (!lossless_repack) {
        pdf_obj* label = to_rgb ? PDF_NAME(DeviceRGB)
            : jpx_space         ? (jpx_space == 1       ? PDF_NAME(DeviceGray)
                                       : jpx_space == 3 ? PDF_NAME(DeviceRGB)
                                                        : PDF_NAME(DeviceCMYK))
            : plan.indexed      ? plan.base_space
                                : cs;
        int label_n = space_components(ctx, label);
        int fits = label_n == (plan.bilevel ? 1 : px.n)
            && decodes_to_samples(ctx, image_buf, wrote_jpeg, nw, nh, label_n, plan.bilevel ? 1 : 8)
            && (!smask_buf || decodes_to_samples(ctx, smask_buf, 0, nw, nh, 1, 8));
        if (!fits) {
            drop_pixels(ctx, &px);
            fz_drop_buffer(ctx, image_buf);
            fz_drop_buffer(ctx, smask_buf);
            set_keep(o, "undecodable");
            return;
        }
    }

    int64_t after = (int64_t)image_buf->len + (smask_buf ? (int64_t)smask_buf->len : 0);
    if ((double)after >= (double)before * (1.0 - policy->min_savings)) {
        drop_pixels(ctx, &px);
        fz_drop_buffer(ctx, image_buf);
        fz_drop_buffer(ctx, smask_buf);
        set_keep(o, "belowMinSavings");
        return;
    }

    fz_try(ctx) {
        pdf_update_stream(ctx, doc, obj, image_buf, 1);
        pdf_dict_put(ctx, obj, PDF_NAME(Filter), wrote_jpeg ? PDF_NAME(DCTDecode) : PDF_NAME(FlateDecode));
        pdf_dict_del(ctx, obj, PDF_NAME(DecodeParms));
        if (!lossless_repack) {
            /* The decoded samples already have Decode and the palette applied. */
            pdf_dict_del(ctx, obj, PDF_NAME(Decode));
            pdf_dict_put_int(ctx, obj, PDF_NAME(Width), nw);
            pdf_dict_put_int(ctx, obj, PDF_NAME(Height), nh);
            pdf_dict_put_int(ctx, obj, PDF_NAME(BitsPerComponent), plan.bilevel ? 1 : 8);
            pdf_dict_del(ctx, obj, PDF_NAME(SMaskInData));
            if (to_rgb)
                pdf_dict_put(ctx, obj, PDF_NAME(ColorSpace), PDF_NAME(DeviceRGB));
            else if (jpx_space)
                pdf_dict_put(ctx, obj, PDF_NAME(ColorSpace), jpx_space == 1 ? PDF_NAME(DeviceGray)
                    : jpx_space == 3 ? PDF_NAME(DeviceRGB) : PDF_NAME(DeviceCMYK));
            else if (plan.indexed)
                pdf_dict_put(ctx, obj, PDF_NAME(ColorSpace), plan.base_space);
        }
        if (smask_buf) {
            pdf_update_stream(ctx, doc, plan.smask, smask_buf, 1);
            pdf_dict_put(ctx, plan.smask, PDF_NAME(Filter), PDF_NAME(FlateDecode));
            pdf_dict_del(ctx, plan.smask, PDF_NAME(DecodeParms));
            pdf_dict_del(ctx, plan.smask, PDF_NAME(Decode));
            pdf_dict_put_int(ctx, plan.smask, PDF_NAME(Width), nw);
            pdf_dict_put_int(ctx, plan.smask, PDF_NAME(Height), nh);
            pdf_dict_put_int(ctx, plan.smask, PDF_NAME(BitsPerComponent), 8);
            pdf_dict_put(ctx, plan.smask, PDF_NAME(ColorSpace), PDF_NAME(DeviceGray));
        }
    }
    fz_always(ctx) {
        drop_pixels(ctx, &px);
        fz_drop_buffer(ctx, image_buf);
        fz_drop_buffer(ctx, smask_buf);
    }
    fz_catch(ctx)
        fz_rethrow(ctx);

    o->action = resize ? "downsampled" : "recompressed";
    o->keep_reason = "";
    o->bytes_before = before;
    o->bytes_after = after;
    o->width_after = nw;
    o->height_after = nh;
}

/* Marks image objects and the ones that only serve as another's mask. */
static void mark_image(fz_context *ctx, pdf_document *doc, placement *place, int len, int num)
{
    pdf_obj *ref = pdf_new_indirect(ctx, doc, num, 0);
    fz_try(ctx) {
        if (pdf_is_stream(ctx, ref) && pdf_name_eq(ctx, pdf_dict_get(ctx, ref, PDF_NAME(Subtype)), PDF_NAME(Image))) {
            place[num].is_image = 1;
            pdf_obj *masks[2] = {pdf_dict_get(ctx, ref, PDF_NAME(SMask)), pdf_dict_get(ctx, ref, PDF_NAME(Mask))};
            for (int k = 0; k < 2; k++) {
                int m = pdf_is_indirect(ctx, masks[k]) ? pdf_to_num(ctx, masks[k]) : 0;
                if (m > 0 && m < len)
                    place[m].is_mask = 1;
            }
        }
    }
    fz_always(ctx)
        pdf_drop_obj(ctx, ref);
    fz_catch(ctx) {
        /* A broken object is not an image we can work on. */
    }
}

static void reduce_object(fz_context* ctx, pdf_document* doc, const orvel_image_policy* policy, int num,
                          const placement* pl, orvel_image_outcome* o, repacks* later)
{
    o->object_id = num;
    pdf_obj *ref = pdf_new_indirect(ctx, doc, num, 0);
    fz_try(ctx) reduce_one(ctx, doc, policy, ref, pl, o, later);
    fz_always(ctx)
        pdf_drop_obj(ctx, ref);
    fz_catch(ctx)
        fz_rethrow(ctx);
}

/* Takes the image of key out of the cache with the pixels decoded from it.
 * The image is held across the removal: only the drop of a held reference
 * lets MuPDF reap the decoded pixels, which are cached under the image. */
static void forget_cached_image(fz_context *ctx, pdf_obj *key)
{
    fz_image *image = pdf_find_item(ctx, fz_drop_image_imp, key);
    if (!image)
        return;
    pdf_remove_item(ctx, fz_drop_image_imp, key);
    fz_drop_image(ctx, image);
}

/* The images decoded for one reduction (and its soft mask's) leave the
 * cache: the stream was replaced, or the image is done with. */
static void forget_reduced(fz_context *ctx, pdf_document *doc, int num)
{
    pdf_obj *ref = pdf_new_indirect(ctx, doc, num, 0);
    fz_try(ctx) {
        pdf_obj *smask = pdf_dict_get(ctx, ref, PDF_NAME(SMask));
        if (pdf_is_indirect(ctx, smask))
            forget_cached_image(ctx, smask);
        forget_cached_image(ctx, ref);
    }
    fz_always(ctx)
        pdf_drop_obj(ctx, ref);
    fz_catch(ctx)
        fz_rethrow(ctx);
}

/* MuPDF decodes a JPEG 2000 image as it loads it, and its content
 * interpreter loads each image before it shows it, so one that does not
 * decode stopped the walk of every page (other readers show the page without
 * it). Such an image is marked undecodable and gets stand_in in the cache
 * while the walk runs; the stand-in is held by the caller, so the cache never
 * lets it go. */
static void stand_in_if_undecodable(fz_context *ctx, pdf_document *doc, placement *pl, int num, fz_image *stand_in)
{
    pdf_obj *ref = pdf_new_indirect(ctx, doc, num, 0);
    fz_image *image = NULL;
    int single_filter = 1;
    fz_var(image);
    fz_try(ctx) {
        fz_try(ctx) {
            if (encoding_of(ctx, ref, &single_filter) == ENC_JPX)
                image = pdf_load_image(ctx, doc, ref);
        }
        fz_catch(ctx) {
            int code = fz_caught(ctx);
            if (code == FZ_ERROR_ABORT || code == FZ_ERROR_MEMORY)
                fz_rethrow(ctx);
            pl->undecodable = 1;
        }
        if (pl->undecodable)
            pdf_store_item(ctx, ref, stand_in, fz_image_size(ctx, stand_in));
    }
    fz_always(ctx) {
        fz_drop_image(ctx, image);
        pdf_drop_obj(ctx, ref);
    }
    fz_catch(ctx)
        fz_rethrow(ctx);
}

static void forget_cached_image(fz_context *ctx, pdf_obj *key);

/* The stand-in of object num leaves the cache, so the reduction reads the
 * image itself (and keeps it). Must not throw. */
static void forget_stand_in(fz_context *ctx, pdf_document *doc, int num)
{
    pdf_obj *ref = NULL;
    fz_var(ref);
    fz_try(ctx) {
        ref = pdf_new_indirect(ctx, doc, num, 0);
        forget_cached_image(ctx, ref);
    }
    fz_always(ctx)
        pdf_drop_obj(ctx, ref);
    fz_catch(ctx) {
        /* Only an allocation can fail here; the stand-in then stays. */
    }
}

/* measure_placements; when the walk fails, it is walked again with each
 * undecodable image standing in for itself. A file without one pays
 * nothing for the look. */
static void measure_decodable(fz_context *ctx, pdf_document *doc, placement *place, int len,
    const volatile int *abort_flag)
{
    int failed = 0;
    fz_var(failed);
    fz_try(ctx)
        measure_placements(ctx, doc, place, len, NULL, abort_flag);
    fz_catch(ctx) {
        int code = fz_caught(ctx);
        if (code == FZ_ERROR_ABORT || code == FZ_ERROR_MEMORY)
            fz_rethrow(ctx);
        failed = 1;
    }
    if (!failed)
        return;
    for (int num = 1; num < len; num++) {
        place[num].ppi_min = 0;
        place[num].has_ppi = 0;
        place[num].uses = 0;
        place[num].pinned = 0;
    }
    fz_pixmap *pixel = fz_new_pixmap(ctx, fz_device_gray(ctx), 1, 1, NULL, 0);
    fz_image *stand_in = NULL;
    fz_var(stand_in);
    fz_try(ctx) {
        fz_clear_pixmap_with_value(ctx, pixel, 255);
        stand_in = fz_new_image_from_pixmap(ctx, pixel, NULL);
        for (int num = 1; num < len; num++)
            if (place[num].is_image)
                stand_in_if_undecodable(ctx, doc, &place[num], num, stand_in);
        measure_placements(ctx, doc, place, len, stand_in, abort_flag);
    }
    fz_always(ctx) {
        for (int num = 1; num < len; num++)
            if (place[num].undecodable)
                forget_stand_in(ctx, doc, num);
        fz_drop_image(ctx, stand_in);
        fz_drop_pixmap(ctx, pixel);
    }
    fz_catch(ctx)
        fz_rethrow(ctx);
}

static void reduce_all(fz_context *ctx, pdf_document *doc, const orvel_image_policy *policy,
    const volatile int *abort_flag, placement *place, int len, orvel_image_report *report,
    orvel_image_done_fn *done, void *done_user)
{
    int images = 0;
    for (int num = 1; num < len; num++)
        mark_image(ctx, doc, place, len, num);
    for (int num = 1; num < len; num++)
        images += place[num].is_image;
    if (images == 0)
        return;
    measure_decodable(ctx, doc, place, len, abort_flag);
    report->items = (orvel_image_outcome *)fz_calloc(ctx, (size_t)images, sizeof(orvel_image_outcome));
    /* No image reduced later reads a repacked one (masks are reduced with
     * their image, never as one), so its stream can wait; not where done
     * sets each image aside as soon as it is reduced. */
    repacks later;
    memset(&later, 0, sizeof later);
    fz_try(ctx)
    {
        for (int num = 1; num < len; num++) {
            if (!place[num].is_image || place[num].is_mask)
                continue;
            check_abort(ctx, abort_flag);
            reduce_object(ctx, doc, policy, num, &place[num], &report->items[report->count++], done ? NULL : &later);
            forget_reduced(ctx, doc, num);
            if (done)
                done(ctx, doc, num, done_user);
        }
        repacks_finish(ctx, doc, policy, &later);
    }
    fz_always(ctx) repacks_drop(ctx, &later);
    fz_catch(ctx) fz_rethrow(ctx);
}

void orvel_reduce_images(fz_context *ctx, pdf_document *doc, const orvel_image_policy *policy,
    const volatile int *abort_flag, orvel_image_report *report)
{
    orvel_reduce_images_each(ctx, doc, policy, abort_flag, report, NULL, NULL);
}

void orvel_reduce_images_each(fz_context *ctx, pdf_document *doc, const orvel_image_policy *policy,
    const volatile int *abort_flag, orvel_image_report *report, orvel_image_done_fn *done, void *done_user)
{
    int len = pdf_xref_len(ctx, doc);
    report->items = NULL;
    report->count = 0;
    placement *place = (placement *)fz_calloc(ctx, (size_t)len + 1, sizeof(placement));
    fz_try(ctx)
        reduce_all(ctx, doc, policy, abort_flag, place, len, report, done, done_user);
    fz_always(ctx)
        fz_free(ctx, place);
    fz_catch(ctx) {
        orvel_drop_image_report(ctx, report);
        fz_rethrow(ctx);
    }
}

void orvel_drop_image_report(fz_context *ctx, orvel_image_report *report)
{
    fz_free(ctx, report->items);
    report->items = NULL;
    report->count = 0;
}
