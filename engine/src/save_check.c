#include "save_check.h"

#include <math.h>
#include <string.h>

#include "convert/hash_mix.h"
#include "page_graph.h"
#include "type3_nesting.h"

/* The text a page draws, hashed as the page runs: each glyph's character
 * and the place it is drawn at (to 1/8 of a unit), span by span, in the
 * order the content draws them, for every way text is drawn (filled,
 * stroked, clipped, invisible). The same content with the same fonts gives
 * the same hash; a character or an advance a font change moved does not.
 * No structured text is built: laying the text out into lines took a
 * quarter of each page's reading. */
typedef struct text_hash_device {
    fz_device super;
    uint64_t hash;
} text_hash_device;

static void text_hash_mix(text_hash_device* d, uint64_t value)
{
    for (int k = 0; k < 8; ++k) {
        d->hash = (d->hash ^ (value & 0xff)) * 1099511628211ull;
        value >>= 8;
    }
}

static void text_hash_text(text_hash_device* d, const fz_text* text, uint64_t kind)
{
    text_hash_mix(d, kind);
    for (const fz_text_span* span = text->head; span; span = span->next) {
        text_hash_mix(d, 0x5350414eull); /* a span begins */
        text_hash_mix(d, span->wmode);
        for (int i = 0; i < span->len; ++i) {
            const fz_text_item* item = &span->items[i];
            text_hash_mix(d, (uint64_t)(int64_t)item->ucs);
            text_hash_mix(d, (uint64_t)(int64_t)lrintf(item->x * 8));
            text_hash_mix(d, (uint64_t)(int64_t)lrintf(item->y * 8));
        }
    }
}

static void text_hash_fill(fz_context* ctx, fz_device* dev, const fz_text* text, fz_matrix ctm, fz_colorspace* cs,
                           const float* color, float alpha, fz_color_params params)
{
    (void)ctx, (void)ctm, (void)cs, (void)color, (void)alpha, (void)params;
    text_hash_text((text_hash_device*)dev, text, 1);
}

static void text_hash_stroke(fz_context* ctx, fz_device* dev, const fz_text* text, const fz_stroke_state* stroke,
                             fz_matrix ctm, fz_colorspace* cs, const float* color, float alpha, fz_color_params params)
{
    (void)ctx, (void)stroke, (void)ctm, (void)cs, (void)color, (void)alpha, (void)params;
    text_hash_text((text_hash_device*)dev, text, 2);
}

static void text_hash_clip(fz_context* ctx, fz_device* dev, const fz_text* text, fz_matrix ctm, fz_rect scissor)
{
    (void)ctx, (void)ctm, (void)scissor;
    text_hash_text((text_hash_device*)dev, text, 3);
}

static void text_hash_clip_stroke(fz_context* ctx, fz_device* dev, const fz_text* text, const fz_stroke_state* stroke,
                                  fz_matrix ctm, fz_rect scissor)
{
    (void)ctx, (void)stroke, (void)ctm, (void)scissor;
    text_hash_text((text_hash_device*)dev, text, 4);
}

static void text_hash_ignore(fz_context* ctx, fz_device* dev, const fz_text* text, fz_matrix ctm)
{
    (void)ctx, (void)ctm;
    text_hash_text((text_hash_device*)dev, text, 5);
}

static fz_device* new_text_hash_device(fz_context* ctx)
{
    text_hash_device* d = fz_new_derived_device(ctx, text_hash_device);
    d->super.fill_text = text_hash_fill;
    d->super.stroke_text = text_hash_stroke;
    d->super.clip_text = text_hash_clip;
    d->super.clip_stroke_text = text_hash_clip_stroke;
    d->super.ignore_text = text_hash_ignore;
    d->hash = 1469598103934665603ull;
    return &d->super;
}

/* The hash of the page's text (see text_hash_device); TEXT_UNKNOWN when it
 * does not read. On the lane (job given) the page runs under the lane's
 * page budgets, and a page over them fails the check as a drawing would; a
 * helper thread passes its own cookie instead, which its lane aborts. */
