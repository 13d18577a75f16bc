/*
 * Form fields and embedded images of an opened document.
 */
#include <stdlib.h>
#include <string.h>

#include "engine.h"

/* Bounds for walk_fields: the depth limits the recursion on the stack, the count limits the answer
   when a form lists its fields over and over. */
enum { MAX_FIELD_DEPTH = 32, MAX_FIELDS = 20000 };

static const char* field_type_name(int type)
{
    switch (type) {
    case PDF_WIDGET_TYPE_TEXT: return "text";
    case PDF_WIDGET_TYPE_CHECKBOX: return "checkbox";
    case PDF_WIDGET_TYPE_RADIOBUTTON: return "radioGroup";
    case PDF_WIDGET_TYPE_COMBOBOX: return "comboBox";
    case PDF_WIDGET_TYPE_LISTBOX: return "listBox";
    case PDF_WIDGET_TYPE_BUTTON: return "button";
    case PDF_WIDGET_TYPE_SIGNATURE: return "signature";
    default: return "unknown";
    }
}

/* An unchecked box or an unset radio group holds Off or nothing; another value, such as Yes or 1,
   names the state that is on. */
static int is_on(const char* value)
{
    return value && *value && strcmp(value, "Off") != 0;
}

/* Writes the selected values of a list box: an array gives one entry for each element, empty
   strings included, a single string gives one entry, and a missing or empty value leaves the list
   empty. */
static void put_choices(fz_context* ctx, pdf_obj* value, wire_buffer* answer, wire_map* item)
{
    wire_list list;
    wire_map_string_list_begin(answer, item, "choices", &list);
    if (pdf_is_array(ctx, value)) {
        int n = pdf_array_len(ctx, value);
        for (int i = 0; i < n; ++i) {
            const char* s = pdf_to_text_string(ctx, pdf_array_get(ctx, value, i));
            wire_list_string(answer, &list, s, strlen(s));
        }
    } else if (value) {
        const char* s = pdf_to_text_string(ctx, value);
        if (*s) wire_list_string(answer, &list, s, strlen(s));
    }
    wire_list_end(answer, &list);
}

/* Writes one field as a map in the list. The key that holds the value depends on valueKind: text
   for text and choice, checked for checked, choices for multiChoice, and no key for none. An error
   halfway is rethrown, since the item is left unfinished. */
