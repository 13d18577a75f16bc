/*
 * Runs ScannerService::importPicked on generated photos and PDFs and checks the page pictures it
 * leaves in the storage temp folder. The fixture builds the scanner on the storage and PDF service
 * of PdfJobTest; a test submits the import as a job and waits for it with runTask. The checks
 * cover page order and size, progress counts, clean-up after a failure or cancellation, and the
 * page cap with its translated message.
 */
#include "services/scan/scanner_service.h"

#include "../pdf/pdf_job_fixture.h"
#include "core/current_l10n.h"
#include "services/pdf/pdf_reader.h"

#include <gtest/gtest.h>

#include <QDirIterator>

using namespace orvel;
using namespace orvel::testing;

namespace {

class ScannerServiceTest : public PdfJobTest {
protected:
    void SetUp() override
    {
        PdfJobTest::SetUp();
        // The base SetUp has to run first: the scanner is given plain pointers taken from storage
        // and service, which this class does not create itself.
        scanner = std::make_unique<ScannerService>(storage.get(), nullptr, service.get());
    }

    // Looks at the top level of the temp folder only. The order of the paths is not defined, so
    // use the list just to see whether pages remain.
    QStringList scanPages() const
    {
        QStringList out;
        QDirIterator it(storage->tempFolder(), {QStringLiteral("scan-page*")}, QDir::Files);
        while (it.hasNext()) {
            out.append(it.next());
        }
        return out;
    }

    // Files and callback are captured by copy, so the job holds its own. What a failed import
    // throws comes out in the calling test.
    QStringList importAsJob(QStringList files, ProgressCallback onProgress = {})
    {
        return runTask(
            jobs->submit<QStringList>(QStringLiteral("Import"),
                                      [=, this](JobContext c) { return scanner->importPicked(files, onProgress, c); }),
            180000);
    }

    std::unique_ptr<ScannerService> scanner;
};

TEST_F(ScannerServiceTest, PhotosAndPdfPagesBecomePagePicturesInOrder)
{
    const QString first = path(QStringLiteral("FIRST.JPG"));
    writeFileBytes(first, jpegOf(photo(40, 30, 1), 80));
    const QString second = path(QStringLiteral("second.png"));
    // These bytes are no PNG, so the import passes only if it takes the picture without decoding
    // it.
    writeFileBytes(second, QByteArrayLiteral("not decoded here"));
    const QString pdf = path(QStringLiteral("three.pdf"));
    writeFileBytes(pdf, whitePagePdf(0, std::nullopt, 3));
    QList<std::pair<qint64, qint64>> progress;
    const QStringList pages =
        importAsJob({first, second, pdf}, [&](JobProgress p) { progress.append({*p.done, *p.total}); });
    // One page for each photo and three for the PDF: 1 + 1 + 3 = 5.
    ASSERT_EQ(pages.size(), 5);
    EXPECT_TRUE(QFileInfo(pages.at(0)).fileName().startsWith(QStringLiteral("scan-page")));
    EXPECT_TRUE(pages.at(0).endsWith(QStringLiteral(".jpg")));
    EXPECT_EQ(QFile(pages.at(1)).size(), QFile(second).size());
    for (int i = 2; i < 5; ++i) {
        const QImage page(pages.at(i));
        EXPECT_EQ(page.width(), 2480) << i;
        // The exact height is 3306.67, which integer division cuts to 3306; the tolerance of 1
        // lets 3307 pass too.
        EXPECT_NEAR(page.height(), 2480 * 800 / 600, 1) << i;
    }
    EXPECT_EQ(QSet<QString>(pages.begin(), pages.end()).size(), 5);
    EXPECT_EQ(progress.first(), (std::pair<qint64, qint64>{0, 5}));
    EXPECT_EQ(progress.last(), (std::pair<qint64, qint64>{5, 5}));
    EXPECT_TRUE(QFile::exists(first)); // the picked files stay
}

// A PDF page is drawn once, with nothing kept decoded in the engine, and
// still becomes the engine's ordinary PNG of it, byte for byte (text, a
// filled square and a photo on turned pages).
TEST_F(ScannerServiceTest, PdfPagesAreTheEnginesPngOfThePage)
{
    const QString pdf = path(QStringLiteral("words.pdf"));
    writeFileBytes(
        pdf,
        wordsAndPhotoPdf({QStringLiteral("Alpha"), QStringLiteral("Bravo"), QStringLiteral("Charlie")}, 320, 240, 90));
    const QStringList pages = importAsJob({pdf});
    ASSERT_EQ(pages.size(), 3);
    const std::shared_ptr<PdfReader> reader = runTask(service->openReader(pdf));
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(pages.at(i).endsWith(QStringLiteral(".png"))) << i;
        const std::optional<QByteArray> png = runTask(reader->renderPage(i, ScannerService::pageRenderWidth));
        ASSERT_TRUE(png) << i;
        // On the turned pages the ratio is swapped: 2480 * 600 / 800 is exactly 1860, so no
        // tolerance is needed.
        EXPECT_EQ(QImage(pages.at(i)).size(), QSize(ScannerService::pageRenderWidth, 2480 * 600 / 800)) << i;
        EXPECT_TRUE(readFileBytes(pages.at(i)) == *png) << i;
    }
    runTask(reader->dispose());
}

