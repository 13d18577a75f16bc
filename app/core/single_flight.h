#pragma once
// SingleFlight: one run of an asynchronous step at a time (a token or session
// renewal). A call while a run is under way starts nothing: it waits for that
// run and shares its outcome, its failure included. The first call after a
// run has ended starts a new one. The owner keeps it as a member; a run under
// way when the owner goes ends all the same (it holds what it shares), and
// its callers hear its outcome. Main thread only.
#include "core/latch.h"

#include <QCoroTask>

#include <exception>
#include <functional>
#include <memory>

namespace orvel {

class SingleFlight {
public:
    SingleFlight() = default;
    SingleFlight(const SingleFlight&) = delete;
    SingleFlight& operator=(const SingleFlight&) = delete;

    // Runs start() unless a run is under way; completes when the run ends,
    // with its failure.
    QCoro::Task<void> run(std::function<QCoro::Task<void>()> start);
    bool running() const { return _state->flight != nullptr; }

private:
    struct Flight {
        Latch done;
        std::exception_ptr failure;
    };
    // Held by every run, so that one ending after the owner is gone touches
    // nothing of it.
    struct State {
        std::shared_ptr<Flight> flight;
    };
    std::shared_ptr<State> _state = std::make_shared<State>();
};

} // namespace orvel
