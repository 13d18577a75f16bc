#pragma once
// What the job manager reports outward: breadcrumbs, crash keys and failure
// reports for jobs (with file names and paths scrubbed), and the bridge to a
// platform job-notification service. On the desktop the bridge has no
// platform side: every call completes at once with a fixed answer and shows
// nothing.
#include "services/jobs/job.h"

#include <QCoroTask>
#include <QDBusConnection>
#include <QObject>
#include <QString>

#include <exception>
#include <functional>
#include <optional>

namespace orvel {

class CrashLog;
class FailureReports;

// The error object of a job failure report.
struct JobFailure {
    QString errorType;
    QString message;
    QString toString() const { return QStringLiteral("JobFailure(%1): %2").arg(errorType, message); }
};

// "<1MB", "1-10MB", "10-50MB", "50-200MB", ">200MB".
QString jobSizeBucket(qint64 inputBytes);
// "tool=compressPdf files=2 size=1-10MB".
QString describeJob(const Job& job);

// Replaces paths (Windows and POSIX shapes, spaces included), file names with
// any extension and the user's name by placeholders, and cuts the result to
// 500 characters; nothing is left when something still looks like a path.
QString scrubFileNames(const QString& text);
// The same replacements without the cut and the last check.
QString scrubPathsAndNames(const QString& text);

// The type name of the error held by error ("orvel::AppException").
QString errorTypeName(std::exception_ptr error);

class JobTelemetry {
public:
    JobTelemetry(CrashLog* analytics, FailureReports* crashes);

    // Each call is guarded: nothing it does can disturb a job.
    void started(const Job& job, int running);
    void finished(const Job& job, int running);
    void cancelled(const Job& job, int running);
    void failed(const Job& job, std::exception_ptr error, const QString& stackTrace, int running);

private:
    void setJobKeys(const Job& job, int running);
    CrashLog* _analytics;
    FailureReports* _crashes;
};

class JobBridge : public QObject {
    Q_OBJECT
public:
    explicit JobBridge(QObject* parent = nullptr);

    QCoro::Task<bool> start(QString text, QString title);
    void update(int percent, const QString& text, const QString& title);
    void setActive(bool active);
    void stop();
    QCoro::Task<bool> notifyDone(qint64 id, bool success, QString text, QString title);
    QCoro::Task<std::optional<qint64>> freeBytes();
    QCoro::Task<bool> launchedFromNotification();
    void openBatterySettings();

    // Called by a platform side when its ongoing notification was stopped.
    std::function<bool()> onServiceStopped;
    // The folder whose disk freeBytes measures; the home folder when unset.
    std::function<QString()> spaceFolder;
    // Where finished-job notifications go; the session bus unless set.
    void setNotificationBus(QDBusConnection bus) { _notificationBus = std::move(bus); }

signals:
    void tapped();

private:
    std::optional<QDBusConnection> _notificationBus;
};

} // namespace orvel
