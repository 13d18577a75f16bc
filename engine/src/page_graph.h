/*
 * Fingerprints of what each page is made of: the page dictionary with what
 * it inherits, and every object it reaches (contents, resources, fonts,
 * forms, images, annotations), streams by their decoded data. Object
 * numbers, dictionary key order, the order of a file's objects and general
 * stream compression (Flate, LZW, ASCII85, ASCIIHex, run length) do not
 * count; streams with image filters count by their data as stored.
 *
 * Two documents whose pages have equal fingerprints draw and extract the
 * same: a rewrite that only renumbers, reorders, packs or recompresses
 * objects (qpdf's pass over a written file) is checked this way for the
 * cost of reading each object once, instead of extracting every page's text
 * twice.
 */
#ifndef ORVEL_ENGINE_PAGE_GRAPH_H
#define ORVEL_ENGINE_PAGE_GRAPH_H

#include "engine.h"

/* The fingerprints of pages [0, pages) of doc (fz_free them), or NULL when
 * some page reaches an object that cannot be read, nests too deep, or a
 * stream too large to read whole: such a document is compared by its text. */
uint64_t* page_graph_hashes(fz_context* ctx, engine_job* job, pdf_document* doc, int pages);

/* The same with every stream counted by its bytes as stored and its
 * filters, which costs no decoding; NULL also when a page reaches a stream
 * stored otherwise than with a single Flate or image filter, which a
 * rewrite by qpdf may store anew. Equal ones mean equal page_graph_hashes
 * (the same stored bytes under the same filters decode the same). */
uint64_t* page_graph_stored_hashes(fz_context* ctx, engine_job* job, pdf_document* doc, int pages);

/* The stored bytes of some of a document's streams, hashed as another use
 * read them (qpdf's rewrite of the file takes its large streams' data from
 * the document's own reader this way): the stored fingerprints of the
 * document count each such stream by that hash instead of reading it
 * again, so the file's large data is read once for the rewrite and its
 * check. The bytes are those the fingerprint reads, read the same way. */
typedef struct page_graph_taken page_graph_taken;
page_graph_taken* page_graph_taken_new(fz_context* ctx, pdf_document* doc);
void page_graph_taken_drop(fz_context* ctx, page_graph_taken* taken);
/* Takes count bytes; 0 refuses them. */
typedef int (*page_graph_sink)(void* data, const unsigned char* bytes, size_t count);
/* Reads the stored bytes of stream num of the table's document, hands them
 * to sink in order (a megabyte at a time), and,
 * once sink took them all, keeps their hash in the table. Returns 1 then,
 * 0 when the stream does not read, sink refused a block or the job stops
 * (nothing is kept; never throws). */
int page_graph_take_stream(fz_context* ctx, engine_job* job, page_graph_taken* taken, int num, page_graph_sink sink,
                           void* data);
/* Lets go of what reading streams into taken holds, once none is read. */
void page_graph_taken_close(fz_context* ctx, page_graph_taken* taken);
/* page_graph_stored_hashes with the streams of taken (NULL: none; a table
 * of another document is not used) counted by their hashes there. */
uint64_t* page_graph_stored_hashes_taken(fz_context* ctx, engine_job* job, pdf_document* doc, int pages,
                                         const page_graph_taken* taken);

/* The hashes of one document's objects kept from one page_graph_drawn to
 * the next, so objects many pages share (fonts, images) are read once. */
typedef struct page_graph_memo page_graph_memo;
page_graph_memo* page_graph_memo_new(fz_context* ctx, pdf_document* doc);
void page_graph_memo_drop(fz_context* ctx, page_graph_memo* memo);

/* A fingerprint of what page's content draws with: its content streams and
 * its (inherited) resources, every stream by its bytes as stored and its
 * filters, so only a byte-identical copy has the same one. 0 when some
 * object cannot be read. memo (NULL: none) is doc's. */
uint64_t page_graph_drawn(fz_context* ctx, engine_job* job, pdf_document* doc, pdf_obj* page, page_graph_memo* memo);
/* The same of one object and what it reaches (an image with its masks and
 * colour space): equal ones mean byte-identical copies. */
uint64_t page_graph_object_drawn(fz_context* ctx, engine_job* job, pdf_document* doc, pdf_obj* obj);
/* The same of an object of a document whose large streams spill set aside
 * (see stream_spill.h), each such stream counted by the bytes its save
 * writes from a source still open, without its mark: equal to the print
 * of the object in the written output where that holds those bytes. 0
 * also when a stream it reaches was set aside in the spill's own file or
 * its source is gone. */
struct stream_spill;
uint64_t page_graph_object_written(fz_context* ctx, engine_job* job, pdf_document* doc, pdf_obj* obj,
                                   const struct stream_spill* spill);

/* The page objects of doc in order (kept; page_tree_pages_drop them), from
 * one walk of its page tree; NULL when the tree is not plain (a loop, a kid
 * that is neither a page nor a node, nesting past 64 levels, another count
 * than pages), where MuPDF's own lookups decide. MuPDF's page map would do
 * this, but on this MuPDF each page looked up while the map is loaded
 * outlives its document. */
pdf_obj** page_tree_pages(fz_context* ctx, engine_job* job, pdf_document* doc, int pages);
void page_tree_pages_drop(fz_context* ctx, pdf_obj** list, int pages);

#endif
