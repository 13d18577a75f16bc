#pragma once
// PdfRender: the page pictures of PdfService: single-page renders, the
// reader, raster pages for the page rebuilds and the export of every page as
// a PNG file. It keeps the document it last drew a page from open for a while
// (see renderPage). Main thread only; the rasters are made on workers.
#include "services/pdf/page_ops.h"
#include "services/pdf/pdf_operation_context.h"

#include <QByteArray>
#include <QCoroAsyncGenerator>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace orvel {

class PdfReader;

// When a reader has the facts of its document's pages: all of them at the
// open, or the first page's at the open and the others when
// PdfReader::readPageFacts asks (the open then reads no other page object,
// so page 1 of a long document draws without waiting for them).
enum class ReaderPageFacts { atOpen, deferred };

// A page the reader starts drawing as bare rows as soon as its document is
// open, while the open still checks whether the file needs a repaired copy:
// the first PdfReader::renderRows of that page and width takes that render.
// The reader is handed out only once the check is through, over the file
// the check chose, so a file that needs the copy is never drawn from itself.
struct ReaderFirstPage {
    int pageIndex = 0;
    int maxWidth = 0;
};

class PdfRender {
public:
    explicit PdfRender(PdfOperationContext* context) : _context(context) {}
    ~PdfRender();
    PdfRender(const PdfRender&) = delete;
    PdfRender& operator=(const PdfRender&) = delete;

    // The operations as PdfService documents them.
    QCoro::AsyncGenerator<QByteArray> renderPages(QString input, int maxWidth, sheaf::PdfPages pages,
                                                  std::function<void(int)> onOpened, JobContext job);
    JobTask<std::optional<QByteArray>> renderPage(QString input, int pageIndex, int maxWidth, JobContext job);
    JobTask<std::shared_ptr<PdfReader>> openReader(QString input, std::optional<QString> password,
                                                   ReaderPageFacts facts, std::optional<ReaderFirstPage> firstPage,
                                                   JobContext job);
    JobTask<QStringList> pdfToImages(QString input, ProgressCallback onProgress, JobContext job);

    // One page at dpi (its longer side at most 3200 pixels) as a JPEG made in a
    // background worker; width and height are the displayed size in points.
    static JobTask<RasterJobResult> rasterPage(std::shared_ptr<sheaf::PdfDoc> doc, int pageIndex, double width,
                                               double height, QList<BurnBox> burn = {}, int dpi = 200,
                                               bool gray = false);
    // The page rendered as rasterPage renders it, with what its worker needs:
    // a caller that spools many pages renders the next one while workers
    // burn and encode the ones before.
    static JobTask<RasterJobMessage> rasterInput(std::shared_ptr<sheaf::PdfDoc> doc, int pageIndex, double width,
                                                 double height, QList<BurnBox> burn, int dpi);

private:
    // The document renderPage drew from last, kept open for a while so that
    // the next page of it (or the same page again) reuses its decoded images
    // and fonts instead of opening the file again. Renders hold it, not the
    // service: a render still running when the service goes finds it closed.
    struct RecentDocument;
    // A reader over input: the recent one while input is unchanged, else a
    // new one (kept as the recent one unless it reads a repaired copy). In a
    // job with a token, always a new one whose session follows the job (and
    // is never kept: the recent one serves renders of any job or none).
    static JobTask<std::shared_ptr<PdfReader>> readerForRender(std::shared_ptr<RecentDocument> recent,
                                                               ReadableCopies* copies, QString input, JobContext job);
    // A reader over copy, the readable copy of input (input itself or a
    // repaired copy, deleted with the reader or when the open fails), whose
    // session follows job's cancellation.
    // With firstPage the engine draws that page as it opens (the reader's
    // first renderRows of it gets the rows).
    static JobTask<std::shared_ptr<PdfReader>> openReaderOver(QString input, QString copy,
                                                              std::optional<QString> password, ReaderPageFacts facts,
                                                              std::optional<ReaderFirstPage> firstPage, JobContext job);
    static void forgetRecent(const std::shared_ptr<RecentDocument>& recent, std::shared_ptr<PdfReader> reader);
    // Disposes reader once the renders asked of it have ended (a dispose
    // turns those still queued into nothing).
    static JobTask<void> disposeWhenDone(std::shared_ptr<PdfReader> reader);

    PdfOperationContext* _context;
    std::shared_ptr<RecentDocument> _recent;
};

} // namespace orvel
