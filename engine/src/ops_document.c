/*
 * Read operations on opened documents: open, dispose, render, text, search.
 */
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "broken_objects.h"
#include "convert/mu_helpers.h"
#include "convert/pixel_codec.h"
#include "edit_graft_catalog.h"
#include "edit_steps.h"
#include "engine.h"
#include "packed_objects.h"
#include "page_graph.h"
#include "repack_module.h"
#include "stream_spill.h"

pdf_document* engine_open_pdf(fz_context* ctx, engine_job* job, int source, const char* password,
    int* requires_password)
{
    fz_stream* stm = engine_open_source(ctx, job, source);
    pdf_document* doc = NULL;
    fz_var(doc);
    fz_try(ctx) doc = pdf_open_document_with_stream(ctx, stm);
    fz_always(ctx) fz_drop_stream(ctx, stm);
    fz_catch(ctx) fz_rethrow(ctx);

    fz_try(ctx)
    {
        /* An encryption dictionary past the table is found as other readers
         * find it, before anything is read as not encrypted. */
        doc = orvel_mu_find_encryption(ctx, doc, password);
        /* MuPDF opens an encrypted file without complaint and only fails (or
         * shows garbage) later, so the password is checked here. */
        int needs = pdf_needs_password(ctx, doc);
        if (requires_password) *requires_password = needs;
        if (password && *password) {
            int ok = pdf_authenticate_password(ctx, doc, password);
            if (needs && !ok) fz_throw(ctx, FZ_ERROR_GENERIC, "invalid password");
        } else if (needs) {
            fz_throw(ctx, FZ_ERROR_GENERIC, "password required");
        }
    }
    fz_catch(ctx)
    {
        pdf_drop_document(ctx, doc);
        fz_rethrow(ctx);
    }
    return doc;
}

static fz_rect normalized(fz_rect r)
{
    fz_rect n;
    n.x0 = fminf(r.x0, r.x1);
    n.x1 = fmaxf(r.x0, r.x1);
    n.y0 = fminf(r.y0, r.y1);
    n.y1 = fmaxf(r.y0, r.y1);
    return n;
}

/* A missing or degenerate MediaBox means US Letter, as MuPDF draws it. The
 * check comes before normalising: a missing box reads as MuPDF's empty
 * rectangle, which normalising would turn into an infinite one. */
static fz_rect media_box(fz_context* ctx, pdf_obj* page)
{
    pdf_obj* box = pdf_dict_get_inheritable(ctx, page, PDF_NAME(MediaBox));
    fz_rect media = pdf_to_rect(ctx, box);
    if (!pdf_is_array(ctx, box) || !isfinite(media.x0) || !isfinite(media.y0) || !isfinite(media.x1)
        || !isfinite(media.y1))
        return fz_make_rect(0, 0, 612, 792);
    media = normalized(media);
    if (fz_is_empty_rect(media)) media = fz_make_rect(0, 0, 612, 792);
    return media;
}

/* The page's visible box: CropBox within MediaBox, unrotated. */
static fz_rect visible_box(fz_context* ctx, pdf_obj* page)
{
    fz_rect media = media_box(ctx, page);
    pdf_obj* crop_obj = pdf_dict_get_inheritable(ctx, page, PDF_NAME(CropBox));
    if (!pdf_is_array(ctx, crop_obj)) return media;
    fz_rect crop = fz_intersect_rect(normalized(pdf_to_rect(ctx, crop_obj)), media);
    return fz_is_empty_rect(crop) ? media : crop;
}

static int page_rotation(fz_context* ctx, pdf_obj* page)
{
    int r = pdf_to_int(ctx, pdf_dict_get_inheritable(ctx, page, PDF_NAME(Rotate)));
    r %= 360;
    if (r < 0) r += 360;
    return (r / 90) * 90;
}

void engine_put_version(fz_context* ctx, pdf_document* doc, wire_buffer* answer, wire_map* map)
{
    int v = pdf_version(ctx, doc);
    char text[16];
    snprintf(text, sizeof text, "%d.%d", v / 10, v % 10);
    wire_map_cstring(answer, map, "version", text);
}

static void put_meta(fz_context* ctx, pdf_document* doc, wire_buffer* answer, wire_map* map, const char* key,
    const char* name)
{
    char value[4096];
    value[0] = 0;
    int n = pdf_lookup_metadata(ctx, doc, key, value, sizeof value);
    if (n > 0 && value[0]) wire_map_cstring(answer, map, name, value);
}

void engine_put_info(fz_context* ctx, pdf_document* doc, wire_buffer* answer, wire_map* map, int with_creator)
{
    put_meta(ctx, doc, answer, map, FZ_META_INFO_TITLE, "title");
    put_meta(ctx, doc, answer, map, FZ_META_INFO_AUTHOR, "author");
    put_meta(ctx, doc, answer, map, FZ_META_INFO_SUBJECT, "subject");
    put_meta(ctx, doc, answer, map, FZ_META_INFO_KEYWORDS, "keywords");
    put_meta(ctx, doc, answer, map, FZ_META_INFO_PRODUCER, "producer");
    if (with_creator) put_meta(ctx, doc, answer, map, FZ_META_INFO_CREATOR, "creator");
    put_meta(ctx, doc, answer, map, FZ_META_INFO_CREATIONDATE, "creationDate");
}

static int encryption_algorithm(fz_context* ctx, pdf_document* doc)
{
    if (!doc->crypt) return 0;
    const char* method = pdf_crypt_method(ctx, doc->crypt);
    int length = pdf_crypt_length(ctx, doc->crypt);
    if (!method) return 0;
    if (strcmp(method, "RC4") == 0) return length <= 40 ? 1 : 2;
    if (strcmp(method, "AES") == 0) return length <= 128 ? 3 : 4;
    return 0;
}

/* The PDF /P value as the compact mask the application reads. */
static int compact_permissions(int p)
{
    static const int bits[8] = { PDF_PERM_PRINT, PDF_PERM_PRINT_HQ, PDF_PERM_MODIFY, PDF_PERM_COPY,
        PDF_PERM_ANNOTATE, PDF_PERM_FORM, PDF_PERM_ACCESSIBILITY, PDF_PERM_ASSEMBLE };
    int mask = 0;
    for (int i = 0; i < 8; ++i)
        if (p & bits[i]) mask |= 1 << i;
    return mask;
}

