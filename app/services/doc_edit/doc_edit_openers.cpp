/*
 * Forwards each request to the matching session class, awaits it and passes ownership of the
 * session to the caller.
 */
#include "services/doc_edit/doc_edit_openers.h"

#include "services/doc_edit/flow_edit_session_impl.h"

namespace orvel {

QCoro::Task<std::unique_ptr<FlowEditSession>> DocEditOpeners::openFlow(QString file)
{
    auto opening = FlowEditSessionImpl::open(std::move(file)); // named: GCC 12 and throwing co_await
    std::unique_ptr<FlowEditSession> session = co_await std::move(opening);
    co_return session;
}

QCoro::Task<std::unique_ptr<SheetEditSession>> DocEditOpeners::openSheet(QString file)
{
    // Held in a named variable for the same reason as in openFlow.
    auto opening = SheetEditSession::open(std::move(file));
    std::unique_ptr<SheetEditSession> session = co_await std::move(opening);
    co_return session;
}

} // namespace orvel
