/*
 * Large streams copied into a document from another one (the pages of a
 * merge, the pages of an extract) leave memory as soon as they are copied:
 * their data goes to an unlinked temporary file, and the document keeps the
 * stream's dictionary with an empty body and a mark, /OrvelSpill [offset
 * length filter parms]. A save writes the document as it is, and qpdf then
 * puts each marked stream's data back from the file while it writes the
 * output, one stream at a time (convert/pdf_repack.h), so a copy of any size
 * needs memory for the largest stream, not the file.
 *
 * Pages copied out of a document that stays open until the save (extract,
 * each part of a split, and a merge's sources, which the editor keeps open
 * for its save) need not copy at all: a stream whose stored bytes lie whole
 * in its source file, as its /Length says, is never read while it is
 * copied. Its mark names the source and where the bytes are in it,
 * /OrvelSpill [offset length filter parms /Source index], and qpdf writes
 * them from there. A stream whose length does not end at its endstream
 * (MuPDF reads such data otherwise), of an encrypted source, or one held in
 * memory is set aside as before.
 *
 * A step that makes new streams for a large file (image reduction) sets each
 * one aside as it is made, the same way.
 *
 * Page content streams stay in memory (the save's checks read them). A step
 * that reads or draws streams first takes the data back (stream_spill_restore).
 */
#ifndef ORVEL_ENGINE_STREAM_SPILL_H
#define ORVEL_ENGINE_STREAM_SPILL_H

#include <mupdf/pdf.h>

#include "temp_output.h"

typedef struct spill_stub {
    int num;
    int64_t offset, length;
    int source; /* the data lies in sources[source] at offset; -1: in file */
} spill_stub;

/* A stream of a source copied without its data, until its copy is found. */
typedef struct spill_referral {
    fz_buffer* body; /* the copy's body, one of its own */
    int64_t offset, length;
    int source; /* the index of the source it lies in */
} spill_referral;

/* A document stubs read their data from. */
typedef struct spill_source {
    pdf_document* doc; /* NULL once let go: its stubs cannot be filled */
    int owned; /* dropped with the spill (a merge's source) */
} spill_source;

typedef struct stream_spill {
    temp_output* file; /* made at the first stream set aside */
    fz_buffer* empty; /* the body of every stub; a replaced body ends the stub */
    spill_stub* stubs;
    int count, capacity;
    spill_source* sources;
    int source_count, source_capacity;
    int referring; /* the source being copied from (see refer_begin), or -1 */
    spill_referral* referrals;
    int referral_count, referral_capacity;
} stream_spill;

/* Streams at least this long are moved out, when copied from a file at
 * least stream_spill_source_bytes() long (smaller files are copied in
 * memory). */
enum { SPILL_MIN_BYTES = 256 << 10, SPILL_SOURCE_BYTES = 64 << 20 };
/* SPILL_SOURCE_BYTES, or the whole MiB ORVEL_ENGINE_SPILL_SOURCE_MB gives
 * (tests lower it to try the large-file path on small files). */
int64_t stream_spill_source_bytes(void);
/* A stream a step made is moved out from this length on: a large file's
 * reduced images are many and each may be small. */
enum { SPILL_MADE_MIN_BYTES = 4 << 10 };

/* From here until stream_spill_refer_end on this thread, the copies made
 * from source (pdf_graft_*) take no data of its large typed streams that
 * lie whole in its file; stream_spill_move marks them. *spill is made here.
 * source becomes one of the spill's sources, not owned: it must stay open
 * until the spill is dropped, or be let go with stream_spill_forget_source.
 * Returns its index. */
int stream_spill_refer_begin(fz_context* ctx, stream_spill** spill, pdf_document* source);
void stream_spill_refer_end(stream_spill* spill);
/* 1 when a standing stub reads its data from source index. */
int stream_spill_source_used(const stream_spill* spill, int index);
/* The spill takes source index over: it is dropped with the spill, or by
 * stream_spill_let_go_sources. */
void stream_spill_own_source(stream_spill* spill, int index);
/* Source index is going (the caller drops it): its stubs can no longer be
 * filled, and a write or restore that needs them fails. */
void stream_spill_forget_source(stream_spill* spill, int index);
/* Drops the sources the spill owns, as stream_spill_forget_source. */
void stream_spill_let_go_sources(fz_context* ctx, stream_spill* spill);
/* 1 when the spill owns a source (it holds the pages of a merge). */
int stream_spill_owns_sources(const stream_spill* spill);
/* Marks the large typed streams of doc that are still its file's stored
 * bytes as data of doc itself (a source not owned), so that a save that
 * fills stubs anyway writes them once, from the file; with filtered_only,
 * only those stored with a filter (a save that compresses deflates the
 * others). doc must not be read again but to be written, and must stay open
 * until it is. */
void stream_spill_refer_own(fz_context* ctx, stream_spill** spill, pdf_document* doc, int filtered_only);
/* Moves out the data of the large typed streams (images, forms, fonts)
 * numbered from first on, and marks the streams copied without their data;
 * *spill is made at the first stream moved. Throws when a stream copied
 * without its data is not among them. */
void stream_spill_move(fz_context* ctx, stream_spill** spill, pdf_document* doc, int first);
/* Moves out the data of the one typed stream num, when a step just gave it
 * new data in memory. */
void stream_spill_move_object(fz_context* ctx, stream_spill** spill, pdf_document* doc, int num);
/* Before a write: a stub whose stream was replaced since loses its mark.
 * Returns the stubs still standing (0: the output needs no filling). */
int stream_spill_check(fz_context* ctx, stream_spill* spill, pdf_document* doc);
/* Puts every standing stub's data back into doc and drops the spill (and
 * the sources it owns). */
void stream_spill_restore(fz_context* ctx, stream_spill** spill, pdf_document* doc);
void stream_spill_drop(fz_context* ctx, stream_spill* spill);
/* The key of a stub's mark in its stream's dictionary. */
#define STREAM_SPILL_MARK "OrvelSpill"
/* 1 when stream num of doc is a standing stub whose data lies in a source
 * still open: *source's file holds it from *offset for *length bytes, as
 * the save writes it. 0 for any other stream, also one set aside in the
 * spill's own file. */
int stream_spill_source_range(fz_context* ctx, const stream_spill* spill, pdf_document* doc, int num,
                              pdf_document** source, int64_t* offset, int64_t* length);
/* What stream_spill_read_source reads with. */
typedef struct spill_source_reader {
    fz_context* ctx;
    stream_spill* spill;
} spill_source_reader;
/* Reads count bytes of the spill's source from offset (a source stub's
 * data); returns 1 when it read them all. reader: a spill_source_reader. */
int stream_spill_read_source(void* reader, int source, long long offset, unsigned char* into, size_t count);

#endif
