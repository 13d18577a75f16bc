/*
 * Editors (a pdf_document opened for changes) and builders (a new document
 * made of image pages).
 */
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "convert/font_subset.h"
#include "convert/pdf_repack.h"
#include "edit_graft_annots.h"
#include "edit_graft_catalog.h"
#include "edit_steps.h"
#include "engine.h"

int op_editor_get_metadata(op_call* call)
{
    fz_context* ctx = call->ctx;
    engine_handle* h;
    if (op_handle_id(call, HANDLE_EDITOR, &h) != 1) return 0;
    int status = 1;
    fz_try(ctx)
    {
        wire_map map;
        wire_answer_success(call->answer, &map);
        wire_map_int(call->answer, &map, "pageCount", pdf_count_pages(ctx, h->doc));
        engine_put_version(ctx, h->doc, call->answer, &map);
        engine_put_info(ctx, h->doc, call->answer, &map, 0);
        wire_answer_finish(call->answer, &map);
    }
    fz_catch(ctx) status = op_fail_caught(call);
    return status;
}

static void put_rect(wire_buffer* answer, wire_map* map, fz_rect r)
{
    float x0 = r.x0 < r.x1 ? r.x0 : r.x1, x1 = r.x0 < r.x1 ? r.x1 : r.x0;
    float y0 = r.y0 < r.y1 ? r.y0 : r.y1, y1 = r.y0 < r.y1 ? r.y1 : r.y0;
    wire_map_double(answer, map, "x", x0);
    wire_map_double(answer, map, "y", y0);
    wire_map_double(answer, map, "width", x1 - x0);
    wire_map_double(answer, map, "height", y1 - y0);
}

int op_editor_page_box(op_call* call, int crop)
{
    fz_context* ctx = call->ctx;
    engine_handle* h;
    if (op_handle_id(call, HANDLE_EDITOR, &h) != 1) return 0;
    int64_t index = -1;
    if (!wire_get_int(call->request, "page", &index)) return op_fail(call, "the request names no page");
    int status = 1;
    fz_try(ctx)
    {
        if (index < 0 || index >= pdf_count_pages(ctx, h->doc))
            fz_throw(ctx, FZ_ERROR_GENERIC, "page %d out of range", (int)index);
        pdf_obj* page = pdf_lookup_page_obj(ctx, h->doc, (int)index);
        wire_map map;
        wire_answer_success(call->answer, &map);
        if (crop) {
            pdf_obj* box = pdf_dict_get_inheritable(ctx, page, PDF_NAME(CropBox));
            int has = pdf_is_array(ctx, box);
            wire_map_bool(call->answer, &map, "has", has);
            if (has) put_rect(call->answer, &map, pdf_to_rect(ctx, box));
        } else {
            pdf_obj* box = pdf_dict_get_inheritable(ctx, page, PDF_NAME(MediaBox));
            fz_rect r = pdf_is_array(ctx, box) ? pdf_to_rect(ctx, box) : fz_make_rect(0, 0, 612, 792);
            put_rect(call->answer, &map, r);
        }
        wire_answer_finish(call->answer, &map);
    }
    fz_catch(ctx) status = op_fail_caught(call);
    return status;
}

/* Saving. MuPDF's deepest garbage collection renumbers and merges objects
 * and on damaged files can lose pages, encryption or the whole document, so
 * a save writes with light collection at most, never recompresses images,
 * and only a save after image reduction tries the deep clean on a copy.
 * Every output is opened again before it reaches the sink: it must have the
 * editor's page count and encryption state, or the save fails and the sink
 * gets nothing. */

/* The collect argument of a save: none, when the document allows, or always. */
enum { SAVE_COLLECT_REQUIRED = 2 };

/* MuPDF's collector recurses once per nesting level; deeper than this it
 * is not asked to walk the file (a plain save needs no walk). */
enum { MAX_MARK_DEPTH = 16384 };
/* The deep clean compares objects pairwise; above this it takes too long. */
enum { MAX_DEEP_CLEAN_OBJECTS = 10000 };

typedef struct save_expect {
    int pages;
    int encrypted;
    const char* password;
    /* A hash of each page's extracted text, when the output must keep the
     * text of an earlier checked output (NULL: not compared). */
    uint64_t* text;
    /* 1: the output's last page must also draw (see draw_last_page). */
    int draw_last;
} save_expect;

enum { TEXT_UNKNOWN = 0 };

/* FNV-1a of the page's extracted text; TEXT_UNKNOWN when it does not
 * extract. */
static uint64_t page_text_hash(fz_context* ctx, pdf_document* doc, int index)
{
    fz_page* page = NULL;
    fz_stext_page* text = NULL;
    fz_buffer* utf8 = NULL;
    uint64_t hash = TEXT_UNKNOWN;
    fz_var(page);
    fz_var(text);
    fz_var(utf8);
    fz_try(ctx)
    {
        page = fz_load_page(ctx, (fz_document*)doc, index);
        text = fz_new_stext_page_from_page(ctx, page, NULL);
        utf8 = fz_new_buffer_from_stext_page(ctx, text);
        unsigned char* data;
        size_t length = fz_buffer_storage(ctx, utf8, &data);
        hash = 1469598103934665603ull;
        for (size_t i = 0; i < length; ++i) hash = (hash ^ data[i]) * 1099511628211ull;
        if (hash == TEXT_UNKNOWN) hash = 1;
    }
    fz_always(ctx)
    {
        fz_drop_buffer(ctx, utf8);
        fz_drop_stext_page(ctx, text);
        fz_drop_page(ctx, page);
    }
    fz_catch(ctx)
    {
        if (fz_caught(ctx) == FZ_ERROR_ABORT || fz_caught(ctx) == FZ_ERROR_MEMORY) fz_rethrow(ctx);
        hash = TEXT_UNKNOWN;
    }
    return hash;
}

