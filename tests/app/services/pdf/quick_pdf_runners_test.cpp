/*
 * Sends quick tool requests through runQuickPdfTool inside real jobs and checks the files,
 * summaries and details that come back. A test builds a request with requestOf, sets further
 * options on it where needed and passes it to run, which waits for the job's result. Summaries and
 * details arrive as callables that take the localizations, so a test first checks that one is set
 * and then calls it. Refusals travel as exceptions from the runner through the job to refusalOf or
 * failureOf.
 */
#include "pdf_job_fixture.h"

#include "app/services/office/office_fixture.h"
#include "core/current_l10n.h"
#include "core/invalid_input_error.h"
#include "l10n/app_localizations.h"
#include "services/pdf/quick_pdf_runners.h"

#include "support/numbered_pdf.h"

#include <QImage>
#include <gtest/gtest.h>

namespace orvel {
namespace {

using testing::runTask;

// The quick tools' requests run by their runner as jobs of a real job
// manager on the real engine, with no window: the request alone says what is
// done, and the job keeps the run's summary.
class QuickPdfRunnersTest : public testing::PdfJobTest {
protected:
    // Submits the request as a job under the given title and blocks until its result or its
    // exception arrives. The work lambda captures the two service pointers and a copy of the
    // request, so it refers to neither the fixture nor the caller's request.
    QuickPdfResult run(QuickPdfRequest request, QString title = QStringLiteral("Quick"))
    {
        PdfService* pdf = service.get();
        StorageService* library = storage.get();
        auto work = [pdf, library, request](JobContext job) {
            return runQuickPdfTool(pdf, library, request, std::move(job));
        };
        return runTask(jobs->submit<QuickPdfResult>(title, work), 180000);
    }

    // The job of that title.
    std::shared_ptr<const Job> jobTitled(const QString& title) const
    {
        // The first match wins, so a test that looks up its job must give it a title of its own.
        for (const std::shared_ptr<const Job>& job : jobs->jobs()) {
            if (job->title == title) {
                return job;
            }
        }
        return nullptr;
    }

    // The message of the error call throws, or a note of what else happened.
    template <typename F>
    static QString refusalOf(F call)
    {
        // Only an InvalidInputError yields its message. Another exception becomes "other", so a
        // failure of the wrong type cannot pass for a refusal.
        try {
            call();
        } catch (const InvalidInputError& error) {
            return QString::fromUtf8(error.what());
        } catch (...) {
            return QStringLiteral("other");
        }
        return QStringLiteral("no error");
    }

    // Pages say p1, p2 and so on, while blank holds indexes counted from 0: {1} empties the page
    // that would say p2.
    QString numbered(const QString& name, int pages, const QSet<int>& blank = {})
    {
        const QString file = path(name);
        testing::writeFileBytes(file, testing::numberedPdf(pages, blank));
        return file;
    }

    // Writes a readable file first, under the name with "open-" in front, and makes the locked
    // copy from it. The path returned is that of the locked copy.
    QString locked(const QString& name, int pages)
    {
        const QString source = numbered(QStringLiteral("open-") + name, pages);
        const QString file = path(name);
        runTask(testing::lockedCopyTask(source, file));
        return file;
    }

    // Sets only the tool and its inputs; passwords, layout choice and folder naming keep their
    // defaults until a test changes them.
    static QuickPdfRequest requestOf(ToolId tool, QStringList inputs)
    {
        QuickPdfRequest request;
        request.tool = tool;
        request.inputs = std::move(inputs);
        return request;
    }

