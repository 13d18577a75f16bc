/*
 * Puts the office readers on a worker: a shared template passes a loader and its path to
 * runOnWorker and returns the resulting task, and the public functions differ just in the loader
 * they name.
 */
#include "services/office/office_loaders.h"

#include "core/run_on_worker.h"
#include "services/office/odf_reader.h"

#include <utility>

namespace orvel {

namespace {

// Document is deduced from the loader's return type, so a loader must take exactly one const
// QString&.
template<typename Document>
QCoro::Task<Document> inWorker(Document (*load)(const QString&), QString path)
{
    return runOnWorker(nullptr, load, std::move(path));
}

} // namespace

QCoro::Task<FlowDocument> loadFlowDocumentInIsolate(QString path)
{
    return inWorker(&loadFlowDocument, std::move(path));
}

QCoro::Task<SlideDeck> loadSlideDeckInIsolate(QString path)
{
    return inWorker(&loadSlideDeck, std::move(path));
}

QCoro::Task<SpreadsheetDocument> loadSpreadsheetInIsolate(QString path)
{
    return inWorker(&loadSpreadsheet, std::move(path));
}

QCoro::Task<TextDocument> loadTextDocument(QString path)
{
    return inWorker(&readTextDocument, std::move(path));
}

} // namespace orvel
