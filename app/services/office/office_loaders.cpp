#include "services/office/office_loaders.h"

#include "services/office/odf_reader.h"

#include <QtConcurrent/QtConcurrentRun>

#include <QCoroFuture>

#include <utility>

namespace orvel {

namespace {

template<typename Document>
QCoro::Task<Document> inWorker(Document (*load)(const QString&), QString path)
{
    QFuture<Document> future = QtConcurrent::run(load, path);
    Document result = co_await future; // named: GCC 12 mishandles temporaries in co_await
    co_return result;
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
