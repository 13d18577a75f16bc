/*
 * Objects of a document's object streams parsed one at a time. MuPDF parses
 * every object of an object stream as soon as one of them is asked for, and
 * keeps them all: a book's few hundred streams hold its pages, links, named
 * destinations and outline side by side, so a walk of its page tree (each
 * open does one) parsed and held the whole book, about eight times the
 * streams' inflated text, and a copy of every other page held the half it
 * did not copy too.
 *
 * While a read is open for a document on this thread, an object of that
 * document that lies in an object stream and is not parsed yet is parsed
 * alone, from the stream's inflated text, which the read keeps until it
 * ends. The object is the one MuPDF would parse (same text, same lexer, same
 * parent number); whatever this read cannot take (a stream whose table does
 * not read or is out of order, an object that does not parse or runs into
 * the next, a document rebuilt meanwhile) is left to MuPDF, which reads and
 * fails as it always did. An open reads under one (ops_document.c), so do
 * a copy of pages out of an editor until its save (ops_page_copy.c) and the
 * fingerprints of a packed output (save_repack.c); a merge's source does
 * not: the merge copies nearly all of it, and parsing its objects one at a
 * time took longer for the same memory.
 */
#ifndef ORVEL_ENGINE_PACKED_OBJECTS_H
#define ORVEL_ENGINE_PACKED_OBJECTS_H

#include <mupdf/pdf.h>

typedef struct packed_read packed_read;

/* Opens a read of doc on this thread; returns the read it replaces (NULL
 * none), for packed_objects_end. */
packed_read* packed_objects_begin(fz_context* ctx, pdf_document* doc);

/* Ends this thread's read (NULL: none) and opens previous again. */
void packed_objects_end(fz_context* ctx, packed_read* previous);

#endif
