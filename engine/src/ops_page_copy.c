/*
 * Pages copied between documents: a merge into an open editor, and pages
 * copied out of one into a new document (extract, each part of a split).
 */
#include <limits.h>

#include "broken_objects.h"
#include "edit_graft_annots.h"
#include "edit_graft_catalog.h"
#include "edit_steps.h"
#include "engine.h"
#include "long_names.h"
#include "packed_objects.h"
#include "page_append.h"
#include "page_graph.h"
#include "save.h"
#include "save_write.h"
#include "stream_spill.h"

static int has_fields(fz_context* ctx, pdf_document* doc)
{
    return pdf_array_len(ctx, pdf_dict_getp(ctx, pdf_trailer(ctx, doc), "Root/AcroForm/Fields")) > 0;
}

/* Most appearances of one source a merge takes in one request. */
enum { MAX_MERGE_COPIES = 10000 };

/* A merge grafts the source's pages with one map, so what its pages share
 * (images, fonts, forms) is copied once. A source named several times in a
 * row ("copies") is grafted once and its pages then repeated: the repeats
 * share the grafted contents and resources, as the same file read again
 * would only duplicate them.
 *
 * The large streams of a large source whose channel the application keeps
 * for the editor (the request's source 0 kept) are not copied: the editor
 * keeps the source open, and its save writes them from the source's file
 * (see stream_spill.h). The answer's "sourceKept" says the editor holds the
 * source; without it the application may let the source go at once. */
int op_editor_merge_from(op_call* call)
{
    fz_context* ctx = call->ctx;
    engine_handle* h;
    if (op_handle_id(call, HANDLE_EDITOR, &h) != 1)
        return 0;
    int64_t copies = 1;
    if (wire_get_int(call->request, "copies", &copies) && (copies < 1 || copies > MAX_MERGE_COPIES))
        return op_fail(call, "the number of copies is out of range");
    h->as_read = 0;
    const int channel_kept = call->job->keep_flags && call->job->source_count > 0 && call->job->keep_flags[0] == 1;
    pdf_document* source = NULL;
    pdf_graft_map* map = NULL;
    page_tail tail = {NULL, NULL};
    int status = 1, referred = -1, kept = 0;
    fz_var(source);
    fz_var(map);
    fz_var(tail);
    fz_var(referred);
    fz_var(kept);
    fz_try(ctx)
    {
        source = engine_open_pdf(ctx, call->job, 0, NULL, NULL);
        engine_settle_page_counts(ctx, call->job, source);
        engine_mend_page_tree(ctx, call->job, source);
        broken_objects_mend(ctx, call->job, source, NULL, NULL, 0);
        long_names_keep(ctx, call->job, source);
        /* No page map of MuPDF's here: on 1.21 every page looked up while
         * it is loaded outlives its document. */
        int pages = pdf_count_pages(ctx, source);
        int first = pdf_count_pages(ctx, h->doc);
        if ((int64_t)first + (int64_t)pages * copies > INT_MAX)
            fz_throw(ctx, FZ_ERROR_GENERIC, "the merged document would have more pages than a PDF can hold");
        /* The large streams of a large file wait for the save outside memory;
         * an encrypted editor's streams are written as they are. */
        int spill = source->file_size >= stream_spill_source_bytes() && !h->doc->crypt;
        int first_num = pdf_xref_len(ctx, h->doc);
        /* Form fields are not shared between copies: each copy's fields
         * get their own values (and names), so each copy is grafted. */
        int grafts = has_fields(ctx, source) ? (int)copies : 1;
        for (int g = 0; g < grafts; ++g) {
            map = pdf_new_graft_map(ctx, h->doc);
            page_tail_begin(ctx, h->doc, &tail);
            if (spill && channel_kept)
                referred = stream_spill_refer_begin(ctx, &h->spill, source);
            for (int i = 0; i < pages; ++i) {
                engine_check_abort(ctx, call->job);
                int from = pdf_xref_len(ctx, h->doc);
                pdf_graft_mapped_page(ctx, map, -1, source, i);
                page_tail_settle(ctx, h->doc, &tail, from);
                if (spill)
                    stream_spill_move(ctx, &h->spill, h->doc, from);
            }
            stream_spill_refer_end(h->spill);
            page_tail_end(ctx, &tail);
            /* A taken field name gets a suffix: two fields of one name would share one value. */
            /* The last graft lets go of the source's links as it copies them. */
            edit_graft_annotations(ctx, call->job, map, source, NULL, pages, h->doc, first + g * pages, 1,
                                   g == grafts - 1);
            /* Outline entries and names point at the first copy. */
            if (g == 0)
                edit_graft_catalog(ctx, call->job, map, source, NULL, pages, h->doc, first, NULL);
            if (spill)
                stream_spill_move(ctx, &h->spill, h->doc, first_num);
            pdf_drop_graft_map(ctx, map);
            map = NULL;
        }
        edit_repeat_pages(ctx, call->job, h->doc, first, pages, (int)copies - grafts);
        /* The editor holds the source for its save only where a stub reads from it. */
        if (referred >= 0 && stream_spill_source_used(h->spill, referred)) {
            stream_spill_own_source(h->spill, referred);
            kept = 1;
        }
    }
    fz_always(ctx)
    {
        stream_spill_refer_end(h->spill);
        page_tail_end(ctx, &tail);
        pdf_drop_graft_map(ctx, map);
        if (!kept) {
            /* Nothing reads the source after this: its stubs (from a merge
             * that failed on the way) can no longer be filled, and the
             * deferred drop lets go of its channel at once. */
            stream_spill_forget_source(h->spill, referred);
            engine_defer_drop(ctx, call->lane, source);
        }
    }
    fz_catch(ctx) status = op_fail_caught(call);
    if (status != 1)
        return status;
    if (!kept)
        return op_empty_success(call);
    wire_map answer;
    wire_answer_success(call->answer, &answer);
    wire_map_bool(call->answer, &answer, "sourceKept", 1);
    wire_answer_finish(call->answer, &answer);
    return 1;
}

