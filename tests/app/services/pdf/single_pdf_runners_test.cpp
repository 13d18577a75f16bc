/*
 * Runs the runners of the one-PDF tools end to end as jobs and checks what they leave behind. A
 * test fills in a request, wraps the runner call in a lambda and hands it to run(), which submits
 * it to the job queue with the fixture's service and waits for the ToolResult. The result's files,
 * summary and size change are then compared with what the request should give. The later tests
 * cover the compression limits and passwords carried inside a request.
 */
#include "pdf_job_fixture.h"

#include "core/current_l10n.h"
#include "l10n/app_localizations.h"
#include "services/pdf/single_pdf_runners.h"

#include <QImage>
#include <gtest/gtest.h>

namespace orvel {
namespace {

using testing::engineView;
using testing::runTask;

// Each one-PDF tool's request run by its runner as a job, with no window: the
// request alone says what is done.
class SinglePdfRunnersTest : public testing::PdfJobTest {
protected:
    using Runner = std::function<JobTask<ToolResult>(PdfService*, JobContext)>;

    // Blocks until the job ends, for at most 180,000 ms, so a lambda handed in may capture the
    // caller's locals by reference. The job lambda copies the runner and takes the bare service
    // pointer, so it does not depend on this function's own variables.
    ToolResult run(Runner runner, QString title = QStringLiteral("Tool"))
    {
        PdfService* pdf = service.get();
        auto work = [pdf, runner](JobContext context) { return runner(pdf, std::move(context)); };
        return runTask(jobs->submit<ToolResult>(title, work), 180000);
    }

