#include "services/doc_edit/doc_edit_openers.h"

#include "services/doc_edit/flow_edit_session_impl.h"

namespace orvel {

QCoro::Task<std::unique_ptr<FlowEditSession>> DocEditOpeners::openFlow(QString file)
{
    std::unique_ptr<FlowEditSession> session = co_await FlowEditSessionImpl::open(std::move(file));
    co_return session;
}

} // namespace orvel
