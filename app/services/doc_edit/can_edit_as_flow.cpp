/*
 * Decides by document type whether flow editing applies; a type outside the list falls to the
 * default refusal.
 */
#include "services/doc_edit/can_edit_as_flow.h"

namespace orvel {

bool canEditAsFlow(DocumentType type)
{
    switch (type) {
    case DocumentType::docx:
    case DocumentType::odt:
    case DocumentType::rtf:
    case DocumentType::text:
    case DocumentType::markdown:
        return true;
    default:
        return false;
    }
}

} // namespace orvel
