#pragma once
/*
 * Embedded font programs inflated once for the process's current work (the
 * link wraps pdf_load_stream): a compression opens the same font program in
 * up to five documents (the input's sample, the first output's text, the
 * subset walk, ...), and MuPDF inflated the whole program in each. A font
 * program stored as one plain Flate stream, in a file that is not encrypted,
 * is found again by its stored bytes, compared whole, and handed out as a
 * copy of the bytes inflated the first time: exactly what inflating it again
 * gives. Any other stream is read as MuPDF reads it.
 */

/* Forgets the kept programs; the watchdog calls it once no lane has worked
 * for a second. */
void engine_font_programs_forget(void);
