// The recognition tools' requests run by their runners without a window: the
// real recogniser with its installed model over pictures of text drawn in a
// real font, scanned PDFs made of them, and the searchable PDF read back by
// pdftotext.
#include "services/ocr/ocr_tool_runners.h"

#include "../pdf/pdf_job_fixture.h"
#include "core/current_l10n.h"
#include "l10n/app_localizations.h"
#include "services/ocr/ocr_service.h"
#include "services/ocr/text_recognition_unavailable.h"
#include "support/pdf_file.h"
#include "support/text_scan_fixture.h"
#include "support/unobserved_pdf_failures.h"

#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

using namespace orvel;
using namespace orvel::testing;

namespace {

// The words the tests look for. They are joined with spaces and split again before comparison, so
// how a line breaks in the recognised text does not matter.
const QStringList firstPage = {QStringLiteral("Harbour lighthouse keeper logbook"),
                               QStringLiteral("Shipping orders arrive every Tuesday")};
const QStringList secondPage = {QStringLiteral("Quarterly invoices for the garden library")};

// Pages with a text layer of their own, "Page N of the report" each: read
// as written, never recognised.
QByteArray textPagesPdf(int pages)
{
    // An object's number is its place in this list plus one: the catalog is 1, the page tree 2 and
    // the font 3. The page tree stays empty here because it needs the list of pages, which is
    // known only after the loop.
    QList<QByteArray> bodies{QByteArrayLiteral("<< /Type /Catalog /Pages 2 0 R >>"), QByteArray(),
                             QByteArrayLiteral("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>")};
    QByteArray kids;
    for (int i = 0; i < pages; ++i) {
        // The next free object number, which the page takes, with its content stream right after
        // it. The first page is object 4 with content 5, the second 6 with content 7. The two
        // appends below must keep this order, or /Contents and /Kids would point at the wrong
        // objects.
        const int page = int(bodies.size()) + 1;
        kids += QByteArray::number(page) + " 0 R ";
        bodies.append("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Resources << /Font << /F1 3 0 R >> >> "
                      "/Contents "
                      + QByteArray::number(page + 1) + " 0 R >>");
        const QByteArray content =
            "BT /F1 14 Tf 20 100 Td (Page " + QByteArray::number(i + 1) + " of the report) Tj ET";
        // The length counts the content's bytes alone; the line breaks around it belong to the
        // stream syntax.
        bodies.append("<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream");
    }
    // Fills the slot left for object 2, now that each page's reference is in kids.
    bodies[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + QByteArray::number(pages) + " >>";
    return pdfFromObjects(bodies);
}

class OcrToolRunnersTest : public PdfJobTest {
protected:
    void SetUp() override
    {
        PdfJobTest::SetUp();
        // The base SetUp has to run first: the recogniser is given pointers to the service,
        // storage and images that the base fixture provides.
        ocr = std::make_unique<OcrService>(service.get(), storage.get(), images.get());
        ASSERT_TRUE(ocr->isAvailable()) << "the recogniser's language data is not installed";
    }
    void TearDown() override
    {
        // Every engine task a run starts is awaited, its failure included.
        const QStringList dropped = unobserved.take();
        EXPECT_TRUE(dropped.isEmpty()) << dropped.join(QStringLiteral("; ")).toStdString();
        PdfJobTest::TearDown();
    }

    // Draws the lines into a picture and gives its path. QImage picks the format from the name's
    // extension, so the same helper makes PNG and JPEG inputs. No lines give a blank picture. The
    // check is an EXPECT because ASSERT cannot be used in a function that returns a value.
    QString picture(const QString& name, const QStringList& lines, int width = 1400, int height = 360)
    {
        const QString file = path(name);
        EXPECT_TRUE(drawTextScan(lines, width, height, QStringLiteral("DejaVu Sans"), 46, 60).image.save(file));
        return file;
    }

    // A scanned PDF: each page's lines drawn as a 150-dpi JPEG page.
    QString scannedPdf(const QString& name, const QList<QStringList>& pages)
    {
        QList<PdfImagePage> out;
        for (const QStringList& lines : pages) {
            const QImage image = drawTextScan(lines, 1240, 300, QStringLiteral("DejaVu Sans"), 40, 60).image;
            // Pixels become points at 150 dpi: 1240 pixels wide is 1240 * 72 / 150 = 595.2 points,
            // and 300 high is 144.
            out.append(jpegPage(image, 90, image.width() * 72.0 / 150, image.height() * 72.0 / 150));
        }
        const QString file = path(name);
        writeFileBytes(file, PdfImageWriter::build(out));
        return file;
    }

    // Makes a locked copy beside the other test files and leaves the source as it was: scan.pdf
    // gives scan-locked.pdf. The searchable PDF test relies on that name, as its output is named
    // after it.
    QString locked(const QString& source)
    {
        const QString file = path(QFileInfo(source).completeBaseName() + QStringLiteral("-locked.pdf"));
        runTask(lockedCopyTask(source, file));
        return file;
    }

    // Runs runner as one job of the job manager and gives its value, or the
    // failure's text (failureOf's) in failure.
    template <typename T, typename Request>
    std::optional<T> run(JobTask<T> (*runner)(OcrService*, Request, JobContext), Request request,
                         QString* failure = nullptr, OcrService* with = nullptr)
    {
        // Without a recogniser of its own, a call uses the fixture's.
        OcrService* recogniser = with ? with : ocr.get();
        std::optional<T> value;
        // The value is assigned only when the job succeeds, so a failure leaves the optional
        // empty. When nothing fails the text is "no error", which is what the tests compare
        // against.
        const QString error =
            failureOf([&] { value = job<T>([&](JobContext c) { return runner(recogniser, request, std::move(c)); }); });
        if (failure) {
            *failure = error;
        }
        return value;
    }

    // The text pdftotext reads from file's text layer.
    static QString pdfText(const QString& file)
    {
        QProcess process;
        // The final "-" sends the text to standard output, so no text file is written beside the
        // PDF.
        process.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), file, QStringLiteral("-")});
        EXPECT_TRUE(process.waitForFinished(60000));
        EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
        return QString::fromUtf8(process.readAllStandardOutput());
    }

    // Declared before ocr and therefore destroyed after it, since members go in reverse order.
    UnobservedPdfFailures unobserved;
    std::unique_ptr<OcrService> ocr;
};

