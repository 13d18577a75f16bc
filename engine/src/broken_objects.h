/*
 * Objects MuPDF cannot parse but other readers read (a dictionary key that
 * is no name, a stray token). MuPDF reads such an object as null: a save
 * wrote null where a page named it, and a copied page lost it, so a font
 * the page uses was gone for every other reader. Such objects are replaced
 * by qpdf's reading of the file (see convert/qpdf_objects.h) before they
 * are saved or copied.
 */
#ifndef ORVEL_ENGINE_BROKEN_OBJECTS_H
#define ORVEL_ENGINE_BROKEN_OBJECTS_H

#include "engine.h"

/* Mends the objects of doc (read from its file, opened with password, NULL
 * for none) that MuPDF cannot parse: every object when pages is NULL, else
 * those the count pages reach (not through their parents or other pages).
 * An object a page reaches that qpdf cannot read either fails with a
 * message that says so. Returns the number of objects mended. */
int broken_objects_mend(fz_context* ctx, engine_job* job, pdf_document* doc, const char* password,
    pdf_obj* const* pages, int count);

#endif