/* Collects the page objects below node in document order; 0 when the tree
 * is malformed (cycles, too deep, more pages than counted). */
static int collect_pages(fz_context* ctx, pdf_obj* kid, pdf_obj** out, int count, int* found, int depth)
{
    pdf_obj* node = pdf_resolve_indirect(ctx, kid);
    if (!pdf_is_dict(ctx, node) || depth > 64 || pdf_mark_obj(ctx, node)) return 0;
    int ok = 1;
    fz_var(ok);
    fz_try(ctx)
    {
        pdf_obj* kids = pdf_dict_get(ctx, node, PDF_NAME(Kids));
        if (pdf_is_array(ctx, kids) && !pdf_name_eq(ctx, pdf_dict_get(ctx, node, PDF_NAME(Type)), PDF_NAME(Page))) {
            int n = pdf_array_len(ctx, kids);
            for (int i = 0; i < n && ok; ++i) ok = collect_pages(ctx, pdf_array_get(ctx, kids, i), out, count, found, depth + 1);
        } else if (*found < count) {
            out[(*found)++] = node;
        } else {
            ok = 0;
        }
    }
    fz_always(ctx) pdf_unmark_obj(ctx, node);
    fz_catch(ctx) fz_rethrow(ctx);
    return ok;
}

/* "pageCount" and "pages": the facts of the first listed pages (all of them
 * at most; 0 leaves the list empty, for a caller that needs only the count:
 * each page's facts read every page object). */
static void put_page_facts(fz_context* ctx, pdf_document* doc, int asked, wire_buffer* answer, wire_map* map)
{
    int count = pdf_count_pages(ctx, doc);
    wire_map_int(answer, map, "pageCount", count);
    wire_list pages;
    wire_map_map_list_begin(answer, map, "pages", &pages);
    const int listed = asked > count ? count : asked < 0 ? 0 : asked;
    /* The first page alone is looked up; the whole list takes a walk. */
    int walk = listed == count && count > 0;
    pdf_obj** objects = walk ? fz_malloc_array(ctx, count, pdf_obj*) : NULL;
    fz_try(ctx)
    {
        /* One walk of the page tree instead of a lookup per page, which costs
         * a scan per page on flat trees. A tree that does not match MuPDF's
         * own numbering falls back to the lookups. */
        int found = 0;
        int walked = walk
            && collect_pages(ctx, pdf_dict_getp(ctx, pdf_trailer(ctx, doc), "Root/Pages"), objects, count, &found, 0)
            && found == count;
        if (walked) {
            int samples[3] = { 0, count / 2, count - 1 };
            for (int k = 0; k < 3; ++k)
                if (pdf_resolve_indirect(ctx, pdf_lookup_page_obj(ctx, doc, samples[k])) != objects[samples[k]])
                    walked = 0;
        }
        for (int i = 0; i < listed; ++i) {
            pdf_obj* page = walked ? objects[i] : pdf_lookup_page_obj(ctx, doc, i);
            fz_rect box = visible_box(ctx, page);
            wire_map item;
            wire_list_item_begin(answer, &pages, &item);
            wire_map_int(answer, &item, "index", i);
            wire_map_double(answer, &item, "width", box.x1 - box.x0);
            wire_map_double(answer, &item, "height", box.y1 - box.y0);
            wire_map_int(answer, &item, "rotation", page_rotation(ctx, page));
            wire_list_item_end(answer, &item);
        }
    }
    fz_always(ctx) fz_free(ctx, objects);
    fz_catch(ctx) fz_rethrow(ctx);
    wire_list_end(answer, &pages);
}

/* listed: as put_page_facts. */
static void put_open_facts(fz_context* ctx, pdf_document* doc, int requires_password, int listed, wire_buffer* answer,
                           wire_map* map)
{
    put_page_facts(ctx, doc, listed, answer, map);
    engine_put_version(ctx, doc, answer, map);
    engine_put_info(ctx, doc, answer, map, 1);
    wire_map_bool(answer, map, "isEncrypted", doc->crypt != NULL);
    wire_map_bool(answer, map, "requiresPassword", requires_password);
    pdf_obj* marked = pdf_dict_getp(ctx, pdf_trailer(ctx, doc), "Root/MarkInfo/Marked");
    wire_map_bool(answer, map, "isTagged", pdf_to_bool(ctx, marked));
    wire_map_int(answer, map, "encryptionAlgorithm", encryption_algorithm(ctx, doc));
    int permissions = doc->crypt ? pdf_document_permissions(ctx, doc) : ~0;
    wire_map_int(answer, map, "permissionBits", compact_permissions(permissions));
}

static int mentions(const char* text, const char* word)
{
    size_t n = strlen(word);
    for (const char* p = text; p && *p; ++p) {
        size_t i = 0;
        while (i < n && p[i] && (p[i] | 0x20) == word[i]) ++i;
        if (i == n) return 1;
    }
    return 0;
}

static int mentions_encryption(const char* message)
{
    return mentions(message, "crypt");
}

/* Rewrites the error answer so that its text names the password. */
static void password_error(op_call* call)
{
    wire_buffer* a = call->answer;
    if (a->length < 5 || a->data[0] != ORVEL_ANSWER_ERROR) return;
    size_t n = a->length - 5;
    char* text = malloc(n + 1);
    if (!text) return;
    memcpy(text, a->data + 5, n);
    text[n] = 0;
    if (!mentions(text, "password")) {
        char* message = malloc(n + 64);
        if (message) {
            snprintf(message, n + 64, "cannot open the password-protected document: %s", text);
            wire_answer_error(a, message);
            free(message);
        }
    }
    free(text);
}

/* Reads every object of doc once (see engine_editor_settle). */
static void read_every_object(fz_context* ctx, engine_job* job, pdf_document* doc)
{
    int num;
    fz_var(num);
    for (num = 1; num < pdf_xref_len(ctx, doc); ++num) {
        if ((num & 1023) == 0) engine_check_abort(ctx, job);
        pdf_xref_entry* entry = pdf_get_xref_entry_no_null(ctx, doc, num);
        if (!entry || entry->type == 0 || entry->type == 'f') continue;
        fz_try(ctx) pdf_cache_object(ctx, doc, num);
        fz_catch(ctx)
        {
            if (fz_caught(ctx) == FZ_ERROR_ABORT || fz_caught(ctx) == FZ_ERROR_MEMORY || engine_job_stopping(job))
                fz_rethrow(ctx);
            /* An object that stays unreadable is the save's to handle. */
        }
    }
}

