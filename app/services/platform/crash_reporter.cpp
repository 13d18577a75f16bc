#include "services/platform/crash_reporter.h"

#include "core/async_tasks.h"
#include "services/jobs/job_telemetry.h"
#include "services/platform/update_service.h"
#include "services/platform/usage_events.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <csignal>
#include <cstring>
#include <exception>

#include <execinfo.h>
#include <fcntl.h>
#include <unistd.h>

namespace orvel {

namespace {

constexpr int maxKeptReports = 200;
constexpr qint64 maxCrashFileBytes = 64 * 1024;
const QByteArray crashFileMark = QByteArrayLiteral("orvel-crash 1\n");

// Everything the signal handler touches is set up before any signal: it may
// not allocate, lock or call anything that is not async-signal-safe.
namespace crash_signal {

char filePath[4096];
// The text of an exception nobody caught, put here by the terminate handler.
char message[1024];
size_t messageLength = 0;
void* frames[64];
alignas(16) char alternateStack[64 * 1024];
std::terminate_handler previousTerminate = nullptr;
volatile sig_atomic_t handling = 0;
const int fatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP};

void writeAll(int fd, const char* text, size_t length)
{
    while (length > 0) {
        const ssize_t written = ::write(fd, text, length);
        if (written <= 0) {
            return;
        }
        text += written;
        length -= size_t(written);
    }
}

void writeText(int fd, const char* text)
{
    writeAll(fd, text, std::strlen(text));
}

void writeNumber(int fd, int value)
{
    char digits[16];
    int at = int(sizeof digits);
    unsigned magnitude = value < 0 ? 0u - unsigned(value) : unsigned(value);
    do {
        digits[--at] = char('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude > 0 && at > 1);
    if (value < 0) {
        digits[--at] = '-';
    }
    writeAll(fd, digits + at, sizeof digits - size_t(at));
}

const char* signalName(int signal)
{
    switch (signal) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGFPE: return "SIGFPE";
    case SIGILL: return "SIGILL";
    case SIGABRT: return "SIGABRT";
    case SIGTRAP: return "SIGTRAP";
    default: return "signal";
    }
}

void onFatalSignal(int signal)
{
    if (!handling && filePath[0] != '\0') {
        handling = 1;
        // Made new in place of whatever is there: a link planted at the name
        // goes, and is never written through. Both calls are signal-safe.
        (void)::unlink(filePath);
        const int fd = ::open(filePath, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) {
            writeAll(fd, crashFileMark.constData(), size_t(crashFileMark.size()));
            writeText(fd, "signal ");
            writeNumber(fd, signal);
            writeText(fd, " ");
            writeText(fd, signalName(signal));
            writeText(fd, "\nmessage ");
            writeAll(fd, message, messageLength);
            writeText(fd, "\nstack\n");
            // Loaded at install, so this neither allocates nor loads a library now.
            const int count = ::backtrace(frames, int(sizeof frames / sizeof frames[0]));
            ::backtrace_symbols_fd(frames, count, fd);
            ::close(fd);
        }
    }
    // End as the process would have without us (a core, the parent's status).
    std::signal(signal, SIG_DFL);
    ::raise(signal);
}

void keepMessage(const char* text)
{
    size_t length = 0;
    while (text[length] != '\0' && length < sizeof message) {
        const char c = text[length];
        message[length] = c == '\n' || c == '\r' ? ' ' : c;
        ++length;
    }
    messageLength = length;
}

void onTerminate()
{
    // Not a signal context yet: the exception's type and text may be read.
    if (std::exception_ptr current = std::current_exception()) {
        try {
            std::rethrow_exception(current);
        } catch (const std::exception& error) {
            keepMessage(error.what());
        } catch (...) {
            keepMessage("an exception that is no std::exception");
        }
    }
    if (previousTerminate) {
        previousTerminate();
    }
    std::abort();
}

} // namespace crash_signal

QString reportErrorText(const QString& errorType, const QString& error)
{
    if (errorType.isEmpty() || errorType == QLatin1String("unknown") || error.startsWith(errorType)) {
        return error;
    }
    return errorType + QStringLiteral(": ") + error;
}

} // namespace

CrashReporter::CrashReporter(QString backendUrl, RecordError recordError, Consent consent)
    : _backendUrl(std::move(backendUrl)), _recordError(std::move(recordError)), _consent(std::move(consent))
{
}

QString CrashReporter::scrub(const QString& text)
{
    static const QRegularExpression email(QStringLiteral(R"([A-Za-z0-9._%+-]+@[A-Za-z0-9-]+(?:\.[A-Za-z0-9-]+)*\.[A-Za-z]{2,})"));
    // A frame of a backtrace names its object as the program was started:
    // "build/orvel(+0x1c)[0x5500]" when started by a relative path, which no
    // path rule below sees for want of a root. The whole object goes.
    static const QRegularExpression frameObject(
        QStringLiteral(R"(^((?:#\d+ +)?)[^\s(\[][^(\n]*[\\/][^(\n]*(?=\([^()\n]*\) ?\[0x[0-9A-Fa-f]+\]\r?$))"),
        QRegularExpression::MultilineOption);
    QString scrubbed = text;
    scrubbed.replace(frameObject, QStringLiteral("\\1<path>"));
    scrubbed.replace(email, QStringLiteral("<email>"));
    return scrubPathsAndNames(scrubbed);
}

QJsonObject CrashReporter::reportBody(const QString& error, const QString& stack, bool fatal)
{
    QJsonObject body{{QStringLiteral("platform"), QString::fromLatin1(telemetryPlatform)},
                     {QStringLiteral("appVersion"), QString::fromLatin1(appVersion)},
                     {QStringLiteral("error"), scrub(error)},
                     {QStringLiteral("stack"), scrub(stack)}};
    if (!fatal) {
        body.insert(QStringLiteral("fatal"), false);
    }
    return body;
}

void CrashReporter::report(const QString& errorType, const QString& error, const QString& stack, bool fatal)
{
    _reports.append(Report{errorType, error.left(errorChars), stack.left(stackChars), fatal});
    if (_reports.size() > maxKeptReports) {
        _reports.removeFirst();
    }
    if (_recordError && _recordError(errorType, error, stack, fatal)) {
        return;
    }
    if (_backendUrl.isEmpty() || !_consent) {
        return;
    }
    if (_sentKeys.size() >= (fatal ? fatalLimit : nonFatalLimit)) {
        return;
    }
    const QString errorText = reportErrorText(errorType, error).left(errorChars);
    const QString stackText = stack.left(stackChars);
    const QString key = errorText + QLatin1Char('|') + stackText.left(keyStackChars);
    if (_sentKeys.contains(key)) {
        return;
    }
    // Taken even when consent is missing now: a report is tried once per run.
    _sentKeys.insert(key);
    unawaited(send(_backendUrl, _consent, reportBody(errorText, stackText, fatal), _running),
              QStringLiteral("CrashReporter.send"));
}

QCoro::Task<void> CrashReporter::send(QString base, Consent consent, QJsonObject body, std::shared_ptr<int> running)
{
    ++*running;
    try {
        auto asking = consent();
        const bool allowed = co_await asking;
        if (allowed) {
            auto posting = postAnonymous(base, QStringLiteral("/crashes"), body);
            co_await posting;
        }
    } catch (...) {
        // reports never fail their caller
    }
    --*running;
}

void CrashReporter::installCrashHandler(const QString& crashFile)
{
    const QByteArray path = QFile::encodeName(QFileInfo(crashFile).absoluteFilePath());
    if (path.size() >= qsizetype(sizeof crash_signal::filePath)) {
        return;
    }
    QDir().mkpath(QFileInfo(crashFile).absolutePath());
    std::memset(crash_signal::filePath, 0, sizeof crash_signal::filePath);
    std::memcpy(crash_signal::filePath, path.constData(), size_t(path.size()));
    static bool installed = false;
    if (installed) {
        return;
    }
    installed = true;
    // The first backtrace loads the unwinder; later ones in the handler then allocate nothing.
    void* warmUp[2];
    ::backtrace(warmUp, 2);
    stack_t alternate{};
    alternate.ss_sp = crash_signal::alternateStack;
    alternate.ss_size = sizeof crash_signal::alternateStack;
    ::sigaltstack(&alternate, nullptr);
    struct sigaction action {};
    action.sa_handler = crash_signal::onFatalSignal;
    sigemptyset(&action.sa_mask);
    // On its own stack, so that a stack overflow can still be written down.
    action.sa_flags = SA_ONSTACK | SA_RESETHAND;
    for (const int signal : crash_signal::fatalSignals) {
        ::sigaction(signal, &action, nullptr);
    }
    crash_signal::previousTerminate = std::set_terminate(crash_signal::onTerminate);
}

std::optional<std::pair<QString, QString>> CrashReporter::readCrashFile(const QByteArray& content)
{
    if (!content.startsWith(crashFileMark)) {
        return std::nullopt;
    }
    const QString text = QString::fromUtf8(content.mid(crashFileMark.size()));
    static const QRegularExpression shape(
        QStringLiteral(R"(^signal (\d+) ([A-Z]+)\nmessage ([^\n]*)\nstack\n(.*)$)"),
        QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch match = shape.match(text);
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    QString error = QStringLiteral("Orvel ended on signal %1 (%2)").arg(match.captured(1), match.captured(2));
    if (!match.captured(3).isEmpty()) {
        error += QStringLiteral(": uncaught exception: ") + match.captured(3);
    }
    return std::make_pair(error, match.captured(4));
}

QCoro::Task<bool> CrashReporter::sendPendingCrash(QString crashFile)
{
    QFile file(crashFile);
    if (!file.exists() || _backendUrl.isEmpty() || !_consent) {
        co_return false;
    }
    auto asking = _consent();
    const bool allowed = co_await asking;
    if (!allowed) {
        co_return false;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        co_return false;
    }
    const QByteArray content = file.read(maxCrashFileBytes);
    file.close();
    // Removed before the post: a report that cannot go out is not tried again and again.
    QFile::remove(crashFile);
    const auto parsed = readCrashFile(content);
    if (!parsed) {
        co_return false;
    }
    const QString error = parsed->first.left(errorChars);
    const QString stack = parsed->second.left(stackChars);
    _sentKeys.insert(error + QLatin1Char('|') + stack.left(keyStackChars));
    auto posting = postAnonymous(_backendUrl, QStringLiteral("/crashes"), reportBody(error, stack, true));
    co_await posting;
    co_return true;
}

} // namespace orvel
