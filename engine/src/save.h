/*
 * Saves: an editor's document (editorSave) or one the engine made itself,
 * written, checked and handed to the job's first sink.
 *
 * MuPDF's deepest garbage collection renumbers and merges objects and on
 * damaged files can lose pages, encryption or the whole document, so a save
 * writes with light collection at most, never recompresses images, and
 * only a save after image reduction tries the deep clean on a copy. Every
 * output is opened again before it reaches the sink: it must have the
 * editor's page count and encryption state, or the save fails and the sink
 * gets nothing (see save_check.h).
 */
#ifndef ORVEL_ENGINE_SAVE_H
#define ORVEL_ENGINE_SAVE_H

#include "engine.h"
#include "stream_spill.h"

/* Saves a document the engine made itself (builders, extracted pages);
 * draw_last: the output's last page must draw, too (drawn: see
 * save_expect); pack: the output is packed into object streams (pages
 * copied from a file that has them). owner (NULL: none) is the caller's
 * hold on doc when nothing reads doc after the save: a large one may go
 * during it (*owner is then NULL). */
void save_new_document(fz_context* ctx, engine_job* job, pdf_document* doc, int draw_last, uint64_t drawn,
                       pdf_document* source, int source_page, stream_spill* spill, int pack, pdf_document** owner);

#endif