static uint64_t page_text_hash(fz_context* ctx, engine_job* job, pdf_document* doc, int index, fz_cookie* cookie)
{
    fz_page* page = NULL;
    fz_device* dev = NULL;
    uint64_t hash = TEXT_UNKNOWN;
    fz_var(page);
    fz_var(dev);
    fz_try(ctx)
    {
        page = fz_load_page(ctx, (fz_document*)doc, index);
        dev = new_text_hash_device(ctx);
        if (job) {
            engine_run_page(ctx, job, page, dev);
        } else {
            type3_check_page(ctx, page);
            fz_run_page(ctx, page, dev, fz_identity, cookie);
            fz_close_device(ctx, dev);
        }
        /* A run stopped midway has read part of the page only. */
        if (cookie && cookie->abort)
            fz_throw(ctx, FZ_ERROR_ABORT, "stopped");
        hash = ((text_hash_device*)dev)->hash;
        if (hash == TEXT_UNKNOWN)
            hash = 1;
    }
    fz_always(ctx)
    {
        fz_drop_device(ctx, dev);
        fz_drop_page(ctx, page);
    }
    fz_catch(ctx)
    {
        if (fz_caught(ctx) == FZ_ERROR_ABORT || fz_caught(ctx) == FZ_ERROR_MEMORY)
            fz_rethrow(ctx);
        if (job && !strcmp(fz_caught_message(ctx), job->lane->time_text))
            fz_rethrow(ctx);
        hash = TEXT_UNKNOWN;
    }
    return hash;
}

