/*
 * Runs a lane's job: decodes its request and calls the operation it names
 * (the table g_ops in dispatch.c), and names the hooks of each kind of
 * handle (see handles.h).
 */
#ifndef ORVEL_ENGINE_DISPATCH_H
#define ORVEL_ENGINE_DISPATCH_H

#include "handles.h"
#include "lane_state.h"
#include "wire.h"

/* The hooks of each kind of handle, by HANDLE_ number, for the lanes'
 * handle_hooks. */
extern const engine_handle_hooks* const engine_handle_kinds[HANDLE_KIND_COUNT];

/* Runs job on lane's thread and writes its one answer into answer: the
 * operation's, a cancellation or an error. */
void engine_dispatch(engine_lane* lane, engine_job* job, wire_buffer* answer);

#endif
