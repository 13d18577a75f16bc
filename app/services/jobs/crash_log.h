#pragma once
// The crash log as the job system writes it: breadcrumbs and custom crash
// keys. The application's crash collection implements it. Main thread only.
#include <QString>
#include <QVariantMap>

namespace orvel {

class CrashLog {
public:
    virtual ~CrashLog() = default;

    // Appends text to the crash log.
    virtual void breadcrumb(const QString& text) = 0;
    // Sets the entries of keys as custom crash keys.
    virtual void setKeys(const QVariantMap& keys) = 0;
};

} // namespace orvel
