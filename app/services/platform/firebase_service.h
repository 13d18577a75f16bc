#pragma once
// The one adapter to the platform's crash collection, analytics and push
// messaging. No such service runs on this desktop: initialize leaves it
// inactive, so its collectors do nothing, recordError declines every record
// (the crash reporter then sends to the backend) and no push message ever
// arrives. The crash log and its keys are still kept in memory (newest last,
// bounded) for the job system and the open tool. Main thread only.
#include "services/jobs/crash_log.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <optional>

namespace orvel {

// The analytics side of crash collection: the crash log and its keys.
class FirebaseService : public CrashLog {
public:
    // Appends text to the crash log.
    void breadcrumb(const QString& text) override;
    // Sets every entry whose value is a text, a number or a boolean as a
    // custom crash key; others are skipped.
    void setKeys(const QVariantMap& keys) override;
    void setRunningJobs(int count) { setKeys({{QStringLiteral("running_jobs"), count}}); }

    // The open tool: the crash key "tool_id" and the breadcrumb "tool opened: "
    // with the tool's name; toolClosed puts back the value kept before the
    // tool opened ("none" when there was none).
    void toolOpened(const QString& name);
    void toolClosed(const std::optional<QString>& previous);
    // The crash key "tool_id" now, none when unset or "none".
    std::optional<QString> openToolName() const;

    // The platform side (analytics, crash collection, push messaging) is
    // never switched on in this build: initialize leaves the service
    // unavailable, so the operations below do nothing and recordError
    // declines every record.
    QCoro::Task<void> initialize() { co_return; }
    bool available() const { return false; }
    bool recordError(const QString&, const QString&, const QString&, bool) { return false; }
    void logEvent(const QString&) {}
    void setAppLocale(const QString&) {}
    // The last switch asked for, whether or not it could take effect.
    QCoro::Task<void> setCollection(bool enabled)
    {
        _collection = enabled;
        co_return;
    }
    std::optional<bool> collection() const { return _collection; }
    QCoro::Task<void> startMessaging() { co_return; }

    QStringList breadcrumbs() const { return _breadcrumbs; }
    QVariantMap keys() const { return _keys; }

private:
    QStringList _breadcrumbs;
    QVariantMap _keys;
    std::optional<bool> _collection;
};

} // namespace orvel