/* The text hashes of every page of a written output, read from a document
 * of its own so that nothing extraction adds reaches a later write. */
static uint64_t* text_of_output(fz_context* ctx, engine_job* job, fz_buffer* buffer, const char* password)
{
    pdf_document* doc = NULL;
    uint64_t* hashes = NULL;
    fz_stream* stm = fz_open_buffer(ctx, buffer);
    fz_var(doc);
    fz_var(hashes);
    fz_try(ctx)
    {
        doc = pdf_open_document_with_stream(ctx, stm);
        if (pdf_needs_password(ctx, doc)) pdf_authenticate_password(ctx, doc, password ? password : "");
        int pages = pdf_count_pages(ctx, doc);
        hashes = fz_calloc(ctx, (size_t)pages + 1, sizeof *hashes);
        for (int i = 0; i < pages; ++i) {
            engine_check_abort(ctx, job);
            hashes[i] = page_text_hash(ctx, doc, i);
        }
    }
    fz_always(ctx)
    {
        pdf_drop_document(ctx, doc);
        fz_drop_stream(ctx, stm);
    }
    fz_catch(ctx)
    {
        fz_free(ctx, hashes);
        fz_rethrow(ctx);
    }
    return hashes;
}

typedef struct mark_frame {
    pdf_obj* obj;
    int index;
    int count;
} mark_frame;

/* Follows the references from the trailer in the order MuPDF's collector
 * does, without recursion. 1 when the collector may walk the document: the
 * nesting stays within MAX_MARK_DEPTH and no reference points nowhere (the
 * collector would replace it by null, which on a damaged trailer drops its
 * /Encrypt or /Root). */
static int collectable(fz_context* ctx, engine_job* job, pdf_document* doc)
{
    int length = pdf_xref_len(ctx, doc);
    unsigned char* seen = fz_calloc(ctx, (size_t)length + 1, 1);
    mark_frame* stack = NULL;
    int top = 0, capacity = 0, ok = 1, steps = 0;
    fz_var(seen);
    fz_var(stack);
    fz_var(top);
    fz_try(ctx)
    {
        capacity = 64;
        stack = fz_malloc_array(ctx, capacity, mark_frame);
        pdf_obj* trailer = pdf_trailer(ctx, doc);
        stack[top++] = (mark_frame) { pdf_keep_obj(ctx, trailer), 0, pdf_dict_len(ctx, trailer) };
        while (top > 0 && ok) {
            if ((++steps & 1023) == 0) engine_check_abort(ctx, job);
            mark_frame* frame = &stack[top - 1];
            if (frame->index >= frame->count) {
                pdf_drop_obj(ctx, frame->obj);
                --top;
                continue;
            }
            pdf_obj* child = pdf_is_dict(ctx, frame->obj) ? pdf_dict_get_val(ctx, frame->obj, frame->index)
                                                          : pdf_array_get(ctx, frame->obj, frame->index);
            frame->index++;
            while (child && pdf_is_indirect(ctx, child)) {
                int num = pdf_to_num(ctx, child);
                int now = pdf_xref_len(ctx, doc);
                if (num <= 0 || num >= now) {
                    ok = 0;
                    break;
                }
                if (now > length) {
                    seen = fz_realloc(ctx, seen, (size_t)now + 1);
                    memset(seen + length + 1, 0, (size_t)(now - length));
                    length = now;
                }
                if (seen[num]) {
                    child = NULL;
                    break;
                }
                seen[num] = 1;
                child = pdf_resolve_indirect(ctx, child);
                if (!child || pdf_is_null(ctx, child)) ok = 0;
            }
            if (!ok || !child || !(pdf_is_dict(ctx, child) || pdf_is_array(ctx, child))) continue;
            if (top >= MAX_MARK_DEPTH) {
                ok = 0;
                break;
            }
            if (top == capacity) {
                capacity *= 2;
                stack = fz_realloc_array(ctx, stack, capacity, mark_frame);
            }
            int count = pdf_is_dict(ctx, child) ? pdf_dict_len(ctx, child) : pdf_array_len(ctx, child);
            stack[top++] = (mark_frame) { pdf_keep_obj(ctx, child), 0, count };
        }
    }
    fz_always(ctx)
    {
        while (top > 0) pdf_drop_obj(ctx, stack[--top].obj);
        fz_free(ctx, stack);
        fz_free(ctx, seen);
    }
    fz_catch(ctx)
    {
        if (fz_caught(ctx) == FZ_ERROR_ABORT || engine_job_stopping(job)) fz_rethrow(ctx);
        ok = 0; /* an object that cannot be read: leave the walk to nobody */
    }
    return ok;
}

