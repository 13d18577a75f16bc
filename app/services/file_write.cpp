/*
 * Holds what writers need around a file: replacing its content on a worker thread, deleting it
 * without complaint, and building names for it. The worker hands its failure back as a value, and
 * the coroutine turns it into an exception. The naming functions work on strings alone and are
 * independent of the writing, so a caller that wants a derived name cleaned has to pass it through
 * the cleaning itself.
 */
#include "services/file_write.h"

#include "core/preference_store.h"
#include "services/jobs/job_context.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoroFuture>

namespace orvel {

namespace {
struct WriteOutcome {
    bool ok = false;
    QString error;
};

// Takes its arguments by value, so the worker has its own handles on them whatever the caller does
// meanwhile.
WriteOutcome writeOnWorker(QString target, QByteArray bytes)
{
    WriteOutcome outcome;
    outcome.ok = replaceFileAtomically(target, bytes, &outcome.error);
    return outcome;
}

// Characters that cannot stand in a file name on any desktop system.
bool isForbidden(QChar c)
{
    return c.unicode() < 0x20 || c == u'\\' || c == u'/' || c == u':' || c == u'*' || c == u'?' || c == u'"' ||
           c == u'<' || c == u'>' || c == u'|';
}

bool isWindowsDeviceName(const QString& base)
{
    static const QRegularExpression device(QStringLiteral("^(CON|PRN|AUX|NUL|COM[0-9]|LPT[0-9])$"),
                                           QRegularExpression::CaseInsensitiveOption);
    return device.match(base.trimmed()).hasMatch();
}

// Limits in UTF-16 units; the extension's does not count its dot.
constexpr int maxBase = 80;
constexpr int maxExtension = 20;
} // namespace

QCoro::Task<QString> writeBytesAtomic(QString target, QByteArray bytes)
{
    if (bytes.isEmpty()) {
        throw FileSystemError(FileSystemErrorKind::general, QString(), QStringLiteral("Nothing to write"));
    }
    auto outcome = co_await inJobScope(QtConcurrent::run(writeOnWorker, target, bytes));
    if (!outcome.ok) {
        throw FileSystemError(FileSystemErrorKind::general, target, outcome.error);
    }
    co_return target;
}

void deleteQuietlyNow(const QString& file)
{
    if (file.isEmpty()) {
        return;
    }
    QFileInfo info(file);
    // exists() follows a link and is false when its target is gone, so the second test catches a
    // dangling link. The result of the removal is ignored.
    if (info.exists() || info.isSymLink()) {
        QFile::remove(file);
    }
}

QCoro::Task<void> deleteQuietly(QString file)
{
    // The deletion runs on the calling thread; nothing here suspends.
    deleteQuietlyNow(file);
    co_return;
}

// The order matters: trailing dots go before the extension is split off, and the device name check
// sees the final base. For example, ".Report:1.PDF." becomes ".Report_1.PDF", is split into
// ".Report_1" and ".pdf", and ends as "Report_1.pdf". A name with nothing left, such as "...",
// becomes "document".
QString sanitizeFileName(const QString& name)
{
    QString cleaned = name;
    for (QChar& c : cleaned) {
        if (isForbidden(c)) {
            c = u'_';
        }
    }
    // Trailing dots and spaces vanish on some file systems and would make
    // "name." and "name" clash.
    while (!cleaned.isEmpty() && (cleaned.back() == u'.' || cleaned.back().isSpace())) {
        cleaned.chop(1);
    }
    // A dot in first place starts no extension, so ".profile" is all base and ends as "profile".
    const qsizetype dot = cleaned.lastIndexOf(u'.');
    QString base = dot > 0 ? cleaned.left(dot) : cleaned;
    QString extension = dot > 0 ? cleaned.mid(dot).toLower() : QString();
    if (extension.size() > 1 + maxExtension) {
        // Too long to be a real extension: keep it in the base, where it is cut.
        base = cleaned;
        extension.clear();
    }
    // A leading dot would hide the file (the library skips dot-files); "."
    // and ".." would name a folder instead of a file.
    base = base.trimmed();
    while (base.startsWith(u'.')) {
        base = base.mid(1).trimmed();
    }
    while (!base.isEmpty() && (base.back() == u'.' || base.back().isSpace())) {
        base.chop(1);
    }
    if (base.isEmpty()) {
        base = QStringLiteral("document");
    }
    // The cut can leave a space or dot at the new end, so the end is cleaned again.
    if (base.size() > maxBase) {
        base = base.left(maxBase).trimmed();
        while (!base.isEmpty() && base.back() == u'.') {
            base.chop(1);
        }
        if (base.isEmpty()) {
            base = QStringLiteral("document");
        }
    }
    // The part before the first dot is checked too: "con.tar.gz" has the base "con.tar" and
    // becomes "_con.tar.gz".
    if (isWindowsDeviceName(base) || isWindowsDeviceName(base.section(u'.', 0, 0))) {
        base.prepend(u'_');
    }
    return base + extension;
}

// Only the last extension is replaced: "scan.v2.pdf" with "small" and "pdf" gives
// "scan.v2-small.pdf". The folder is not part of the result.
QString derivedName(const QString& inputPath, const QString& suffix, const QString& extension)
{
    const QString base = QFileInfo(inputPath).completeBaseName();
    const QString ext = extension.startsWith(u'.') ? extension : QStringLiteral(".") + extension;
    return base + QStringLiteral("-") + suffix + ext;
}

} // namespace orvel
