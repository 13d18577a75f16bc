/*
 * Wraps MuPDF jobs for callers that don't use its exceptions: copying streams, saving, opening,
 * counting pages, listing fonts, reporting text and ruled lines, splitting pages and writing DOCX.
 * Nearly all entry points follow one shape: work inside fz_try, release in fz_always, then turn
 * the caught exception into a return code and message through caught(). The exception is
 * orvel_mu_find_encryption, which throws and may replace the document it is given. Jobs that read
 * a PDF by path load it whole into memory, look for an encryption dictionary the file's table
 * missed, and, except for orvel_mu_open_pdf, refuse a document that needs a password.
 */
#include "convert/mu_helpers.h"

#include <math.h>
#include <stdio.h>
#include <string.h>

/* Must be called inside fz_catch, while the exception is still current. A cancelled job returns
   its own code and leaves the error buffer untouched, so callers should read the text only after
   ORVEL_MU_FAILED. */
static int caught(fz_context *ctx, char *error, size_t error_size)
{
    if (fz_caught(ctx) == FZ_ERROR_ABORT)
        return ORVEL_MU_ABORTED;
    /* Messages longer than the buffer are cut to fit and still end in a null byte. */
    snprintf(error, error_size, "%s", fz_caught_message(ctx));
    return ORVEL_MU_FAILED;
}

/* Leaves by exception, so it may only be called where an enclosing fz_try releases what is held. A
   NULL flag means the job can't be cancelled. */
static void check_abort(fz_context *ctx, const volatile int *abort_flag)
{
    /* Relaxed order is enough because the flag carries no other data with it; a change only has to
       be noticed at some later poll. */
    if (abort_flag && __atomic_load_n(abort_flag, __ATOMIC_RELAXED))
        fz_throw(ctx, FZ_ERROR_ABORT, "cancelled");
}

/* Reads source from its present position to its end, polling for cancellation before each 64 KB
   chunk. The stream stays the caller's to drop. A failure or cancellation midway leaves the part
   already written at path. */
int orvel_mu_stream_to_file(fz_context *ctx, fz_stream *source, const char *path, const volatile int *abort_flag,
    char *error, size_t error_size)
{
    fz_output *out = NULL;
    unsigned char *chunk = NULL;
    int rc = ORVEL_MU_OK;
    /* MuPDF's exceptions are longjmps, so a local assigned inside fz_try and read after it needs
       fz_var, or the cleanup could see a stale register copy. */
    fz_var(out);
    fz_var(chunk);
    fz_try(ctx) {
        out = fz_new_output_with_path(ctx, path, 0);
        chunk = (unsigned char *)fz_malloc(ctx, 65536);
        for (;;) {
            check_abort(ctx, abort_flag);
            size_t n = fz_read(ctx, source, chunk, 65536);
            if (n == 0)
                break;
            fz_write_data(ctx, out, chunk, n);
        }
        /* Closing flushes the last buffered bytes and can throw, for example on a full disk. It
           belongs inside the try so that such a failure becomes the return code; dropping alone
           would not report it. */
        fz_close_output(ctx, out);
    }
    fz_always(ctx) {
        fz_drop_output(ctx, out);
        fz_free(ctx, chunk);
    }
    fz_catch(ctx)
        rc = caught(ctx, error, error_size);
    return rc;
}

/* The reverse copy, from a file into an output that is already open. The sink is neither closed
   nor dropped here, so the caller still has to finish it, and after a failure it may hold part of
   the file. */
