/*
 * Runs text recognition on pictures and PDFs that the tests draw themselves, so the expected words
 * and their boxes are known. Three paths are covered: recognize returns text page by page,
 * readPhotoLines returns lines with boxes, and makeSearchable writes a PDF whose text layer is
 * then searched through the PDF service. The calls run inside jobs and take the job's context for
 * cancelling. Many tests end by checking that the temp folder holds no files, that the service
 * counts no users and that the shared recogniser is unloaded.
 */
#include "services/ocr/ocr_service.h"

#include "../pdf/pdf_job_fixture.h"
#include "services/ocr/recognizer_pool.h"
#include "services/ocr/text_recognition_unavailable.h"
#include "services/pdf/pdf_reader.h"
#include "services/pdf_writers/text_pdf_service.h"
#include "support/fresh_process.h"
#include "support/loaded_libraries.h"
#include "support/text_scan_fixture.h"

#include <gtest/gtest.h>

#include <QDirIterator>

#include <cmath>

using namespace orvel;
using namespace orvel::testing;

namespace {

// Other tests rely on the exact wording: "quarterly" is word 1 and "customers" word 16 of the
// first two lines, counted from 0, and "quarterly" occurs in no other line.
const QStringList ocrPageLines = {
    QStringLiteral("The quarterly report shows steady growth in every region"),
    QStringLiteral("Shipping costs fell while orders from new customers rose"),
    QStringLiteral("Please review the attached figures before Friday morning"),
    QStringLiteral("Questions about invoices go to the accounts department"),
};

class OcrServiceTest : public PdfJobTest {
protected:
    void SetUp() override
    {
        PdfJobTest::SetUp();
        ocr = std::make_unique<OcrService>(service.get(), storage.get(), images.get());
        // A fatal failure in SetUp keeps the test body from running, so missing language data
        // shows as this one message and not as a row of odd recognition failures.
        ASSERT_TRUE(ocr->isAvailable()) << "the recogniser's language data is not installed";
    }

    // Uses EXPECT and not ASSERT, because ASSERT returns without a value and cannot stand in a
    // function that returns one.
    QString savePicture(const QString& name, const QImage& image)
    {
        const QString file = path(name);
        EXPECT_TRUE(image.save(file));
        return file;
    }

    // A scanned PDF: each picture as a JPEG over a page of its size at dpi.
    QString scannedPdf(const QString& name, const QList<QImage>& pictures, double dpi = 300)
    {
        QList<PdfImagePage> pages;
        for (const QImage& picture : pictures) {
            // Pixels become points through the dpi: a picture 2480 pixels wide at 300 dpi gives a
            // page of 2480 * 72 / 300 = 595.2 points, about the width of A4.
            pages.append(jpegPage(picture, 90, picture.width() * 72.0 / dpi, picture.height() * 72.0 / dpi));
        }
        const QString file = path(name);
        writeFileBytes(file, PdfImageWriter::build(pages));
        return file;
    }

