#include "save.h"

#include <stdio.h>
#include <string.h>

#include "ascii_layer.h"
#include "convert/pdf_repack.h"
#include "convert/strip_unseen.h"
#include "long_names.h"
#include "object_streams.h"
#include "page_graph.h"
#include "save_check.h"
#include "save_last_page.h"
#include "save_repack.h"
#include "save_write.h"
#include "stream_spill.h"
#include "temp_output.h"

/* The collect argument of a save: none, when the document allows, or always. */
enum { SAVE_COLLECT_REQUIRED = 2 };

/* Objects that nothing reaches from the trailer and that do not parse are
 * deleted: a save without collection would stop at them, and nothing can
 * miss them. */
static void drop_broken_unreached(fz_context* ctx, engine_job* job, pdf_document* doc, const object_walk* walk)
{
    if (!walk->complete)
        return;
    int length = pdf_xref_len(ctx, doc);
    int num;
    fz_var(num);
    for (num = 1; num < length; ++num) {
        if ((num & 1023) == 0)
            engine_check_abort(ctx, job);
        if (num <= walk->length && walk->reached[num])
            continue;
        pdf_xref_entry* entry = pdf_get_xref_entry_no_null(ctx, doc, num);
        if (!entry || entry->type == 0 || entry->type == 'f')
            continue;
        int broken = 0;
        fz_try(ctx) pdf_cache_object(ctx, doc, num);
        fz_catch(ctx)
        {
            if (fz_caught(ctx) == FZ_ERROR_ABORT || fz_caught(ctx) == FZ_ERROR_MEMORY || engine_job_stopping(job))
                fz_rethrow(ctx);
            broken = 1;
        }
        if (broken)
            pdf_delete_object(ctx, doc, num);
    }
}

/* An object the table places in an object stream that does not hold it
 * (or one that does not read) is null to every reader: MuPDF resolves it to
 * nothing and qpdf reads it as null. The write, though, loads every packed
 * object first and stops at it, so it becomes the null it reads as. */
static void null_unreadable_packed(fz_context* ctx, engine_job* job, pdf_document* doc)
{
    int length = pdf_xref_len(ctx, doc);
    int num;
    fz_var(num);
    for (num = 1; num < length; ++num) {
        if ((num & 1023) == 0)
            engine_check_abort(ctx, job);
        pdf_xref_entry* entry = pdf_get_xref_entry_no_null(ctx, doc, num);
        if (!entry || entry->type != 'o' || entry->obj)
            continue;
        int broken = 0;
        fz_try(ctx) pdf_cache_object(ctx, doc, num);
        fz_catch(ctx)
        {
            if (fz_caught(ctx) == FZ_ERROR_ABORT || fz_caught(ctx) == FZ_ERROR_MEMORY || engine_job_stopping(job))
                fz_rethrow(ctx);
            broken = 1;
        }
        if (broken)
            pdf_update_object(ctx, doc, num, PDF_NULL);
    }
}

/* Streams larger than this keep their ASCII layer: the data without it is
 * held in memory until the write. */
enum { ASCII_LAYER_MAX_BYTES = 16 << 20 };

/* A stream spelled out in ASCII over its other filters is stored without
 * that layer: the same data in four fifths (ASCII85) or half (ASCIIHex) of
 * the bytes, as qpdf's rewrite stores it. The data under the layer stays as
 * it was; a layer that does not decode whole (see ascii_layer.h) stays too,
 * and so does one that decodes to nothing. With keep_data 0 the layer is
 * only read. Returns 1 when it decodes whole. */
