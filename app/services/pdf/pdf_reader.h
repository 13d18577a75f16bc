#pragma once
// PdfReader: one document held open for a screen's page pictures and page
// texts. Requests run strictly one after another in the order asked; a failed
// one never blocks the next. The owner disposes it; dispose waits for the
// request in progress, and requests asked afterwards yield nothing. Main
// thread only.
#include "core/latch.h"
#include "services/jobs/job_task.h"
#include "services/pdf/pdf_service.h"

#include <functional>

namespace orvel {

class PdfReader {
public:
    PdfReader(std::shared_ptr<sheaf::Pdf> pdf, std::shared_ptr<sheaf::PdfDoc> doc, PdfInspection info,
              std::optional<QString> repairedCopy);

    const PdfInspection& info() const { return _info; }
    bool isDisposed() const { return _disposed; }

    // Requests of every reader asked and not yet answered: a screen whose
    // page pictures are still coming shows placeholders until they are.
    static int requestsInFlight();

    // PNG within maxWidth by 1.5 x maxWidth; none once disposed or when the
    // engine rendered nothing.
    JobTask<std::optional<QByteArray>> renderPage(int pageIndex, int maxWidth);
    // renderPage for a caller that draws each page once and keeps its PNG
    // (an import): as renderRowsOnce, the engine keeps nothing it decoded
    // for the page.
    JobTask<std::optional<QByteArray>> renderPageOnce(int pageIndex, int maxWidth);
    // The same page as renderPage's PNG, as bare RGB rows (width * 3 bytes
    // each): a caller that shows the picture at once skips the PNG's
    // compression and decompression. The first call for the open's
    // ReaderFirstPage gets the render the open started.
    JobTask<std::optional<sheaf::RenderedPage>> renderRows(int pageIndex, int maxWidth);
    // renderRows for a caller that draws each page once (recognition): the
    // engine keeps nothing it decoded for the page, so a run over a scan
    // holds one page's pictures at a time, not a cache of the last ones.
    JobTask<std::optional<sheaf::RenderedPage>> renderRowsOnce(int pageIndex, int maxWidth);
    // The text the page carries (empty for a page that is only a picture);
    // none once disposed.
    JobTask<std::optional<QString>> pageText(int pageIndex);
    // True while info().pages holds only the first page's facts
    // (ReaderPageFacts::deferred).
    bool pageFactsDeferred() const;
    // info() with every page's facts, read in turn behind the requests asked
    // before it, and kept as info() from then on; none once disposed. A
    // damaged page tree checked only now may change the count.
    JobTask<std::optional<PdfInspection>> readPageFacts();
    JobTask<void> dispose();

private:
    template <typename T>
    using DocWork = std::function<JobTask<std::optional<T>>(std::shared_ptr<sheaf::PdfDoc>)>;

    // work, queued behind every request asked before it.
    template <typename T>
    JobTask<std::optional<T>> inTurn(DocWork<T> work);
    template <typename T>
    static JobTask<std::optional<T>> runAfter(std::shared_ptr<PdfReader> self, std::shared_ptr<Latch> previous,
                                              std::shared_ptr<Latch> mine, DocWork<T> work);
    // The render of ReaderFirstPage, until renderRows takes it or dispose
    // drops it (it holds the reader while it runs).
    struct StartedRows {
        int pageIndex = 0;
        int maxWidth = 0;
        JobTask<std::optional<sheaf::RenderedPage>> rows;
    };

    std::shared_ptr<sheaf::Pdf> _pdf;
    std::shared_ptr<sheaf::PdfDoc> _doc;
    PdfInspection _info;
    std::optional<QString> _repairedCopy;
    // The tail: released when the last render asked for has ended.
    std::shared_ptr<Latch> _tail;
    bool _disposed = false;
    std::optional<StartedRows> _startedRows;
    std::weak_ptr<PdfReader> _self;
    friend class PdfRender;
};

// maxWidth x 1.5, halves away from zero.
int renderHeightFor(int maxWidth);

} // namespace orvel
