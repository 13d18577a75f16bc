#include "save_repack.h"

#include <malloc.h>
#include <stdio.h>
#include <string.h>

#include "convert/font_subset.h"
#include "convert/heap_trim.h"
#include "convert/pdf_repack.h"
#include "convert/strip_unseen.h"
#include "long_names.h"
#include "object_streams.h"
#include "packed_objects.h"
#include "page_graph.h"
#include "save_last_page.h"
#include "save_write.h"

/* The deep clean collects and renumbers fully only in files up to this size. */
enum { MAX_DEEP_CLEAN_OBJECTS = 10000 };

/* candidate when it is shorter than length and passes the check, else
 * NULL; a candidate not returned is dropped, also when this throws. */
static temp_output* passing_shorter(fz_context* ctx, engine_job* job, long length, temp_output* given,
                                    const save_expect* expect)
{
    if (!given)
        return NULL;
    temp_output* candidate = given;
    fz_var(candidate);
    int ok = candidate->length < length;
    fz_try(ctx) if (ok) pdf_drop_document(ctx, save_reopen_checked(ctx, job, candidate, expect));
    fz_catch(ctx)
    {
        if (fz_caught(ctx) == FZ_ERROR_ABORT || fz_caught(ctx) == FZ_ERROR_MEMORY || engine_job_stopping(job)) {
            temp_output_drop(ctx, candidate);
            fz_rethrow(ctx);
        }
        ok = 0;
    }
    if (!ok) {
        temp_output_drop(ctx, candidate);
        return NULL;
    }
    return candidate;
}

/* passing_shorter with the text of the later half of the pages compared on
 * a helper thread while the lane checks the rest. */
static temp_output* passing_shorter_split(fz_context* ctx, engine_job* job, long length, temp_output* given,
                                          const save_expect* expect)
{
    if (!given || given->length >= length || !expect->text || expect->pages < 8)
        return passing_shorter(ctx, job, length, given, expect);
    /* The lane's check compares the first half: the rest counts as unknown. */
    const int split = expect->pages / 2;
    save_expect first = *expect;
    uint64_t* half = NULL;
    text_helper helper;
    int started = 0;
    fz_var(half);
    fz_try(ctx)
    {
        half = fz_malloc_array(ctx, expect->pages + 1, uint64_t);
        memcpy(half, expect->text, sizeof *half * (size_t)split);
        for (int i = split; i <= expect->pages; ++i)
            half[i] = TEXT_UNKNOWN;
        started = text_helper_start(ctx, job, given, expect->password, expect->pages, split, &helper);
    }
    fz_catch(ctx)
    {
        fz_free(ctx, half);
        temp_output_drop(ctx, given);
        fz_rethrow(ctx);
    }
    if (!started) {
        fz_free(ctx, half);
        return passing_shorter(ctx, job, length, given, expect);
    }
    first.text = half;
    temp_output* kept = NULL;
    uint64_t* later = NULL;
    fz_var(kept);
    fz_var(later);
    fz_try(ctx) kept = passing_shorter(ctx, job, length, given, &first);
    fz_always(ctx)
    {
        /* The helper reads given's file: it ends first, also on a throw. */
        fz_try(ctx) later = text_helper_join(ctx, &helper);
        fz_catch(ctx) later = NULL;
        fz_free(ctx, half);
    }
    fz_catch(ctx)
    {
        fz_free(ctx, later);
        fz_rethrow(ctx);
    }
    if (!kept || engine_job_stopping(job)) {
        fz_free(ctx, later);
        temp_output_drop(ctx, kept);
        engine_check_abort(ctx, job);
        return NULL;
    }
    /* The helper failed: the lane checks the whole output itself. */
    if (!later)
        return passing_shorter(ctx, job, length, kept, expect);
    int ok = 1;
    for (int i = split; ok && i < expect->pages; ++i)
        if (expect->text[i] != TEXT_UNKNOWN && later[i] != expect->text[i])
            ok = 0;
    fz_free(ctx, later);
    if (!ok) {
        temp_output_drop(ctx, kept);
        return NULL;
    }
    return kept;
}

