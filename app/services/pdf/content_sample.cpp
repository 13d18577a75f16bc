/*
 * Checks that a processed PDF still looks like its input by comparing a few small page renders.
 * ContentSample::of reduces sampled input pages to mean colour and contrast, and check later
 * renders the same page indexes of another file and throws ContentMismatch when one is blank or
 * has changed colour. Both go through render, which hands each page to a callback; its strict flag
 * decides whether a page failure is tolerated or thrown. The sample carries the state between
 * them: its stats, unusable flag and kept failure decide whether check compares, returns at once
 * or fails.
 */
#include "services/pdf/content_sample.h"

#include "core/async_tasks.h"
#include "services/jobs/describe_error.h"
#include "services/jobs/job_context.h"
#include "services/pdf/mentions_password.h"
#include "services/pdf/pdf_service.h"

#include "sheaf/io/file_source.h"
#include "sheaf/ops/pdf.h"

#include <QDebug>
#include <QFileInfo>
#include <QImage>

#include <cmath>

namespace orvel {

namespace {

// Applies to each page separately, not to the whole sample.
constexpr auto renderLimit = std::chrono::seconds(20);

JobTask<std::optional<sheaf::RenderedPage>> firstPage(std::shared_ptr<sheaf::PdfDoc> doc, int page)
{
    // Bare RGB rows: the measure needs only the pixels, not a PNG to decode.
    auto pages = doc->render(sheaf::PdfPagesSingle{page}, sheaf::PdfRenderSize{200, 400, true});
    auto it = co_await pages.begin();
    if (it == pages.end()) {
        co_return std::nullopt;
    }
    co_return *it;
}

// Needs a non-empty image with three bytes per pixel in red, green, blue order, since it divides
// by the pixel count. Contrast is the standard deviation of the brightness: a half black, half
// white page has mean 127.5 and contrast 127.5, a uniform page 0.
PageStat measured(const QImage& image)
{
    const double n = double(image.width()) * image.height();
    double r = 0, g = 0, b = 0, l = 0, l2 = 0;
    for (int y = 0; y < image.height(); ++y) {
        const uchar* row = image.constScanLine(y);
        for (int x = 0; x < image.width(); ++x) {
            const double pr = row[3 * x], pg = row[3 * x + 1], pb = row[3 * x + 2];
            const double lum = 0.299 * pr + 0.587 * pg + 0.114 * pb;
            r += pr;
            g += pg;
            b += pb;
            l += lum;
            l2 += lum * lum;
        }
    }
    // Rounding can push the variance of a uniform page slightly below zero, and the square root
    // would then be NaN.
    const double variance = std::max(0.0, l2 / n - (l / n) * (l / n));
    return PageStat{r / n, g / n, b / n, std::sqrt(variance)};
}

} // namespace

std::optional<PageStat> PageStat::of(const QByteArray& png)
{
    QImage image;
    if (!image.loadFromData(png) || image.width() * image.height() == 0) {
        return std::nullopt;
    }
    return measured(image.convertToFormat(QImage::Format_RGB888));
}

std::optional<PageStat> PageStat::ofRgb(int width, int height, const QByteArray& rows)
{
    // Widening to qsizetype before multiplying keeps a large size from overflowing int. Surplus
    // bytes are accepted, missing ones are not.
    if (width <= 0 || height <= 0 || rows.size() < qsizetype(width) * height * 3) {
        return std::nullopt;
    }
    // The image borrows the bytes of rows, which must stay alive until measured returns. The
    // explicit stride matters because QImage otherwise assumes rows padded to four bytes: at width
    // 201 it would step 604 bytes instead of 603.
    const QImage image(reinterpret_cast<const uchar*>(rows.constData()), width, height, width * 3,
                       QImage::Format_RGB888);
    return measured(image);
}

double PageStat::colorShift(const PageStat& other) const
{
    // Takes the largest change of a single channel, not a sum: 200,200,200 against 200,140,190
    // gives 60.
    return std::max({std::abs(meanRed - other.meanRed), std::abs(meanGreen - other.meanGreen),
                     std::abs(meanBlue - other.meanBlue)});
}

QString PageStat::toString() const
{
    return QStringLiteral("mean %1,%2,%3 contrast %4")
        .arg(qRound(meanRed))
        .arg(qRound(meanGreen))
        .arg(qRound(meanBlue))
        .arg(contrast, 0, 'f', 1);
}

QList<int> ContentSample::indexes(int pageCount)
{
    QList<int> out;
    if (pageCount <= 6) {
        for (int i = 0; i < pageCount; ++i) {
            out.append(i);
        }
        return out;
    }
    for (int i = 0; i <= 5; ++i) {
        // Spreads six picks evenly, with the first and last page included: 8 pages give 0, 1, 3,
        // 4, 6 and 7.
        const int index = int(std::round(double(pageCount - 1) * i / 5.0));
        if (!out.contains(index)) {
            out.append(index);
        }
    }
    return out;
}

void ContentSample::compare(int index, const PageStat& was, const std::optional<PageStat>& now)
{
    const QString number = QString::number(index + 1);
    if (!now) {
        throw ContentMismatch(QStringLiteral("page ") + number + QStringLiteral(" did not render"));
    }
    const QString label =
        QStringLiteral("page %1 (was %2, now %3)").arg(number, was.toString(), now->toString());
    // A page that was already nearly flat is not judged. Otherwise contrast must stay at 3 or more
    // and at a fifth of the old value or more: from 40 the limit is 8, from 12 the 3 applies
    // because a fifth is only 2.4.
    if (was.contrast >= 10 && (now->contrast < 3 || now->contrast < 0.2 * was.contrast)) {
        throw ContentMismatch(label + QStringLiteral(" is blank"));
    }
    if (was.colorShift(*now) > 50) {
        throw ContentMismatch(label + QStringLiteral(" changed colour"));
    }
}

// Returns true when a password error stopped the work, in either mode. The session and document
// passed in opened are disposed of here as well, so the caller must not use them afterwards.
JobTask<bool> ContentSample::render(QString file, QList<int> indexes, OnPage onPage, bool strict,
                                    std::shared_ptr<std::exception_ptr> pageFailure, Opened opened,
                                    std::optional<int> pageCount, JobContext job)
{
    auto pdf = opened.pdf ? opened.pdf : PdfOutputFrame::session(job);
    std::shared_ptr<sheaf::PdfDoc> doc = opened.doc;
    bool password = false;
    bool timedOut = false;
    // Held until both disposals are done, because a coroutine cannot co_await inside a catch
    // handler.
    std::exception_ptr failure;
    try {
        try {
            if (!doc) {
                const auto source = std::make_shared<sheaf::FileSource>(
                    file,
                    QFileInfo(file).size()); // outside the co_await: GCC 12 frees its temporaries twice on a throw
                doc = co_await pdf->open(source);
            }
            if (strict && pageCount && doc->pageCount() != *pageCount) {
                throw ContentMismatch(
                    QStringLiteral("the file has %1 pages instead of %2").arg(doc->pageCount()).arg(*pageCount));
            }
            for (int index : indexes) {
                std::optional<PageStat> stat;
                bool stop = false;
                try {
                    auto page = co_await withTimeout(firstPage(doc, index), renderLimit, QStringLiteral("sample render"));
                    if (page) {
                        stat = PageStat::ofRgb(page->width, page->height, page->data);
                    }
                } catch (const TimeoutError&) {
                    if (strict) {
                        timedOut = true;
                        throw ContentMismatch(
                            QStringLiteral("page %1 took over %2s to render").arg(index + 1).arg(20));
                    }
                    // Without strict, a slow page is reported without figures and ends the loop,
                    // so pages measured earlier still count.
                    timedOut = true;
                    stop = true;
                } catch (const sheaf::PdfCancelled&) {
                    throw; // the job was cancelled: never a look problem
                } catch (const sheaf::PdfError& error) {
                    // Goes on to the outer PdfError handler, which turns it into the password
                    // result.
                    if (mentionsPassword(error)) {
                        throw;
                    }
                    const PdfFailure kind = pdfFailureOf(error);
                    // A later page's failure replaces an earlier one, so the last of these kinds
                    // is what the caller sees.
                    if (pageFailure && !strict && (kind == PdfFailure::overBudget || kind == PdfFailure::damaged)) {
                        *pageFailure = std::current_exception();
                    }
                    if (strict) {
                        throw ContentMismatch(QStringLiteral("page %1 failed to render: %2")
                                                  .arg(index + 1)
                                                  .arg(QString::fromUtf8(error.what())));
                    }
                }
                // Comes before the callback so that a cancelled job ends as cancelled and not as a
                // mismatch on a page without figures.
                job.checkCancelled();
                onPage(index, stat);
                if (stop) {
                    break;
                }
            }
        } catch (const sheaf::PdfCancelled&) {
            throw;
        } catch (const sheaf::PdfError& error) {
            // An open failure that is neither strict nor about a password is dropped here; the
            // caller notices it only because no page was reported.
            if (mentionsPassword(error)) {
                password = true;
            } else if (strict) {
                throw ContentMismatch(QStringLiteral("the file did not open: ") + QString::fromUtf8(error.what()));
            }
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (timedOut) {
        // The engine may still be busy with the page: do not wait for it.
        unawaited(PdfOutputFrame::disposeQuietly(doc), QStringLiteral("sample dispose"));
        unawaited(PdfOutputFrame::disposeQuietly(pdf), QStringLiteral("sample dispose"));
    } else {
        co_await PdfOutputFrame::disposeQuietly(doc);
        co_await PdfOutputFrame::disposeQuietly(pdf);
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
    co_return password;
}

JobTask<ContentSample> ContentSample::of(QString file, int pageCount, Opened opened, JobContext job)
{
    ContentSample sample;
    bool password = false;
    const auto pageFailure = std::make_shared<std::exception_ptr>();
    try {
        // Arguments that need converting stay out of the co_await expression:
        // GCC 12 destroys such temporaries twice.
        const OnPage onPage = [&sample](int index, std::optional<PageStat> stat) {
            // Pages without figures are left out, so check never compares them.
            if (stat) {
                sample.stats.emplace_back(index, *stat);
            }
        };
        const QList<int> sampled = indexes(pageCount);
        JobTask<bool> rendering = render(file, sampled, onPage, false, pageFailure, opened, std::nullopt, job);
        password = co_await std::move(rendering);
    } catch (const JobCancelled&) {
        throw; // ends the job at once instead of going on unsampled
    } catch (const sheaf::PdfCancelled&) {
        throw;
    } catch (const std::exception& error) {
        // A sampling failure does not stop the job here; figures gathered before it are kept.
        qDebug().noquote() << "Could not sample the input: " + QString::fromUtf8(error.what());
        password = false;
    }
    // One measured page is enough to make the sample usable. A password or a page count of zero
    // leaves it empty but not unusable, and check then passes without comparing.
    sample.unusable = sample.stats.empty() && !password && pageCount >= 1;
    if (sample.unusable) {
        sample.pageFailure = *pageFailure;
    }
    co_return sample;
}

JobTask<void> ContentSample::check(QString file, int passes, std::optional<int> pageCount, JobContext job) const
{
    // The kept engine error goes first because it says more than the general message below.
    if (unusable && pageFailure) {
        std::rethrow_exception(pageFailure);
    }
    if (unusable) {
        throw ContentMismatch(QStringLiteral("no page of the input could be rendered, so the result cannot be compared"));
    }
    if (stats.empty()) {
        co_return;
    }
    QList<int> measured;
    std::map<int, PageStat> byIndex;
    for (const auto& [index, stat] : stats) {
        measured.append(index);
        byIndex[index] = stat;
    }
    // The map is copied into the callback, and at() finds every index because the rendered pages
    // come from the same stats.
    const OnPage onPage = [byIndex](int index, std::optional<PageStat> now) { compare(index, byIndex.at(index), now); };
    // No more parts than pages, so none is empty; passes below 2 lead to the single render.
    const int parts = int(std::min<qsizetype>(passes, measured.size()));
    if (parts < 2) {
        const Opened none;
        JobTask<bool> rendering = render(file, measured, onPage, true, nullptr, none, pageCount, job);
        co_await std::move(rendering);
        co_return;
    }
    // All start at once (tasks run to their first wait); each is awaited,
    // so none outlives the file, and the first failure in page order wins.
    std::vector<JobTask<bool>> running;
    qsizetype from = 0;
    for (int k = 1; k <= parts; ++k) {
        // Integer division spreads the remainder: 5 pages in 3 parts end at 1, 3 and 5, giving 1,
        // 2 and 2 pages.
        const qsizetype to = measured.size() * k / parts;
        // The empty Opened makes each part open its own session and document, so no part disposes
        // of one another still uses.
        running.push_back(render(file, measured.mid(from, to - from), onPage, true, nullptr, {}, pageCount, job));
        from = to;
    }
    std::exception_ptr failure;
    for (JobTask<bool>& part : running) {
        try {
            co_await std::move(part);
        } catch (...) {
            if (!failure) {
                failure = std::current_exception();
            }
        }
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
}

} // namespace orvel