static int drop_ascii_layer(fz_context* ctx, pdf_document* doc, int num, pdf_obj* dict, int kind, int keep_data)
{
    pdf_obj* filters = pdf_dict_get(ctx, dict, PDF_NAME(Filter));
    pdf_obj* parms = pdf_dict_get(ctx, dict, PDF_NAME(DecodeParms));
    const int count = pdf_is_array(ctx, filters) ? pdf_array_len(ctx, filters) : 1;
    fz_buffer* stored = NULL;
    fz_buffer* data = NULL;
    pdf_obj* rest = NULL;
    pdf_obj* rest_parms = NULL;
    pdf_obj* ref = NULL;
    int whole = 0;
    fz_var(stored);
    fz_var(data);
    fz_var(rest);
    fz_var(rest_parms);
    fz_var(ref);
    fz_var(whole);
    fz_try(ctx)
    {
        /* Also a stream held in memory (pages copied into a new document). */
        stored = pdf_load_raw_stream_number(ctx, doc, num);
        whole = ascii_layer_decode(ctx, stored, kind, keep_data ? &data : NULL) == ASCII_LAYER_WHOLE;
        if (!whole || !data || data->len == 0)
            break; /* out of the try: the layer stays */
        if (count > 1) {
            rest = pdf_new_array(ctx, doc, count - 1);
            for (int i = 1; i < count; ++i)
                pdf_array_push(ctx, rest, pdf_array_get(ctx, filters, i));
            if (pdf_is_array(ctx, parms)) {
                rest_parms = pdf_new_array(ctx, doc, count - 1);
                for (int i = 1; i < count; ++i) {
                    pdf_obj* parm = pdf_array_get(ctx, parms, i);
                    pdf_array_push(ctx, rest_parms, parm ? parm : PDF_NULL);
                }
            }
            pdf_dict_put(ctx, dict, PDF_NAME(Filter), count == 2 ? pdf_array_get(ctx, rest, 0) : rest);
            if (rest_parms && count == 2 && pdf_is_null(ctx, pdf_array_get(ctx, rest_parms, 0)))
                pdf_dict_del(ctx, dict, PDF_NAME(DecodeParms));
            else if (rest_parms)
                pdf_dict_put(ctx, dict, PDF_NAME(DecodeParms),
                             count == 2 ? pdf_array_get(ctx, rest_parms, 0) : rest_parms);
            else
                pdf_dict_del(ctx, dict, PDF_NAME(DecodeParms));
        }
        ref = pdf_new_indirect(ctx, doc, num, 0);
        /* Without other filters the data is plain; the write compresses it. */
        pdf_update_stream(ctx, doc, ref, data, count > 1);
    }
    fz_always(ctx)
    {
        pdf_drop_obj(ctx, ref);
        pdf_drop_obj(ctx, rest_parms);
        pdf_drop_obj(ctx, rest);
        fz_drop_buffer(ctx, data);
        fz_drop_buffer(ctx, stored);
    }
    fz_catch(ctx) fz_rethrow(ctx);
    return whole;
}

/* MuPDF's compressing writer decodes a stream's first ASCIIHexDecode filter
 * itself, in one bulk read, and stores the rest: a layer that does not
 * decode whole (see ascii_layer.h) is named by its abbreviation instead,
 * which the writer leaves alone and every reader decodes alike, so the
 * stream keeps its bytes. */
static void keep_hex_layer(fz_context* ctx, pdf_obj* dict)
{
    pdf_obj* filters = pdf_dict_get(ctx, dict, PDF_NAME(Filter));
    if (pdf_is_array(ctx, filters) && pdf_name_eq(ctx, pdf_array_get(ctx, filters, 0), PDF_NAME(ASCIIHexDecode)))
        pdf_array_put(ctx, filters, 0, PDF_NAME(AHx));
    else if (pdf_name_eq(ctx, filters, PDF_NAME(ASCIIHexDecode)))
        pdf_dict_put(ctx, dict, PDF_NAME(Filter), PDF_NAME(AHx));
}

/* MuPDF's writer throws midway ("index out of bounds") when it compresses a
 * stream whose /DecodeParms array is shorter than its /Filter array; the
 * missing entries mean null, so they are written out. A stream's ASCII
 * layer goes (see drop_ascii_layer), or stays (see keep_hex_layer). */