/* Keeps candidate when it passes the check and is smaller than best; either
 * way one of the two is dropped and the other returned. */
static temp_output* keep_smaller(fz_context* ctx, engine_job* job, temp_output* best, temp_output* candidate,
                                 const save_expect* expect)
{
    temp_output* kept = passing_shorter(ctx, job, best->length, candidate, expect);
    if (!kept)
        return best;
    temp_output_drop(ctx, best);
    return kept;
}

/* The deep clean of a compressing save: the checked output opened again
 * (copy) loses what no reader sees and has its duplicate objects merged
 * (see convert/strip_unseen.h; merged here rather than by the writer's
 * level 3, which compares every pair of objects), gets its embedded fonts
 * subset (see convert/font_subset.h), and is written with full collection
 * and renumbering where the file is small enough for that, else with light
 * collection. Returns the output, not yet checked, or NULL when there is
 * none; *form_kept as orvel_subset_fonts sets it. */
static temp_output* clean_candidate(fz_context* ctx, engine_job* job, pdf_document* copy, const pdf_write_options* base,
                                    int* form_kept)
{
    *form_kept = 0;
    if (!save_collectable(ctx, job, copy))
        return NULL;
    /* Unused fonts go before subsetting, and subset programs can merge. */
    int stripped = orvel_strip_unseen(ctx, copy, &job->cookie.abort);
    int subset = orvel_subset_fonts(ctx, copy, &job->cookie.abort, form_kept);
    stripped += orvel_merge_duplicates(ctx, copy, &job->cookie.abort);
    int merge = pdf_xref_len(ctx, copy) <= MAX_DEEP_CLEAN_OBJECTS;
    if (!subset && !merge && !stripped)
        return NULL;
    pdf_write_options options = *base;
    options.do_garbage = merge ? 2 : 1;
    options.do_compress_images = base->do_compress;
    long_names_keep(ctx, job, copy);
    /* The copy already carries the output's encryption. */
    options.do_encrypt = PDF_ENCRYPT_KEEP;
    temp_output* cleaned = NULL;
    fz_var(cleaned);
    fz_try(ctx) cleaned = save_write_to_temp(ctx, copy, &options);
    fz_catch(ctx)
    {
        if (fz_caught(ctx) == FZ_ERROR_ABORT || engine_job_stopping(job))
            fz_rethrow(ctx);
        return NULL;
    }
    return cleaned;
}

/* The qpdf pass (see convert/pdf_repack.h): object streams always, Flate
 * at its best level on compressing saves. Returns the output, not yet
 * checked, or NULL when qpdf could not write it. */
static temp_output* repack_candidate(fz_context* ctx, engine_job* job, const temp_output* best, int recompress,
                                     const save_expect* expect, orvel_deflates_ahead* ahead)
{
    engine_check_abort(ctx, job);
    temp_output* candidate = temp_output_new(ctx);
    long end = -1;
    if (recompress ? orvel_repack_pdf_ahead(best->path, candidate->file, expect->password, ahead)
                   : orvel_repack_pdf(best->path, candidate->file, expect->password, 0))
        end = ftell(candidate->file);
    if (end <= 0) {
        temp_output_drop(ctx, candidate);
        return NULL;
    }
    candidate->length = end;
    return candidate;
}

static temp_output* repack(fz_context* ctx, engine_job* job, temp_output* best, int recompress,
                           const save_expect* expect, orvel_deflates_ahead* ahead)
{
    return keep_smaller(ctx, job, best, repack_candidate(ctx, job, best, recompress, expect, ahead), expect);
}

/* From this size of the first output its Flate deflates run ahead (see
 * save_clean_and_pack). */
