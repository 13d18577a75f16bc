#pragma once
// What a running job's work sees: a JobContext, handed explicitly to every
// operation that works for a job (its cancellation, progress, the passwords
// of its inputs, its preflight gate, its outputs and summary). Nothing about
// a job is ambient: code that is not handed a job works for none.
#include "core/orvel_error.h"
#include "services/jobs/job_task.h"

#include <QCoroTask>
#include <QMap>
#include <QString>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

namespace orvel {

class AppLocalizations;

// A text in the catalogue's words, said again in whichever catalogue is on
// screen when it is shown.
using JobPhrase = std::function<QString(const AppLocalizations&)>;

// Ends a cancelled job, or one whose preflight question was declined. A quiet
// cancellation, never shown as an error: callers ask isCancellation before
// they describe a failure.
class JobCancelled : public OrvelError {
public:
    QString message() const override { return QStringLiteral("JobCancelled"); }

    void raise() const override { throw *this; }
    JobCancelled* clone() const override { return new JobCancelled(*this); }
};

// Whether failure is a cancellation: the job's own or the engine's.
bool isCancellation(const std::exception_ptr& failure);

// Cooperative cancellation. Main thread only. Shared by the job manager and
// the work (hold it by shared_ptr).
class CancelToken {
public:
    bool isCancelled() const { return _cancelled; }
    // Runs callback at once when already cancelled, otherwise at cancellation.
    void onCancel(std::function<void()> callback);
    // Sets the flag once and runs the callbacks in registration order; an
    // exception thrown by one is dropped and the next one runs.
    void cancel();

private:
    bool _cancelled = false;
    std::vector<std::function<void()>> _callbacks;
};

enum class JobStep { page, file, pass, image };
QString toString(JobStep step); // "JobStep.page"
std::optional<JobStep> jobStepFromString(const QString& name);

// A job's progress; every field optional. fraction is carried in the text
// form only and ignored by equality.
struct JobProgress {
    std::optional<qint64> done;
    std::optional<qint64> total;
    std::optional<double> fraction;
    std::optional<JobStep> step;

    std::optional<double> value() const;
    std::optional<int> percent() const;
    std::optional<qint64> current() const;
    bool isEmpty() const { return !done && !total && !fraction && !step; }
    QString toString() const;

    friend bool operator==(const JobProgress& a, const JobProgress& b)
    {
        return a.done == b.done && a.total == b.total && a.step == b.step;
    }
};
size_t qHash(const JobProgress& progress, size_t seed = 0);

using CountQuery = std::function<JobTask<std::optional<qint64>>(QString file)>;
// A job's preflight gate: looks at files (with optional page-count and
// pixel-count queries) and fails with JobCancelled when the user declines.
using PreflightGate = std::function<JobTask<void>(QStringList files, CountQuery pageCount, CountQuery pixelCount)>;

// The state one job's work shares: made by the job manager for each job, or
// by code that runs work under a token of its own. Held by the job's
// JobContext copies.
class JobState {
public:
    explicit JobState(std::shared_ptr<CancelToken> token, PreflightGate gate = {},
                      std::function<void(const QString&)> onOutput = {});

    std::shared_ptr<CancelToken> token;
    PreflightGate gate;
    QStringList outputs;
    std::optional<QString> summary;
    JobPhrase summaryPhrase;
    std::function<void(const QString&)> onOutput;

    void addOutput(const QString& path);
};

// What one job's work is handed explicitly: its cancellation, its progress
// reporter, the passwords the user gave for its input files, and where its
// outputs and its summary are recorded. Copies share the job; a default one
// belongs to no job: never cancelled, it reports and records nothing. Taken by
// value, as every coroutine parameter is. Main thread only.
class JobContext {
public:
    using Report = std::function<void(JobProgress)>;

    JobContext() = default;
    JobContext(std::shared_ptr<JobState> state, Report report);

    // The job's token (none outside a job).
    std::shared_ptr<CancelToken> token() const { return _state ? _state->token : nullptr; }
    bool isCancelled() const;
    // Throws JobCancelled when the job is cancelled.
    void checkCancelled() const;
    // The progress reporter, as the services take it (none outside a job).
    const Report& progress() const { return _report; }
    void report(JobProgress progress) const;

    // Input file -> the password the user gave to open it.
    const QMap<QString, QString>& passwords() const { return _passwords; }
    std::optional<QString> passwordFor(const QString& file) const;
    // This context with passwords for its inputs.
    JobContext withPasswords(QMap<QString, QString> passwords) const;

    // Records an output file: kept when the job succeeds, deleted otherwise.
    void addOutput(const QString& path) const;
    // Runs the job's preflight gate on files; completes at once outside a job
    // or without a gate.
    JobTask<void> checkInputs(QStringList files, CountQuery pageCount = {}) const;
    // A flag a worker thread can read, set when the job is cancelled; none
    // outside a job.
    std::shared_ptr<const std::atomic_bool> workerCancelFlag() const;
    // The job's summary in the catalogue on screen; the phrase is kept, so the
    // summary follows a change of language.
    void setSummary(const JobPhrase& phrase) const;

private:
    std::shared_ptr<JobState> _state;
    Report _report;
    QMap<QString, QString> _passwords;
};

// Waits ms on the event loop.
JobTask<void> jobSleep(std::chrono::milliseconds ms);

// Texts is the message catalogue (AppLocalizations) or anything with its
// jobFileOf, jobPassOf, jobImageOf, jobPageOf and jobImagesFound.
template <typename Texts>
std::optional<QString> jobProgressLabel(const Texts& texts, const JobProgress& progress)
{
    if (auto n = progress.current()) {
        const int current = int(*n);
        const int m = int(*progress.total);
        switch (progress.step.value_or(JobStep::page)) {
        case JobStep::file:
            return texts.jobFileOf(current, m);
        case JobStep::pass:
            return texts.jobPassOf(current, m);
        case JobStep::image:
            return texts.jobImageOf(current, m);
        case JobStep::page:
            return texts.jobPageOf(current, m);
        }
    }
    if (progress.step == JobStep::image && progress.done.value_or(0) > 0) {
        return texts.jobImagesFound(int(*progress.done));
    }
    return std::nullopt;
}

// "0:07", "12:30", "1:02:03".
QString formatElapsed(std::chrono::microseconds duration);

} // namespace orvel
