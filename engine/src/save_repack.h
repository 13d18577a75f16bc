/*
 * A checked save output stored anew: MuPDF's deep clean and qpdf's object
 * streams (convert/pdf_repack.h), the lane's own packing into object
 * streams (object_streams.h), and qpdf's rewrite of an editor's file with
 * its pages' turns. Each is kept only when it passes the check (see
 * save_check.h) and, but for the rewrite, comes out smaller.
 */
#ifndef ORVEL_ENGINE_SAVE_REPACK_H
#define ORVEL_ENGINE_SAVE_REPACK_H

#include "engine.h"
#include "save_check.h"
#include "temp_output.h"

/* The deep clean and the qpdf pass of a compressing save, with one check:
 * the cleaned output goes through qpdf unchecked, and only the packed one
 * is checked; its text by the cleaned file's, read beside the pass, where
 * the two files' pages have the same fingerprints. When that fails or comes
 * out no smaller than both, each step is checked on its own. *best is the output kept so far, and stays the
 * caller's to drop, also on a throw. *copy (the first output as the check
 * opened it) is cleaned, then dropped and set to NULL before qpdf reads the
 * cleaned file, so the two are never in memory at once. *form_fonts_kept is
 * 1 when the clean's subsetting left a font program whole for the
 * interactive form (see convert/font_subset.h), whichever output is kept:
 * either way that font is whole in it. */
void save_clean_and_pack(fz_context* ctx, engine_job* job, pdf_document** copy, temp_output** best,
                         const pdf_write_options* options, save_expect* expect, text_helper* helper,
                         int* form_fonts_kept);

/* The qpdf pass of a save that changes nothing but how objects are stored
 * (no recompression): the packed file is kept when it is smaller and passes
 * the check, its pages' text included. The text is the same when every
 * page's fingerprint is the same as in best (want, NULL when they could not
 * be taken), which costs a read of each object; only when the fingerprints
 * differ or cannot be taken are both texts extracted. */
temp_output* save_repack_same_pages(fz_context* ctx, engine_job* job, temp_output* best, save_expect* checked,
                                    const uint64_t* want);

/* The written file packed into object streams in the lane, when it
 * qualifies, comes out smaller and its pages keep their stored fingerprints;
 * else NULL, and qpdf packs it. *copy is the written file opened again; it
 * is dropped (and set to NULL) once the packed file is to be read, so a
 * caller that gets NULL opens the written file again when it needs it. */
temp_output* save_packed_in_lane(fz_context* ctx, engine_job* job, pdf_document** copy, const temp_output* written,
                                 const save_expect* checked);

/* The save of an editor whose document is its file as read but for the
 * pages' /Rotate (see engine_handle.as_read): qpdf rewrites the file itself
 * with each page's own /Rotate as the editor has it, keeping the file's
 * object streams as qpdf's own rotation does, instead of a MuPDF write and
 * a qpdf pass over that. The output is opened again and checked for
 * encryption, password, page tree and count (save_reopen_checked), and
 * each of its pages must have the fingerprint of the editor's page: a
 * fingerprint covers the page's turn, boxes, whole content and everything
 * it draws and extracts with (see page_graph.h), so equal ones prove what
 * the prints of a written output and the fingerprints of a packed one
 * prove on the other way (those of the stored bytes, where every stream
 * keeps them, prove the same: equal stored bytes under equal filters
 * decode the same). The large streams qpdf copies as stored it takes from
 * MuPDF's reader of the editor's file, which fingerprints them as it hands
 * them on (see page_graph_take_stream); the output's fingerprints are read
 * from the output. Returns the checked output, or NULL when this way does
 * not apply (a page that cannot be fingerprinted, a file qpdf reads with a
 * warning, an output that fails its check): the caller saves the other
 * way. */
temp_output* save_turned(fz_context* ctx, engine_job* job, pdf_document* doc, const save_expect* expect);

#endif
