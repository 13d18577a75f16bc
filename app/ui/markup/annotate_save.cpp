/*
 * Writes the marks of an editing session into a new PDF. A request first fixes a snapshot and,
 * from it, a plan of pages and links; the job then paints one overlay per planned page, stamps
 * them all in one pass, adds the links to the stamped file and saves the sidecar. Links are
 * written to a candidate file that replaces the output only after checks, so a failure there costs
 * the links and not the save. Cancellation, by contrast, ends the job with its exception, after
 * the temporary files have been removed.
 */
#include "ui/markup/annotate_save.h"

#include "core/staging_file.h"
#include "services/io/copy_as_new_file.h"

#include "core/current_l10n.h"
#include "core/scope_exit.h"
#include "l10n/app_localizations.h"
#include "services/io/file_write.h"
#include "services/jobs/job_context.h"
#include "services/library/storage_service.h"
#include "services/markup/markup_sidecar.h"
#include "ui/markup/markup_painter.h"

#include <QFile>
#include <QImage>
#include <QtConcurrent>

#include <cmath>

namespace orvel {

namespace {

// Copies from to part (made new, never through a link) and renames part over
// to; false on any failure.
bool replaceThroughPart(const QString& from, const QString& part, const QString& to)
{
    if (!copyAsNewFile(from, part)) {
        return false; // removes what it made itself
    }
    // Until this rename the target has not been touched, so a failed copy leaves it as it was.
    if (!commitDurably(part, to)) {
        deleteQuietlyNow(part); // ours, and of no use now
        return false;
    }
    return true;
}

} // namespace

std::shared_ptr<MarkupSession> AnnotateSave::snapshotOf(const MarkupSession& session)
{
    auto snapshot = std::make_shared<MarkupSession>(session.objects());
    // The picture folders come along because the job resolves image names through the snapshot and
    // not through the live session.
    snapshot->imageDir = session.imageDir;
    snapshot->savedImageDir = session.savedImageDir;
    return snapshot;
}

AnnotateSavePlan AnnotateSave::plan(const QList<MarkupObjectPtr>& objects, int pageCount)
{
    // Pages in the order of their first object, without duplicates. For a document of 3 pages,
    // objects on pages 2, 0, 2 and 5 give 2, 0; page 5 is out of range and is dropped.
    QList<int> order;
    for (const auto& o : objects) {
        if (o->page >= 0 && o->page < pageCount && !order.contains(o->page)) {
            order.append(o->page);
        }
    }
    AnnotateSavePlan out;
    QList<int> marked;
    for (const int page : order) {
        QList<MarkupObjectPtr> onPage;
        bool known = false;
        bool paints = false;
        for (const auto& o : objects) {
            if (o->page == page) {
                // Objects of unknown kind are kept in the page's list too, but they cannot by
                // themselves make the page count as marked.
                onPage.append(o);
                known = known || o->kind() != MarkupKind::unknown;
                paints = paints || paintsPixels(*o);
            }
        }
        // The page holds only objects of unknown kind, so it gets no overlay.
        if (!known) {
            continue;
        }
        marked.append(page);
        if (paints) {
            out.pages.append(std::pair<int, QList<MarkupObjectPtr>>(page, onPage));
        }
    }
    if (out.pages.isEmpty() && !marked.isEmpty()) {
        // Only invisible marks (links without style): a transparent overlay
        // still makes an output that carries them.
        out.pages.append(std::pair<int, QList<MarkupObjectPtr>>(marked.first(), {}));
    }
    // Links are collected apart from the pages above, so a link on a page that gets no overlay is
    // still written.
    for (const auto& o : objects) {
        if (const auto* link = o->as<LinkMarkup>(); link && link->page >= 0 && link->page < pageCount) {
            out.links.append(pdfLink(*link));
        }
    }
    return out;
}

PdfLink AnnotateSave::pdfLink(const LinkMarkup& link)
{
    PdfLink pdfLink;
    pdfLink.page = link.page;
    pdfLink.left = link.rect.left;
    pdfLink.top = link.rect.top;
    pdfLink.right = link.rect.right;
    pdfLink.bottom = link.rect.bottom;
    if (link.linkKind == LinkKind::page) {
        // Page numbers in links count from 1 and targets from 0: 3 becomes 2, and a link without a
        // number leads to the first page, 0.
        pdfLink.target = PdfPageTarget{link.pageNumber().value_or(1) - 1};
    } else {
        // When no address can be derived from the link, its raw value is used.
        pdfLink.target = PdfUriTarget{link.uri().value_or(link.value)};
    }
    return pdfLink;
}

QSizeF AnnotateSave::overlaySize(const sheaf::PdfPageInfo& page)
{
    double aspect = page.height > 0 ? page.width / page.height : 1;
    // Brings the rotation into 0 to 359, as % keeps the sign in C++: -90 becomes 270, which is
    // three quarter turns. An odd number of quarter turns swaps width and height, so a page of 600
    // by 800 turned by 90 goes from 0.75 to 1.333 and gets an overlay of 1600 by 1200.
    const int turn = ((page.rotation % 360) + 360) % 360;
    if ((turn / 90) % 2 == 1 && aspect > 0) {
        aspect = 1 / aspect;
    }
    // Written as a negation so that NaN, for which each comparison is false, also falls back to a
    // square.
    if (!(aspect > 0) || !std::isfinite(aspect)) {
        aspect = 1;
    }
    return {1600, 1600 / aspect};
}

AnnotateSaveRequest AnnotateSaveRequest::of(const MarkupSession& session, QString base, PdfInspection inspection,
                                            QString shownAs)
{
    AnnotateSaveRequest request;
    request.snapshot = AnnotateSave::snapshotOf(session);
    // Planned from the snapshot and not from the session, so that plan and snapshot agree. The
    // page count has to be read before inspection is moved from below.
    request.plan = AnnotateSave::plan(request.snapshot->objects(), inspection.pageCount);
    request.base = std::move(base);
    request.inspection = std::move(inspection);
    request.shownAs = std::move(shownAs);
    return request;
}

JobTask<AnnotateSaveResult> runAnnotateSave(PdfService* pdf, StorageService* storage, AnnotateSaveRequest request,
                                            JobContext job)
{
    // Lives in this coroutine's frame until the awaited run has ended, since run keeps using its
    // members across its own waits.
    AnnotateSave saver(pdf, storage);
    JobTask<AnnotateSaveResult> saving =
        saver.run(request.base, request.shownAs, request.snapshot, request.inspection, request.plan, job);
    AnnotateSaveResult result = co_await std::move(saving);
    co_return result;
}

JobTask<AnnotateSaveResult> AnnotateSave::run(QString base, QString shownAs, std::shared_ptr<MarkupSession> snapshot,
                                              PdfInspection inspection, AnnotateSavePlan plan, JobContext job)
{
    // Declared outside the try block, so that the clean-up below sees the files made before a
    // failure.
    QStringList overlays;
    AnnotateSaveResult result;
    std::exception_ptr failure;
    try {
        QList<PdfStamp> stamps;
        // Holds the snapshot by value, which keeps it alive for as long as the resolver is in use.
        const auto resolve = [snapshot](const QString& name) { return snapshot->imageFile(name); };
        for (const auto& [page, objects] : plan.pages) {
            job.checkCancelled();
            const QString name = QStringLiteral("annotation.png");
            auto reserve = _storage->newTempFile(name);
            const QString file = co_await std::move(reserve);
            // Recorded before painting, so a file left half written by a failed export is removed
            // as well.
            overlays.append(file);
            exportMarkupPng(objects, overlaySize(inspection.pages.value(page)), file, resolve);
            stamps.append(PdfStamp{page, file, PageRect{0, 0, 1, 1}, 1});
        }
        const QString suffix = QStringLiteral("annotated");
        auto stamping = _pdf->stamp(base, stamps, suffix, shownAs, job);
        result.output = co_await std::move(stamping);
        // Links go into the stamped file, so this has to follow the stamping. It is also skipped
        // for an empty list because addLinks takes the first link for its check.
        if (!plan.links.isEmpty()) {
            auto linking = addLinks(result.output, plan.links, inspection.pageCount, job);
            result.linkMessage = co_await std::move(linking);
        }
        try {
            auto sidecar = MarkupSidecar::save(result.output, snapshot, base);
            // Only a FileSystemError is absorbed here; other exceptions, a cancellation among
            // them, reach the outer handler and fail the job.
            co_await std::move(sidecar);
        } catch (const FileSystemError&) {
            // The output stands; it opens later as a plain PDF.
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // Reached after success and failure alike: the exception is held back until the overlays are
    // deleted, then thrown again.
    for (const QString& file : overlays) {
        deleteQuietlyNow(file);
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
    co_return result;
}

// Needs at least one link. A message as the answer means that some or all links are absent; none
// means that all were added.
JobTask<std::optional<QString>> AnnotateSave::addLinks(QString output, QList<PdfLink> pdfLinks, int pageCount,
                                                       JobContext job)
{
    const QString name = QStringLiteral("linked.pdf");
    auto reserve = _storage->newTempFile(name);
    const QString candidate = co_await std::move(reserve);
    const QString failed = currentL10n()->pdfMarkupLinksFailed();
    std::optional<QString> message;
    // Removes the candidate on each way out, exceptions included. It is declared after candidate
    // and therefore destroyed before it, so the reference is still valid when it runs.
    const auto removeScratch = onScopeExit([&candidate] { deleteQuietlyNow(candidate); });
    auto writing = PdfLinkWriter::addLinks(output, candidate, pdfLinks);
    const PdfLinkResult written = co_await std::move(writing);
    if (written.failure) {
        message = failed;
    } else {
        auto replacing = replaceWithChecked(output, candidate, pdfLinks.first(), pageCount, job);
        message = co_await std::move(replacing);
        // Reported only when the replacement succeeded: with 2 of 5 links skipped, the output
        // carries 3 and the user is told that some are missing. If the replacement failed, the
        // message for that stands.
        if (!message && written.skipped > 0) {
            message = currentL10n()->pdfMarkupLinksPartial();
        }
    }
    co_return message;
}

// Accepts the candidate only if it still has the expected number of pages and the page of the
// first link renders to a readable image. Any other result leaves good false and gives the failure
// message.
JobTask<std::optional<QString>> AnnotateSave::replaceWithChecked(QString output, QString candidate, PdfLink first,
                                                                 int pageCount, JobContext job)
{
    const QString failed = currentL10n()->pdfMarkupLinksFailed();
    bool good = false;
    std::exception_ptr cancelled;
    try {
        auto inspecting = _pdf->inspect(candidate, job);
        const PdfInspection info = co_await std::move(inspecting);
        if (info.pageCount == pageCount) {
            auto rendering = _pdf->renderPage(candidate, first.page, 120, job);
            const std::optional<QByteArray> png = co_await std::move(rendering);
            if (png && !QImage::fromData(*png).isNull()) {
                const QString part = uniqueStagingPath(output);
                // Copying the file could block for long, so it runs on a worker thread while this
                // coroutine waits.
                auto replacing = QtConcurrent::run(replaceThroughPart, candidate, part, output);
                good = co_await replacing;
            }
        }
    } catch (...) {
        // Any failure of the checks or of the replacement leaves the output
        // as it was, without links; only a cancellation ends the job.
        if (isCancellation(std::current_exception())) {
            // Kept and thrown again after the handler, so that a cancelled job is not mistaken for
            // one whose links merely failed.
            cancelled = std::current_exception();
        }
    }
    if (cancelled) {
        std::rethrow_exception(cancelled);
    }
    co_return good ? std::nullopt : std::optional<QString>(failed);
}

} // namespace orvel