enum { DEFLATES_AHEAD_MIN_BYTES = 1 << 20 };

/* Below this size of the first output (and with few objects) the heaps
 * are not trimmed before qpdf's pass. */
enum { TRIM_BEFORE_PACK_MIN_BYTES = 4 << 20 };

/* A cleaned file of at most this many bytes (and MAX_DEEP_CLEAN_OBJECTS
 * objects) has its text read beside qpdf's pass over it, on two helpers
 * that take its pages in turn (the first takes the pages' fingerprints
 * before; the lane takes its share once it is through with the pass), and
 * the packed file is compared with it by those fingerprints instead of
 * having its text read after the pass: the helpers' documents of such a
 * file weigh little beside qpdf's. */
enum { TEXT_BESIDE_PACK_MAX_BYTES = 8 << 20, TEXT_BESIDE_PACK_HELPERS = 2 };

/* The text of the cleaned file, read on helpers while the lane packs it. */
typedef struct cleaned_text {
    text_helper part[TEXT_BESIDE_PACK_HELPERS];
    int parts;
    atomic_int next; /* the next page to take */
    uint64_t* lane; /* the hashes of the pages the lane took, or NULL */
    int lane_failed; /* the lane's share did not end */
    /* The fingerprints of the cleaned file's pages, which the first helper
     * takes before its share of the text (valid once it is joined and
     * part[0].graph_taken). */
    uint64_t* graph;
} cleaned_text;

static void cleaned_text_start(fz_context* ctx, engine_job* job, const temp_output* cleaned, int objects,
                               const save_expect* expect, cleaned_text* t)
{
    memset(t, 0, sizeof *t);
    atomic_init(&t->next, 0);
    if (!cleaned || cleaned->length > TEXT_BESIDE_PACK_MAX_BYTES || objects > MAX_DEEP_CLEAN_OBJECTS)
        return;
    /* No more helpers than pages: each opens the file for itself. */
    const int helpers = expect->pages < TEXT_BESIDE_PACK_HELPERS ? expect->pages : TEXT_BESIDE_PACK_HELPERS;
    t->graph = fz_calloc(ctx, (size_t)expect->pages + 1, sizeof *t->graph);
    for (int k = 0; k < helpers; ++k) {
        if (!text_helper_start_shared(ctx, job, cleaned, expect->password, expect->pages, &t->next,
                                      k == 0 ? t->graph : NULL, &t->part[t->parts]))
            break;
        t->parts++;
    }
}

/* After cleaned_text_join: the cleaned file's fingerprints, or NULL. */
static const uint64_t* cleaned_graph(const cleaned_text* t)
{
    return t->graph && t->part[0].graph_taken ? t->graph : NULL;
}

/* Takes pages until none is left, from doc, opened on the lane (the cleaned
 * file or one with its pages); a failure leaves the text not read whole. */
static void cleaned_text_help(fz_context* ctx, engine_job* job, cleaned_text* t, pdf_document* doc, int pages)
{
    if (t->parts <= 0)
        return;
    fz_try(ctx)
    {
        t->lane = fz_calloc(ctx, (size_t)pages + 1, sizeof *t->lane);
        save_text_take_pages(ctx, job, doc, &t->next, pages, t->lane);
    }
    fz_catch(ctx)
    {
        t->lane_failed = 1;
        fz_rethrow(ctx);
    }
}

/* One helper joined; *stopped set when the job stopped meanwhile. */
static uint64_t* join_part(fz_context* ctx, text_helper* h, int* stopped)
{
    uint64_t* hashes = NULL;
    fz_var(hashes);
    fz_try(ctx) hashes = text_helper_join(ctx, h);
    fz_catch(ctx)
    {
        *stopped = 1;
    }
    return hashes;
}

/* Joins the helpers: 1 when the cleaned file's text matches want on every
 * page with a known text, 0 when it differs, -1 when it was not read
 * whole. Each page was read by one of the helpers or the lane, whose
 * hashes of the pages others read stay 0. Never leaves a helper running;
 * throws only when the job stops. */
