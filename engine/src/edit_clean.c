/*
 * Removing metadata, scripts and embedded files. The whole document is read
 * first and every removal planned; only then is anything changed, so a
 * step that fails (an object that cannot be read is left as it is, but a
 * cancellation or exhausted memory stops the step) changes nothing. Data
 * streams that go (XMP, scripts, embedded files) are emptied as well as
 * unlinked, so their bytes are gone from the output even when a save does
 * not collect unreferenced objects.
 */
#include <stdlib.h>
#include <string.h>

#include "edit_steps.h"

enum { CLEAN_METADATA = 1, CLEAN_JAVASCRIPT = 2, CLEAN_FILES = 4 };

typedef struct clean_plan {
    pdf_obj** owners; /* dict for a key removal, array for an item removal */
    pdf_obj** items; /* the key, or the array item */
    unsigned char* is_item;
    int count, capacity;
    int* streams; /* object numbers whose data goes */
    int stream_count, stream_capacity;
    int flags;
    int drop_info;
    /* Names MuPDF has no constant for. */
    pdf_obj* open_action;
    pdf_obj* af;
    pdf_obj* piece_info;
} clean_plan;

static void plan_drop(fz_context* ctx, clean_plan* plan)
{
    for (int i = 0; i < plan->count; ++i) {
        pdf_drop_obj(ctx, plan->owners[i]);
        pdf_drop_obj(ctx, plan->items[i]);
    }
    fz_free(ctx, plan->owners);
    fz_free(ctx, plan->items);
    fz_free(ctx, plan->is_item);
    fz_free(ctx, plan->streams);
    pdf_drop_obj(ctx, plan->open_action);
    pdf_drop_obj(ctx, plan->af);
    pdf_drop_obj(ctx, plan->piece_info);
}

static void plan_add(fz_context* ctx, clean_plan* plan, pdf_obj* owner, pdf_obj* item, int is_item)
{
    if (plan->count == plan->capacity) {
        int capacity = plan->capacity ? plan->capacity * 2 : 64;
        plan->owners = fz_realloc_array(ctx, plan->owners, capacity, pdf_obj*);
        plan->items = fz_realloc_array(ctx, plan->items, capacity, pdf_obj*);
        plan->is_item = fz_realloc_array(ctx, plan->is_item, capacity, unsigned char);
        plan->capacity = capacity;
    }
    plan->owners[plan->count] = pdf_keep_obj(ctx, owner);
    plan->items[plan->count] = pdf_keep_obj(ctx, item);
    plan->is_item[plan->count] = (unsigned char)is_item;
    plan->count++;
}

static void plan_stream(fz_context* ctx, clean_plan* plan, pdf_obj* ref)
{
    if (!pdf_is_indirect(ctx, ref) || !pdf_is_stream(ctx, ref)) return;
    if (plan->stream_count == plan->stream_capacity) {
        plan->stream_capacity = plan->stream_capacity ? plan->stream_capacity * 2 : 16;
        plan->streams = fz_realloc_array(ctx, plan->streams, plan->stream_capacity, int);
    }
    plan->streams[plan->stream_count++] = pdf_to_num(ctx, ref);
}

/* Plans the removal of key from dict when it is there; its data stream
 * goes too when empty_stream is set. */
static void plan_key(fz_context* ctx, clean_plan* plan, pdf_obj* dict, pdf_obj* key, int empty_stream)
{
    pdf_obj* value = pdf_dict_get(ctx, dict, key);
    if (!value) return;
    plan_add(ctx, plan, dict, key, 0);
    if (empty_stream) plan_stream(ctx, plan, value);
}

/* Actions that run code, send data or open other files. */
static int is_risky_action(fz_context* ctx, pdf_obj* action)
{
    pdf_obj* s = pdf_dict_get(ctx, action, PDF_NAME(S));
    if (!pdf_is_name(ctx, s)) return 0;
    static const char* risky[] = { "JavaScript", "Launch", "SubmitForm", "ImportData", "GoToE", "Rendition",
        "RichMediaExecute" };
    for (size_t i = 0; i < sizeof risky / sizeof risky[0]; ++i)
        if (strcmp(pdf_to_name(ctx, s), risky[i]) == 0) return 1;
    return 0;
}

static int is_subtype(fz_context* ctx, pdf_obj* dict, pdf_obj* name)
{
    return pdf_name_eq(ctx, pdf_dict_get(ctx, dict, PDF_NAME(Subtype)), name);
}