static void put_field(fz_context* ctx, pdf_obj* field, wire_buffer* answer, wire_list* list)
{
    char* name = NULL;
    fz_var(name);
    fz_try(ctx)
    {
        int type = pdf_field_type(ctx, field);
        int flags = pdf_field_flags(ctx, field);
        const char* value = pdf_field_value(ctx, field);
        /* pdf_field_name allocates the full dotted name, which is freed below; the value is only
           borrowed. */
        name = pdf_field_name(ctx, field);

        wire_map item;
        wire_list_item_begin(answer, list, &item);
        wire_map_cstring(answer, &item, "type", field_type_name(type));
        switch (type) {
        case PDF_WIDGET_TYPE_TEXT:
            wire_map_cstring(answer, &item, "valueKind", "text");
            wire_map_cstring(answer, &item, "text", value);
            break;
        case PDF_WIDGET_TYPE_CHECKBOX:
            wire_map_cstring(answer, &item, "valueKind", "checked");
            wire_map_bool(answer, &item, "checked", is_on(value));
            break;
        case PDF_WIDGET_TYPE_RADIOBUTTON:
            /* A group with no button chosen has no choice to report, so the text is left out
               rather than sent as Off. */
            if (is_on(value)) {
                wire_map_cstring(answer, &item, "valueKind", "choice");
                wire_map_cstring(answer, &item, "text", value);
            } else {
                wire_map_cstring(answer, &item, "valueKind", "none");
            }
            break;
        case PDF_WIDGET_TYPE_COMBOBOX:
            wire_map_cstring(answer, &item, "valueKind", "choice");
            wire_map_cstring(answer, &item, "text", value);
            break;
        case PDF_WIDGET_TYPE_LISTBOX:
            /* Several values may be selected, so V is read directly, from an ancestor if need be,
               instead of through the single string in value. */
            if (flags & PDF_CH_FIELD_IS_MULTI_SELECT) {
                wire_map_cstring(answer, &item, "valueKind", "multiChoice");
                put_choices(ctx, pdf_dict_get_inheritable(ctx, field, PDF_NAME(V)), answer, &item);
            } else {
                wire_map_cstring(answer, &item, "valueKind", "choice");
                wire_map_cstring(answer, &item, "text", value);
            }
            break;
        default: wire_map_cstring(answer, &item, "valueKind", "none"); break;
        }
        /* TU itself: pdf_field_label falls back to the name. */
        wire_map_cstring(answer, &item, "tooltip", pdf_dict_get_text_string(ctx, field, PDF_NAME(TU)));
        pdf_obj* max_len = pdf_dict_get_inheritable(ctx, field, PDF_NAME(MaxLen));
        /* -1 stands for no limit; a length that is not an integer counts as absent. */
        wire_map_int(answer, &item, "maxLength", pdf_is_int(ctx, max_len) ? pdf_to_int(ctx, max_len) : -1);
        pdf_obj* q = pdf_dict_get_inheritable(ctx, field, PDF_NAME(Q));
        if (pdf_is_int(ctx, q)) wire_map_int(answer, &item, "alignment", pdf_to_int(ctx, q));
        wire_map_cstring(answer, &item, "name", name ? name : "");

        pdf_obj* widget = field;
        /* A field merged with its widget has the Rect itself. Otherwise the first kid stands for
           all, so a radio group with three buttons reports the place of the first. */
        if (!pdf_is_array(ctx, pdf_dict_get(ctx, field, PDF_NAME(Rect)))) {
            pdf_obj* kids = pdf_dict_get(ctx, field, PDF_NAME(Kids));
            widget = pdf_array_len(ctx, kids) > 0 ? pdf_array_get(ctx, kids, 0) : NULL;
        }
        pdf_obj* rect = widget ? pdf_dict_get(ctx, widget, PDF_NAME(Rect)) : NULL;
        wire_map_bool(answer, &item, "hasBounds", pdf_is_array(ctx, rect));
        if (pdf_is_array(ctx, rect)) {
            fz_rect r = pdf_to_rect(ctx, rect);
            /* Sorts the corners, so that width and height cannot come out negative: (200, 720) and
               (100, 700) give x 100, y 700, width 100, height 20. */
            float x0 = r.x0 < r.x1 ? r.x0 : r.x1, x1 = r.x0 < r.x1 ? r.x1 : r.x0;
            float y0 = r.y0 < r.y1 ? r.y0 : r.y1, y1 = r.y0 < r.y1 ? r.y1 : r.y0;
            wire_map_double(answer, &item, "x", x0);
            wire_map_double(answer, &item, "y", y0);
            wire_map_double(answer, &item, "width", x1 - x0);
            wire_map_double(answer, &item, "height", y1 - y0);
        }
        wire_map_bool(answer, &item, "readOnly", (flags & PDF_FIELD_IS_READ_ONLY) != 0);
        wire_map_bool(answer, &item, "required", (flags & PDF_FIELD_IS_REQUIRED) != 0);
        wire_list_item_end(answer, &item);
    }
    fz_always(ctx) fz_free(ctx, name);
    fz_catch(ctx) fz_rethrow(ctx);
}

/* A field is terminal when none of its kids is a field of its own (kids that
 * carry no /T are its widgets). */
static int has_child_fields(fz_context* ctx, pdf_obj* kids)
{
    int n = pdf_array_len(ctx, kids);
    for (int i = 0; i < n; ++i)
        if (pdf_dict_get(ctx, pdf_array_get(ctx, kids, i), PDF_NAME(T))) return 1;
    return 0;
}

/* Goes down the field tree and writes the terminal fields in the order they are listed. Kids that
   are plain widgets are covered by their parent, so a checkbox shown in two places appears once.
   count is shared by the whole recursion, which makes MAX_FIELDS a limit for the form and not for
   each level. */
static void walk_fields(fz_context* ctx, engine_job* job, pdf_obj* fields, int depth, int* count,
    wire_buffer* answer, wire_list* list)
{
    int n = pdf_array_len(ctx, fields);
    for (int i = 0; i < n && *count < MAX_FIELDS; ++i) {
        pdf_obj* field = pdf_array_get(ctx, fields, i);
        /* The mark covers the path from the root to this field and is removed below. A field found
           already marked is its own ancestor; it is skipped without unmarking, as the mark belongs
           to the outer call. */
        if (!pdf_is_dict(ctx, field) || pdf_mark_obj(ctx, field)) continue; /* cycles */
        fz_try(ctx)
        {
            engine_check_abort(ctx, job);
            pdf_obj* kids = pdf_dict_get(ctx, field, PDF_NAME(Kids));
            /* At depth 32 the walk stops going down and writes the field itself, even if it has
               child fields. */
            if (depth < MAX_FIELD_DEPTH && has_child_fields(ctx, kids)) {
                walk_fields(ctx, job, kids, depth + 1, count, answer, list);
            } else {
                put_field(ctx, field, answer, list);
                (*count)++;
            }
        }
        fz_always(ctx) pdf_unmark_obj(ctx, field);
        fz_catch(ctx) fz_rethrow(ctx);
    }
}