static int forget_missing_encryption(fz_context* ctx, pdf_document* doc);

/* What the editor keeps for copies of its pages (the catalogue index, the
 * fingerprint memo), taken from its document as it was. */
static void editor_forget_copies(fz_context* ctx, engine_handle* h)
{
    edit_catalog_index_drop(ctx, h->catalog);
    h->catalog = NULL;
    page_graph_memo_drop(ctx, h->drawn);
    h->drawn = NULL;
}

static void editor_drop(fz_context* ctx, engine_handle* h)
{
    editor_forget_copies(ctx, h);
    stream_spill_drop(ctx, h->spill);
    h->spill = NULL;
}

const engine_handle_hooks engine_editor_hooks = {engine_editor_settle, editor_forget_copies, editor_drop};

int engine_editor_settle(fz_context* ctx, engine_job* job, engine_handle* h, int full)
{
    pdf_document* doc = h->doc;
    if (full && h->unread) {
        read_every_object(ctx, job, doc);
        broken_objects_mend(ctx, job, doc, h->password, NULL, 0);
        h->unread = 0;
    }
    if (!doc->repair_attempted || h->mended_repair) return 0;
    h->mended_repair = 1;
    h->as_read = 0;
    editor_forget_copies(ctx, h);
    forget_missing_encryption(ctx, doc);
    engine_settle_page_counts(ctx, job, doc);
    engine_mend_page_tree(ctx, job, doc);
    return 1;
}

/* A leaf of the page tree that is a page dictionary. */
static int is_page_dict(fz_context* ctx, pdf_obj* obj)
{
    return pdf_is_dict(ctx, obj) && pdf_name_eq(ctx, pdf_dict_get(ctx, obj, PDF_NAME(Type)), PDF_NAME(Page));
}

/* Gives a page of a rebuilt tree what it showed under its old parents, so
 * that the new parent (the root, with its own inheritable entries) adds
 * nothing: a box it did not have is US Letter, as the reader drew it. */
static void settle_page(fz_context* ctx, pdf_obj* page, pdf_obj* root)
{
    pdf_flatten_inheritable_page_items(ctx, page);
    if (!pdf_dict_get(ctx, page, PDF_NAME(MediaBox)) && pdf_dict_get_inheritable(ctx, root, PDF_NAME(MediaBox)))
        pdf_dict_put_rect(ctx, page, PDF_NAME(MediaBox), fz_make_rect(0, 0, 612, 792));
    if (!pdf_dict_get(ctx, page, PDF_NAME(CropBox)) && pdf_dict_get_inheritable(ctx, root, PDF_NAME(CropBox)))
        pdf_dict_put(ctx, page, PDF_NAME(CropBox), pdf_dict_get(ctx, page, PDF_NAME(MediaBox)));
    if (!pdf_dict_get(ctx, page, PDF_NAME(Rotate)) && pdf_dict_get_inheritable(ctx, root, PDF_NAME(Rotate)))
        pdf_dict_put_int(ctx, page, PDF_NAME(Rotate), 0);
    if (!pdf_dict_get(ctx, page, PDF_NAME(Resources)) && pdf_dict_get_inheritable(ctx, root, PDF_NAME(Resources)))
        pdf_dict_put_dict(ctx, page, PDF_NAME(Resources), 0);
    pdf_dict_put(ctx, page, PDF_NAME(Parent), root);
}

enum { LOOPED_TREE_DEPTH = 64 };

typedef struct looped_walk {
    engine_job* job;
    pdf_obj** leaves; /* kept; NULL: the pages are only counted */
    int count;
    int cap;
    int looped; /* a kid named a node on its own path */
} looped_walk;

/* The page objects below node in order, as other readers walk a tree with
 * a loop: a kid that is the node itself or one of its ancestors is passed
 * over, every other path is followed once. Marks hold the current path. */
static void walk_looped(fz_context* ctx, looped_walk* w, pdf_obj* node, int depth)
{
    if (pdf_mark_obj(ctx, node)) {
        w->looped = 1;
        return;
    }
    fz_try(ctx)
    {
        pdf_obj* kids = pdf_dict_get(ctx, node, PDF_NAME(Kids));
        int n = pdf_array_len(ctx, kids);
        for (int i = 0; i < n; ++i) {
            if ((w->count & 255) == 0) engine_check_abort(ctx, w->job);
            pdf_obj* kid = pdf_array_get(ctx, kids, i);
            pdf_obj* dict = pdf_resolve_indirect(ctx, kid);
            if (!pdf_is_indirect(ctx, kid) || !pdf_is_dict(ctx, dict)) continue;
            if (is_page_dict(ctx, dict)) {
                if (w->count == w->cap) fz_throw(ctx, FZ_ERROR_GENERIC, "too many pages in a looped page tree");
                if (w->leaves) w->leaves[w->count] = pdf_keep_obj(ctx, kid);
                w->count++;
            } else if (pdf_is_array(ctx, pdf_dict_get(ctx, dict, PDF_NAME(Kids))) && depth < LOOPED_TREE_DEPTH) {
                walk_looped(ctx, w, dict, depth + 1);
            }
        }
    }
    fz_always(ctx) pdf_unmark_obj(ctx, node);
    fz_catch(ctx) fz_rethrow(ctx);
}

/* A tree whose kids loop back to a node above them (MuPDF's lookup fails
 * at the loop) becomes a flat tree of the pages reachable once, in order;
 * a page reached on two paths becomes a second page object. Returns 1 when
 * it changed the tree; a tree without a loop or a page is left as it is. */
