#include "stream_spill.h"

#include <stdlib.h>
#include <string.h>

static const char SPILL_KEY[] = "OrvelSpill";

static void add_stub(fz_context* ctx, stream_spill* spill, int num, int64_t offset, int64_t length)
{
    if (spill->count == spill->capacity) {
        int capacity = spill->capacity ? spill->capacity * 2 : 64;
        spill->stubs = fz_realloc_array(ctx, spill->stubs, capacity, spill_stub);
        spill->capacity = capacity;
    }
    spill->stubs[spill->count++] = (spill_stub) { num, offset, length };
}

/* Images, forms, fonts and other typed streams: never a page's content
 * stream, which the save's checks read. */
static int movable(fz_context* ctx, pdf_obj* dict)
{
    return pdf_dict_get(ctx, dict, PDF_NAME(Subtype)) || pdf_dict_get(ctx, dict, PDF_NAME(Length1))
        || pdf_dict_get(ctx, dict, PDF_NAME(Type));
}

/* Moves out the data of object num when it is a typed stream held in memory
 * with at least min_bytes; returns 1 when it did. */
static int spill_object(fz_context* ctx, stream_spill** spill_ref, pdf_document* doc, int num, size_t min_bytes)
{
    pdf_xref_entry* entry = pdf_get_xref_entry_no_null(ctx, doc, num);
    if (!entry || !entry->stm_buf) return 0;
    unsigned char* data;
    size_t size = fz_buffer_storage(ctx, entry->stm_buf, &data);
    if (size < min_bytes || !pdf_is_dict(ctx, entry->obj) || !movable(ctx, entry->obj)) return 0;
    if (pdf_dict_gets(ctx, entry->obj, SPILL_KEY)) return 0;
    stream_spill* spill = *spill_ref;
    if (!spill) {
        spill = fz_malloc_struct(ctx, stream_spill);
        *spill_ref = spill;
        spill->file = temp_output_new(ctx);
        spill->empty = fz_new_buffer(ctx, 1);
    }
    if (fseeko(spill->file->file, spill->file->length, SEEK_SET) != 0
        || fwrite(data, 1, size, spill->file->file) != size)
        fz_throw(ctx, FZ_ERROR_GENERIC, "a large stream could not be set aside in a temporary file");
    int64_t offset = spill->file->length;
    spill->file->length += (int64_t)size;
    pdf_obj* dict = entry->obj;
    pdf_obj* ref = NULL;
    pdf_obj* mark = NULL;
    fz_var(ref);
    fz_var(mark);
    fz_try(ctx)
    {
        mark = pdf_new_array(ctx, doc, 4);
        pdf_array_push_int(ctx, mark, offset);
        pdf_array_push_int(ctx, mark, (int64_t)size);
        pdf_obj* filter = pdf_dict_get(ctx, dict, PDF_NAME(Filter));
        pdf_obj* parms = pdf_dict_get(ctx, dict, PDF_NAME(DecodeParms));
        pdf_array_push(ctx, mark, filter ? filter : PDF_NULL);
        pdf_array_push(ctx, mark, parms ? parms : PDF_NULL);
        ref = pdf_new_indirect(ctx, doc, num, 0);
        pdf_update_stream(ctx, doc, ref, spill->empty, 1);
        /* The dictionary keeps its filters: the data put back is the raw data. */
        pdf_dict_puts(ctx, dict, SPILL_KEY, mark);
        add_stub(ctx, spill, num, offset, (int64_t)size);
    }
    fz_always(ctx)
    {
        pdf_drop_obj(ctx, mark);
        pdf_drop_obj(ctx, ref);
    }
    fz_catch(ctx) fz_rethrow(ctx);
    return 1;
}

void stream_spill_move(fz_context* ctx, stream_spill** spill_ref, pdf_document* doc, int first)
{
    int length = pdf_xref_len(ctx, doc);
    for (int num = first > 0 ? first : 1; num < length; ++num) spill_object(ctx, spill_ref, doc, num, SPILL_MIN_BYTES);
    if (*spill_ref && fflush((*spill_ref)->file->file) != 0)
        fz_throw(ctx, FZ_ERROR_GENERIC, "a large stream could not be set aside in a temporary file");
}