/* Copies the pages of order out of the editor into the job's sink; returns
 * 0 without writing anything when MuPDF rebuilt the editor's
 * cross-reference table on the way, since what was copied may come from the
 * objects before the rebuild. */
static int copy_pages_out(fz_context* ctx, engine_job* job, engine_handle* h, const int* order, uint32_t count)
{
    pdf_document* out = NULL;
    pdf_graft_map* map = NULL;
    stream_spill* spill = NULL;
    page_tail tail = {NULL, NULL};
    pdf_obj** pages = NULL;
    int rebuilt = 0;
    int repaired = h->doc->repair_attempted;
    packed_read* outer = NULL;
    int reading = 0;
    fz_var(outer);
    fz_var(reading);
    fz_var(pages);
    fz_var(out);
    fz_var(map);
    fz_var(spill);
    fz_var(tail);
    fz_var(rebuilt);
    fz_try(ctx)
    {
        /* The copy parses what it copies of the editor's object streams,
         * not every object that shares a stream with it (see packed_objects.h). */
        outer = packed_objects_begin(ctx, h->doc);
        reading = 1;
        /* Pages copied from streams the editor set aside need their data. */
        stream_spill_restore(ctx, &h->spill, h->doc);
        /* The large streams of a large file wait for the save outside memory. */
        int spilling = h->doc->file_size >= stream_spill_source_bytes();
        int total = pdf_count_pages(ctx, h->doc);
        for (uint32_t i = 0; i < count; ++i)
            if (order[i] < 0 || order[i] >= total)
                fz_throw(ctx, FZ_ERROR_GENERIC, "page %d out of range", order[i]);
        /* What the pages use is read as other readers read it before it is
         * copied (an editor read in full was mended when it was read). */
        pages = fz_malloc_array(ctx, count, pdf_obj*);
        for (uint32_t i = 0; i < count; ++i)
            pages[i] = pdf_lookup_page_obj(ctx, h->doc, order[i]);
        if (h->unread)
            broken_objects_mend(ctx, job, h->doc, h->password, pages, (int)count);
        long_names_keep_pages(ctx, job, pages, (int)count);
        /* No page map (see op_editor_merge_from). */
        out = pdf_create_document(ctx);
        map = pdf_new_graft_map(ctx, out);
        page_tail_begin(ctx, out, &tail);
        /* The editor stays open until the output is written: its pages'
         * large streams are written from where they lie in its file. */
        if (spilling)
            stream_spill_refer_begin(ctx, &spill, h->doc);
        for (uint32_t i = 0; i < count; ++i) {
            engine_check_abort(ctx, job);
            int from = pdf_xref_len(ctx, out);
            pdf_graft_mapped_page(ctx, map, -1, h->doc, order[i]);
            page_tail_settle(ctx, out, &tail, from);
            if (spilling)
                stream_spill_move(ctx, &spill, out, from);
        }
        stream_spill_refer_end(spill);
        page_tail_end(ctx, &tail);
        edit_graft_annotations(ctx, job, map, h->doc, order, (int)count, out, 0, 0, 0);
        /* The parts of a split share one index of the editor's names and
         * outline (see edit_graft_catalog.h), taken at the first part. */
        if (!h->catalog)
            h->catalog = edit_catalog_index_new(ctx, job, h->doc);
        edit_graft_catalog(ctx, job, map, h->doc, order, (int)count, out, 0, h->catalog);
        if (spilling)
            stream_spill_move(ctx, &spill, out, 1);
        pdf_drop_graft_map(ctx, map);
        map = NULL;
        /* The output is checked in full here (pages and the last page
         * drawn), so the application can take it as verified. Pages of a
         * file with object streams go into object streams again, as a copy
         * by qpdf would (a single page gains too little for the pass). */
        /* The first copy out of an editor has its last page drawn from the
         * output, on a helper where it is packed (see draw_helper): the
         * editor has no fonts loaded yet that the copies after it could
         * draw with. */
        uint64_t drawn = 0;
        if (!h->drawn)
            h->drawn = page_graph_memo_new(ctx, h->doc);
        else
            drawn = page_graph_drawn(ctx, job, h->doc, pdf_lookup_page_obj(ctx, h->doc, order[count - 1]), h->drawn);
        rebuilt = h->doc->repair_attempted != repaired;
        /* The streams' text goes before the save's checks read the output. */
        packed_objects_end(ctx, outer);
        reading = 0;
        /* A spill that set nothing aside (made for the copy's referrals)
         * leaves the save as without one. */
        if (!rebuilt)
            save_new_document(ctx, job, out, 1, drawn, h->doc, order[count - 1], spill && spill->count ? spill : NULL,
                              count > 1 && save_uses_object_streams(ctx, h->doc), &out);
    }
    fz_always(ctx)
    {
        if (reading)
            packed_objects_end(ctx, outer);
        fz_free(ctx, pages);
        stream_spill_refer_end(spill);
        stream_spill_drop(ctx, spill);
        page_tail_end(ctx, &tail);
        pdf_drop_graft_map(ctx, map);
        engine_defer_drop(ctx, job->lane, out);
    }
    fz_catch(ctx)
    {
        /* A failure that came with a rebuild is tried again on the rebuilt table. */
        if (h->doc->repair_attempted == repaired || fz_caught(ctx) == FZ_ERROR_ABORT
            || fz_caught(ctx) == FZ_ERROR_MEMORY || engine_job_stopping(job))
            fz_rethrow(ctx);
        rebuilt = 1;
    }
    return !rebuilt;
}

