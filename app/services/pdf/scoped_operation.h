#pragma once
// Runs one outermost operation inside a readable-copy scope of its own, so
// that its inspection and its edit share one readable copy; the scope's
// repaired copies are deleted when it ends, by success or failure.
#include "services/pdf/pdf_service.h"

#include <exception>

namespace orvel {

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
    discardRepairedCopies(*scope);
    if (failure) {
        std::rethrow_exception(failure);
    }
    co_return std::move(*result);
}

// Deletes every turned copy quietly.
void deleteTurnedImages(const TurnedImages& cache);

} // namespace orvel
