// The page-view tools' requests run by their runners as jobs of a real job
// manager, with no window: opening for redaction and for annotation, finding
// a text and burning boxes in, on real files in a temporary folder.
#include "pdf_job_fixture.h"

#include "core/current_l10n.h"
#include "l10n/app_localizations.h"
#include "services/markup/markup_sidecar.h"
#include "services/pdf/page_tool_runners.h"

#include "support/app_error_text.h"
#include "support/numbered_pdf.h"

#include <QImage>
#include <gtest/gtest.h>

namespace orvel {
namespace {

using testing::messageOf;
using testing::runTask;

// Tests build a runner call with one of the helper functions below the class and pass it to run()
// or failureOf(), which supply the service and the job.
class PageToolRunnersTest : public testing::PdfJobTest {
protected:
    // T is deduced from the std::function argument, which would fail for a bare lambda; that is
    // why the helpers below spell out their return type. The title matters only to a test that
    // looks its job up afterwards.
    template <typename T>
    T run(std::function<JobTask<T>(PdfService*, JobContext)> runner, QString title = QStringLiteral("Page tool"))
    {
        PdfService* pdf = service.get();
        auto work = [pdf, runner](JobContext context) { return runner(pdf, std::move(context)); };
        return runTask(jobs->submit<T>(title, work), 180000);
    }

    // The message of run(runner)'s failure, or "no error".
    template <typename T>
    QString failureOf(std::function<JobTask<T>(PdfService*, JobContext)> runner)
    {
        // The result of a successful run is discarded, so this suits only tests that expect a
        // refusal.
        return messageOf([&] { run<T>(runner); });
    }

    QString words(const QString& name, const QStringList& pageWords)
    {
        const QString file = path(name);
        testing::writeFileBytes(file, testing::wordsPdf(pageWords));
        return file;
    }

    // The file has a PDF's name but plain text inside, so it exists and can be read, yet cannot be
    // opened as a PDF.
    QString notAPdf()
    {
        const QString file = path(QStringLiteral("notes.pdf"));
        testing::writeFileBytes(file, "just some notes, not a PDF at all");
        return file;
    }

    // Returns the first job with this title, or null when there is none. A test that uses it
    // should give its job a title of its own, because the other runs share the default one.
    std::shared_ptr<const Job> jobTitled(const QString& title) const
    {
        for (const auto& job : jobs->jobs()) {
            if (job->title == title) {
                return job;
            }
        }
        return nullptr;
    }
};

// The input and width are captured by value because the returned function is called after this one
// has returned. The request is then built inside the job's work.
std::function<JobTask<RedactOpenResult>(PdfService*, JobContext)> opening(QString input, int width = 1400)
{
    return [input, width](PdfService* pdf, JobContext job) {
        RedactOpenRequest request;
        request.input = input;
        request.renderWidth = width;
        return runRedactOpen(pdf, request, std::move(job));
    };
}

std::function<JobTask<RedactFindResult>(PdfService*, JobContext)> finding(QString input, QString text)
{
    return [input, text](PdfService* pdf, JobContext job) {
        RedactFindRequest request;
        request.input = input;
        request.text = text;
        return runRedactFind(pdf, request, std::move(job));
    };
}

// The whole request is copied, so the caller can go on using or changing its own.
std::function<JobTask<RedactionResult>(PdfService*, JobContext)> redacting(RedactPdfRequest request)
{
    return [request](PdfService* pdf, JobContext job) { return runRedactPdf(pdf, request, std::move(job)); };
}

std::function<JobTask<AnnotateOpenResult>(PdfService*, JobContext)> annotating(QString input)
{
    return [input](PdfService* pdf, JobContext job) {
        AnnotateOpenRequest request;
        request.input = input;
        return runAnnotateOpen(pdf, request, std::move(job));
    };
}

// The narrow width shows that the limit is applied: a 600 x 800 page drawn 240 pixels wide is 320
// high.
TEST_F(PageToolRunnersTest, ARedactOpenGivesThePagesAndTheFirstPageDrawnWithinItsWidth)
{
    const QString input = words(QStringLiteral("plan.pdf"), {QStringLiteral("one"), QStringLiteral("two")});
    for (const int width : {1400, 240}) {
        SCOPED_TRACE(width);
        const RedactOpenResult opened = run(opening(input, width));
        EXPECT_EQ(opened.file, input);
        EXPECT_EQ(opened.inspection.pageCount, 2);
        EXPECT_EQ(opened.inspection.pages.size(), 2);
        EXPECT_FALSE(opened.firstPageFailed);
        // The image bytes are dereferenced next, so the test has to stop here if they are absent.
        ASSERT_TRUE(opened.firstPage);
        const QImage page = QImage::fromData(*opened.firstPage, "PNG");
        ASSERT_FALSE(page.isNull());
        EXPECT_LE(page.width(), width);
        // A 600 x 800 page keeps its shape.
        EXPECT_NEAR(double(page.height()) / page.width(), 800.0 / 600.0, 0.02);
    }
}

// One path has no file and the other holds no PDF, so both ways of failing go through both opens.
TEST_F(PageToolRunnersTest, OpensForRedactionAndAnnotationRefuseWhatIsNotAReadablePdf)
{
    const QString missing = path(QStringLiteral("gone.pdf"));
    const QString broken = notAPdf();
    for (const QString& input : {missing, broken}) {
        SCOPED_TRACE(input.toStdString());
        const QString redact = failureOf(opening(input));
        EXPECT_NE(redact, QStringLiteral("no error"));
        EXPECT_FALSE(redact.isEmpty());
        EXPECT_EQ(failureOf(annotating(input)), redact) << "both opens say the same about the same file";
    }
}

TEST_F(PageToolRunnersTest, AFindSearchesTheTrimmedTextAndGivesEachHitOnItsPage)
{
    const QString input = words(QStringLiteral("report.pdf"),
                                {QStringLiteral("public"), QStringLiteral("SECRET"), QStringLiteral("SECRET")});
    const RedactFindResult found = run(finding(input, QStringLiteral("  SECRET ")));
    EXPECT_EQ(found.query, QStringLiteral("SECRET"));
    ASSERT_EQ(found.hits.size(), 2);
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const TextHit& hit = found.hits.at(i);
        // Pages count from zero: the word stands on the second and third pages, so the hits are on
        // pages 1 and 2.
        EXPECT_EQ(hit.page, i + 1);
        // The word sits at 100, 600 points of a 600 x 800 page: in the upper left, in fractions from the top.
        EXPECT_NEAR(hit.box.x, 100.0 / 600.0, 0.02);
        EXPECT_GT(hit.box.width, 0.05);
        // A point 600 up on an 800-point page lies 200 from the top, a fraction of 0.25.
        EXPECT_LT(hit.box.y, 0.3);
        EXPECT_GT(hit.box.height, 0.0);
    }

