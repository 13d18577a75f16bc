/*
 * An editor's (a pdf_document opened for changes) answers about its
 * document: metadata and page boxes. Its saves, page copies and edits are
 * in save.c, ops_page_copy.c and mutation_table.c.
 */
#include "engine.h"

/* Answers 0 at once when the handle check fails; otherwise the answer is one map, and an error
   MuPDF throws while it is filled becomes the status op_fail_caught gives. */
int op_editor_get_metadata(op_call* call)
{
    fz_context* ctx = call->ctx;
    engine_handle* h;
    if (op_handle_id(call, HANDLE_EDITOR, &h) != 1) return 0;
    /* Set again only in fz_catch, so it needs no fz_var. The return waits until after the block,
       as leaving fz_try early would unbalance MuPDF's exception stack. */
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

/* Sorts the corners first, so width and height are not negative: corners (612, 792) and (0, 0)
   give x 0, y 0, width 612, height 792. */
static void put_rect(wire_buffer* answer, wire_map* map, fz_rect r)
{
    float x0 = r.x0 < r.x1 ? r.x0 : r.x1, x1 = r.x0 < r.x1 ? r.x1 : r.x0;
    float y0 = r.y0 < r.y1 ? r.y0 : r.y1, y1 = r.y0 < r.y1 ? r.y1 : r.y0;
    wire_map_double(answer, map, "x", x0);
    wire_map_double(answer, map, "y", y0);
    wire_map_double(answer, map, "width", x1 - x0);
    wire_map_double(answer, map, "height", y1 - y0);
}

/* With crop set the answer starts with "has" and carries a rectangle only if that is true; without
   it a rectangle is put in every successful answer. */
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
        /* Pages count from 0, so three pages allow 0 to 2. Checking the 64-bit value first keeps
           the cast below from cutting it short. */
        if (index < 0 || index >= pdf_count_pages(ctx, h->doc))
            fz_throw(ctx, FZ_ERROR_GENERIC, "page %d out of range", (int)index);
        pdf_obj* page = pdf_lookup_page_obj(ctx, h->doc, (int)index);
        wire_map map;
        wire_answer_success(call->answer, &map);
        if (crop) {
            pdf_obj* box = pdf_dict_get_inheritable(ctx, page, PDF_NAME(CropBox));
            /* A CropBox that is missing, on the page and its parents alike, or is no array counts
               as none. */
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
