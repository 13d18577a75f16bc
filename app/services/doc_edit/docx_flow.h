#pragma once
// DOCX as editable paragraphs, patched in place: the main document part is
// read into paragraphs (body, tables, content controls and revisions walked;
// pictures, text boxes, headers and notes never reached), and saving re-reads
// the same bytes, so every index names the same paragraph again, and changes
// only what differs: changed text piece by piece (untouched characters keep
// their runs), single property elements, bold, italic and underline run by
// run (a run whose characters need other marks is cut into runs of one
// marking each; the others keep every byte), removed and new paragraphs (a
// new one is plain, left to right and aligned to the start, as the editor
// shows it: no numbering, outline level, heading style, alignment or
// direction of its neighbour's, nor a style that numbers). Only
// "word/document.xml", and "word/styles.xml" when a heading style had to be
// added, are written anew. Pure functions of bytes, run in the flow session's
// background worker.
#include "services/doc_edit/editable_paragraph.h"

#include <QByteArray>
#include <QList>

namespace orvel {

// "corrupt" for a package without "word/document.xml" or "w:body" or with
// malformed XML, and the package codes of openEditZip and zipText.
QList<EditableParagraph> docxParagraphs(const QByteArray& bytes);

// The new file: bytes are the file as opened, paragraphs the whole working
// list (new ones with index -1).
QByteArray docxSave(const QByteArray& bytes, const QList<EditableParagraph>& paragraphs);

} // namespace orvel