// An image is one step, a PDF reports its pages; a locked PDF opens with the
// password the request carries.
TEST_F(OcrToolRunnersTest, ExtractTextGivesTheWordsOfAnImageOrOfEachPage)
{
    const QString image = picture(QStringLiteral("notes.png"), firstPage);
    const QString pdf = scannedPdf(QStringLiteral("scan.pdf"), {firstPage, secondPage});
    const QString lockedPdf = locked(pdf);
    // The passwords are keyed by the input's path. The pages hold the lines drawn on each page,
    // and an image counts as a single page.
    struct Case {
        const char* what;
        QString input;
        InputPasswords passwords;
        QList<QStringList> pages;
        bool reportsPages;
    };
    const Case cases[] = {
        {"an image", image, {}, {firstPage}, false},
        {"a scanned PDF", pdf, {}, {firstPage, secondPage}, true},
        {"a locked PDF with its password",
         lockedPdf,
         {{lockedPdf, QStringLiteral("user-secret")}},
         {firstPage, secondPage},
         true},
    };
    for (const Case& c : cases) {
        ExtractTextRequest request;
        request.input = c.input;
        request.passwords = c.passwords;
        // Asked before the run, so the answer comes from the request alone and not from a result.
        EXPECT_EQ(request.reportsPages(), c.reportsPages) << c.what;
        QList<std::pair<qint64, qint64>> progress;
        // The context is built by hand instead of by the job manager, so the test sees each
        // progress report itself. A fresh state and token for each case keep the runs apart.
        // Reading done and total directly means that each report must carry both.
        auto state = std::make_shared<JobState>(std::make_shared<CancelToken>());
        const JobContext context(state, [&](JobProgress p) { progress.append({*p.done, *p.total}); });
        const OcrResult result = runTask(runExtractText(ocr.get(), request, context), 180000);
        // Stops the test on a mismatch, because the loop below indexes the result's pages by the
        // expected ones.
        ASSERT_EQ(result.pages.size(), c.pages.size()) << c.what;
        for (qsizetype i = 0; i < c.pages.size(); ++i) {
            // Recognition need not be perfect, so a recall of 0.9 is enough. Each page is compared
            // with its own words, which also catches pages given in the wrong order.
            EXPECT_GE(wordRecall(c.pages.at(i).join(QLatin1Char(' ')).split(QLatin1Char(' ')), result.pages.at(i)), 0.9)
                << c.what << " page " << i << ": " << result.pages.at(i).toStdString();
        }
        EXPECT_FALSE(ExtractTextRequest::foundNoText(result)) << c.what;
        EXPECT_FALSE(ExtractTextRequest::truncated(result)) << c.what;
        EXPECT_FALSE(result.otherScript) << c.what;
        if (c.reportsPages) {
            // For the two-page scan the reports must start at 0 of 2, before any page is done, and
            // end at 2 of 2. An image must report nothing at all.
            const qint64 pages = c.pages.size();
            ASSERT_FALSE(progress.isEmpty()) << c.what;
            EXPECT_EQ(progress.first(), (std::pair<qint64, qint64>{0, pages})) << c.what;
            EXPECT_EQ(progress.last(), (std::pair<qint64, qint64>{pages, pages})) << c.what;
        } else {
            EXPECT_TRUE(progress.isEmpty()) << c.what;
        }
    }
}

