#pragma once
// Crash reporting and crash-log facilities, as far as the job system uses
// them: breadcrumbs, custom crash keys and non-fatal error reports. This build
// keeps them in memory (newest last, bounded) for the diagnostics view and
// tests; forwarding to an analytics service or the backend plugs in here.
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

namespace orvel {

// The analytics side of crash collection: the crash log and its keys.
class FirebaseService {
public:
    virtual ~FirebaseService() = default;

    // Appends text to the crash log.
    virtual void breadcrumb(const QString& text);
    // Sets every entry whose value is a text, a number or a boolean as a
    // custom crash key; others are skipped.
    virtual void setKeys(const QVariantMap& keys);
    void setRunningJobs(int count) { setKeys({{QStringLiteral("running_jobs"), count}}); }

    QStringList breadcrumbs() const { return _breadcrumbs; }
    QVariantMap keys() const { return _keys; }

private:
    QStringList _breadcrumbs;
    QVariantMap _keys;
};

// Non-fatal and fatal error reports.
class CrashReporter {
public:
    struct Report {
        QString errorType;
        QString error;
        QString stack;
        bool fatal = false;
    };

    virtual ~CrashReporter() = default;

    // error: the error's text form; errorType: its type name.
    virtual void report(const QString& errorType, const QString& error, const QString& stack, bool fatal = false);

    QList<Report> reports() const { return _reports; }

private:
    QList<Report> _reports;
};

} // namespace orvel