    // Writes a 40 by 20 solid red image. The .png suffix matters: QImage::save picks the format
    // from it when none is given.
    QString logo()
    {
        QImage image(40, 20, QImage::Format_RGB32);
        image.fill(Qt::red);
        const QString file = path("logo.png");
        image.save(file);
        return file;
    }
};

TEST_F(SinglePdfRunnersTest, EachRequestGivesItsFilesAndSummary)
{
    // One two-page input serves all the cases, so the page count in the resize summary and the
    // number of split parts both come from this 2.
    const QString input = photoInput("report.pdf", 2);
    const QString stamp = logo();
    const AppLocalizations& l10n = *currentL10n();
    const struct {
        const char* tool;
        Runner runner;
        QStringList names;
        // Without a value the case says nothing about the summary: the loop skips the check, it
        // does not demand that the summary be missing.
        std::optional<QString> summary;
    } cases[] = {
        {"compress at a quality",
         [&](PdfService* pdf, JobContext context) {
             CompressPdfRequest request;
             request.input = input;
             // Inside the 30 to 95 range that clampedQuality keeps, so clamping would not change
             // it.
             request.quality = 40;
             return runCompressPdf(pdf, request, std::move(context));
         },
         {QStringLiteral("report-compressed.pdf")},
         std::nullopt},
        {"crop",
         [&](PdfService* pdf, JobContext context) {
             CropPdfRequest request;
             request.input = input;
             // Has to stay equal to the margin given to cropPdfSummary below, or the expected text
             // no longer matches.
             request.margin = 36;
             return runCropPdf(pdf, request, std::move(context));
         },
         {QStringLiteral("report-cropped.pdf")},
         cropPdfSummary(36, l10n)},
        {"logo",
         [&](PdfService* pdf, JobContext context) {
             LogoWatermarkRequest request;
             request.input = input;
             request.logo = stamp;
             return runLogoWatermark(pdf, request, std::move(context));
         },
         {QStringLiteral("report-logo.pdf")},
         std::nullopt},
        {"page numbers",
         [&](PdfService* pdf, JobContext context) {
             PageNumbersRequest request;
             request.input = input;
             request.prefix = QStringLiteral("P ");
             return runPageNumbers(pdf, request, std::move(context));
         },
         {QStringLiteral("report-numbered.pdf")},
         std::nullopt},
        {"protect",
         [&](PdfService* pdf, JobContext context) {
             PasswordPdfRequest request;
             request.input = input;
             request.password = QStringLiteral("a-long-secret");
             return runPasswordPdf(pdf, request, std::move(context));
         },
         {QStringLiteral("report-protected.pdf")},
         l10n.pdfPasswordProtectedSummary()},
        {"repair",
         [&](PdfService* pdf, JobContext context) {
             RepairPdfRequest request;
             request.input = input;
             return runRepairPdf(pdf, request, std::move(context));
         },
         {QStringLiteral("report-repaired.pdf")},
         std::nullopt},
        {"resize",
         [&](PdfService* pdf, JobContext context) {
             ResizePdfRequest request;
             request.input = input;
             // Letter is 8.5 by 11 inches, which at 72 points an inch is 612 by 792. The name is a
             // field of its own, and it is the name, not the size, that the expected summary
             // quotes.
             request.size = QSizeF(612, 792);
             request.sizeName = QStringLiteral("Letter");
             return runResizePdf(pdf, request, std::move(context));
         },
         {QStringLiteral("report-resized.pdf")},
         l10n.pdfResizeSummary(2, QStringLiteral("Letter"))},
        {"split",
         [&](PdfService* pdf, JobContext context) {
             SplitPdfRequest request;
             request.input = input;
             // One page a part turns the two-page input into two files, the only case here that
             // expects more than one name.
             request.pagesPerPart = 1;
             return runSplitPdf(pdf, request, std::move(context));
         },
         {QStringLiteral("report-part1.pdf"), QStringLiteral("report-part2.pdf")},
         l10n.pdfSplitSummary(2)},
        {"text watermark",
         [&](PdfService* pdf, JobContext context) {
             TextWatermarkRequest request;
             request.input = input;
             request.text = QStringLiteral("DRAFT");
             return runTextWatermark(pdf, request, std::move(context));
         },
         {QStringLiteral("report-watermarked.pdf")},
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tool);
        const ToolResult result = run(c.runner);
        QStringList names;
        for (const QString& file : result.files) {
            // Only the file name is compared, since the folder is the fixture's own.
            names << QFileInfo(file).fileName();
            // The protected one opens only with its password.
            if (QByteArray(c.tool) != "protect") {
                EXPECT_GE(engineView(file).pageCount, 1);
            }
        }
        // Names already taken by an earlier case get a number: compare the stems.
        ASSERT_EQ(names.size(), c.names.size());
        // The sizes were asserted equal just before, so at(i) stays in range for both lists.
        for (qsizetype i = 0; i < names.size(); ++i) {
            // Drops the four characters of ".pdf": "report-part1.pdf" becomes "report-part1",
            // which still matches when something was added between the stem and the suffix.
            const QString stem = c.names.at(i).chopped(4);
            EXPECT_TRUE(names.at(i).startsWith(stem)) << names.at(i).toStdString();
        }
        // The summary is called with the localizations to get its text, so it must be set before
        // the call; the ASSERT stops the test there if it is not.
        if (c.summary) {
            ASSERT_TRUE(result.summary);
            EXPECT_EQ(result.summary(l10n), *c.summary);
        }
        // Only the compression reports sizes.
        EXPECT_EQ(result.sizeChange.has_value(), QByteArray(c.tool).startsWith("compress"));
    }
}

TEST_F(SinglePdfRunnersTest, TheCompressionRulesLiveInItsRequest)
{
    // Both ends of the range with a neighbour outside each: 29 rises to 30 and 96 falls to 95,
    // while 30, 60 and 95 pass through unchanged.
    const struct {
        int asked;
        int clamped;
    } qualities[] = {{0, 30}, {29, 30}, {30, 30}, {60, 60}, {95, 95}, {96, 95}, {200, 95}};
    for (const auto& q : qualities) {
        EXPECT_EQ(CompressPdfRequest::clampedQuality(q.asked), q.clamped) << q.asked;
    }
    // The floor is 20 * 1024 = 20,480 bytes and is itself allowed: 20,479 is too small, 20,480 is
    // not. The last row shows that a target of 0 does not matter while toTarget is off.
    const struct {
        bool toTarget;
        qint64 bytes;
        bool tooSmall;
    } targets[] = {{true, 0, true}, {true, 20 * 1024 - 1, true}, {true, 20 * 1024, false}, {false, 0, false}};
    for (const auto& t : targets) {
        CompressPdfRequest request;
        request.toTarget = t.toTarget;
        request.targetBytes = t.bytes;
        EXPECT_EQ(request.targetTooSmall(), t.tooSmall) << t.bytes;
    }

    // The service refuses a target under the same floor, in the user's words.
    const QString input = photoInput("large.pdf", 2);
    CompressPdfRequest request;
    request.input = input;
    request.toTarget = true;
    // One byte under the floor, taken from the constant so that the test follows it if it changes.
    request.targetBytes = CompressPdfRequest::minimumTargetBytes - 1;
    EXPECT_EQ(failureOf([&] {
                  run([request](PdfService* pdf, JobContext context) {
                      return runCompressPdf(pdf, request, std::move(context));
                  });
              }),
              currentL10n()->coreErrTargetMin20());
}

TEST_F(SinglePdfRunnersTest, AProtectedInputOpensWithThePasswordItsRequestCarries)
{
    const QString input = photoInput("locked.pdf", 2);
    const QString secret = QStringLiteral("a-long-secret");
    const QString locked = job<QString>([&](JobContext context) { return service->protect(input, secret, context); });
    // Builds a crop runner for the locked file with the passwords given. The returned lambda holds
    // its own copy of the request, because the local one is gone once this returns.
    const auto crop = [locked](InputPasswords passwords) {
        CropPdfRequest request;
        request.input = locked;
        request.passwords = std::move(passwords);
        request.margin = 10;
        return [request](PdfService* pdf, JobContext context) { return runCropPdf(pdf, request, std::move(context)); };
    };
    // With no password the crop must fail, but any error text other than "no error" will do; its
    // wording is not pinned here.
    EXPECT_NE(failureOf([&] { run(crop({})); }), QStringLiteral("no error"));
    // The password is paired with the path of the input it opens, so the key must be the same path
    // as request.input.
    const ToolResult result = run(crop({{locked, secret}}));
    ASSERT_EQ(result.files.size(), 1);
    // No password is given here, so the cropped file has to open without one and still hold both
    // pages.
    EXPECT_EQ(engineView(result.files.first()).pageCount, 2);
}

} // namespace
} // namespace orvel
