#include "broken_objects.h"

#include <string.h>

#include "convert/qpdf_objects.h"
#include "temp_output.h"

typedef struct num_list {
    int* nums;
    int length, capacity;
} num_list;

static void push_num(fz_context* ctx, num_list* list, int num)
{
    if (list->length == list->capacity) {
        int capacity = list->capacity ? list->capacity * 2 : 16;
        list->nums = fz_realloc_array(ctx, list->nums, capacity, int);
        list->capacity = capacity;
    }
    list->nums[list->length++] = num;
}

static int fatal(fz_context* ctx, engine_job* job)
{
    return fz_caught(ctx) == FZ_ERROR_ABORT || fz_caught(ctx) == FZ_ERROR_MEMORY || engine_job_stopping(job);
}

/* 1 when object num is in the file and MuPDF cannot parse it. */
static int unparsable(fz_context* ctx, engine_job* job, pdf_document* doc, int num)
{
    pdf_xref_entry* entry = pdf_get_xref_entry_no_null(ctx, doc, num);
    if (!entry || (entry->type != 'n' && entry->type != 'o')) return 0;
    int broken = 0;
    fz_try(ctx) pdf_cache_object(ctx, doc, num);
    fz_catch(ctx)
    {
        if (fatal(ctx, job)) fz_rethrow(ctx);
        broken = 1;
    }
    return broken;
}

static int is_page(fz_context* ctx, pdf_obj* obj)
{
    return pdf_is_dict(ctx, obj) && pdf_name_eq(ctx, pdf_dict_get(ctx, obj, PDF_NAME(Type)), PDF_NAME(Page));
}

/* The objects that cannot be parsed among those the roots reach, without
 * recursion; with other_pages 0 the walk stops at page dictionaries that
 * are no root (a link's destination, an annotation's page). */
static void reach_broken(fz_context* ctx, engine_job* job, pdf_document* doc, pdf_obj* const* roots, int count,
    int other_pages, num_list* broken)
{
    int length = pdf_xref_len(ctx, doc);
    unsigned char* seen = fz_calloc(ctx, (size_t)length + 1, 1);
    pdf_obj** stack = NULL;
    int top = 0, capacity = 0, steps = 0;
    fz_var(stack);
    fz_var(top);
    fz_try(ctx)
    {
        capacity = count + 64;
        stack = fz_malloc_array(ctx, capacity, pdf_obj*);
        for (int i = 0; i < count; ++i) {
            int num = pdf_to_num(ctx, roots[i]);
            if (num > 0 && num < length) seen[num] = 1;
            stack[top++] = pdf_keep_obj(ctx, pdf_resolve_indirect(ctx, roots[i]));
        }
        while (top > 0) {
            if ((++steps & 1023) == 0) engine_check_abort(ctx, job);
            pdf_obj* obj = stack[--top];
            int dict = pdf_is_dict(ctx, obj);
            int n = dict ? pdf_dict_len(ctx, obj) : pdf_array_len(ctx, obj);
            for (int i = 0; i < n; ++i) {
                if (dict && pdf_name_eq(ctx, pdf_dict_get_key(ctx, obj, i), PDF_NAME(Parent))) continue;
                pdf_obj* child = dict ? pdf_dict_get_val(ctx, obj, i) : pdf_array_get(ctx, obj, i);
                if (pdf_is_indirect(ctx, child)) {
                    int num = pdf_to_num(ctx, child);
                    if (num <= 0 || num >= length || seen[num]) continue;
                    seen[num] = 1;
                    if (unparsable(ctx, job, doc, num)) {
                        push_num(ctx, broken, num);
                        continue;
                    }
                    child = pdf_resolve_indirect(ctx, child);
                    if (!other_pages && is_page(ctx, child)) continue;
                }
                if (!pdf_is_dict(ctx, child) && !pdf_is_array(ctx, child)) continue;
                if (top == capacity) {
                    capacity *= 2;
                    stack = fz_realloc_array(ctx, stack, capacity, pdf_obj*);
                }
                stack[top++] = pdf_keep_obj(ctx, child);
            }
            pdf_drop_obj(ctx, obj);
        }
    }
    fz_always(ctx)
    {
        while (top > 0) pdf_drop_obj(ctx, stack[--top]);
        fz_free(ctx, stack);
        fz_free(ctx, seen);
    }
    fz_catch(ctx) fz_rethrow(ctx);
}

