#include "textless_run.h"

static void skip_TJ(fz_context* ctx, pdf_processor* proc, pdf_obj* array)
{
    (void)ctx;
    (void)proc;
    (void)array;
}

static void skip_Tj(fz_context* ctx, pdf_processor* proc, char* str, size_t len)
{
    (void)ctx;
    (void)proc;
    (void)str;
    (void)len;
}

static void skip_dquote(fz_context* ctx, pdf_processor* proc, float aw, float ac, char* str, size_t len)
{
    (void)ctx;
    (void)proc;
    (void)aw;
    (void)ac;
    (void)str;
    (void)len;
}

/* The run processor of dev, its text shown as nothing; the operators that
 * only move the text position stay. Forms the content draws are run by the
 * same processor, so their text is skipped too. */
static pdf_processor* textless_processor(fz_context* ctx, fz_device* dev, fz_matrix ctm,
    fz_default_colorspaces* default_cs, fz_cookie* cookie)
{
    pdf_processor* proc = pdf_new_run_processor(ctx, dev, ctm, "View", NULL, default_cs, cookie);
    proc->op_TJ = skip_TJ;
    proc->op_Tj = skip_Tj;
    proc->op_squote = skip_Tj;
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
    int grouped = 0;
    fz_var(proc);
    fz_var(default_cs);
    fz_var(colorspace);
    fz_var(grouped);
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
            grouped = 1;
        }
        proc = textless_processor(ctx, dev, ctm, default_cs, cookie);
        pdf_process_contents(ctx, proc, pdf->doc, pdf_page_resources(ctx, pdf), pdf_page_contents(ctx, pdf), cookie);
        pdf_close_processor(ctx, proc);
        if (grouped) {
            grouped = 0;
            fz_end_group(ctx, dev);
        }
    }
    fz_always(ctx)
    {
        pdf_drop_processor(ctx, proc);
        fz_drop_colorspace(ctx, colorspace);
        fz_drop_default_colorspaces(ctx, default_cs);
    }
    fz_catch(ctx) fz_rethrow(ctx);
}
