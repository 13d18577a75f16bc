#pragma once
// PdfRepair: the repair and the resize of PdfService. Repair may rebuild the
// pages as pictures; resize scales each page's content onto its new size.
// Each runs in the frame PdfService describes, on the context it is given.
// Main thread only. Also the results of both and the small values their
// steps pass on.
#include "services/pdf/pdf_operation_context.h"

#include <QList>
#include <QString>

#include <optional>

namespace orvel {

struct RepairResult {
    QString file;
    int pages = 0;
    bool rasterized = false;
    int total = 0; // pages the damaged file reported
};

struct ResizeResult {
    QString file;
    int kept = 0;
    int resized = 0;
};

// The bytes of a file worth keeping: from its first "%PDF-" to just after
// its last "%%EOF" (and its line end), or to its end with an end marker added.
struct ByteRange {
    qint64 start = 0;
    qint64 end = 0;
    bool addEof = false;
};

struct ResizeFit {
    double scale = 1;
    double width = 0; // points, after the orientation rule
    double height = 0;
};

class PdfRender;

class PdfRepair {
public:
    // A repair checks its rewrite by drawing the first page through render.
    PdfRepair(PdfOperationContext* context, PdfRender* render) : _context(context), _render(render) {}

    // The operations as PdfService documents them.
    JobTask<RepairResult> repair(QString input, ProgressCallback onProgress, JobContext job);
    JobTask<ResizeResult> resizePages(QString input, double width, double height, bool keepOrientation,
                                      ProgressCallback onProgress, JobContext job);
    static double resizeSmallestScale(const QList<sheaf::PdfPageInfo>& pages, double width, double height,
                                      bool keepOrientation);

    // The new size of page, none when it has that size already.
    static std::optional<ResizeFit> resizeFit(const sheaf::PdfPageInfo& page, bool keepOrientation, double width,
                                              double height);
    // The range of file worth keeping, none when that is all of it.
    static std::optional<ByteRange> tidyRange(const QString& file);
    // The bytes start..end of source into target, with an end marker when
    // addEof; throws OperationError when it cannot.
    static void copyRange(const QString& source, const QString& target, qint64 start, qint64 end, bool addEof);

private:
    JobTask<RepairResult> repairIn(CopyScopePtr scope, QString input, ProgressCallback onProgress, JobContext job);
    JobTask<RepairResult> rebuildFromPictures(CopyScopePtr scope, QString source, QString input,
                                              ProgressCallback onProgress, JobContext job);
    JobTask<ResizeResult> resizeIn(CopyScopePtr scope, QString input, double width, double height, bool keep,
                                   ProgressCallback onProgress, JobContext job);

    PdfOperationContext* _context;
    PdfRender* _render;
};

} // namespace orvel