static void prepare_streams(fz_context* ctx, engine_job* job, pdf_document* doc, int drop_ascii)
{
    int length = pdf_xref_len(ctx, doc);
    for (int num = 1; num < length; ++num) {
        if ((num & 1023) == 0)
            engine_check_abort(ctx, job);
        if (!pdf_obj_num_is_stream(ctx, doc, num))
            continue;
        pdf_obj* dict = NULL;
        fz_var(dict);
        fz_try(ctx)
        {
            dict = pdf_load_object(ctx, doc, num);
            pdf_obj* filters = pdf_dict_get(ctx, dict, PDF_NAME(Filter));
            pdf_obj* parms = pdf_dict_get(ctx, dict, PDF_NAME(DecodeParms));
            if (pdf_is_array(ctx, filters) && pdf_is_array(ctx, parms))
                while (pdf_array_len(ctx, parms) < pdf_array_len(ctx, filters))
                    pdf_array_push(ctx, parms, PDF_NULL);
            const int kind = ascii_layer(ctx, filters);
            const int drop = drop_ascii && pdf_dict_get_int(ctx, dict, PDF_NAME(Length)) <= ASCII_LAYER_MAX_BYTES;
            /* A hex layer is read also where it stays: the writer decodes it. */
            if (kind && (drop || kind == 2) && !drop_ascii_layer(ctx, doc, num, dict, kind, drop))
                keep_hex_layer(ctx, dict);
        }
        fz_always(ctx) pdf_drop_obj(ctx, dict);
        fz_catch(ctx)
        {
            if (fz_caught(ctx) == FZ_ERROR_ABORT || fz_caught(ctx) == FZ_ERROR_MEMORY)
                fz_rethrow(ctx);
            /* An object that cannot be read is written as MuPDF can. */
        }
    }
}

/* The written file with the data of the streams set aside put back by qpdf
 * (see stream_spill.h); written is dropped. */
static temp_output* fill_spilled(fz_context* ctx, temp_output* written, const save_expect* expect)
{
    temp_output* filled = NULL;
    fz_var(filled);
    fz_try(ctx)
    {
        filled = temp_output_new(ctx);
        const stream_spill* spill = expect->spill;
        spill_source_reader reader = {ctx, expect->spill};
        int count = orvel_fill_spilled_pdf(written->path, spill->file ? spill->file->path : NULL,
                                           spill->source_count ? stream_spill_read_source : NULL, &reader, filled->file,
                                           expect->password);
        long end = ftell(filled->file);
        if (count < 0 || end <= 0)
            fz_throw(ctx, FZ_ERROR_GENERIC, "the copied images and fonts could not be written into the saved document");
        filled->length = end;
    }
    fz_always(ctx) temp_output_drop(ctx, written);
    fz_catch(ctx)
    {
        temp_output_drop(ctx, filled);
        fz_rethrow(ctx);
    }
    return filled;
}

/* Writes doc with options and checks the output, with light collection
 * first when the collector changes nothing but what it leaves out, else
 * without; a failed write or check is tried once the other way (a broken
 * object only the collector leaves out stops a plain write; a collected
 * output can fail its check), and only where the collector can walk the
 * document. Returns the output; *reopened (when given) receives the output
 * opened again. With later, the last page may be left drawing on that
 * helper instead (see draw_helper), reading the output returned. */
