#pragma once
// The record of one job run and its JSON form in the job history.
#include "models/tool_id.h"
#include "services/jobs/job_context.h"

#include <QDateTime>
#include <QJsonObject>
#include <QPointer>
#include <QObject>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <optional>

namespace orvel {

enum class JobStatus { queued, running, done, failed, cancelled, interrupted };
QString toString(JobStatus status); // "JobStatus.done"
QString jobStatusName(JobStatus status); // "done"
std::optional<JobStatus> jobStatusFromName(const QString& name);
inline bool isActive(JobStatus status) { return status == JobStatus::queued || status == JobStatus::running; }

using PathMapping = std::function<QString(const QString&)>;

// One submitted run. Owned by the job manager's list (held by shared_ptr so
// views may keep one); main thread only.
struct Job {
    qint64 id = 0;
    QString title;
    std::optional<QString> subtitle;
    QDateTime createdAt;
    qint64 notificationId = 0;
    JobStatus status = JobStatus::queued;
    JobProgress progress;
    std::optional<QDateTime> startedAt;
    std::optional<QDateTime> finishedAt;
    QStringList outputs;
    QStringList partial;
    std::optional<QString> summary;
    // Says the summary in another language; this run only, never stored.
    JobPhrase summaryPhrase;
    std::optional<QString> error;
    // The route that submitted the job; compared by identity, never stored.
    QPointer<QObject> owner;
    // The tool that runs; its name ("extractText") goes to crash reports.
    std::optional<ToolId> toolId;
    qint64 inputCount = 0;
    qint64 inputBytes = 0;

    bool isActive() const { return orvel::isActive(status); }
    std::chrono::microseconds elapsed() const;

    QJsonObject toJson(const PathMapping& store = {}) const;
    // Throws InvalidInputError when a value has the wrong type.
    static Job fromJson(const QJsonObject& map, const PathMapping& resolve = {});
};

} // namespace orvel