// What counts as no text, and a PDF longer than the pages read.
TEST_F(OcrToolRunnersTest, ExtractTextTellsNoTextAndAPdfLongerThanWhatWasRead)
{
    const QString blank = picture(QStringLiteral("blank.png"), {});
    const OcrResult none = *run(&runExtractText, ExtractTextRequest{blank, {}});
    EXPECT_TRUE(ExtractTextRequest::foundNoText(none)) << none.text().toStdString();

    const QString longPdf = path(QStringLiteral("long.pdf"));
    // One page more than the limit is the smallest PDF that gets cut. It has its own text layer,
    // so a long document is tested without recognising each page.
    writeFileBytes(longPdf, textPagesPdf(OcrService::maxRecognizedPages + 1));
    const OcrResult read = *run(&runExtractText, ExtractTextRequest{longPdf, {}});
    // The page count is that of the whole document, while the pages hold only what was read. The
    // difference between the two is how a shortened result can be told.
    EXPECT_EQ(read.pageCount, OcrService::maxRecognizedPages + 1);
    ASSERT_EQ(read.pages.size(), OcrService::maxRecognizedPages);
    EXPECT_TRUE(ExtractTextRequest::truncated(read));
    // The limit is 20, so the last page read is the twentieth and the twenty-first is left out.
    // The text is compared exactly, apart from outer white space, because it is read as written.
    EXPECT_EQ(read.pages.last().trimmed(), QStringLiteral("Page 20 of the report"));
    EXPECT_FALSE(ExtractTextRequest::foundNoText(read));
}

// Each bad input goes through both tools, since they share most failures but word some of them
// differently. Afterwards the library must be empty and the recogniser must have no user left, so
// a failed run has to give back what it took.
TEST_F(OcrToolRunnersTest, TheErrorsThatMatterComeBackAsTheirMessages)
{
    const QString pdf = scannedPdf(QStringLiteral("scan.pdf"), {firstPage});
    const QString lockedPdf = locked(pdf);
    const QString broken = path(QStringLiteral("broken.png"));
    writeFileBytes(broken, QByteArrayLiteral("not a picture at all"));
    const QString text = path(QStringLiteral("notes.txt"));
    writeFileBytes(text, QByteArrayLiteral("plain"));
    const QString photo = picture(QStringLiteral("photo.png"), firstPage);
    // The folder exists but holds nothing, so this recogniser finds no model in it. The cases keep
    // a pointer to it, which is why it is declared ahead of them.
    QDir().mkpath(path(QStringLiteral("no-model")));
    OcrService withoutModel(service.get(), storage.get(), images.get(), path(QStringLiteral("no-model")));
    // Expected texts come in two forms: some failures carry the "other: " prefix in front of their
    // message, while the localised ones below stand alone.
    const QString unavailable = QStringLiteral("other: ") + TextRecognitionUnavailable().message();
    const auto l10n = currentL10n();

    struct Case {
        const char* what;
        QString input;
        InputPasswords passwords;
        OcrService* with;
        // What Extract text and Make searchable say; empty: any failure.
        QString extractMessage;
        QString searchableMessage;
    };
    // The broken picture has an image's name but not its content, so it fails on being read. The
    // text file is turned down for its kind, and there each tool has its own message.
    const Case cases[] = {
        {"the model missing", photo, {}, &withoutModel, unavailable, unavailable},
        {"an unreadable picture", broken, {}, nullptr, {}, {}},
        {"neither a PDF nor an image",
         text,
         {},
         nullptr,
         l10n->coreErrChoosePdfOrImage(),
         l10n->coreErrChoosePdfOrPhotosShort()},
        // The engine's words: a wrong password is tried, so the request's passwords reach it.
        {"a locked PDF without its password",
         lockedPdf,
         {},
         nullptr,
         QStringLiteral("other: password required"),
         QStringLiteral("other: password required")},
        {"a locked PDF with a wrong password",
         lockedPdf,
         {{lockedPdf, QStringLiteral("wrong")}},
         nullptr,
         QStringLiteral("other: invalid password"),
         QStringLiteral("other: invalid password")},
    };
    for (const Case& c : cases) {
        QString extractFailure;
        EXPECT_FALSE(run(&runExtractText, ExtractTextRequest{c.input, c.passwords}, &extractFailure, c.with)) << c.what;
        QString searchableFailure;
        EXPECT_FALSE(run(&runSearchablePdf, SearchablePdfRequest{{c.input}, c.passwords}, &searchableFailure, c.with))
            << c.what;
        // For the case with empty expected messages this is the only check on the text; it shows
        // that the run ended in a failure.
        EXPECT_NE(extractFailure, QStringLiteral("no error")) << c.what;
        EXPECT_NE(searchableFailure, QStringLiteral("no error")) << c.what;
        if (!c.extractMessage.isEmpty()) {
            EXPECT_EQ(extractFailure, c.extractMessage) << c.what;
            EXPECT_EQ(searchableFailure, c.searchableMessage) << c.what;
        }
    }
    EXPECT_TRUE(libraryPdfs().isEmpty()) << libraryPdfs().join(QLatin1Char(' ')).toStdString();
    // This counts the users of the fixture's recogniser only; the one without a model is a
    // separate service.
    EXPECT_EQ(ocr->userCount(), 0);
}