static int mend_looped_tree(fz_context* ctx, engine_job* job, pdf_document* doc, pdf_obj* root)
{
    looped_walk w = { job, NULL, 0, pdf_xref_len(ctx, doc), 0 };
    pdf_obj* kids = NULL;
    unsigned char* used = NULL;
    int mended = 0;
    fz_var(w);
    fz_var(kids);
    fz_var(used);
    fz_var(mended);
    fz_try(ctx)
    {
        w.leaves = fz_calloc(ctx, (size_t)w.cap + 1, sizeof *w.leaves);
        walk_looped(ctx, &w, pdf_resolve_indirect(ctx, root), 0);
        if (w.looped && w.count > 0) {
            used = fz_calloc(ctx, (size_t)w.cap + 1, 1);
            kids = pdf_new_array(ctx, doc, w.count);
            for (int i = 0; i < w.count; ++i) {
                int num = pdf_to_num(ctx, w.leaves[i]);
                pdf_obj* page = pdf_resolve_indirect(ctx, w.leaves[i]);
                if (num > 0 && num < w.cap && used[num]) {
                    pdf_array_push_drop(ctx, kids, edit_repeat_page(ctx, doc, page));
                    continue;
                }
                if (num > 0 && num < w.cap) used[num] = 1;
                settle_page(ctx, page, root);
                pdf_array_push(ctx, kids, w.leaves[i]);
            }
            pdf_dict_put(ctx, root, PDF_NAME(Kids), kids);
            pdf_dict_put_int(ctx, root, PDF_NAME(Count), w.count);
            mended = 1;
        }
    }
    fz_always(ctx)
    {
        pdf_drop_obj(ctx, kids);
        fz_free(ctx, used);
        for (int i = 0; i < w.count; ++i) pdf_drop_obj(ctx, w.leaves[i]);
        fz_free(ctx, w.leaves);
    }
    fz_catch(ctx)
    {
        if (fz_caught(ctx) == FZ_ERROR_ABORT || fz_caught(ctx) == FZ_ERROR_MEMORY || engine_job_stopping(job))
            fz_rethrow(ctx);
        /* A tree this walk cannot take either is refused by the steps. */
        mended = 0;
    }
    return mended;
}

/* 1 when some kid of doc's page tree names a node on its own path: one
 * walk, where the mend looks every page up. */
static int page_tree_loops(fz_context* ctx, engine_job* job, pdf_document* doc)
{
    pdf_obj* root = pdf_dict_getp(ctx, pdf_trailer(ctx, doc), "Root/Pages");
    looped_walk w = { job, NULL, 0, pdf_xref_len(ctx, doc), 0 };
    fz_try(ctx) walk_looped(ctx, &w, pdf_resolve_indirect(ctx, root), 0);
    fz_catch(ctx)
    {
        if (fz_caught(ctx) == FZ_ERROR_ABORT || fz_caught(ctx) == FZ_ERROR_MEMORY || engine_job_stopping(job))
            fz_rethrow(ctx);
        return 0;
    }
    return w.looped;
}

int engine_mend_page_tree(fz_context* ctx, engine_job* job, pdf_document* doc)
{
    int count = pdf_count_pages(ctx, doc);
    pdf_obj* root = pdf_dict_getp(ctx, pdf_trailer(ctx, doc), "Root/Pages");
    if (count <= 0 || !pdf_is_indirect(ctx, root) || !pdf_is_dict(ctx, root)) return 0;
    /* A plain tree (every leaf a page object) has nothing to mend, and one
     * walk tells: a lookup per page walks a flat tree from its root each
     * time. */
    pdf_obj** plain = page_tree_pages(ctx, job, doc, count);
    if (plain) {
        page_tree_pages_drop(ctx, plain, count);
        return 0;
    }
    pdf_obj** leaves = fz_calloc(ctx, (size_t)count, sizeof *leaves);
    pdf_obj* kids = NULL;
    pdf_obj* made = NULL;
    int found = 0, broken = 0, real = 0, mended = 0;
    fz_var(found);
    fz_var(mended);
    fz_var(real);
    fz_var(broken);
    fz_var(kids);
    fz_var(made);
    fz_try(ctx)
    {
        for (; found < count; ++found) {
            if ((found & 255) == 0) engine_check_abort(ctx, job);
            pdf_obj* leaf = pdf_lookup_page_obj(ctx, doc, found);
            leaves[found] = pdf_keep_obj(ctx, leaf);
            if (pdf_is_indirect(ctx, leaf) && is_page_dict(ctx, pdf_resolve_indirect(ctx, leaf))) real++;
            else broken = 1;
        }
    }
    fz_catch(ctx)
    {
        if (fz_caught(ctx) == FZ_ERROR_ABORT || fz_caught(ctx) == FZ_ERROR_MEMORY || engine_job_stopping(job)) {
            for (int i = 0; i < found; ++i) pdf_drop_obj(ctx, leaves[i]);
            fz_free(ctx, leaves);
            fz_rethrow(ctx);
        }
        /* A tree the lookup cannot walk for too few kids is not the
         * reader's either; the steps refuse it as before. One that loops
         * is read as other readers read it. */
        for (int i = 0; i < found; ++i) pdf_drop_obj(ctx, leaves[i]);
        fz_free(ctx, leaves);
        return mend_looped_tree(ctx, job, doc, root);
    }
    fz_try(ctx)
    {
        /* A tree without a single page object holds nothing to mend
         * towards: the steps refuse it as damaged. */
        if (broken && real > 0) {
            mended = 1;
            kids = pdf_new_array(ctx, doc, count);
            for (int i = 0; i < count; ++i) {
                pdf_obj* dict = pdf_resolve_indirect(ctx, leaves[i]);
                if (pdf_is_indirect(ctx, leaves[i]) && is_page_dict(ctx, dict)) {
                    settle_page(ctx, dict, root);
                    pdf_array_push(ctx, kids, leaves[i]);
                    continue;
                }
                /* What the reader draws for it, as a page of its own: a
                 * copy of a dictionary (which may be the document's
                 * information, still named as such), or an empty page. */
                made = pdf_is_dict(ctx, dict) ? pdf_copy_dict(ctx, dict) : pdf_new_dict(ctx, doc, 4);
                pdf_dict_put(ctx, made, PDF_NAME(Type), PDF_NAME(Page));
                settle_page(ctx, made, root);
                pdf_array_push_drop(ctx, kids, pdf_add_object(ctx, doc, made));
                pdf_drop_obj(ctx, made);
                made = NULL;
            }
            pdf_dict_put(ctx, root, PDF_NAME(Kids), kids);
            pdf_dict_put_int(ctx, root, PDF_NAME(Count), count);
        }
    }
    fz_always(ctx)
    {
        pdf_drop_obj(ctx, made);
        pdf_drop_obj(ctx, kids);
        for (int i = 0; i < found; ++i) pdf_drop_obj(ctx, leaves[i]);
        fz_free(ctx, leaves);
    }
    fz_catch(ctx) fz_rethrow(ctx);
    return mended;
}

