/*
 * Merges equal dictionaries, arrays and streams of a PDF by redirecting references to the
 * lowest-numbered copy. Objects that load are hashed and sorted so that equal hashes become
 * neighbours, and a full comparison within each run decides what merges. The result is a map from
 * object number to surviving number, which is applied to the trailer and the object table only
 * after all comparisons are done. Merged duplicates stay in the table, merely no longer referenced
 * through the places rewritten. One call is one pass: parents that become equal only through the
 * rewriting are not merged by it.
 */
#include "convert/object_dedupe.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

/* Deeper than this, an object's hash stops looking and references are left
 * as they are: both only cost merges, never a wrong one. */
enum { DEDUPE_MAX_DEPTH = 64 };

/* A merge candidate. The hash only brings likely equals together; num breaks ties in sorting, and
   stream keeps streams and plain dictionaries from merging with each other. */
typedef struct dedupe_entry {
    uint64_t hash;
    int num;
    int stream;
} dedupe_entry;

/* A null abort_flag means the work cannot be aborted. The error thrown here counts as fatal in
   dedupe_fatal, so the local catch blocks pass it on. */
static void dedupe_check_abort(fz_context *ctx, const volatile int *abort_flag)
{
    if (abort_flag && *abort_flag)
        fz_throw(ctx, FZ_ERROR_ABORT, "aborted");
}

static uint64_t dedupe_mix(uint64_t hash, const void *data, size_t length)
{
    /* This is the FNV-1a step: XOR a byte, then multiply, wrapping modulo 2^64. Passing the
       previous hash back in chains several pieces into one value. */
    const unsigned char *p = (const unsigned char *)data;
    for (size_t i = 0; i < length; i++)
        hash = (hash ^ p[i]) * 1099511628211ull;
    return hash;
}

/* Tags keep types apart: the name /A and the string (A) supply the same byte, but '/' or '(' goes
   in before it. */
static uint64_t dedupe_tag(uint64_t hash, char tag)
{
    return dedupe_mix(hash, &tag, 1);
}

/* Equal objects (pdf_objcmp) hash alike: references count by number, as
 * pdf_objcmp compares them. */
static uint64_t dedupe_hash(fz_context *ctx, pdf_obj *obj, uint64_t hash, int depth)
{
    if (!obj)
        return dedupe_tag(hash, '0');
    /* This test must come before the type tests, because those look through a reference to its
       target. Stopping at the number also keeps cycles such as page to parent to page from
       recursing. */
    if (pdf_is_indirect(ctx, obj)) {
        int num = pdf_to_num(ctx, obj);
        return dedupe_mix(dedupe_tag(hash, 'R'), &num, sizeof num);
    }
    /* Containers that differ only below this depth get the same hash, and the full comparison has
       to tell them apart. */
    if (depth > DEDUPE_MAX_DEPTH)
        return dedupe_tag(hash, '~');
    if (pdf_is_dict(ctx, obj)) {
        int n = pdf_dict_len(ctx, obj);
        /* Mixing in the length marks where a container ends, so [[1] 2] and [[1 2]] hash
           differently. Entries are taken in stored order, so the same keys in another order give
           another hash. */
        hash = dedupe_mix(dedupe_tag(hash, 'D'), &n, sizeof n);
        for (int i = 0; i < n; i++) {
            hash = dedupe_hash(ctx, pdf_dict_get_key(ctx, obj, i), hash, depth + 1);
            hash = dedupe_hash(ctx, pdf_dict_get_val(ctx, obj, i), hash, depth + 1);
        }
        return hash;
    }
    if (pdf_is_array(ctx, obj)) {
        int n = pdf_array_len(ctx, obj);
        hash = dedupe_mix(dedupe_tag(hash, 'A'), &n, sizeof n);
        for (int i = 0; i < n; i++)
            hash = dedupe_hash(ctx, pdf_array_get(ctx, obj, i), hash, depth + 1);
        return hash;
    }
    if (pdf_is_name(ctx, obj)) {
        const char *name = pdf_to_name(ctx, obj);
        return dedupe_mix(dedupe_tag(hash, '/'), name, strlen(name));
    }
    if (pdf_is_string(ctx, obj)) {
        size_t length = 0;
        const char *s = pdf_to_string(ctx, obj, &length);
        /* The explicit length matters because a PDF string may contain zero bytes, where strlen
           would stop. */
        return dedupe_mix(dedupe_tag(hash, '('), s, length);
    }
    /* Numbers hash by their value as a real, since an integer and a real
     * of the same value may compare equal. */
    if (pdf_is_number(ctx, obj)) {
        double v = pdf_to_real(ctx, obj);
        if (v == 0)
            v = 0; /* -0 and 0 compare equal */
        return dedupe_mix(dedupe_tag(hash, '#'), &v, sizeof v);
    }
    if (pdf_is_bool(ctx, obj))
        return dedupe_tag(hash, pdf_to_bool(ctx, obj) ? 'T' : 'F');
    return dedupe_tag(hash, 'N');
}

