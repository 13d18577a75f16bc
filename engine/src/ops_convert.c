/*
 * Runs the conversions: some change the document of an open editor (image reduction, PDF/A, gray),
 * others read a whole file from source 0 and write the result to sink 0. The first kind takes a
 * handle already looked up and leaves its document changed or replaced; the second answers with a
 * list of warnings. Each conversion is given the address of the job's abort flag, so a
 * cancellation reaches it while it runs. Errors thrown on the way end in op_fail_caught, which
 * also tells a cancellation from a failure.
 */
#include "ops_convert.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "convert/conversions.h"
#include "convert/reduce_images.h"
#include "stream_spill.h"

/* Keeps the symbol exported when the library is built with hidden visibility by default. */
#define EXPORT __attribute__((visibility("default")))

/* The application asks for this at start, off its main thread. */
EXPORT int32_t remove_stale_converter_folders(void)
{
    return orvel_remove_stale_converter_folders();
}

/* Hands out the flag's address, not its value, so a long conversion can see a cancellation that
   arrives while it runs. The pointer is valid only as long as the job. */
static const volatile int* abort_flag_of(engine_job* job)
{
    return &job->cookie.abort;
}

/* Fills policy from the request and returns 1, or writes the error and returns 0. What the request
   leaves out stays 0, except the downsample threshold (1.5) and the JPEG quality (75). */
static int read_policy(op_call* call, orvel_image_policy* policy)
{
    const wire_request* r = call->request;
    memset(policy, 0, sizeof *policy);
    double number;
    if (wire_get_number(r, "colorPpi", &number)) policy->color_ppi = number;
    if (wire_get_number(r, "grayPpi", &number)) policy->gray_ppi = number;
    if (wire_get_number(r, "monoPpi", &number)) policy->mono_ppi = number;
    policy->downsample_threshold = 1.5;
    if (wire_get_number(r, "downsampleThreshold", &number)) policy->downsample_threshold = number;
    int64_t integer = 75;
    wire_get_int(r, "jpegQuality", &integer);
    /* Clamped while still 64 bits wide, so a huge number cannot wrap when narrowed to int: 0
       becomes 1, 250 becomes 100. */
    policy->jpeg_quality = integer < 1 ? 1 : integer > 100 ? 100 : (int)integer;
    integer = 0;
    wire_get_int(r, "minPixels", &integer);
    policy->min_pixels = integer < 0 ? 0 : integer > 1000000 ? 1000000 : (int)integer;
    if (wire_get_number(r, "minSavings", &number)) policy->min_savings = number;
    wire_get_bool(r, "allowLossy", &policy->allow_lossy);
    wire_get_bool(r, "convertCmykToRgb", &policy->convert_cmyk_to_rgb);
    wire_get_bool(r, "recompressJpeg", &policy->recompress_jpeg);
    const char* chroma = NULL;
    uint32_t length = 0;
    /* Missing and auto both leave chroma_full at 0; an unknown word is refused rather than taken
       for auto. */
    if (wire_get_string(r, "chroma", &chroma, &length)) {
        if (length == 4 && memcmp(chroma, "full", 4) == 0)
            policy->chroma_full = 1;
        else if (!(length == 4 && memcmp(chroma, "auto", 4) == 0))
            return op_fail(call, "unknown chroma subsampling");
    }
    return 1;
}

static void put_report(op_call* call, const orvel_image_report* report)
{
    wire_buffer* a = call->answer;
    wire_map map;
    wire_list list;
    wire_answer_success(a, &map);
    wire_map_map_list_begin(a, &map, "images", &list);
    for (int i = 0; i < report->count; ++i) {
        const orvel_image_outcome* o = &report->items[i];
        wire_map item;
        wire_list_item_begin(a, &list, &item);
        /* ppiMin and keepReason are left out when there is nothing to tell; the other keys are
           written for every image. */
        if (o->has_ppi) wire_map_double(a, &item, "ppiMin", o->ppi_min);
        wire_map_cstring(a, &item, "action", o->action);
        if (o->keep_reason && *o->keep_reason) wire_map_cstring(a, &item, "keepReason", o->keep_reason);
        wire_map_int(a, &item, "objectId", o->object_id);
        wire_map_cstring(a, &item, "encoding", o->encoding);
        wire_map_cstring(a, &item, "color", o->color);
        wire_map_bool(a, &item, "indexed", o->indexed);
        wire_map_int(a, &item, "bits", o->bits);
        wire_map_int(a, &item, "width", o->width);
        wire_map_int(a, &item, "height", o->height);
        wire_map_bool(a, &item, "softMask", o->soft_mask);
        wire_map_int(a, &item, "uses", o->uses);
        wire_map_int(a, &item, "bytesBefore", o->bytes_before);
        wire_map_int(a, &item, "bytesAfter", o->bytes_after);
        wire_map_int(a, &item, "widthAfter", o->width_after);
        wire_map_int(a, &item, "heightAfter", o->height_after);
        wire_list_item_end(a, &item);
    }
    wire_list_end(a, &list);
    wire_answer_finish(a, &map);
}

