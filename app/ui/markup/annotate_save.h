#pragma once
// AnnotateSave: the annotate editor's save as the work of one job. Every page
// with visible marks gets one transparent PNG overlay (1600 pixels wide, the
// displayed page's proportions) stamped over its whole visible box, link
// objects become link annotations of the new file, and the sidecar is written
// last, so that the new PDF opens in the editor again. The base file is never
// changed; each run writes a new file into the library. The work runs on a
// snapshot of the session, so edits made meanwhile do not enter it. Main
// thread only; the overlays are painted there, the link writer runs in a
// worker of its own.
#include "services/jobs/job_context.h"
#include "services/markup/markup_session.h"
#include "services/pdf/pdf_service.h"
#include "services/pdf_writers/pdf_link_writer.h"

#include <QList>
#include <QString>

#include <memory>
#include <optional>
#include <utility>

namespace orvel {

class StorageService;

// What one save writes: the pages to stamp in the order their first object
// appears, each with its objects bottom to top, and the link annotations.
struct AnnotateSavePlan {
    QList<std::pair<int, QList<MarkupObjectPtr>>> pages;
    QList<PdfLink> links;
};

struct AnnotateSaveResult {
    QString output;
    // The text to show after the save when links could not all be added.
    std::optional<QString> linkMessage;
};

// One save of the editor, built once when it is submitted: a snapshot of the
// session's objects as they are then, the pages and links that snapshot
// writes, and the files it is written from and named after. Edits made while
// it runs do not enter it.
struct AnnotateSaveRequest {
    // The file stamped (for a reopened output its hidden source copy) and its pages.
    QString base;
    PdfInspection inspection;
    // The file the user opened, after which the output is named.
    QString shownAs;
    std::shared_ptr<MarkupSession> snapshot;
    AnnotateSavePlan plan;

    // The save of session's objects now onto base, whose pages inspection holds.
    static AnnotateSaveRequest of(const MarkupSession& session, QString base, PdfInspection inspection,
                                  QString shownAs);
};

class AnnotateSave {
public:
    AnnotateSave(PdfService* pdf, StorageService* storage) : _pdf(pdf), _storage(storage) {}

    // A new session of the objects as they are now, with the same picture
    // folders.
    static std::shared_ptr<MarkupSession> snapshotOf(const MarkupSession& session);
    // Pages with at least one known object, reduced to those where something
    // paints; when marks exist but none paints (links without style), the
    // first such page gets an empty overlay so that an output is written.
    static AnnotateSavePlan plan(const QList<MarkupObjectPtr>& objects, int pageCount);
    static PdfLink pdfLink(const LinkMarkup& link);
    // The overlay's pixel size for a page: 1600 wide, high after the page's
    // displayed proportions (its unrotated size turned by its rotation).
    static QSizeF overlaySize(const sheaf::PdfPageInfo& page);

    // The job's work. base is the file stamped (for a reopened output its
    // hidden source copy); shownAs is the file the user opened, after which
    // the output is named ("<name>-annotated.pdf", made unique). job: the
    // job it runs as, cancelled between pages.
    JobTask<AnnotateSaveResult> run(QString base, QString shownAs, std::shared_ptr<MarkupSession> snapshot,
                                    PdfInspection inspection, AnnotateSavePlan plan, JobContext job);
    // Adds the links to output in place, through a checked candidate; gives
    // the message for links that could not be added, or none.
    JobTask<std::optional<QString>> addLinks(QString output, QList<PdfLink> pdfLinks, int pageCount,
                                             JobContext job = {});

private:
    JobTask<std::optional<QString>> replaceWithChecked(QString output, QString candidate, PdfLink first, int pageCount,
                                                       JobContext job);

    PdfService* _pdf;
    StorageService* _storage;
};

// Runs request as the job's work, knowing no window: the new file and the
// message about links that could not be added, for the screen to take once
// the job has completed.
JobTask<AnnotateSaveResult> runAnnotateSave(PdfService* pdf, StorageService* storage, AnnotateSaveRequest request,
                                            JobContext job);

} // namespace orvel