void stream_spill_move_object(fz_context* ctx, stream_spill** spill_ref, pdf_document* doc, int num)
{
    if (num <= 0 || num >= pdf_xref_len(ctx, doc)) return;
    if (spill_object(ctx, spill_ref, doc, num, SPILL_MADE_MIN_BYTES) && fflush((*spill_ref)->file->file) != 0)
        fz_throw(ctx, FZ_ERROR_GENERIC, "a large stream could not be set aside in a temporary file");
}

/* 1 when the stub still stands: its body is the spill's empty buffer. */
static int standing(fz_context* ctx, stream_spill* spill, pdf_document* doc, const spill_stub* stub)
{
    if (stub->num <= 0 || stub->num >= pdf_xref_len(ctx, doc)) return 0;
    pdf_xref_entry* entry = pdf_get_xref_entry_no_null(ctx, doc, stub->num);
    return entry && entry->stm_buf == spill->empty && pdf_is_dict(ctx, entry->obj)
        && pdf_dict_gets(ctx, entry->obj, SPILL_KEY);
}

int stream_spill_check(fz_context* ctx, stream_spill* spill, pdf_document* doc)
{
    if (!spill) return 0;
    int kept = 0;
    for (int i = 0; i < spill->count; ++i) {
        spill_stub* stub = &spill->stubs[i];
        if (standing(ctx, spill, doc, stub)) {
            spill->stubs[kept++] = *stub;
            continue;
        }
        /* A stream a step replaced keeps its new data and no mark. */
        if (stub->num > 0 && stub->num < pdf_xref_len(ctx, doc)) {
            pdf_xref_entry* entry = pdf_get_xref_entry_no_null(ctx, doc, stub->num);
            if (entry && pdf_is_dict(ctx, entry->obj)) pdf_dict_dels(ctx, entry->obj, SPILL_KEY);
        }
    }
    spill->count = kept;
    return kept;
}

void stream_spill_restore(fz_context* ctx, stream_spill** spill_ref, pdf_document* doc)
{
    stream_spill* spill = *spill_ref;
    if (!spill) return;
    stream_spill_check(ctx, spill, doc);
    fz_buffer* data = NULL;
    pdf_obj* ref = NULL;
    fz_var(data);
    fz_var(ref);
    fz_try(ctx)
    {
        for (int i = 0; i < spill->count; ++i) {
            const spill_stub* stub = &spill->stubs[i];
            data = fz_new_buffer(ctx, (size_t)stub->length);
            if (fseeko(spill->file->file, stub->offset, SEEK_SET) != 0
                || fread(data->data, 1, (size_t)stub->length, spill->file->file) != (size_t)stub->length)
                fz_throw(ctx, FZ_ERROR_GENERIC, "a copied stream could not be read back from its temporary file");
            data->len = (size_t)stub->length;
            ref = pdf_new_indirect(ctx, doc, stub->num, 0);
            pdf_update_stream(ctx, doc, ref, data, 1);
            pdf_dict_dels(ctx, pdf_resolve_indirect(ctx, ref), SPILL_KEY);
            pdf_drop_obj(ctx, ref);
            ref = NULL;
            fz_drop_buffer(ctx, data);
            data = NULL;
        }
    }
    fz_always(ctx)
    {
        fz_drop_buffer(ctx, data);
        pdf_drop_obj(ctx, ref);
    }
    fz_catch(ctx) fz_rethrow(ctx);
    stream_spill_drop(ctx, spill);
    *spill_ref = NULL;
}

void stream_spill_drop(fz_context* ctx, stream_spill* spill)
{
    if (!spill) return;
    temp_output_drop(ctx, spill->file);
    fz_drop_buffer(ctx, spill->empty);
    fz_free(ctx, spill->stubs);
    fz_free(ctx, spill);
}
