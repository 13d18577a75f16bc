/*
 * The page tree's /Count entries against the pages the tree holds. MuPDF
 * takes the root's /Count for the number of pages and each node's to find
 * a page below it: a file that declares ten billion pages over two would
 * give a number cut to an int, room made for that many pages, and a failure
 * at the first page past the real ones.
 */
#include <limits.h>
#include <string.h>

#include "engine.h"

enum { COUNT_TREE_DEPTH = 64 };

typedef struct count_walk {
    engine_job* job;
    unsigned char* seen; /* object numbers of the nodes met */
    int length;
    int sound; /* no node met twice, none nested too deep */
    int wrong; /* some node's /Count is not the pages below it */
    int write; /* the second walk: set each node's /Count */
    int steps;
} count_walk;

/* A kid MuPDF's lookups descend into rather than take for a page. */
static int is_tree_node(fz_context* ctx, pdf_obj* kid)
{
    pdf_obj* type = pdf_dict_get(ctx, kid, PDF_NAME(Type));
    if (type) return pdf_name_eq(ctx, type, PDF_NAME(Pages));
    return pdf_dict_get(ctx, kid, PDF_NAME(Kids)) && !pdf_dict_get(ctx, kid, PDF_NAME(MediaBox));
}

/* 0 when node was met before in this walk (a loop, or a node two parents share). */
static int claim(fz_context* ctx, count_walk* w, pdf_obj* node)
{
    if (!pdf_is_indirect(ctx, node)) return 1;
    int num = pdf_to_num(ctx, node);
    if (num <= 0 || num >= w->length || w->seen[num]) return 0;
    w->seen[num] = 1;
    return 1;
}

/* The pages below node; each kid array entry that is not a node is one,
 * so a sound tree holds at most as many pages as its arrays have entries. */
static int64_t count_below(fz_context* ctx, count_walk* w, pdf_obj* node, int depth)
{
    pdf_obj* kids = pdf_dict_get(ctx, node, PDF_NAME(Kids));
    int n = pdf_array_len(ctx, kids);
    int64_t pages = 0;
    for (int i = 0; i < n && w->sound; ++i) {
        if ((++w->steps & 255) == 0) engine_check_abort(ctx, w->job);
        pdf_obj* kid = pdf_array_get(ctx, kids, i);
        if (!is_tree_node(ctx, kid)) {
            pages++;
        } else if (!pdf_is_number(ctx, pdf_dict_get(ctx, kid, PDF_NAME(Count)))) {
            /* A count that is no number is read as none by MuPDF's
             * lookups, and is kept: the node shows no pages. */
        } else if (depth >= COUNT_TREE_DEPTH || !claim(ctx, w, kid)) {
            w->sound = 0;
        } else {
            pages += count_below(ctx, w, kid, depth + 1);
        }
    }
    pdf_obj* count = pdf_dict_get(ctx, node, PDF_NAME(Count));
    if (w->sound && (!pdf_is_int(ctx, count) || pdf_to_int64(ctx, count) != pages)) {
        w->wrong = 1;
        if (w->write) pdf_dict_put_int(ctx, node, PDF_NAME(Count), pages);
    }
    return pages;
}

static int64_t walk(fz_context* ctx, count_walk* w, pdf_obj* root)
{
    memset(w->seen, 0, (size_t)w->length);
    w->sound = claim(ctx, w, root);
    w->wrong = 0;
    return w->sound ? count_below(ctx, w, root, 0) : 0;
}

int engine_settle_page_counts(fz_context* ctx, engine_job* job, pdf_document* doc)
{
    pdf_obj* root = pdf_dict_getp(ctx, pdf_trailer(ctx, doc), "Root/Pages");
    /* A root whose count is no number has no pages for MuPDF and poppler alike. */
    pdf_obj* count = pdf_dict_get(ctx, root, PDF_NAME(Count));
    if (!pdf_is_dict(ctx, root) || !pdf_is_number(ctx, count)) return 0;
    /* Each page is an object of its own (but where a tree lists one twice),
     * so only a count past the file's objects is walked: the walk reads
     * every page object, which an open for the count alone does not. */
    int64_t declared = pdf_to_int64(ctx, count);
    if (declared >= 0 && declared <= pdf_xref_len(ctx, doc)) return 0;
    count_walk w;
    memset(&w, 0, sizeof w);
    w.job = job;
    w.length = pdf_xref_len(ctx, doc);
    int64_t pages = 0;
    fz_var(w);
    fz_var(pages);
    fz_try(ctx)
    {
        w.seen = fz_calloc(ctx, (size_t)w.length + 1, 1);
        pages = walk(ctx, &w, root);
        if (w.sound && w.wrong && pages <= INT_MAX) {
            w.write = 1;
            walk(ctx, &w, root);
        }
    }
    fz_always(ctx) fz_free(ctx, w.seen);
    fz_catch(ctx) fz_rethrow(ctx);
    /* A tree with a loop or a node two parents share is MuPDF's lookups' to
     * read, but not with more pages than the file has objects: that count
     * would be taken for the document's. */
    if (!w.sound || pages > INT_MAX) fz_throw(ctx, FZ_ERROR_GENERIC, ENGINE_DAMAGED_TREE);
    return w.wrong;
}
