/*
 * The engine operations of image reduction, PDF/A, grey and the office
 * conversions: request fields in, the work of src/convert, answers out. The
 * conversions of an open editor's document are steps of editorMutate (see
 * mutation_table.c); the others are requests of their own (engine.h).
 */
#ifndef ORVEL_ENGINE_OPS_CONVERT_H
#define ORVEL_ENGINE_OPS_CONVERT_H

#include "engine.h"

/* The editor's images reduced by the request's policy, answered with a
 * report of each image; the next save may then compact the file. */
int mutate_reduce_images(op_call* call, engine_handle* h);
/* The editor goes on with its document converted to PDF/A of the
 * request's level. */
int mutate_convert_to_pdfa(op_call* call, engine_handle* h);
/* The editor goes on with its document converted to grey. */
int mutate_convert_to_gray(op_call* call, engine_handle* h);

#endif
