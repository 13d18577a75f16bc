#include "textless_run.h"

/* Past this much text shown on one page, the rest is laid out as MuPDF
 * lays it out: a page whose strings were made to exhaust a reader (a
 * decompression bomb of text) then takes the time and memory it takes to
 * draw, so the check still fails it within the page's budgets. A real page
 * shows a few kilobytes. */
enum { SKIPPED_TEXT_BYTES = 1 << 20 };

/* The run processor's own text operators and what was skipped so far, of
 * the one content run on this thread. */
typedef struct textless_state {
    size_t skipped;
    void (*TJ)(fz_context* ctx, pdf_processor* proc, pdf_obj* array);
    void (*Tj)(fz_context* ctx, pdf_processor* proc, char* str, size_t len);
    void (*squote)(fz_context* ctx, pdf_processor* proc, char* str, size_t len);
    void (*dquote)(fz_context* ctx, pdf_processor* proc, float aw, float ac, char* str, size_t len);
} textless_state;

static _Thread_local textless_state t_state;

/* 1 when text of length bytes may be skipped. */
static int skips(size_t length)
{
    if (t_state.skipped + length > SKIPPED_TEXT_BYTES) return 0;
    t_state.skipped += length;
    return 1;
}

static void skip_TJ(fz_context* ctx, pdf_processor* proc, pdf_obj* array)
{
    size_t length = 0;
    int n = pdf_array_len(ctx, array);
    for (int i = 0; i < n; ++i) length += pdf_to_str_len(ctx, pdf_array_get(ctx, array, i));
    if (!skips(length) && t_state.TJ) t_state.TJ(ctx, proc, array);
}

static void skip_Tj(fz_context* ctx, pdf_processor* proc, char* str, size_t len)
{
    if (!skips(len) && t_state.Tj) t_state.Tj(ctx, proc, str, len);
}

static void skip_squote(fz_context* ctx, pdf_processor* proc, char* str, size_t len)
{
    if (!skips(len) && t_state.squote) t_state.squote(ctx, proc, str, len);
}

static void skip_dquote(fz_context* ctx, pdf_processor* proc, float aw, float ac, char* str, size_t len)
{
    if (!skips(len) && t_state.dquote) t_state.dquote(ctx, proc, aw, ac, str, len);
}

/* The run processor of dev, its text shown as nothing (up to
 * SKIPPED_TEXT_BYTES); the operators that only move the text position
 * stay. Forms the content draws are run by the same processor, so their text
 * is skipped too. */
static pdf_processor* textless_processor(fz_context* ctx, fz_device* dev, fz_matrix ctm,
    fz_default_colorspaces* default_cs, fz_cookie* cookie)
{
    pdf_processor* proc = pdf_new_run_processor(ctx, dev, ctm, "View", NULL, default_cs, cookie);
    t_state.skipped = 0;
    t_state.TJ = proc->op_TJ;
    t_state.Tj = proc->op_Tj;
    t_state.squote = proc->op_squote;
    t_state.dquote = proc->op_dquote;
    proc->op_TJ = skip_TJ;
    proc->op_Tj = skip_Tj;
    proc->op_squote = skip_squote;
    proc->op_dquote = skip_dquote;
    return proc;
}

void textless_run_contents(fz_context* ctx, fz_page* page, fz_device* dev, fz_cookie* cookie)
{
    pdf_page* pdf = pdf_page_from_fz_page(ctx, page);
    if (!pdf) {
        fz_run_page_contents(ctx, page, dev, fz_identity, cookie);
        return;
    }
    pdf_processor* proc = NULL;
    fz_default_colorspaces* default_cs = NULL;
    fz_colorspace* colorspace = NULL;
    fz_var(proc);
    fz_var(default_cs);
    fz_var(colorspace);
    fz_try(ctx)
    {
        /* As MuPDF runs a page's content: its default colour spaces, its
         * transform and its transparency group. */
        default_cs = pdf_load_default_colorspaces(ctx, pdf->doc, pdf);
        if (default_cs) fz_set_default_colorspaces(ctx, dev, default_cs);
        fz_rect mediabox;
        fz_matrix ctm;
        pdf_page_transform(ctx, pdf, &mediabox, &ctm);
        mediabox = fz_transform_rect(mediabox, ctm);
        if (pdf->transparency) {
            pdf_obj* group = pdf_page_group(ctx, pdf);
            pdf_obj* cs = group ? pdf_dict_get(ctx, group, PDF_NAME(CS)) : NULL;
            if (cs) {
                fz_try(ctx) colorspace = pdf_load_colorspace(ctx, cs);
                fz_catch(ctx) colorspace = NULL;
                if (colorspace && !fz_is_valid_blend_colorspace(ctx, colorspace)) {
                    fz_drop_colorspace(ctx, colorspace);
                    colorspace = NULL;
                }
            } else if (!group) {
                colorspace = fz_keep_colorspace(ctx, fz_default_output_intent(ctx, default_cs));
            }
            fz_begin_group(ctx, dev, mediabox, colorspace, 1, 0, 0, 1);
        }
        proc = textless_processor(ctx, dev, ctm, default_cs, cookie);
        pdf_process_contents(ctx, proc, pdf->doc, pdf_page_resources(ctx, pdf), pdf_page_contents(ctx, pdf), cookie);
        pdf_close_processor(ctx, proc);
        if (pdf->transparency) fz_end_group(ctx, dev);
    }
    fz_always(ctx)
    {
        pdf_drop_processor(ctx, proc);
        fz_drop_colorspace(ctx, colorspace);
        fz_drop_default_colorspaces(ctx, default_cs);
    }
    fz_catch(ctx) fz_rethrow(ctx);
}

void textless_run_page(fz_context* ctx, fz_page* page, fz_device* dev, fz_cookie* cookie)
{
    textless_run_contents(ctx, page, dev, cookie);
    fz_run_page_annots(ctx, page, dev, fz_identity, cookie);
    fz_run_page_widgets(ctx, page, dev, fz_identity, cookie);
}