/* A trailer may name an encryption dictionary that is not there, neither in
 * the cross-reference table nor past it (see orvel_mu_find_encryption).
 * MuPDF then reads the file as not encrypted, but the name stays in the
 * trailer: the first object an edit adds takes that number, and the written
 * file names it as its encryption. The editor forgets the name, so the output
 * is what the reader saw. */
static int forget_missing_encryption(fz_context* ctx, pdf_document* doc)
{
    pdf_obj* trailer = pdf_trailer(ctx, doc);
    pdf_obj* encrypt = pdf_dict_get(ctx, trailer, PDF_NAME(Encrypt));
    if (!encrypt || doc->crypt || pdf_is_dict(ctx, pdf_resolve_indirect(ctx, encrypt))) return 0;
    pdf_dict_del(ctx, trailer, PDF_NAME(Encrypt));
    return 1;
}

/* 1 when MuPDF's lookup finds the first page; cancellation and memory
 * failures are rethrown. */
static int first_page_found(fz_context* ctx, engine_job* job, pdf_document* doc)
{
    int found = 0;
    fz_var(found);
    fz_try(ctx) found = pdf_is_dict(ctx, pdf_lookup_page_obj(ctx, doc, 0));
    fz_catch(ctx)
    {
        if (fz_caught(ctx) == FZ_ERROR_ABORT || fz_caught(ctx) == FZ_ERROR_MEMORY || engine_job_stopping(job))
            fz_rethrow(ctx);
        found = 0;
    }
    return found;
}

static void open_first_page(op_call* call, pdf_document* doc);

/* open and editorOpen: a new handle over source 0, which the application
 * keeps for the document's life. */
static int open_handle(op_call* call, int kind)
{
    fz_context* ctx = call->ctx;
    char* password = op_string(call, "password");
    int32_t id = engine_handle_add(call->lane, kind, NULL);
    if (!id) {
        free(password);
        return op_fail(call, "out of memory");
    }
    engine_handle* h = &call->lane->handles[id - 1];
    pdf_document* doc = NULL;
    int requires_password = 0, no_pages = 0;
    int status = 1, reading = 0;
    packed_read* outer = NULL;
    fz_var(doc);
    fz_var(password);
    fz_var(no_pages);
    fz_var(outer);
    fz_var(reading);
    fz_try(ctx)
    {
        doc = engine_open_pdf(ctx, call->job, 0, password, &requires_password);
        /* The walks of the open read the page tree, not the whole book. */
        outer = packed_objects_begin(ctx, doc);
        reading = 1;
        int changed = engine_settle_page_counts(ctx, call->job, doc);
        /* A broken page tree fails the open, not a later step; so does a tree without pages. */
        if (pdf_count_pages(ctx, doc) == 0) {
            no_pages = 1;
            fz_throw(ctx, FZ_ERROR_GENERIC, ENGINE_NO_PAGES);
        }
        if (kind == HANDLE_EDITOR) {
            int repaired = doc->repair_attempted;
            changed |= forget_missing_encryption(ctx, doc);
            changed |= engine_mend_page_tree(ctx, call->job, doc);
            h->doc = doc;
            h->unread = 1;
            /* A rebuild the mend itself caused undid the mend. */
            h->mended_repair = repaired;
            changed |= engine_editor_settle(ctx, call->job, h, 0);
            h->doc = NULL;
        }
        int64_t with_pages = 1;
        int deferred = 0;
        if (kind == HANDLE_DOCUMENT) {
            wire_get_int(call->request, "pageFacts", &with_pages);
            if (with_pages != 0 && wire_find(call->request, "deferPageFacts"))
                wire_get_bool(call->request, "deferPageFacts", &deferred);
            /* A first page MuPDF cannot find is the walk's to settle now. */
            if (deferred && !first_page_found(ctx, call->job, doc))
                deferred = 0;
            /* The viewer shows the pages the editor keeps; a deferred open
             * leaves the walk over every page object to docPageFacts. */
            if (!deferred && page_tree_loops(ctx, call->job, doc))
                engine_mend_page_tree(ctx, call->job, doc);
        }
        wire_map map;
        wire_answer_success(call->answer, &map);
        wire_map_int32(call->answer, &map, "handleId", id); /* first: the router looks only here */
        if (kind == HANDLE_DOCUMENT) {
            const int listed = with_pages == 0 ? 0 : deferred ? 1 : pdf_count_pages(ctx, doc);
            put_open_facts(ctx, doc, requires_password, listed, call->answer, &map);
            wire_map_bool(call->answer, &map, "pageFactsDeferred", deferred);
        }
        wire_answer_finish(call->answer, &map);
        if (kind == HANDLE_DOCUMENT && wire_find(call->request, "firstPage"))
            open_first_page(call, doc);
        h->pages_unchecked = deferred;
        h->doc = doc;
        h->as_read = kind == HANDLE_EDITOR && !changed && !doc->repair_attempted;
        /* An editor checks its saved output by opening it again. */
        if (kind == HANDLE_EDITOR && password && *password) {
            h->password = password;
            password = NULL;
        }
    }
    fz_always(ctx)
    {
        if (reading)
            packed_objects_end(ctx, outer);
        free(password);
    }
    fz_catch(ctx)
    {
        int encrypted = !no_pages && ((doc && doc->crypt) || mentions_encryption(fz_caught_message(ctx)));
        pdf_drop_document(ctx, doc);
        h->kind = 0;
        status = op_fail_caught(call);
        /* Callers tell a protected file from a broken one by the word
         * "password" in any failure to open it. */
        if (status == 0 && encrypted) password_error(call);
    }
    return status;
}

int op_open(op_call* call)
{
    return open_handle(call, HANDLE_DOCUMENT);
}