/* Plans what goes from one dictionary. */
static void plan_dict(fz_context* ctx, clean_plan* plan, pdf_obj* dict)
{
    if (plan->flags & CLEAN_METADATA) {
        plan_key(ctx, plan, dict, PDF_NAME(Metadata), 1);
        plan_key(ctx, plan, dict, plan->piece_info, 0);
    }
    if (plan->flags & CLEAN_JAVASCRIPT) {
        plan_key(ctx, plan, dict, PDF_NAME(JS), 1);
        plan_key(ctx, plan, dict, PDF_NAME(AA), 0);
        plan_key(ctx, plan, dict, plan->open_action, 0);
        plan_key(ctx, plan, dict, PDF_NAME(JavaScript), 0);
        plan_key(ctx, plan, dict, PDF_NAME(XFA), 1);
        pdf_obj* action = pdf_dict_get(ctx, dict, PDF_NAME(A));
        if (pdf_is_dict(ctx, action) && is_risky_action(ctx, action)) plan_key(ctx, plan, dict, PDF_NAME(A), 0);
        /* An action reached some other way (a /Next chain) stops doing anything. */
        if (is_risky_action(ctx, dict)) plan_key(ctx, plan, dict, PDF_NAME(S), 0);
    }
    if (plan->flags & CLEAN_FILES) {
        plan_key(ctx, plan, dict, PDF_NAME(EmbeddedFiles), 0);
        plan_key(ctx, plan, dict, plan->af, 0);
        if (pdf_dict_get(ctx, dict, PDF_NAME(EF))) {
            /* An embedded file's entry: its names go with it. */
            plan_key(ctx, plan, dict, PDF_NAME(EF), 0);
            plan_key(ctx, plan, dict, PDF_NAME(F), 0);
            plan_key(ctx, plan, dict, PDF_NAME(UF), 0);
            plan_key(ctx, plan, dict, PDF_NAME(Desc), 0);
        }
        plan_key(ctx, plan, dict, PDF_NAME(Collection), 0);
        pdf_obj* annots = pdf_dict_get(ctx, dict, PDF_NAME(Annots));
        int n = pdf_array_len(ctx, annots);
        for (int i = 0; i < n; ++i) {
            pdf_obj* annot = pdf_array_get(ctx, annots, i);
            int attachment = is_subtype(ctx, annot, PDF_NAME(FileAttachment));
            if (!attachment && is_subtype(ctx, annot, PDF_NAME(Popup)))
                attachment = is_subtype(ctx, pdf_dict_get(ctx, annot, PDF_NAME(Parent)), PDF_NAME(FileAttachment));
            if (attachment) plan_add(ctx, plan, annots, annot, 1);
        }
    }
}

typedef struct visit_stack {
    pdf_obj** items;
    int top, capacity;
} visit_stack;

static void visit_all(fz_context* ctx, clean_plan* plan, pdf_obj* obj, visit_stack* stack)
{
    stack->items[stack->top++] = obj;
    while (stack->top > 0) {
        pdf_obj* o = stack->items[--stack->top];
        int dict = pdf_is_dict(ctx, o);
        if (dict) plan_dict(ctx, plan, o);
        int n = dict ? pdf_dict_len(ctx, o) : pdf_array_len(ctx, o);
        for (int i = 0; i < n; ++i) {
            pdf_obj* child = dict ? pdf_dict_get_val(ctx, o, i) : pdf_array_get(ctx, o, i);
            if (pdf_is_indirect(ctx, child) || !(pdf_is_dict(ctx, child) || pdf_is_array(ctx, child))) continue;
            if (stack->top == stack->capacity) {
                stack->capacity *= 2;
                stack->items = fz_realloc_array(ctx, stack->items, stack->capacity, pdf_obj*);
            }
            stack->items[stack->top++] = child;
        }
    }
}

/* Visits obj and the dictionaries and arrays held in it directly (indirect
 * ones are visited as objects of their own), without recursion. */
static void plan_object(fz_context* ctx, clean_plan* plan, pdf_obj* obj)
{
    visit_stack stack = { NULL, 0, 64 };
    stack.items = fz_malloc_array(ctx, stack.capacity, pdf_obj*);
    fz_try(ctx) visit_all(ctx, plan, obj, &stack);
    fz_always(ctx) fz_free(ctx, stack.items);
    fz_catch(ctx) fz_rethrow(ctx);
}

/* Plans what goes from object num; an object that cannot be read holds
 * nothing to remove. */
static void plan_numbered(fz_context* ctx, engine_job* job, pdf_document* doc, clean_plan* plan, int num)
{
    pdf_obj* obj = NULL;
    fz_var(obj);
    fz_try(ctx)
    {
        obj = pdf_load_object(ctx, doc, num);
        plan_object(ctx, plan, obj);
        if ((plan->flags & CLEAN_FILES) && pdf_obj_num_is_stream(ctx, doc, num)
            && pdf_name_eq(ctx, pdf_dict_get(ctx, obj, PDF_NAME(Type)), PDF_NAME(EmbeddedFile))) {
            pdf_obj* ref = pdf_new_indirect(ctx, doc, num, 0);
            fz_try(ctx) plan_stream(ctx, plan, ref);
            fz_always(ctx) pdf_drop_obj(ctx, ref);
            fz_catch(ctx) fz_rethrow(ctx);
        }
    }
    fz_always(ctx) pdf_drop_obj(ctx, obj);
    fz_catch(ctx)
    {
        int code = fz_caught(ctx);
        if (code == FZ_ERROR_ABORT || code == FZ_ERROR_MEMORY || engine_job_stopping(job)) fz_rethrow(ctx);
    }
}