int orvel_mu_file_to_output(fz_context *ctx, const char *path, fz_output *sink, const volatile int *abort_flag,
    char *error, size_t error_size)
{
    fz_stream *in = NULL;
    unsigned char *chunk = NULL;
    int rc = ORVEL_MU_OK;
    fz_var(in);
    fz_var(chunk);
    fz_try(ctx) {
        in = fz_open_file(ctx, path);
        chunk = (unsigned char *)fz_malloc(ctx, 65536);
        for (;;) {
            check_abort(ctx, abort_flag);
            size_t n = fz_read(ctx, in, chunk, 65536);
            if (n == 0)
                break;
            fz_write_data(ctx, sink, chunk, n);
        }
    }
    fz_always(ctx) {
        fz_drop_stream(ctx, in);
        fz_free(ctx, chunk);
    }
    fz_catch(ctx)
        rc = caught(ctx, error, error_size);
    return rc;
}

int orvel_mu_save_plain(fz_context *ctx, pdf_document *doc, const char *path, char *error, size_t error_size)
{
    int rc = ORVEL_MU_OK;
    fz_try(ctx) {
        pdf_write_options opts = pdf_default_write_options;
        opts.do_compress = 1;
        /* Asks for no encryption in the written file, even when doc was opened from an encrypted
           one. */
        opts.do_encrypt = PDF_ENCRYPT_NONE;
        pdf_save_document(ctx, doc, path, &opts);
    }
    fz_catch(ctx)
        rc = caught(ctx, error, error_size);
    return rc;
}

/* Takes over doc on success: the result is either doc itself or a replacement, with doc already
   dropped. When it throws, doc is untouched and still the caller's. Callers must therefore go on
   with the returned pointer only. */
pdf_document *orvel_mu_find_encryption(fz_context *ctx, pdf_document *doc, const char *password)
{
    /* A document MuPDF opened by rebuilding its table was searched already. */
    pdf_obj *encrypt = pdf_dict_get(ctx, pdf_trailer(ctx, doc), PDF_NAME(Encrypt));
    /* The search runs only when the trailer names an encryption object by reference and that
       reference does not lead to a dictionary, a sign that the file's table points to the wrong
       place. */
    if (doc->crypt || doc->repair_attempted || !pdf_is_indirect(ctx, encrypt) || pdf_is_dict(ctx, encrypt))
        return doc;
    pdf_document *found = NULL;
    fz_var(found);
    fz_try(ctx) {
        /* A second document over the same stream, so the first stays usable as the fallback if the
           rebuild fails or finds nothing. */
        found = pdf_open_document_with_stream(ctx, doc->file);
        if (!found->repair_attempted) {
            /* As MuPDF does when it rebuilds a table on opening: the index of
             * the tables each object is in is cleared before, and after it
             * every object is in the one table left. */
            memset(found->xref_index, 0, sizeof *found->xref_index * (size_t)found->max_xref_len);
            pdf_repair_xref(ctx, found);
            memset(found->xref_index, 0, sizeof *found->xref_index * (size_t)found->max_xref_len);
        }
        pdf_obj *trailer = pdf_trailer(ctx, found);
        if (!found->crypt && pdf_is_dict(ctx, pdf_dict_get(ctx, trailer, PDF_NAME(Encrypt)))) {
            /* The dictionary is read before the document is encrypted, so its
             * strings stay as written, and held while MuPDF lets go of the
             * objects it read so far: read again it would be decrypted, and
             * a save that keeps the encryption would write it spoilt. Every
             * object read from here on is decrypted, those of object streams
             * too. */
            pdf_obj *dict = pdf_resolve_indirect(ctx, pdf_dict_get(ctx, trailer, PDF_NAME(Encrypt)));
            pdf_keep_obj(ctx, dict);
            fz_try(ctx) {
                found->crypt = pdf_new_crypt(ctx, dict, pdf_dict_get(ctx, trailer, PDF_NAME(ID)));
                /* The empty password is tried when none was given or the given one fails. The
                   result is not checked: a document that stays locked is still returned, and the
                   caller has to test for that as open_readable does. */
                if (!password || !*password || !pdf_authenticate_password(ctx, found, password))
                    pdf_authenticate_password(ctx, found, "");
                /* This has to follow the authentication, since object streams can only be unpacked
                   once the decryption key is known. */
                pdf_repair_obj_stms(ctx, found);
                pdf_repair_trailer(ctx, found);
            }
            fz_always(ctx)
                pdf_drop_obj(ctx, dict);
            fz_catch(ctx)
                fz_rethrow(ctx);
        }
        /* The rebuild turned up no encryption dictionary, so it offers nothing over the first
           reading and is discarded. */
        if (!found->crypt) {
            pdf_drop_document(ctx, found);
            found = NULL;
        }
    }
    fz_catch(ctx) {
        pdf_drop_document(ctx, found);
        found = NULL;
        /* Only running out of memory and cancellation go on to the caller; any other failure falls
           back to doc. */
        if (fz_caught(ctx) == FZ_ERROR_MEMORY || fz_caught(ctx) == FZ_ERROR_ABORT)
            fz_rethrow(ctx);
        /* A file the rebuild cannot read is read as MuPDF first read it. */
    }
    if (!found)
        return doc;
    pdf_drop_document(ctx, doc);
    return found;
}

