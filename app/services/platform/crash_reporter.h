#pragma once
// Reports of errors nothing handled, to the maker's backend ("/crashes"),
// anonymous and only with the user's consent. Each distinct error goes out
// once per run, three at most (fatal ones up to five in all), with its error
// and stack text cut to 2,000 and 20,000 characters and scrubbed of paths,
// file names, e-mail addresses and the user's name. Every report is also
// kept in memory (newest last, bounded) for the diagnostics and tests.
//
// A crash of the process itself (a fatal signal, an exception nobody
// catches) is written by a signal handler to a small file in the private
// folder, with preallocated memory and write(2) only; the next start sends
// it once telemetry is allowed. Main thread only, except the handler.
#include "services/jobs/failure_reports.h"
#include "services/platform/firebase_service.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace orvel {

class CrashReporter : public FailureReports {
public:
    struct Report {
        QString errorType;
        QString error;
        QString stack;
        bool fatal = false;
    };
    // Answers true when the platform's own crash collection took the report.
    using RecordError =
        std::function<bool(const QString& errorType, const QString& error, const QString& stack, bool fatal)>;
    // Whether telemetry is allowed now.
    using Consent = std::function<QCoro::Task<bool>()>;

    static constexpr int errorChars = 2000;
    static constexpr int stackChars = 20000;
    static constexpr int keyStackChars = 300;
    static constexpr int nonFatalLimit = 3;
    static constexpr int fatalLimit = 5;

    // Keeps reports in memory only.
    CrashReporter() = default;
    CrashReporter(QString backendUrl, RecordError recordError, Consent consent);

    // error: the error's text form; errorType: its type name.
    void report(const QString& errorType, const QString& error, const QString& stack, bool fatal = false) override;

    QList<Report> reports() const { return _reports; }
    // Uploads started and not yet ended.
    int uploadsRunning() const { return *_running; }

    // Paths (spaces included), "file:" addresses, file names, e-mail
    // addresses and the user's name replaced by placeholders; so is the
    // object a backtrace's frame names, however the program was started.
    static QString scrub(const QString& text);
    static QJsonObject reportBody(const QString& error, const QString& stack, bool fatal);

    // From now on a fatal signal or an uncaught exception writes a minimal
    // report to crashFile (replacing an older one) before the process ends
    // as it would have. A later call moves the file.
    static void installCrashHandler(const QString& crashFile);
    // The report a crashed run left in crashFile: sent as fatal and removed
    // when telemetry is allowed, else kept for a later start. True when sent.
    QCoro::Task<bool> sendPendingCrash(QString crashFile);
    // What a crash file holds as the error and the stack of its report.
    static std::optional<std::pair<QString, QString>> readCrashFile(const QByteArray& content);

private:
    static QCoro::Task<void> send(QString base, Consent consent, QJsonObject body, std::shared_ptr<int> running);

    QString _backendUrl;
    RecordError _recordError;
    Consent _consent;
    QSet<QString> _sentKeys;
    QList<Report> _reports;
    std::shared_ptr<int> _running = std::make_shared<int>(0);
};

} // namespace orvel
