/*
 * Turns the life of a job into crash-log keys, breadcrumbs and failure reports, and gives the job
 * bridge its plain desktop behaviour. Each job event writes its running count and a one-line
 * description to the crash log; a failure is also sorted into expected or not, and only the
 * unexpected kind is reported. The message of such a report first passes through the scrubbing
 * functions, which replace paths, file names and user names. Exceptions thrown while recording an
 * event are swallowed, so they don't reach the job.
 */
#include "services/jobs/job_telemetry.h"

#include "services/jobs/desktop_notifications.h"

#include "core/app_exception.h"
#include "services/jobs/crash_log.h"
#include "services/jobs/failure_reports.h"

#include <QDir>
#include <QRegularExpression>
#include <QVariantMap>

#include <cxxabi.h>

#include <cstdlib>
#include <typeinfo>

namespace orvel {

// The lower bounds belong to their bucket but 200 MB still counts as the one below: 1048576 bytes
// give "1-10MB", 209715200 give "50-200MB", and one byte more gives ">200MB".
QString jobSizeBucket(qint64 bytes)
{
    if (bytes < 1048576) {
        return QStringLiteral("<1MB");
    }
    if (bytes < 10485760) {
        return QStringLiteral("1-10MB");
    }
    if (bytes < 52428800) {
        return QStringLiteral("10-50MB");
    }
    if (bytes <= 209715200) {
        return QStringLiteral("50-200MB");
    }
    return QStringLiteral(">200MB");
}

// A job without a tool, with 3 files and 2000000 bytes, reads "tool=unknown files=3 size=1-10MB".
QString describeJob(const Job& job)
{
    return QStringLiteral("tool=%1 files=%2 size=%3")
        .arg(job.toolId ? toString(*job.toolId) : QStringLiteral("unknown"))
        .arg(job.inputCount)
        .arg(jobSizeBucket(job.inputBytes));
}

namespace {

QStringList userNames()
{
    QStringList names;
    const QString home = QDir::homePath();
    const QString last = home.section(u'/', -1);
    for (const QString& n : {last, qEnvironmentVariable("USER"), qEnvironmentVariable("USERNAME")}) {
        // Short names are skipped because replacing them would also hit ordinary words in the
        // text. The length test drops unset variables too, which read as empty.
        if (n.size() >= 3 && !names.contains(n) && n != QLatin1String("root")) {
            names.append(n);
        }
    }
    return names;
}

} // namespace

QString scrubPathsAndNames(const QString& text)
{
    // A path: a root (drive letter, UNC share, "~", "file:" or a bare
    // separator) and at least one more separator. Folder names may hold
    // spaces; the last part reaches over spaces only up to a word with an
    // extension, so "C:\My Docs\final report.pdf" goes whole while the words
    // after a folder path stay.
    static const QRegularExpression path(QStringLiteral(
        R"((?:file:(?://)?|[A-Za-z]:|\\\\|~)?[\\/](?:[^\\/\r\n"'<>|,;:()]*[\\/])+)"
        R"((?:[^\s\\/"'<>|,;:()]+(?: +[^\s\\/"'<>|,;:()]+)*?\.[A-Za-z][A-Za-z0-9]{0,9}\b|[^\s\\/"'<>|,;:()]*))"));
    // Catches file URLs the path pattern misses for want of a second separator, such as
    // "file:/notes".
    static const QRegularExpression fileUrl(QStringLiteral(R"(file:[^\s'"]+)"));
    // A file name: any extension, several included ("archive.tar.gz").
    static const QRegularExpression fileName(QStringLiteral(R"([^\s'"\\/<>(),;:]+\.[A-Za-z][A-Za-z0-9]{0,9}\b)"));

    // The order matters: whole paths go first, while their separators and file names are still
    // intact, and bare file names only afterwards. The placeholders hold no dot, so the file name
    // pattern leaves them alone.
    QString scrubbed = text;
    scrubbed.replace(path, QStringLiteral("<path>"));
    scrubbed.replace(fileUrl, QStringLiteral("<path>"));
    scrubbed.replace(fileName, QStringLiteral("<file>"));
    for (const QString& user : userNames()) {
        // The name is escaped, so a dot in it matches only a dot, and the word boundaries keep it
        // from being cut out of a longer word.
        scrubbed.replace(QRegularExpression(QStringLiteral("\\b") + QRegularExpression::escape(user) + QStringLiteral("\\b"),
                                            QRegularExpression::CaseInsensitiveOption),
                         QStringLiteral("<user>"));
    }
    return scrubbed;
}

QString scrubFileNames(const QString& text)
{
    const QString scrubbed = scrubPathsAndNames(text);
    // When something still looks like a path, keep nothing of the text.
    static const QRegularExpression leftover(QStringLiteral(R"(\\|/[^\s/]+/)"));
    if (scrubbed.contains(leftover)) {
        return QString();
    }
    // Cut only after scrubbing, so that the limit can't split a path before the patterns have seen
    // it whole.
    return scrubbed.left(500);
}