/* Returns a document the caller must drop, possibly still locked by a password. As the whole file
   is in memory, path can be replaced or removed while the document is open. */
static pdf_document *open_pdf_file(fz_context *ctx, const char *path)
{
    fz_buffer *buf = fz_read_file(ctx, path);
    fz_stream *stm = NULL;
    pdf_document *doc = NULL;
    fz_var(stm);
    fz_var(doc);
    fz_try(ctx) {
        stm = fz_open_buffer(ctx, buf);
        doc = pdf_open_document_with_stream(ctx, stm);
        /* If this throws, the assignment doesn't happen and doc still names the first document,
           which the catch below drops once. */
        doc = orvel_mu_find_encryption(ctx, doc, NULL);
    }
    /* The document holds its own reference to the stream, and the stream to the buffer, so these
       drops give up only the local references. */
    fz_always(ctx) {
        fz_drop_stream(ctx, stm);
        fz_drop_buffer(ctx, buf);
    }
    fz_catch(ctx) {
        pdf_drop_document(ctx, doc);
        fz_rethrow(ctx);
    }
    return doc;
}

/* Gives back a document the caller owns, or NULL in *doc on failure. A password is not asked for
   here: a locked document counts as opened, and the caller must authenticate it. */
int orvel_mu_open_pdf(fz_context *ctx, const char *path, pdf_document **doc, char *error, size_t error_size)
{
    int rc = ORVEL_MU_OK;
    *doc = NULL;
    fz_try(ctx)
        *doc = open_pdf_file(ctx, path);
    fz_catch(ctx)
        rc = caught(ctx, error, error_size);
    return rc;
}

/* Accepts unencrypted documents and those the empty password opens; others end in an exception. */
static pdf_document *open_readable(fz_context *ctx, const char *path)
{
    pdf_document *doc = open_pdf_file(ctx, path);
    if (pdf_needs_password(ctx, doc) && !pdf_authenticate_password(ctx, doc, "")) {
        /* No fz_try surrounds this code, so the document has to be dropped before the throw or it
           would leak. */
        pdf_drop_document(ctx, doc);
        fz_throw(ctx, FZ_ERROR_GENERIC, "password required");
    }
    return doc;
}

/* *pages is set only on success. */
int orvel_mu_pdf_pages(fz_context *ctx, const char *path, int *pages, char *error, size_t error_size)
{
    int rc = ORVEL_MU_OK;
    pdf_document *doc = NULL;
    fz_var(doc);
    fz_try(ctx) {
        doc = open_readable(ctx, path);
        *pages = pdf_count_pages(ctx, doc);
    }
    fz_always(ctx)
        pdf_drop_document(ctx, doc);
    fz_catch(ctx)
        rc = caught(ctx, error, error_size);
    return rc;
}

/* Reports the fonts of one resource dictionary, then goes down into the form XObjects it names.
   Names are not made unique: a font shared by several pages or forms is reported once for each
   place, and the callback has to cope with repeats. */