// The output is named after the first input; its text layer holds the words
// (pdftotext reads them); a PDF without any text found is still written and
// says so.
TEST_F(OcrToolRunnersTest, SearchablePdfLaysTheWordsAsTextThatReadsBack)
{
    const QString pdf = scannedPdf(QStringLiteral("scan.pdf"), {firstPage, secondPage});
    const QString lockedPdf = locked(pdf);
    const QString photoA = picture(QStringLiteral("harbour.png"), firstPage);
    const QString photoB = picture(QStringLiteral("garden.jpg"), secondPage);
    const QString blank = picture(QStringLiteral("blank.png"), {});
    // The name is that of the first input with "-searchable.pdf" in place of its extension, so
    // harbour.png followed by garden.jpg gives harbour-searchable.pdf. The pages hold the words
    // expected in the text layer.
    struct Case {
        const char* what;
        QStringList inputs;
        InputPasswords passwords;
        QString name;
        QList<QStringList> pages;
    };
    // The blank photo expects one page with no lines, not an empty list of pages: the page count
    // must still be 1, and the empty first page is what marks the case as blank below.
    const Case cases[] = {
        {"a scanned PDF", {pdf}, {}, QStringLiteral("scan-searchable.pdf"), {firstPage, secondPage}},
        {"a locked PDF with its password",
         {lockedPdf},
         {{lockedPdf, QStringLiteral("user-secret")}},
         QStringLiteral("scan-locked-searchable.pdf"),
         {firstPage, secondPage}},
        {"two photos", {photoA, photoB}, {}, QStringLiteral("harbour-searchable.pdf"), {firstPage, secondPage}},
        {"a photo without text",
         {blank},
         {},
         QStringLiteral("blank-searchable.pdf"),
         QList<QStringList>{QStringList{}}},
    };
    const auto l10n = currentL10n();
    for (const Case& c : cases) {
        QList<std::pair<qint64, qint64>> progress;
        auto state = std::make_shared<JobState>(std::make_shared<CancelToken>());
        const JobContext context(state, [&](JobProgress p) { progress.append({*p.done, *p.total}); });
        const SearchableResult result =
            runTask(runSearchablePdf(ocr.get(), SearchablePdfRequest{c.inputs, c.passwords}, context), 180000);
        EXPECT_EQ(QFileInfo(result.file).fileName(), c.name) << c.what;
        EXPECT_EQ(result.pages, int(c.pages.size())) << c.what;
        // The runner must report the finished file to its context, once and with the same path
        // that it returns.
        EXPECT_EQ(state->outputs, QStringList{result.file}) << c.what;
        EXPECT_EQ(progress.last(), (std::pair<qint64, qint64>{c.pages.size(), c.pages.size()})) << c.what;
        const QString layer = pdfText(result.file);
        const bool blankPage = c.pages.first().isEmpty();
        EXPECT_EQ(SearchablePdfRequest::foundNoText(result), blankPage) << c.what;
        if (blankPage) {
            // The summary has to say that no text was found, although the PDF was written and has
            // its page.
            EXPECT_EQ(searchablePdfSummary(result, *l10n), l10n->pdfSearchableNoText()) << c.what;
            EXPECT_TRUE(layer.trimmed().isEmpty()) << c.what << ": " << layer.toStdString();
            continue;
        }
        // The line count is taken from the result, because recognition may split lines differently
        // from how they were drawn. This checks the summary's choice of wording and the numbers
        // put into it.
        EXPECT_EQ(searchablePdfSummary(result, *l10n), l10n->pdfSearchableDone(result.pages, result.lines)) << c.what;
        // pdftotext gives one text for the whole file, so the words of all pages are gathered
        // before comparing.
        QStringList words;
        for (const QStringList& page : c.pages) {
            words << page.join(QLatin1Char(' ')).split(QLatin1Char(' '));
        }
        EXPECT_GE(wordRecall(words, layer), 0.9) << c.what << ": " << layer.toStdString();
    }
}

