/*
 * Form values: a text, choice or radio value as text, and ticking or
 * unticking a checkbox. Field scripts never run (the engine does not enable
 * JavaScript); the widgets' appearances are drawn again for the new value.
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "edit_steps.h"

enum { MAX_FIELD_DEPTH = 32 };

static pdf_obj* find_field(fz_context* ctx, pdf_document* doc, const char* name)
{
    pdf_obj* fields = pdf_dict_getp(ctx, pdf_trailer(ctx, doc), "Root/AcroForm/Fields");
    if (!pdf_is_array(ctx, fields) || !*name) return NULL;
    return pdf_lookup_field(ctx, fields, name);
}

/* 1 when the widget annot belongs to field (is it or descends from it). */
static int belongs_to(fz_context* ctx, pdf_obj* annot, pdf_obj* field)
{
    for (int depth = 0; annot && depth < MAX_FIELD_DEPTH; ++depth) {
        if (!pdf_objcmp(ctx, annot, field)) return 1;
        annot = pdf_dict_get(ctx, annot, PDF_NAME(Parent));
    }
    return 0;
}

/* Whether state names an appearance of one of the field's widgets. */
static int has_state(fz_context* ctx, pdf_obj* field, const char* state, int depth)
{
    pdf_obj* normal = pdf_dict_getp(ctx, field, "AP/N");
    if (pdf_is_dict(ctx, normal) && pdf_dict_gets(ctx, normal, state)) return 1;
    pdf_obj* kids = pdf_dict_get(ctx, field, PDF_NAME(Kids));
    int n = depth < MAX_FIELD_DEPTH ? pdf_array_len(ctx, kids) : 0;
    for (int i = 0; i < n; ++i)
        if (has_state(ctx, pdf_array_get(ctx, kids, i), state, depth + 1)) return 1;
    return 0;
}

/* Draws the appearances of the field's widgets on every page that shows one. */
static void update_widgets(fz_context* ctx, engine_job* job, pdf_document* doc, pdf_obj* field)
{
    int count = pdf_count_pages(ctx, doc);
    for (int i = 0; i < count; ++i) {
        engine_check_abort(ctx, job);
        pdf_obj* annots = pdf_dict_get(ctx, pdf_lookup_page_obj(ctx, doc, i), PDF_NAME(Annots));
        int n = pdf_array_len(ctx, annots), shows = 0;
        for (int k = 0; k < n && !shows; ++k) shows = belongs_to(ctx, pdf_array_get(ctx, annots, k), field);
        if (!shows) continue;
        pdf_page* page = pdf_load_page(ctx, doc, i);
        fz_try(ctx) pdf_update_page(ctx, page);
        fz_always(ctx) fz_drop_page(ctx, &page->super);
        fz_catch(ctx) fz_rethrow(ctx);
    }
}

/* Sets the value of the request's "fieldName": text (the value as it
 * stands), or a checked flag (the field's on state or Off). */
static int set_value(op_call* call, engine_handle* h, int checkbox)
{
    fz_context* ctx = call->ctx;
    char* name = op_string(call, "fieldName");
    if (!name) return op_fail(call, "the request names no fieldName");
    char* value = NULL;
    int checked = 0;
    if (checkbox ? !wire_get_bool(call->request, "checked", &checked) : !(value = op_string(call, "value"))) {
        free(name);
        return op_fail(call, checkbox ? "the request names no checked value" : "the request names no value");
    }
    int status = 1;
    fz_try(ctx)
    {
        pdf_obj* field = find_field(ctx, h->doc, name);
        if (!field) fz_throw(ctx, FZ_ERROR_GENERIC, "the document has no form field named \"%.200s\"", name);
        int type = pdf_field_type(ctx, field);
        const char* text = value;
        if (checkbox) {
            if (type != PDF_WIDGET_TYPE_CHECKBOX && type != PDF_WIDGET_TYPE_RADIOBUTTON)
                fz_throw(ctx, FZ_ERROR_GENERIC, "the form field \"%.200s\" is not a checkbox", name);
            text = "Off";
            if (checked) {
                pdf_obj* on = pdf_button_field_on_state(ctx, field);
                if (!pdf_is_name(ctx, on) || pdf_name_eq(ctx, on, PDF_NAME(Off)))
                    fz_throw(ctx, FZ_ERROR_GENERIC, "the checkbox \"%.200s\" has no checked state", name);
                text = pdf_to_name(ctx, on);
            }
        } else if (type == PDF_WIDGET_TYPE_CHECKBOX || type == PDF_WIDGET_TYPE_RADIOBUTTON) {
            if (strcmp(text, "Off") != 0 && !has_state(ctx, field, text, 0))
                fz_throw(ctx, FZ_ERROR_GENERIC, "\"%.200s\" is not a choice of the form field \"%.200s\"", text, name);
        } else if (type != PDF_WIDGET_TYPE_TEXT && type != PDF_WIDGET_TYPE_COMBOBOX
            && type != PDF_WIDGET_TYPE_LISTBOX) {
            fz_throw(ctx, FZ_ERROR_GENERIC, "the form field \"%.200s\" takes no value", name);
        }
        if (type == PDF_WIDGET_TYPE_TEXT) {
            int max = pdf_to_int(ctx, pdf_dict_get_inheritable(ctx, field, PDF_NAME(MaxLen)));
            if (max > 0 && (int)fz_utflen(text) > max)
                fz_throw(ctx, FZ_ERROR_GENERIC, "the value is longer than the form field \"%.200s\" allows (%d)", name,
                    max);
        }
        if (!pdf_set_field_value(ctx, h->doc, field, text, 1))
            fz_throw(ctx, FZ_ERROR_GENERIC, "the form field \"%.200s\" did not accept the value", name);
        update_widgets(ctx, call->job, h->doc, field);
    }
    fz_catch(ctx) status = op_fail_caught(call);
    free(name);
    free(value);
    if (status != 1) return status;
    return op_empty_success(call);
}

int edit_set_field_value(op_call* call, engine_handle* h)
{
    return set_value(call, h, 0);
}

int edit_set_checkbox_value(op_call* call, engine_handle* h)
{
    return set_value(call, h, 1);
}