static void fonts_of_resources(fz_context *ctx, pdf_obj *res, void (*font)(void *, const char *), void *user,
    int depth)
{
    /* The mark stops a form whose resources lead back to themselves, and the depth limit stops
       long chains after nine levels, 0 to 8. Depth is tested before marking, so an early return
       never leaves a mark of its own behind. */
    if (!res || depth > 8 || pdf_mark_obj(ctx, res))
        return;
    fz_try(ctx) {
        pdf_obj *fonts = pdf_dict_get(ctx, res, PDF_NAME(Font));
        for (int i = 0; i < pdf_dict_len(ctx, fonts); i++) {
            const char *name = pdf_to_name(ctx, pdf_dict_get(ctx, pdf_dict_get_val(ctx, fonts, i), PDF_NAME(BaseFont)));
            const char *plus = strchr(name, '+');
            /* A subset font carries a six-character tag: in "ABCDEF+Arial" the plus is at offset 6
               and "Arial" is reported. A plus anywhere else, as in "A+B", is part of the name and
               stays. */
            if (plus && plus - name == 6)
                name = plus + 1;
            /* A font without a BaseFont, as Type 3 fonts usually are, yields an empty name and is
               passed over. */
            if (*name)
                font(user, name);
        }
        pdf_obj *xobjs = pdf_dict_get(ctx, res, PDF_NAME(XObject));
        for (int i = 0; i < pdf_dict_len(ctx, xobjs); i++) {
            pdf_obj *x = pdf_dict_get_val(ctx, xobjs, i);
            if (pdf_name_eq(ctx, pdf_dict_get(ctx, x, PDF_NAME(Subtype)), PDF_NAME(Form)))
                fonts_of_resources(ctx, pdf_dict_get(ctx, x, PDF_NAME(Resources)), font, user, depth + 1);
        }
    }
    /* Unmarking also runs after an exception, and it lets the next page that shares this
       dictionary walk it again. */
    fz_always(ctx)
        pdf_unmark_obj(ctx, res);
    fz_catch(ctx)
        fz_rethrow(ctx);
}

/* The name passed to the callback belongs to the document, which is dropped before this returns,
   so a callback that wants to keep it must copy it. */
int orvel_mu_pdf_fonts(fz_context *ctx, const char *path, void (*font)(void *user, const char *name), void *user,
    char *error, size_t error_size)
{
    int rc = ORVEL_MU_OK;
    pdf_document *doc = NULL;
    fz_var(doc);
    fz_try(ctx) {
        doc = open_readable(ctx, path);
        int pages = pdf_count_pages(ctx, doc);
        for (int i = 0; i < pages; i++) {
            pdf_obj *page = pdf_lookup_page_obj(ctx, doc, i);
            /* Resources may sit on a parent node of the page tree instead of on the page, hence
               the inheriting lookup. */
            fonts_of_resources(ctx, pdf_dict_get_inheritable(ctx, page, PDF_NAME(Resources)), font, user, 0);
        }
    }
    fz_always(ctx)
        pdf_drop_document(ctx, doc);
    fz_catch(ctx)
        rc = caught(ctx, error, error_size);
    return rc;
}

/* Calls page_cb once with the page's size, then chr for each character in MuPDF's block and line
   order. Positions are measured from the top left of the page's bounds, so a page whose box
   doesn't start at 0,0 still gives coordinates from 0. */