/* MuPDF's writer throws midway ("index out of bounds") when it compresses a
 * stream whose /DecodeParms array is shorter than its /Filter array; the
 * missing entries mean null, so they are written out. */
static void pad_decode_parms(fz_context* ctx, engine_job* job, pdf_document* doc)
{
    int length = pdf_xref_len(ctx, doc);
    for (int num = 1; num < length; ++num) {
        if ((num & 1023) == 0) engine_check_abort(ctx, job);
        if (!pdf_obj_num_is_stream(ctx, doc, num)) continue;
        pdf_obj* dict = NULL;
        fz_var(dict);
        fz_try(ctx)
        {
            dict = pdf_load_object(ctx, doc, num);
            pdf_obj* filters = pdf_dict_get(ctx, dict, PDF_NAME(Filter));
            pdf_obj* parms = pdf_dict_get(ctx, dict, PDF_NAME(DecodeParms));
            if (pdf_is_array(ctx, filters) && pdf_is_array(ctx, parms))
                while (pdf_array_len(ctx, parms) < pdf_array_len(ctx, filters)) pdf_array_push(ctx, parms, PDF_NULL);
        }
        fz_always(ctx) pdf_drop_obj(ctx, dict);
        fz_catch(ctx)
        {
            if (fz_caught(ctx) == FZ_ERROR_ABORT || fz_caught(ctx) == FZ_ERROR_MEMORY) fz_rethrow(ctx);
            /* An object that cannot be read is written as MuPDF can. */
        }
    }
}

static fz_buffer* write_to_buffer(fz_context* ctx, pdf_document* doc, const pdf_write_options* options)
{
    fz_buffer* buffer = fz_new_buffer(ctx, 64 << 10);
    fz_output* out = NULL;
    fz_var(out);
    fz_try(ctx)
    {
        out = fz_new_output_with_buffer(ctx, buffer);
        pdf_write_document(ctx, doc, out, options);
        fz_close_output(ctx, out);
    }
    fz_always(ctx) fz_drop_output(ctx, out);
    fz_catch(ctx)
    {
        fz_drop_buffer(ctx, buffer);
        fz_rethrow(ctx);
    }
    return buffer;
}

/* Opens a written file again and checks it against expect; throws with a
 * text that says what differs. Returns the opened document. */
static pdf_document* reopen_checked(fz_context* ctx, fz_buffer* buffer, const save_expect* expect)
{
    pdf_document* doc = NULL;
    fz_var(doc);
    fz_stream* stm = fz_open_buffer(ctx, buffer);
    fz_try(ctx) doc = pdf_open_document_with_stream(ctx, stm);
    fz_always(ctx) fz_drop_stream(ctx, stm);
    fz_catch(ctx)
    {
        if (fz_caught(ctx) == FZ_ERROR_ABORT || fz_caught(ctx) == FZ_ERROR_MEMORY) fz_rethrow(ctx);
        /* Copied first: the new message is written where the caught one is. */
        char why[256];
        fz_strlcpy(why, fz_caught_message(ctx), sizeof why);
        fz_throw(ctx, FZ_ERROR_GENERIC, "the saved document does not open again (%s)", why);
    }
    fz_try(ctx)
    {
        int encrypted = doc->crypt != NULL;
        if (encrypted != expect->encrypted)
            fz_throw(ctx, FZ_ERROR_GENERIC,
                encrypted ? "the saved document came out encrypted" : "the saved document lost its encryption");
        if (pdf_needs_password(ctx, doc)
            && !pdf_authenticate_password(ctx, doc, expect->password ? expect->password : ""))
            fz_throw(ctx, FZ_ERROR_GENERIC, "the saved document does not open with its password");
        int pages = pdf_count_pages(ctx, doc);
        if (pages != expect->pages)
            fz_throw(ctx, FZ_ERROR_GENERIC, "the saved document has %d pages instead of %d", pages, expect->pages);
        for (int i = 0; expect->text && i < pages; ++i) {
            if (expect->text[i] == TEXT_UNKNOWN) continue;
            if (page_text_hash(ctx, doc, i) != expect->text[i])
                fz_throw(ctx, FZ_ERROR_GENERIC, "the text of page %d changed in the saved document", i + 1);
        }
    }
    fz_catch(ctx)
    {
        pdf_drop_document(ctx, doc);
        fz_rethrow(ctx);
    }
    return doc;
}

/* Draws the last page of a written document as small as the application's
 * own check of a written file does (at most 32 by 48 pixels), so that check
 * can rely on this one: the page's content and images must decode. */
