#pragma once
// Plain text and Markdown as editable paragraphs: one paragraph per line, and
// saving writes the lines back in the file's own encoding, byte-order mark
// and line ending (Markdown's markup is part of the text). Pure functions of
// bytes, run in the flow session's background worker.
#include "services/doc_edit/editable_paragraph.h"

#include <QByteArray>
#include <QList>

namespace orvel {

QList<EditableParagraph> textParagraphs(const QByteArray& bytes);

// The file for paragraphs, shaped like bytes (the file as opened): only the
// texts are stored. A legacy (Latin-1) file refuses characters above U+00FF
// with AppException editErrLegacySave.
QByteArray textSave(const QByteArray& bytes, const QList<EditableParagraph>& paragraphs);

} // namespace orvel
