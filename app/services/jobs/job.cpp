/*
 * Turns job records into their JSON history form and back, and names the job states. Reading
 * throws on a wrong type for the id, title, creation time, texts and path lists, but falls back
 * for the status and the start and finish times. Paths go through the caller's mapping in both
 * directions, so the stored form may differ from the one in use. Progress, owner, summary phrase
 * and input sizes are not written, so a restored job has their defaults.
 */
#include "services/jobs/job.h"

#include "core/checked_number.h"
#include "core/enum_names.h"
#include "core/invalid_input_error.h"

#include <QJsonArray>
#include <QJsonValue>

#include <stdexcept>

namespace orvel {

namespace {
// These names are stored in the history: after a rename, older entries would read as interrupted.
constexpr auto statusNames = enumNames<JobStatus>({
    {JobStatus::queued, "queued"}, {JobStatus::running, "running"}, {JobStatus::done, "done"},
    {JobStatus::failed, "failed"}, {JobStatus::cancelled, "cancelled"}, {JobStatus::interrupted, "interrupted"},
});

QJsonValue orNull(const std::optional<QString>& text)
{
    return text ? QJsonValue(*text) : QJsonValue(QJsonValue::Null);
}

QJsonValue orNull(const std::optional<QDateTime>& time)
{
    return time ? QJsonValue(time->toMSecsSinceEpoch()) : QJsonValue(QJsonValue::Null);
}

[[noreturn]] void wrongType(const char* key)
{
    throw InvalidInputError("job entry: wrong type for \"" + QString::fromUtf8(key) + "\"");
}

bool isInteger(const QJsonValue& v)
{
    if (!v.isDouble()) {
        return false;
    }
    return integerIfExact<qint64>(v.toDouble()).has_value();
}

// A missing key reads as undefined, which is no number, so absence throws just as a wrong type
// does.
qint64 requireInteger(const QJsonObject& map, const char* key)
{
    const QJsonValue v = map.value(QLatin1String(key));
    if (!isInteger(v)) {
        wrongType(key);
    }
    return v.toInteger();
}

// Missing and null both mean no value, matching the null that orNull writes.
std::optional<QString> optionalText(const QJsonObject& map, const char* key)
{
    const QJsonValue v = map.value(QLatin1String(key));
    if (v.isUndefined() || v.isNull()) {
        return std::nullopt;
    }
    if (!v.isString()) {
        wrongType(key);
    }
    return v.toString();
}

// Unlike optionalText, a wrong type gives no time instead of an exception.
std::optional<QDateTime> optionalTime(const QJsonObject& map, const char* key)
{
    const QJsonValue v = map.value(QLatin1String(key));
    if (!isInteger(v)) {
        return std::nullopt;
    }
    return QDateTime::fromMSecsSinceEpoch(v.toInteger());
}

// A missing key gives an empty list, but null throws, and a single element that is not text
// rejects the whole entry.
QStringList pathList(const QJsonObject& map, const char* key, const PathMapping& resolve)
{
    const QJsonValue v = map.value(QLatin1String(key));
    QStringList paths;
    if (v.isUndefined()) {
        return paths;
    }
    if (!v.isArray()) {
        wrongType(key);
    }
    for (const QJsonValue& element : v.toArray()) {
        if (!element.isString()) {
            wrongType(key);
        }
        // A stored path that resolves to nothing (it left its root) is dropped.
        const QString path = resolve ? resolve(element.toString()) : element.toString();
        if (!path.isEmpty()) {
            paths.append(path);
        }
    }
    return paths;
}

// A path that store maps to empty text is still written; pathList drops it on reading unless its
// own mapping turns it into something.
QJsonArray mapped(const QStringList& paths, const PathMapping& store)
{
    QJsonArray array;
    for (const QString& p : paths) {
        array.append(store ? store(p) : p);
    }
    return array;
}
} // namespace

QString jobStatusName(JobStatus status)
{
    return statusNames.toString(status);
}

QString toString(JobStatus status)
{
    return QStringLiteral("JobStatus.") + jobStatusName(status);
}

std::optional<JobStatus> jobStatusFromName(const QString& name)
{
    return statusNames.fromString(name);
}

// An unfinished job is measured up to now, so the result grows between calls. It follows the wall
// clock and can be negative if the clock was set back; formatElapsed shows that as 0:00.
std::chrono::microseconds Job::elapsed() const
{
    if (!startedAt) {
        return std::chrono::microseconds(0);
    }
    const QDateTime end = finishedAt.value_or(QDateTime::currentDateTime());
    return std::chrono::milliseconds(startedAt->msecsTo(end));
}

QJsonObject Job::toJson(const PathMapping& store) const
{
    QJsonObject json;
    json.insert(QStringLiteral("id"), id);
    json.insert(QStringLiteral("title"), title);
    json.insert(QStringLiteral("subtitle"), orNull(subtitle));
    json.insert(QStringLiteral("createdAt"), createdAt.toMSecsSinceEpoch());
    json.insert(QStringLiteral("notificationId"), notificationId);
    json.insert(QStringLiteral("status"), jobStatusName(status));
    json.insert(QStringLiteral("startedAt"), orNull(startedAt));
    json.insert(QStringLiteral("finishedAt"), orNull(finishedAt));
    json.insert(QStringLiteral("outputs"), mapped(outputs, store));
    // Left out when empty; pathList reads the missing key as an empty list.
    if (!partial.isEmpty()) {
        json.insert(QStringLiteral("partial"), mapped(partial, store));
    }
    json.insert(QStringLiteral("summary"), orNull(summary));
    json.insert(QStringLiteral("error"), orNull(error));
    // Kept so that a tool's job is named in the language on screen after a restart too.
    if (toolId) {
        json.insert(QStringLiteral("toolId"), toString(*toolId));
    }
    return json;
}

Job Job::fromJson(const QJsonObject& map, const PathMapping& resolve)
{
    Job job;
    job.id = requireInteger(map, "id");
    const QJsonValue title = map.value(QStringLiteral("title"));
    if (!title.isString()) {
        wrongType("title");
    }
    job.title = title.toString();
    job.createdAt = QDateTime::fromMSecsSinceEpoch(requireInteger(map, "createdAt"));
    job.subtitle = optionalText(map, "subtitle");
    job.summary = optionalText(map, "summary");
    job.error = optionalText(map, "error");
    const QJsonValue notification = map.value(QStringLiteral("notificationId"));
    // Missing or null keeps the default 0; any other value that is not an integer throws.
    if (!notification.isUndefined() && !notification.isNull()) {
        if (!isInteger(notification)) {
            wrongType("notificationId");
        }
        job.notificationId = notification.toInteger();
    }
    const QJsonValue status = map.value(QStringLiteral("status"));
    // An unknown, missing or non-text status becomes interrupted. A stored "running" comes back as
    // running, so a caller that restores jobs after a restart still sees it as active.
    job.status = status.isString() ? jobStatusFromName(status.toString()).value_or(JobStatus::interrupted)
                                   : JobStatus::interrupted;
    job.startedAt = optionalTime(map, "startedAt");
    job.finishedAt = optionalTime(map, "finishedAt");
    job.outputs = pathList(map, "outputs", resolve);
    job.partial = pathList(map, "partial", resolve);
    if (const auto tool = optionalText(map, "toolId")) {
        job.toolId = toolIdFromString(*tool);
    }
    return job;
}

} // namespace orvel
