/*
 * MuPDF called directly, without lanes or channels: the baseline the engine
 * benchmark compares requests against. Single-threaded; not part of the
 * engine library.
 */
#ifndef ORVEL_ENGINE_DIRECT_H
#define ORVEL_ENGINE_DIRECT_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct engine_direct engine_direct;

/* Opens a PDF held in memory (the bytes must outlive the handle); NULL on failure. */
engine_direct* engine_direct_open(const unsigned char* data, size_t length);
int engine_direct_page_count(engine_direct* direct);
/* Renders a page to fit max_width x max_height and encodes it as PNG, as the
 * engine's render does; returns the PNG size, 0 on failure. */
size_t engine_direct_render_png(engine_direct* direct, int page, int max_width, int max_height);
/* Extracts a page's text; returns its byte length. */
size_t engine_direct_extract_text(engine_direct* direct, int page);
void engine_direct_close(engine_direct* direct);

#ifdef __cplusplus
}
#endif

#endif
