#pragma once
// SingleFlight: one run of an asynchronous step at a time (a token or session
// renewal). A call while a run is under way starts nothing: it waits for that
// run and shares its outcome, its failure included. The first call after a
// run has ended starts a new one. The owner keeps it as a member and outlives
// its runs. Main thread only.
#include "core/latch.h"

#include <QCoroTask>

#include <exception>
#include <functional>
#include <memory>

namespace orvel {

class SingleFlight {
public:
    // Runs start() unless a run is under way; completes when the run ends,
    // with its failure.
    QCoro::Task<void> run(std::function<QCoro::Task<void>()> start);
    bool running() const { return _flight != nullptr; }

private:
    struct Flight {
        Latch done;
        std::exception_ptr failure;
    };
    std::shared_ptr<Flight> _flight;
};

} // namespace orvel