static int cleaned_text_join(fz_context* ctx, cleaned_text* t, const uint64_t* want, int pages)
{
    int stopped = 0;
    uint64_t* got[TEXT_BESIDE_PACK_HELPERS] = {NULL};
    int whole = t->parts > 0 && want && !t->lane_failed;
    for (int k = 0; k < t->parts; ++k) {
        got[k] = join_part(ctx, &t->part[k], &stopped);
        whole = whole && got[k];
    }
    int verdict = whole ? 1 : -1;
    for (int i = 0; verdict == 1 && i < pages; ++i) {
        uint64_t hash = t->lane ? t->lane[i] : TEXT_UNKNOWN;
        for (int k = 0; k < t->parts; ++k)
            hash |= got[k][i];
        if (want[i] != TEXT_UNKNOWN && hash != want[i])
            verdict = 0;
    }
    for (int k = 0; k < t->parts; ++k)
        fz_free(ctx, got[k]);
    fz_free(ctx, t->lane);
    t->lane = NULL;
    t->parts = 0;
    if (stopped)
        fz_throw(ctx, FZ_ERROR_ABORT, "operation cancelled");
    return verdict;
}

/* Stops a helper still running and joins it. */
static void stop_part(fz_context* ctx, text_helper* h)
{
    if (!h->base.running)
        return;
    h->base.cookie.abort = 1;
    fz_try(ctx) fz_free(ctx, text_helper_join(ctx, h));
    fz_catch(ctx)
    { /* the save is failing already */
    }
}

/* Stops and joins the helpers still running, then frees what they wrote
 * into. */
static void cleaned_text_stop(fz_context* ctx, cleaned_text* t)
{
    for (int k = 0; k < t->parts; ++k)
        stop_part(ctx, &t->part[k]);
    t->parts = 0;
    fz_free(ctx, t->lane);
    t->lane = NULL;
    fz_free(ctx, t->graph);
    t->graph = NULL;
}

/* packed (qpdf's pass over cleaned) when it is shorter than length, passes
 * the check of its structure and its pages' turns, boxes and content, and
 * has every page's fingerprint of cleaned, whose text (*text_verdict, see
 * cleaned_text_join) matches: equal fingerprints mean the same text, so
 * the lane's share of that text is read from packed, which it has open.
 * Else the full check of packed decides, its text read
 * (passing_shorter_split), unless the text is known to differ; where the
 * fingerprints differ the lane's share says nothing of cleaned, whose text
 * is then not known. packed is dropped when not returned. */
static temp_output* passing_same_pages(fz_context* ctx, engine_job* job, long length, temp_output* packed,
                                       cleaned_text* text, int* text_verdict, const save_expect* expect)
{
    uint64_t* got = NULL;
    pdf_document* doc = NULL;
    int same = 0, passed = 1, helped = 0;
    fz_var(got);
    fz_var(doc);
    fz_var(same);
    fz_var(passed);
    fz_var(helped);
    fz_try(ctx)
    {
        if (packed->length < length) {
            save_expect check = *expect;
            check.text = NULL;
            fz_try(ctx)
            {
                doc = save_reopen_checked(ctx, job, packed, &check);
                got = page_graph_hashes(ctx, job, doc, expect->pages);
                if (got) {
                    helped = 1;
                    cleaned_text_help(ctx, job, text, doc, expect->pages);
                }
            }
            fz_catch(ctx)
            {
                if (fz_caught(ctx) == FZ_ERROR_ABORT || fz_caught(ctx) == FZ_ERROR_MEMORY || engine_job_stopping(job))
                    fz_rethrow(ctx);
                passed = 0;
            }
        }
        *text_verdict = cleaned_text_join(ctx, text, expect->text, expect->pages);
        const uint64_t* want = cleaned_graph(text);
        same = passed && want && got && memcmp(want, got, (size_t)expect->pages * sizeof *got) == 0;
        if (helped && !same)
            *text_verdict = -1;
    }
    fz_always(ctx)
    {
        pdf_drop_document(ctx, doc);
        fz_free(ctx, got);
    }
    fz_catch(ctx)
    {
        temp_output_drop(ctx, packed);
        fz_rethrow(ctx);
    }
    if (packed->length >= length || !passed || *text_verdict == 0) {
        temp_output_drop(ctx, packed);
        return NULL;
    }
    if (same && *text_verdict == 1)
        return packed;
    return passing_shorter_split(ctx, job, length, packed, expect);
}