/* A reduced image of a large file waits for the save outside memory, with
 * its soft mask when that was made again. The reduction reads a mask only
 * where it has its image's size, which a mask made again for a smaller
 * image no longer has, so a mask shared with an image still to come is
 * never read after it is set aside. */
static void set_reduced_aside(fz_context* ctx, pdf_document* doc, int num, void* user)
{
    engine_handle* h = user;
    /* Only a reference by number, through which the image's dictionary is read; it is dropped
       below. */
    pdf_obj* ref = pdf_new_indirect(ctx, doc, num, 0);
    fz_try(ctx)
    {
        pdf_obj* smask = pdf_dict_get(ctx, ref, PDF_NAME(SMask));
        /* The mask's number is read while the image is still in place. An image without a mask
           fails the test and is moved alone. */
        if (pdf_is_indirect(ctx, smask)) stream_spill_move_object(ctx, &h->spill, doc, pdf_to_num(ctx, smask));
        stream_spill_move_object(ctx, &h->spill, doc, num);
    }
    fz_always(ctx) pdf_drop_obj(ctx, ref);
    fz_catch(ctx) fz_rethrow(ctx);
}

int mutate_reduce_images(op_call* call, engine_handle* h)
{
    fz_context* ctx = call->ctx;
    orvel_image_policy policy;
    if (read_policy(call, &policy) != 1) return 0;
    /* An encrypted editor's streams are written as they are, as in a merge. */
    int large = h->doc->file_size >= stream_spill_source_bytes() && !h->doc->crypt;
    orvel_image_report report = { NULL, 0 };
    int status = 1;
    /* With set_reduced_aside, reduced images are moved out of the document as the reduction goes
       on, and h arrives there as user. With NULL they stay in the document until the save. */
    fz_try(ctx) orvel_reduce_images_each(ctx, h->doc, &policy, abort_flag_of(call->job), &report,
        large ? set_reduced_aside : NULL, h);
    fz_catch(ctx) status = op_fail_caught(call);
    if (status != 1) return status;
    /* The next save may compact the file: the tool asked for a smaller one. */
    h->compact = 1;
    put_report(call, &report);
    orvel_drop_image_report(ctx, &report);
    return 1;
}

int mutate_convert_to_pdfa(op_call* call, engine_handle* h)
{
    fz_context* ctx = call->ctx;
    int64_t level = 1;
    wire_get_int(call->request, "level", &level);
    /* Checked before any work: 0 or 5 is refused, and a request without a level gets 1. */
    if (level < 1 || level > 4) return op_fail(call, "unknown PDF/A level");
    pdf_document* converted = NULL;
    int status = 1;
    fz_var(converted);
    /* The result is a separate document, and h->doc is replaced only after success, so an error or
       a cancellation does not leave the editor without a document. */
    fz_try(ctx) converted = orvel_convert_to_pdfa(ctx, h->doc, (int)level, abort_flag_of(call->job));
    fz_catch(ctx) status = op_fail_caught(call);
    if (status != 1) return status;
    /* The editor goes on with the converted file; its kept source is no
     * longer read, and the router releases it after editorDispose. */
    pdf_drop_document(ctx, h->doc);
    h->doc = converted;
    engine_handle_forget_drawn(h);
    h->pdfa = 1;
    return op_empty_success(call);
}

/* Replaces the editor's document as mutate_convert_to_pdfa does: the old one is dropped only once
   the new one is complete. Objects borrowed from h->doc before the call must not be used after it. */
