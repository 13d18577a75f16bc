// The scan tools' requests run by their runners without a window: photos of
// cards and receipts drawn in a real font and read by the real recogniser,
// the saves into "Exports" and the scan import over real files.
#include "services/scan/scan_tool_runners.h"

#include "../pdf/pdf_job_fixture.h"
#include "core/current_l10n.h"
#include "l10n/app_localizations.h"
#include "services/ocr/ocr_service.h"
#include "services/scan/scan_export_service.h"
#include "services/scan/scanner_service.h"
#include "support/text_scan_fixture.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImage>

#include <gtest/gtest.h>

using namespace orvel;
using namespace orvel::testing;

namespace {

// Builds the services that the runners take as their first argument, over what PdfJobTest
// provides, and adds helpers to draw a photo, run one job and look at the files it leaves.
class ScanToolRunnersTest : public PdfJobTest {
protected:
    void SetUp() override
    {
        PdfJobTest::SetUp();
        ocr = std::make_unique<OcrService>(service.get(), storage.get(), images.get());
        // A fatal failure in SetUp keeps the test body from running, so no test goes on with
        // exports and scanner still null.
        ASSERT_TRUE(ocr->isAvailable()) << "the recogniser's language data is not installed";
        exports = std::make_unique<ScanExportService>(storage.get(), prefs.get());
        scanner = std::make_unique<ScannerService>(storage.get(), nullptr, service.get());
    }

    QString photo(const QString& name, const QStringList& lines, const QString& family = QStringLiteral("DejaVu Sans"))
    {
        const QString file = path(name);
        // Each line adds 64 pixels to a base of 160: four lines give 416, and an empty list still
        // gives a picture 160 high, the blank photo of the tests below.
        const int height = 160 + int(lines.size()) * 64;
        // ASSERT_TRUE cannot be used in a function that returns a value, so a failed save is
        // recorded here and the test carries on.
        EXPECT_TRUE(drawTextScan(lines, 1300, height, family, 40, 60).image.save(file));
        return file;
    }

    // Runs runner on service as one job and gives its value; the job's
    // outputs go to outputs.
    template <typename Service, typename T, typename Request>
    T run(JobTask<T> (*runner)(Service*, Request, JobContext), Service* with, Request request,
          QStringList* outputs = nullptr)
    {
        // A new state and token for each call, so the outputs of one job cannot mix with those of
        // an earlier one.
        auto state = std::make_shared<JobState>(std::make_shared<CancelToken>());
        T value = runTask(runner(with, std::move(request), JobContext(state, {})), 180000);
        // Reached only when the runner did not throw. The list is replaced, not extended, so a
        // test can reuse one variable and compare it with a single file after each run.
        if (outputs) {
            *outputs = state->outputs;
        }
        return value;
    }

    QStringList scanPages() const
    {
        QStringList out;
        // Looks in the temporary folder itself and not below it, by the name prefix of the page
        // pictures.
        QDirIterator it(storage->tempFolder(), {QStringLiteral("scan-page*")}, QDir::Files);
        while (it.hasNext()) {
            out.append(it.next());
        }
        return out;
    }