static temp_output* checked_write(fz_context* ctx, engine_job* job, pdf_document* doc, pdf_write_options options,
                                  int collect, const save_expect* expect, pdf_document** reopened, draw_helper* later)
{
    long_names_keep(ctx, job, doc);
    /* Streams set aside (see stream_spill.h) are not in doc to decode. */
    if (options.do_compress || options.do_compress_fonts)
        prepare_streams(ctx, job, doc, !expect->spill);
    null_unreadable_packed(ctx, job, doc);
    object_walk walk;
    save_walk_objects(ctx, job, doc, &walk);
    int safe = save_collector_safe(&walk), clean = safe && !walk.dangling;
    fz_try(ctx) drop_broken_unreached(ctx, job, doc, &walk);
    fz_always(ctx) save_drop_walk(ctx, &walk);
    fz_catch(ctx) fz_rethrow(ctx);
    /* A required collection (objects that must not reach the output, such as
     * the pages a redaction replaced) fails the save rather than write them. */
    int required = collect == SAVE_COLLECT_REQUIRED;
    if (required && !safe)
        fz_throw(ctx, FZ_ERROR_GENERIC, "unused objects cannot be removed from this document");
    int fill = stream_spill_check(ctx, expect->spill, doc);
    int modes[2], tries = 0;
    if (collect && clean)
        modes[tries++] = 1;
    if (!required)
        modes[tries++] = 0;
    if (collect && safe && !clean)
        modes[tries++] = 1;
    char first[256] = "";
    int t;
    fz_var(t);
    for (t = 0;; ++t) {
        engine_check_abort(ctx, job);
        options.do_garbage = modes[t];
        temp_output* buffer = NULL;
        pdf_document* copy = NULL;
        int failed = 0;
        fz_var(buffer);
        fz_var(copy);
        fz_var(failed);
        fz_try(ctx)
        {
            buffer = save_write_to_temp(ctx, doc, &options);
            if (!expect->repaired && doc->repair_attempted)
                fz_throw(ctx, FZ_ERROR_GENERIC,
                         "the document was repaired while it was saved, which undoes its changes");
            if (fill) {
                /* fill_spilled drops the written file, also when it fails. */
                temp_output* written = buffer;
                buffer = NULL;
                buffer = fill_spilled(ctx, written, expect);
            }
            copy = save_reopen_checked(ctx, job, buffer, expect);
            /* A document whose streams were set aside holds no data of
             * theirs to draw: only the bytes its stubs are written from
             * are compared. */
            save_expect drawing = *expect;
            drawing.stubbed = fill ? doc : NULL;
            if (expect->draw_last
                && !(later && draw_helper_start(ctx, job, copy, buffer, fill ? NULL : doc, &drawing, later)))
                save_draw_last_page(ctx, job, copy, fill ? NULL : doc, &drawing);
        }
        fz_catch(ctx)
        {
            pdf_drop_document(ctx, copy);
            copy = NULL;
            temp_output_drop(ctx, buffer);
            buffer = NULL;
            if (save_caught_is_final(ctx, job))
                fz_rethrow(ctx);
            if (t == 0)
                snprintf(first, sizeof first, "%s", fz_caught_message(ctx));
            failed = 1;
        }
        if (!failed) {
            if (reopened)
                *reopened = copy;
            else
                engine_defer_drop(ctx, job->lane, copy);
            return buffer;
        }
        /* The first failure says best what is wrong with the document. */
        if (t + 1 >= tries)
            fz_throw(ctx, FZ_ERROR_GENERIC, "%s", first);
    }
}

/* Outputs from this length on are offered to the sink as their file: a
 * copy would write every byte a second time. */
enum { TAKE_FILE_MIN_BYTES = 64 << 20 };

/* A save of a document of this many objects whose document nothing reads
 * afterwards lets it go before the pack (see save_to_sink); a smaller one
 * gains more from drawing its last page on a helper meanwhile. */
enum { LET_GO_MIN_OBJECTS = 10000 };