static void text_of_page(fz_context *ctx, fz_document *doc, int index,
    void (*page_cb)(void *, int, float, float), void (*chr)(void *, const orvel_text_char *), void *user)
{
    fz_page *page = fz_load_page(ctx, doc, index);
    fz_stext_page *text = NULL;
    fz_var(text);
    fz_try(ctx) {
        fz_rect bounds = fz_bound_page(ctx, page);
        page_cb(user, index, bounds.x1 - bounds.x0, bounds.y1 - bounds.y0);
        fz_stext_options opts;
        memset(&opts, 0, sizeof(opts));
        text = fz_new_stext_page_from_page(ctx, page, &opts);
        int line_no = 0;
        for (fz_stext_block *b = text->first_block; b; b = b->next) {
            /* Blocks of other kinds use another member of the union, so reading u.t from them
               would be invalid. */
            if (b->type != FZ_STEXT_BLOCK_TEXT)
                continue;
            /* The line number runs on across the blocks of a page and starts again at 0 on the
               next, so a line is identified by page index and line number together. */
            for (fz_stext_line *l = b->u.t.first_line; l; l = l->next, line_no++) {
                /* True for left-to-right text tilted by less than about 3 degrees (a sine of
                   0.05). Upside-down text has a dir.x near -1 and fails, as does vertical writing. */
                int horizontal = l->wmode == 0 && l->dir.x > 0.99f && l->dir.y < 0.05f && l->dir.y > -0.05f;
                for (fz_stext_char *c = l->first_char; c; c = c->next) {
                    fz_rect r = fz_rect_from_quad(c->quad);
                    /* Lives on the stack for one callback; the receiver must copy what it keeps. */
                    orvel_text_char tc = {index, line_no, c->c, r.x0 - bounds.x0, r.y0 - bounds.y0,
                        r.x1 - bounds.x0, r.y1 - bounds.y0, c->size, horizontal};
                    chr(user, &tc);
                }
            }
        }
    }
    fz_always(ctx) {
        fz_drop_stext_page(ctx, text);
        fz_drop_page(ctx, page);
    }
    fz_catch(ctx)
        fz_rethrow(ctx);
}

/* Cancellation is polled between pages, so characters of earlier pages may have been delivered
   before a cancelled or failed return. */
int orvel_mu_pdf_text(fz_context *ctx, const char *path, void (*page)(void *user, int index, float w, float h),
    void (*chr)(void *user, const orvel_text_char *c), void *user, const volatile int *abort_flag, char *error,
    size_t error_size)
{
    int rc = ORVEL_MU_OK;
    pdf_document *doc = NULL;
    fz_var(doc);
    fz_try(ctx) {
        doc = open_readable(ctx, path);
        int pages = pdf_count_pages(ctx, doc);
        for (int i = 0; i < pages; i++) {
            check_abort(ctx, abort_flag);
            text_of_page(ctx, &doc->super, i, page, chr, user);
        }
    }
    fz_always(ctx)
        pdf_drop_document(ctx, doc);
    fz_catch(ctx)
        rc = caught(ctx, error, error_size);
    return rc;
}

/* The straight edges a page draws across or down it: the stroked segments
 * of its paths and the filled rectangles no thicker than a heavy rule. */
typedef struct {
    /* Must stay the first member: MuPDF passes the device back as fz_device*, and the callbacks
       cast it to ruling_device*. */
    fz_device super;
    void (*rule)(void* user, int page, float x0, float y0, float x1, float y1);
    void* user;
    int page;
    fz_matrix ctm;
    int stroked;
    /* The subpath's first point and the pen's present position, both in path space before ctm is
       applied. */
    fz_point start, at;
    /* Room for a rectangle's four corners and a fifth point, for paths that draw a line back to
       the start instead of closing. */
    fz_point corners[5];
    /* count goes on past the array's five places, which marks the subpath as no rectangle.
       straight is 0 until a moveto and again after a curve. */
    int count, straight;
} ruling_device;

#define RULE_THICKNESS 3.0f

/* Passes on a segment only if it is upright or level on the page, within half a unit, and longer
   than 2 units. The fixed coordinate is that of a and the ends are put in rising order: (10,100)
   to (10.3,40) becomes x 10, y 40 to 100. Slanted and very short segments are dropped. */