    // A text that is not found is a normal result with an empty list, not a failure.
    const RedactFindResult none = run(finding(input, QStringLiteral("nowhere")));
    EXPECT_EQ(none.query, QStringLiteral("nowhere"));
    EXPECT_TRUE(none.hits.isEmpty());

    // Blanks alone trim to an empty text, which is refused with a message instead of being
    // searched for.
    EXPECT_EQ(failureOf(finding(input, QStringLiteral("   "))), currentL10n()->coreErrSearchText());
}

// Checks the request alone, without running a job. Marking a page again adds to its boxes, marking
// it with no boxes leaves it out, and the pages end up sorted whatever the order of the calls.
TEST_F(PageToolRunnersTest, ARedactRequestKeepsOnlyMarkedPagesInPageOrder)
{
    const BurnBox a{0.1, 0.1, 0.2, 0.1};
    const BurnBox b{0.5, 0.5, 0.2, 0.1};
    RedactPdfRequest request;
    request.mark(3, {a});
    request.mark(1, {});
    request.mark(0, {a, b});
    request.mark(3, {b});
    EXPECT_EQ(request.markedPages(), 2);
    // Two boxes on page 0 and two on page 3; page 1 was marked with an empty list and does not
    // count.
    EXPECT_EQ(request.boxCount(), 4);
    ASSERT_EQ(request.boxes.size(), 2);
    EXPECT_EQ(request.boxes.at(0).first, 0);
    EXPECT_EQ(request.boxes.at(1).first, 3);
    ASSERT_EQ(request.boxes.at(1).second.size(), 2);
    EXPECT_DOUBLE_EQ(request.boxes.at(1).second.at(1).x, b.x);

    const RedactPdfRequest empty;
    EXPECT_EQ(empty.markedPages(), 0);
    EXPECT_EQ(empty.boxCount(), 0);
}

// Follows the full path of a redaction: find the word, mark each hit, burn the boxes in, then read
// the output, the source and the job's record.
TEST_F(PageToolRunnersTest, ARedactionBurnsTheFoundWordOutOfItsPagesAndSaysSoInTheJob)
{
    const QString input = words(QStringLiteral("report.pdf"),
                                {QStringLiteral("public"), QStringLiteral("SECRET"), QStringLiteral("SECRET")});
    const RedactFindResult found = run(finding(input, QStringLiteral("SECRET")));
    RedactPdfRequest request;
    request.input = input;
    for (const TextHit& hit : found.hits) {
        // A hit's box goes into the request unchanged, since finding and burning use the same page
        // numbers and the same fractions of the page.
        request.mark(hit.page, {hit.box});
    }
    // A title of its own lets jobTitled() pick this job out, as the find above ran under the
    // default title.
    const QString title = QStringLiteral("Redact the secrets");
    const RedactionResult result = run(redacting(request), title);
    EXPECT_EQ(result.boxes, 2);
    EXPECT_EQ(result.pages, 2);
    EXPECT_EQ(QFileInfo(result.file).fileName(), QStringLiteral("report-redacted.pdf"));
    const QString text = testing::pagesOf(result.file);
    EXPECT_FALSE(text.contains(QStringLiteral("SECRET"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("public"))) << "an unmarked page keeps its text";
    // This searches the raw bytes of the file instead of its page text, so it can also notice a
    // string kept outside the pages.
    EXPECT_FALSE(testing::readFileBytes(result.file).contains("Quarterly secrets"));
    EXPECT_TRUE(testing::pagesOf(input).contains(QStringLiteral("SECRET"))) << "the source is left as it was";

    const auto job = jobTitled(title);
    ASSERT_NE(job, nullptr);
    // The phrase is a callable that may be unset, so it is checked before it is called below.
    ASSERT_TRUE(job->summaryPhrase);
    EXPECT_EQ(job->summaryPhrase(*currentL10n()), redactPdfSummary(result, *currentL10n()));
    EXPECT_EQ(job->outputs, QStringList{result.file});

    // Nothing marked: refused, and nothing is written.
    RedactPdfRequest nothing;
    nothing.input = input;
    // A mark without boxes leaves the request as empty as no mark at all.
    nothing.mark(0, {});
    // The list is taken before the refused run and compared afterwards, because this test has
    // already written a redacted file.
    const QStringList before = libraryPdfs();
    EXPECT_EQ(failureOf(redacting(nothing)), currentL10n()->coreErrDrawBox());
    EXPECT_EQ(libraryPdfs(), before);
}

// Checks which file an annotation edit starts from. An annotated copy leads back to its kept
// source with the saved objects, so they stay editable; a plain PDF, or a copy changed since its
// sidecar was saved, is opened as it is with no objects.
TEST_F(PageToolRunnersTest, AnAnnotateOpenEditsTheSourceOfAnAnnotatedCopyAndAnyOtherPdfItself)
{
    const QString source = words(QStringLiteral("source.pdf"), {QStringLiteral("one"), QStringLiteral("two")});
    const QString plain = words(QStringLiteral("plain.pdf"), {QStringLiteral("only")});
    // A copy annotated earlier: its output (three pages here, so the pages
    // read tell which file was inspected) and its sidecar.
    const QString annotated = lib(QStringLiteral("PDFs/annotated.pdf"));
    // Writing a file does not create its folder, so the folder is made first; the rewritten copy
    // below uses the same one.
    QDir().mkpath(QFileInfo(annotated).path());
    testing::writeFileBytes(annotated,
                            testing::wordsPdf({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}));
    auto saved = std::make_shared<MarkupSession>();
    saved->add(std::make_shared<const TextMarkup>(QStringLiteral("o1"), 1, MarkupRect{0.1, 0.5, 0.6, 0.6},
                                                  QStringLiteral("Hi"), MarkupTextStyle()));
    // The sidecar is saved after the output is written, because a sidecar older than its output's
    // content is no longer used, as the next copy shows.
    runTask(MarkupSidecar::save(annotated, saved, source));
    // A copy whose output something else rewrote after the sidecar was written.
    const QString rewritten = lib(QStringLiteral("PDFs/rewritten.pdf"));
    testing::writeFileBytes(rewritten, testing::wordsPdf({QStringLiteral("x")}));
    runTask(MarkupSidecar::save(rewritten, saved, source));
    // The content changes from one page to two under the same path, so the saved sidecar no longer
    // matches it.
    testing::writeFileBytes(rewritten, testing::wordsPdf({QStringLiteral("x"), QStringLiteral("y")}));

    // The annotated copy has three pages and its source two, so a count of 2 shows that the source
    // was inspected. The rewritten copy also has two pages, like the source, so there the base and
    // the zero objects make the difference.
    const struct {
        const char* name;
        QString input;
        QString base;
        int pages;
        int objects;
    } cases[] = {
        {"a plain PDF", plain, plain, 1, 0},
        {"an annotated copy", annotated, MarkupSidecar::sourceFor(annotated), 2, 1},
        {"a copy rewritten since", rewritten, rewritten, 2, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const AnnotateOpenResult opened = run(annotating(c.input));
        EXPECT_EQ(opened.file, c.input);
        EXPECT_EQ(opened.base, c.base);
        EXPECT_EQ(opened.inspection.pageCount, c.pages);
        // The session is set even when there is nothing to restore; a plain PDF gets an empty one.
        ASSERT_NE(opened.session, nullptr);
        EXPECT_EQ(opened.session->objects().size(), c.objects);
    }
    const AnnotateOpenResult again = run(annotating(annotated));
    ASSERT_EQ(again.session->objects().size(), 1);
    EXPECT_EQ(again.session->objects().first()->page, 1);
    // The base must hold the source's two pages, not the a, b and c of the annotated output.
    EXPECT_EQ(testing::pagesOf(again.base), QStringLiteral("one two")) << "the hidden source is the original";
}

} // namespace
} // namespace orvel
