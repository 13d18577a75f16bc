#include "services/sheets/sheet_edit_session.h"

#include "core/document_type.h"
#include "services/doc_edit/doc_edit_exception.h"
#include "services/sheets/csv_edit_session.h"
#include "services/sheets/xlsx_edit_session.h"

namespace orvel {

QCoro::Task<std::unique_ptr<SheetEditSession>> SheetEditSession::open(QString file)
{
    const DocumentType type = documentTypeOf(file.toLower());
    if (type == DocumentType::xlsx) {
        std::unique_ptr<SheetEditSession> session = co_await XlsxEditSession::open(file);
        co_return session;
    }
    if (type == DocumentType::csv) {
        std::unique_ptr<SheetEditSession> session = co_await CsvEditSession::open(file);
        co_return session;
    }
    throw DocEditException(DocEditCode::unsupported);
}

} // namespace orvel