    // Lists the files left anywhere under the temp folder, hidden ones included. Empty folders do
    // not count as leftovers.
    QStringList ocrLeftovers() const
    {
        QStringList out;
        QDirIterator it(storage->tempFolder(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            out.append(it.next());
        }
        return out;
    }

    // Runs work as one job, handed the job's context.
    template <typename T>
    T ocrJob(std::function<JobTask<T>(JobContext)> work)
    {
        // The job keeps its own copy of work. The lambdas that tests pass in capture locals by
        // reference, which holds because runTask returns only when the job has its result.
        return runTask(jobs->submit<T>(QStringLiteral("OCR"), [work](JobContext c) { return work(std::move(c)); }),
                       180000);
    }

    std::unique_ptr<OcrService> ocr;
};

TEST_F(OcrServiceTest, RecognizesTheWordsOfACleanPageInSeveralFontsAndSizes)
{
    struct Case {
        const char* family;
        int pixelSize; // at 300 dpi: 42 px is about 10 points, 58 px 14 points
    };
    const Case cases[] = {{"DejaVu Sans", 42}, {"DejaVu Serif", 58}, {"DejaVu Sans Mono", 46}};
    for (const Case& c : cases) {
        const TextScan scan = drawTextScan(ocrPageLines, 2480, 640, QString::fromLatin1(c.family), c.pixelSize);
        const QString file = savePicture(QStringLiteral("page-%1.png").arg(c.pixelSize), scan.image);
        QList<std::pair<qint64, qint64>> progress;
        const OcrResult result = ocrJob<OcrResult>([&](JobContext c) {
            return ocr->recognize(
                file, ScriptDetection::ask,
                [&](JobProgress p) {
                    // Both fields are optional and are read without a check, so a report has to
                    // carry a count and a total.
                    progress.append({*p.done, *p.total});
                },
                c);
        });
        EXPECT_EQ(result.pageCount, 1);
        // ocrPageLines has 34 words, so 0.95 leaves room for one miss: 33 of 34 is 0.97, 32 of 34
        // is 0.94.
        EXPECT_GE(wordRecall(scan.wordTexts(), result.text()), 0.95) << c.family << "\n" << result.text().toStdString();
        // Exactly two reports are expected: one before the page is read and one after it.
        EXPECT_EQ(progress, (QList<std::pair<qint64, qint64>>{{0, 1}, {1, 1}}));
    }
}

TEST_F(OcrServiceTest, ReadsTheAccentedLettersOfFrenchGermanAndSpanish)
{
    // An English-only model reads these as "Strafe fur Muller in Koln".
    struct Case {
        const char* language;
        QStringList lines;
    };
    const Case cases[] = {
        {"German", {QStringLiteral("Straße für Müller in Köln"), QStringLiteral("Grüße aus Österreich über Äpfel")}},
        {"French",
         {QStringLiteral("Le garçon a mangé une crème brûlée"), QStringLiteral("Où êtes-vous allés à Noël ?")}},
        {"Spanish",
         {QStringLiteral("El niño añadió jalapeños en España"), QStringLiteral("¿Qué pasó? Mañana habrá canción")}},
    };
    for (const Case& c : cases) {
        const TextScan scan = drawTextScan(c.lines, 2480, 500, QStringLiteral("DejaVu Sans"), 50);
        const QString file = savePicture(QStringLiteral("%1.png").arg(QLatin1String(c.language)), scan.image);
        const OcrResult read =
            ocrJob<OcrResult>([&](JobContext c) { return ocr->recognize(file, ScriptDetection::ask, {}, c); });
        ASSERT_EQ(read.pages.size(), 1);
        // Compared letter by letter and not by recall, since a single lost accent is the very
        // error this test looks for. Blank lines are dropped first, so only the text lines have to
        // match.
        EXPECT_EQ(read.pages.first().split(QLatin1Char('\n'), Qt::SkipEmptyParts).join(QLatin1Char('\n')).toStdString(),
                  c.lines.join(QLatin1Char('\n')).toStdString())
            << c.language;
        // The shared recogniser of the card and receipt screens loads the same model.
        const QList<OcrLine> lines =
            ocrJob<QList<OcrLine>>([&](JobContext c) { return ocr->readPhotoLines(file, ScriptDetection::ask, c); });
        // The sizes must agree before first() is used below, as an empty list has no first line.
        ASSERT_EQ(lines.size(), c.lines.size()) << c.language;
        EXPECT_EQ(lines.first().text.toStdString(), c.lines.first().toStdString()) << c.language;
    }
}

TEST_F(OcrServiceTest, RecognizesThePagesOfAPdfInOrder)
{
    // Each page gets its own words, so a swapped pair of pages shows in the comparison below.
    QList<QImage> pictures;
    const QStringList words = {QStringLiteral("Alpha apples"), QStringLiteral("Bravo bananas"),
                               QStringLiteral("Charlie cherries")};
    for (const QString& word : words) {
        pictures.append(drawTextScan({word}, 1240, 420, QStringLiteral("DejaVu Sans"), 60).image);
    }
    // At 150 dpi the 1240 pixels again make a page 595.2 points wide, so these scans hold half the
    // detail of a 300-dpi one.
    const QString pdf = scannedPdf(QStringLiteral("three.pdf"), pictures, 150);
    QList<std::pair<qint64, qint64>> progress;
    const OcrResult result = ocrJob<OcrResult>([&](JobContext c) {
        return ocr->recognize(
            pdf, ScriptDetection::ask,
            [&](JobProgress p) {
                progress.append({*p.done, *p.total});
            },
            c);
    });
    ASSERT_EQ(result.pages.size(), 3);
    EXPECT_EQ(result.pageCount, 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(result.pages.at(i).trimmed(), words.at(i)) << i;
    }
    // With several pages the text gets a heading for each, numbered from 1, and a blank line
    // between pages.
    EXPECT_TRUE(result.text().startsWith(QStringLiteral("--- Page 1 ---\nAlpha apples\n\n--- Page 2 ---\nBravo")))
        << result.text().toStdString();
    // Only the first and the last report are pinned here, not the ones between them.
    EXPECT_EQ(progress.first(), (std::pair<qint64, qint64>{0, 3}));
    EXPECT_EQ(progress.last(), (std::pair<qint64, qint64>{3, 3}));
    EXPECT_TRUE(ocrLeftovers().isEmpty()) << ocrLeftovers().join(QLatin1Char(' ')).toStdString();
}

// A full page of text takes the recogniser far longer than a page of one
// word: with the pages read at the same time, the later pages finish first
// and still land at their own pages, for the text, a scanned PDF and photos.
TEST_F(OcrServiceTest, PagesThatFinishFirstStillLandAtTheirPages)
{
    QStringList dense;
    // Eight rounds of four lines make 32 lines for page 0, against one word on each page after it.
    for (int i = 0; i < 8; ++i) {
        dense.append(ocrPageLines);
    }
    const QStringList words = {QStringLiteral("Bravo"), QStringLiteral("Charlie"), QStringLiteral("Delta")};
    QList<QImage> pictures{drawTextScan(dense, 2480, 3508, QStringLiteral("DejaVu Sans"), 44).image};
    for (const QString& word : words) {
        pictures.append(drawTextScan({word}, 620, 300, QStringLiteral("DejaVu Sans"), 60).image);
    }
    const QString pdf = scannedPdf(QStringLiteral("uneven.pdf"), pictures);
    QStringList photos;
    for (int i = 0; i < pictures.size(); ++i) {
        photos.append(savePicture(QStringLiteral("page%1.png").arg(i + 1), pictures.at(i)));
    }

    const OcrResult text =
        ocrJob<OcrResult>([&](JobContext c) { return ocr->recognize(pdf, ScriptDetection::ask, {}, c); });
    ASSERT_EQ(text.pages.size(), 4);
    EXPECT_TRUE(text.pages.at(0).contains(QStringLiteral("quarterly report"))) << text.pages.at(0).toStdString();
    for (int i = 0; i < words.size(); ++i) {
        EXPECT_EQ(text.pages.at(i + 1).trimmed(), words.at(i)) << i;
    }

    // The same four pages go in twice, once as one PDF and once as four photos, and have to come
    // out in the same order.
    const QList<QStringList> inputs{{pdf}, photos};
    for (const QStringList& files : inputs) {
        const SearchableResult searchable = ocrJob<SearchableResult>(
            [&](JobContext c) { return ocr->makeSearchable(files, ScriptDetection::skip, {}, c); });
        EXPECT_EQ(searchable.pages, 4);
        const QList<TextHit> first = runTask(service->findText(searchable.file, QStringLiteral("quarterly")));
        // "quarterly" was drawn eight times on page 0, so the test asks for some hit and looks at
        // the first, whereas the single words below must be found exactly once.
        ASSERT_FALSE(first.isEmpty()) << files.first().toStdString();
        EXPECT_EQ(first.first().page, 0);
        for (int i = 0; i < words.size(); ++i) {
            const QList<TextHit> hits = runTask(service->findText(searchable.file, words.at(i)));
            ASSERT_EQ(hits.size(), 1) << words.at(i).toStdString() << " in " << files.first().toStdString();
            // The dense page is page 0, so the word at index i belongs on page i + 1.
            EXPECT_EQ(hits.first().page, i + 1) << words.at(i).toStdString();
        }
    }
    EXPECT_EQ(ocr->userCount(), 0);
    EXPECT_FALSE(ocr->hasSharedRecognizer());
}

TEST_F(OcrServiceTest, PagesThatCarryTextGiveItAsWrittenAndOnlyPicturesAreRecognized)
{
    // A Russian letter made by Text to PDF: its lines painted into the page
    // picture and laid over it as text. The recogniser reads Latin script
    // only, so reading the picture would give garbage.
    const QString letter = QStringLiteral("Съешь же ещё этих мягких французских булок, да выпей чаю.\n"
                                          "Ёлка, щука и подъезд — в Санкт-Петербурге 12 мая.");
    TextPdfService textToPdf(storage.get());
    const TextPdfResult made =
        job<TextPdfResult>([&] { return textToPdf.create(letter, QStringLiteral("letter"), {}, JobContext()); });
    const OcrResult read =
        ocrJob<OcrResult>([&](JobContext c) { return ocr->recognize(made.file, ScriptDetection::ask, {}, c); });
    ASSERT_EQ(read.pages.size(), 1);
    // Line for line as typed (the engine puts a blank line between paragraphs).
    EXPECT_EQ(read.pages.first().split(QLatin1Char('\n'), Qt::SkipEmptyParts), letter.split(QLatin1Char('\n')))
        << read.pages.first().toStdString();

    // One text page and one scanned page: the text page gives its own text,
    // the scan is recognised, and the pages keep their order.
    const QStringList lines = {QStringLiteral("Договор поставки № 7"), QStringLiteral("Срок оплаты: тридцать дней")};
    const TextScan shown = drawTextScan(lines, 1240, 500, QStringLiteral("DejaVu Sans"), 40);
    // The page is 595.28 points wide for 1240 pixels, or 0.48 points to the pixel. That makes the
    // 500 pixels of height 240 points and the 40-pixel letters 19.2 points, the sizes used here
    // and in the text runs.
    PdfImagePage textPage = jpegPage(shown.image, 90, 595.28, 240);
    for (qsizetype i = 0; i < lines.size(); ++i) {
        textPage.textRuns.append(PdfTextRun{lines.at(i), 57.6, 57.6 + 30.72 * double(i), 400, 19.2});
    }
    const QImage scan =
        drawTextScan({QStringLiteral("Alpha apples")}, 1240, 420, QStringLiteral("DejaVu Sans"), 60).image;
    const QString mixed = path(QStringLiteral("mixed.pdf"));
    writeFileBytes(mixed, PdfImageWriter::build({textPage, jpegPage(scan, 90, 595.28, 200)}));
    QList<std::pair<qint64, qint64>> progress;
    const OcrResult result = ocrJob<OcrResult>([&](JobContext c) {
        return ocr->recognize(
            mixed, ScriptDetection::ask,
            [&](JobProgress p) {
                progress.append({*p.done, *p.total});
            },
            c);
    });
    ASSERT_EQ(result.pages.size(), 2);
    EXPECT_EQ(result.pageCount, 2);
    // The Cyrillic lines can only come out right if they are taken from the text runs, since the
    // recogniser reads Latin script only.
    EXPECT_EQ(result.pages.at(0).trimmed(), lines.join(QLatin1Char('\n'))) << result.pages.at(0).toStdString();
    EXPECT_EQ(result.pages.at(1).trimmed(), QStringLiteral("Alpha apples")) << result.pages.at(1).toStdString();
    // A page whose text is taken as written counts as one step, just like a recognised page.
    EXPECT_EQ(progress, (QList<std::pair<qint64, qint64>>{{0, 2}, {1, 2}, {2, 2}}));
    EXPECT_TRUE(ocrLeftovers().isEmpty()) << ocrLeftovers().join(QLatin1Char(' ')).toStdString();
}

TEST_F(OcrServiceTest, ResultTextHeadsPagesOnlyWhenThereAreSeveral)
{
    // The three values are the page texts, the page count and the flag for another script. A
    // single page gives its trimmed text without a heading.
    EXPECT_EQ((OcrResult{{QStringLiteral("  one  ")}, 1, false}).text(), QStringLiteral("one"));
    // The page count is 5 but two texts are given: the headings follow the texts that were read,
    // not the count.
    EXPECT_EQ((OcrResult{{QStringLiteral("a "), QStringLiteral(" b")}, 5, false}).text(),
              QStringLiteral("--- Page 1 ---\na\n\n--- Page 2 ---\nb"));
    EXPECT_EQ(OcrResult{}.text(), QString());
    EXPECT_TRUE(OcrResult{}.isEmpty());
    // Pages of nothing but white space count as empty, and one page with a letter is enough to
    // change that.
    EXPECT_TRUE((OcrResult{{QStringLiteral(" "), QStringLiteral("\n")}, 2, false}).isEmpty());
    EXPECT_FALSE((OcrResult{{QStringLiteral(" "), QStringLiteral("x")}, 2, false}).isEmpty());
}

TEST_F(OcrServiceTest, ReadsLinesWithTheirBoxesAndReleasesTheSharedRecognizer)
{
    const TextScan scan = drawTextScan({QStringLiteral("Invoice number 4411"), QStringLiteral("Total due 12.50")}, 1400,
                                       400, QStringLiteral("DejaVu Sans"), 50, 100);
    const QString photo = savePicture(QStringLiteral("card.png"), scan.image);
    const QList<OcrLine> lines =
        ocrJob<QList<OcrLine>>([&](JobContext c) { return ocr->readPhotoLines(photo, ScriptDetection::ask, c); });
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines.at(0).text, QStringLiteral("Invoice number 4411"));
    EXPECT_EQ(lines.at(1).text, QStringLiteral("Total due 12.50"));
    // The first line's box covers its words, within a few pixels.
    const QRectF first = scan.words.first().box.united(scan.words.at(2).box);
    EXPECT_NEAR(lines.at(0).left, first.left(), 6);
    EXPECT_NEAR(lines.at(0).left + lines.at(0).width, first.right(), 8);
    // The second line has to start below the bottom of the first, which fails if the boxes overlap
    // or the lines come in the wrong order.
    EXPECT_GT(lines.at(1).top, lines.at(0).top + lines.at(0).height);
    // Once the last user is gone the shared recogniser must be unloaded, so both are checked
    // together.
    EXPECT_EQ(ocr->userCount(), 0);
    EXPECT_FALSE(ocr->hasSharedRecognizer());

