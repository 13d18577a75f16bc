#pragma once
// Runs one outermost operation inside a readable-copy scope of its own, so
// that its inspection and its edit share one readable copy; the scope's
// repaired copies are deleted when it ends, by success or failure.
#include "services/io/file_write.h"
#include "services/pdf/pdf_output_frame.h"
#include "services/pdf/pdf_stamp.h"
#include "services/pdf/readable_copies.h"

#include "sheaf/io/file_source.h"

#include <QFileInfo>

#include <exception>
#include <functional>

namespace orvel {

class StorageService;

// work was made with scope; the scope ends when work does. Callers name
// both before the wait (GCC 12 mishandles temporaries in co_await).
template <typename T>
JobTask<T> endingScope(CopyScopePtr scope, JobTask<T> work)
{
    std::exception_ptr failure;
    std::optional<T> result;
    try {
        T value = co_await std::move(work);
        result = std::move(value);
    } catch (...) {
        failure = std::current_exception();
    }
    ReadableCopies::discardRepairedCopies(*scope);
    if (failure) {
        std::rethrow_exception(failure);
    }
    co_return std::move(*result);
}

// Deletes every turned copy quietly.
void deleteTurnedImages(const TurnedImages& cache);

// A new temporary file, created empty, whose name (stem, a unique token, ext)
// belongs to this operation alone: jobs side by side never share one.
JobTask<QString> exclusiveTemp(StorageService* storage, QString stem, QString ext);

template <typename T>
using DocumentRead = std::function<JobTask<T>(std::shared_ptr<sheaf::Pdf>, std::shared_ptr<sheaf::PdfDoc>)>;

// Opens file without a password through a bridge of its own that follows
// job's cancellation, runs read on the document, and disposes the document and
// the bridge, by success or failure. pageFacts false: the document has its
// page count but no facts of each page.
template <typename T>
JobTask<T> readDocument(QString file, DocumentRead<T> read, bool pageFacts, JobContext job)
{
    auto pdf = PdfOutputFrame::session(job);
    std::shared_ptr<sheaf::PdfDoc> doc;
    std::exception_ptr failure;
    std::optional<T> result;
    try {
        // Named before the await: GCC 12 frees a co_await's temporaries twice on a throw.
        const auto source = std::make_shared<sheaf::FileSource>(file, QFileInfo(file).size());
        auto opening = pageFacts ? pdf->open(source) : pdf->openForCount(source);
        doc = co_await std::move(opening);
        auto reading = read(pdf, doc);
        T value = co_await std::move(reading);
        result = std::move(value);
    } catch (...) {
        failure = std::current_exception();
    }
    co_await PdfOutputFrame::disposeQuietly(doc);
    co_await PdfOutputFrame::disposeQuietly(pdf);
    if (failure) {
        std::rethrow_exception(failure);
    }
    co_return std::move(*result);
}

template <typename T>
using CopyWork = std::function<JobTask<T>(QString copy)>;

// work on a fresh readable copy of input (made with job's passwords), which is
// deleted at the end when it was a repaired one.
template <typename T>
JobTask<T> withReadableCopy(ReadableCopies* copies, QString input, CopyWork<T> work, JobContext job)
{
    const QString copy = co_await copies->readable(nullptr, input, job);
    std::exception_ptr failure;
    std::optional<T> result;
    try {
        auto working = work(copy);
        T value = co_await std::move(working);
        result = std::move(value);
    } catch (...) {
        failure = std::current_exception();
    }
    if (copy != input) {
        deleteQuietlyNow(copy);
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
    co_return std::move(*result);
}

// read on the document of a fresh readable copy of input.
template <typename T>
JobTask<T> readInput(ReadableCopies* copies, QString input, DocumentRead<T> read, JobContext job)
{
    const CopyWork<T> work = [read, job](QString copy) { return readDocument<T>(std::move(copy), read, true, job); };
    auto resultValue = co_await withReadableCopy<T>(copies, input, work, job);
    co_return resultValue;
}

} // namespace orvel
