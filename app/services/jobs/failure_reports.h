#pragma once
// Where the job system files the reports of failed jobs; the application's
// crash reporter implements it. Main thread only.
#include <QString>

namespace orvel {

class FailureReports {
public:
    virtual ~FailureReports() = default;

    // error: the error's text form; errorType: its type name.
    virtual void report(const QString& errorType, const QString& error, const QString& stack, bool fatal = false) = 0;
};

} // namespace orvel