static int dedupe_order(const void *a, const void *b)
{
    const dedupe_entry *x = (const dedupe_entry *)a, *y = (const dedupe_entry *)b;
    /* The hashes are compared rather than subtracted, since a 64-bit difference does not fit the
       int result. Numbers are unique and positive, so the tie-break cannot overflow and puts the
       lowest number first in its run. */
    if (x->hash != y->hash)
        return x->hash < y->hash ? -1 : 1;
    return x->num - y->num;
}

/* Points every reference inside obj at the object its target merged into. */
static void dedupe_remap(fz_context *ctx, pdf_document *doc, pdf_obj *obj, const int *map, int len, int depth)
{
    /* References are not followed: the caller visits the table's objects one by one, and following
       them here could loop. */
    if (depth > DEDUPE_MAX_DEPTH || pdf_is_indirect(ctx, obj))
        return;
    int dict = pdf_is_dict(ctx, obj);
    if (!dict && !pdf_is_array(ctx, obj))
        return;
    int n = dict ? pdf_dict_len(ctx, obj) : pdf_array_len(ctx, obj);
    for (int i = 0; i < n; i++) {
        pdf_obj *val = dict ? pdf_dict_get_val(ctx, obj, i) : pdf_array_get(ctx, obj, i);
        if (!pdf_is_indirect(ctx, val)) {
            dedupe_remap(ctx, doc, val, map, len, depth + 1);
            continue;
        }
        int num = pdf_to_num(ctx, val);
        /* The range check comes first because a damaged file may reference a number outside the
           table, which would index past map. An entry that maps to itself was not merged. */
        if (num <= 0 || num >= len || map[num] == num)
            continue;
        /* The put call below takes over this new reference, so it is not dropped here. */
        pdf_obj *ref = pdf_new_indirect(ctx, doc, map[num], 0);
        if (dict)
            pdf_dict_put_drop(ctx, obj, pdf_dict_get_key(ctx, obj, i), ref);
        else
            pdf_array_put_drop(ctx, obj, i, ref);
    }
}

/* Tells errors that must end the whole run from those that only disqualify one object or one
   comparison. */
static int dedupe_fatal(fz_context *ctx)
{
    return fz_caught(ctx) == FZ_ERROR_ABORT || fz_caught(ctx) == FZ_ERROR_MEMORY;
}

/* Adds a stream's data as stored to *hash; 0 when it does not read. */
static int dedupe_stream_hash(fz_context *ctx, pdf_document *doc, int num, uint64_t *hash, int *stream)
{
    fz_buffer *raw = NULL;
    int ok = 1;
    fz_var(raw);
    fz_try(ctx) {
        *stream = pdf_obj_num_is_stream(ctx, doc, num);
        if (*stream) {
            /* The raw bytes are still compressed, so equal content compressed differently does not
               match. If this load throws, *hash is unchanged and the caller skips the object. */
            raw = pdf_load_raw_stream_number(ctx, doc, num);
            *hash = dedupe_mix(dedupe_tag(*hash, 'S'), raw->data, raw->len);
        }
    }
    fz_always(ctx)
        fz_drop_buffer(ctx, raw);
    fz_catch(ctx) {
        if (dedupe_fatal(ctx))
            fz_rethrow(ctx);
        ok = 0;
    }
    return ok;
}

/* 1 when two streams store the same bytes. */
static int dedupe_same_data(fz_context *ctx, pdf_document *doc, int a, int b)
{
    fz_buffer *x = NULL, *y = NULL;
    int same = 0;
    fz_var(x);
    fz_var(y);
    fz_var(same);
    fz_try(ctx) {
        x = pdf_load_raw_stream_number(ctx, doc, a);
        y = pdf_load_raw_stream_number(ctx, doc, b);
        /* Equal hashes do not prove equal data, hence the byte comparison. The zero-length test
           avoids handing memcmp a possibly null pointer. */
        same = x->len == y->len && (x->len == 0 || memcmp(x->data, y->data, x->len) == 0);
    }
    fz_always(ctx) {
        fz_drop_buffer(ctx, x);
        fz_drop_buffer(ctx, y);
    }
    fz_catch(ctx) {
        if (dedupe_fatal(ctx))
            fz_rethrow(ctx);
        /* A stream that cannot be read counts as different, so the two objects stay separate. */
        same = 0;
    }
    return same;
}

/* The object behind num (a stream's dictionary) when it loads and is a
 * dictionary or an array, kept; else NULL. */