int op_editor_open(op_call* call)
{
    /* An editor is opened to be saved, and a save's passes go through qpdf. */
    engine_repack_warm();
    return open_handle(call, HANDLE_EDITOR);
}

static int dispose(op_call* call, int kind)
{
    engine_handle* h;
    if (op_handle_id(call, kind, &h) != 1) return 0;
    pdf_document* doc = h->doc;
    h->doc = NULL;
    engine_handle_drop(call->ctx, h);
    engine_defer_drop(call->ctx, call->lane, doc);
    wire_map map;
    wire_answer_success(call->answer, &map);
    wire_answer_finish(call->answer, &map);
    return 1;
}

int op_doc_dispose(op_call* call)
{
    return dispose(call, HANDLE_DOCUMENT);
}

/* docPageFacts: the count and the facts of every page of a document. One
 * opened with its page facts deferred has its page tree checked first, as
 * the open does otherwise: a tree that loops is mended, and the count may
 * change with it. */
int op_doc_page_facts(op_call* call)
{
    fz_context* ctx = call->ctx;
    engine_handle* h;
    if (op_handle_id(call, HANDLE_DOCUMENT, &h) != 1)
        return 0;
    int status = 1;
    fz_try(ctx)
    {
        if (h->pages_unchecked && page_tree_loops(ctx, call->job, h->doc))
            engine_mend_page_tree(ctx, call->job, h->doc);
        h->pages_unchecked = 0;
        wire_map map;
        wire_answer_success(call->answer, &map);
        put_page_facts(ctx, h->doc, pdf_count_pages(ctx, h->doc), call->answer, &map);
        wire_answer_finish(call->answer, &map);
    }
    fz_catch(ctx) status = op_fail_caught(call);
    return status;
}

int op_editor_dispose(op_call* call)
{
    return dispose(call, HANDLE_EDITOR);
}

int op_builder_dispose(op_call* call)
{
    return dispose(call, HANDLE_BUILDER);
}

/* How a page is answered: PNG, bare RGB rows, or (jpeg_quality > 0) a JPEG
 * with the burn boxes filled black first. */
typedef struct render_format {
    int rgb;
    int jpeg_quality;
    const uint8_t* burn; /* left, top, right, bottom in millionths of the page, top-left origin */
    uint32_t burn_values;
} render_format;

/* Fills each box black. A box covers the pixels from the floor of its left
 * and top edges through one pixel past the ceiling of its right and bottom
 * edges, clamped to the picture: no sliver of what it covers stays. */
static void burn_boxes(fz_context* ctx, fz_pixmap* pix, const render_format* format)
{
    const int w = fz_pixmap_width(ctx, pix), h = fz_pixmap_height(ctx, pix);
    const ptrdiff_t stride = fz_pixmap_stride(ctx, pix);
    unsigned char* samples = fz_pixmap_samples(ctx, pix);
    for (uint32_t i = 0; i + 3 < format->burn_values; i += 4) {
        const double left = wire_int_list_at(format->burn, i) / 1e6, top = wire_int_list_at(format->burn, i + 1) / 1e6;
        const double right = wire_int_list_at(format->burn, i + 2) / 1e6;
        const double bottom = wire_int_list_at(format->burn, i + 3) / 1e6;
        int x0 = (int)floor(left * w), y0 = (int)floor(top * h);
        int x1 = (int)ceil(right * w) + 1, y1 = (int)ceil(bottom * h) + 1;
        x0 = x0 < 0 ? 0 : x0 > w ? w : x0;
        y0 = y0 < 0 ? 0 : y0 > h ? h : y0;
        x1 = x1 > w - 1 ? w - 1 : x1;
        y1 = y1 > h - 1 ? h - 1 : y1;
        if (x0 > x1 || y0 > y1) continue;
        for (int y = y0; y <= y1; ++y) memset(samples + y * stride + (ptrdiff_t)x0 * 3, 0, (size_t)(x1 - x0 + 1) * 3);
    }
}

/* Renders one page and sends it to sink as a success answer (width, height
 * and the picture as format asks: callers that decode the picture at once
 * skip the PNG compression both ways, and a JPEG leaves the lane at a
 * twentieth of the size of the bare rows), with the stream's end when last.
 * Returns 0 when the page failed: frame then holds the error answer, which
 * the caller sends. Cancellation is rethrown. */