    static QString pages(const QString& file) { return testing::pagesOf(file); }
};

TEST_F(QuickPdfRunnersTest, EachToolGivesItsFilesAndSummaryAndTheJobKeepsIt)
{
    const AppLocalizations& l10n = *currentL10n();
    const QString first = numbered(QStringLiteral("first.pdf"), 2);
    const QString second = numbered(QStringLiteral("second.pdf"), 1);
    const QString three = numbered(QStringLiteral("three.pdf"), 3);
    const QString four = numbered(QStringLiteral("four.pdf"), 4, {1});
    // The two merges differ only in input order, which the output must follow. evenPages on
    // four.pdf keeps the blank second page and p4, so the joined text is an empty entry, a space
    // and "p4". removeBlankPages drops that same page and reports 1.
    const struct {
        ToolId tool;
        QStringList inputs;
        // The new PDF's pages by what they say; empty: not a PDF.
        QString pages;
        int files;
        // nullopt means that the tool must come back without a summary phrase, as the odd and even
        // page tools do.
        std::optional<QString> summary;
    } cases[] = {
        {ToolId::mergePdf, {first, second}, QStringLiteral("p1 p2 p1"), 1, l10n.pdfQuickMergeSummary(2)},
        {ToolId::mergePdf, {second, first}, QStringLiteral("p1 p1 p2"), 1, l10n.pdfQuickMergeSummary(2)},
        {ToolId::reversePages, {three}, QStringLiteral("p3 p2 p1"), 1, l10n.pdfQuickReverseSummary()},
        {ToolId::oddPages, {three}, QStringLiteral("p1 p3"), 1, std::nullopt},
        {ToolId::evenPages, {four}, QStringLiteral(" p4"), 1, std::nullopt},
        {ToolId::removeBlankPages, {four}, QStringLiteral("p1 p3 p4"), 1, l10n.pdfQuickBlankSummary(1)},
        {ToolId::flattenPdf, {first}, QStringLiteral("p1 p2"), 1, l10n.pdfQuickFlattenSummary()},
        {ToolId::pdfPrivacy, {first}, QStringLiteral("p1 p2"), 1, l10n.pdfQuickMetadataSummary()},
        {ToolId::grayscalePdf, {first}, {}, 1, l10n.pdfQuickGrayscaleSummary()},
        {ToolId::pdfToImages, {three}, {}, 3, l10n.pdfQuickExportSummary(3)},
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(toString(c.tool).toStdString());
        // The counter makes the titles unique, though mergePdf runs twice, so jobTitled finds the
        // job of this round.
        const QString title = QStringLiteral("Quick %1").arg(++index);
        const QuickPdfResult result = run(requestOf(c.tool, c.inputs), title);
        // Stops the test on a wrong count, since first() and last() below need a list that is not
        // empty.
        ASSERT_EQ(result.files.size(), c.files);
        if (!c.pages.isEmpty()) {
            EXPECT_EQ(pages(result.files.first()), c.pages);
        }
        if (c.tool == ToolId::pdfToImages) {
            // The exported file must load as an image, not merely exist.
            EXPECT_FALSE(QImage(result.files.last()).isNull());
        }
        for (const QString& file : result.files) {
            EXPECT_TRUE(file.startsWith(storage->libraryRoot())) << file.toStdString();
        }
        EXPECT_FALSE(result.details);
        // Whether a phrase is there is settled first, so the calls below never reach a missing
        // one.
        ASSERT_EQ(bool(result.summaryPhrase), c.summary.has_value());
        const std::shared_ptr<const Job> job = jobTitled(title);
        ASSERT_NE(job, nullptr);
        if (c.summary) {
            EXPECT_EQ(result.summaryPhrase(l10n), *c.summary);
            ASSERT_TRUE(job->summaryPhrase);
            // The job holds a phrase of its own, which must read the same as the one in the
            // returned result.
            EXPECT_EQ(job->summaryPhrase(l10n), *c.summary);
        }
    }
}

TEST_F(QuickPdfRunnersTest, TheInputRulesLiveInTheRequest)
{
    const QString one = numbered(QStringLiteral("one.pdf"), 1);
    const struct {
        ToolId tool;
        QStringList inputs;
        // complete() judges the inputs, not whether the runner knows the tool: compressPdf with
        // one file is complete and still refused.
        bool complete;
        QString failure;
    } cases[] = {
        {ToolId::mergePdf, {one}, false, QStringLiteral("ToolId.mergePdf needs 2 files")},
        {ToolId::mergePdf, {}, false, QStringLiteral("ToolId.mergePdf needs 2 files")},
        {ToolId::reversePages, {}, false, QStringLiteral("ToolId.reversePages needs a file")},
        // A tool of a screen of its own is no quick tool, whatever it is given.
        {ToolId::compressPdf, {one}, true, QStringLiteral("ToolId.compressPdf is not a quick PDF tool")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.failure.toStdString());
        const QuickPdfRequest request = requestOf(c.tool, c.inputs);
        EXPECT_EQ(request.complete(), c.complete);
        // The request is run even when it is incomplete, so the runner has to enforce the rule
        // itself. Its exception must come through the job with type and message intact for
        // refusalOf to return that text.
        EXPECT_EQ(refusalOf([&] { run(request); }), c.failure);
    }
    // None of the refused runs may have written a PDF.
    EXPECT_TRUE(libraryPdfs().isEmpty());
    for (const ToolId tool : {ToolId::pdfToWord, ToolId::pdfToExcel, ToolId::pdfToPowerpoint, ToolId::mergePdf}) {
        EXPECT_EQ(QuickPdfRequest::takesLayoutChoice(tool), tool == ToolId::pdfToWord) << toString(tool).toStdString();
    }
}

TEST_F(QuickPdfRunnersTest, AProtectedInputIsReadWithThePasswordItsRequestCarries)
{
    const QString file = locked(QStringLiteral("locked.pdf"), 3);
    // Passwords are keyed by the input's path, so the key has to be the same string as in the
    // request's inputs.
    const InputPasswords passwords{{file, QStringLiteral("user-secret")}};
    for (const ToolId tool : {ToolId::reversePages, ToolId::pdfInfo}) {
        SCOPED_TRACE(toString(tool).toStdString());
        // Without the password both tools must fail; which error they give is left open.
        EXPECT_NE(failureOf([&] { run(requestOf(tool, {file})); }), QStringLiteral("no error"));
    }

    QuickPdfRequest reverse = requestOf(ToolId::reversePages, {file});
    reverse.passwords = passwords;
    const QuickPdfResult reversed = run(reverse);
    ASSERT_EQ(reversed.files.size(), 1);
    EXPECT_EQ(pages(reversed.files.first()), QStringLiteral("p3 p2 p1"));

    // The details say the file is encrypted although it was read through its password.
    QuickPdfRequest details = requestOf(ToolId::pdfInfo, {file});
    details.passwords = passwords;
    const QuickPdfResult inspected = run(details);
    // pdfInfo only reports: it yields detail rows, but no file and no summary.
    EXPECT_TRUE(inspected.files.isEmpty());
    EXPECT_FALSE(inspected.summaryPhrase);
    ASSERT_TRUE(inspected.details);
    const AppLocalizations& l10n = *currentL10n();
    const QList<QPair<QString, QString>> rows = inspected.details(l10n);
    // Rows 0 and 2 are read below, so at least three are needed. Row 0 holds the page count, 3 for
    // this file.
    ASSERT_GE(rows.size(), 3);
    EXPECT_EQ(rows.at(0).second, QStringLiteral("3"));
    EXPECT_EQ(rows.at(2), qMakePair(l10n.pdfQuickInfoEncrypted(), l10n.pdfQuickYes()));
}

TEST_F(QuickPdfRunnersTest, OfficeConversionsRunOnTheRealSuite)
{
    const AppLocalizations& l10n = *currentL10n();
    const QString letter = path(QStringLiteral("Letter.docx"));
    testing::writeFileBytes(letter, testing::docx("Dear reader"));
    const QuickPdfResult converted = run(requestOf(ToolId::wordToPdf, {letter}));
    ASSERT_EQ(converted.files.size(), 1);
    // Looks for the sentence within the page text, so anything else the converted page may hold
    // does not matter.
    EXPECT_TRUE(pages(converted.files.first()).contains(QStringLiteral("Dear reader")));
    ASSERT_TRUE(converted.summaryPhrase);
    EXPECT_EQ(converted.summaryPhrase(l10n), l10n.pdfQuickConvertedOnDevice());

    // Back to Word: the summary names the folder in the words the request brings.
    QuickPdfRequest toWord = requestOf(ToolId::pdfToWord, {numbered(QStringLiteral("memo.pdf"), 2)});
    toWord.keepLayout = false;
    // Wrapping the key in brackets makes the callback's work visible: a folder key of "X" has to
    // appear in the summary as "[X]".
    toWord.folderName = [](const AppLocalizations&, const QString& key) { return QStringLiteral("[%1]").arg(key); };
    const QuickPdfResult word = run(toWord);
    ASSERT_EQ(word.files.size(), 1);
    EXPECT_EQ(QFileInfo(word.files.first()).suffix(), QStringLiteral("docx"));
    ASSERT_TRUE(word.summaryPhrase);
    // The expected key comes from where the file really landed, so the summary must name that
    // folder and not a fixed one.
    EXPECT_EQ(word.summaryPhrase(l10n),
              l10n.pdfQuickSavedToFolder(QStringLiteral("[%1]").arg(storage->folderOf(word.files.first()))));
}

} // namespace
} // namespace orvel