static void report_rule(ruling_device* d, fz_point a, fz_point b)
{
    a = fz_transform_point(a, d->ctm);
    b = fz_transform_point(b, d->ctm);
    float dx = b.x - a.x, dy = b.y - a.y;
    if (dx < 0.5f && dx > -0.5f && (dy > 2 || dy < -2))
        d->rule(d->user, d->page, a.x, fz_min(a.y, b.y), a.x, fz_max(a.y, b.y));
    else if (dy < 0.5f && dy > -0.5f && (dx > 2 || dx < -2))
        d->rule(d->user, d->page, fz_min(a.x, b.x), a.y, fz_max(a.x, b.x), a.y);
}

/* A filled subpath that is an upright rectangle thin one way becomes the
 * rule down its middle. */
static void end_fill_subpath(ruling_device* d)
{
    /* Stroked paths were already reported segment by segment. With a count of 0, as before a
       path's first moveto, this also returns. */
    if (d->stroked || !d->straight || d->count < 4 || d->count > 5)
        return;
    fz_rect r = fz_empty_rect;
    for (int i = 0; i < d->count; i++)
        r = fz_include_point_in_rect(r, fz_transform_point(d->corners[i], d->ctm));
    /* Each corner must lie on a side of the box in both directions. A square turned by 45 degrees
       fails: its corner at (5,0) in a box from 0 to 10 touches the top edge but neither side. */
    for (int i = 0; i < 4; i++) {
        fz_point p = fz_transform_point(d->corners[i], d->ctm);
        int onX = fabsf(p.x - r.x0) < 0.5f || fabsf(p.x - r.x1) < 0.5f;
        int onY = fabsf(p.y - r.y0) < 0.5f || fabsf(p.y - r.y1) < 0.5f;
        if (!onX || !onY)
            return;
    }
    float w = r.x1 - r.x0, h = r.y1 - r.y0;
    /* The length test keeps dots and small blocks out. A bar 100 wide and 1 high passes, as 100 >
       3, and is reported at half its height; one 6 wide and 3 high does not, as 6 is not above 7. */
    if (h <= RULE_THICKNESS && w > 2 * h + 1)
        d->rule(d->user, d->page, r.x0, (r.y0 + r.y1) / 2, r.x1, (r.y0 + r.y1) / 2);
    else if (w <= RULE_THICKNESS && h > 2 * w + 1)
        d->rule(d->user, d->page, (r.x0 + r.x1) / 2, r.y0, (r.x0 + r.x1) / 2, r.y1);
}

static void rule_moveto(fz_context* ctx, void* arg, float x, float y)
{
    ruling_device* d = (ruling_device*)arg;
    (void)ctx;
    /* A new subpath ends the one before it, which has to be judged before its corners are
       overwritten. */
    end_fill_subpath(d);
    d->start = d->at = fz_make_point(x, y);
    d->corners[0] = d->at;
    d->count = 1;
    d->straight = 1;
}

static void rule_lineto(fz_context* ctx, void* arg, float x, float y)
{
    ruling_device* d = (ruling_device*)arg;
    (void)ctx;
    fz_point to = fz_make_point(x, y);
    if (d->stroked)
        report_rule(d, d->at, to);
    if (d->count < 5)
        d->corners[d->count] = to;
    /* Counted even when the point wasn't stored, so that a longer polygon isn't taken for a
       rectangle by its first five points. */
    d->count++;
    d->at = to;
}

static void rule_curveto(fz_context* ctx, void* arg, float x1, float y1, float x2, float y2, float x3, float y3)
{
    ruling_device* d = (ruling_device*)arg;
    (void)ctx;
    (void)x1;
    (void)y1;
    (void)x2;
    (void)y2;
    /* Rules the subpath out as a filled rectangle. In a stroked path the curve itself reports
       nothing, but the pen still moves so that the next line starts in the right place. */
    d->straight = 0;
    d->at = fz_make_point(x3, y3);
}