static int render_page(fz_context* ctx, engine_job* job, pdf_document* doc, int index, int max_width, int max_height,
                       const render_format* format, engine_sink* sink, int last, wire_buffer* frame)
{
    int sent = 0;
    fz_var(sent);
    fz_page* page = NULL;
    fz_pixmap* pix = NULL;
    fz_device* dev = NULL;
    fz_buffer* png = NULL;
    fz_var(page);
    fz_var(pix);
    fz_var(dev);
    fz_var(png);
    fz_try(ctx)
    {
        page = fz_load_page(ctx, (fz_document*)doc, index);
        fz_rect bounds = fz_bound_page(ctx, page);
        float w = bounds.x1 - bounds.x0, h = bounds.y1 - bounds.y0;
        if (w <= 0 || h <= 0) fz_throw(ctx, FZ_ERROR_GENERIC, "page %d has no area", index);
        float scale = fminf((float)max_width / w, (float)max_height / h);
        /* Keep one page's pixmap within reason whatever the request asks. */
        float pixels = w * h * scale * scale;
        if (pixels > 100e6f) scale *= sqrtf(100e6f / pixels);
        fz_matrix ctm = fz_scale(scale, scale);
        fz_irect bbox = fz_round_rect(fz_transform_rect(bounds, ctm));
        if (bbox.x1 <= bbox.x0) bbox.x1 = bbox.x0 + 1;
        if (bbox.y1 <= bbox.y0) bbox.y1 = bbox.y0 + 1;
        pix = fz_new_pixmap_with_bbox(ctx, fz_device_rgb(ctx), bbox, NULL, 0);
        fz_clear_pixmap_with_value(ctx, pix, 255);
        dev = fz_new_draw_device(ctx, ctm, pix);
        engine_run_page(ctx, job, page, dev);
        unsigned char* data;
        size_t length;
        const int rgb = format->rgb;
        if (format->jpeg_quality > 0) {
            burn_boxes(ctx, pix, format);
            png = orvel_encode_jpeg_one_pass(ctx, fz_pixmap_samples(ctx, pix), fz_pixmap_width(ctx, pix),
                fz_pixmap_height(ctx, pix), 3, (int)fz_pixmap_stride(ctx, pix), format->jpeg_quality);
            length = fz_buffer_storage(ctx, png, &data);
        } else if (rgb && fz_pixmap_stride(ctx, pix) == (ptrdiff_t)fz_pixmap_width(ctx, pix) * 3) {
            data = fz_pixmap_samples(ctx, pix);
            length = (size_t)fz_pixmap_width(ctx, pix) * 3 * (size_t)fz_pixmap_height(ctx, pix);
        } else {
            if (rgb) fz_throw(ctx, FZ_ERROR_GENERIC, "page %d has padded pixel rows", index);
            png = fz_new_buffer_from_pixmap_as_png(ctx, pix, fz_default_color_params);
            length = fz_buffer_storage(ctx, png, &data);
        }
        wire_map map;
        wire_answer_success(frame, &map);
        wire_map_int(frame, &map, "width", fz_pixmap_width(ctx, pix));
        wire_map_int(frame, &map, "height", fz_pixmap_height(ctx, pix));
        /* The pixels go to the sink from the picture itself: copied into
         * the answer first, a page's megabytes would cost fresh memory. */
        wire_map_bytes_head(frame, &map, "data", length);
        wire_answer_finish(frame, &map);
        if (frame->failed) fz_throw(ctx, FZ_ERROR_MEMORY, "out of memory");
        engine_sink_frame_with(ctx, sink, frame, data, length, last);
        sent = 1;
    }
    fz_always(ctx)
    {
        fz_drop_buffer(ctx, png);
        fz_drop_device(ctx, dev);
        fz_drop_pixmap(ctx, pix);
        fz_drop_page(ctx, page);
    }
    fz_catch(ctx)
    {
        /* A sink that failed has failed the job: its error is the answer. */
        if (fz_caught(ctx) == FZ_ERROR_ABORT || engine_job_stopping(job) || job->io_error)
            fz_rethrow(ctx);
        wire_buffer_reset(frame);
        wire_answer_error(frame, engine_caught_text(ctx, job));
    }
    return sent;
}

/* An open that names a first page draws it into sink 0 as render answers
 * it (RGB rows), before the open's own answer goes out: a viewer gets its
 * first page without a second request, which would be sent only once its
 * busy main thread has read the open's answer. A page that cannot be drawn,
 * or a size that is not one, sends an error frame; the open still succeeds.
 * Cancellation is rethrown and fails the open. */
static void open_first_page(op_call* call, pdf_document* doc)
{
    fz_context* ctx = call->ctx;
    engine_sink sink;
    if (engine_sink_init(call->job, 0, &sink) != 0)
        return;
    int64_t index = -1, max_width = 0, max_height = 0;
    wire_get_int(call->request, "firstPage", &index);
    wire_get_int(call->request, "maxWidth", &max_width);
    wire_get_int(call->request, "maxHeight", &max_height);
    render_format format = {1, 0, NULL, 0};
    wire_buffer frame;
    wire_buffer_init(&frame);
    fz_try(ctx)
    {
        if (index < 0 || index >= pdf_count_pages(ctx, doc)) {
            wire_answer_error(&frame, "first page out of range");
            engine_sink_last_frame(ctx, &sink, &frame);
        } else if (max_width <= 0 || max_height <= 0 || max_width > 100000 || max_height > 100000) {
            wire_answer_error(&frame, "invalid render size");
            engine_sink_last_frame(ctx, &sink, &frame);
        } else if (!render_page(ctx, call->job, doc, (int)index, (int)max_width, (int)max_height, &format, &sink, 1,
                                &frame)) {
            engine_sink_last_frame(ctx, &sink, &frame);
        }
    }
    fz_always(ctx) wire_buffer_free(&frame);
    fz_catch(ctx) fz_rethrow(ctx);
}

int op_render(op_call* call)
{
    fz_context* ctx = call->ctx;
    engine_sink sink;
    if (engine_sink_init(call->job, 0, &sink) != 0) return op_fail(call, "render needs a sink");
    engine_handle* h;
    if (op_handle_id(call, HANDLE_DOCUMENT, &h) != 1) return op_stream_error(call, &sink, 0);
    const uint8_t* indices = NULL;
    uint32_t count = 0;
    wire_get_int_list(call->request, "pageIndices", &indices, &count);
    int64_t max_width = 0, max_height = 0;
    wire_get_int(call->request, "maxWidth", &max_width);
    wire_get_int(call->request, "maxHeight", &max_height);
    render_format format = {0, 0, NULL, 0};
    if (wire_find(call->request, "rgb")) wire_get_bool(call->request, "rgb", &format.rgb);
    /* keepDecoded false: a caller that draws each page once (recognition)
     * keeps nothing decoded between pages. Left to itself the store holds
     * every page's decoded pictures up to its size, 256 MiB of scans. */
    int keep_decoded = 1;
    wire_get_bool(call->request, "keepDecoded", &keep_decoded);
    if (max_width <= 0 || max_height <= 0 || max_width > 100000 || max_height > 100000)
        return op_stream_error(call, &sink, op_fail(call, "invalid render size"));
    if (wire_find(call->request, "jpegQuality")) {
        int64_t quality = 0;
        wire_get_int(call->request, "jpegQuality", &quality);
        if (quality < 1 || quality > 100) return op_stream_error(call, &sink, op_fail(call, "invalid JPEG quality"));
        format.jpeg_quality = (int)quality;
        if (wire_find(call->request, "burn")
            && (!wire_get_int_list(call->request, "burn", &format.burn, &format.burn_values)
                || format.burn_values % 4 != 0))
            return op_stream_error(call, &sink, op_fail(call, "invalid burn boxes"));
    }

    wire_buffer frame;
    wire_buffer_init(&frame);
    int status = 1;
    fz_try(ctx)
    {
        int pages = pdf_count_pages(ctx, h->doc);
        for (uint32_t i = 0; i < count; ++i) {
            engine_check_abort(ctx, call->job);
            int index = wire_int_list_at(indices, i);
            const int last = i + 1 == count;
            if (index < 0 || index >= pages) {
                char message[64];
                snprintf(message, sizeof message, "page %d out of range", index);
                wire_answer_error(&frame, message);
            } else {
                const int sent = render_page(ctx, call->job, h->doc, index, (int)max_width, (int)max_height, &format,
                                             &sink, last, &frame);
                /* The whole lane's store: its pictures, fonts and objects
                 * are keyed by MuPDF's own types, which it does not export. */
                if (!keep_decoded)
                    fz_empty_store(ctx);
                if (sent) {
                    if (last)
                        break;
                    continue;
                }
            }
            /* The first error frame ends the stream. */
            engine_sink_last_frame(ctx, &sink, &frame);
            break;
        }
        if (count == 0) engine_sink_end_frames(ctx, &sink);
    }
    fz_always(ctx) wire_buffer_free(&frame);
    fz_catch(ctx) status = op_fail_caught(call);
    if (status != 1) return op_stream_error(call, &sink, status);
    return op_empty_success(call);
}