static void draw_last_page(fz_context* ctx, engine_job* job, pdf_document* doc)
{
    fz_page* page = NULL;
    fz_pixmap* pix = NULL;
    fz_device* dev = NULL;
    fz_var(page);
    fz_var(pix);
    fz_var(dev);
    fz_try(ctx)
    {
        page = fz_load_page(ctx, (fz_document*)doc, pdf_count_pages(ctx, doc) - 1);
        fz_rect bounds = fz_bound_page(ctx, page);
        float w = bounds.x1 - bounds.x0, h = bounds.y1 - bounds.y0;
        if (w <= 0 || h <= 0) fz_throw(ctx, FZ_ERROR_GENERIC, "it has no area");
        /* The page fitted into a 32 by 48 pixmap from its top-left corner. */
        float scale = fminf(32 / w, 48 / h);
        fz_matrix ctm = fz_pre_translate(fz_scale(scale, scale), -bounds.x0, -bounds.y0);
        pix = fz_new_pixmap(ctx, fz_device_rgb(ctx), 32, 48, NULL, 0);
        fz_clear_pixmap_with_value(ctx, pix, 255);
        dev = fz_new_draw_device(ctx, ctm, pix);
        engine_run_page(ctx, job, page, dev);
    }
    fz_always(ctx)
    {
        fz_drop_device(ctx, dev);
        fz_drop_pixmap(ctx, pix);
        fz_drop_page(ctx, page);
    }
    fz_catch(ctx)
    {
        if (fz_caught(ctx) == FZ_ERROR_ABORT || fz_caught(ctx) == FZ_ERROR_MEMORY || engine_job_stopping(job))
            fz_rethrow(ctx);
        char why[256];
        fz_strlcpy(why, engine_caught_text(ctx, job), sizeof why);
        fz_throw(ctx, FZ_ERROR_GENERIC, "the last page of the saved document does not draw (%s)", why);
    }
}

/* Writes doc with options, with light collection when asked and safe, and
 * checks the output; a collected output that fails the check is written
 * again without collection. Returns the output; *reopened (when given)
 * receives the output opened again. */
static fz_buffer* checked_write(fz_context* ctx, engine_job* job, pdf_document* doc, pdf_write_options options,
    int collect, const save_expect* expect, pdf_document** reopened)
{
    if (options.do_compress || options.do_compress_fonts) pad_decode_parms(ctx, job, doc);
    /* A required collection (objects that must not reach the output, such as
     * the pages a redaction replaced) fails the save rather than write them. */
    int required = collect == SAVE_COLLECT_REQUIRED;
    options.do_garbage = collect && collectable(ctx, job, doc) ? 1 : 0;
    if (required && !options.do_garbage) fz_throw(ctx, FZ_ERROR_GENERIC, "unused objects cannot be removed from this document");
    for (;;) {
        engine_check_abort(ctx, job);
        fz_buffer* buffer = NULL;
        pdf_document* copy = NULL;
        int retry = 0, written = 0;
        fz_var(buffer);
        fz_var(copy);
        fz_var(retry);
        fz_var(written);
        fz_try(ctx)
        {
            buffer = write_to_buffer(ctx, doc, &options);
            written = 1;
            copy = reopen_checked(ctx, buffer, expect);
            if (expect->draw_last) draw_last_page(ctx, job, copy);
        }
        fz_catch(ctx)
        {
            pdf_drop_document(ctx, copy);
            copy = NULL;
            fz_drop_buffer(ctx, buffer);
            buffer = NULL;
            int code = fz_caught(ctx);
            if (code == FZ_ERROR_ABORT || code == FZ_ERROR_MEMORY || engine_job_stopping(job)) fz_rethrow(ctx);
            /* Only a collected output that failed its check is tried again: a
             * write that threw may have left the document half changed. */
            if (!options.do_garbage || !written || required) fz_rethrow(ctx);
            options.do_garbage = 0;
            retry = 1;
        }
        if (retry) continue;
        if (reopened) *reopened = copy;
        else pdf_drop_document(ctx, copy);
        return buffer;
    }
}

static size_t buffer_length(fz_context* ctx, fz_buffer* buffer)
{
    unsigned char* data;
    return fz_buffer_storage(ctx, buffer, &data);
}

/* Keeps candidate when it passes the check and is smaller than best; either
 * way one of the two is dropped and the other returned. */
static fz_buffer* keep_smaller(fz_context* ctx, engine_job* job, fz_buffer* best, fz_buffer* candidate,
    const save_expect* expect)
{
    if (!candidate) return best;
    int ok = buffer_length(ctx, candidate) < buffer_length(ctx, best);
    fz_try(ctx) if (ok) pdf_drop_document(ctx, reopen_checked(ctx, candidate, expect));
    fz_catch(ctx)
    {
        if (fz_caught(ctx) == FZ_ERROR_ABORT || fz_caught(ctx) == FZ_ERROR_MEMORY || engine_job_stopping(job)) {
            fz_drop_buffer(ctx, candidate);
            fz_rethrow(ctx);
        }
        ok = 0;
    }
    if (!ok) {
        fz_drop_buffer(ctx, candidate);
        return best;
    }
    fz_drop_buffer(ctx, best);
    return candidate;
}

/* The deep clean of a compressing save: the checked output opened again
 * (copy) gets its embedded fonts subset (see convert/font_subset.h) and is
 * written with full collection, renumbering and merging of duplicate
 * streams where the file is small enough for that, else with light
 * collection. The smaller of the outputs that pass the check is kept. */