static void clean_and_pack(fz_context* ctx, engine_job* job, pdf_document** copy, temp_output** best,
                           const pdf_write_options* options, save_expect* expect, text_helper* helper,
                           int* form_fonts_kept, orvel_deflates_ahead* ahead)
{
    temp_output* cleaned = clean_candidate(ctx, job, *copy, options, form_fonts_kept);
    const int objects = pdf_xref_len(ctx, *copy);
    /* Nothing reads the copy from here on: qpdf holds every object of the
     * file it reads, and a file of many small objects weighs as much again
     * in MuPDF. */
    pdf_drop_document(ctx, *copy);
    *copy = NULL;
    /* What the text helper's document and the copy held stays resident in
     * their threads' arenas until a trim (the helper's is no lane's, which
     * would trim when it ends): qpdf's pass, the largest of the save, then
     * runs beside none of it. A small file's documents hold little, and the
     * trim, which walks every arena of the process, took milliseconds of a
     * small file's save. */
    if ((*best)->length > TRIM_BEFORE_PACK_MIN_BYTES || objects > MAX_DEEP_CLEAN_OBJECTS)
        malloc_trim(0);
    temp_output* packed = NULL;
    cleaned_text text;
    memset(&text, 0, sizeof text);
    /* 1 or 0: the cleaned file's text is known to match the first output's,
     * or to differ; -1: not known. */
    int cleaned_verdict = -1;
    fz_var(cleaned);
    fz_var(packed);
    fz_var(text);
    fz_var(cleaned_verdict);
    fz_try(ctx)
    {
        if (cleaned)
            cleaned_text_start(ctx, job, cleaned, objects, expect, &text);
        if (cleaned)
            packed = repack_candidate(ctx, job, cleaned, 1, expect, ahead);
        /* The checks from here on compare with the first output's text (and
         * the content the helper took with it). */
        const int content_pending = helper->base.running && helper->prints;
        expect->text = text_helper_join(ctx, helper);
        if (!expect->text) {
            if (content_pending)
                save_prints_take_output_content(ctx, job, expect->prints, *best, expect->password, expect->pages);
            expect->text = save_text_of_output(ctx, job, *best, expect->password);
        }
        if (packed) {
            long shortest = cleaned->length < (*best)->length ? cleaned->length : (*best)->length;
            temp_output* candidate = packed;
            packed = NULL;
            if (text.parts)
                packed = passing_same_pages(ctx, job, shortest, candidate, &text, &cleaned_verdict, expect);
            else
                packed = passing_shorter_split(ctx, job, shortest, candidate, expect);
        }
        if (text.parts)
            cleaned_verdict = cleaned_text_join(ctx, &text, expect->text, expect->pages);
    }
    fz_always(ctx) cleaned_text_stop(ctx, &text);
    fz_catch(ctx)
    {
        temp_output_drop(ctx, packed);
        temp_output_drop(ctx, cleaned);
        fz_rethrow(ctx);
    }
    if (packed) {
        temp_output_drop(ctx, cleaned);
        temp_output_drop(ctx, *best);
        *best = packed;
        return;
    }
    if (cleaned_verdict == 0) {
        /* Its text changed: the cleaned file cannot be kept. */
        temp_output_drop(ctx, cleaned);
        cleaned = NULL;
    } else if (cleaned_verdict == 1) {
        /* Its text is known to match: the rest of the check decides. */
        save_expect rest = *expect;
        rest.text = NULL;
        *best = keep_smaller(ctx, job, *best, cleaned, &rest);
        cleaned = NULL;
    }
    if (cleaned)
        *best = keep_smaller(ctx, job, *best, cleaned, expect);
    *best = repack(ctx, job, *best, 1, expect, ahead);
}

