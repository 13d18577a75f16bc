// The stream of rendered pages and the export of every page, over the real
// engine: what the stream gives, what it holds and lets go, and how it ends
// on a cancellation, a locked file and a page that cannot be drawn.
#include "services/pdf/pdf_render.h"

#include "pdf_job_fixture.h"
#include "services/pdf/mentions_password.h"
#include "services/pdf/pdf_reader.h"
#include "support/damaged_pdf_shapes.h"
#include "support/numbered_pdf.h"

#include <QImage>

#include <gtest/gtest.h>

namespace orvel {
namespace {

using testing::lockedCopyTask;
using testing::runTask;
using testing::waitUntil;
using testing::writeFileBytes;

// Listens to stream: every image, until goOn (given the count so far) says
// to stop; the stream is dropped then.
JobTask<QList<QByteArray>> listenToPages(QCoro::AsyncGenerator<QByteArray> stream, std::function<bool(int)> goOn = {})
{
    QList<QByteArray> images;
    auto starting = stream.begin();
    auto it = co_await starting;
    while (it != stream.end()) {
        images.append(*it);
        const bool more = !goOn || goOn(int(images.size()));
        if (!more) {
            break;
        }
        auto advancing = ++it;
        co_await advancing;
    }
    co_return images;
}

QImage decodedPage(const QByteArray& png)
{
    return QImage::fromData(png, "PNG").convertToFormat(QImage::Format_RGB32);
}

class PdfRenderTest : public testing::PdfJobTest {
protected:
    QString numbered(const QString& name, int pages)
    {
        const QString file = path(name);
        writeFileBytes(file, testing::numberedPdf(pages));
        return file;
    }

    QStringList libraryPngs() const
    {
        QStringList out;
        QDirIterator it(storage->libraryRoot(), QStringList{QStringLiteral("*.png")}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            out.append(it.next());
        }
        return out;
    }

    // The stream asked for in job and listened to, as a job's work is.
    QList<QByteArray> listenIn(JobContext job, const QString& input, std::function<bool(int)> goOn = {})
    {
        JobTask<QList<QByteArray>> listening =
            listenToPages(service->renderPages(input, 200, sheaf::PdfPagesAll{}, {}, job), goOn);
        return runTask(std::move(listening));
    }

