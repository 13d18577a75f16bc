/*
 * How a save writes, shared by its parts: whether MuPDF's collector may
 * walk the document, the write into a temporary output, and whether a
 * document keeps object streams.
 */
#ifndef ORVEL_ENGINE_SAVE_WRITE_H
#define ORVEL_ENGINE_SAVE_WRITE_H

#include "engine.h"
#include "temp_output.h"

/* MuPDF's collector recurses once per nesting level; deeper than this it
 * is not asked to walk the file (a plain save needs no walk). */
enum { MAX_MARK_DEPTH = 16384 };

/* What a walk of the references from the trailer found, in the order
 * MuPDF's collector follows them. */
typedef struct object_walk {
    unsigned char* reached; /* by object number, xref_len + 1 entries */
    int length;
    int complete; /* every reachable object was looked at */
    int deep; /* the nesting goes beyond MAX_MARK_DEPTH */
    /* A stream's indirect /Length names a dictionary or an array: the
     * collector copies it into the stream's dictionary, which then holds
     * itself (or a tree it recurses into without end). */
    int bad_length;
    int dangling; /* a reference points nowhere or at an object that does not parse */
} object_walk;

/* Follows every reference from the trailer without recursion. The walk
 * itself has no depth limit; it records where MuPDF's recursive collector
 * would overflow the stack or loop. */
void save_walk_objects(fz_context* ctx, engine_job* job, pdf_document* doc, object_walk* walk);
/* Frees what the walk found. */
void save_drop_walk(fz_context* ctx, object_walk* walk);
/* 1 when MuPDF's collector can walk the document without overflowing the
 * stack or looping. */
int save_collector_safe(const object_walk* walk);
/* 1 when the collector may walk the document and changes nothing but what
 * it leaves out: no reference points nowhere (the collector would replace
 * it by null, which on a damaged trailer drops its /Encrypt or /Root). */
int save_collectable(fz_context* ctx, engine_job* job, pdf_document* doc);

/* Writes doc into a temporary file of its own (see temp_output.h). */
temp_output* save_write_to_temp(fz_context* ctx, pdf_document* doc, const pdf_write_options* options);

/* 1 when the document keeps objects in object streams. */
int save_uses_object_streams(fz_context* ctx, pdf_document* doc);

#endif
