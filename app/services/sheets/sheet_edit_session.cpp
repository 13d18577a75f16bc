/*
 * Chooses the session class for a spreadsheet from its document type and returns it as the common
 * base, so callers need not know the format.
 */
#include "services/sheets/sheet_edit_session.h"

#include "core/document_type.h"
#include "services/office/doc_edit_exception.h"
#include "services/sheets/csv_edit_session.h"
#include "services/sheets/xlsx_edit_session.h"

namespace orvel {

QCoro::Task<std::unique_ptr<SheetEditSession>> SheetEditSession::open(QString file)
{
    // Only the text used for the type check is lowercased; the sessions get the path as given,
    // which matters where file names are case-sensitive.
    const DocumentType type = documentTypeOf(file.toLower());
    if (type == DocumentType::xlsx) {
        // Named first: GCC 12 mishandles a converted temporary in co_await.
        std::unique_ptr<XlsxEditSession> xlsx = co_await XlsxEditSession::open(file);
        std::unique_ptr<SheetEditSession> session = std::move(xlsx);
        co_return std::move(session);
    }
    if (type == DocumentType::csv) {
        std::unique_ptr<CsvEditSession> csv = co_await CsvEditSession::open(file);
        std::unique_ptr<SheetEditSession> session = std::move(csv);
        co_return std::move(session);
    }
    throw DocEditException(DocEditCode::unsupported);
}

} // namespace orvel