static pdf_obj *dedupe_load(fz_context *ctx, pdf_document *doc, int num)
{
    /* Free and unset table entries are skipped before any load is tried. */
    pdf_xref_entry *entry = pdf_get_xref_entry_no_null(ctx, doc, num);
    if (!entry || entry->type == 0 || entry->type == 'f')
        return NULL;
    pdf_obj *obj = NULL;
    fz_var(obj);
    fz_try(ctx)
        obj = pdf_load_object(ctx, doc, num);
    fz_catch(ctx) {
        if (dedupe_fatal(ctx))
            fz_rethrow(ctx);
        obj = NULL;
    }
    if (obj && (pdf_is_null(ctx, obj) || !(pdf_is_dict(ctx, obj) || pdf_is_array(ctx, obj)))) {
        /* Only containers are worth a reference of their own being merged. */
        pdf_drop_obj(ctx, obj);
        obj = NULL;
    }
    return obj;
}

/* Returns how many objects were merged, or throws. The references are changed only in the last
   stage; an abort there leaves some redirected and some not, but both kinds still lead to equal
   content. */
int orvel_merge_duplicate_objects(fz_context *ctx, pdf_document *doc, const volatile int *abort_flag)
{
    int len = pdf_xref_len(ctx, doc);
    /* Object 0 is never a candidate, so two objects to compare need a table of at least three
       entries. */
    if (len < 3)
        return 0;
    dedupe_entry *entries = NULL;
    int *map = NULL;
    int count = 0, merged = 0;
    /* Without fz_var, a throw could leave stale values in these variables, and the cleanup would
       free the wrong pointers. */
    fz_var(entries);
    fz_var(map);
    fz_var(count);
    fz_var(merged);
    fz_try(ctx) {
        entries = (dedupe_entry *)fz_malloc_array(ctx, len, dedupe_entry);
        map = (int *)fz_malloc_array(ctx, len, int);
        /* Each number starts as its own survivor; map[n] == n means that n stays. */
        for (int num = 0; num < len; num++)
            map[num] = num;
        for (int num = 1; num < len; num++) {
            if ((num & 255) == 0)
                dedupe_check_abort(ctx, abort_flag);
            pdf_obj *obj = dedupe_load(ctx, doc, num);
            if (!obj)
                continue;
            uint64_t hash = dedupe_hash(ctx, obj, 1469598103934665603ull, 0);
            int stream = 0;
            if (!dedupe_stream_hash(ctx, doc, num, &hash, &stream)) {
                pdf_drop_obj(ctx, obj);
                continue;
            }
            entries[count].hash = hash;
            entries[count].stream = stream;
            entries[count].num = num;
            count++;
            pdf_drop_obj(ctx, obj);
        }
        qsort(entries, (size_t)count, sizeof *entries, dedupe_order);
        /* Within a run of equal hashes, each object merges into the first
         * lower-numbered one that stays and compares equal. */
        for (int start = 0, end; start < count; start = end) {
            for (end = start + 1; end < count && entries[end].hash == entries[start].hash; end++)
                ;
            for (int i = start + 1; i < end; i++) {
                pdf_obj *a = pdf_load_object(ctx, doc, entries[i].num);
                for (int j = start; j < i; j++) {
                    /* Only survivors are merge targets, which keeps the map one step deep. If 5, 9
                       and 12 are equal, 9 maps to 5, then 12 is tested against 5 first and maps
                       there too, never to 9. */
                    if (map[entries[j].num] != entries[j].num)
                        continue;
                    if (entries[j].stream != entries[i].stream)
                        continue;
                    pdf_obj *b = pdf_load_object(ctx, doc, entries[j].num);
                    /* pdf_objcmp calls any two streams different. */
                    int same = entries[i].stream ? !pdf_objcmp_deep(ctx, a, b) : !pdf_objcmp(ctx, a, b);
                    pdf_drop_obj(ctx, b);
                    /* The stream data is loaded only once the dictionaries match, as reading both
                       streams is the costly part. */
                    if (same && entries[i].stream)
                        same = dedupe_same_data(ctx, doc, entries[i].num, entries[j].num);
                    if (same) {
                        map[entries[i].num] = entries[j].num;
                        merged++;
                        break;
                    }
                }
                pdf_drop_obj(ctx, a);
            }
        }
        if (merged) {
            /* The trailer is passed in separately because the loop below reaches only objects held
               in table entries. */
            dedupe_remap(ctx, doc, pdf_trailer(ctx, doc), map, len, 0);
            for (int num = 1; num < len; num++) {
                if ((num & 255) == 0)
                    dedupe_check_abort(ctx, abort_flag);
                pdf_xref_entry *entry = pdf_get_xref_entry_no_null(ctx, doc, num);
                if (!entry || entry->type == 0 || entry->type == 'f' || !entry->obj)
                    continue;
                /* Editing the entry's own object, not a copy, is what makes the new references
                   part of the document. */
                dedupe_remap(ctx, doc, entry->obj, map, len, 0);
            }
        }
    }
    fz_always(ctx) {
        fz_free(ctx, entries);
        fz_free(ctx, map);
    }
    fz_catch(ctx)
        fz_rethrow(ctx);
    return merged;
}