static void rule_closepath(fz_context* ctx, void* arg)
{
    ruling_device* d = (ruling_device*)arg;
    (void)ctx;
    /* A path that already returned to its start has no closing edge left to report. For fills
       nothing is added to count, so four corners and a close remain four. */
    if (d->stroked && (d->at.x != d->start.x || d->at.y != d->start.y))
        report_rule(d, d->at, d->start);
    d->at = d->start;
}

/* Spelled out as separate steps so rectangles meet the same tests as drawn paths: stroked, each
   long enough side becomes a rule, the fourth through the closepath; filled, the four corners are
   judged together. */
static void rule_rectto(fz_context* ctx, void* arg, float x0, float y0, float x1, float y1)
{
    rule_moveto(ctx, arg, x0, y0);
    rule_lineto(ctx, arg, x1, y0);
    rule_lineto(ctx, arg, x1, y1);
    rule_lineto(ctx, arg, x0, y1);
    rule_closepath(ctx, arg);
}

/* MuPDF turns the curve forms left NULL here into plain curveto calls, so they clear straight as
   well. */
static const fz_path_walker rule_walker = {rule_moveto, rule_lineto, rule_curveto, rule_closepath,
                                           NULL,        NULL,        NULL,         rule_rectto};

static void walk_rules(fz_context* ctx, ruling_device* d, const fz_path* path, fz_matrix ctm, int stroked)
{
    d->ctm = ctm;
    d->stroked = stroked;
    d->count = 0;
    d->straight = 0;
    fz_walk_path(ctx, path, &rule_walker, d);
    /* The last subpath has no moveto after it to end it, so it is judged here. */
    end_fill_subpath(d);
}

static void rule_fill_path(fz_context* ctx, fz_device* dev, const fz_path* path, int even_odd, fz_matrix ctm,
                           fz_colorspace* cs, const float* color, float alpha, fz_color_params params)
{
    (void)even_odd;
    (void)cs;
    (void)color;
    (void)params;
    /* Wholly transparent painting draws nothing and gives no rule. The fill's colour plays no
       part. */
    if (alpha > 0)
        walk_rules(ctx, (ruling_device*)dev, path, ctm, 0);
}

static void rule_stroke_path(fz_context* ctx, fz_device* dev, const fz_path* path, const fz_stroke_state* stroke,
                             fz_matrix ctm, fz_colorspace* cs, const float* color, float alpha, fz_color_params params)
{
    (void)stroke;
    (void)cs;
    (void)color;
    (void)params;
    /* The rule follows the middle of the stroke, whatever its line width. */
    if (alpha > 0)
        walk_rules(ctx, (ruling_device*)dev, path, ctm, 1);
}

/* Rules arrive page by page in drawing order, and one drawn twice is reported twice. Cancellation
   is polled between pages. */
int orvel_mu_pdf_rulings(fz_context* ctx, const char* path,
                         void (*rule)(void* user, int page, float x0, float y0, float x1, float y1), void* user,
                         const volatile int* abort_flag, char* error, size_t error_size)
{
    int rc = ORVEL_MU_OK;
    pdf_document* doc = NULL;
    fz_page* page = NULL;
    ruling_device* dev = NULL;
    fz_var(doc);
    fz_var(page);
    fz_var(dev);
    fz_try(ctx)
    {
        doc = open_readable(ctx, path);
        int pages = pdf_count_pages(ctx, doc);
        for (int i = 0; i < pages; i++) {
            check_abort(ctx, abort_flag);
            page = fz_load_page(ctx, &doc->super, i);
            fz_rect bounds = fz_bound_page(ctx, page);
            /* The new device starts zeroed, and MuPDF skips callbacks that are NULL, so text,
               images and shadings pass without effect. */
            dev = fz_new_derived_device(ctx, ruling_device);
            dev->super.fill_path = rule_fill_path;
            dev->super.stroke_path = rule_stroke_path;
            dev->rule = rule;
            dev->user = user;
            dev->page = i;
            /* Measured from the page's top left, as the text is. */
            fz_run_page(ctx, page, &dev->super, fz_translate(-bounds.x0, -bounds.y0), NULL);
            fz_close_device(ctx, &dev->super);
            fz_drop_device(ctx, (fz_device*)dev);
            /* Cleared after the drop, like page below, so that the cleanup doesn't release it a
               second time if a later page throws. */
            dev = NULL;
            fz_drop_page(ctx, page);
            page = NULL;
        }
    }
    fz_always(ctx)
    {
        fz_drop_device(ctx, (fz_device*)dev);
        fz_drop_page(ctx, page);
        pdf_drop_document(ctx, doc);
    }
    fz_catch(ctx) rc = caught(ctx, error, error_size);
    return rc;
}