int mutate_convert_to_gray(op_call* call, engine_handle* h)
{
    fz_context* ctx = call->ctx;
    pdf_document* converted = NULL;
    int status = 1;
    fz_var(converted);
    fz_var(status);
    fz_try(ctx) converted = orvel_convert_to_gray(ctx, h->doc, abort_flag_of(call->job));
    fz_catch(ctx) status = op_fail_caught(call);
    if (status != 1) return status;
    pdf_drop_document(ctx, h->doc);
    h->doc = converted;
    engine_handle_forget_drawn(h);
    return op_empty_success(call);
}

static void put_warnings(op_call* call, const orvel_warnings* warnings)
{
    wire_map map;
    wire_list list;
    wire_answer_success(call->answer, &map);
    wire_map_string_list_begin(call->answer, &map, "warnings", &list);
    /* With no warnings the answer still has the list, empty. */
    for (int i = 0; i < warnings->count; ++i)
        wire_list_string(call->answer, &list, warnings->items[i], strlen(warnings->items[i]));
    wire_list_end(call->answer, &list);
    wire_answer_finish(call->answer, &map);
}

/* One conversion from source 0 to sink 0; to_pdf picks the direction. */
static int run_conversion(op_call* call, int to_pdf)
{
    fz_context* ctx = call->ctx;
    char* format = op_string(call, "format");
    /* The layout matters only when converting from PDF; when it is missing, keep is used below. */
    char* layout = to_pdf ? NULL : op_string(call, "layout");
    if (!format) {
        free(layout);
        return op_fail(call, "the request names no format");
    }
    orvel_warnings warnings = { NULL, 0 };
    fz_stream* source = NULL;
    fz_output* out = NULL;
    engine_sink sink;
    int status = 1;
    fz_var(source);
    fz_var(out);
    fz_try(ctx)
    {
        /* Thrown, not returned, so that the strings and warnings are released on the one path
           below. */
        if (engine_sink_init(call->job, 0, &sink) != 0) fz_throw(ctx, FZ_ERROR_GENERIC, "the request has no sink");
        source = engine_open_source(ctx, call->job, 0);
        out = engine_sink_output(ctx, &sink);
        if (to_pdf)
            orvel_convert_to_pdf(ctx, source, format, out, abort_flag_of(call->job), &warnings);
        else
            orvel_convert_from_pdf(ctx, source, format, layout ? layout : "keep", out, abort_flag_of(call->job),
                &warnings);
        /* Closing flushes the last bytes and can fail, so it belongs inside the try; dropping
           alone would not report the failure. */
        fz_close_output(ctx, out);
    }
    fz_always(ctx)
    {
        fz_drop_output(ctx, out);
        fz_drop_stream(ctx, source);
    }
    fz_catch(ctx) status = op_fail_caught(call);
    free(format);
    free(layout);
    /* After an error the answer already holds that error; the warnings collected so far are
       released either way. */
    if (status == 1) put_warnings(call, &warnings);
    orvel_drop_warnings(&warnings);
    return status;
}

int op_convert_to(op_call* call)
{
    return run_conversion(call, 0);
}

int op_convert_to_pdf(op_call* call)
{
    return run_conversion(call, 1);
}

/* The workbook of source 0 saved by the suite, with its missing formula
 * values computed, into sink 0. */
int op_recalculate_workbook(op_call* call)
{
    fz_context* ctx = call->ctx;
    /* Never filled: it lets put_warnings give an answer of the same shape as the conversions, with
       an empty list. */
    orvel_warnings none = { NULL, 0 };
    fz_stream* source = NULL;
    fz_output* out = NULL;
    engine_sink sink;
    int status = 1;
    fz_var(source);
    fz_var(out);
    fz_var(status);
    fz_try(ctx)
    {
        if (engine_sink_init(call->job, 0, &sink) != 0) fz_throw(ctx, FZ_ERROR_GENERIC, "the request has no sink");
        source = engine_open_source(ctx, call->job, 0);
        out = engine_sink_output(ctx, &sink);
        orvel_recalculate_workbook(ctx, source, out, abort_flag_of(call->job));
        fz_close_output(ctx, out);
    }
    fz_always(ctx)
    {
        fz_drop_output(ctx, out);
        fz_drop_stream(ctx, source);
    }
    fz_catch(ctx) status = op_fail_caught(call);
    if (status == 1) put_warnings(call, &none);
    return status;
}