    static std::shared_ptr<JobState> newScope() { return std::make_shared<JobState>(std::make_shared<CancelToken>()); }
    static JobContext jobOf(std::shared_ptr<JobState> scope) { return JobContext(std::move(scope), {}); }
};

// The selected pages in page order, each as renderPage draws it, within the
// bounds; the page count reaches onOpened once, before the first image.
TEST_F(PdfRenderTest, TheStreamGivesTheSelectedPagesInOrder)
{
    const QString input = numbered(QStringLiteral("five.pdf"), 5);
    struct Case {
        sheaf::PdfPages pages;
        QList<int> expected;
    };
    const QList<Case> cases{
        {sheaf::PdfPagesAll{}, {0, 1, 2, 3, 4}},
        {sheaf::PdfPagesSingle{3}, {3}},
        {sheaf::PdfPagesRange{1, 4}, {1, 2, 3}},
    };
    for (const Case& c : cases) {
        QList<int> opened;
        QList<QByteArray> images;
        const std::function<void(int)> onOpened = [&](int count) {
            opened.append(count);
            EXPECT_TRUE(images.isEmpty());
        };
        images = runTask(listenToPages(service->renderPages(input, 150, c.pages, onOpened), [&](int) { return true; }));
        EXPECT_EQ(opened, QList<int>{5});
        ASSERT_EQ(images.size(), c.expected.size()) << sheaf::toString(c.pages).toStdString();
        for (qsizetype i = 0; i < images.size(); ++i) {
            const QImage image = decodedPage(images.at(i));
            EXPECT_LE(image.width(), 150);
            EXPECT_LE(image.height(), renderHeightFor(150));
            const auto single = runTask(service->renderPage(input, c.expected.at(i), 150));
            ASSERT_TRUE(single);
            EXPECT_EQ(image, decodedPage(*single)) << "page " << c.expected.at(i);
        }
    }
}

// The readable copy of a file with a mended page tree is a scratch file: it
// goes when the stream ends, and when its listener drops it after one page.
TEST_F(PdfRenderTest, TheStreamLetsGoOfItsCopyWhenItEndsOrIsDropped)
{
    const QString input = path(QStringLiteral("kids.pdf"));
    writeFileBytes(input, testing::indirectKidsPdf());
    EXPECT_EQ(runTask(listenToPages(service->renderPages(input, 120))).size(), 2);
    EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(' ').toStdString();

    int opened = 0;
    const auto first = runTask(listenToPages(
        service->renderPages(input, 120, sheaf::PdfPagesAll{}, [&](int) { ++opened; }), [](int) { return false; }));
    EXPECT_EQ(first.size(), 1);
    EXPECT_EQ(opened, 1);
    ASSERT_TRUE(waitUntil([&] { return leftovers().isEmpty(); }, 30000)) << leftovers().join(' ').toStdString();

    // Asked for and never listened to: nothing is opened or copied.
    {
        auto unheard = service->renderPages(input, 120, sheaf::PdfPagesAll{}, [&](int) { ++opened; });
        EXPECT_EQ(runTask(listenToPages(service->renderPages(input, 120))).size(), 2);
    }
    EXPECT_EQ(opened, 1);
}

// A cancelled job ends the stream before the next page; a locked file ends it
// with the engine's password error unless the job holds the password, and a
// wrong one fails the same way; a page that cannot be drawn ends it after the
// pages before it. Nothing stays behind in any case.
TEST_F(PdfRenderTest, CancellationAndErrorsEndTheStream)
{
    const QString input = numbered(QStringLiteral("three.pdf"), 3);
    auto scope = newScope();
    QList<QByteArray> seen;
    EXPECT_THROW(listenIn(jobOf(scope), input,
                          [&](int n) {
                              scope->token->cancel();
                              seen.resize(n);
                              return true;
                          }),
                 JobCancelled);
    EXPECT_EQ(seen.size(), 1);

    const QString locked = path(QStringLiteral("locked.pdf"));
    runTask(lockedCopyTask(input, locked));
    bool opened = false;
    try {
        runTask(listenToPages(service->renderPages(locked, 120, sheaf::PdfPagesAll{}, [&](int) { opened = true; })));
        ADD_FAILURE() << "a locked file rendered";
    } catch (const sheaf::PdfEngineError& error) {
        EXPECT_TRUE(mentionsPassword(error)) << error.what();
    }
    EXPECT_FALSE(opened);
    const JobContext right = jobOf(newScope()).withPasswords({{locked, QStringLiteral("user-secret")}});
    EXPECT_EQ(listenIn(right, locked).size(), 3);
    const JobContext wrong = jobOf(newScope()).withPasswords({{locked, QStringLiteral("not-it")}});
    try {
        listenIn(wrong, locked);
        ADD_FAILURE() << "a wrong password rendered";
    } catch (const std::exception& error) {
        EXPECT_TRUE(mentionsPassword(error)) << error.what();
    }

    const QString damaged = path(QStringLiteral("damaged.pdf"));
    writeFileBytes(damaged, testing::undecodableImageLastPagePdf());
    QList<QByteArray> before;
    EXPECT_THROW(runTask(listenToPages(service->renderPages(damaged, 120),
                                       [&](int n) {
                                           before.resize(n);
                                           return true;
                                       })),
                 sheaf::PdfEngineError);
    EXPECT_EQ(before.size(), 1);
    ASSERT_TRUE(waitUntil([&] { return leftovers().isEmpty(); }, 30000)) << leftovers().join(' ').toStdString();
}

// The export reads the pages through the stream: a page that cannot be drawn
// or a cancellation part-way leaves no image in the library.
TEST_F(PdfRenderTest, PdfToImagesLeavesNothingWhenItStopsPartWay)
{
    const QString damaged = path(QStringLiteral("damaged.pdf"));
    writeFileBytes(damaged, testing::undecodableImageLastPagePdf());
    QList<JobProgress> progress;
    EXPECT_THROW(job<QStringList>([&](JobContext context) {
                     return service->pdfToImages(
                         damaged, [&](JobProgress p) { progress.append(p); }, context);
                 }),
                 sheaf::PdfEngineError);
    ASSERT_GE(progress.size(), 2); // the count, then the first page written
    EXPECT_EQ(progress.at(0), (JobProgress{0, 2, std::nullopt, JobStep::page}));
    EXPECT_TRUE(libraryPngs().isEmpty()) << libraryPngs().join(' ').toStdString();

    const QString input = numbered(QStringLiteral("four.pdf"), 4);
    auto scope = newScope();
    JobTask<QStringList> exporting = service->pdfToImages(
        input,
        [&](JobProgress p) {
            if (p.done == 2) {
                scope->token->cancel();
            }
        },
        jobOf(scope));
    EXPECT_THROW(runTask(std::move(exporting)), JobCancelled);
    EXPECT_TRUE(libraryPngs().isEmpty()) << libraryPngs().join(' ').toStdString();
    EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(' ').toStdString();
}

} // namespace
} // namespace orvel