TEST_F(ScannerServiceTest, AFailureOrCancellationLeavesNoPagePictures)
{
    const QString good = path(QStringLiteral("good.pdf"));
    writeFileBytes(good, whitePagePdf(0, std::nullopt, 2));
    const QString damaged = path(QStringLiteral("damaged.pdf"));
    writeFileBytes(damaged, QByteArrayLiteral("%PDF-1.4\nnothing else"));
    // The two pages of the good file must not stay behind either, wherever the import finds the
    // damaged one.
    EXPECT_THROW(importAsJob({good, damaged}), std::exception);
    EXPECT_TRUE(scanPages().isEmpty()) << scanPages().join(QLatin1Char(' ')).toStdString();

    const QString longer = path(QStringLiteral("longer.pdf"));
    writeFileBytes(longer, whitePagePdf(0, std::nullopt, 6));
    std::shared_ptr<CancelToken> token;
    auto task = jobs->submit<QStringList>(QStringLiteral("Import"), [&](JobContext c) {
        // Stored before importPicked starts, so the progress callback can rely on the token.
        token = c.token();
        return scanner->importPicked(
            {longer},
            [&](JobProgress p) {
                if (*p.done == 2) {
                    token->cancel();
                }
            },
            c);
    });
    bool cancelled = false;
    try {
        runTask(std::move(task), 120000);
    } catch (...) {
        // Any exception lands here, so this check separates a cancellation from an ordinary
        // failure.
        cancelled = isCancellation(std::current_exception());
    }
    EXPECT_TRUE(cancelled);
    EXPECT_TRUE(scanPages().isEmpty()) << scanPages().join(QLatin1Char(' ')).toStdString();
}

TEST_F(ScannerServiceTest, MoreThanTheCapIsRefusedBeforeAnyPageIsMade)
{
    const QString huge = path(QStringLiteral("huge.pdf"));
    // These 500 pages and the photo make 501, one over the cap, though neither file exceeds it
    // alone.
    writeFileBytes(huge, whitePagePdf(0, std::nullopt, 500));
    const QString photoFile = path(QStringLiteral("extra.png"));
    writeFileBytes(photoFile, QByteArrayLiteral("x"));
    EXPECT_EQ(failureOf([&] { importAsJob({photoFile, huge}); }),
              QStringLiteral("That is more than 500 pages. Import the scans in smaller parts."));
    EXPECT_TRUE(scanPages().isEmpty());

    // The refusal speaks the language on screen.
    const struct {
        const char* language;
        QString text;
    } languages[] = {
        {"de", QStringLiteral("Das sind mehr als 500 Seiten. Importieren Sie die Scans in kleineren Teilen.")},
        {"fr", QStringLiteral("Cela fait plus de 500 pages. Importez les numérisations en plusieurs fois.")},
    };
    for (const auto& language : languages) {
        trackAppLocale(lookupAppLocalizations(Locale(QString::fromLatin1(language.language))));
        const QString refusal = failureOf([&] { importAsJob({photoFile, huge}); });
        // failureOf hands back the message instead of letting the exception through, so this line
        // is reached and the language does not carry over to the next round.
        trackAppLocale(nullptr);
        EXPECT_EQ(refusal, language.text) << language.language;
    }
    EXPECT_TRUE(scanPages().isEmpty());
}

} // namespace