int op_editor_extract_pages(op_call* call)
{
    fz_context* ctx = call->ctx;
    engine_handle* h;
    if (op_handle_id(call, HANDLE_EDITOR, &h) != 1)
        return 0;
    const uint8_t* pages = NULL;
    uint32_t count = 0;
    if (!wire_get_int_list(call->request, "pages", &pages, &count))
        return op_fail(call, "the request names no pages");
    if (count == 0)
        return op_fail(call, "the request names no pages");
    /* The copy only reads the editor's document, but what it reads may be
     * mended or restored on the way (see stream_spill_restore). */
    h->as_read = 0;
    int* order = NULL;
    int status = 1;
    fz_var(order);
    fz_try(ctx)
    {
        order = fz_malloc_array(ctx, count, int);
        for (uint32_t i = 0; i < count; ++i)
            order[i] = wire_int_list_at(pages, i);
        /* MuPDF rebuilds a table once: the second copy reads the rebuilt one,
         * its page tree mended again. */
        if (!copy_pages_out(ctx, call->job, h, order, count)) {
            engine_editor_settle(ctx, call->job, h, 0);
            if (!copy_pages_out(ctx, call->job, h, order, count))
                fz_throw(ctx, FZ_ERROR_GENERIC, "the document was repaired twice while its pages were copied");
        }
    }
    fz_always(ctx) fz_free(ctx, order);
    fz_catch(ctx) status = op_fail_caught(call);
    if (status != 1)
        return status;
    return op_empty_success(call);
}
