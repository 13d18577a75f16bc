#pragma once
// ODT as editable paragraphs, patched in place in "content.xml": paragraphs
// of the body, lists, sections and tables (indexes locked as fields), their
// formatting read through the style chain; saving re-reads the same bytes so
// every index names the same paragraph again, patches changed text segment
// by segment, derives new automatic styles for changed formatting (existing
// styles are never changed; a stretch of characters whose bold, italic or
// underline changes goes into a span of its own), adds missing heading
// styles to "styles.xml", removes and inserts paragraphs (one added after a
// list paragraph, or after a table inside a list item, splits the list
// there, the rest continuing its numbering, and is no list item).
// Every other node and package entry is
// carried over; "mimetype" is written first and stored. Pure functions of
// bytes, run in the flow session's background worker.
#include "services/doc_edit/editable_paragraph.h"

#include <QByteArray>
#include <QList>

namespace orvel {

// "encrypted" when the manifest mentions encryption; "corrupt" without
// "content.xml" or "office:text", or for malformed XML; the package codes.
QList<EditableParagraph> odtParagraphs(const QByteArray& bytes);

// The new package: bytes are the package as opened, paragraphs the whole
// working list (new ones with index -1).
QByteArray odtSave(const QByteArray& bytes, const QList<EditableParagraph>& paragraphs);

} // namespace orvel