void save_clean_and_pack(fz_context* ctx, engine_job* job, pdf_document** copy, temp_output** best,
                         const pdf_write_options* options, save_expect* expect, text_helper* helper,
                         int* form_fonts_kept)
{
    /* The cleaned file copies the first output's Flate streams (the pages'
     * content above all): their deflates at qpdf's level run beside the
     * clean, which leaves the other cores idle, instead of in qpdf's pass.
     * Not in a small file, whose deflates take less than qpdf's reading of
     * it for them, nor in one of many objects, whose qpdf document would
     * weigh beside the copy. */
    orvel_deflates_ahead* ahead =
        (*best)->length >= DEFLATES_AHEAD_MIN_BYTES && pdf_xref_len(ctx, *copy) <= MAX_DEEP_CLEAN_OBJECTS
        ? orvel_deflates_ahead_start((*best)->path, expect->password, &job->cookie.abort)
        : NULL;
    fz_try(ctx) clean_and_pack(ctx, job, copy, best, options, expect, helper, form_fonts_kept, ahead);
    /* Found by the stored data, they fit whatever file they read; they end
     * before the save goes on, a failed or cancelled one too. */
    fz_always(ctx) orvel_deflates_ahead_drop(ahead);
    fz_catch(ctx) fz_rethrow(ctx);
}

temp_output* save_repack_same_pages(fz_context* ctx, engine_job* job, temp_output* best, save_expect* checked,
                                    const uint64_t* want)
{
    engine_check_abort(ctx, job);
    temp_output* candidate = temp_output_new(ctx);
    long end = -1;
    if (orvel_repack_pdf(best->path, candidate->file, checked->password, 0))
        end = ftell(candidate->file);
    if (end <= 0 || end >= best->length) {
        temp_output_drop(ctx, candidate);
        return best;
    }
    candidate->length = end;
    uint64_t* got = NULL;
    pdf_document* copy = NULL;
    int same = 0;
    fz_var(got);
    fz_var(copy);
    fz_var(same);
    fz_try(ctx)
    {
        if (want) {
            /* Equal fingerprints cover each page's turn, boxes and whole
             * content, which the prints compare: the reopening checks the
             * rest (page tree, count, encryption) and the fingerprints the
             * pages. */
            save_expect structure = *checked;
            structure.prints = NULL;
            copy = save_reopen_checked(ctx, job, candidate, &structure);
            got = page_graph_hashes(ctx, job, copy, checked->pages);
            same = got && memcmp(want, got, (size_t)checked->pages * sizeof *got) == 0;
        }
    }
    fz_always(ctx)
    {
        pdf_drop_document(ctx, copy);
        fz_free(ctx, got);
    }
    fz_catch(ctx)
    {
        if (fz_caught(ctx) == FZ_ERROR_ABORT || fz_caught(ctx) == FZ_ERROR_MEMORY || engine_job_stopping(job)) {
            temp_output_drop(ctx, candidate);
            fz_rethrow(ctx);
        }
        /* The packed file fails the check: the written one stays. */
        temp_output_drop(ctx, candidate);
        return best;
    }
    if (same) {
        temp_output_drop(ctx, best);
        return candidate;
    }
    fz_try(ctx) checked->text = save_text_of_output(ctx, job, best, checked->password);
    fz_catch(ctx)
    {
        temp_output_drop(ctx, candidate);
        fz_rethrow(ctx);
    }
    return keep_smaller(ctx, job, best, candidate, checked);
}