// Rethrows the error to reach its dynamic type, since an exception_ptr can't be inspected
// directly. Anything not derived from std::exception gives "unknown".
QString errorTypeName(std::exception_ptr error)
{
    if (!error) {
        return QStringLiteral("unknown");
    }
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        int status = 0;
        char* demangled = abi::__cxa_demangle(typeid(e).name(), nullptr, nullptr, &status);
        QString name = status == 0 && demangled ? QString::fromLatin1(demangled) : QString::fromLatin1(typeid(e).name());
        // The demangler allocates its result with malloc, so it is released with free, after name
        // has copied it; a null pointer is fine here.
        std::free(demangled);
        return name;
    } catch (...) {
        return QStringLiteral("unknown");
    }
}

// Either pointer may be null: without analytics no keys or breadcrumbs are written, without
// crashes no failure is reported.
JobTelemetry::JobTelemetry(CrashLog* analytics, FailureReports* crashes)
    : _analytics(analytics), _crashes(crashes)
{
}

void JobTelemetry::setJobKeys(const Job& job, int running)
{
    if (!_analytics) {
        return;
    }
    QVariantMap keys;
    if (job.toolId) {
        keys.insert(QStringLiteral("tool_id"), toString(*job.toolId));
    }
    keys.insert(QStringLiteral("input_files"), job.inputCount);
    keys.insert(QStringLiteral("input_size"), jobSizeBucket(job.inputBytes));
    keys.insert(QStringLiteral("running_jobs"), running);
    _analytics->setKeys(keys);
}

void JobTelemetry::started(const Job& job, int running)
{
    try {
        setJobKeys(job, running);
        if (_analytics) {
            _analytics->breadcrumb(QStringLiteral("job start: %1 running=%2").arg(describeJob(job)).arg(running));
        }
    } catch (...) {
        // telemetry never fails a job
    }
}

void JobTelemetry::finished(const Job& job, int running)
{
    try {
        if (_analytics) {
            _analytics->setKeys({{QStringLiteral("running_jobs"), running}});
            _analytics->breadcrumb(QStringLiteral("job done: %1 running=%2").arg(describeJob(job)).arg(running));
        }
    } catch (...) {
        // telemetry never fails a job
    }
}

void JobTelemetry::cancelled(const Job& job, int running)
{
    try {
        if (_analytics) {
            _analytics->setKeys({{QStringLiteral("running_jobs"), running}});
            _analytics->breadcrumb(QStringLiteral("job cancelled: %1 running=%2").arg(describeJob(job)).arg(running));
        }
    } catch (...) {
        // telemetry never fails a job
    }
}

// error must hold an exception, as it is rethrown to sort it.
void JobTelemetry::failed(const Job& job, std::exception_ptr error, const QString& stackTrace, int running)
{
    try {
        bool expected = false;
        QString message;
        try {
            std::rethrow_exception(error);
        } catch (const AppException& app) {
            const auto code = app.code();
            // renderPage and saveFormat are reported even when the exception doesn't call itself
            // unexpected. An exception of another type leaves expected false and is reported as
            // well.
            expected = !app.unexpected() && code != AppErrorCode::renderPage && code != AppErrorCode::saveFormat;
            message = code ? toString(*code) : app.message();
        } catch (const std::exception& e) {
            message = QString::fromUtf8(e.what());
        } catch (...) {
            message = QStringLiteral("unknown error");
        }
        const QString type = errorTypeName(error);
        setJobKeys(job, running);
        if (_analytics) {
            // The breadcrumb carries the error's type but not its message, which leaves this
            // method only in scrubbed form.
            _analytics->breadcrumb(QStringLiteral("job failed: %1 %2 running=%3")
                                       .arg(describeJob(job), expected ? QStringLiteral("expected") : type)
                                       .arg(running));
        }
        if (expected || !_crashes) {
            return;
        }
        const JobFailure failure{type, scrubFileNames(message)};
        _crashes->report(failure.errorType, failure.toString(), stackTrace, false);
    } catch (...) {
        // telemetry never fails a job
    }
}

JobBridge::JobBridge(QObject* parent) : QObject(parent) {}

// Finishes without suspending and reports success, so a caller awaiting it carries on at once.
QCoro::Task<bool> JobBridge::start(QString, QString)
{
    co_return true;
}

void JobBridge::update(int, const QString&, const QString&) {}
void JobBridge::setActive(bool) {}
void JobBridge::stop() {}

// notifyDesktop takes the title before the text, the reverse of the order here. The session bus
// serves when no other bus was set.
QCoro::Task<bool> JobBridge::notifyDone(qint64, bool, QString text, QString title)
{
    // Not shown (no notification service on this desktop): the manager then
    // tells the window instead.
    auto shown = notifyDesktop(_notificationBus.value_or(QDBusConnection::sessionBus()), std::move(title), std::move(text));
    auto result = co_await shown;
    co_return result;
}

QCoro::Task<std::optional<qint64>> JobBridge::freeBytes()
{
    // Without a spaceFolder function, the empty path goes on to freeBytesAt.
    const QString folder = spaceFolder ? spaceFolder() : QString();
    co_return freeBytesAt(folder);
}

QCoro::Task<bool> JobBridge::launchedFromNotification()
{
    co_return false;
}

void JobBridge::openBatterySettings() {}

} // namespace orvel
