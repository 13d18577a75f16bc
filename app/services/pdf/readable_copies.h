#pragma once
// ReadableCopies: the file an operation reads instead of its input, a copy
// with a mended page tree when the input needs one. Copies are kept in a
// CopyScope handed down explicitly: an operation that calls others passes its
// scope on, so one repair serves all its steps; concurrent operations never
// share one. The scopes hold all the state; this class only knows where
// scratch copies go. Main thread only; the repair runs in a background worker.
#include "services/jobs/job_context.h"

#include <QCoroTask>
#include <QMap>
#include <QString>

#include <memory>

namespace orvel {

class StorageService;

// Input paths to the files to read instead, for one outermost operation.
// Repaired copies are deleted when the scope's operation ends.
struct CopyScope {
    QMap<QString, QString> readable;
};
using CopyScopePtr = std::shared_ptr<CopyScope>;

class ReadableCopies {
public:
    explicit ReadableCopies(StorageService* storage);

    // A scope: the given one, or a new one that the caller ends with
    // endScope, which deletes its repaired copies (by success or failure).
    static CopyScopePtr scopeFor(const CopyScopePtr& outer) { return outer ? outer : std::make_shared<CopyScope>(); }
    static void endScope(const CopyScopePtr& outer, const CopyScopePtr& scope);
    // Deletes every repaired copy of scope (entries that differ from their key).
    static void discardRepairedCopies(const CopyScope& scope);

    // input's copy in scope, made on first use; without a scope a fresh one
    // that the caller deletes when it differs from input.
    JobTask<QString> readable(CopyScopePtr scope, QString input, JobContext job);
    // A repaired temporary copy of input, or input itself. When job holds a
    // password for input, a temporary copy without its encryption (repaired
    // as well when it needs it; the decryption follows job's cancellation);
    // that fails as the engine does, for a wrong password among others.
    // Otherwise never fails.
    JobTask<QString> repairedCopy(QString input, JobContext job);

private:
    StorageService* _storage;
};

} // namespace orvel