/* A turn of a file larger than this keeps its freed blocks. */
enum { SAVE_TURNED_LARGE_BYTES = 64 << 20 };

/* The editor's file, read for qpdf where it needs it (see
 * orvel_turn_pages_pdf); its large streams by MuPDF's reader, which hashes
 * them for the stored fingerprints as it hands them on (taken; NULL: qpdf
 * reads them itself). */
typedef struct own_file_reader {
    fz_context* ctx;
    engine_job* job;
    pdf_document* doc;
    page_graph_taken* taken;
} own_file_reader;

static int read_own_stream(void* opaque, int num, orvel_stream_sink write, void* sink)
{
    own_file_reader* reader = opaque;
    return page_graph_take_stream(reader->ctx, reader->job, reader->taken, num, write, sink);
}

static long long read_own_file(void* opaque, long long offset, unsigned char* into, size_t count)
{
    own_file_reader* reader = opaque;
    fz_context* ctx = reader->ctx;
    long long got = -1;
    fz_var(got);
    fz_try(ctx)
    {
        fz_seek(ctx, reader->doc->file, offset, SEEK_SET);
        got = (long long)fz_read(ctx, reader->doc->file, into, count);
    }
    fz_catch(ctx) got = -1; /* qpdf's pass fails; a stop is seen after it */
    return got;
}

temp_output* save_turned(fz_context* ctx, engine_job* job, pdf_document* doc, const save_expect* expect)
{
    const int count = expect->pages;
    uint64_t* want = NULL;
    uint64_t* got = NULL;
    pdf_obj** pages = NULL;
    int* turns = NULL;
    temp_output* output = NULL;
    pdf_document* copy = NULL;
    page_graph_taken* taken = NULL;
    int ok = 0;
    fz_var(taken);
    fz_var(want);
    fz_var(got);
    fz_var(pages);
    fz_var(turns);
    fz_var(output);
    fz_var(copy);
    fz_var(ok);
    int stored = 1;
    fz_var(stored);
    /* qpdf's pass and the fingerprints read each stream into a block of its
     * own (see convert/heap_trim.h). */
    const int large = doc->file_size > SAVE_TURNED_LARGE_BYTES;
    if (large)
        orvel_heap_keep_freed_begin();
    fz_try(ctx)
    {
        /* Only a plain tree, whose walk gives the pages in qpdf's order
         * (and the only one fingerprints are taken of). */
        pages = page_tree_pages(ctx, job, doc, count);
        if (pages) {
            turns = fz_malloc_array(ctx, count, int);
            for (int i = 0; i < count; ++i) {
                pdf_obj* own = pdf_dict_get(ctx, pages[i], PDF_NAME(Rotate));
                turns[i] = pdf_is_int(ctx, own) ? pdf_to_int(ctx, own) : -1;
            }
            output = temp_output_new(ctx);
            engine_check_abort(ctx, job);
            /* MuPDF's raw read of an encrypted file's stream decrypts it:
             * qpdf reads those itself. */
            if (!doc->crypt)
                taken = page_graph_taken_new(ctx, doc);
            own_file_reader reader = {ctx, job, doc, taken};
            if (orvel_turn_pages_pdf(read_own_file, &reader, doc->file_size, output->file, expect->password, count,
                                     turns, taken ? read_own_stream : NULL, &reader)) {
                long end = ftell(output->file);
                if (end > 0) {
                    output->length = end;
                    ok = 1;
                }
            }
            page_graph_taken_close(ctx, taken);
            engine_check_abort(ctx, job);
        }
        /* Taken once qpdf wrote the file (one it reads with a warning
         * costs none), with the streams qpdf had from MuPDF's reader as
         * hashed there. Fingerprints of the stored bytes cost no decoding;
         * where a stream may be stored anew they cannot match, and the
         * decoded ones are compared. The output's are always read from the
         * output. */
        if (ok) {
            want = page_graph_stored_hashes_taken(ctx, job, doc, count, taken);
            if (!want) {
                stored = 0;
                want = page_graph_hashes(ctx, job, doc, count);
            }
            ok = want != NULL;
        }
        if (ok) {
            save_expect structure = *expect;
            structure.prints = NULL;
            structure.text = NULL;
            copy = save_reopen_checked(ctx, job, output, &structure);
            got = stored ? page_graph_stored_hashes(ctx, job, copy, count) : page_graph_hashes(ctx, job, copy, count);
            ok = got && memcmp(want, got, (size_t)count * sizeof *got) == 0;
            if (!ok && stored) {
                fz_free(ctx, want);
                want = NULL;
                fz_free(ctx, got);
                got = NULL;
                want = page_graph_hashes(ctx, job, doc, count);
                got = want ? page_graph_hashes(ctx, job, copy, count) : NULL;
                ok = got && memcmp(want, got, (size_t)count * sizeof *got) == 0;
            }
        }
        if (ok && expect->draw_last)
            save_draw_last_page(ctx, job, copy, doc, expect);
    }
    fz_always(ctx)
    {
        pdf_drop_document(ctx, copy);
        if (large)
            orvel_heap_keep_freed_end();
        page_tree_pages_drop(ctx, pages, count);
        page_graph_taken_drop(ctx, taken);
        fz_free(ctx, turns);
        fz_free(ctx, want);
        fz_free(ctx, got);
    }
    fz_catch(ctx)
    {
        if (save_caught_is_final(ctx, job)) {
            temp_output_drop(ctx, output);
            fz_rethrow(ctx);
        }
        ok = 0;
    }
    if (!ok) {
        temp_output_drop(ctx, output);
        return NULL;
    }
    return output;
}