// Cancelled after its first page, the run fails quietly and leaves no file
// behind, in the library or among the temporary files.
TEST_F(OcrToolRunnersTest, ACancelledSearchableRunLeavesNoFile)
{
    // Three pages, so that work is still left when the run is cancelled after the first one. The
    // photos below make the same three pages from separate inputs.
    const QString pdf = scannedPdf(QStringLiteral("three.pdf"), {firstPage, secondPage, firstPage});
    const QStringList photos = {picture(QStringLiteral("a.png"), firstPage),
                                picture(QStringLiteral("b.png"), secondPage),
                                picture(QStringLiteral("c.png"), firstPage)};
    for (const QStringList& inputs : {QStringList{pdf}, photos}) {
        auto task = jobs->submit<SearchableResult>(QStringLiteral("OCR"), [&](JobContext c) {
            // The job's own context, told to cancel once a page is done.
            const std::shared_ptr<CancelToken> token = c.token();
            // The new state shares the job's token, so cancelling here cancels the job itself.
            // Outputs are passed on to the job's own context, so a file reported by the runner
            // would still be known to the job.
            auto state =
                std::make_shared<JobState>(token, PreflightGate{}, [c](const QString& file) { c.addOutput(file); });
            const JobContext cancelling(state, [token](JobProgress p) {
                // The opening report of 0 pages done does not cancel, nor does one without a
                // count; the first with 1 or more does.
                if (p.done.value_or(0) >= 1) {
                    token->cancel();
                }
            });
            return runSearchablePdf(ocr.get(), SearchablePdfRequest{inputs, {}}, cancelling);
        });
        // Stays false if the run finishes or fails for another reason, so only a real cancellation
        // passes.
        bool cancelled = false;
        try {
            runTask(std::move(task), 180000);
        } catch (...) {
            cancelled = isCancellation(std::current_exception());
        }
        EXPECT_TRUE(cancelled) << inputs.first().toStdString();
        // Checked after each kind of input, so a file left by the PDF run is not blamed on the
        // photos.
        EXPECT_TRUE(libraryPdfs().isEmpty()) << libraryPdfs().join(QLatin1Char(' ')).toStdString();
        EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(QLatin1Char(' ')).toStdString();
        EXPECT_EQ(ocr->userCount(), 0);
    }
}

TEST_F(OcrToolRunnersTest, HandwritingGivesTheTrimmedTextAndWhetherItFoundAny)
{
    struct Case {
        const char* what;
        QStringList lines;
        bool found;
    };
    const Case cases[] = {{"a note", firstPage, true}, {"a blank page", {}, false}};
    for (const Case& c : cases) {
        // The flag becomes 1 or 0 in the name, so the two cases use note-1.png and note-0.png.
        const QString photo = picture(QStringLiteral("note-%1.png").arg(c.found), c.lines);
        const HandwritingResult result = *run(&runHandwriting, HandwritingRequest{photo});
        EXPECT_EQ(result.found, c.found) << c.what;
        // Trimming the text again must change nothing, which shows that the runner has already
        // trimmed it.
        EXPECT_EQ(result.text, result.text.trimmed()) << c.what;
        if (c.found) {
            EXPECT_GE(wordRecall(c.lines.join(QLatin1Char(' ')).split(QLatin1Char(' ')), result.text), 0.9)
                << result.text.toStdString();
        } else {
            EXPECT_TRUE(result.text.isEmpty()) << result.text.toStdString();
        }
    }
    QString failure;
    // No picture was made under this name, so a missing photo must end in a failure and not in a
    // result that says nothing was found.
    EXPECT_FALSE(run(&runHandwriting, HandwritingRequest{path(QStringLiteral("gone.png"))}, &failure));
    EXPECT_NE(failure, QStringLiteral("no error"));
}

} // namespace