uint64_t* save_text_of_output(fz_context* ctx, engine_job* job, const temp_output* output, const char* password)
{
    pdf_document* doc = NULL;
    uint64_t* hashes = NULL;
    fz_stream* stm = temp_output_open(ctx, output);
    fz_var(doc);
    fz_var(hashes);
    fz_try(ctx)
    {
        doc = pdf_open_document_with_stream(ctx, stm);
        if (pdf_needs_password(ctx, doc))
            pdf_authenticate_password(ctx, doc, password ? password : "");
        int pages = pdf_count_pages(ctx, doc);
        hashes = fz_calloc(ctx, (size_t)pages + 1, sizeof *hashes);
        for (int i = 0; i < pages; ++i) {
            engine_check_abort(ctx, job);
            hashes[i] = page_text_hash(ctx, job, doc, i, NULL);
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

static void* text_helper_main(void* arg)
{
    text_helper* h = arg;
    fz_context* ctx = lane_helper_begin(&h->base);
    if (!ctx)
        return NULL;
    pdf_document* doc = NULL;
    fz_stream* stm = NULL;
    fz_var(doc);
    fz_var(stm);
    fz_try(ctx)
    {
        stm = temp_output_open(ctx, h->output);
        doc = pdf_open_document_with_stream(ctx, stm);
        if (pdf_needs_password(ctx, doc))
            pdf_authenticate_password(ctx, doc, h->password ? h->password : "");
        if (pdf_count_pages(ctx, doc) != h->pages)
            fz_throw(ctx, FZ_ERROR_GENERIC, "page count");
        if (h->prints)
            save_prints_take_content(ctx, h->job, h->prints, doc, h->pages);
        if (h->graph) {
            uint64_t* graph = page_graph_hashes(ctx, h->job, doc, h->pages);
            if (graph) {
                memcpy(h->graph, graph, sizeof *graph * (size_t)h->pages);
                h->graph_taken = 1;
                fz_free(ctx, graph);
            }
        }
        for (int i = h->next ? atomic_fetch_add(h->next, 1) : h->from; i < h->to;
             i = h->next ? atomic_fetch_add(h->next, 1) : i + 1) {
            engine_check_abort(ctx, h->job);
            h->hashes[i] = page_text_hash(ctx, NULL, doc, i, &h->base.cookie);
        }
    }
    fz_always(ctx)
    {
        pdf_drop_document(ctx, doc);
        fz_drop_stream(ctx, stm);
    }
    fz_catch(ctx) h->base.failed = 1;
    lane_helper_end(&h->base, ctx);
    return NULL;
}

int text_helper_start(fz_context* ctx, engine_job* job, const temp_output* output, const char* password, int pages,
                      int from, text_helper* h)
{
    return text_helper_start_range(ctx, job, output, password, pages, from, pages, NULL, h);
}

static int start_text_helper(fz_context* ctx, engine_job* job, const temp_output* output, const char* password,
                             int pages, int from, int to, struct page_print* prints, atomic_int* next, uint64_t* graph,
                             text_helper* h)
{
    memset(h, 0, sizeof *h);
    h->base.budget = engine_current_budget();
    if (!h->base.budget || pages <= 0 || from >= pages || to > pages || from >= to)
        return 0;
    h->output = output;
    h->password = password;
    h->job = job;
    h->pages = pages;
    h->from = from;
    h->to = to;
    h->prints = prints;
    h->next = next;
    h->graph = graph;
    h->hashes = fz_calloc(ctx, (size_t)pages + 1, sizeof *h->hashes);
    h->base.running = lane_helper_start(&h->base.thread, text_helper_main, h);
    if (!h->base.running) {
        fz_free(ctx, h->hashes);
        h->hashes = NULL;
    }
    return h->base.running;
}

int text_helper_start_range(fz_context* ctx, engine_job* job, const temp_output* output, const char* password,
                            int pages, int from, int to, struct page_print* prints, text_helper* h)
{
    return start_text_helper(ctx, job, output, password, pages, from, to, prints, NULL, NULL, h);
}

int text_helper_start_shared(fz_context* ctx, engine_job* job, const temp_output* output, const char* password,
                             int pages, atomic_int* next, uint64_t* graph, text_helper* h)
{
    return start_text_helper(ctx, job, output, password, pages, 0, pages, NULL, next, graph, h);
}

void save_text_take_pages(fz_context* ctx, engine_job* job, pdf_document* doc, atomic_int* next, int pages,
                          uint64_t* hashes)
{
    for (int i = atomic_fetch_add(next, 1); i < pages; i = atomic_fetch_add(next, 1)) {
        engine_check_abort(ctx, job);
        hashes[i] = page_text_hash(ctx, job, doc, i, NULL);
    }
}

uint64_t* text_helper_join(fz_context* ctx, text_helper* h)
{
    if (!h->base.running)
        return NULL;
    /* Past one page's budget of waiting the helper is stopped, and the lane
     * reads the text itself under its own guards (a page made to exhaust
     * the reader fails there as it should). */
    lane_helper_join(h->job, &h->base);
    uint64_t* hashes = h->hashes;
    h->hashes = NULL;
    if (h->base.failed || engine_job_stopping(h->job)) {
        fz_free(ctx, hashes);
        hashes = NULL;
    }
    engine_check_abort(ctx, h->job);
    return hashes;
}

/* What an edit changes on a page and a save must keep: the turn, the boxes
 * and the content (a stamp is content added to the page). */
typedef struct page_print {
    int rotation;
    int has_media, has_crop;
    fz_rect media, crop;
    /* The content streams as stored, when each is a single Flate stream;
     * else 0. A write copies such streams as they are, so equal stored
     * prints mean equal content, for no decoding. */
    uint64_t stored;
    /* The decoded content, TEXT_UNKNOWN when it does not read; taken where
     * there is no stored print, and beside one where the document goes
     * before the checks (decoded: it was taken). */
    uint64_t content;
    int decoded;
} page_print;

/* Each content stream counts with at most this much of its decoded data, so
 * a bomb costs a moment; an added stream (a stamp) is a stream of its own.
 * The data is read a byte at a time, as the content interpreter reads it: a
 * filter that meets bad data ends there and drops what it was decoding, so
 * larger reads see less than the page draws (see ascii_layer.h). */
enum { CONTENT_PRINT_BYTES = 4 << 20 };

static uint64_t content_print(fz_context* ctx, engine_job* job, pdf_obj* page)
{
    pdf_obj* contents = pdf_dict_get(ctx, page, PDF_NAME(Contents));
    int array = pdf_is_array(ctx, contents);
    int count = array ? pdf_array_len(ctx, contents) : 1;
    uint64_t hash = 1469598103934665603ull;
    fz_stream* stm = NULL;
    unsigned char chunk[8192];
    fz_var(stm);
    fz_var(hash);
    fz_try(ctx)
    {
        for (int i = 0; i < count; ++i) {
            pdf_obj* part = array ? pdf_array_get(ctx, contents, i) : contents;
            static const unsigned char gap[1] = {0xff}, none[1] = {0xfe};
            hash = hash_fnv_bytes(hash, gap, 1);
            if (!pdf_is_stream(ctx, part)) {
                hash = hash_fnv_bytes(hash, none, 1);
                continue;
            }
            stm = pdf_open_stream(ctx, part);
            size_t total = 0, got = 0;
            int c;
            while (total < CONTENT_PRINT_BYTES && (c = fz_read_byte(ctx, stm)) != EOF) {
                chunk[got++] = (unsigned char)c;
                ++total;
                if (got == sizeof chunk) {
                    engine_check_abort(ctx, job);
                    hash = hash_fnv_bytes(hash, chunk, got);
                    got = 0;
                }
            }
            hash = hash_fnv_bytes(hash, chunk, got);
            fz_drop_stream(ctx, stm);
            stm = NULL;
        }
        if (hash == TEXT_UNKNOWN)
            hash = 1;
    }
    fz_always(ctx) fz_drop_stream(ctx, stm);
    fz_catch(ctx)
    {
        if (fz_caught(ctx) == FZ_ERROR_ABORT || fz_caught(ctx) == FZ_ERROR_MEMORY || engine_job_stopping(job))
            fz_rethrow(ctx);
        hash = TEXT_UNKNOWN;
    }
    return hash;
}

static uint64_t content_stored_print(fz_context* ctx, engine_job* job, pdf_obj* page)
{
    pdf_obj* contents = pdf_dict_get(ctx, page, PDF_NAME(Contents));
    int array = pdf_is_array(ctx, contents);
    int count = array ? pdf_array_len(ctx, contents) : 1;
    uint64_t hash = 1469598103934665603ull;
    fz_buffer* raw = NULL;
    fz_var(raw);
    fz_var(hash);
    fz_try(ctx)
    {
        for (int i = 0; i < count && hash; ++i) {
            pdf_obj* part = array ? pdf_array_get(ctx, contents, i) : contents;
            pdf_obj* filter = pdf_dict_get(ctx, part, PDF_NAME(Filter));
            if (pdf_is_array(ctx, filter) && pdf_array_len(ctx, filter) == 1)
                filter = pdf_array_get(ctx, filter, 0);
            pdf_obj* parms = pdf_dict_get(ctx, part, PDF_NAME(DecodeParms));
            if (!pdf_is_stream(ctx, part) || !pdf_name_eq(ctx, filter, PDF_NAME(FlateDecode))
                || !(parms == NULL || pdf_is_null(ctx, parms)
                     || (pdf_is_array(ctx, parms) && pdf_array_len(ctx, parms) == 1
                         && pdf_is_null(ctx, pdf_array_get(ctx, parms, 0))))) {
                hash = 0;
                break;
            }
            engine_check_abort(ctx, job);
            raw = pdf_load_raw_stream(ctx, part);
            static const unsigned char gap[1] = {0xff};
            uint64_t length = raw->len;
            hash = hash_fnv_bytes(hash, gap, 1);
            hash = hash_fnv_bytes(hash, (const unsigned char*)&length, sizeof length);
            hash = hash_fnv_bytes(hash, raw->data, raw->len);
            fz_drop_buffer(ctx, raw);
            raw = NULL;
        }
    }
    fz_always(ctx) fz_drop_buffer(ctx, raw);
    fz_catch(ctx)
    {
        if (fz_caught(ctx) == FZ_ERROR_ABORT || fz_caught(ctx) == FZ_ERROR_MEMORY || engine_job_stopping(job))
            fz_rethrow(ctx);
        hash = 0;
    }
    return hash;
}

static int normal_rotation(fz_context* ctx, pdf_obj* page)
{
    int r = pdf_to_int(ctx, pdf_dict_get_inheritable(ctx, page, PDF_NAME(Rotate))) % 360;
    return r < 0 ? r + 360 : r;
}

/* The turn and the boxes of a page's print. */
static void print_frame(fz_context* ctx, pdf_obj* page, page_print* print)
{
    print->rotation = normal_rotation(ctx, page);
    pdf_obj* media = pdf_dict_get_inheritable(ctx, page, PDF_NAME(MediaBox));
    pdf_obj* crop = pdf_dict_get_inheritable(ctx, page, PDF_NAME(CropBox));
    print->has_media = pdf_is_array(ctx, media);
    print->has_crop = pdf_is_array(ctx, crop);
    print->media = print->has_media ? pdf_to_rect(ctx, media) : fz_empty_rect;
    print->crop = print->has_crop ? pdf_to_rect(ctx, crop) : fz_empty_rect;
}

static void print_page(fz_context* ctx, engine_job* job, pdf_obj* page, page_print* print)
{
    print_frame(ctx, page, print);
    print->stored = content_stored_print(ctx, job, page);
    print->decoded = !print->stored;
    print->content = print->decoded ? content_print(ctx, job, page) : TEXT_UNKNOWN;
}

/* Calls visit for every page of doc. MuPDF's page map is not loaded for
 * this: on this MuPDF, a map loaded and dropped around the walk kept the
 * document's objects alive after the document was dropped, a leak of every
 * saved file's objects. The pages come from one walk of the tree where it
 * is plain (a lookup per page walks a flat tree from its root each time,
 * quadratic in a merged book's length), else from MuPDF's lookups. */
static void for_each_page(fz_context* ctx, engine_job* job, pdf_document* doc, int pages,
                          void (*visit)(fz_context*, engine_job*, pdf_obj*, int, void*), void* data)
{
    pdf_obj** walked = page_tree_pages(ctx, job, doc, pages);
    fz_try(ctx)
    {
        for (int i = 0; i < pages; ++i) {
            engine_check_abort(ctx, job);
            visit(ctx, job, walked ? walked[i] : pdf_lookup_page_obj(ctx, doc, i), i, data);
        }
    }
    fz_always(ctx) page_tree_pages_drop(ctx, walked, pages);
    fz_catch(ctx) fz_rethrow(ctx);
}

static void visit_print(fz_context* ctx, engine_job* job, pdf_obj* page, int index, void* data)
{
    print_page(ctx, job, page, &((page_print*)data)[index]);
}

static void visit_take_content(fz_context* ctx, engine_job* job, pdf_obj* page, int index, void* data)
{
    page_print* print = &((page_print*)data)[index];
    if (print->decoded)
        return;
    print->content = content_print(ctx, job, page);
    print->decoded = 1;
}

void save_prints_take_content(fz_context* ctx, engine_job* job, page_print* prints, pdf_document* doc, int pages)
{
    for_each_page(ctx, job, doc, pages, visit_take_content, prints);
}

void save_prints_take_output_content(fz_context* ctx, engine_job* job, page_print* prints, const temp_output* output,
                                     const char* password, int pages)
{
    pdf_document* doc = NULL;
    fz_stream* stm = temp_output_open(ctx, output);
    fz_var(doc);
    fz_try(ctx)
    {
        doc = pdf_open_document_with_stream(ctx, stm);
        if (pdf_needs_password(ctx, doc))
            pdf_authenticate_password(ctx, doc, password ? password : "");
        if (pdf_count_pages(ctx, doc) != pages)
            fz_throw(ctx, FZ_ERROR_GENERIC, "the saved document has %d pages instead of %d", pdf_count_pages(ctx, doc),
                     pages);
        save_prints_take_content(ctx, job, prints, doc, pages);
    }
    fz_always(ctx)
    {
        pdf_drop_document(ctx, doc);
        fz_drop_stream(ctx, stm);
    }
    fz_catch(ctx) fz_rethrow(ctx);
}

page_print* save_page_prints(fz_context* ctx, engine_job* job, pdf_document* doc, int pages)
{
    page_print* prints = fz_calloc(ctx, (size_t)pages + 1, sizeof *prints);
    fz_try(ctx) for_each_page(ctx, job, doc, pages, visit_print, prints);
    fz_catch(ctx)
    {
        fz_free(ctx, prints);
        fz_rethrow(ctx);
    }
    return prints;
}

/* Written numbers keep about six digits. */
static int near(float a, float b)
{
    if (!isfinite(a) || !isfinite(b))
        return !isfinite(a) && !isfinite(b);
    return fabsf(a - b) <= 0.01f + 1e-5f * fabsf(a);
}

static int same_rect(fz_rect a, fz_rect b)
{
    return near(a.x0, b.x0) && near(a.y0, b.y0) && near(a.x1, b.x1) && near(a.y1, b.y1);
}

typedef struct print_check {
    const page_print* expected;
    pdf_document* printed; /* see save_expect */
    int pages;
    /* printed's pages, walked once at the first page that needs them (a
     * lookup per page walks a flat tree from its root each time); NULL
     * until then or where its tree is not plain. */
    pdf_obj** printed_pages;
    int walked;
} print_check;

static void visit_check(fz_context* ctx, engine_job* job, pdf_obj* page, int index, void* data)
{
    print_check* check = data;
    const page_print* want = &check->expected[index];
    page_print got;
    print_frame(ctx, page, &got);
    if (got.rotation != want->rotation)
        fz_throw(ctx, FZ_ERROR_GENERIC, "page %d of the saved document is turned %d degrees instead of %d", index + 1,
                 got.rotation, want->rotation);
    if (got.has_media != want->has_media || got.has_crop != want->has_crop
        || (want->has_media && !same_rect(got.media, want->media))
        || (want->has_crop && !same_rect(got.crop, want->crop)))
        fz_throw(ctx, FZ_ERROR_GENERIC, "the page boxes of page %d changed in the saved document", index + 1);
    uint64_t content = want->content;
    if (want->stored && content_stored_print(ctx, job, page) == want->stored)
        return;
    if (!want->decoded) {
        /* Stored otherwise than before: the decoded content of the two
         * must match, the document's read now. */
        content = TEXT_UNKNOWN;
        if (check->printed) {
            if (!check->walked) {
                check->walked = 1;
                check->printed_pages = page_tree_pages(ctx, job, check->printed, check->pages);
            }
            pdf_obj* before =
                check->printed_pages ? check->printed_pages[index] : pdf_lookup_page_obj(ctx, check->printed, index);
            content = content_print(ctx, job, before);
        }
    }
    if (content != TEXT_UNKNOWN && content_print(ctx, job, page) != content)
        fz_throw(ctx, FZ_ERROR_GENERIC, "the content of page %d changed in the saved document", index + 1);
}

pdf_document* save_reopen_checked(fz_context* ctx, engine_job* job, const temp_output* output,
                                  const save_expect* expect)
{
    pdf_document* doc = NULL;
    fz_var(doc);
    fz_stream* stm = temp_output_open(ctx, output);
    fz_try(ctx) doc = pdf_open_document_with_stream(ctx, stm);
    fz_always(ctx) fz_drop_stream(ctx, stm);
    fz_catch(ctx)
    {
        if (fz_caught(ctx) == FZ_ERROR_ABORT || fz_caught(ctx) == FZ_ERROR_MEMORY)
            fz_rethrow(ctx);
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
        if (!pdf_is_dict(ctx, pdf_dict_getp(ctx, pdf_trailer(ctx, doc), "Root/Pages")))
            fz_throw(ctx, FZ_ERROR_GENERIC, "the saved document has no page tree");
        int pages = pdf_count_pages(ctx, doc);
        if (pages != expect->pages)
            fz_throw(ctx, FZ_ERROR_GENERIC, "the saved document has %d pages instead of %d", pages, expect->pages);
        if (expect->prints) {
            print_check check = {expect->prints, expect->printed, pages, NULL, 0};
            fz_var(check);
            fz_try(ctx) for_each_page(ctx, job, doc, pages, visit_check, &check);
            fz_always(ctx) page_tree_pages_drop(ctx, check.printed_pages, pages);
            fz_catch(ctx) fz_rethrow(ctx);
        }
        for (int i = 0; expect->text && i < pages; ++i) {
            if (expect->text[i] == TEXT_UNKNOWN)
                continue;
            if (page_text_hash(ctx, job, doc, i, NULL) != expect->text[i])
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

int save_caught_is_final(fz_context* ctx, engine_job* job)
{
    int code = fz_caught(ctx);
    return code == FZ_ERROR_ABORT || code == FZ_ERROR_MEMORY || engine_job_stopping(job)
        || strcmp(engine_caught_text(ctx, job), job->lane->time_text) == 0;
}
