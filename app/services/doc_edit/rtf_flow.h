#pragma once
// Rich Text Format as editable paragraphs, read with the viewers' RTF reader.
// When only paragraph text changed, saving patches the new text into the
// bytes as they stand, character by character, so everything the model does
// not know (pictures, headers, notes, fields, lists, styles, fonts) stays as
// written. Any other change (a style, alignment or colour, an added or
// removed paragraph) writes a whole new document from the paragraphs, keeping
// per span bold, italic, underline and size, per paragraph alignment,
// direction and table membership, and colours chosen in the editor; fonts,
// the source's colours, pictures, lists, styles, headers, notes and page
// layout are not written then.
// Pure functions of bytes, run in the flow session's background worker.
#include "services/doc_edit/editable_paragraph.h"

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

} // namespace orvel
