/*
 * Runs the text tool's two requests, reading a text file and writing a PDF, through a real job
 * manager instead of calling the service directly. The fixture wraps a runner in a job, submits it
 * and waits for its result, so an error has to travel through the manager to reach the test. What
 * comes back is checked as text, file name, page size or localized message.
 */
#include "services/pdf_writers/text_to_pdf_runners.h"

#include "core/app_exception.h"
#include "core/current_l10n.h"
#include "l10n/app_localizations.h"
#include "services/jobs/job_manager.h"

#include "support/image_pdf_fixture.h"
#include "support/storage_fixture.h"

#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

namespace orvel {
namespace {

using testing::runTask;

// The text tool's requests run by their runners as jobs of a real job
// manager, with no window.
class TextToPdfRunnersTest : public testing::StorageTest {
protected:
    void SetUp() override
    {
        // The base class comes first, because the manager and the service are built on its
        // preferences and storage.
        StorageTest::SetUp();
        jobs = std::make_unique<JobManager>(prefs.get());
        jobs->setStorage(storage.get());
        service = std::make_unique<TextPdfService>(storage.get());
    }
    void TearDown() override
    {
        // The manager holds plain pointers to the preferences and storage, so it goes before the
        // base class takes them down.
        jobs.reset();
        StorageTest::TearDown();
    }

    TextFileResult read(const QString& file)
    {
        TextFileRequest request;
        request.file = file;
        auto work = [request](JobContext job) { return runReadTextFile(request, std::move(job)); };
        return runTask(jobs->submit<TextFileResult>(QStringLiteral("Read"), work), 60000);
    }

    TextPdfResult create(TextToPdfRequest request)
    {
        // The job gets a plain pointer to the fixture's service, which stays alive because this
        // method waits for the result.
        TextPdfService* pdf = service.get();
        auto work = [pdf, request](JobContext job) { return runTextToPdf(pdf, request, std::move(job)); };
        return runTask(jobs->submit<TextPdfResult>(QStringLiteral("Text"), work), 180000);
    }

    // Tells three outcomes apart: the message of an AppException, "other" for anything else
    // thrown, and "no error". An unexpected exception type therefore cannot pass for the right
    // refusal.
    template <typename F>
    static QString failureOf(F call)
    {
        try {
            call();
        } catch (const AppException& error) {
            return error.message();
        } catch (...) {
            return QStringLiteral("other");
        }
        return QStringLiteral("no error");
    }

    std::unique_ptr<JobManager> jobs;
    std::unique_ptr<TextPdfService> service;
};

TEST_F(TextToPdfRunnersTest, AFileIsReadAsTextAndNamesThePdf)
{
    // A leading byte order mark is dropped and the invalid byte FF becomes U+FFFD instead of
    // failing the read. The PDF's name loses the last suffix alone, so "archive.tar.txt" gives
    // "archive.tar", and the dot that starts ".profile" does not count as a suffix. A file with
    // nothing but the mark reads as empty text.
    const struct {
        const char* name;
        QByteArray bytes;
        QString text;
        QString pdfName;
    } cases[] = {
        {"notes.md", QByteArray("\xEF\xBB\xBFHello \xFF world\nline two"),
         QStringLiteral("Hello \uFFFD world\nline two"), QStringLiteral("notes")},
        {"archive.tar.txt", QByteArray("plain"), QStringLiteral("plain"), QStringLiteral("archive.tar")},
        {".profile", QByteArray("x=1"), QStringLiteral("x=1"), QStringLiteral(".profile")},
        {"README", QByteArray("\xEF\xBB\xBF"), QString(), QStringLiteral("README")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = path(QString::fromUtf8(c.name));
        testing::writeFileBytes(file, c.bytes);
        const TextFileResult result = read(file);
        EXPECT_EQ(result.text, c.text);
        EXPECT_EQ(result.name, c.pdfName);
        // The name worked out without a job has to agree with the one the job returns.
        EXPECT_EQ(TextFileRequest::nameOf(file), c.pdfName);
    }
}

TEST_F(TextToPdfRunnersTest, AFileTooLargeOrGoneIsRefusedInTheUsersWords)
{
    const AppLocalizations& l10n = *currentL10n();
    const QString big = path(QStringLiteral("big.txt"));
    testing::writeFileBytes(big, QByteArray(1600001, 'a'));
    const QString limit = path(QStringLiteral("limit.txt"));
    testing::writeFileBytes(limit, QByteArray(1600000, 'a'));
    EXPECT_EQ(failureOf([&] { read(big); }), l10n.coreErrTooMuchText());
    // Reading checks the size of the file alone: these 1,600,000 characters are four times what
    // the PDF service accepts, yet they are read.
    EXPECT_EQ(read(limit).text.size(), 1600000);
    EXPECT_EQ(failureOf([&] { read(path(QStringLiteral("gone.txt"))); }), l10n.coreErrSelectedFileGone());
}

TEST_F(TextToPdfRunnersTest, TheRequestSaysTheTextNameAndPage)
{
    TextToPdfRequest request;
    request.text = QStringLiteral("Quarterly notes\nThe figures went up.");
    request.name = QStringLiteral("Quarterly notes");
    // Only the page size is set; the other options keep their defaults.
    request.options.pageWidth = 612;
    request.options.pageHeight = 792;
    const TextPdfResult result = create(request);
    EXPECT_EQ(QFileInfo(result.file).fileName(), QStringLiteral("Quarterly notes.pdf"));
    EXPECT_TRUE(result.file.startsWith(storage->libraryRoot()));
    EXPECT_EQ(result.pages, 1);
    QFile written(result.file);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_TRUE(written.readAll().contains("/MediaBox[0 0 612 792]"));

    // A blank text makes nothing.
    request.text = QStringLiteral(" \n\t ");
    // The same request with blank text, so the text alone is the reason for the refusal.
    EXPECT_EQ(failureOf([&] { create(request); }), currentL10n()->coreErrNoText());
}

} // namespace
} // namespace orvel