/* doc's file as read, in a temporary file for qpdf. */
static temp_output* copy_of_file(fz_context* ctx, engine_job* job, pdf_document* doc)
{
    temp_output* copy = temp_output_new(ctx);
    fz_output* out = NULL;
    unsigned char* chunk = NULL;
    fz_var(out);
    fz_var(chunk);
    fz_try(ctx)
    {
        enum { CHUNK = 1 << 20 };
        chunk = fz_malloc(ctx, CHUNK);
        out = temp_output_writer(ctx, copy);
        fz_seek(ctx, doc->file, 0, SEEK_SET);
        size_t got;
        while ((got = fz_read(ctx, doc->file, chunk, CHUNK)) > 0) {
            engine_check_abort(ctx, job);
            fz_write_data(ctx, out, chunk, got);
        }
        fz_close_output(ctx, out);
    }
    fz_always(ctx)
    {
        fz_drop_output(ctx, out);
        fz_free(ctx, chunk);
    }
    fz_catch(ctx)
    {
        temp_output_drop(ctx, copy);
        fz_rethrow(ctx);
    }
    return copy;
}

/* qpdf's reading of one object in place of MuPDF's; 0 when it has none or
 * MuPDF cannot parse that either. */
static int replace(fz_context* ctx, engine_job* job, pdf_document* doc, const orvel_qpdf_object* read)
{
    if (read->null_object) {
        pdf_update_object(ctx, doc, read->num, PDF_NULL);
        return 1;
    }
    if (!read->text) return 0;
    pdf_obj* obj = NULL;
    pdf_obj* ref = NULL;
    fz_stream* stm = NULL;
    fz_buffer* data = NULL;
    /* The large size needs the large buffer: the lexer writes up to the
     * size it is given. */
    pdf_lexbuf_large lexbuf;
    pdf_lexbuf_init(ctx, &lexbuf.base, PDF_LEXBUF_LARGE);
    int done = 0;
    fz_var(obj);
    fz_var(ref);
    fz_var(stm);
    fz_var(data);
    fz_var(done);
    fz_try(ctx)
    {
        stm = fz_open_memory(ctx, (const unsigned char*)read->text, strlen(read->text));
        obj = pdf_parse_stm_obj(ctx, doc, stm, &lexbuf.base);
        if (obj && !pdf_is_null(ctx, obj) && !pdf_is_indirect(ctx, obj) && (!read->stream || pdf_is_dict(ctx, obj))) {
            pdf_update_object(ctx, doc, read->num, obj);
            if (read->stream) {
                data = fz_new_buffer_from_copied_data(ctx, read->data, read->length);
                ref = pdf_new_indirect(ctx, doc, read->num, 0);
                pdf_update_stream(ctx, doc, ref, data, 1);
            }
            done = 1;
        }
    }
    fz_always(ctx)
    {
        pdf_drop_obj(ctx, ref);
        fz_drop_buffer(ctx, data);
        pdf_drop_obj(ctx, obj);
        fz_drop_stream(ctx, stm);
        pdf_lexbuf_fin(ctx, &lexbuf.base);
    }
    fz_catch(ctx)
    {
        if (fatal(ctx, job)) fz_rethrow(ctx);
    }
    return done;
}

/* Replaces the objects of broken by qpdf's reading of copy (doc's file);
 * those left unread stay in broken, the mended ones are added to mended. */
