/*
 * Holds one slot per way in, as a function-local static that starts empty and exists from first
 * use; setters replace its content, getters return a reference to it.
 */
#include "screens/signing/signing_flows.h"

namespace orvel {

namespace {

InboxSignFlow& inboxSignSlot()
{
    static InboxSignFlow flow;
    return flow;
}

InPersonFlow& inPersonSlot()
{
    static InPersonFlow flow;
    return flow;
}

} // namespace

void setInboxSignFlow(InboxSignFlow flow)
{
    inboxSignSlot() = std::move(flow);
}

void setInPersonFlow(InPersonFlow flow)
{
    inPersonSlot() = std::move(flow);
}

const InboxSignFlow& inboxSignFlow()
{
    return inboxSignSlot();
}

const InPersonFlow& inPersonFlow()
{
    return inPersonSlot();
}

} // namespace orvel
