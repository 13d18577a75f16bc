#pragma once
// PdfRedraw: the operations of PdfService that redraw pages: redaction, whose
// marked pages become pictures with black boxes burnt in, and grayscale. Each
// runs in the frame PdfService describes, on the context it is given. Main
// thread only.
#include "services/pdf/page_ops.h"
#include "services/pdf/pdf_operation_context.h"

#include <QList>
#include <QString>

#include <memory>
#include <utility>

namespace orvel {

class PageSpool;

// What a redaction burnt in: boxes, the new file and the pages made pictures.
struct RedactionResult {
    int boxes = 0;
    QString file;
    int pages = 0;
};

// Boxes to burn in, by 0-based page, in the order the pages are worked on.
using RedactionBoxes = QList<std::pair<int, QList<BurnBox>>>;

class PdfRedraw {
public:
    explicit PdfRedraw(PdfOperationContext* context) : _context(context) {}

    // The operations as PdfService documents them.
    JobTask<RedactionResult> redact(QString input, RedactionBoxes boxesByPage, ProgressCallback onProgress,
                                    JobContext job);
    JobTask<QString> grayscale(QString input, ProgressCallback onProgress, JobContext job);

private:
    JobTask<RedactionResult> redactIn(CopyScopePtr scope, QString input, RedactionBoxes boxesByPage,
                                      ProgressCallback onProgress, JobContext job);
    // The document of count pages: spooled pages as new images, the others
    // copied from input.
    JobTask<void> assembleInto(QString input, int count, std::shared_ptr<PageSpool> spool, QString target,
                               JobContext job);
    // source edited into output with its metadata, scripts and embedded files removed.
    static JobTask<QString> writeScrubbed(QString source, QString output, JobContext job);
    JobTask<QString> grayscaleIn(CopyScopePtr scope, QString input, ProgressCallback onProgress, JobContext job);

    PdfOperationContext* _context;
};

} // namespace orvel
