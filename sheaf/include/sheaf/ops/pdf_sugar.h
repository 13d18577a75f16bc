#pragma once
// Whole-document operations from a source (or several) to a sink, each one
// cancellable task made of a fixed sequence of engine requests. Cancelling the
// task cancels the step in flight and fails every later step at once with
// PdfCancelled. The caller owns the sources and the sink and closes the sink
// afterwards. On failure the PdfSugar operations leave their editor to the
// Pdf's disposal.
#include "sheaf/ops/pdf.h"

#include <functional>

namespace sheaf {

class PdfSugar {
public:
    // Image reduction; the document's encryption is kept as it is. onWarnings
    // gets what the save reports (PdfEditor::save).
    static PdfTask<void> compress(std::shared_ptr<Pdf> pdf, DataSourcePtr source, DataSinkPtr sink,
                                  PdfImagePolicy policy, WarningsCallback onWarnings = {});
    static PdfTask<void> decrypt(std::shared_ptr<Pdf> pdf, DataSourcePtr source, DataSinkPtr sink, QString password);
    static PdfTask<void> encrypt(std::shared_ptr<Pdf> pdf, DataSourcePtr source, DataSinkPtr sink,
        PdfEncryptionConfig config);
    // Throws std::invalid_argument "inputs must not be empty" for no inputs.
    // checkPages, when given, gets the merged document's page count before
    // it is saved; what it throws ends the merge.
    static PdfTask<void> merge(std::shared_ptr<Pdf> pdf, QList<DataSourcePtr> inputs, DataSinkPtr sink,
        std::function<void(int pages)> checkPages = {});
    static PdfTask<void> watermark(std::shared_ptr<Pdf> pdf, DataSourcePtr source, DataSinkPtr sink,
        PdfWatermarkPosition position, PdfWatermarkStyle style, QString text);
    static PdfTask<void> convertToPdfA(std::shared_ptr<Pdf> pdf, DataSourcePtr source, DataSinkPtr sink);
    // The document in grey, saved without encryption.
    static PdfTask<void> convertToGray(std::shared_ptr<Pdf> pdf, DataSourcePtr source, DataSinkPtr sink);
    static PdfTask<void> reorderPages(std::shared_ptr<Pdf> pdf, DataSourcePtr source, DataSinkPtr sink,
        QList<int> order);
    static PdfTask<void> deletePages(std::shared_ptr<Pdf> pdf, DataSourcePtr source, DataSinkPtr sink,
        QList<int> pages);
};

class PdfStandalone {
public:
    // A new document of the given pages, in the given order. A disposed Pdf
    // fails the returned task rather than the call.
    static PdfTask<void> extractPages(std::shared_ptr<Pdf> pdf, DataSourcePtr source, DataSinkPtr sink,
        QList<int> pages);
    // These two check the Pdf's disposal in the call itself.
    static PdfTask<void> convertTo(std::shared_ptr<Pdf> pdf, DataSourcePtr source, DataSinkPtr sink,
        PdfDocumentFormat format, bool keepLayout, WarningsCallback onWarnings);
    static PdfTask<void> convertToPdf(std::shared_ptr<Pdf> pdf, DataSourcePtr source, DataSinkPtr sink,
        PdfDocumentFormat format, WarningsCallback onWarnings = {});
    // An XLSX workbook as the office suite saves it, with the values of the
    // formulas that source stores none for computed.
    static PdfTask<void> recalculateWorkbook(std::shared_ptr<Pdf> pdf, DataSourcePtr source, DataSinkPtr sink);
};

} // namespace sheaf
