/*
 * The first caller runs start() while later ones wait on the same Flight's latch; both paths then
 * meet at one check that rethrows the stored failure.
 */
#include "core/single_flight.h"

#include <utility>

namespace orvel {

QCoro::Task<void> SingleFlight::run(std::function<QCoro::Task<void>()> start)
{
    const std::shared_ptr<State> state = _state;
    std::shared_ptr<Flight> flight = state->flight;
    if (flight) {
        QCoro::Task<void> waiting = flight->done.wait();
        co_await std::move(waiting);
    } else {
        flight = std::make_shared<Flight>();
        state->flight = flight;
        try {
            QCoro::Task<void> running = start();
            co_await std::move(running);
        } catch (...) {
            flight->failure = std::current_exception();
        }
        // Cleared before the release, so that a waiter calling run() again starts a new run
        // instead of joining the finished one.
        if (state->flight == flight) {
            state->flight.reset();
        }
        flight->done.release();
    }
    if (flight->failure) {
        std::rethrow_exception(flight->failure);
    }
}

} // namespace orvel
