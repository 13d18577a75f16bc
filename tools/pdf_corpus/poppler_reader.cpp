/*
 * Runs poppler's command-line tools as child processes and turns their standard output into page
 * texts or a grey image. Both public calls build an argument list, hand it to one shared runner
 * and pass its failure on unchanged, so a result counts only when its failure is empty. The runner
 * draws on a single time budget that shrinks with each finished or killed run, so the order of
 * calls on one reader decides which get cut short.
 */
#include "poppler_reader.h"

#include <QElapsedTimer>
#include <QProcess>

#include <algorithm>

#include <sys/resource.h>

namespace pdf_corpus_ops {

namespace {

// A decompression bomb makes poppler allocate until the machine swaps; it
// fails at this instead, as a reader on a small machine would.
constexpr rlim_t memoryLimit = rlim_t(1) << 30;

} // namespace

PopplerReader::PopplerReader(int budgetSeconds)
    : _leftMs(qint64(budgetSeconds) * 1000)
{
}

PopplerReader::Ended PopplerReader::run(const QString& program, const QStringList& arguments, int seconds)
{
    const QString spent = QStringLiteral("poppler's time for this file is spent");
    if (_leftMs <= 0)
        return {{}, spent, true};
    // With a budget of 10 s, a first run that asks for 8 s and takes 6 leaves 4000 ms, so a second
    // asking for 8 s gets only those 4000.
    const qint64 limitMs = std::min(qint64(seconds) * 1000, _leftMs);
    QElapsedTimer clock;
    clock.start();
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    // This runs in the child between fork and exec, so the limit binds the tool and not this
    // process. Setting the hard limit as well keeps the tool from raising it again.
    process.setChildProcessModifier([] {
        const rlimit limit{memoryLimit, memoryLimit};
        setrlimit(RLIMIT_AS, &limit);
    });
    process.start(QIODevice::ReadOnly);
    if (!process.waitForStarted())
        return {{}, QStringLiteral("%1 does not start (%2)").arg(program, process.errorString())};
    const bool finished = process.waitForFinished(int(limitMs));
    if (!finished) {
        process.kill();
        // Wait again after the kill so that the child is gone before the QProcess is destroyed.
        process.waitForFinished();
    }
    // Time spent on a kill is charged too, so this can drop below zero; the test at the top
    // accepts that.
    _leftMs -= clock.elapsed();
    if (!finished) {
        // A limit shorter than the one asked for means the budget cut the run off, so the file is
        // not blamed.
        if (limitMs < qint64(seconds) * 1000)
            return {{}, spent, true};
        return {{}, QStringLiteral("%1 took longer than %2 s").arg(program).arg(seconds)};
    }
    if (process.exitStatus() != QProcess::NormalExit)
        return {{}, QStringLiteral("%1 crashed").arg(program)};
    const QString errors = QString::fromUtf8(process.readAllStandardError());
    // poppler's words when a page has more annotations than it reads (it
    // then reads none of the page, or stops at the limit).
    const bool capped = errors.contains(QLatin1String("annotations object (page"))
        || errors.contains(QLatin1String("Stopping processing annots"));
    if (process.exitCode() != 0) {
        const QStringList said = errors.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        return {{},
                QStringLiteral("%1 ended with %2%3")
                    .arg(program)
                    .arg(process.exitCode())
                    .arg(said.isEmpty() ? QString() : QStringLiteral(": ") + said.last().simplified()),
                false,
                capped};
    }
    return {process.readAllStandardOutput(), {}, false, capped};
}

PopplerReader::Text PopplerReader::text(const QString& file, int seconds, const QString& password, bool asOwner)
{
    QStringList arguments{QStringLiteral("-enc"), QStringLiteral("UTF-8")};
    // The test is for null, not empty, so an empty but non-null password is still passed on.
    if (!password.isNull())
        arguments << (asOwner ? QStringLiteral("-opw") : QStringLiteral("-upw")) << password;
    arguments << file << QStringLiteral("-");
    Ended ended = run(QStringLiteral("pdftotext"), arguments, seconds);
    if (!ended.failure.isEmpty())
        return {{}, ended.failure, ended.spent, ended.capped};
    // Each page ends with a form feed.
    QStringList pages = QString::fromUtf8(ended.out).split(QLatin1Char('\f'));
    // The split leaves a piece after the last form feed: "A\fB\f" gives A, B and an empty string.
    // Empty output gives one empty piece, hence no pages.
    pages.removeLast();
    for (QString& page : pages)
        page = page.simplified();
    return {pages, {}, false, ended.capped};
}

PopplerReader::Picture PopplerReader::render(const QString& file, int page, int dpi, int seconds,
                                             const QString& password, bool annotations)
{
    // pdftoppm counts pages from 1, so page 0 becomes 1 for both -f and -l.
    const QString number = QString::number(page + 1);
    QStringList arguments{QStringLiteral("-gray"),
                          QStringLiteral("-r"),
                          QString::number(dpi),
                          QStringLiteral("-f"),
                          number,
                          QStringLiteral("-l"),
                          number,
                          QStringLiteral("-singlefile")};
    if (!password.isNull())
        arguments << QStringLiteral("-upw") << password;
    if (!annotations)
        arguments << QStringLiteral("-hide-annotations");
    arguments << file;
    Ended ended = run(QStringLiteral("pdftoppm"), arguments, seconds);
    if (!ended.failure.isEmpty())
        return {{}, ended.failure, ended.spent, ended.capped};
    QImage image;
    // An exit code of zero does not prove that a picture was written, so the data must also decode
    // as PGM, the format -gray produces.
    if (!image.loadFromData(ended.out, "PGM") || image.isNull())
        return {{}, QStringLiteral("pdftoppm drew no picture of page %1").arg(number)};
    return {image, {}, false, ended.capped};
}

} // namespace pdf_corpus_ops
