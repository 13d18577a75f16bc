// What a PDF says: form fields and filling them, page texts, search hits as
// page boxes, an invisible text layer, metadata removal and PDF/A.
#include "services/pdf/pdf_text.h"
#include "services/pdf/scoped_operation.h"

#include "core/app_exception.h"
#include "core/bind_task.h"
#include "core/current_l10n.h"
#include "l10n/app_localizations.h"
#include "services/io/file_write.h"

#include "sheaf/io/file_source.h"
#include "sheaf/ops/pdf_sugar.h"
#include "sheaf/types/pdf_errors.h"

#include <QFileInfo>

namespace orvel {

namespace {

// Reads from PDFs and writes changed copies of them, with each public method checking its input
// before the work starts. The reading methods pass a callback that gets the open document and
// hands it to a helper coroutine, fieldsOf, textsOf or hitsIn. The writing methods build a
// mutation for an editor, or for PDF/A a body that writes to a sink, and leave the copying and the
// output to the shared frame. Search also converts its hits from page coordinates into fractions
// of the displayed page.
sheaf::DataSourcePtr textFileSource(const QString& path)
{
    return std::make_shared<sheaf::FileSource>(path, QFileInfo(path).size());
}

// Takes the document by value, so the coroutine frame keeps it alive while the fields are read.
JobTask<QList<sheaf::PdfFormField>> fieldsOf(std::shared_ptr<sheaf::PdfDoc> doc)
{
    auto result = co_await doc->formFields();
    co_return result;
}

// Reads the pages one at a time, so that progress and the job are served between them. A document
// of 3 pages ticks 0, 1, 2 and 3 of 3; one without pages ticks once and gives an empty list.
JobTask<QStringList> textsOf(std::shared_ptr<sheaf::PdfDoc> doc, ProgressCallback onProgress, JobContext job)
{
    QStringList texts;
    const int n = doc->pageCount();
    PdfOutputFrame::tick(job, onProgress, 0, n);
    for (int i = 0; i < n; ++i) {
        const sheaf::PdfPagesSingle one{i};
        auto text = co_await doc->extract(one);
        texts.append(std::move(text));
        PdfOutputFrame::tick(job, onProgress, i + 1, n);
    }
    co_return texts;
}

// The hits of q with their boxes; an editor, a second view of copy, is opened
// only when there are hits, to read each hit page's media box once.
JobTask<QList<TextHit>> hitsIn(std::shared_ptr<sheaf::Pdf> pdf, std::shared_ptr<sheaf::PdfDoc> doc, QString copy,
                                   QString q)
{
    const QList<sheaf::SearchResult> found = co_await doc->search(q);
    QList<TextHit> hits;
    if (found.isEmpty()) {
        co_return hits;
    }
    std::shared_ptr<sheaf::PdfEditor> editor;
    std::exception_ptr failure;
    try {
        const auto again = textFileSource(copy);
        editor = co_await pdf->edit(again);
        QMap<int, sheaf::PdfRect> boxes;
        for (const auto& result : found) {
            // The page number comes from the engine and indexes the page list below, so one
            // outside the list fails the search instead of reading past its end.
            if (result.page < 0 || result.page >= doc->pages().size()) {
                throw AppException(currentL10n()->coreErrEngineInvalid(), true);
            }
            // Several hits on one page share one request: hits on pages 2, 2 and 5 read two boxes.
            if (!boxes.contains(result.page)) {
                const sheaf::PdfRect box = co_await editor->pageMediaBox(result.page);
                boxes.insert(result.page, box);
            }
            const int rotation = doc->pages().at(result.page).rotation;
            hits.append(TextHit{result.page, displayedHitBox(result.rect, boxes.value(result.page), rotation)});
        }
    } catch (...) {
        // A handler cannot contain co_await, so the exception is kept until the editor has been
        // disposed below, and only then thrown on.
        failure = std::current_exception();
    }
    co_await PdfOutputFrame::disposeQuietly(editor);
    if (failure) {
        std::rethrow_exception(failure);
    }
    co_return hits;
}

} // namespace

// Turns a hit in page coordinates, whose y grows upwards, into fractions of the displayed page
// measured from its top left corner. For a media box of 600 by 800 at the origin, a hit at 61.5,
// 701.5 of 117 by 17 gives fx 0.1, fy 0.875, fw 0.2 and fh 0.025.
BurnBox displayedHitBox(const sheaf::PdfRect& hit, const sheaf::PdfRect& mediaBox, int rotation)
{
    // The box is widened by 1.5 units on each side, hence the 3 added to the width and height
    // below.
    const double bx = hit.x - 1.5;
    const double by = hit.y - 1.5;
    const double fx = (bx - mediaBox.x) / mediaBox.width;
    const double fy = (by - mediaBox.y) / mediaBox.height;
    const double fw = (hit.width + 3) / mediaBox.width;
    const double fh = (hit.height + 3) / mediaBox.height;
    // Brings negative and repeated turns into 0 to 359, as the remainder keeps the sign: -90
    // becomes 270 and 450 becomes 90.
    switch (((rotation % 360) + 360) % 360) {
    // A quarter turn swaps the axes: the page's bottom edge is displayed at the left and its left
    // edge at the top. The example hit becomes 0.875, 0.1 with size 0.025 by 0.2.
    case 90:
        return BurnBox{fy, fx, fh, fw};
    case 180:
        return BurnBox{1 - fx - fw, fy, fw, fh};
    case 270:
        return BurnBox{1 - fy - fh, 1 - fx - fw, fh, fw};
    default:
        // Upright, only y is flipped: the example hit's top is 1 - 0.875 - 0.025 = 0.1.
        return BurnBox{fx, 1 - fy - fh, fw, fh};
    }
}

JobTask<QList<sheaf::PdfFormField>> PdfText::formFields(QString input, JobContext job)
{
    co_await PdfOperationContext::requireInput(input, false, job);
    const DocumentRead<QList<sheaf::PdfFormField>> read = [](std::shared_ptr<sheaf::Pdf>,
                                                             std::shared_ptr<sheaf::PdfDoc> doc) {
        return fieldsOf(std::move(doc));
    };
    auto result = co_await readInput(_context->copies(), input, read, job);
    co_return result;
}

JobTask<QString> PdfText::fillForm(QString input, QList<std::pair<QString, QVariant>> values, bool flatten,
                                   JobContext job)
{
    // No values are fine when flattening, since that alone changes the document.
    if (values.isEmpty() && !flatten) {
        throw AppException(currentL10n()->pdfFillSnackEmpty(), false);
    }
    co_await PdfOperationContext::requireInput(input, false, job);
    // values and flatten are bound as parameters instead of captures: a coroutine copies its
    // parameters into its frame, while captures live in the lambda object and are lost with it.
    const PdfOutputFrame::Mutation mutation = bindTask(
        [](QList<std::pair<QString, QVariant>> values, bool flatten, std::shared_ptr<sheaf::PdfEditor> editor)
            -> JobTask<void> {
        for (const auto& [name, value] : values) {
            // A value the engine refuses fails the fill (nothing is written, so
            // every field keeps its old value) with the field's name in front.
            std::optional<QString> refused;
            try {
                if (value.typeId() == QMetaType::Bool) {
                    co_await editor->setCheckboxFieldValue(name, value.toBool());
                } else {
                    co_await editor->setFormFieldValue(name, value.toString());
                }
            } catch (const sheaf::PdfCancelled&) {
                // Passed on as it is, so that a cancelled job does not turn into a refusal
                // carrying a field's name.
                throw;
            } catch (const sheaf::PdfEngineError& e) {
                refused = e.message();
            }
            if (refused) {
                throw AppException(QStringLiteral("%1: %2").arg(name, *refused), false);
            }
        }
        // Comes after the loop, so that the values just set are what gets drawn into the pages.
        if (flatten) {
            co_await editor->flattenForms();
        }
    }, values, flatten);
    const QString suffix = flatten ? QStringLiteral("filled-flat") : QStringLiteral("filled");
    const PdfOutputFrame::OutputName out = _context->outputName(input, suffix, job);
    auto result = co_await PdfOutputFrame::editCopy(_context->copies(), input, out, mutation, job);
    co_return result;
}

JobTask<QStringList> PdfText::pageTexts(QString input, ProgressCallback onProgress, JobContext job)
{
    co_await PdfOperationContext::requireInput(input, false, job);
    const DocumentRead<QStringList> read = [onProgress, job](std::shared_ptr<sheaf::Pdf>,
                                                             std::shared_ptr<sheaf::PdfDoc> doc) {
        return textsOf(std::move(doc), onProgress, job);
    };
    auto result = co_await readInput(_context->copies(), input, read, job);
    co_return result;
}

JobTask<QList<TextHit>> PdfText::findText(QString input, QString query, JobContext job)
{
    co_await PdfOperationContext::requireInput(input, false, job);
    // Spaces around the query are not searched for, and a query of nothing but spaces is refused
    // before a copy is made.
    const QString q = query.trimmed();
    if (q.isEmpty()) {
        throw AppException(currentL10n()->coreErrSearchText(), false);
    }
    // The work is given the copy's path, not just the open document, because hitsIn opens the same
    // file a second time for its editor.
    const CopyWork<QList<TextHit>> work = [q, job](QString copy) {
        const DocumentRead<QList<TextHit>> read = [copy, q](std::shared_ptr<sheaf::Pdf> pdf,
                                                            std::shared_ptr<sheaf::PdfDoc> doc) {
            return hitsIn(std::move(pdf), std::move(doc), copy, q);
        };
        return readDocument(copy, read, true, job);
    };
    auto result = co_await withReadableCopy(_context->copies(), input, work, job);
    co_return result;
}

JobTask<QString> PdfText::addHiddenText(QString input, QList<QList<HiddenTextRun>> runsByPage, JobContext job)
{
    // The inspection supplies the page count, sizes and rotations that the mutation needs beside
    // the editor.
    const PdfInspection info = co_await _context->inspect(input, job);
    const PdfOutputFrame::Mutation mutation = bindTask(
        [](QList<QList<HiddenTextRun>> runsByPage, PdfInspection info, std::shared_ptr<sheaf::PdfEditor> editor)
            -> JobTask<void> {
        // Ends at the shorter of the two: five lists for a document of three pages use the first
        // three, and pages without a list stay as they are.
        for (int i = 0; i < runsByPage.size() && i < info.pageCount; ++i) {
            const QList<HiddenTextRun>& runs = runsByPage.at(i);
            if (runs.isEmpty()) {
                continue;
            }
            // Text and box of a run share an index in these two lists, so both must be filled
            // together.
            QStringList texts;
            QList<sheaf::PdfRect> boxes;
            for (const HiddenTextRun& run : runs) {
                texts.append(run.text);
                boxes.append(sheaf::PdfRect{run.left, run.top, run.width, run.height});
            }
            const auto& page = info.pages.at(i);
            // On a quarter turn the listed width and height change places: 595 by 842 at rotation
            // 90 is passed as 842 by 595.
            const bool sideways = page.rotation == 90 || page.rotation == 270;
            co_await editor->addHiddenText(i, texts, boxes, sideways ? page.height : page.width,
                                           sideways ? page.width : page.height);
        }
    }, runsByPage, info);
    const PdfOutputFrame::OutputName out = _context->outputName(input, QStringLiteral("searchable"), job);
    auto result = co_await PdfOutputFrame::editCopy(_context->copies(), input, out, mutation, job);
    co_return result;
}

JobTask<QString> PdfText::scrubMetadata(QString input, JobContext job)
{
    co_await PdfOperationContext::requireInput(input, false, job);
    const PdfOutputFrame::Mutation mutation = [](std::shared_ptr<sheaf::PdfEditor> editor) -> JobTask<void> {
        co_await editor->scrubMetadata();
    };
    const PdfOutputFrame::OutputName out = _context->outputName(input, QStringLiteral("clean"), job);
    auto result = co_await PdfOutputFrame::editCopy(_context->copies(), input, out, mutation, job);
    co_return result;
}

JobTask<QString> PdfText::toPdfA(QString input, JobContext job)
{
    co_await PdfOperationContext::requireInput(input, false, job);
    // Works in two stages: the outer function receives the readable copy's path, and the function
    // it returns receives the session and the sink. The path is captured by value because the
    // outer call has returned by the time the inner one runs.
    const PdfOperationContext::WriteBodyFrom body = [](QString copy) -> PdfOutputFrame::WriteBody {
        return [copy](std::shared_ptr<sheaf::Pdf> pdf, sheaf::DataSinkPtr sink) {
            return sheaf::PdfSugar::convertToPdfA(std::move(pdf), textFileSource(copy), std::move(sink));
        };
    };
    auto result = co_await _context->writeOne(input, QStringLiteral("pdfa"), body, std::nullopt, job);
    co_return result;
}

} // namespace orvel
