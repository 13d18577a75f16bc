#include "screens/editors/edit_export.h"

#include "core/app_exception.h"
#include "core/current_l10n.h"
#include "core/file_system_error.h"
#include "scope/app_services.h"
#include "services/doc_edit/can_edit_as_flow.h"
#include "services/jobs/job_task.h"
#include "services/office/flow_document.h"
#include "services/office/office_loaders.h"
#include "services/office/text_document.h"
#include "services/pdf/pdf_service.h"
#include "services/pdf_writers/text_pdf_service.h"

#include <QFile>
#include <QFileInfo>

namespace orvel {

namespace {

// The blocks' own text only: list markers are layout, not text, and an
// empty block would only make a blank line.
QString exportTextOfFlow(const FlowDocument& document)
{
    QStringList parts;
    for (const FlowBlock& block : document.blocks) {
        QString text;
        if (const auto* paragraph = std::get_if<FlowParagraph>(&block)) {
            text = paragraph->plainText();
        } else if (const auto* table = std::get_if<FlowTable>(&block)) {
            text = table->plainText();
        }
        if (!text.trimmed().isEmpty()) {
            parts << text;
        }
    }
    return parts.join(QLatin1Char('\n'));
}

} // namespace

bool canQuickEdit(DocumentType type)
{
    return canEditAsFlow(type) || type == DocumentType::xlsx || type == DocumentType::csv;
}

bool canExportPdf(DocumentType type)
{
    switch (type) {
    case DocumentType::docx:
    case DocumentType::xlsx:
    case DocumentType::pptx:
    case DocumentType::odt:
    case DocumentType::rtf:
    case DocumentType::text:
    case DocumentType::markdown:
    case DocumentType::csv:
    case DocumentType::json:
        return true;
    default:
        return false;
    }
}

JobTask<QString> exportToPdf(AppServices* services, QString file, JobContext job)
{
    const DocumentType type = documentTypeOf(file);
    const QString name = QFileInfo(file).completeBaseName();
    if (type == DocumentType::docx || type == DocumentType::xlsx || type == DocumentType::pptx) {
        auto converting = services->pdf()->officeToPdf(file, {}, job);
        QString pdf = co_await converting;
        co_return pdf;
    }
    QString text;
    TextPdfOptions options;
    if (type == DocumentType::odt || type == DocumentType::rtf) {
        auto loading = loadFlowDocumentInIsolate(file);
        const FlowDocument document = co_await loading;
        text = exportTextOfFlow(document);
    } else if (type == DocumentType::text || type == DocumentType::markdown || type == DocumentType::csv ||
               type == DocumentType::json) {
        auto checking = TextPdfService::checkFileSize(file);
        co_await checking;
        QFile in(file);
        if (!in.open(QIODevice::ReadOnly)) {
            if (!in.exists()) {
                throw AppException(currentL10n()->coreErrFileGone());
            }
            throw FileSystemError(FileSystemErrorKind::accessDenied, file, in.errorString());
        }
        text = decodeTextBytes(in.readAll());
        if (type == DocumentType::csv || type == DocumentType::json) {
            options.monospace = true;
            options.fontSize = 10;
        }
    } else {
        throw AppException(currentL10n()->coreErrChooseOffice());
    }
    auto making = services->textPdf()->create(text, name, options, job);
    const TextPdfResult made = co_await making;
    co_return made.file;
}

} // namespace orvel