static fz_buffer* deep_clean(fz_context* ctx, engine_job* job, pdf_document* copy, fz_buffer* plain,
    const pdf_write_options* base, const save_expect* expect)
{
    if (!collectable(ctx, job, copy)) return plain;
    int subset = orvel_subset_fonts(ctx, copy, &job->cookie.abort);
    int merge = pdf_xref_len(ctx, copy) <= MAX_DEEP_CLEAN_OBJECTS;
    if (!subset && !merge) return plain;
    pdf_write_options options = *base;
    options.do_garbage = merge ? 3 : 1;
    options.do_compress_images = base->do_compress;
    /* The copy already carries the output's encryption. */
    options.do_encrypt = PDF_ENCRYPT_KEEP;
    fz_buffer* cleaned = NULL;
    fz_var(cleaned);
    fz_try(ctx) cleaned = write_to_buffer(ctx, copy, &options);
    fz_catch(ctx)
    {
        if (fz_caught(ctx) == FZ_ERROR_ABORT || engine_job_stopping(job)) fz_rethrow(ctx);
        return plain;
    }
    return keep_smaller(ctx, job, plain, cleaned, expect);
}

/* The qpdf pass (see convert/pdf_repack.h): object streams always, Flate
 * at its best level on compressing saves. */
static fz_buffer* repack(fz_context* ctx, engine_job* job, fz_buffer* best, int recompress,
    const save_expect* expect)
{
    engine_check_abort(ctx, job);
    unsigned char* data;
    size_t length = fz_buffer_storage(ctx, best, &data);
    size_t packed_length = 0;
    unsigned char* packed = orvel_repack_pdf(data, length, expect->password, recompress, &packed_length);
    if (!packed) return best;
    fz_buffer* candidate = NULL;
    fz_try(ctx) candidate = fz_new_buffer_from_copied_data(ctx, packed, packed_length);
    fz_always(ctx) free(packed);
    fz_catch(ctx) fz_rethrow(ctx);
    return keep_smaller(ctx, job, best, candidate, expect);
}

/* 1 when the document keeps objects in object streams. */
static int uses_object_streams(fz_context* ctx, pdf_document* doc)
{
    int length = pdf_xref_len(ctx, doc);
    for (int num = 1; num < length; ++num) {
        pdf_xref_entry* entry = pdf_get_xref_entry_no_null(ctx, doc, num);
        if (entry && entry->type == 'o') return 1;
    }
    return 0;
}

/* Hands a checked output to the job's first sink. */
static void commit_to_sink(fz_context* ctx, engine_job* job, fz_buffer* buffer)
{
    engine_sink sink;
    if (engine_sink_init(job, 0, &sink) != 0) fz_throw(ctx, FZ_ERROR_GENERIC, "the request has no sink");
    fz_output* out = engine_sink_output(ctx, &sink);
    fz_try(ctx)
    {
        unsigned char* data;
        size_t length = fz_buffer_storage(ctx, buffer, &data);
        fz_write_data(ctx, out, data, length);
        fz_close_output(ctx, out);
    }
    fz_always(ctx) fz_drop_output(ctx, out);
    fz_catch(ctx) fz_rethrow(ctx);
}

/* Saves doc to the job's sink: checked, deep-cleaned when asked, and
 * packed into object streams when deep or when the input had them; every
 * step after the first write must keep the text of that first output. */
static void save_to_sink(fz_context* ctx, engine_job* job, pdf_document* doc, const pdf_write_options* options,
    int collect, int deep, const save_expect* expect)
{
    fz_buffer* buffer = NULL;
    pdf_document* copy = NULL;
    save_expect checked = *expect;
    int pack = deep || uses_object_streams(ctx, doc);
    fz_var(buffer);
    fz_var(copy);
    fz_var(checked);
    fz_try(ctx)
    {
        buffer = checked_write(ctx, job, doc, *options, collect, expect, deep ? &copy : NULL);
        if (pack) checked.text = text_of_output(ctx, job, buffer, expect->password);
        if (deep) buffer = deep_clean(ctx, job, copy, buffer, options, &checked);
        if (pack) buffer = repack(ctx, job, buffer, deep, &checked);
        engine_check_abort(ctx, job);
        commit_to_sink(ctx, job, buffer);
    }
    fz_always(ctx)
    {
        fz_free(ctx, checked.text);
        pdf_drop_document(ctx, copy);
        fz_drop_buffer(ctx, buffer);
    }
    fz_catch(ctx) fz_rethrow(ctx);
}

/* Options of a save: compression of streams that have none, fonts
 * included, but images left as they are. */
static pdf_write_options save_options(int compress)
{
    pdf_write_options options = pdf_default_write_options;
    options.do_incremental = 0;
    options.do_compress = compress;
    options.do_compress_fonts = compress;
    options.do_compress_images = 0;
    options.do_garbage = 0;
    options.do_encrypt = PDF_ENCRYPT_NONE;
    return options;
}

/* Saves a document the engine made itself (builders, extracted pages);
 * draw_last: the output's last page must draw, too. */
static void save_new_document(fz_context* ctx, engine_job* job, pdf_document* doc, int draw_last)
{
    pdf_write_options options = save_options(1);
    save_expect expect = { pdf_count_pages(ctx, doc), 0, NULL, NULL, draw_last };
    save_to_sink(ctx, job, doc, &options, 1, 0, &expect);
}

static int copy_password(op_call* call, const char* key, char* out, size_t size)
{
    const char* s = NULL;
    uint32_t n = 0;
    out[0] = 0;
    if (!wire_get_string(call->request, key, &s, &n)) return 1;
    if (n >= size) return 0;
    memcpy(out, s, n);
    out[n] = 0;
    return 1;
}

