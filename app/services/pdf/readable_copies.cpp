#include "services/pdf/readable_copies.h"

#include "core/run_on_worker.h"
#include "services/io/file_write.h"
#include "services/pdf_writers/pdf_page_tree.h"
#include "services/library/storage_service.h"

#include <QCoroFuture>
#include <QDebug>

namespace orvel {

namespace {

bool repairInWorker(QString source, QString target) { return PdfPageTree::inlineKids(source, target); }

} // namespace

ReadableCopies::ReadableCopies(StorageService* storage) : _storage(storage) {}

void ReadableCopies::discardRepairedCopies(const CopyScope& scope)
{
    for (auto it = scope.readable.cbegin(); it != scope.readable.cend(); ++it) {
        if (it.value() != it.key()) {
            deleteQuietlyNow(it.value());
        }
    }
}

void ReadableCopies::endScope(const CopyScopePtr& outer, const CopyScopePtr& scope)
{
    if (!outer && scope) {
        discardRepairedCopies(*scope);
    }
}

JobTask<QString> ReadableCopies::repairedCopy(QString input)
{
    const QString scratch = _storage->scratchPath();
    bool repaired = false;
    try {
        QCoro::Task<bool> repairing = runOnWorker(nullptr, &repairInWorker, input, scratch);
        repaired = co_await std::move(repairing);
    } catch (const std::exception& error) {
        qDebug().noquote() << "Could not repair the page tree: " + QString::fromUtf8(error.what());
    }
    if (repaired) {
        co_return scratch;
    }
    deleteQuietlyNow(scratch);
    co_return input;
}

JobTask<QString> ReadableCopies::readable(CopyScopePtr scope, QString input)
{
    if (!scope) {
        co_return co_await repairedCopy(input);
    }
    if (const auto found = scope->readable.constFind(input); found != scope->readable.cend()) {
        co_return found.value();
    }
    const QString copy = co_await repairedCopy(input);
    scope->readable.insert(input, copy);
    co_return copy;
}

} // namespace orvel
