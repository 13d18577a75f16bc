#pragma once
// Addresses for tests that must reach no network: nothing they lead to
// leaves the machine, and no name server is asked about them.
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace orvel::testing {

// The backend of tests that talk to none: a loopback address on a port
// nothing listens on. Its host is an address, so nothing is looked up, and
// every request the services make of it (the update check, usage and crash
// posts) is refused on the machine at once.
inline QString closedBackendUrl()
{
    return QStringLiteral("https://127.0.0.1:1");
}

// Where tests that serve no legal document have it looked for: the same
// closed port.
inline QString closedLegalDomain()
{
    return QStringLiteral("127.0.0.1:1");
}

// The built program, as a test starts it, asks for the maker's website by
// the name the build gave it, which a test cannot change: the C library's
// resolver is told to make no attempt, so such a name fails on the machine
// as it does without a network. The first for a program started as a
// process of its own; the second for the test process itself, before it
// loads the program and before its first lookup.
inline void askNoNameServer(QProcessEnvironment& env)
{
    env.insert(QStringLiteral("RES_OPTIONS"), QStringLiteral("attempts:0"));
}
inline void askNoNameServer()
{
    qputenv("RES_OPTIONS", "attempts:0");
}

// A host name that is valid in a URL but longer than the 253 characters a
// name in a query can have: its lookup fails without a query being sent.
inline QString nameTooLongToLookUp()
{
    const QString label(63, QLatin1Char('a'));
    return QStringList{label, label, label, label, QStringLiteral("invalid")}.join(QLatin1Char('.'));
}

} // namespace orvel::testing