static void empty_stream(fz_context* ctx, pdf_document* doc, int num)
{
    pdf_obj* ref = pdf_new_indirect(ctx, doc, num, 0);
    fz_buffer* nothing = NULL;
    fz_var(nothing);
    fz_try(ctx)
    {
        nothing = fz_new_buffer(ctx, 1);
        pdf_update_stream(ctx, doc, ref, nothing, 0);
        pdf_dict_del(ctx, ref, PDF_NAME(Filter));
        pdf_dict_del(ctx, ref, PDF_NAME(DecodeParms));
    }
    fz_always(ctx)
    {
        fz_drop_buffer(ctx, nothing);
        pdf_drop_obj(ctx, ref);
    }
    fz_catch(ctx) fz_rethrow(ctx);
}

static void clean_document(fz_context* ctx, engine_job* job, pdf_document* doc, int flags)
{
    clean_plan plan;
    memset(&plan, 0, sizeof plan);
    plan.flags = flags;
    fz_try(ctx)
    {
        plan.open_action = pdf_new_name(ctx, "OpenAction");
        plan.af = pdf_new_name(ctx, "AF");
        plan.piece_info = pdf_new_name(ctx, "PieceInfo");
        pdf_obj* trailer = pdf_trailer(ctx, doc);
        int encrypt = pdf_to_num(ctx, pdf_dict_get(ctx, trailer, PDF_NAME(Encrypt)));
        int length = pdf_xref_len(ctx, doc);
        for (int num = 1; num < length; ++num) {
            if ((num & 255) == 0) engine_check_abort(ctx, job);
            if (num == encrypt) continue;
            plan_numbered(ctx, job, doc, &plan, num);
        }
        pdf_obj* info = pdf_dict_get(ctx, trailer, PDF_NAME(Info));
        if ((flags & CLEAN_METADATA) && info) {
            plan.drop_info = 1;
            /* The dictionary itself may stay in the file until collected. */
            int n = pdf_is_indirect(ctx, info) ? pdf_dict_len(ctx, info) : 0;
            for (int i = 0; i < n; ++i) plan_add(ctx, &plan, info, pdf_dict_get_key(ctx, info, i), 0);
        }
        engine_check_abort(ctx, job);

        for (int i = 0; i < plan.stream_count; ++i) empty_stream(ctx, doc, plan.streams[i]);
        for (int i = 0; i < plan.count; ++i) {
            if (plan.is_item[i]) {
                int at = pdf_array_find(ctx, plan.owners[i], plan.items[i]);
                if (at >= 0) pdf_array_delete(ctx, plan.owners[i], at);
            } else {
                pdf_dict_del(ctx, plan.owners[i], plan.items[i]);
            }
        }
        /* The first change gave the document a new trailer. */
        if (plan.drop_info) pdf_dict_del(ctx, pdf_trailer(ctx, doc), PDF_NAME(Info));
    }
    fz_always(ctx) plan_drop(ctx, &plan);
    fz_catch(ctx) fz_rethrow(ctx);
}

static int run_clean(op_call* call, engine_handle* h, int flags)
{
    int status = 1;
    fz_var(status);
    fz_try(call->ctx) clean_document(call->ctx, call->job, h->doc, flags);
    fz_catch(call->ctx) status = op_fail_caught(call);
    if (status != 1) return status;
    return op_empty_success(call);
}

int edit_scrub_metadata(op_call* call, engine_handle* h)
{
    return run_clean(call, h, CLEAN_METADATA);
}

int edit_sanitize(op_call* call, engine_handle* h)
{
    static const struct {
        const char* key;
        int flag;
    } parts[] = { { "metadata", CLEAN_METADATA }, { "javascript", CLEAN_JAVASCRIPT },
        { "embeddedFiles", CLEAN_FILES } };
    int flags = 0;
    for (size_t i = 0; i < sizeof parts / sizeof parts[0]; ++i) {
        int on = 1; /* a part the request does not name is cleaned */
        if (wire_find(call->request, parts[i].key) && !wire_get_bool(call->request, parts[i].key, &on))
            return op_fail(call, "sanitize takes true or false for metadata, javascript and embeddedFiles");
        if (on) flags |= parts[i].flag;
    }
    return run_clean(call, h, flags);
}
