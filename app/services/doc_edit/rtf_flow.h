#pragma once
// Rich Text Format as editable paragraphs, read with the viewers' RTF reader.
// Saving patches the changes into the bytes as they stand, so everything the
// model does not know (pictures, headers, notes, fields, bookmarks, lists,
// styles, fonts) stays as written: changed text character by character, an
// alignment in its paragraph's properties, a removed paragraph with its
// break, an added one as a plain group (its own \pard\plain, so no list,
// style or table properties of the neighbour's) after its neighbour's \par;
// text typed after a field's result goes after the field; next to a table
// it goes into its cell (\intbl, before the next paragraph or ending the
// cell) or after the table's last \row; an added paragraph's runs each in
// a group of their marks. Changes of a paragraph's kind, of the emphasis of
// any of its runs or of its colour, and files the reader cut, write a whole
// new document from the paragraphs instead, keeping per run bold, italic,
// underline and size, per paragraph
// alignment, direction and table membership, and colours chosen in the
// editor; rtfSaveLosses says what that leaves out.
// Pure functions of bytes, run in the flow session's background worker.
#include "services/doc_edit/editable_paragraph.h"
#include "services/doc_edit/save_losses.h"

#include <QByteArray>
#include <QList>

namespace orvel {

// The paragraphs, body and table cells in reading order; none is locked.
// truncated (when given) tells whether the reader cut the file at its limits.
// "corrupt" with the reader's text for anything the reader refuses.
QList<EditableParagraph> rtfParagraphs(const QByteArray& bytes, bool* truncated = nullptr);

// The new document: bytes are the file as opened, paragraphs the whole
// working list (new ones with index -1). New text is written in ASCII.
QByteArray rtfSave(const QByteArray& bytes, const QList<EditableParagraph>& paragraphs);

// What rtfSave of the same arguments leaves out of the file: nothing when it
// patches; otherwise what the file holds that the new document does not
// (always some formatting) and, for a file the reader cut, its tail.
SaveLosses rtfSaveLosses(const QByteArray& bytes, const QList<EditableParagraph>& paragraphs);

} // namespace orvel
