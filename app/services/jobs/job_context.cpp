/*
 * Carries cancellation, progress, outputs and the summary between a job's work and the code that
 * runs it. Copies of a JobContext point to one JobState, so what one copy records the others see,
 * while passwords belong to the single copy. Without a state, the cancellation check never throws
 * and recording does nothing. Main-thread work polls the token; a worker thread reads an atomic
 * flag that a token callback sets.
 */
#include "services/jobs/job_context.h"

#include "core/current_l10n.h"
#include "core/enum_names.h"
#include "core/exception_as.h"
#include "core/latch.h"
#include "l10n/app_localizations.h"
#include "sheaf/types/pdf_errors.h"

#include <QHashFunctions>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace orvel {

namespace {
QString orNull(const std::optional<qint64>& v)
{
    return v ? QString::number(*v) : QStringLiteral("null");
}
} // namespace

void CancelToken::onCancel(std::function<void()> callback)
{
    if (!callback) {
        return;
    }
    // cancel() runs its list only once, so a callback stored after that would never be called.
    if (_cancelled) {
        try {
            callback();
        } catch (...) {
            // a failing callback must not stop the cancellation (as in cancel())
        }
        return;
    }
    _callbacks.push_back(std::move(callback));
}

void CancelToken::cancel()
{
    if (_cancelled) {
        return;
    }
    // Set before the callbacks run: a nested cancel() then returns at once, and a callback
    // registered by another one runs immediately.
    _cancelled = true;
    // The list is moved out first, so nothing a callback does to the token can change the vector
    // being walked.
    auto callbacks = std::exchange(_callbacks, {});
    for (auto& callback : callbacks) {
        try {
            callback();
        } catch (...) {
            // One failing listener must not keep the others from hearing.
        }
    }
}

namespace {

constexpr auto jobStepNames = enumNames<JobStep>({
    {JobStep::page, "page"},
    {JobStep::file, "file"},
    {JobStep::pass, "pass"},
    {JobStep::image, "image"},
});

} // namespace

QString toString(JobStep step)
{
    const char* name = jobStepNames.name(step);
    return name ? QStringLiteral("JobStep.") + QLatin1String(name) : QString();
}

std::optional<JobStep> jobStepFromString(const QString& name)
{
    return jobStepNames.fromString(name);
}

// Uses done and total only, not fraction: 3 of 4 gives 0.75, 5 of 4 is held at 1.0, and a total of
// zero or less gives none.
std::optional<double> JobProgress::value() const
{
    if (!done || !total || *total <= 0) {
        return std::nullopt;
    }
    return std::clamp(double(*done) / double(*total), 0.0, 1.0);
}

// Rounds down, so 199 of 200 shows 99 and not 100.
std::optional<int> JobProgress::percent() const
{
    auto v = value();
    if (!v) {
        return std::nullopt;
    }
    return int(std::floor(*v * 100.0));
}

// done counts finished steps, so the one in work is the next: 0 of 5 gives 1, while 5 of 5 stays
// at 5.
std::optional<qint64> JobProgress::current() const
{
    if (!done || !total || *total < 1) {
        return std::nullopt;
    }
    return std::clamp<qint64>(*done + 1, 1, *total);
}

QString JobProgress::toString() const
{
    return QStringLiteral("JobProgress(done: %1, total: %2, fraction: %3, step: %4)")
        .arg(orNull(done), orNull(total), fraction ? QString::number(*fraction) : QStringLiteral("null"),
             step ? orvel::toString(*step) : QStringLiteral("null"));
}

// fraction is left out because equality ignores it, and equal values must hash alike. The
// has_value flags tell an absent count from a real -1.
size_t qHash(const JobProgress& progress, size_t seed)
{
    return qHashMulti(seed, progress.done.value_or(-1), progress.done.has_value(), progress.total.value_or(-1),
                      progress.total.has_value(), progress.step ? int(*progress.step) : -1);
}