temp_output* save_packed_in_lane(fz_context* ctx, engine_job* job, pdf_document** copy, const temp_output* written,
                                 const save_expect* checked)
{
    uint64_t* want = NULL;
    uint64_t* got = NULL;
    temp_output* packed = NULL;
    pdf_document* again = NULL;
    int same = 0;
    fz_var(want);
    fz_var(got);
    fz_var(packed);
    fz_var(again);
    fz_var(same);
    fz_try(ctx)
    {
        want = page_graph_stored_hashes(ctx, job, *copy, checked->pages);
        if (want)
            packed = object_streams_pack(ctx, job, *copy, written->length);
        if (packed && packed->length < written->length) {
            /* The fingerprints are all the check needs of the written file:
             * it goes before the packed one is read, so the two are never
             * in memory at once. */
            pdf_drop_document(ctx, *copy);
            *copy = NULL;
            save_expect structure = *checked;
            structure.prints = NULL;
            again = save_reopen_checked(ctx, job, packed, &structure);
            /* The fingerprints read what the pages reach, not the names and
             * outline that share the packed streams with them. */
            packed_read* outer = packed_objects_begin(ctx, again);
            fz_try(ctx) got = page_graph_stored_hashes(ctx, job, again, checked->pages);
            fz_always(ctx) packed_objects_end(ctx, outer);
            fz_catch(ctx) fz_rethrow(ctx);
            same = got && memcmp(want, got, (size_t)checked->pages * sizeof *got) == 0;
        }
    }
    fz_always(ctx)
    {
        engine_defer_drop(ctx, job->lane, again);
        fz_free(ctx, want);
        fz_free(ctx, got);
    }
    fz_catch(ctx)
    {
        if (fz_caught(ctx) == FZ_ERROR_ABORT || fz_caught(ctx) == FZ_ERROR_MEMORY || engine_job_stopping(job)) {
            temp_output_drop(ctx, packed);
            fz_rethrow(ctx);
        }
        same = 0;
    }
    if (!same) {
        temp_output_drop(ctx, packed);
        return NULL;
    }
    return packed;
}