/* Hands a checked output to the job's first sink. */
static void commit_to_sink(fz_context* ctx, engine_job* job, const temp_output* output)
{
    engine_sink sink;
    if (engine_sink_init(job, 0, &sink) != 0)
        fz_throw(ctx, FZ_ERROR_GENERIC, "the request has no sink");
    if (output->length >= TAKE_FILE_MIN_BYTES && fflush(output->file) == 0
        && engine_sink_take_file(ctx, &sink, output->path, output->length))
        return;
    fz_output* out = engine_sink_output(ctx, &sink);
    fz_stream* stm = NULL;
    unsigned char* chunk = NULL;
    fz_var(stm);
    fz_var(chunk);
    fz_try(ctx)
    {
        enum { CHUNK = 1 << 20 };
        chunk = fz_malloc(ctx, CHUNK);
        stm = temp_output_open(ctx, output);
        int64_t total = 0;
        size_t got;
        while ((got = fz_read(ctx, stm, chunk, CHUNK)) > 0) {
            engine_check_abort(ctx, job);
            fz_write_data(ctx, out, chunk, got);
            total += (int64_t)got;
        }
        if (total != output->length)
            fz_throw(ctx, FZ_ERROR_GENERIC, "the temporary file of the saved document changed while it was sent");
        fz_close_output(ctx, out);
    }
    fz_always(ctx)
    {
        fz_drop_stream(ctx, stm);
        fz_free(ctx, chunk);
        fz_drop_output(ctx, out);
    }
    fz_catch(ctx) fz_rethrow(ctx);
}

/* Saves doc to the job's sink: checked, deep-cleaned when asked, and
 * packed into object streams when deep or when the input had them; every
 * step after the first write must keep the text of that first output.
 * helped: a packing save may draw the written file's last page on a helper
 * while it packs; 0 when that page did not draw there (or the pack ran out
 * of memory beside it) and nothing was sent: the caller saves again
 * without one. owner (NULL: none) is the editor's hold on doc when nothing
 * reads doc after the save: a deep save then drops doc once the first
 * output is checked and sets *owner to NULL, so the deep clean and qpdf do
 * not run beside it. *form_fonts_kept: see save_clean_and_pack (0 for a
 * save that is not deep). */
static int save_to_sink_with(fz_context* ctx, engine_job* job, pdf_document* doc, const pdf_write_options* options,
                             int collect, int deep, int pack_anyway, const save_expect* expect, int helped,
                             pdf_document** owner, int* form_fonts_kept)
{
    *form_fonts_kept = 0;
    temp_output* buffer = NULL;
    pdf_document* copy = NULL;
    uint64_t* graph = NULL;
    save_expect checked = *expect;
    text_helper helper;
    memset(&helper, 0, sizeof helper);
    draw_helper drawing;
    memset(&drawing, 0, sizeof drawing);
    int pack = pack_anyway || deep || save_uses_object_streams(ctx, doc);
    int drawn_there = 0, drew = 1, sending = 0;
    fz_var(buffer);
    fz_var(copy);
    fz_var(graph);
    fz_var(checked);
    fz_var(drawn_there);
    fz_var(drew);
    fz_var(sending);
    fz_try(ctx)
    {
        /* Taken before any pass reads the whole file. */
        checked.prints = save_page_prints(ctx, job, doc, expect->pages);
        checked.printed = doc;
        buffer = checked_write(ctx, job, doc, *options, collect, &checked, pack ? &copy : NULL,
                               helped && pack && !deep ? &drawing : NULL);
        drawn_there = drawing.base.running;
        const int let_go = deep && owner;
        if (let_go) {
            /* The checks from here on read the content the document had
             * from its prints, and nothing else of it: the text helper
             * takes it from the first output, which the check found to
             * have the document's content. */
            checked.printed = NULL;
            *owner = NULL;
            pdf_drop_document(ctx, doc);
        }
        if (deep) {
            text_helper_start_range(ctx, job, buffer, expect->password, expect->pages, 0, expect->pages,
                                    let_go ? checked.prints : NULL, &helper);
            if (let_go && !helper.base.running)
                save_prints_take_output_content(ctx, job, checked.prints, buffer, expect->password, expect->pages);
            save_clean_and_pack(ctx, job, &copy, &buffer, options, &checked, &helper, form_fonts_kept);
        } else if (pack) {
            /* The first output was checked against doc, and its last page
             * drawn here: the passes from here on read the output alone. */
            const int gone = owner && !drawing.base.running;
            if (gone) {
                checked.printed = NULL;
                *owner = NULL;
                pdf_drop_document(ctx, doc);
            }
            temp_output* packed = save_packed_in_lane(ctx, job, &copy, buffer, &checked);
            /* The helper reads buffer: it ends before that goes. */
            if (drawing.base.running && !draw_helper_join(job, &drawing)) {
                temp_output_drop(ctx, packed);
                engine_check_abort(ctx, job);
                drew = 0;
            } else if (packed) {
                temp_output_drop(ctx, buffer);
                buffer = packed;
            } else {
                /* The written file as the check opened it again; let go
                 * before qpdf reads the file, so the two are not in memory
                 * at once (a pack that was read let it go: it passed its
                 * check above, and is opened again for its fingerprints). */
                if (!copy) {
                    save_expect structure = checked;
                    structure.prints = NULL;
                    structure.text = NULL;
                    copy = save_reopen_checked(ctx, job, buffer, &structure);
                }
                /* qpdf's output is compared with content the prints hold. */
                if (gone)
                    save_prints_take_output_content(ctx, job, checked.prints, buffer, expect->password, expect->pages);
                graph = page_graph_hashes(ctx, job, copy, expect->pages);
                pdf_drop_document(ctx, copy);
                copy = NULL;
                buffer = save_repack_same_pages(ctx, job, buffer, &checked, graph);
            }
        }
        if (drew) {
            engine_check_abort(ctx, job);
            sending = 1;
            commit_to_sink(ctx, job, buffer);
        }
    }
    fz_always(ctx)
    {
        /* Stopped by a failure before its page drew. */
        if (drawing.base.running) {
            drawing.base.cookie.abort = 1;
            draw_helper_join(job, &drawing);
        }
        fz_free(ctx, graph);
        /* The helper reads the first output: it ends before that goes. */
        if (helper.base.running) {
            fz_try(ctx) fz_free(ctx, text_helper_join(ctx, &helper));
            fz_catch(ctx)
            { /* the save is failing already */
            }
        }
        fz_free(ctx, checked.prints);
        fz_free(ctx, checked.text);
        engine_defer_drop(ctx, job->lane, copy);
        temp_output_drop(ctx, buffer);
    }
    fz_catch(ctx)
    {
        /* The helper's draw held memory while the lane packed; once the
         * sink has had bytes, the save cannot start again. */
        if (drawn_there && !sending && fz_caught(ctx) == FZ_ERROR_MEMORY && !engine_job_stopping(job))
            return 0;
        fz_rethrow(ctx);
    }
    return drew;
}