int op_editor_save(op_call* call)
{
    fz_context* ctx = call->ctx;
    engine_handle* h;
    if (op_handle_id(call, HANDLE_EDITOR, &h) != 1) return 0;
    const wire_request* r = call->request;
    int64_t mode = 0, encrypt_mode = 0, algorithm = 0, permissions = -1;
    int compress = 1, garbage = 1;
    wire_get_int(r, "saveMode", &mode);
    if (mode != 0) return op_fail(call, "unsupported save mode");
    wire_get_bool(r, "compress", &compress);
    wire_get_bool(r, "garbageCollect", &garbage);
    int required = 0;
    wire_get_bool(r, "garbageRequired", &required);
    if (garbage && required) garbage = SAVE_COLLECT_REQUIRED;
    wire_get_int(r, "encryptMode", &encrypt_mode);
    wire_get_int(r, "encryptAlgo", &algorithm);
    wire_get_int(r, "encryptPermissions", &permissions);

    pdf_write_options options = save_options(compress);
    if (encrypt_mode == 0) {
        /* Re-uses the file key and the original encryption dictionary, so the
         * output opens exactly as the input did. */
        options.do_encrypt = PDF_ENCRYPT_KEEP;
    } else if (encrypt_mode == 1) {
        options.do_encrypt = PDF_ENCRYPT_NONE;
    } else if (encrypt_mode == 2) {
        static const int methods[5] = { 0, PDF_ENCRYPT_RC4_40, PDF_ENCRYPT_RC4_128, PDF_ENCRYPT_AES_128,
            PDF_ENCRYPT_AES_256 };
        if (algorithm < 1 || algorithm > 4) return op_fail(call, "unknown encryption algorithm");
        options.do_encrypt = methods[algorithm];
        options.permissions = (int)permissions;
        if (!copy_password(call, "encryptUserPw", options.upwd_utf8, sizeof options.upwd_utf8)
            || !copy_password(call, "encryptOwnerPw", options.opwd_utf8, sizeof options.opwd_utf8))
            return op_fail(call, "the password is too long (at most 127 bytes)");
    } else {
        return op_fail(call, "unknown encryption mode");
    }

    /* PDF/A forbids encryption; the bridge asks to re-encrypt an input that
     * was encrypted, which would undo the conversion. */
    if (h->pdfa) options.do_encrypt = PDF_ENCRYPT_NONE;

    save_expect expect = { 0, 0, h->password, NULL, 0 };
    if (options.do_encrypt == PDF_ENCRYPT_KEEP) {
        expect.encrypted = h->doc->crypt != NULL;
    } else if (options.do_encrypt != PDF_ENCRYPT_NONE) {
        expect.encrypted = 1;
        expect.password = options.opwd_utf8[0] ? options.opwd_utf8 : options.upwd_utf8;
    }

    engine_handle_forget_drawn(h);
    int status = 1;
    fz_try(ctx)
    {
        expect.pages = pdf_count_pages(ctx, h->doc);
        save_to_sink(ctx, call->job, h->doc, &options, garbage, h->compact, &expect);
    }
    fz_catch(ctx) status = op_fail_caught(call);
    if (status != 1) return status;
    return op_empty_success(call);
}

static int has_fields(fz_context* ctx, pdf_document* doc)
{
    return pdf_array_len(ctx, pdf_dict_getp(ctx, pdf_trailer(ctx, doc), "Root/AcroForm/Fields")) > 0;
}

/* Maps page numbers to page objects for the pages a copy looks up: without
 * the map each lookup walks the page tree from its root, which makes copying
 * pages of a long flat tree quadratic. A tree that cannot be mapped is
 * walked as before. Returns 1 when the map is loaded (to be dropped). */
static int load_page_map(fz_context* ctx, engine_job* job, pdf_document* doc)
{
    int loaded = 0;
    fz_var(loaded);
    fz_try(ctx)
    {
        pdf_load_page_tree(ctx, doc);
        loaded = 1;
    }
    fz_catch(ctx)
    {
        if (fz_caught(ctx) == FZ_ERROR_ABORT || fz_caught(ctx) == FZ_ERROR_MEMORY || engine_job_stopping(job))
            fz_rethrow(ctx);
    }
    return loaded;
}

/* Most appearances of one source a merge takes in one request. */
enum { MAX_MERGE_COPIES = 10000 };

/* A merge grafts the source's pages with one map, so what its pages share
 * (images, fonts, forms) is copied once. A source named several times in a
 * row ("copies") is grafted once and its pages then repeated: the repeats
 * share the grafted contents and resources, as the same file read again
 * would only duplicate them. */