static void mend(fz_context* ctx, engine_job* job, pdf_document* doc, const char* password, const temp_output* copy,
                 num_list* broken, num_list* mended)
{
    orvel_qpdf_object* read = NULL;
    const int total = broken->length;
    fz_var(read);
    fz_try(ctx)
    {
        read = fz_calloc(ctx, (size_t)total, sizeof *read);
        for (int i = 0; i < total; ++i) {
            pdf_xref_entry* entry = pdf_get_xref_entry_no_null(ctx, doc, broken->nums[i]);
            read[i].num = broken->nums[i];
            read[i].gen = entry && entry->type == 'n' ? entry->gen : 0;
        }
        engine_check_abort(ctx, job);
        orvel_qpdf_read_objects(copy->path, password, read, total);
        int left = 0;
        for (int i = 0; i < total; ++i) {
            if (replace(ctx, job, doc, &read[i]))
                push_num(ctx, mended, broken->nums[i]);
            else broken->nums[left++] = broken->nums[i];
        }
        broken->length = left;
    }
    fz_always(ctx)
    {
        if (read) orvel_qpdf_objects_clear(read, total);
        fz_free(ctx, read);
    }
    fz_catch(ctx) fz_rethrow(ctx);
}

/* The objects the mended objects from first on reach that cannot be parsed
 * (what MuPDF could not parse it did not follow: a Type 0 font's
 * descendant). */
static void reach_broken_from(fz_context* ctx, engine_job* job, pdf_document* doc, const num_list* mended, int first,
                              num_list* broken)
{
    int count = mended->length - first;
    pdf_obj** roots = fz_calloc(ctx, (size_t)count, sizeof *roots);
    fz_try(ctx)
    {
        for (int i = 0; i < count; ++i)
            roots[i] = pdf_new_indirect(ctx, doc, mended->nums[first + i], 0);
        reach_broken(ctx, job, doc, roots, count, 0, broken);
    }
    fz_always(ctx)
    {
        for (int i = 0; i < count; ++i)
            pdf_drop_obj(ctx, roots[i]);
        fz_free(ctx, roots);
    }
    fz_catch(ctx) fz_rethrow(ctx);
}

int broken_objects_mend(fz_context* ctx, engine_job* job, pdf_document* doc, const char* password,
    pdf_obj* const* pages, int count)
{
    if (!doc->file) return 0;
    num_list broken = { NULL, 0, 0 };
    num_list mended = {NULL, 0, 0};
    temp_output* copy = NULL;
    fz_var(copy);
    fz_var(broken);
    fz_var(mended);
    fz_try(ctx)
    {
        if (pages) {
            reach_broken(ctx, job, doc, pages, count, 0, &broken);
        } else {
            for (int num = 1; num < pdf_xref_len(ctx, doc); ++num) {
                if ((num & 1023) == 0) engine_check_abort(ctx, job);
                if (unparsable(ctx, job, doc, num)) push_num(ctx, &broken, num);
            }
        }
        /* Among pages' objects, what a mended object reaches is read in
         * the next round; each round mends at least one object that could
         * not be parsed, so the rounds end. */
        while (broken.length) {
            if (!copy)
                copy = copy_of_file(ctx, job, doc);
            int first = mended.length;
            mend(ctx, job, doc, password, copy, &broken, &mended);
            if (!pages || broken.length || mended.length == first)
                break;
            reach_broken_from(ctx, job, doc, &mended, first, &broken);
        }
        /* What is left unread counts where a page uses it: in the whole
         * document, only what the page tree reaches. */
        if (broken.length && !pages) {
            pdf_obj* tree = pdf_dict_getp(ctx, pdf_trailer(ctx, doc), "Root/Pages");
            broken.length = 0;
            if (tree) reach_broken(ctx, job, doc, &tree, 1, 1, &broken);
        }
        if (broken.length)
            fz_throw(ctx, FZ_ERROR_GENERIC, "object %d of the document, which a page uses, cannot be read",
                broken.nums[0]);
    }
    fz_always(ctx)
    {
        temp_output_drop(ctx, copy);
        fz_free(ctx, broken.nums);
        fz_free(ctx, mended.nums);
    }
    fz_catch(ctx) fz_rethrow(ctx);
    return mended.length;
}