/* Writes page i to out_paths[i], which must hold count paths. Files finished before a failure or
   cancellation stay on disk for the caller to remove. */
int orvel_mu_split_pages(fz_context *ctx, const char *in_path, const char *const *out_paths, int count,
    const volatile int *abort_flag, char *error, size_t error_size)
{
    int rc = ORVEL_MU_OK;
    pdf_document *doc = NULL;
    pdf_document *one = NULL;
    fz_var(doc);
    fz_var(one);
    fz_try(ctx) {
        doc = open_readable(ctx, in_path);
        /* Checked before anything is written: more pages than paths would leave pages out, and
           fewer would ask for pages that don't exist. */
        if (pdf_count_pages(ctx, doc) != count)
            fz_throw(ctx, FZ_ERROR_GENERIC, "the page count changed while splitting");
        for (int i = 0; i < count; i++) {
            check_abort(ctx, abort_flag);
            one = pdf_create_document(ctx);
            /* The -1 appends to the new, empty document. Grafting copies the objects the page
               refers to, so a font shared by all pages ends up in each file. */
            pdf_graft_page(ctx, one, -1, doc, i);
            pdf_write_options opts = pdf_default_write_options;
            opts.do_compress = 1;
            /* Leaves objects that nothing refers to out of the saved file. */
            opts.do_garbage = 1;
            pdf_save_document(ctx, one, out_paths[i], &opts);
            pdf_drop_document(ctx, one);
            one = NULL;
        }
    }
    fz_always(ctx) {
        pdf_drop_document(ctx, one);
        pdf_drop_document(ctx, doc);
    }
    fz_catch(ctx)
        rc = caught(ctx, error, error_size);
    return rc;
}

int orvel_mu_pdf_to_docx(fz_context *ctx, const char *in_path, const char *out_path, const volatile int *abort_flag,
    char *error, size_t error_size)
{
    int rc = ORVEL_MU_OK;
    pdf_document *doc = NULL;
    fz_document_writer *writer = NULL;
    fz_page *page = NULL;
    fz_var(doc);
    fz_var(writer);
    fz_var(page);
    fz_try(ctx) {
        doc = open_readable(ctx, in_path);
        writer = fz_new_docx_writer(ctx, out_path, "");
        int pages = pdf_count_pages(ctx, doc);
        for (int i = 0; i < pages; i++) {
            check_abort(ctx, abort_flag);
            page = fz_load_page(ctx, &doc->super, i);
            fz_rect bounds = fz_bound_page(ctx, page);
            /* The device belongs to the writer, which finishes it in fz_end_page, so it is not
               dropped here. */
            fz_device *dev = fz_begin_page(ctx, writer, bounds);
            fz_run_page(ctx, page, dev, fz_identity, NULL);
            fz_end_page(ctx, writer);
            fz_drop_page(ctx, page);
            page = NULL;
        }
        /* Closing completes the output and can throw, so it comes before the cleanup. After a
           failure the writer is only dropped, and whatever is at out_path must not be used. */
        fz_close_document_writer(ctx, writer);
    }
    fz_always(ctx) {
        fz_drop_page(ctx, page);
        fz_drop_document_writer(ctx, writer);
        pdf_drop_document(ctx, doc);
    }
    fz_catch(ctx)
        rc = caught(ctx, error, error_size);
    return rc;
}