    static QByteArray bytesOf(const QString& file)
    {
        QFile f(file);
        // A file that cannot be opened gives empty bytes, which fail the checks on content that
        // follow.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // Members of this class are destroyed before those of the base, so the services go before the
    // storage and prefs they were given as raw pointers.
    std::unique_ptr<OcrService> ocr;
    std::unique_ptr<ScanExportService> exports;
    std::unique_ptr<ScannerService> scanner;
};

// A card's fields come back parsed; a photo without text, or with text
// that is no card, says so.
TEST_F(ScanToolRunnersTest, ABusinessCardPhotoReadsAsACardOrSaysWhatItFound)
{
    struct Case {
        const char* what;
        QStringList lines;
        ScanFound found;
    };
    // Three outcomes are told apart: text that makes a card, text that does not, and no text at
    // all. The note has words but neither a phone nor an e-mail.
    const Case cases[] = {
        {"a card",
         {QStringLiteral("Claire Dubois"), QStringLiteral("Sales Director"), QStringLiteral("Harbour Shipping Ltd"),
          QStringLiteral("Tel +44 20 7946 0018"), QStringLiteral("claire.dubois@harbour.example")},
         ScanFound::read},
        {"a note",
         {QStringLiteral("Remember the garden meeting"), QStringLiteral("Bring the quarterly figures")},
         ScanFound::other},
        {"a blank photo", {}, ScanFound::noText},
    };
    int index = 0;
    for (const Case& c : cases) {
        const QString file = photo(QStringLiteral("card-%1.png").arg(index++), c.lines);
        const BusinessCardReading reading = run(&runBusinessCard, ocr.get(), BusinessCardRequest{file});
        EXPECT_EQ(reading.found, c.found) << c.what << "\n" << reading.card.toPlainText().toStdString();
        // The runner's verdict has to follow from the card alone. As a note gives other and a
        // blank photo noText, their cards must differ, so the card has to keep some trace of text
        // that is no card.
        EXPECT_EQ(reading.found, BusinessCardRequest::found(reading.card)) << c.what;
        EXPECT_FALSE(reading.otherScript) << c.what;
        if (c.found == ScanFound::read) {
            EXPECT_EQ(reading.card.name, QStringLiteral("Claire Dubois"));
            EXPECT_EQ(reading.card.emails, QStringList{QStringLiteral("claire.dubois@harbour.example")});
            // Fatal, because first() on an empty list is undefined.
            ASSERT_EQ(reading.card.phones.size(), 1);
            // Only one group of digits is compared, which leaves open how the spaces in the number
            // are read.
            EXPECT_TRUE(reading.card.phones.first().contains(QStringLiteral("7946")))
                << reading.card.phones.first().toStdString();
        }
    }
    // Every run has to release the recogniser when it ends, including those that found no card or
    // no text.
    EXPECT_EQ(ocr->userCount(), 0);
}

TEST_F(ScanToolRunnersTest, AReceiptPhotoReadsAsAReceiptOrSaysWhatItFound)
{
    struct Case {
        const char* what;
        QStringList lines;
        ScanFound found;
    };
    // The padding puts each price after 13 characters, and 2.50 and 1.80 add up to the printed
    // total of 4.30.
    const Case cases[] = {
        {"a receipt",
         {QStringLiteral("CORNER MARKET"), QStringLiteral("Apples       2.50"), QStringLiteral("Bread        1.80"),
          QStringLiteral("TOTAL        4.30")},
         ScanFound::read},
        {"a note",
         {QStringLiteral("Remember the garden meeting"), QStringLiteral("Bring the quarterly figures")},
         ScanFound::other},
        {"a blank photo", {}, ScanFound::noText},
    };
    int index = 0;
    for (const Case& c : cases) {
        // In a font of fixed width the padded prices line up in one column, as on a till receipt;
        // in the proportional default they would not.
        const QString file =
            photo(QStringLiteral("receipt-%1.png").arg(index++), c.lines, QStringLiteral("DejaVu Sans Mono"));
        const ReceiptReading reading = run(&runReceipt, ocr.get(), ReceiptRequest{file});
        EXPECT_EQ(reading.found, c.found) << c.what;
        EXPECT_FALSE(reading.otherScript) << c.what;
        if (c.found == ScanFound::read) {
            // Guards the dereference below, which is undefined for an empty optional.
            ASSERT_TRUE(reading.receipt.total.has_value());
            EXPECT_DOUBLE_EQ(*reading.receipt.total, 4.30);
            // Only the two goods count: neither the merchant's line nor the TOTAL row may turn
            // into an item.
            EXPECT_EQ(reading.receipt.items.size(), 2);
        }
    }
    // The rule on the lines alone: blank lines are no text whatever parses.
    EXPECT_EQ(ReceiptRequest::found({OcrLine(QStringLiteral("  ")), OcrLine()}, Receipt{}), ScanFound::noText);
}

TEST_F(ScanToolRunnersTest, APhotoThatCannotBeReadSaysSo)
{
    const auto l10n = currentL10n();
    const QString broken = path(QStringLiteral("broken.jpg"));
    // The name says picture and the bytes do not, so the failure can come only from reading the
    // content.
    writeFileBytes(broken, QByteArrayLiteral("not a picture"));
    const QString pdf = path(QStringLiteral("page.pdf"));
    writeFileBytes(pdf, whitePagePdf(0));
    struct Case {
        const char* what;
        QString file;
        QString message;
    };
    // The two inputs must fail with different messages: one for a picture that cannot be decoded,
    // the other for a sound file of a kind these runners do not take.
    const Case cases[] = {
        {"an unreadable photo", broken, l10n->scanReadFailed()},
        {"a PDF", pdf, l10n->coreErrChoosePdfOrImage()},
    };
    for (const Case& c : cases) {
        // The messages are compared with those of the current localisation, so the test does not
        // rest on one language.
        EXPECT_EQ(failureOf([&] { run(&runBusinessCard, ocr.get(), BusinessCardRequest{c.file}); }), c.message)
            << c.what;
        EXPECT_EQ(failureOf([&] { run(&runReceipt, ocr.get(), ReceiptRequest{c.file}); }), c.message) << c.what;
    }
}

TEST_F(ScanToolRunnersTest, ACardIsSavedOnceItHasANameACompanyAPhoneOrAnEmail)
{
    struct Case {
        const char* what;
        BusinessCard card;
        bool saved;
    };
    // Two fields are filled and the card still does not count, since neither a title nor a website
    // says whom to save.
    BusinessCard titleAndSite;
    titleAndSite.title = QStringLiteral("Director");
    titleAndSite.websites = {QStringLiteral("example.org")};
    // The braces fill BusinessCard by position: name first, company third, phones fourth, emails
    // fifth. Each of these rows sets one field, which shows that it is enough by itself. A field
    // added or moved in the struct would shift the values without always failing to compile.
    const Case cases[] = {
        {"an empty card", BusinessCard{}, false},
        {"a title and a website", titleAndSite, false},
        {"a name", BusinessCard{QStringLiteral("Ana"), {}, {}, {}, {}, {}, {}, {}}, true},
        {"a company", BusinessCard{{}, {}, QStringLiteral("Acme"), {}, {}, {}, {}, {}}, true},
        {"a phone", BusinessCard{{}, {}, {}, {QStringLiteral("+1 555 0100")}, {}, {}, {}, {}}, true},
        {"an e-mail", BusinessCard{{}, {}, {}, {}, {QStringLiteral("a@b.example")}, {}, {}, {}}, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CardExportRequest::hasDetails(c.card), c.saved) << c.what;
    }
}

// The vCard is named after the card; the rows go to one running sheet,
// started by the first and added to by the next; each file is an output of
// its job.
TEST_F(ScanToolRunnersTest, ACardSavesAsAVcardOrARowOfTheRunningSheet)
{
    BusinessCard card;
    card.name = QStringLiteral("Claire Dubois");
    card.company = QStringLiteral("Harbour Shipping");
    card.emails = {QStringLiteral("claire@harbour.example")};
    const QStringList header = {QStringLiteral("Name"),    QStringLiteral("Job title"), QStringLiteral("Company"),
                                QStringLiteral("Phones"),  QStringLiteral("Emails"),    QStringLiteral("Websites"),
                                QStringLiteral("Address"), QStringLiteral("Notes")};

    QStringList outputs;
    // The header is empty and the xlsx flag set, yet a .vcf has to come out: with Kind::vcard the
    // two are ignored.
    const CardSaved vcard =
        run(&runCardExport, exports.get(), CardExportRequest{card, CardExportRequest::Kind::vcard, {}, true}, &outputs);
    EXPECT_EQ(vcard.saved, CardSaved::Saved::vcard);
    EXPECT_EQ(QFileInfo(vcard.file).fileName(), QStringLiteral("Claire Dubois.vcf"));
    EXPECT_EQ(outputs, QStringList{vcard.file});
    EXPECT_TRUE(bytesOf(vcard.file).contains("EMAIL"));

    // Both formats begin with rowStarted, although the CSV turn comes after the workbook already
    // has two rows, because each format has a running sheet of its own.
    for (const bool xlsx : {true, false}) {
        const CardExportRequest row{card, CardExportRequest::Kind::row, header, xlsx};
        const CardSaved first = run(&runCardExport, exports.get(), row, &outputs);
        EXPECT_EQ(first.saved, CardSaved::Saved::rowStarted) << xlsx;
        EXPECT_TRUE(first.file.endsWith(xlsx ? QStringLiteral(".xlsx") : QStringLiteral(".csv"))) << xlsx;
        // The output is the running sheet itself, for a job that starts it as for one that adds to
        // it.
        EXPECT_EQ(outputs, QStringList{first.file}) << xlsx;
        const CardSaved second = run(&runCardExport, exports.get(), row, &outputs);
        EXPECT_EQ(second.saved, CardSaved::Saved::rowAdded) << xlsx;
        EXPECT_EQ(second.file, first.file) << xlsx;
    }
    const QByteArray csv = bytesOf(
        run(&runCardExport, exports.get(), CardExportRequest{card, CardExportRequest::Kind::row, header, false}).file);
    // Two rows come from the loop and one from the call above. The address is in lower case and
    // has no space, so it does not add to the count.
    EXPECT_EQ(csv.count("Claire Dubois"), 3) << csv.toStdString();
}

TEST_F(ScanToolRunnersTest, AReceiptSavesIntoExportsNamedAfterItsMerchant)
{
    Receipt receipt;
    receipt.merchant = QStringLiteral("Corner Market");
    receipt.items = {ReceiptItem{QStringLiteral("Apples"), 1, 2.5}};
    receipt.total = 2.5;
    ReceiptLabels labels{QStringLiteral("Receipt"), QStringLiteral("Merchant"), QStringLiteral("Date"),
                         QStringLiteral("Item"),    QStringLiteral("Qty"),      QStringLiteral("Price"),
                         QStringLiteral("Tax"),     QStringLiteral("Total")};
    QStringList outputs;
    const QString workbook = run(&runReceiptExport, exports.get(), ReceiptExportRequest{receipt, labels}, &outputs);
    // The merchant wins over the "Receipt" label, which names the file only when there is no
    // merchant.
    EXPECT_EQ(QFileInfo(workbook).fileName(), QStringLiteral("Corner Market.xlsx"));
    EXPECT_EQ(outputs, QStringList{workbook});
    // An XLSX file is a ZIP archive, and those begin with the letters PK.
    EXPECT_TRUE(bytesOf(workbook).startsWith("PK"));
}

TEST_F(ScanToolRunnersTest, ATextSavesIntoExportsNamedAfterItsSource)
{
    // Letters outside ASCII and a line break, so both a wrong encoding and a changed line end
    // would fail the comparison.
    const QString text = QStringLiteral("Straße für Müller\nzweite Zeile");
    QStringList outputs;
    const QString saved =
        run(&runScanText, exports.get(), ScanTextRequest{text, path(QStringLiteral("note.jpg"))}, &outputs);
    EXPECT_EQ(QFileInfo(saved).fileName(), QStringLiteral("note-text.txt"));
    EXPECT_EQ(QString::fromUtf8(bytesOf(saved)), text);
    EXPECT_EQ(outputs, QStringList{saved});
}

// Photos and PDF pages become page pictures in order; a cancelled import
// leaves none behind.
TEST_F(ScanToolRunnersTest, ImportedScansBecomePagePicturesOrNoneWhenCancelled)
{
    const QString picture = photo(QStringLiteral("photo.png"), {QStringLiteral("Harbour")});
    const QString pdf = photoInput(QStringLiteral("pages.pdf"), 2);
    QList<std::pair<qint64, qint64>> progress;
    auto state = std::make_shared<JobState>(std::make_shared<CancelToken>());
    // Capturing progress by reference is fine because runTask returns only after the job, while
    // the list is still in scope.
    const JobContext context(state, [&](JobProgress p) {
        // A report may come without numbers; both optionals are checked before they are read.
        if (p.done && p.total) {
            progress.append({*p.done, *p.total});
        }
    });
    const QStringList pages =
        runTask(runImportScans(scanner.get(), ImportScansRequest{{picture, pdf}}, context), 180000);
    // One page from the photo and two from the PDF. Fatal, since first() is used below.
    ASSERT_EQ(pages.size(), 3);
    for (const QString& page : pages) {
        EXPECT_FALSE(QImage(page).isNull()) << page.toStdString();
    }
    // The photo comes first in the request and keeps its pixel size.
    EXPECT_EQ(QImage(pages.first()).size(), QImage(picture).size());
    ASSERT_FALSE(progress.isEmpty());
    // The last report must reach its total, or a progress bar would stop short of the end.
    EXPECT_EQ(progress.last().first, progress.last().second);

    auto cancelled = std::make_shared<JobState>(std::make_shared<CancelToken>());
    // Cancels at the first report of finished work, so the import is stopped midway, when there
    // may already be pictures to clean up. Reports without a count are read as 0 and do not
    // cancel.
    const JobContext cancelling(cancelled, [token = cancelled->token](JobProgress p) {
        if (p.done.value_or(0) >= 1) {
            token->cancel();
        }
    });
    bool wasCancelled = false;
    QStringList made;
    try {
        // Kept only for the message below: if the import runs through in spite of the cancel, the
        // pages it made are listed.
        made = runTask(runImportScans(scanner.get(), ImportScansRequest{{picture, pdf}}, cancelling), 180000);
    } catch (...) {
        // The exception has to be looked at inside the handler, where it is still current. Any
        // failure other than a cancellation leaves the flag false and fails the test.
        wasCancelled = isCancellation(std::current_exception());
    }
    EXPECT_TRUE(wasCancelled) << made.join(QLatin1Char(' ')).toStdString();
    // The pages of the first import match the same name pattern, so they are removed first; what
    // scanPages() still finds was left by the cancelled one.
    for (const QString& page : pages) {
        QFile::remove(page);
    }
    EXPECT_TRUE(scanPages().isEmpty()) << scanPages().join(QLatin1Char(' ')).toStdString();
}

} // namespace