int op_form_fields(op_call* call)
{
    fz_context* ctx = call->ctx;
    engine_handle* h;
    if (op_handle_id(call, HANDLE_DOCUMENT, &h) != 1) return 0;
    int status = 1;
    fz_try(ctx)
    {
        wire_map map;
        wire_answer_success(call->answer, &map);
        wire_list list;
        wire_map_map_list_begin(call->answer, &map, "fields", &list);
        /* A document without a form gives NULL here, which walks as an empty array: the answer is
           an empty list, not an error. */
        pdf_obj* fields = pdf_dict_getp(ctx, pdf_trailer(ctx, h->doc), "Root/AcroForm/Fields");
        int count = 0;
        walk_fields(ctx, call->job, fields, 0, &count, call->answer, &list);
        wire_list_end(call->answer, &list);
        wire_answer_finish(call->answer, &map);
    }
    fz_catch(ctx) status = op_fail_caught(call);
    return status;
}

enum { MAX_IMAGES = 4096, MAX_XOBJECT_DEPTH = 12 };

/* What the recursion of walk_images shares. frame is one buffer used for image after image, and
   seen holds the object numbers met so far, forms as well as images. The pointers are borrowed
   from op_extract_images, which releases seen and frame. */
typedef struct image_walk {
    engine_job* job;
    pdf_document* doc;
    engine_sink* sink;
    wire_buffer* frame;
    int* seen;
    int seen_count;
} image_walk;

/* Tells whether num was met before and records it if not. Because forms are recorded too, a form
   that contains itself is not entered again, and an image shared by two forms is written once. A
   number of 0 or less names no object and never matches; once the list is full, new numbers are
   not recorded. */
static int seen_before(image_walk* walk, int num)
{
    if (num <= 0) return 0;
    for (int i = 0; i < walk->seen_count; ++i)
        if (walk->seen[i] == num) return 1;
    if (walk->seen_count < MAX_IMAGES) walk->seen[walk->seen_count++] = num;
    return 0;
}

/* One image as a frame: raw bytes for JPEG, JPX and JBIG2, PNG otherwise. An
 * image that cannot be decoded is left out; cancellation is rethrown. */
static void emit_image(fz_context* ctx, image_walk* walk, pdf_obj* obj)
{
    fz_image* image = NULL;
    fz_pixmap* pix = NULL;
    fz_pixmap* rgb = NULL;
    fz_buffer* png = NULL;
    fz_var(image);
    fz_var(pix);
    fz_var(rgb);
    fz_var(png);
    fz_try(ctx)
    {
        image = pdf_load_image(ctx, walk->doc, obj);
        fz_compressed_buffer* compressed = fz_compressed_image_buffer(ctx, image);
        int type = compressed ? compressed->params.type : FZ_IMAGE_UNKNOWN;
        const char* format = NULL;
        const unsigned char* data = NULL;
        size_t length = 0;
        int width = image->w, height = image->h;
        if (compressed && compressed->buffer
            && (type == FZ_IMAGE_JPEG || type == FZ_IMAGE_JPX || type == FZ_IMAGE_JBIG2)) {
            format = type == FZ_IMAGE_JPEG ? "jpeg" : type == FZ_IMAGE_JPX ? "jpx" : "jbig2";
            unsigned char* bytes;
            length = fz_buffer_storage(ctx, compressed->buffer, &bytes);
            /* The bytes belong to the image's compressed buffer, so the image must outlive the
               frame written from them. */
            data = bytes;
        } else {
            pix = fz_get_pixmap_from_image(ctx, image, NULL, NULL, NULL, NULL);
            fz_pixmap* out = pix;
            fz_colorspace* cs = fz_pixmap_colorspace(ctx, pix);
            /* PNG holds gray or RGB, so CMYK and other spaces are converted first. */
            if (!cs || (!fz_colorspace_is_gray(ctx, cs) && !fz_colorspace_is_rgb(ctx, cs))) {
                rgb = fz_convert_pixmap(ctx, pix, fz_device_rgb(ctx), NULL, NULL, fz_default_color_params, 1);
                out = rgb;
            }
            png = fz_new_buffer_from_pixmap_as_png(ctx, out, fz_default_color_params);
            unsigned char* bytes;
            length = fz_buffer_storage(ctx, png, &bytes);
            data = bytes;
            format = "png";
            width = fz_pixmap_width(ctx, out);
            height = fz_pixmap_height(ctx, out);
        }
        wire_map map;
        wire_answer_success(walk->frame, &map);
        wire_map_int(walk->frame, &map, "width", width);
        wire_map_int(walk->frame, &map, "height", height);
        wire_map_cstring(walk->frame, &map, "format", format);
        /* The space the image is stored in, even where the PNG above was converted to RGB. */
        wire_map_cstring(walk->frame, &map, "colorSpace",
            image->colorspace ? fz_colorspace_name(ctx, image->colorspace) : "");
        if (image->bpc > 0) wire_map_int(walk->frame, &map, "bitsPerComponent", image->bpc);
        wire_map_bytes(walk->frame, &map, "data", data, length);
        wire_answer_finish(walk->frame, &map);
        /* Writes to the frame are checked once, here, before an incomplete frame could be sent. */
        if (walk->frame->failed) fz_throw(ctx, FZ_ERROR_MEMORY, "out of memory");
        engine_sink_frame(ctx, walk->sink, walk->frame);
    }
    fz_always(ctx)
    {
        fz_drop_buffer(ctx, png);
        fz_drop_pixmap(ctx, rgb);
        fz_drop_pixmap(ctx, pix);
        fz_drop_image(ctx, image);
    }
    fz_catch(ctx)
    {
        /* Errors that concern the whole job end the walk; one that concerns only this image is
           swallowed, and the next image follows. */
        if (fz_caught(ctx) == FZ_ERROR_ABORT || engine_job_stopping(walk->job) || walk->job->io_error)
            fz_rethrow(ctx);
    }
}