    // A photo that is not a picture reads as unreadable; the use is released.
    const QString broken = path(QStringLiteral("broken.png"));
    // The name ends in .png, so the file passes as a picture by its name and fails only when it is
    // read. That is why the message differs from the one for a wrong kind of file.
    writeFileBytes(broken, QByteArrayLiteral("not a picture"));
    EXPECT_EQ(failureOf([&] {
                  ocrJob<QList<OcrLine>>(
                      [&](JobContext c) { return ocr->readPhotoLines(broken, ScriptDetection::ask, c); });
              }),
              QStringLiteral("That photo could not be read. Try another one."));
    EXPECT_EQ(ocr->userCount(), 0);
    EXPECT_FALSE(ocr->hasSharedRecognizer());
}

TEST_F(OcrServiceTest, MakesAScannedPdfSearchableWithTheWordsAtTheirPlaces)
{
    const TextScan first = drawTextScan(ocrPageLines.mid(0, 2), 2480, 500, QStringLiteral("DejaVu Sans"), 50);
    const TextScan second = drawTextScan({QStringLiteral("Harbour lighthouse keeper")}, 2480, 400,
                                         QStringLiteral("DejaVu Serif"), 60);
    const QString pdf = scannedPdf(QStringLiteral("scan.pdf"), {first.image, second.image});
    QList<std::pair<qint64, qint64>> progress;
    const SearchableResult result = ocrJob<SearchableResult>([&](JobContext c) {
        return ocr->makeSearchable(
            {pdf}, ScriptDetection::skip,
            [&](JobProgress p) {
                progress.append({*p.done, *p.total});
            },
            c);
    });
    EXPECT_EQ(result.pages, 2);
    // Two lines on the first page and one on the second.
    EXPECT_EQ(result.lines, 3);
    // The drawn lines hold 119 letters without their spaces, so the bound holds whether or not
    // spaces are counted and leaves room for a few misreadings.
    EXPECT_GT(result.characters, 100);
    EXPECT_EQ(progress.last(), (std::pair<qint64, qint64>{2, 2}));
    EXPECT_EQ(ocr->userCount(), 0);

    // The engine's search finds the words where they were drawn: boxes are
    // fractions of the page, compared in points.
    struct Probe {
        // The index is the place of the word in scan->words, counted through the lines of that
        // page from 0.
        QString word;
        int page;
        const TextScan* scan;
        int index;
    };
    const Probe probes[] = {{QStringLiteral("quarterly"), 0, &first, 1},
                            {QStringLiteral("customers"), 0, &first, 16},
                            {QStringLiteral("lighthouse"), 1, &second, 1}};
    for (const Probe& probe : probes) {
        // Guards the indexes in the table: if the drawn lines change, the test stops here and does
        // not compare the wrong box.
        ASSERT_EQ(probe.scan->words.at(probe.index).text.toLower(), probe.word);
        const QList<TextHit> hits = runTask(service->findText(result.file, probe.word));
        ASSERT_FALSE(hits.isEmpty()) << probe.word.toStdString();
        // Hits are given as fractions of the page and drawn boxes in pixels, so both are turned
        // into points at the 300 dpi that scannedPdf used.
        const double pageWidth = probe.scan->image.width() * 72.0 / 300;
        const double pageHeight = probe.scan->image.height() * 72.0 / 300;
        const QPointF drawn = probe.scan->words.at(probe.index).box.center() * (72.0 / 300);
        // The nearest hit's centre (its box is padded by 1.5 points all round).
        double nearest = 1e9;
        // Search may give more than one hit for a word. All of them must lie on the expected page,
        // but only the nearest is measured against the drawn place.
        for (const TextHit& hit : hits) {
            EXPECT_EQ(hit.page, probe.page) << probe.word.toStdString();
            const QPointF centre((hit.box.x + hit.box.width / 2) * pageWidth, (hit.box.y + hit.box.height / 2) * pageHeight);
            nearest = std::min(nearest, std::hypot(centre.x() - drawn.x(), centre.y() - drawn.y()));
        }
        // Five points are about 21 pixels of the scan, less than half the height of its 50-pixel
        // letters.
        EXPECT_LT(nearest, 5) << probe.word.toStdString();
    }
    EXPECT_TRUE(ocrLeftovers().isEmpty()) << ocrLeftovers().join(QLatin1Char(' ')).toStdString();
}

// Pages are rendered as a 300-dpi scan shows them, whatever their size: a
// banner 24 inches wide of 9-point text, which a render of a fixed width
// shrinks below what the recogniser reads, is read by both operations.
TEST_F(OcrServiceTest, PagesOfAnySizeAreReadAtAScansResolution)
{
    const QStringList lines = {
        QStringLiteral("Harbour station garden library window bridge castle forest river mountain invoice payment "
                       "account customer delivery quarterly report"),
        QStringLiteral("Shipping warehouse order number total amount balance credit review figures region growth "
                       "market supplier contract signature department"),
    };
    // 7200 pixels at 300 dpi are 24 inches, and 38 pixels are about 9 points.
    const TextScan banner = drawTextScan(lines, 7200, 420, QStringLiteral("DejaVu Sans"), 38);
    const QString pdf = scannedPdf(QStringLiteral("banner.pdf"), {banner.image});

    const OcrResult read =
        ocrJob<OcrResult>([&](JobContext c) { return ocr->recognize(pdf, ScriptDetection::ask, {}, c); });
    EXPECT_GE(wordRecall(banner.wordTexts(), read.text()), 0.9) << read.text().toStdString();

    const SearchableResult searchable = ocrJob<SearchableResult>(
        [&](JobContext c) { return ocr->makeSearchable({pdf}, ScriptDetection::skip, {}, c); });
    // Reads the text back from the written PDF, so this checks the layer that was laid over the
    // page and not just the recogniser's result.
    const QStringList texts = runTask(service->pageTexts(searchable.file, {}));
    EXPECT_GE(wordRecall(banner.wordTexts(), texts.join(QLatin1Char('\n'))), 0.9)
        << texts.join(QLatin1Char('\n')).toStdString();

    // Sizes in points: 300 dpi up to the pixel budget, within the reader's
    // box of width x 1.5 width (a tall receipt is bounded by its height).
    struct Size {
        double width, height;
        int renderWidth;
    };
    // A width of 841.89 points is 3507.9 pixels at 300 dpi and is cut to 3507. The receipt is 1700
    // points tall, which is 7083 pixels; to fit that into a box 1.5 times as high as wide, the
    // width must be 7083 / 1.5 = 4722, though 226 points alone would need only 941.
    const Size sizes[] = {
        {595.28, 841.89, 2480}, {612, 792, 2550}, {841.89, 595.28, 3507}, {1728, 144, 7200}, {226, 1700, 4722}};
    for (const Size& size : sizes) {
        EXPECT_EQ(OcrService::renderWidthFor(size.width, size.height), size.renderWidth) << size.width;
    }
    // A0: scaled into the budget.
    const int a0 = OcrService::renderWidthFor(2383.94, 3370.39);
    // Multiplied in 64 bits so that the pixel count cannot overflow an int. The two checks
    // together want a width that stays within the budget yet uses more than 99 percent of it.
    EXPECT_LE(qint64(a0) * qint64(a0 * 3370.39 / 2383.94), OcrService::maxRenderPixels);
    EXPECT_GT(qint64(a0) * qint64(a0 * 3370.39 / 2383.94), OcrService::maxRenderPixels * 99 / 100);
}

// The recognisers load before the first page and unload before the save;
// a second run loads them again and lays the same text over the pages.
TEST_F(OcrServiceTest, RunsAfterTheRecognizersUnloadedLayTheSameText)
{
    QList<QImage> pictures;
    // One page more than there can be recognisers, so at least one recogniser has to read a second
    // page.
    for (int i = 0; i < RecognizerPool::maxRecognizers + 1; ++i) {
        pictures.append(
            drawTextScan({ocrPageLines.at(i % ocrPageLines.size())}, 2480, 300, QStringLiteral("DejaVu Sans"), 50)
                .image);
    }
    const QString pdf = scannedPdf(QStringLiteral("five.pdf"), pictures);
    QList<QStringList> layers;
    for (int run = 0; run < 2; ++run) {
        const SearchableResult result = ocrJob<SearchableResult>(
            [&](JobContext c) { return ocr->makeSearchable({pdf}, ScriptDetection::skip, {}, c); });
        EXPECT_EQ(result.pages, int(pictures.size()));
        // Checked inside the loop, so the second run is known to start without a loaded
        // recogniser.
        EXPECT_FALSE(ocr->hasSharedRecognizer());
        layers.append(runTask(service->pageTexts(result.file, {})));
    }
    // Stops before the loop below would index past the end of a short list.
    ASSERT_EQ(layers.first().size(), pictures.size());
    EXPECT_EQ(layers.first(), layers.last());
    for (qsizetype i = 0; i < pictures.size(); ++i) {
        // A page holds eight or nine words, so 0.9 allows no miss: 8 of 9 is already 0.89.
        EXPECT_GE(wordRecall(ocrPageLines.at(i % ocrPageLines.size()).split(QLatin1Char(' ')), layers.first().at(i)),
                  0.9)
            << layers.first().at(i).toStdString();
    }
}

TEST_F(OcrServiceTest, MakesPhotosSearchableOnPagesOfTheirShape)
{
    const TextScan wide = drawTextScan({QStringLiteral("Meeting notes Tuesday")}, 1600, 900,
                                       QStringLiteral("DejaVu Sans"), 70);
    // The picture is roughened before it is saved, so the words must be found in a poor photo and
    // not in a perfect drawing.
    const QString photo = savePicture(QStringLiteral("notes.jpg"), roughScan(wide.image, 2, 25, 3));
    const SearchableResult result = ocrJob<SearchableResult>(
        [&](JobContext c) { return ocr->makeSearchable({photo}, ScriptDetection::skip, {}, c); });
    // The name of the result is built from the photo's name without its extension.
    EXPECT_EQ(QFileInfo(result.file).fileName(), QStringLiteral("notes-searchable.pdf"));
    EXPECT_EQ(result.pages, 1);
    const PdfInspection info = runTask(service->inspect(result.file));
    ASSERT_EQ(info.pageCount, 1);
    // Landscape: the long side touches the 841.89-point side of the A4 box.
    EXPECT_NEAR(info.pages.first().width, 841.89, 0.01);
    // The height follows from the picture's shape: 841.89 * 900 / 1600 is about 473.6 points.
    EXPECT_NEAR(info.pages.first().height, 841.89 * 900 / 1600, 0.01);
    EXPECT_EQ(runTask(service->findText(result.file, QStringLiteral("Tuesday"))).size(), 1);
    EXPECT_TRUE(ocrLeftovers().isEmpty()) << ocrLeftovers().join(QLatin1Char(' ')).toStdString();
}

TEST_F(OcrServiceTest, RefusesWrongInputsWithTheirMessages)
{
    // The pictures are blank, because these calls are refused before their content matters.
    const QString pdf = scannedPdf(QStringLiteral("one.pdf"), {drawTextScan({}, 300, 300, QStringLiteral("DejaVu Sans"), 20).image});
    const QString photo = savePicture(QStringLiteral("p.png"), drawTextScan({}, 50, 50, QStringLiteral("DejaVu Sans"), 20).image);
    const QString text = path(QStringLiteral("notes.txt"));
    writeFileBytes(text, QByteArrayLiteral("plain"));
    QStringList many;
    // One more than the 40 allowed. The files do not exist, so the expected message also shows
    // that the count is checked before any file is opened.
    for (int i = 0; i < 41; ++i) {
        many.append(path(QStringLiteral("missing-%1.jpg").arg(i)));
    }
    auto searchable = [&](QStringList files) {
        return failureOf([&] {
            ocrJob<SearchableResult>(
                [&](JobContext c) { return ocr->makeSearchable(files, ScriptDetection::skip, {}, c); });
        });
    };
    // Each of these inputs breaks one rule, and the message tells which: nothing chosen, a PDF
    // mixed with a photo, two PDFs, too many photos, and a file that is neither.
    EXPECT_EQ(searchable({}), QStringLiteral("Choose a PDF or some photos first."));
    EXPECT_EQ(searchable({pdf, photo}), QStringLiteral("Choose either one PDF or several photos, not both."));
    EXPECT_EQ(searchable({pdf, pdf}), QStringLiteral("Choose either one PDF or several photos, not both."));
    EXPECT_EQ(searchable(many), QStringLiteral("Making a PDF searchable reads each page in turn. Split it into parts "
                                               "of up to 40 pages first."));
    EXPECT_EQ(searchable({photo, text}), QStringLiteral("Choose a PDF or photos."));
    EXPECT_EQ(failureOf([&] {
                  ocrJob<OcrResult>([&](JobContext c) { return ocr->recognize(text, ScriptDetection::ask, {}, c); });
              }),
              QStringLiteral("Choose a PDF or an image."));
    // readPhotoLines takes pictures only, so a PDF is refused here with the message recognize
    // gives for a text file.
    EXPECT_EQ(failureOf([&] {
                  ocrJob<QList<OcrLine>>(
                      [&](JobContext c) { return ocr->readPhotoLines(pdf, ScriptDetection::ask, c); });
              }),
              QStringLiteral("Choose a PDF or an image."));
    // A refused call must not stay counted as a user, or the shared recogniser could not be
    // unloaded later.
    EXPECT_EQ(ocr->userCount(), 0);
    EXPECT_FALSE(ocr->hasSharedRecognizer());
}

TEST_F(OcrServiceTest, WithoutLanguageDataEveryOperationIsUnavailable)
{
    // The folder exists but is empty, and it is passed as the place of the language data.
    QDir().mkpath(path(QStringLiteral("no-data")));
    OcrService bare(service.get(), storage.get(), images.get(), path(QStringLiteral("no-data")));
    EXPECT_FALSE(bare.isAvailable());
    const QString photo = savePicture(QStringLiteral("p.png"), drawTextScan({QStringLiteral("Hello")}, 400, 200,
                                                                            QStringLiteral("DejaVu Sans"), 40).image);
    const QString unavailable = QStringLiteral("other: Text recognition is not available on desktop.");
    // The list is empty on purpose: with language data this call would ask for a PDF or photos, so
    // the expected message shows that availability is checked before the input.
    EXPECT_EQ(failureOf([&] {
                  ocrJob<SearchableResult>(
                      [&](JobContext c) { return bare.makeSearchable({}, ScriptDetection::skip, {}, c); });
              }),
              unavailable);
    EXPECT_EQ(failureOf([&] {
                  ocrJob<SearchableResult>(
                      [&](JobContext c) { return bare.makeSearchable({photo}, ScriptDetection::skip, {}, c); });
              }),
              unavailable);
    // The same order of checks for recognize: x.txt does not exist and has the wrong kind of name,
    // yet unavailability is what gets reported.
    EXPECT_EQ(failureOf([&] {
                  ocrJob<OcrResult>([&](JobContext c) {
                      return bare.recognize(path(QStringLiteral("x.txt")), ScriptDetection::ask, {}, c);
                  });
              }),
              unavailable);
    EXPECT_EQ(failureOf([&] {
                  ocrJob<QList<OcrLine>>(
                      [&](JobContext c) { return bare.readPhotoLines(photo, ScriptDetection::ask, c); });
              }),
              unavailable);
    EXPECT_EQ(failureOf([&] {
                  ocrJob<QList<OcrLine>>(
                      [&](JobContext c) { return bare.readLines(photo, TextLayout::blocks, ScriptDetection::ask, c); });
              }),
              unavailable);
    // The checks above compare messages; this one checks the exception's type, which must survive
    // the way out of the job. Any other exception escapes and fails the test.
    try {
        ocrJob<OcrResult>([&](JobContext c) { return bare.recognize(photo, ScriptDetection::ask, {}, c); });
        ADD_FAILURE() << "recognised without data";
    } catch (const TextRecognitionUnavailable&) {
    }
    EXPECT_EQ(bare.userCount(), 0);
}

// Tesseract comes with the vision library, which the first recogniser loads:
// a process that only makes the service and asks whether it is available has
// neither.
TEST_F(OcrServiceTest, TheVisionLibraryLoadsWithTheFirstRecognizer)
{
    // Libraries loaded by earlier tests would spoil the check, so the first pass only starts this
    // test again in a new process and returns. The lines after this block run in that new process.
    if (!inFreshProcess()) {
        expectPassesInFreshProcess();
        return;
    }
    EXPECT_TRUE(ocr->isAvailable());
    const TextScan scan = drawTextScan(ocrPageLines.mid(0, 2), 2480, 400, QStringLiteral("DejaVu Sans"), 50);
    const QString file = savePicture(QStringLiteral("page.png"), scan.image);
    // Checked after the service was made, asked for its availability and the picture drawn, and
    // before the first recognition.
    EXPECT_EQ(visionLibrariesLoaded(), "");
    const OcrResult result =
        ocrJob<OcrResult>([&](JobContext c) { return ocr->recognize(file, ScriptDetection::ask, {}, c); });
    EXPECT_GE(wordRecall(scan.wordTexts(), result.text()), 0.95) << result.text().toStdString();
    const std::string loaded = visionLibrariesLoaded();
    EXPECT_NE(loaded.find("/vision.so"), std::string::npos) << loaded;
    EXPECT_NE(loaded.find("libtesseract"), std::string::npos) << loaded;
}

// A vision library that does not load makes every recognition "not
// available", as missing language data does, instead of failing the process.
TEST_F(OcrServiceTest, WithoutTheVisionLibraryEveryRecognitionIsUnavailable)
{
    if (!inFreshProcess()) {
        // The path points into a folder that was never made, so the library cannot load in the new
        // process. SetUp still asserts isAvailable there, which means that availability depends on
        // the language data and not on this library.
        expectPassesInFreshProcess({{QStringLiteral("ORVEL_VISION_LIBRARY"), path(QStringLiteral("gone/vision.so"))}});
        return;
    }
    const QString photo =
        savePicture(QStringLiteral("p.png"),
                    drawTextScan({QStringLiteral("Hello")}, 400, 200, QStringLiteral("DejaVu Sans"), 40).image);
    const QString unavailable = QStringLiteral("other: Text recognition is not available on desktop.");
    EXPECT_EQ(failureOf([&] {
                  ocrJob<OcrResult>([&](JobContext c) { return ocr->recognize(photo, ScriptDetection::ask, {}, c); });
              }),
              unavailable);
    EXPECT_EQ(failureOf([&] {
                  ocrJob<QList<OcrLine>>(
                      [&](JobContext c) { return ocr->readPhotoLines(photo, ScriptDetection::ask, c); });
              }),
              unavailable);
    EXPECT_EQ(failureOf([&] {
                  ocrJob<SearchableResult>(
                      [&](JobContext c) { return ocr->makeSearchable({photo}, ScriptDetection::skip, {}, c); });
              }),
              unavailable);
    // A recogniser that fails to load must give its use back, just as a finished one does.
    EXPECT_EQ(ocr->userCount(), 0);
    EXPECT_EQ(visionLibrariesLoaded(), "");
}

TEST_F(OcrServiceTest, CancellingASearchableRunWritesNothing)
{
    QList<QImage> pictures;
    // Twelve full pages, so that plenty of work is left when the run is cancelled after the first.
    for (int i = 0; i < 12; ++i) {
        pictures.append(drawTextScan(ocrPageLines, 2480, 700, QStringLiteral("DejaVu Sans"), 44).image);
    }
    const QString pdf = scannedPdf(QStringLiteral("long.pdf"), pictures);
    // Lives outside the job because the progress callback needs it. It is filled from the job's
    // context before makeSearchable starts, so it is set by the time the first report comes.
    std::shared_ptr<CancelToken> token;
    auto task = jobs->submit<SearchableResult>(QStringLiteral("OCR"), [&](JobContext c) {
        token = c.token();
        return ocr->makeSearchable(
            {pdf}, ScriptDetection::skip,
            [&](JobProgress p) {
                // Cancels from inside the report for the first finished page, in the middle of the
                // run, which needs no timing or sleeping.
                if (*p.done == 1) {
                    token->cancel();
                }
            },
            c);
    });
    bool cancelled = false;
    try {
        runTask(std::move(task), 180000);
    } catch (...) {
        // Everything is caught, but only a cancellation sets the flag, so a run that fails for
        // another reason fails the test, as does one that finishes.
        cancelled = isCancellation(std::current_exception());
    }
    EXPECT_TRUE(cancelled);
    EXPECT_TRUE(libraryPdfs().isEmpty()) << libraryPdfs().join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(ocrLeftovers().isEmpty()) << ocrLeftovers().join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(ocr->userCount(), 0);
    EXPECT_FALSE(ocr->hasSharedRecognizer());
}

} // namespace