static void save_to_sink(fz_context* ctx, engine_job* job, pdf_document* doc, const pdf_write_options* options,
                         int collect, int deep, int pack_anyway, const save_expect* expect, pdf_document** owner,
                         int* form_fonts_kept)
{
    /* Only a save that never starts again may let go of doc: a deep one (it
     * draws no page beside its pack), and a large one drawing its last page
     * on the lane, whose document would otherwise stay beside the written
     * file's and the packed file's while they are read. */
    int large = owner && !deep && pdf_xref_len(ctx, doc) >= LET_GO_MIN_OBJECTS;
    if (!save_to_sink_with(ctx, job, doc, options, collect, deep, pack_anyway, expect, !large,
                           deep || large ? owner : NULL, form_fonts_kept))
        save_to_sink_with(ctx, job, doc, options, collect, deep, pack_anyway, expect, 0, NULL, form_fonts_kept);
}

/* Options of a save: compression of streams that have none, fonts and raw
 * images included (one deflate cannot shorten only goes into Flate's stored
 * blocks, see write_flate.c), but no compressed image decoded anew. */
static pdf_write_options save_options(int compress)
{
    pdf_write_options options = pdf_default_write_options;
    options.do_incremental = 0;
    options.do_compress = compress;
    options.do_compress_fonts = compress;
    options.do_compress_images = 0;
    options.do_garbage = 0;
    options.do_encrypt = PDF_ENCRYPT_NONE;
    return options;
}