// A null token is replaced by a fresh one, which lets JobContext use the token of any state
// without a null check.
JobState::JobState(std::shared_ptr<CancelToken> token, PreflightGate gate, std::function<void(const QString&)> onOutput)
    : token(token ? std::move(token) : std::make_shared<CancelToken>()), gate(std::move(gate)),
      onOutput(std::move(onOutput))
{
}

// The path is in outputs before onOutput hears of it.
void JobState::addOutput(const QString& path)
{
    outputs.append(path);
    if (onOutput) {
        onOutput(path);
    }
}

JobContext::JobContext(std::shared_ptr<JobState> state, Report report)
    : _state(std::move(state)), _report(std::move(report))
{
}

bool JobContext::isCancelled() const
{
    return _state && _state->token->isCancelled();
}

void JobContext::checkCancelled() const
{
    if (isCancelled()) {
        throw JobCancelled();
    }
}

void JobContext::report(JobProgress progress) const
{
    if (_report) {
        _report(std::move(progress));
    }
}

// The path must be spelled exactly as the key. An empty password is still returned as a password,
// distinct from none.
std::optional<QString> JobContext::passwordFor(const QString& file) const
{
    const auto found = _passwords.constFind(file);
    return found == _passwords.cend() ? std::nullopt : std::optional<QString>(found.value());
}

// Replaces the earlier passwords instead of merging them; this context keeps its own.
JobContext JobContext::withPasswords(QMap<QString, QString> passwords) const
{
    JobContext context = *this;
    context._passwords = std::move(passwords);
    return context;
}

void JobContext::addOutput(const QString& path) const
{
    if (_state) {
        _state->addOutput(path);
    }
}

JobTask<void> JobContext::checkInputs(QStringList files, CountQuery pageCount) const
{
    // The local copy keeps the state and its gate alive across the wait, even if this context is
    // destroyed meanwhile.
    const std::shared_ptr<JobState> state = _state;
    if (!state || !state->gate) {
        co_return;
    }
    JobTask<void> gating = state->gate(std::move(files), std::move(pageCount), CountQuery());
    co_await std::move(gating);
}

std::shared_ptr<const std::atomic_bool> JobContext::workerCancelFlag() const
{
    if (!_state) {
        return {};
    }
    // Worker and callback share ownership, so the flag outlives whichever ends first. If the job
    // is already cancelled, onCancel sets it before it is returned.
    auto flag = std::make_shared<std::atomic_bool>(false);
    _state->token->onCancel([flag] { flag->store(true); });
    return flag;
}

void JobContext::setSummary(const JobPhrase& phrase) const
{
    // An empty phrase leaves the earlier summary in place.
    if (!_state || !phrase) {
        return;
    }
    _state->summary = phrase(*currentL10n());
    _state->summaryPhrase = phrase;
}

JobTask<void> jobSleep(std::chrono::milliseconds ms)
{
    // A latch a single-shot timer releases: QCoro's timer await binds Qt's
    // private-signal tag to a null reference.
    auto elapsed = std::make_shared<Latch>();
    // The timer callback holds its own share of the latch, so releasing it stays valid even if the
    // waiting coroutine is gone.
    QTimer::singleShot(ms, [elapsed] { elapsed->release(); });
    QCoro::Task<void> waited = elapsed->wait();
    co_await std::move(waited);
}

QString formatElapsed(std::chrono::microseconds duration)
{
    // Part seconds are cut off and negative durations become 0. For example, 3723 seconds give 1
    // hour, 2 minutes and 3 seconds, shown as 1:02:03.
    qint64 seconds = std::max<qint64>(0, std::chrono::duration_cast<std::chrono::seconds>(duration).count());
    const qint64 hours = seconds / 3600;
    const qint64 minutes = (seconds % 3600) / 60;
    seconds %= 60;
    const auto two = [](qint64 v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); };
    if (hours == 0) {
        return QStringLiteral("%1:%2").arg(minutes).arg(two(seconds));
    }
    return QStringLiteral("%1:%2:%3").arg(hours).arg(two(minutes), two(seconds));
}

bool isCancellation(const std::exception_ptr& failure)
{
    return exceptionIs<JobCancelled>(failure) || exceptionIs<sheaf::PdfCancelled>(failure);
}

} // namespace orvel