// The model reads Latin letters only and reads other scripts as confident
// Latin nonsense ("DnpeKkTop no npogaxam"); the reading tells when its text
// looks like another script, for a page and for a photo's lines, and not for
// Latin text, however rough the scan.
TEST_F(OcrServiceTest, TextInAScriptTheModelDoesNotReadIsTold)
{
    // For each case, rough asks for a degraded scan and other is the answer expected from both
    // recognize and readPhotoLines.
    struct Case {
        const char* what;
        QStringList lines;
        int pixelSize;
        bool rough;
        bool other;
    };
    const QList<Case> cases = {
        {"a Cyrillic letter",
         {QStringLiteral("Уважаемые коллеги, направляем вам договор поставки"),
          QStringLiteral("Просим подписать его до пятницы и вернуть один экземпляр"),
          QStringLiteral("С уважением, отдел продаж")},
         44,
         false,
         true},
        {"a Cyrillic card",
         {QStringLiteral("Мария Иванова"), QStringLiteral("Директор по продажам"),
          QStringLiteral("Тел. +7 495 123 45 67")},
         48,
         false,
         true},
        {"Greek",
         {QStringLiteral("Καλημέρα σας, η συνάντηση είναι αύριο"), QStringLiteral("Αθήνα, οδός Ερμού 10")},
         48,
         false,
         true},
        {"an English page", ocrPageLines, 42, false, false},
        {"a rough English scan", ocrPageLines, 42, true, false},
        {"a French card",
         {QStringLiteral("Claire Dubois"), QStringLiteral("Directrice commerciale"),
          QString::fromUtf8("Tél. +33 1 23 45 67 89"), QStringLiteral("www.LinkedIn.com/in/ClaireDubois")},
         48,
         false,
         false},
        {"a till receipt",
         {QStringLiteral("TOTAL 12.50"), QStringLiteral("CASH 20.00"), QStringLiteral("CHANGE 7.50")},
         48,
         false,
         false},
    };
    int n = 0;
    for (const Case& c : cases) {
        // The picture grows with the text: three lines at 44 pixels give 200 + 3 * 44 * 2 = 464
        // pixels of height.
        const TextScan scan = drawTextScan(c.lines, 2480, 200 + int(c.lines.size()) * c.pixelSize * 2,
                                           QStringLiteral("DejaVu Sans"), c.pixelSize);
        const QImage picture = c.rough ? roughScan(scan.image, 1, 18, 7) : scan.image;
        const QString file = savePicture(QStringLiteral("script-%1.png").arg(++n), picture);
        // Inside these lambdas c is the job's context and hides the case of the same name, so
        // fields of the case cannot be used there.
        const OcrResult read =
            ocrJob<OcrResult>([&](JobContext c) { return ocr->recognize(file, ScriptDetection::ask, {}, c); });
        EXPECT_EQ(read.otherScript, c.other) << c.what << "\n" << read.text().toStdString();
        const QList<OcrLine> lines =
            ocrJob<QList<OcrLine>>([&](JobContext c) { return ocr->readPhotoLines(file, ScriptDetection::ask, c); });
        // Summed only for the failure message; the verdict below comes from showsUnreadScript,
        // which looks at the lines themselves.
        ScriptEvidence seen;
        for (const OcrLine& line : lines) {
            seen += line.script;
        }
        EXPECT_EQ(showsUnreadScript(lines), c.other)
            << c.what << ": " << seen.doubtfulWords << " of " << seen.letterWords << " words doubtful, detected "
            << seen.detectedScript.toStdString();
    }

    // A scanned PDF with one Cyrillic page among Latin ones is told; a page
    // that carries its Cyrillic as text is read as written and is not.
    const QImage latin =
        drawTextScan({QStringLiteral("Alpha apples")}, 1240, 420, QStringLiteral("DejaVu Sans"), 60).image;
    const QImage cyrillic =
        drawTextScan({QStringLiteral("Договор поставки номер семь"), QStringLiteral("Срок оплаты тридцать дней")}, 1240,
                     420, QStringLiteral("DejaVu Sans"), 44)
            .image;
    // The flag belongs to the whole result, so one Cyrillic page out of two is enough to set it.
    const OcrResult mixed = ocrJob<OcrResult>([&](JobContext c) {
        return ocr->recognize(scannedPdf(QStringLiteral("mixed.pdf"), {latin, cyrillic}, 150), ScriptDetection::ask, {},
                              c);
    });
    ASSERT_EQ(mixed.pages.size(), 2);
    EXPECT_TRUE(mixed.otherScript) << mixed.text().toStdString();
    // The counterpart with two Latin pages: it shows that being a scanned PDF of the same size
    // does not set the flag.
    const OcrResult plain = ocrJob<OcrResult>([&](JobContext c) {
        return ocr->recognize(scannedPdf(QStringLiteral("latin.pdf"), {latin, latin}, 150), ScriptDetection::ask, {},
                              c);
    });
    EXPECT_FALSE(plain.otherScript) << plain.text().toStdString();
    TextPdfService textToPdf(storage.get());
    const TextPdfResult typed = job<TextPdfResult>([&] {
        return textToPdf.create(QStringLiteral("Договор поставки № 7, срок оплаты тридцать дней."),
                                QStringLiteral("typed"), {}, JobContext());
    });
    // The page is full of Cyrillic, but its text is taken from the PDF and not from the
    // recogniser, so there is no doubtful reading to tell about.
    EXPECT_FALSE(ocrJob<OcrResult>([&](JobContext c) {
                     return ocr->recognize(typed.file, ScriptDetection::ask, {}, c);
                 }).otherScript);
}
