#pragma once
// Helpers of the document-editing tests: paragraph changes, on top of the
// package-editing helpers.
#include "app/services/office/office_edit_support.h"
#include "services/doc_edit/editable_paragraph.h"

namespace orvel::testing {

inline EditableParagraph with(const EditableParagraph& paragraph, const ParagraphChanges& changes)
{
    return paragraph.copyWith(changes);
}

inline ParagraphChanges textChange(const QString& text)
{
    ParagraphChanges changes;
    changes.text = text;
    return changes;
}

} // namespace orvel::testing