int op_editor_merge_from(op_call* call)
{
    fz_context* ctx = call->ctx;
    engine_handle* h;
    if (op_handle_id(call, HANDLE_EDITOR, &h) != 1) return 0;
    int64_t copies = 1;
    if (wire_get_int(call->request, "copies", &copies) && (copies < 1 || copies > MAX_MERGE_COPIES))
        return op_fail(call, "the number of copies is out of range");
    pdf_document* source = NULL;
    pdf_graft_map* map = NULL;
    int status = 1;
    int mapped = 0;
    fz_var(source);
    fz_var(map);
    fz_var(mapped);
    fz_try(ctx)
    {
        source = engine_open_pdf(ctx, call->job, 0, NULL, NULL);
        mapped = load_page_map(ctx, call->job, source);
        int pages = pdf_count_pages(ctx, source);
        int first = pdf_count_pages(ctx, h->doc);
        /* Form fields are not shared between copies: each copy's fields
         * get their own values (and names), so each copy is grafted. */
        int grafts = has_fields(ctx, source) ? (int)copies : 1;
        for (int g = 0; g < grafts; ++g) {
            map = pdf_new_graft_map(ctx, h->doc);
            for (int i = 0; i < pages; ++i) {
                engine_check_abort(ctx, call->job);
                pdf_graft_mapped_page(ctx, map, -1, source, i);
            }
            /* A taken field name gets a suffix: two fields of one name would share one value. */
            edit_graft_annotations(ctx, call->job, map, source, NULL, pages, h->doc, first + g * pages, 1);
            /* Outline entries and names point at the first copy. */
            if (g == 0) edit_graft_catalog(ctx, call->job, map, source, NULL, pages, h->doc, first);
            pdf_drop_graft_map(ctx, map);
            map = NULL;
        }
        edit_repeat_pages(ctx, call->job, h->doc, first, pages, (int)copies - grafts);
    }
    fz_always(ctx)
    {
        /* The source channel is not kept: nothing may read it after this. */
        pdf_drop_graft_map(ctx, map);
        if (mapped) pdf_drop_page_tree(ctx, source);
        pdf_drop_document(ctx, source);
    }
    fz_catch(ctx) status = op_fail_caught(call);
    if (status != 1) return status;
    return op_empty_success(call);
}

int op_editor_extract_pages(op_call* call)
{
    fz_context* ctx = call->ctx;
    engine_handle* h;
    if (op_handle_id(call, HANDLE_EDITOR, &h) != 1) return 0;
    const uint8_t* pages = NULL;
    uint32_t count = 0;
    if (!wire_get_int_list(call->request, "pages", &pages, &count)) return op_fail(call, "the request names no pages");
    pdf_document* out = NULL;
    pdf_graft_map* map = NULL;
    int* order = NULL;
    int status = 1;
    int mapped = 0;
    fz_var(out);
    fz_var(map);
    fz_var(order);
    fz_var(mapped);
    fz_try(ctx)
    {
        int total = pdf_count_pages(ctx, h->doc);
        order = fz_malloc_array(ctx, count > 0 ? count : 1, int);
        for (uint32_t i = 0; i < count; ++i) {
            order[i] = wire_int_list_at(pages, i);
            if (order[i] < 0 || order[i] >= total) fz_throw(ctx, FZ_ERROR_GENERIC, "page %d out of range", order[i]);
        }
        mapped = load_page_map(ctx, call->job, h->doc);
        out = pdf_create_document(ctx);
        map = pdf_new_graft_map(ctx, out);
        for (uint32_t i = 0; i < count; ++i) {
            engine_check_abort(ctx, call->job);
            pdf_graft_mapped_page(ctx, map, -1, h->doc, order[i]);
        }
        edit_graft_annotations(ctx, call->job, map, h->doc, order, (int)count, out, 0, 0);
        edit_graft_catalog(ctx, call->job, map, h->doc, order, (int)count, out, 0);
        pdf_drop_graft_map(ctx, map);
        map = NULL;
        /* The output is checked in full here (pages and the last page
         * drawn), so the application can take it as verified. */
        save_new_document(ctx, call->job, out, 1);
    }
    fz_always(ctx)
    {
        if (mapped) pdf_drop_page_tree(ctx, h->doc);
        fz_free(ctx, order);
        pdf_drop_graft_map(ctx, map);
        pdf_drop_document(ctx, out);
    }
    fz_catch(ctx) status = op_fail_caught(call);
    if (status != 1) return status;
    return op_empty_success(call);
}

int op_builder_create(op_call* call)
{
    fz_context* ctx = call->ctx;
    int32_t id = engine_handle_add(call->lane, HANDLE_BUILDER, NULL);
    if (!id) return op_fail(call, "out of memory");
    engine_handle* h = &call->lane->handles[id - 1];
    int status = 1;
    fz_try(ctx)
    {
        h->doc = pdf_create_document(ctx);
        wire_map map;
        wire_answer_success(call->answer, &map);
        wire_map_int32(call->answer, &map, "handleId", id);
        wire_answer_finish(call->answer, &map);
    }
    fz_catch(ctx)
    {
        h->kind = 0;
        status = op_fail_caught(call);
    }
    return status;
}

/* Adds the open page to the document. */
static void finish_page(fz_context* ctx, engine_handle* h)
{
    builder_page* page = &h->page;
    if (!page->open) return;
    pdf_obj* obj = NULL;
    fz_var(obj);
    fz_try(ctx)
    {
        obj = pdf_add_page(ctx, h->doc, fz_make_rect(0, 0, page->width, page->height), 0, page->resources,
            page->contents);
        pdf_insert_page(ctx, h->doc, -1, obj);
    }
    fz_always(ctx)
    {
        pdf_drop_obj(ctx, obj);
        pdf_drop_obj(ctx, page->xobjects);
        pdf_drop_obj(ctx, page->resources);
        fz_drop_buffer(ctx, page->contents);
        memset(page, 0, sizeof *page);
    }
    fz_catch(ctx) fz_rethrow(ctx);
}

