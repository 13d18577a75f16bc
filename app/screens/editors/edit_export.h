#pragma once
// Which files the in-app editors open and which can become a PDF (the
// conversion itself is the editors' runner, services/editors/edit_runners.h).
#include "core/document_type.h"

namespace orvel {

bool canQuickEdit(DocumentType type);
bool canExportPdf(DocumentType type);

} // namespace orvel
