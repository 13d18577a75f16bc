/*
 * qpdf's passes (convert/pdf_repack.h, convert/qpdf_objects.h and the heap
 * settings of convert/heap_trim.h) live in liborvel_pdf_repack.so beside
 * the engine, which loads it at the first call of one of them: qpdf and the
 * GnuTLS and libcrypto it brings bind thousands of symbols at load, which
 * opening and drawing a file never need. The engine calls those functions
 * by their own names; repack_module.c forwards each call. When the library
 * cannot be loaded each pass fails as when qpdf cannot rewrite a file, and
 * the saves keep what MuPDF wrote.
 */
#ifndef ORVEL_ENGINE_REPACK_MODULE_H
#define ORVEL_ENGINE_REPACK_MODULE_H

/* Starts loading the library on a thread of its own, once: an editor opens
 * some milliseconds before its save's first pass. */
void engine_repack_warm(void);

#endif
