// Page-set operations: split, merge, rebuild in a new order, rotate, odd or
// even pages, extract, reverse, remove blank pages, delete and flatten.
#include "services/pdf/pdf_pages.h"
#include "services/pdf/mentions_password.h"
#include "services/pdf/scoped_operation.h"

#include "core/app_exception.h"
#include "core/bind_task.h"
#include "core/current_l10n.h"
#include "core/run_on_worker.h"
#include "l10n/app_localizations.h"
#include "services/io/file_write.h"
#include "services/jobs/describe_error.h"
#include "services/image/scan_filters.h"
#include "services/library/storage_service.h"

#include "sheaf/io/file_source.h"
#include "sheaf/ops/pdf_sugar.h"

#include <QCoroFuture>
#include <QFileInfo>
#include <QSet>

#include <algorithm>
#include <limits>
#include <vector>

namespace orvel {

namespace {

AppException expectedPagesError(QString text) { return AppException(std::move(text), false); }

// A part that could not be written, named, with the reason the user reads
// (the engine's own words go to the log once).
AppException partFailure(const QString& part, const sheaf::PdfError& error)
{
    return AppException(QStringLiteral("%1: %2").arg(QFileInfo(part).fileName(), describeError(error)),
                        pdfFailureOf(error) == PdfFailure::other);
}

sheaf::DataSourcePtr fileSource(const QString& path)
{
    return std::make_shared<sheaf::FileSource>(path, QFileInfo(path).size());
}

// A body that writes the given pages of source, in order, as a new document.
PdfOutputFrame::WriteBody extractBody(QString source, QList<int> pages)
{
    return [source, pages](std::shared_ptr<sheaf::Pdf> pdf, sheaf::DataSinkPtr sink) {
        return sheaf::PdfStandalone::extractPages(std::move(pdf), fileSource(source), std::move(sink), pages);
    };
}

// The sources merged; with expectedPages, a merged document of another
// page count fails as an invalid output before it is saved.
PdfOutputFrame::WriteBody mergeBody(QStringList sources, std::optional<int> expectedPages = std::nullopt)
{
    return [sources, expectedPages](std::shared_ptr<sheaf::Pdf> pdf, sheaf::DataSinkPtr sink) {
        // One source for a file named again right after itself: the merge
        // reads it once.
        QList<sheaf::DataSourcePtr> inputs;
        for (qsizetype i = 0; i < sources.size(); ++i) {
            inputs.append(i > 0 && sources[i] == sources[i - 1] ? inputs.last() : fileSource(sources[i]));
        }
        std::function<void(int)> checkPages;
        if (expectedPages) {
            checkPages = [expected = *expectedPages](int pages) {
                if (pages != expected) {
                    throw AppException(currentL10n()->coreErrEngineInvalid(), true);
                }
            };
        }
        return sheaf::PdfSugar::merge(std::move(pdf), inputs, std::move(sink), checkPages);
    };
}

// The check of a page copy the engine wrote: it opened these very bytes
// again, counted their pages and drew the last one before the sink got them;
// what remains to check is that they reached the file whole.
JobTask<void> checkEngineCopy(QString staging)
{
    PdfOutputFrame::checkPdfHead(staging);
    co_return;
}

// The given pages of source, in order, into target through a session of its own.
JobTask<void> extractInto(QString source, QString target, QList<int> pages, JobContext job)
{
    auto pdf = PdfOutputFrame::session(job);
    std::exception_ptr failure;
    try {
        co_await PdfOperationContext::extractToFile(pdf, source, target, pages);
    } catch (...) {
        failure = std::current_exception();
    }
    co_await PdfOutputFrame::disposeQuietly(pdf);
    if (failure) {
        std::rethrow_exception(failure);
    }
}

JobTask<void> mergeInto(QStringList sources, QString target, JobContext job)
{
    auto pdf = PdfOutputFrame::session(job);
    std::exception_ptr failure;
    try {
        co_await PdfOperationContext::mergeFiles(pdf, sources, target);
    } catch (...) {
        failure = std::current_exception();
    }
    co_await PdfOutputFrame::disposeQuietly(pdf);
    if (failure) {
        std::rethrow_exception(failure);
    }
}

JobTask<void> turnPositions(std::shared_ptr<sheaf::PdfEditor> editor, QMap<int, int> turns)
{
    for (auto it = turns.cbegin(); it != turns.cend(); ++it) {
        co_await editor->rotatePage(it.key(), it.value());
    }
}

constexpr double blankRatio = 0.9995;

// The blank pages of a document (0-based) and how many pages were drawn.
struct BlankPages {
    QList<int> blank;
    int rendered = 0;
};

JobTask<BlankPages> blankPagesOf(std::shared_ptr<sheaf::PdfDoc> doc, ProgressCallback onProgress, JobContext job)
{
    BlankPages found;
    const int count = doc->pageCount();
    PdfOutputFrame::tick(job, onProgress, 0, count);
    // One streamed request; each page arrives as soon as it is drawn.
    auto pages = doc->render(sheaf::PdfPagesAll{}, sheaf::PdfRenderSize{480, 480 * 8});
    auto it = co_await pages.begin();
    while (it != pages.end()) {
        const QByteArray png = (*it).data;
        QCoro::Task<double> measuring = runOnWorker(nullptr, &whiteRatio, png);
        const double ratio = co_await std::move(measuring);
        if (ratio >= blankRatio) {
            found.blank.append(found.rendered);
        }
        ++found.rendered;
        PdfOutputFrame::tick(job, onProgress, found.rendered, count);
        auto next = ++it;
        co_await std::move(next);
    }
    co_return found;
}

} // namespace

namespace {

// Fewer parts than this per extra editor are not worth its opening.
constexpr int partsPerExtraEditor = 4;
// Every editor reads every page object of the file as it opens (its walk
// of the page tree), and with them the object streams they lie in: some
// 60 MiB for a 2,415-page book of 6 MiB. Editors past four added that each
// but hardly any speed: much of a part's time is its file's.
constexpr int maxSplitEditors = 4;

// Most parts written at once, each from its own editor on its own lane (an
// editor more than the lanes would only wait for one of them).
int splitLanes(int lanes)
{
    return std::clamp(maxSplitEditors, 1, std::max(lanes, 1));
}

} // namespace

// What the workers of one split share: the parts, the next part to take, the
// parts done, whether a failure asked every worker to stop, and the editors
// they opened (the split disposes them).
struct PdfPages::SplitRun {
    QStringList parts;
    // The verified staging file of each part not yet committed, else empty.
    QStringList staged;
    // Each staged part's flush to the device, started when it was staged.
    QList<QFuture<bool>> syncs;
    QList<QList<int>> pages;
    QString copy;
    bool encrypted = false;
    ProgressCallback onProgress;
    JobContext job;
    qsizetype next = 0;
    qsizetype done = 0;
    bool stop = false;
    QList<std::shared_ptr<sheaf::PdfEditor>> editors;
};

JobTask<QStringList> PdfPages::split(QString input, ProgressCallback onProgress, int pagesPerFile, JobContext job)
{
    co_await PdfOperationContext::requireInput(input, true, job);
    if (pagesPerFile <= 0) {
        throw expectedPagesError(currentL10n()->coreErrPagesPerFile());
    }
    const CopyScopePtr scope = ReadableCopies::scopeFor(nullptr);
    const auto run = std::make_shared<SplitRun>();
    run->onProgress = onProgress;
    run->job = job;
    // One session writes every part. Parts are written several at a time,
    // each staged and checked on its own, so the waits of one part overlap
    // the work of the others.
    auto pdf = PdfOutputFrame::session(job);
    std::exception_ptr failure;
    try {
        run->copy = co_await _context->copies()->readable(scope, input, job);
        // The first editor's document says what an inspection would.
        const auto source = fileSource(run->copy); // outside the co_await: GCC 12
        const auto editor = co_await pdf->editForCopies(source);
        run->editors.append(editor);
        run->encrypted = editor->document()->isEncrypted();
        const int count = editor->document()->pageCount();
        // The document has read every page object, as each editor does: it
        // goes before the other editors open.
        const auto document = editor->document(); // outside the co_await: GCC 12
        co_await PdfOutputFrame::disposeQuietly(document);
        const int total = (count + pagesPerFile - 1) / pagesPerFile;
        PdfOutputFrame::tick(job, onProgress, 0, total, JobStep::file);
        for (int k = 0; k < total; ++k) {
            const int first = k * pagesPerFile;
            const int end = std::min(first + pagesPerFile, count);
            const QString name = derivedName(input, QStringLiteral("part%1").arg(k + 1), QStringLiteral("pdf"));
            JobTask<QString> naming =
                _context->storage()->newFile(name, QStringLiteral("PDFs"), NewFileOptions{true, true, job});
            const QString part = co_await std::move(naming);
            run->parts.append(part);
            run->staged.append(QString());
            run->syncs.append(QFuture<bool>());
            QList<int> pages;
            for (int p = first; p < end; ++p) {
                pages.append(p);
            }
            run->pages.append(pages);
        }
        if (run->parts.isEmpty()) {
            throw expectedPagesError(currentL10n()->coreErrNoParts());
        }
        // The first worker starts at once; the others open their editors
        // meanwhile, on lanes of their own.
        const int workers = std::clamp(total / partsPerExtraEditor + 1, 1, splitLanes(pdf->laneCount()));
        std::vector<JobTask<void>> running;
        for (int w = 0; w < workers; ++w) {
            running.push_back(writeParts(pdf, w == 0 ? editor : nullptr, run));
        }
        // Every worker has ended before anything is cleaned up.
        for (auto& worker : running) {
            try {
                co_await std::move(worker);
            } catch (...) {
                failure = failure ? failure : std::current_exception();
            }
        }
        if (failure) {
            std::rethrow_exception(failure);
        }
        if (!run->encrypted) {
            // Once every part has reached the device they are renamed and
            // one folder sync makes the renames durable: a crash leaves every
            // part name either absent or naming the whole part, and the split
            // reports its parts only after that.
            job.checkCancelled();
            co_await PdfOutputFrame::commitBatch(run->staged, run->parts, run->syncs);
            run->staged.clear();
            // A cancel that came during the commit still takes the parts back.
            job.checkCancelled();
        }
    } catch (...) {
        failure = failure ? failure : std::current_exception();
    }
    // Each editor frees a whole document on its lane: all at once.
    std::vector<JobTask<void>> disposals;
    for (const auto& editor : run->editors) {
        disposals.push_back(PdfOutputFrame::disposeQuietly(editor));
    }
    for (auto& disposal : disposals) {
        co_await std::move(disposal);
    }
    co_await PdfOutputFrame::disposeQuietly(pdf);
    ReadableCopies::endScope(nullptr, scope);
    if (failure) {
        for (const QString& staging : run->staged) {
            deleteQuietlyNow(staging);
        }
        for (const QString& part : run->parts) {
            deleteQuietlyNow(part);
        }
        std::rethrow_exception(failure);
    }
    co_return run->parts;
}

JobTask<void> PdfPages::writeParts(std::shared_ptr<sheaf::Pdf> pdf, std::shared_ptr<sheaf::PdfEditor> editor,
                                   std::shared_ptr<SplitRun> run)
{
    if (run->encrypted) {
        co_await writePartsFrom(pdf, nullptr, run);
        co_return;
    }
    if (!editor) {
        try {
            // The first editor's document already says what the file is.
            const auto source = fileSource(run->copy); // outside the co_await: GCC 12
            editor = co_await pdf->editLike(*run->editors.first(), source);
            run->editors.append(editor);
        } catch (...) {
            run->stop = true;
            throw;
        }
    }
    // Two parts in flight on the editor's lane: it starts the next as soon
    // as it has written one, while the application closes and checks that
    // one, instead of waiting for it.
    JobTask<void> first = writePartsFrom(pdf, editor, run);
    JobTask<void> second = writePartsFrom(pdf, editor, run);
    std::exception_ptr failure;
    for (JobTask<void>* writer : {&first, &second}) {
        try {
            co_await std::move(*writer);
        } catch (...) {
            failure = failure ? failure : std::current_exception();
        }
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
}

JobTask<void> PdfPages::writePartsFrom(std::shared_ptr<sheaf::Pdf> pdf, std::shared_ptr<sheaf::PdfEditor> editor,
                                       std::shared_ptr<SplitRun> run)
{
    const qsizetype total = run->parts.size();
    try {
        while (!run->stop && run->next < total) {
            const qsizetype k = run->next++;
            const QString part = run->parts.at(k);
            const QList<int> pages = run->pages.at(k);
            try {
                if (run->encrypted) {
                    // Only an owner password protects it (a user password is
                    // refused earlier): each part keeps that protection.
                    const QString copy = run->copy;
                    const JobContext job = run->job;
                    const PdfOutputFrame::FileWriter extract = [copy, pages, job](QString target) {
                        return extractInto(copy, target, pages, job);
                    };
                    const PdfOutputFrame::FileWriter write = _context->protectedWriter(true, copy, extract, false, job);
                    co_await PdfOutputFrame::writeFile(part, write, int(pages.size()), job);
                } else {
                    const PdfOutputFrame::WriteBody body = [editor, pages](std::shared_ptr<sheaf::Pdf>,
                                                                           sheaf::DataSinkPtr sink) {
                        return editor->extractPages(pages, std::move(sink));
                    };
                    // The part is flushed to the device with the others once all
                    // are written.
                    const PdfOutputFrame::Verify written = &checkEngineCopy;
                    const QString staging =
                        co_await PdfOutputFrame::stageFromIn(pdf, part, body, int(pages.size()), false, written, false);
                    run->staged[k] = staging;
                    // It reaches the device while the other parts are written.
                    run->syncs[k] = startSyncFile(staging);
                }
            } catch (const sheaf::PdfCancelled&) {
                throw;
            } catch (const sheaf::PdfError& error) {
                throw partFailure(part, error);
            } catch (const AppException& error) {
                throw AppException(QStringLiteral("%1: %2").arg(QFileInfo(part).fileName(), error.message()),
                                   error.unexpected());
            }
            PdfOutputFrame::tick(run->job, run->onProgress, ++run->done, total, JobStep::file);
        }
    } catch (...) {
        run->stop = true;
        throw;
    }
}

JobTask<int> PdfPages::pageCountOfCopy(QString copy, JobContext job)
{
    const DocumentRead<int> read = [](std::shared_ptr<sheaf::Pdf>, std::shared_ptr<sheaf::PdfDoc> doc) -> JobTask<int> {
        co_return doc->pageCount();
    };
    auto result = co_await readDocument(copy, read, false, job);
    co_return result;
}

JobTask<QString> PdfPages::merge(QStringList files, JobContext job)
{
    if (files.size() < 2) {
        throw expectedPagesError(currentL10n()->coreErrMergeNeedTwo());
    }
    const CountQuery noCount;
    JobTask<void> checking = job.checkInputs(files, noCount);
    co_await std::move(checking);
    const CopyScopePtr scope = ReadableCopies::scopeFor(nullptr);
    std::exception_ptr failure;
    QString merged;
    try {
        // The copies are made one after another (a path is never repaired
        // twice in one scope); each is opened for its page count on a bridge
        // of its own while the next one is made, a few at a time, and the
        // counts are taken in the files' order, so the first file that fails
        // is the one named.
        constexpr qsizetype inspectionsAtOnce = 4;
        QStringList copies;
        std::vector<JobTask<int>> inspections;
        std::vector<int> counts;
        QList<qsizetype> inspected; // the file each inspection is of
        qint64 sum = 0;
        std::exception_ptr stopped;
        const auto takeNext = [&]() -> JobTask<void> {
            const qsizetype k = qsizetype(counts.size());
            const QString& file = files.at(inspected.at(k));
            try {
                const int pages = co_await std::move(inspections[size_t(k)]);
                counts.push_back(pages);
            } catch (const sheaf::PdfError& error) {
                counts.push_back(0);
                // Only the file's own password opens it: say which file it is.
                if (!mentionsPassword(error)) {
                    throw;
                }
                throw expectedPagesError(QStringLiteral("%1: %2").arg(QFileInfo(file).fileName(),
                                                            currentL10n()->coreErrEnterPassword()));
            } catch (...) {
                counts.push_back(0);
                throw;
            }
        };
        try {
            for (qsizetype i = 0; i < files.size(); ++i) {
                const QString& file = files[i];
                // A file named again right after itself was checked just now.
                if (i > 0 && file == files[i - 1]) {
                    copies.append(copies.last());
                    continue;
                }
                co_await PdfOperationContext::requireInput(file, false, job);
                const QString copy = co_await _context->copies()->readable(scope, file, job);
                copies.append(copy);
                if (qsizetype(inspections.size()) - qsizetype(counts.size()) >= inspectionsAtOnce) {
                    co_await takeNext();
                }
                inspections.push_back(pageCountOfCopy(copies.last(), job));
                inspected.append(i);
            }
        } catch (...) {
            stopped = std::current_exception();
        }
        // Every inspection ends before anything else does; the earliest
        // file's failure is the one told.
        std::exception_ptr first;
        while (counts.size() < inspections.size()) {
            try {
                co_await takeNext();
            } catch (...) {
                first = first ? first : std::current_exception();
            }
        }
        if (first || stopped) {
            std::rethrow_exception(first ? first : stopped);
        }
        for (qsizetype i = 0, k = -1; i < files.size(); ++i) {
            if (k + 1 < inspected.size() && inspected.at(k + 1) == i) {
                ++k;
            }
            sum += counts.at(size_t(k));
        }
        // Counted in 64 bits: the pages of many large files add up past an int.
        if (sum > std::numeric_limits<int>::max()) {
            throw expectedPagesError(currentL10n()->coreErrPdfEngine(
                QStringLiteral("the merged document would have more pages than a PDF can hold")));
        }
        const QString out = co_await _context->output(files.first(), QStringLiteral("merged"), job);
        // The editor's page count is checked before the save; the engine
        // then opened the saved bytes again and compared them with the
        // editor's document page by page, so the file has that many pages.
        const PdfOutputFrame::WriteBody body = mergeBody(copies, int(sum));
        const PdfOutputFrame::Verify written = &checkEngineCopy;
        merged = co_await PdfOutputFrame::writeFrom(out, body, int(sum), false, written, job);
    } catch (...) {
        failure = std::current_exception();
    }
    ReadableCopies::endScope(nullptr, scope);
    if (failure) {
        std::rethrow_exception(failure);
    }
    co_return merged;
}

JobTask<QString> PdfPages::rebuild(QString input, QList<int> order, QMap<int, int> turns, QString suffix,
                                   JobContext job)
{
    co_await PdfOperationContext::requireInput(input, true, job);
    if (order.isEmpty()) {
        throw expectedPagesError(currentL10n()->coreErrNeedOnePage());
    }
    const CopyScopePtr scope = ReadableCopies::scopeFor(nullptr);
    std::exception_ptr failure;
    QString written;
    try {
        const QString copy = co_await _context->copies()->readable(scope, input, job);
        written = co_await rebuildFrom(input, copy, order, turns, suffix, job);
    } catch (...) {
        failure = std::current_exception();
    }
    ReadableCopies::endScope(nullptr, scope);
    if (failure) {
        std::rethrow_exception(failure);
    }
    co_return written;
}

JobTask<QString> PdfPages::rebuildFrom(QString input, QString copy, QList<int> order, QMap<int, int> turns,
                                       QString suffix, JobContext job)
{
    for (auto it = turns.begin(); it != turns.end();) {
        it = it.value() % 360 == 0 ? turns.erase(it) : std::next(it);
    }
    if (QSet<int>(order.cbegin(), order.cend()).size() == order.size()) {
        // One engine edit: keep and order the pages, then turn them.
        const QString out = co_await _context->output(input, suffix, job);
        const PdfOutputFrame::Mutation mutation = bindTask(
            [](QList<int> order, QMap<int, int> turns, std::shared_ptr<sheaf::PdfEditor> editor) -> JobTask<void> {
            co_await editor->selectPages(order);
            co_await turnPositions(editor, turns);
        }, order, turns);
        JobTask<QString> editing =
            PdfOutputFrame::editFrom(copy, out, mutation, int(order.size()), false, std::nullopt, job);
        const QString edited = co_await std::move(editing);
        co_return edited;
    }
    // Repeats: every distinct page is extracted once and reused.
    QMap<int, QString> single;
    QStringList list;
    QString organized;
    std::exception_ptr failure;
    QString written;
    try {
        const PdfInspection copyInfo = co_await _context->inspect(copy, job);
        const bool encrypted = copyInfo.isEncrypted;
        for (int index : order) {
            job.checkCancelled();
            if (!single.contains(index)) {
                const QString page = co_await _context->storage()->newTempFile(QStringLiteral("page.pdf"));
                single.insert(index, page);
                const PdfOutputFrame::WriteBody body = extractBody(copy, QList<int>{index});
                JobTask<QString> writing = PdfOutputFrame::writeFrom(page, body, 1, false, {}, job);
                co_await std::move(writing);
            }
            list.append(single.value(index));
        }
        job.checkCancelled();
        const QString out = co_await _context->output(input, suffix, job);
        if (turns.isEmpty()) {
            written = co_await writeMerged(copy, encrypted, out, list, int(order.size()), job);
        } else {
            organized = co_await _context->storage()->newTempFile(QStringLiteral("organized.pdf"));
            // The editor that turns the pages keeps the protection it finds.
            co_await writeMerged(copy, encrypted, organized, list, int(order.size()), job);
            const PdfOutputFrame::Mutation mutation = [turns](std::shared_ptr<sheaf::PdfEditor> editor) {
                return turnPositions(editor, turns);
            };
            JobTask<QString> editing =
                PdfOutputFrame::editFrom(organized, out, mutation, std::nullopt, false, std::nullopt, job);
            written = co_await std::move(editing);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    for (const QString& page : single) {
        deleteQuietlyNow(page);
    }
    if (!organized.isEmpty()) {
        deleteQuietlyNow(organized);
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
    co_return written;
}

JobTask<QString> PdfPages::writeMerged(QString original, bool encrypted, QString out, QStringList files, int pages,
                                       JobContext job)
{
    if (!encrypted) {
        const PdfOutputFrame::WriteBody body = mergeBody(files);
        JobTask<QString> writing = PdfOutputFrame::writeFrom(out, body, pages, false, {}, job);
        auto result = co_await std::move(writing);
        co_return result;
    }
    const PdfOutputFrame::FileWriter merge = [files, job](QString target) { return mergeInto(files, target, job); };
    const PdfOutputFrame::FileWriter write = _context->protectedWriter(true, original, merge, false, job);
    auto result = co_await PdfOutputFrame::writeFile(out, write, pages, job);
    co_return result;
}

JobTask<QString> PdfPages::rotate(QString input, int degrees, std::optional<QList<int>> pages, JobContext job)
{
    const int turn = ((degrees % 360) + 360) % 360;
    if (turn == 0 || turn % 90 != 0) {
        throw expectedPagesError(currentL10n()->coreErrRotateAmount());
    }
    if (pages && pages->isEmpty()) {
        throw expectedPagesError(currentL10n()->coreErrSelectPage());
    }
    co_await PdfOperationContext::requireInput(input, false, job);
    const PdfOutputFrame::Mutation mutation = bindTask(
        [](int turn, std::optional<QList<int>> pages, std::shared_ptr<sheaf::PdfEditor> editor) -> JobTask<void> {
        if (!pages) {
            co_await editor->rotateAllPages(turn);
            co_return;
        }
        for (int page : *pages) {
            co_await editor->rotatePage(page, turn);
        }
    }, turn, pages);
    const PdfOutputFrame::OutputName out = _context->outputName(input, QStringLiteral("rotated"), job);
    auto result = co_await PdfOutputFrame::editCopy(_context->copies(), input, out, mutation, job);
    co_return result;
}

JobTask<QString> PdfPages::oddOrEvenPages(QString input, bool odd, JobContext job)
{
    const PdfInspection info = co_await _context->inspect(input, job);
    QList<int> indices;
    for (int i = odd ? 0 : 1; i < info.pageCount; i += 2) {
        indices.append(i);
    }
    if (indices.isEmpty()) {
        throw expectedPagesError(currentL10n()->coreErrNoEvenPages());
    }
    const QString suffix = odd ? QStringLiteral("odd-pages") : QStringLiteral("even-pages");
    auto result = co_await extractPages(input, indices, suffix, job);
    co_return result;
}

JobTask<QString> PdfPages::extractPages(QString input, QList<int> pages, QString suffix, JobContext job)
{
    co_await PdfOperationContext::requireInput(input, false, job);
    if (pages.isEmpty()) {
        throw expectedPagesError(currentL10n()->coreErrSelectPage());
    }
    const PdfOutputFrame::CopyWork work = [this, pages, job](QString copy, QString out) {
        return writeExtracted(copy, out, pages, job);
    };
    const PdfOutputFrame::OutputName out = _context->outputName(input, suffix, job);
    auto result = co_await PdfOutputFrame::editCopy(_context->copies(), input, out, work, job);
    co_return result;
}

JobTask<QString> PdfPages::writeExtracted(QString copy, QString out, QList<int> pages, JobContext job)
{
    // Extracted pages make a new, unencrypted document: a copy protected by
    // an owner password alone gets them moved back into its own encryption.
    // The editor that copies the pages says whether it is; a copy it cannot
    // open is inspected for the error an inspection gives.
    auto pdf = PdfOutputFrame::session(job);
    std::shared_ptr<sheaf::PdfEditor> editor;
    std::exception_ptr failure;
    bool encrypted = false;
    bool opened = false;
    try {
        const auto source = fileSource(copy); // outside the co_await: GCC 12
        // Its document is asked only whether the file is encrypted.
        editor = co_await pdf->editForCopies(source, false);
        opened = true;
        encrypted = editor->document()->isEncrypted();
        if (!encrypted) {
            const PdfOutputFrame::WriteBody body = [editor, pages](std::shared_ptr<sheaf::Pdf>,
                                                                   sheaf::DataSinkPtr sink) {
                return editor->extractPages(pages, std::move(sink));
            };
            const PdfOutputFrame::Verify written = &checkEngineCopy;
            co_await PdfOutputFrame::writeFromIn(pdf, out, body, int(pages.size()), false, written);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    co_await PdfOutputFrame::disposeQuietly(editor);
    co_await PdfOutputFrame::disposeQuietly(pdf);
    if (failure) {
        if (!opened) {
            co_await _context->inspect(copy, job);
        }
        std::rethrow_exception(failure);
    }
    if (!encrypted) {
        co_return out;
    }
    const PdfOutputFrame::FileWriter extract = [copy, pages, job](QString target) {
        return extractInto(copy, target, pages, job);
    };
    const PdfOutputFrame::FileWriter write = _context->protectedWriter(true, copy, extract, false, job);
    auto result = co_await PdfOutputFrame::writeFile(out, write, int(pages.size()), job);
    co_return result;
}

JobTask<QString> PdfPages::reversePages(QString input, JobContext job)
{
    const PdfInspection info = co_await _context->inspect(input, job);
    QList<int> order;
    for (int i = info.pageCount - 1; i >= 0; --i) {
        order.append(i);
    }
    const PdfOperationContext::WriteBodyFrom body = [order](QString copy) -> PdfOutputFrame::WriteBody {
        return [copy, order](std::shared_ptr<sheaf::Pdf> pdf, sheaf::DataSinkPtr sink) {
            return sheaf::PdfSugar::reorderPages(std::move(pdf), fileSource(copy), std::move(sink), order);
        };
    };
    auto result = co_await _context->writeOne(input, QStringLiteral("reversed"), body, info.pageCount, job);
    co_return result;
}

JobTask<QString> PdfPages::deletePages(QString input, QList<int> pages, JobContext job)
{
    co_await PdfOperationContext::requireInput(input, false, job);
    if (pages.isEmpty()) {
        throw expectedPagesError(currentL10n()->coreErrSelectPage());
    }
    const PdfInspection info = co_await _context->inspect(input, job);
    QSet<int> doomed;
    for (int page : pages) {
        if (page >= 0 && page < info.pageCount) {
            doomed.insert(page);
        }
    }
    // A PDF without pages is no PDF: deleting every page is refused.
    if (doomed.size() >= info.pageCount) {
        throw expectedPagesError(currentL10n()->coreErrNeedOnePage());
    }
    const QList<int> list(doomed.cbegin(), doomed.cend());
    const PdfOperationContext::WriteBodyFrom body = [list](QString copy) -> PdfOutputFrame::WriteBody {
        return [copy, list](std::shared_ptr<sheaf::Pdf> pdf, sheaf::DataSinkPtr sink) {
            return sheaf::PdfSugar::deletePages(std::move(pdf), fileSource(copy), std::move(sink), list);
        };
    };
    const int kept = info.pageCount - int(list.size());
    auto result = co_await _context->writeOne(input, QStringLiteral("no-blanks"), body, kept, job);
    co_return result;
}

JobTask<BlankPageResult> PdfPages::removeBlankPages(QString input, ProgressCallback onProgress, JobContext job)
{
    co_await PdfOperationContext::requireInput(input, true, job);
    const DocumentRead<BlankPages> read = [onProgress, job](std::shared_ptr<sheaf::Pdf>,
                                                            std::shared_ptr<sheaf::PdfDoc> doc) {
        return blankPagesOf(std::move(doc), onProgress, job);
    };
    const BlankPages found = co_await readInput(_context->copies(), input, read, job);
    if (found.blank.isEmpty()) {
        throw expectedPagesError(currentL10n()->coreErrNoBlank());
    }
    if (found.blank.size() == found.rendered) {
        throw expectedPagesError(currentL10n()->coreErrAllBlank());
    }
    const QString file = co_await deletePages(input, found.blank, job);
    co_return BlankPageResult{file, int(found.blank.size())};
}

JobTask<QString> PdfPages::flatten(QString input, JobContext job)
{
    co_await PdfOperationContext::requireInput(input, false, job);
    const PdfOutputFrame::Mutation mutation = [](std::shared_ptr<sheaf::PdfEditor> editor) -> JobTask<void> {
        co_await editor->flattenForms();
        co_await editor->flattenAnnotations();
    };
    const PdfOutputFrame::OutputName out = _context->outputName(input, QStringLiteral("flattened"), job);
    auto result = co_await PdfOutputFrame::editCopy(_context->copies(), input, out, mutation, job);
    co_return result;
}

} // namespace orvel
