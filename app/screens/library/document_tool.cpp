/*
 * Builds the keys for one file in two passes. The file's kind first picks a block of offers, pairs
 * of a tool id and a label in the context's language; then each pair becomes a DocumentTool whose
 * run opens that tool with the file. The blocks therefore settle order and wording alone, and the
 * handling of a context that has gone is written once.
 */
#include "screens/library/document_tool.h"

#include "core/document_type.h"
#include "l10n/app_localizations.h"
#include "ui/catalogue_of.h"
#include "ui/flow/tool_launcher.h"

#include <QFileInfo>
#include <QPointer>
#include <QWidget>

namespace orvel {

QList<DocumentTool> documentToolsFor(QWidget* context, const QString& file)
{
    const auto l10n = catalogueOf(context);
    const QString locale = l10n->localeCode();
    QList<std::pair<ToolId, QString>> offered;
    auto offer = [&](ToolId id, const QString& label) { offered.append({id, label}); };
    // Drops the key when the tool is unavailable, so the length of the result is not fixed for a
    // kind.
    auto offerIfAvailable = [&](ToolId id, const QString& label) {
        if (isToolAvailable(id)) {
            offer(id, label);
        }
    };
    switch (fileKindOf(file)) {
    case FileKind::pdf:
        offer(ToolId::compressPdf, l10n->appBenchCompress());
        offer(ToolId::mergePdf, l10n->appBenchMerge());
        offer(ToolId::splitPdf, l10n->appBenchSplit());
        offer(ToolId::protectPdf, l10n->appBenchProtect());
        // The Hindi catalogue's short sign text reads better on a key.
        offer(ToolId::signPdf, locale.startsWith(QLatin1String("hi")) ? l10n->modelCategorySign() : l10n->appSign());
        offer(ToolId::sendForSignature, l10n->appRequestSignature());
        offer(ToolId::rotatePdf, l10n->appBenchRotate());
        offerIfAvailable(ToolId::extractText, l10n->appBenchCopyText());
        offer(ToolId::pdfToImages, l10n->appBenchToImages());
        break;
    case FileKind::office: {
        const QString suffix = QFileInfo(file).suffix().toLower();
        // The suffix is lowered first, so "Plan.XLSX" gives excelToPdf; an office file that is
        // neither xlsx nor pptx falls through to wordToPdf.
        const ToolId id = suffix == QLatin1String("xlsx") ? ToolId::excelToPdf
            : suffix == QLatin1String("pptx")             ? ToolId::powerpointToPdf
                                                          : ToolId::wordToPdf;
        offer(id, l10n->appBenchToPdf());
        break;
    }
    // Takes whatever is neither PDF nor office, so a new FileKind gets the image tools until it
    // has its own case.
    default:
        offer(ToolId::imageEditor,
            locale.startsWith(QLatin1String("ps")) ? l10n->pdfMarkupLinkEdit() : l10n->editBarEdit());
        offer(ToolId::compressImage, l10n->appBenchCompress());
        offer(ToolId::imageConverter, l10n->appBenchConvert());
        offer(ToolId::imagesToPdf, l10n->uiNextMakePdf());
        offerIfAvailable(ToolId::extractText, l10n->appBenchCopyText());
        offerIfAvailable(ToolId::passportPhoto, l10n->appBenchPassportPhoto());
        break;
    }
    QList<DocumentTool> tools;
    // The run closures can outlive the widget; through the guarded pointer a late tap does
    // nothing.
    const QPointer<QWidget> where(context);
    for (const auto& [id, label] : offered) {
        tools.append(DocumentTool{AppTool::byId(id), label, [where, id, file] {
                                      if (where) {
                                          QCoro::connect(openTool(where, id, file), where.data(), [] {});
                                      }
                                  }});
    }
    return tools;
}

} // namespace orvel
