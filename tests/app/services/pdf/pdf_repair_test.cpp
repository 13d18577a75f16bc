/*
 * Checks the repair of damaged PDFs and the resizing of pages, from plain range and scale
 * arithmetic up to whole jobs run through the fixture's job manager. The job tests write an input
 * built in memory, run the service on it and read the result back by inspecting it, rendering it
 * or extracting its text. Repairs hash their input before and after, and the library and temporary
 * folders are searched for files that should be gone. The cancellation tests poll for that last
 * part, because a cancelled job reports back before its work has wound down.
 */
#include "pdf_job_fixture.h"

#include "core/current_l10n.h"
#include "l10n/app_localizations.h"
#include "services/io/file_write.h"
#include "services/pdf/pdf_output_frame.h"
#include "support/numbered_pdf.h"

#include <QCryptographicHash>
#include <QTimer>
#include <gtest/gtest.h>

namespace orvel {
namespace {

using testing::engineView;
using testing::readFileBytes;
using testing::runTask;
using testing::writeFileBytes;

// SHA-256 of the whole file as it is on disk at this moment; two of these taken around a job show
// whether any byte changed in between.
QByteArray hashOf(const QString& file) { return QCryptographicHash::hash(readFileBytes(file), QCryptographicHash::Sha256); }

// Both parameters are taken by value because this is a coroutine: its frame then owns the path and
// the bytes across the await, even after the caller's own copies are gone.
JobTask<void> writeBytes(QString target, QByteArray bytes) { co_await writeBytesAtomic(target, bytes); }

// Turns a writer that yields nothing into a task with a value, so that it can run as a job<bool>.
// The writer is held by value in the coroutine frame and so lives until its write has ended.
JobTask<bool> writeWith(PdfOutputFrame::FileWriter write, QString target)
{
    co_await write(target);
    co_return true;
}

class PdfRepairTest : public testing::PdfJobTest {
protected:
    // Runs the repair as a submitted job, so that it gets a real job context. The path is captured
    // by value, progress is ignored, and callers expect a failed repair to arrive here as an
    // exception.
    RepairResult repairAsJob(const QString& input)
    {
        return job<RepairResult>(
            [this, input](JobContext context) {
                return service->repair(
                    input, [](JobProgress) {}, context);
            },
            QStringLiteral("Repair"));
    }
};

TEST_F(PdfRepairTest, TidyRangeTrimsJunkAroundTheFile)
{
    const QByteArray pdf = testing::photoPdf(1, 1, 60, 80);
    // Cuts right behind the five characters of the last end marker, so no line end follows it and
    // the expected offsets below are exact.
    const QByteArray tail = pdf.left(pdf.lastIndexOf("%%EOF") + 5);
    const struct {
        const char* name;
        QByteArray bytes;
        // No range means there is nothing to copy out: the file is tidy, or its header lies too
        // deep, as behind 5000 spaces. Otherwise start is included and end is not. 300 junk bytes
        // in front give start 300; after the marker the first line end, two bytes here, is kept
        // and the further newline goes with the junk. addEof is set when the marker itself has to
        // be added.
        std::optional<ByteRange> range;
    } cases[] = {
        {"tidy", tail, std::nullopt},
        {"junk before", QByteArray(300, 'j') + tail, ByteRange{300, 300 + tail.size(), false}},
        {"junk after", tail + "\r\n\n" + QByteArray(2048, 'j'), ByteRange{0, tail.size() + 2, false}},
        {"no end marker", tail.left(tail.size() - 5), ByteRange{0, tail.size() - 5, true}},
        {"header too late", QByteArray(5000, ' ') + tail, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeFileBytes(path("t.pdf"), c.bytes);
        const auto range = PdfRepair::tidyRange(path("t.pdf"));
        // Presence is compared first and ends the test on a difference, so c.range can be
        // dereferenced in the branch below.
        ASSERT_EQ(range.has_value(), c.range.has_value());
        if (range) {
            EXPECT_EQ(range->start, c.range->start);
            EXPECT_EQ(range->end, c.range->end);
            EXPECT_EQ(range->addEof, c.range->addEof);
        }
    }
    // Works on what the last case left in t.pdf, which begins with 5000 spaces. Bytes 2 up to but
    // not including 6 are four spaces, and the last argument adds a newline, the end marker and a
    // closing newline. Moving another case to the end of the table would change this result.
    PdfRepair::copyRange(path("t.pdf"), path("copy.pdf"), 2, 6, true);
    EXPECT_EQ(readFileBytes(path("copy.pdf")), QByteArray("    \n%%EOF\n"));
}

TEST_F(PdfRepairTest, DamagedFilesAreRepairedAndTheOriginalIsNeverChanged)
{
    QByteArray good = testing::photoPdf(3, 4, 200, 280);
    QByteArray badXref = good;
    // The search text is 10 characters long, so this overwrites the first three digits of the
    // table's offset. The length stays the same, and only the pointer to the table is wrong.
    badXref.replace(badXref.lastIndexOf("startxref\n") + 10, 3, "999");
    // The newline in front keeps the search from matching inside "startxref". Cutting at this
    // index drops the table, the trailer and the end marker together.
    const qsizetype xrefAt = good.lastIndexOf("\nxref\n");
    QByteArray brokenTree = good;
    // The misspelt type has the same length, so the offsets in the cross-reference table still
    // hold and the page tree is the only damage.
    brokenTree.replace("/Type/Pages", "/Type/Papes");
    const struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"junk around", QByteArray(300, 'j') + good + QByteArray(2048, 'x')},
        {"broken cross-reference", badXref},
        {"truncated before its table", good.left(xrefAt)},
        {"broken page tree", brokenTree},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString input = path(QString::fromLatin1(c.name).replace(' ', '-') + ".pdf");
        writeFileBytes(input, c.bytes);
        const QByteArray before = hashOf(input);
        // Both outcomes are accepted, a repaired copy or the unrecoverable message, since how much
        // can be rescued depends on the damage. Exceptions of other types leave the loop and fail
        // the test.
        try {
            const RepairResult result = repairAsJob(input);
            EXPECT_TRUE(QFileInfo(result.file).fileName().endsWith(QLatin1String("-repaired.pdf")));
            EXPECT_GE(result.pages, 1);
            EXPECT_EQ(engineView(result.file).pageCount, result.pages);
            // Only a repair that did not fall back to pictures has to bring back the full number
            // of pages.
            if (!result.rasterized) {
                EXPECT_EQ(result.pages, result.total);
            }
        } catch (const AppException& error) {
            EXPECT_EQ(error.message(), currentL10n()->coreErrUnrecoverable());
        }
        // Stands after the try block so that it holds for a refused file as well as for a repaired
        // one.
        EXPECT_EQ(hashOf(input), before);
    }
    EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(' ').toStdString();
}

TEST_F(PdfRepairTest, HopelessFilesAreRefusedWithTheirText)
{
    const QString input = path("hopeless.pdf");
    // The header and the end marker are in place, so trimming has nothing to offer, and the 4000
    // characters between them hold no object to rebuild from.
    writeFileBytes(input, "%PDF-1.7\n" + QByteArray(4000, '#') + "\n%%EOF\n");
    const QByteArray before = hashOf(input);
    EXPECT_EQ(failureOf([&] { repairAsJob(input); }), currentL10n()->coreErrUnrecoverable());
    EXPECT_EQ(hashOf(input), before);
    EXPECT_TRUE(libraryPdfs().isEmpty()) << libraryPdfs().join(' ').toStdString();
    EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(' ').toStdString();
}

TEST_F(PdfRepairTest, ResizeFitsAndOrientation)
{
    const sheaf::PdfPageInfo a4{595.28, 841.89, 0};
    const auto letter = PdfRepair::resizeFit(a4, true, 612, 792);
    ASSERT_TRUE(letter);
    // The smaller of the two ratios wins, so the whole page fits: 612 / 595.28 is about 1.028 and
    // 792 / 841.89 about 0.941.
    EXPECT_NEAR(letter->scale, 792 / 841.89, 1e-9);
    EXPECT_EQ(letter->width, 612);
    const sheaf::PdfPageInfo landscape{841.89, 595.28, 0};
    EXPECT_FALSE(PdfRepair::resizeFit(landscape, true, 595.28, 841.89)); // turned to A4 landscape: already that size
    // With the flag off the target is not turned to match the page, so a landscape page has to
    // shrink to 595.28 / 841.89, about 0.707, to fit the portrait width.
    const auto portrait = PdfRepair::resizeFit(landscape, false, 595.28, 841.89);
    ASSERT_TRUE(portrait);
    EXPECT_NEAR(portrait->scale, 595.28 / 841.89, 1e-9);
    const sheaf::PdfPageInfo turned{841.89, 595.28, 90}; // displayed as A4 portrait
    // The size is compared as displayed, so the quarter turn swaps the sides first. The
    // differences of 0.22 and 0.39 points are small enough to count as the same size.
    EXPECT_FALSE(PdfRepair::resizeFit(turned, false, 595.5, 841.5));
    EXPECT_NEAR(PdfService::resizeSmallestScale({a4, a4}, 612, 792, true), 792 / 841.89, 1e-9);
    // A4 is 0.28 and 0.11 points away from 595 x 842, so no page needs scaling and the smallest
    // scale is exactly 1.
    EXPECT_EQ(PdfService::resizeSmallestScale({a4}, 595, 842, true), 1);
}

TEST_F(PdfRepairTest, ResizeRedrawsOnlyThePagesThatNeedIt)
{
    // Pages 2 and 3 of 5 are Letter; the others already A4.
    QList<PdfImagePage> imagePages;
    for (int i = 0; i < 5; ++i) {
        PdfImagePage page = testing::photoPage(quint32(i + 1), 120, 160, 80);
        if (i == 1 || i == 2) {
            page.width = 612;
            page.height = 792;
        }
        imagePages.append(page);
    }
    const QString input = path("mixed.pdf");
    writeFileBytes(input, PdfImageWriter::build(imagePages));
    QList<qint64> seen;
    const auto result = job<ResizeResult>([&](JobContext context) {
        // Each report is dereferenced, so a resize has to send a page count with every progress
        // report it makes.
        return service->resizePages(
            input, 595.28, 841.89, true, [&seen](JobProgress p) { seen.append(*p.done); }, context);
    });
    EXPECT_EQ(result.kept, 3);
    EXPECT_EQ(result.resized, 2);
    // Progress runs over all five pages, the three kept ones included, and not only over the two
    // that are redrawn.
    EXPECT_EQ(seen.back(), 5);
    const auto info = runTask(service->inspect(result.file));
    ASSERT_EQ(info.pageCount, 5);
    for (const auto& page : info.pages) {
        EXPECT_NEAR(page.width, 595.28, 0.5);
        EXPECT_NEAR(page.height, 841.89, 0.5);
    }
    EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(' ').toStdString();

    // Every page redrawn: written from the spool alone.
    const auto all = job<ResizeResult>([&](JobContext context) {
        return service->resizePages(
            input, 612, 792, false, [](JobProgress) {}, context);
    });
    // The input is the mixed file again, this time brought to Letter: pages 2 and 3 already have
    // that size and are kept, and the three A4 pages are redrawn.
    EXPECT_EQ(all.kept, 2);
    EXPECT_EQ(all.resized, 3);
    EXPECT_EQ(engineView(all.file).pageCount, 5);
}

// A resized page is the old page's content scaled and centred on the new
// size: text, the photo at its resolution and the annotations come along.
TEST_F(PdfRepairTest, ResizeScalesEachPageOntoItsNewSize)
{
    const QString input = path("words.pdf");
    writeFileBytes(input, testing::wordsAndPhotoPdf({"ONE", "TWO"}, 320, 240));
    // 600 x 800 onto 600 x 400: half the size, 150 points left and right.
    const auto result = job<ResizeResult>([&](JobContext context) {
        return service->resizePages(
            input, 600, 400, false, [](JobProgress) {}, context);
    });
    EXPECT_EQ(result.kept, 0);
    EXPECT_EQ(result.resized, 2);
    const PdfInspection info = runTask(service->inspect(result.file));
    ASSERT_EQ(info.pageCount, 2);
    for (const auto& page : info.pages) {
        EXPECT_NEAR(page.width, 600, 0.5);
        EXPECT_NEAR(page.height, 400, 0.5);
    }
    EXPECT_EQ(runTask(testing::pageTextsTask(result.file)), (QStringList{"ONE", "TWO"}));
    EXPECT_EQ(runTask(testing::imageSizesTask(result.file)), QList<QSize>(2, QSize(320, 240)));
    // Takes positions as fractions of the image from its top left corner, so the checks do not
    // depend on the exact pixel size of the render.
    const auto at = [](const QImage& image, double fx, double fy) {
        return QColor(image.pixel(int(fx * image.width()), int(fy * image.height())));
    };
    // Index 1 is the second page. At 600 pixels wide one pixel is one point, so positions in
    // points can be used directly.
    const auto png = runTask(service->renderPage(result.file, 1, 600));
    ASSERT_TRUE(png);
    const QImage page = QImage::fromData(*png).convertToFormat(QImage::Format_RGB32);
    // Content at x on the old page lands at x / 2 + 150, so 350 is where 400 was. The height is
    // filled completely, which leaves vertical fractions as they were.
    const QColor square = at(page, 350.0 / 600, 0.75); // the blue square's middle, scaled
    EXPECT_GT(square.blue(), 200);
    EXPECT_LT(square.red(), 60);
    EXPECT_GT(at(page, 0.1, 0.5).lightness(), 250); // the photo was here before
    EXPECT_LT(at(page, 240.0 / 600, 0.45).lightness(), 250); // and is here now
    EXPECT_GT(at(page, 0.95, 0.5).lightness(), 250);

    // A page turned a quarter, 800 x 600 as displayed, onto 400 x 600: half
    // the size, 150 points above and below, and still turned.
    const QString turned = path("quarter.pdf");
    writeFileBytes(turned, testing::wordsAndPhotoPdf({"THREE"}, 320, 240, 90));
    const auto upright = job<ResizeResult>([&](JobContext context) {
        return service->resizePages(
            turned, 400, 600, false, [](JobProgress) {}, context);
    });
    const sheaf::PdfPageInfo shown = runTask(service->inspect(upright.file)).pages.value(0);
    // The inspection gives the sides before the turn, so 600 x 400 with a rotation of 90 is the
    // requested 400 x 600 as displayed.
    EXPECT_EQ(shown.rotation, 90);
    EXPECT_NEAR(shown.width, 600, 0.5);
    EXPECT_NEAR(shown.height, 400, 0.5);
    EXPECT_EQ(runTask(testing::pageTextsTask(upright.file)), (QStringList{"THREE"}));
    const auto turnedPng = runTask(service->renderPage(upright.file, 0, 400));
    ASSERT_TRUE(turnedPng);
    const QImage turnedPage = QImage::fromData(*turnedPng).convertToFormat(QImage::Format_RGB32);
    EXPECT_NEAR(double(turnedPage.height()) / turnedPage.width(), 1.5, 0.01);
    // As displayed, 200 x 400 is halved to 100 x 200 and then moved down by 150, which gives 100
    // of 400 across and 350 of 600 down.
    EXPECT_GT(at(turnedPage, 0.25, 350.0 / 600).blue(), 200); // the square's middle, 200 x 400 before
    EXPECT_LT(at(turnedPage, 0.25, 350.0 / 600).red(), 60);
    EXPECT_GT(at(turnedPage, 0.5, 0.1).lightness(), 250);
    EXPECT_GT(at(turnedPage, 0.5, 0.9).lightness(), 250);

    const QString marked = path("marked.pdf");
    writeFileBytes(marked, testing::squareAnnotationPdf());
    const auto moved = job<ResizeResult>([&](JobContext context) {
        return service->resizePages(
            marked, 600, 400, false, [](JobProgress) {}, context);
    });
    const auto drawn = runTask(service->renderPage(moved.file, 0, 600));
    ASSERT_TRUE(drawn);
    const QImage annotated = QImage::fromData(*drawn).convertToFormat(QImage::Format_RGB32);
    // The square's left edge, 100..112 before, 200..206 now.
    const QColor edge = at(annotated, 203.0 / 600, 0.5);
    EXPECT_GT(edge.red(), 200);
    EXPECT_LT(edge.green(), 80);
    EXPECT_GT(at(annotated, 106.0 / 600, 0.5).lightness(), 250);
    EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(' ').toStdString();
}

TEST_F(PdfRepairTest, ResizeRefusals)
{
    const auto l10n = currentL10n();
    const QString input = photoInput("a4.pdf", 2);
    EXPECT_EQ(failureOf([&] {
                  job<ResizeResult>(
                      [&](JobContext context) { return service->resizePages(input, 30, 800, true, {}, context); });
              }),
              l10n->coreErrPageSizeMin());
    // Both sides are within half a point of the A4 pages. With nothing to redraw, the job is
    // refused instead of writing an identical copy.
    EXPECT_EQ(failureOf([&] {
                  job<ResizeResult>([&](JobContext context) {
                      return service->resizePages(
                          input, 595.5, 842.3, true, [](JobProgress) {}, context);
                  });
              }),
              l10n->coreErrAlreadySize());
    EXPECT_TRUE(libraryPdfs().isEmpty());
    EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(' ').toStdString();
}

TEST_F(PdfRepairTest, CancellingAResizeLeavesNothing)
{
    const QString input = photoInput("long.pdf", 4);
    bool cancelled = false;
    EXPECT_THROW(job<ResizeResult>([&](JobContext context) {
                     return service->resizePages(
                         input, 612, 792, true,
                         [&](JobProgress p) {
                             // Cancels from inside the progress callback, so the stop falls after
                             // two of the four pages at any machine speed. The flag keeps a
                             // repeated report from cancelling again.
                             if (p.done == 2 && !cancelled) {
                                 cancelled = true;
                                 jobs->cancel(jobs->jobs().front()->id);
                             }
                         },
                         context);
                 }),
                 JobCancelled);
    EXPECT_TRUE(libraryPdfs().isEmpty());
    EXPECT_TRUE(testing::waitUntil([&] { return leftovers().isEmpty(); })) << leftovers().join(' ').toStdString();
}

TEST_F(PdfRepairTest, CancellingARepairLeavesNothing)
{
    const QString input = path("damaged.pdf");
    writeFileBytes(input, QByteArray(300, 'j') + testing::photoPdf(3, 2, 200, 280) + QByteArray(2048, 'x'));
    const QByteArray before = hashOf(input);
    // Delays in milliseconds, so that the cancellation meets the repair at different stages; with
    // 0 it comes as soon as the event loop runs.
    for (const int delay : {0, 20, 80, 200}) {
        SCOPED_TRACE(delay);
        auto running = jobs->submit<RepairResult>(QStringLiteral("Repair"), [this, input](JobContext job) {
            return service->repair(
                input, [](JobProgress) {}, job);
        });
        const qint64 id = jobs->jobs().front()->id;
        QTimer::singleShot(delay, jobs.get(), [this, id] { jobs->cancel(id); }); // dropped with the manager when the job ends first
        try {
            const RepairResult result = runTask(std::move(running), 180000);
            // A finished result is removed, or the wait for an empty library below would run out.
            QFile::remove(result.file); // finished before the cancel came
        } catch (const JobCancelled&) {
        } catch (const sheaf::PdfCancelled&) {
        }
        // The cancelled result comes at once; the work winds down after it
        // and takes back what it wrote.
        EXPECT_TRUE(testing::waitUntil([&] { return libraryPdfs().isEmpty(); })) << libraryPdfs().join(' ').toStdString();
        EXPECT_TRUE(testing::waitUntil([&] { return leftovers().isEmpty(); })) << leftovers().join(' ').toStdString();
    }
    EXPECT_EQ(hashOf(input), before);
}

// Pages redrawn as pictures keep an owner password's protection: the new
// pages of a resize, and the pictures a repair rebuilds a file from.
TEST_F(PdfRepairTest, RedrawnPagesKeepAnOwnerPassword)
{
    const QString plain = photoInput("plain.pdf", 2);
    const QString input = path("owner-only.pdf");
    runTask(testing::ownerOnlyCopy(plain, input));

    const auto resized = job<ResizeResult>([&](JobContext context) {
        return service->resizePages(
            input, 612, 792, false, [](JobProgress) {}, context);
    });
    EXPECT_EQ(resized.resized, 2);
    const PdfInspection info = runTask(service->inspect(resized.file));
    EXPECT_TRUE(info.isEncrypted);
    ASSERT_EQ(info.pageCount, 2);
    EXPECT_NEAR(info.pages[1].width, 612, 0.5);

    // Three pages against the input's two, so the page count at the end shows that the rebuilt
    // file came from these pictures and took only its protection from the input.
    const QByteArray pictures = testing::photoPdf(3, 5, 120, 160);
    // The lambda is not a coroutine itself. It passes its captured bytes on to writeBytes, whose
    // frame keeps its own copy while the write is under way.
    const PdfOutputFrame::FileWriter write = [pictures](QString target) { return writeBytes(target, pictures); };
    const QString rebuilt = path("rebuilt.pdf");
    PdfOperationContext context(storage.get(), images.get());
    job<bool>(
        [&](JobContext work) { return writeWith(context.protectedWriter(true, input, write, false, work), rebuilt); });
    const PdfInspection kept = runTask(service->inspect(rebuilt));
    EXPECT_TRUE(kept.isEncrypted);
    EXPECT_EQ(kept.pageCount, 3);
    EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(' ').toStdString();
}

} // namespace
} // namespace orvel
