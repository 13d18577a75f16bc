#pragma once
#include "core/document_type.h"

namespace orvel {

// True for the types a flow edit session opens: docx, odt, rtf, text and
// markdown.
bool canEditAsFlow(DocumentType type);

} // namespace orvel
