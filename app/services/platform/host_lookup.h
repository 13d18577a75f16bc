#pragma once
// Whether a server's name resolves, asked before an HTTPS request is made:
// building the request loads the TLS backend and the system's certificates
// (some 4 MiB that stay mapped), which a start without network, or with a
// backend that cannot be reached, never uses. The answer fills the
// toolkit's own cache of names, so the request that follows finds its
// address there without asking again. Main thread only. The lookups run on
// threads of their own; an application that ends waits for one still
// running.
#include <QCoroTask>
#include <QString>

#include <chrono>

namespace orvel {

// True when host is an address or its name resolves to one within limit.
QCoro::Task<bool> hostResolves(QString host, std::chrono::milliseconds limit);

} // namespace orvel