int op_builder_add_page(op_call* call)
{
    fz_context* ctx = call->ctx;
    engine_handle* h;
    if (op_handle_id(call, HANDLE_BUILDER, &h) != 1) return 0;
    double width = 0, height = 0;
    wire_get_number(call->request, "width", &width);
    wire_get_number(call->request, "height", &height);
    if (!(width >= 1 && height >= 1 && width <= 14400 && height <= 14400))
        return op_fail(call, "invalid page size");
    int status = 1;
    fz_try(ctx)
    {
        /* A page left open is finished first, so no image is lost. */
        finish_page(ctx, h);
        builder_page* page = &h->page;
        page->width = (float)width;
        page->height = (float)height;
        page->resources = pdf_new_dict(ctx, h->doc, 1);
        page->xobjects = pdf_new_dict(ctx, h->doc, 4);
        pdf_dict_put(ctx, page->resources, PDF_NAME(XObject), page->xobjects);
        page->contents = fz_new_buffer(ctx, 256);
        page->open = 1;
    }
    fz_catch(ctx)
    {
        pdf_drop_obj(ctx, h->page.xobjects);
        pdf_drop_obj(ctx, h->page.resources);
        fz_drop_buffer(ctx, h->page.contents);
        memset(&h->page, 0, sizeof h->page);
        status = op_fail_caught(call);
    }
    if (status != 1) return status;
    return op_empty_success(call);
}

enum { MAX_IMAGE_SOURCE = 512 << 20 };

int op_builder_page_op(op_call* call)
{
    fz_context* ctx = call->ctx;
    engine_handle* h;
    if (op_handle_id(call, HANDLE_BUILDER, &h) != 1) return 0;
    const char* op;
    uint32_t op_length;
    if (!wire_get_string(call->request, "pageOp", &op, &op_length) || op_length != 5 || memcmp(op, "image", 5) != 0)
        return op_fail(call, "unsupported page operation");
    if (!h->page.open) return op_fail(call, "no page is being built");
    double x = 0, y = 0, w = 0, hgt = 0;
    wire_get_number(call->request, "x", &x);
    wire_get_number(call->request, "y", &y);
    wire_get_number(call->request, "width", &w);
    wire_get_number(call->request, "height", &hgt);
    if (call->job->source_count < 1 || !call->job->source_lengths) return op_fail(call, "the request has no source");
    if (call->job->source_lengths[0] > MAX_IMAGE_SOURCE) return op_fail(call, "the image is too large");

    fz_stream* stm = NULL;
    fz_buffer* bytes = NULL;
    fz_image* image = NULL;
    pdf_obj* ref = NULL;
    int status = 1;
    fz_var(stm);
    fz_var(bytes);
    fz_var(image);
    fz_var(ref);
    fz_try(ctx)
    {
        stm = engine_open_source(ctx, call->job, 0);
        bytes = fz_read_all(ctx, stm, (size_t)call->job->source_lengths[0]);
        fz_drop_stream(ctx, stm);
        stm = NULL;
        engine_check_abort(ctx, call->job);
        if (call->job->io_error) fz_throw(ctx, FZ_ERROR_GENERIC, "%s", call->job->io_error);
        /* JPEG data stays compressed as it is. */
        image = fz_new_image_from_buffer(ctx, bytes);
        ref = pdf_add_image(ctx, h->doc, image);
        char name[32];
        snprintf(name, sizeof name, "Im%d", ++h->image_counter);
        pdf_dict_puts(ctx, h->page.xobjects, name, ref);
        fz_append_printf(ctx, h->page.contents, "q %g 0 0 %g %g %g cm /%s Do Q\n", (float)w, (float)hgt, (float)x,
            (float)y, name);
    }
    fz_always(ctx)
    {
        pdf_drop_obj(ctx, ref);
        fz_drop_image(ctx, image);
        fz_drop_buffer(ctx, bytes);
        fz_drop_stream(ctx, stm);
    }
    fz_catch(ctx) status = op_fail_caught(call);
    if (status != 1) return status;
    return op_empty_success(call);
}

int op_builder_page_done(op_call* call)
{
    fz_context* ctx = call->ctx;
    engine_handle* h;
    if (op_handle_id(call, HANDLE_BUILDER, &h) != 1) return 0;
    if (!h->page.open) return op_fail(call, "no page is being built");
    int status = 1;
    fz_try(ctx) finish_page(ctx, h);
    fz_catch(ctx) status = op_fail_caught(call);
    if (status != 1) return status;
    return op_empty_success(call);
}

int op_builder_save(op_call* call)
{
    fz_context* ctx = call->ctx;
    engine_handle* h;
    if (op_handle_id(call, HANDLE_BUILDER, &h) != 1) return 0;
    int status = 1;
    fz_try(ctx)
    {
        finish_page(ctx, h);
        save_new_document(ctx, call->job, h->doc, 0);
    }
    fz_catch(ctx) status = op_fail_caught(call);
    if (status != 1) return status;
    return op_empty_success(call);
}