/* Structured text of one page, run with the job's cookie. */
static fz_stext_page* page_text(fz_context* ctx, engine_job* job, fz_page* page)
{
    fz_stext_page* text = NULL;
    fz_device* dev = NULL;
    fz_var(text);
    fz_var(dev);
    fz_try(ctx)
    {
        fz_stext_options options;
        memset(&options, 0, sizeof options);
        text = fz_new_stext_page(ctx, fz_bound_page(ctx, page));
        dev = fz_new_stext_device(ctx, text, &options);
        engine_run_page(ctx, job, page, dev);
    }
    fz_always(ctx) fz_drop_device(ctx, dev);
    fz_catch(ctx)
    {
        fz_drop_stext_page(ctx, text);
        fz_rethrow(ctx);
    }
    return text;
}

int op_extract(op_call* call)
{
    fz_context* ctx = call->ctx;
    engine_handle* h;
    if (op_handle_id(call, HANDLE_DOCUMENT, &h) != 1) return 0;
    const char* format;
    uint32_t format_length;
    if (wire_get_string(call->request, "format", &format, &format_length)
        && !(format_length == 4 && memcmp(format, "text", 4) == 0))
        return op_fail(call, "unsupported extract format");
    int64_t index = -1;
    if (!wire_get_int(call->request, "page", &index)) return op_fail(call, "extract needs a page");

    fz_page* page = NULL;
    fz_stext_page* text = NULL;
    fz_buffer* buffer = NULL;
    int status = 1;
    fz_var(page);
    fz_var(text);
    fz_var(buffer);
    fz_try(ctx)
    {
        if (index < 0 || index >= pdf_count_pages(ctx, h->doc))
            fz_throw(ctx, FZ_ERROR_GENERIC, "page %d out of range", (int)index);
        page = fz_load_page(ctx, (fz_document*)h->doc, (int)index);
        text = page_text(ctx, call->job, page);
        buffer = fz_new_buffer_from_stext_page(ctx, text);
        unsigned char* data;
        size_t length = fz_buffer_storage(ctx, buffer, &data);
        wire_map map;
        wire_answer_success(call->answer, &map);
        wire_map_string(call->answer, &map, "text", (const char*)data, length);
        wire_answer_finish(call->answer, &map);
    }
    fz_always(ctx)
    {
        fz_drop_buffer(ctx, buffer);
        fz_drop_stext_page(ctx, text);
        fz_drop_page(ctx, page);
    }
    fz_catch(ctx) status = op_fail_caught(call);
    return status;
}

enum { MAX_HITS_PER_PAGE = 1000 };

static void search_page(fz_context* ctx, engine_job* job, pdf_document* doc, int index, const char* needle,
    fz_quad* quads, wire_buffer* answer, wire_list* hits)
{
    pdf_page* page = NULL;
    fz_stext_page* text = NULL;
    fz_var(page);
    fz_var(text);
    fz_try(ctx)
    {
        page = pdf_load_page(ctx, doc, index);
        text = page_text(ctx, job, (fz_page*)page);
        int n = fz_search_stext_page(ctx, text, needle, NULL, quads, MAX_HITS_PER_PAGE);
        fz_matrix ctm;
        pdf_page_transform(ctx, page, NULL, &ctm);
        fz_matrix to_user = fz_invert_matrix(ctm);
        for (int i = 0; i < n; ++i) {
            fz_rect r = fz_transform_rect(fz_rect_from_quad(quads[i]), to_user);
            wire_map item;
            wire_list_item_begin(answer, hits, &item);
            wire_map_int(answer, &item, "page", index);
            wire_map_double(answer, &item, "x", r.x0);
            wire_map_double(answer, &item, "y", r.y0);
            wire_map_double(answer, &item, "width", r.x1 - r.x0);
            wire_map_double(answer, &item, "height", r.y1 - r.y0);
            wire_list_item_end(answer, &item);
        }
    }
    fz_always(ctx)
    {
        fz_drop_stext_page(ctx, text);
        fz_drop_page(ctx, (fz_page*)page);
    }
    fz_catch(ctx) fz_rethrow(ctx);
}

int op_search(op_call* call)
{
    fz_context* ctx = call->ctx;
    engine_handle* h;
    if (op_handle_id(call, HANDLE_DOCUMENT, &h) != 1) return 0;
    char* needle = op_string(call, "query");
    fz_quad* quads = malloc(sizeof *quads * MAX_HITS_PER_PAGE);
    int status = 1;
    if (!quads) {
        free(needle);
        return op_fail(call, "out of memory");
    }
    fz_try(ctx)
    {
        wire_map map;
        wire_answer_success(call->answer, &map);
        wire_list hits;
        wire_map_map_list_begin(call->answer, &map, "hits", &hits);
        if (needle && *needle) {
            int pages = pdf_count_pages(ctx, h->doc);
            for (int i = 0; i < pages; ++i) {
                engine_check_abort(ctx, call->job);
                search_page(ctx, call->job, h->doc, i, needle, quads, call->answer, &hits);
            }
        }
        wire_list_end(call->answer, &hits);
        wire_answer_finish(call->answer, &map);
    }
    fz_always(ctx)
    {
        free(quads);
        free(needle);
    }
    fz_catch(ctx) status = op_fail_caught(call);
    return status;
}
