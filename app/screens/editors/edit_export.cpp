/*
 * The editors open types that can be edited as flow, plus xlsx and csv; ExportEditRequest decides
 * on PDF export.
 */
#include "screens/editors/edit_export.h"

#include "services/doc_edit/can_edit_as_flow.h"
#include "services/editors/edit_requests.h"

namespace orvel {

bool canQuickEdit(DocumentType type)
{
    return canEditAsFlow(type) || type == DocumentType::xlsx || type == DocumentType::csv;
}

bool canExportPdf(DocumentType type)
{
    return ExportEditRequest::canExport(type);
}

} // namespace orvel