/* Follows the resource dictionaries, not the page's drawing commands: an image that is listed but
   never drawn is written too, while inline images are not found. */
static void walk_images(fz_context* ctx, image_walk* walk, pdf_obj* resources, int depth)
{
    pdf_obj* xobjects = pdf_dict_get(ctx, resources, PDF_NAME(XObject));
    int n = pdf_dict_len(ctx, xobjects);
    for (int i = 0; i < n; ++i) {
        engine_check_abort(ctx, walk->job);
        pdf_obj* obj = pdf_dict_get_val(ctx, xobjects, i);
        if (!pdf_is_stream(ctx, obj) || seen_before(walk, pdf_to_num(ctx, obj))) continue;
        pdf_obj* subtype = pdf_dict_get(ctx, obj, PDF_NAME(Subtype));
        if (pdf_name_eq(ctx, subtype, PDF_NAME(Image))) {
            emit_image(ctx, walk, obj);
        } else if (pdf_name_eq(ctx, subtype, PDF_NAME(Form)) && depth < MAX_XOBJECT_DEPTH) {
            /* The page's own resources are depth 0, so forms are entered down to depth 12. A form
               without resources adds nothing. */
            walk_images(ctx, walk, pdf_dict_get(ctx, obj, PDF_NAME(Resources)), depth + 1);
        }
    }
}

int op_extract_images(op_call* call)
{
    fz_context* ctx = call->ctx;
    engine_sink sink;
    /* The sink is set up before the other steps that can fail, because their errors also go out as
       its last frame. */
    if (engine_sink_init(call->job, 0, &sink) != 0) return op_fail(call, "extractImages needs a sink");
    engine_handle* h;
    if (op_handle_id(call, HANDLE_DOCUMENT, &h) != 1) return op_stream_error(call, &sink, 0);
    int64_t index = -1;
    if (!wire_get_int(call->request, "page", &index))
        return op_stream_error(call, &sink, op_fail(call, "extractImages needs a page"));
    wire_buffer frame;
    wire_buffer_init(&frame);
    int* seen = malloc(sizeof(int) * MAX_IMAGES);
    if (!seen) return op_stream_error(call, &sink, op_fail(call, "out of memory"));
    int status = 1;
    fz_try(ctx)
    {
        /* A page out of range is told in a frame and the stream ends normally, so the operation
           itself returns success. */
        if (index < 0 || index >= pdf_count_pages(ctx, h->doc)) {
            char message[64];
            snprintf(message, sizeof message, "page %d out of range", (int)index);
            wire_answer_error(&frame, message);
            engine_sink_frame(ctx, &sink, &frame);
        } else {
            image_walk walk = { call->job, h->doc, &sink, &frame, seen, 0 };
            pdf_obj* page = pdf_lookup_page_obj(ctx, h->doc, (int)index);
            walk_images(ctx, &walk, pdf_dict_get_inheritable(ctx, page, PDF_NAME(Resources)), 0);
        }
        engine_sink_end_frames(ctx, &sink);
    }
    fz_always(ctx)
    {
        free(seen);
        wire_buffer_free(&frame);
    }
    fz_catch(ctx) status = op_fail_caught(call);
    if (status != 1) return op_stream_error(call, &sink, status);
    return op_empty_success(call);
}