void save_new_document(fz_context* ctx, engine_job* job, pdf_document* doc, int draw_last, uint64_t drawn,
                       pdf_document* source, int source_page, stream_spill* spill, int pack, pdf_document** owner)
{
    pdf_write_options options = save_options(1);
    save_expect expect = {pdf_count_pages(ctx, doc),
                          0,
                          NULL,
                          NULL,
                          draw_last,
                          NULL,
                          doc->repair_attempted,
                          spill,
                          drawn,
                          source,
                          source_page,
                          NULL,
                          NULL};
    if (expect.pages == 0)
        fz_throw(ctx, FZ_ERROR_GENERIC, ENGINE_NO_PAGES);
    int form_fonts_kept = 0;
    save_to_sink(ctx, job, doc, &options, 1, 0, pack, &expect, owner, &form_fonts_kept);
}

static int copy_password(op_call* call, const char* key, char* out, size_t size)
{
    const char* s = NULL;
    uint32_t n = 0;
    out[0] = 0;
    if (!wire_get_string(call->request, key, &s, &n))
        return 1;
    if (n >= size)
        return 0;
    memcpy(out, s, n);
    out[n] = 0;
    return 1;
}

int op_editor_save(op_call* call)
{
    fz_context* ctx = call->ctx;
    engine_handle* h;
    if (op_handle_id(call, HANDLE_EDITOR, &h) != 1)
        return 0;
    const wire_request* r = call->request;
    int64_t mode = 0, encrypt_mode = 0, algorithm = 0, permissions = -1;
    int compress = 1, garbage = 1;
    wire_get_int(r, "saveMode", &mode);
    if (mode != 0)
        return op_fail(call, "unsupported save mode");
    wire_get_bool(r, "compress", &compress);
    wire_get_bool(r, "garbageCollect", &garbage);
    int required = 0;
    wire_get_bool(r, "garbageRequired", &required);
    if (garbage && required)
        garbage = SAVE_COLLECT_REQUIRED;
    wire_get_int(r, "encryptMode", &encrypt_mode);
    wire_get_int(r, "encryptAlgo", &algorithm);
    wire_get_int(r, "encryptPermissions", &permissions);
    /* The application disposes of the editor next: its document may go
     * during the save (see save_to_sink_with). */
    int dispose_after = 0;
    wire_get_bool(r, "disposeAfter", &dispose_after);

    pdf_write_options options = save_options(compress);
    if (encrypt_mode == 0) {
        /* Re-uses the file key and the original encryption dictionary, so the
         * output opens exactly as the input did. */
        options.do_encrypt = PDF_ENCRYPT_KEEP;
    } else if (encrypt_mode == 1) {
        options.do_encrypt = PDF_ENCRYPT_NONE;
    } else if (encrypt_mode == 2) {
        static const int methods[5] = {0, PDF_ENCRYPT_RC4_40, PDF_ENCRYPT_RC4_128, PDF_ENCRYPT_AES_128,
                                       PDF_ENCRYPT_AES_256};
        if (algorithm < 1 || algorithm > 4)
            return op_fail(call, "unknown encryption algorithm");
        options.do_encrypt = methods[algorithm];
        options.permissions = (int)permissions;
        if (!copy_password(call, "encryptUserPw", options.upwd_utf8, sizeof options.upwd_utf8)
            || !copy_password(call, "encryptOwnerPw", options.opwd_utf8, sizeof options.opwd_utf8))
            return op_fail(call, "the password is too long (at most 127 bytes)");
    } else {
        return op_fail(call, "unknown encryption mode");
    }

    /* PDF/A forbids encryption; the bridge asks to re-encrypt an input that
     * was encrypted, which would undo the conversion. */
    if (h->pdfa)
        options.do_encrypt = PDF_ENCRYPT_NONE;

    /* The last page is drawn, so the application's check of the file can
     * rely on this one (a compaction's output is checked by its caller). */
    save_expect expect = {0,        0, h->password, NULL, !h->compact, NULL, h->doc->repair_attempted,
                          h->spill, 0, NULL,        0,    NULL,        NULL};
    if (options.do_encrypt == PDF_ENCRYPT_KEEP) {
        expect.encrypted = h->doc->crypt != NULL;
    } else if (options.do_encrypt != PDF_ENCRYPT_NONE) {
        expect.encrypted = 1;
        expect.password = options.opwd_utf8[0] ? options.opwd_utf8 : options.upwd_utf8;
    }

    engine_handle_forget_drawn(h);
    int status = 1, form_fonts_kept = 0, private_dropped = 0;
    temp_output* turned = NULL;
    fz_var(turned);
    fz_var(form_fonts_kept);
    fz_var(private_dropped);
    fz_try(ctx)
    {
        expect.pages = pdf_count_pages(ctx, h->doc);
        if (expect.pages == 0)
            fz_throw(ctx, FZ_ERROR_GENERIC, ENGINE_NO_PAGES);
        /* A compaction keeps nothing only the program that wrote the file
         * reads (its checks compare what readers show). */
        if (h->compact)
            private_dropped = orvel_drop_private_data(ctx, h->doc, &call->job->cookie.abort) > 0;
        /* The document is the file as read but for page turns, and the
         * save keeps its encryption, compresses and collects, as qpdf's
         * rewrite of the file does. Only a file with object streams that
         * the lane cannot pack itself (encrypted or large): the other way
         * packs it with qpdf too, while a file without them, or one the
         * lane packs, is written in less time than qpdf takes. */
        turned = h->as_read && h->turned && !h->doc->repair_attempted && !h->spill && !h->pdfa && !h->compact
                && options.do_encrypt == PDF_ENCRYPT_KEEP && compress && garbage
                && save_uses_object_streams(ctx, h->doc)
                && (h->doc->crypt || h->doc->file_size > OBJECT_STREAMS_MAX_INPUT)
            ? save_turned(ctx, call->job, h->doc, &expect)
            : NULL;
        if (turned) {
            commit_to_sink(ctx, call->job, turned);
        } else {
            /* The passes of this save change the document (see checked_write). */
            h->as_read = 0;
            /* The pages of a merge's sources are written from their files by
             * qpdf's pass; the editor's own large streams go the same way
             * rather than through MuPDF's write first, when nothing reads the
             * document after the save. */
            if (dispose_after && !h->doc->crypt && stream_spill_owns_sources(h->spill)
                && stream_spill_check(ctx, h->spill, h->doc) > 0)
                stream_spill_refer_own(ctx, &h->spill, h->doc, compress);
            expect.spill = h->spill;
            save_to_sink(ctx, call->job, h->doc, &options, garbage, h->compact, 0, &expect,
                         dispose_after ? &h->doc : NULL, &form_fonts_kept);
        }
    }
    fz_always(ctx)
    {
        temp_output_drop(ctx, turned);
        /* The editor is disposed next: its merge's sources go now, and the
         * application lets go of their files when the save ends. */
        if (dispose_after && !h->doc) {
            stream_spill_drop(ctx, h->spill);
            h->spill = NULL;
        } else if (dispose_after) {
            stream_spill_let_go_sources(ctx, h->spill);
        }
    }
    fz_catch(ctx) status = op_fail_caught(call);
    if (status != 1)
        return status;
    if (!form_fonts_kept && !private_dropped)
        return op_empty_success(call);
    /* The answer's warnings, as a conversion's: the compression kept the
     * form's fonts whole, which can leave the file large, or left out the
     * private data of the program that made the file. */
    wire_map map;
    wire_list list;
    static const char form_fonts[] = "form_fonts_kept";
    static const char private_data[] = "private_data_dropped";
    wire_answer_success(call->answer, &map);
    wire_map_string_list_begin(call->answer, &map, "warnings", &list);
    if (form_fonts_kept)
        wire_list_string(call->answer, &list, form_fonts, sizeof form_fonts - 1);
    if (private_dropped)
        wire_list_string(call->answer, &list, private_data, sizeof private_data - 1);
    wire_list_end(call->answer, &list);
    wire_answer_finish(call->answer, &map);
    return 1;
}
