/*
 * Saves cards, texts and receipts through ScanExportService and reads the files back as raw bytes,
 * with the app's own loader, with openpyxl and with LibreOffice. Cards go to a running sheet per
 * format, whose path is kept under a prefs key: the first card starts the file and stores the
 * path, and later ones append to it. The tests steer that choice by rewriting the key or the file
 * it names, so the order of steps within a test matters.
 */
#include "services/scan/scan_export_service.h"
#include "services/sheets/sheet_edit_session.h"

#include "services/office/office_loaders.h"
#include "support/image_pdf_fixture.h"
#include "support/storage_fixture.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

using namespace orvel;
using namespace orvel::testing;

namespace {

// The service takes the column titles from its caller; the expected rows below list a card's
// fields in this same order.
const QStringList cardHeader = {QStringLiteral("Name"),     QStringLiteral("Job title"), QStringLiteral("Company"),
                                QStringLiteral("Phones"),   QStringLiteral("Emails"),    QStringLiteral("Websites"),
                                QStringLiteral("Address"),  QStringLiteral("Notes")};

BusinessCard exportCard(const QString& name, const QString& phone)
{
    BusinessCard card;
    card.name = name;
    // The comma forces quoting in CSV, and the indented second line of the notes must come out as
    // "met at fair; booth 4", so that a card stays on one line of the file.
    card.company = QStringLiteral("Acme, Inc.");
    card.phones = {phone};
    card.notes = QStringLiteral("met at fair\n  booth 4");
    return card;
}

QByteArray exportBytesOf(const QString& file)
{
    QFile f(file);
    // Opened without QIODevice::Text, so "\r\n" reaches the comparisons unchanged on every
    // platform.
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

// The cells of the first sheet as openpyxl reads them, one row a line,
// cells joined by "|" (empty cells blank).
QString openpyxlRows(const QString& file)
{
    // The system's Python, which has the distribution's openpyxl.
    const QString program =
        QFile::exists(QStringLiteral("/usr/bin/python3")) ? QStringLiteral("/usr/bin/python3") : QStringLiteral("python3");
    QProcess python;
    // The path is passed as an argument of its own and no shell is involved, so the space in
    // "Business cards.xlsx" needs no quoting.
    python.start(program,
                 {QStringLiteral("-c"),
                  QStringLiteral("import sys, openpyxl\n"
                                 "ws = openpyxl.load_workbook(sys.argv[1]).worksheets[0]\n"
                                 "for row in ws.iter_rows(values_only=True):\n"
                                 "    print('|'.join('' if v is None else str(v) for v in row))\n"),
                  file});
    python.waitForFinished(60000);
    // Its warnings (a workbook without a default style, for one) go to stderr.
    const QString rows = QString::fromUtf8(python.readAllStandardOutput());
    // With nothing on stdout the error text is returned instead, so a failed comparison shows
    // Python's traceback rather than an empty string.
    return rows.isEmpty() ? QString::fromUtf8(python.readAllStandardError()) : rows;
}

class ScanExportServiceTest : public StorageTest {
protected:
    void SetUp() override
    {
        // The base goes first because the storage and prefs handed to the service as raw pointers
        // belong to it.
        StorageTest::SetUp();
        exports = std::make_unique<ScanExportService>(storage.get(), prefs.get());
    }
    std::unique_ptr<ScanExportService> exports;
};

TEST_F(ScanExportServiceTest, CsvCardSheetStartsWithHeaderAndGrowsByOneRowPerCard)
{
    const CardSheetResult first = runTask(exports->addCardRow(
        exportCard(QStringLiteral("Ann Lee"), QStringLiteral("+1 555 0100")), cardHeader, false, JobContext()));
    EXPECT_FALSE(first.appended);
    EXPECT_EQ(QFileInfo(first.file).fileName(), QStringLiteral("Business cards.csv"));
    EXPECT_EQ(prefs->getString(QStringLiteral("scan.cardSheet.csv")), first.file);
    const QByteArray start = exportBytesOf(first.file);
    // The byte order mark lets spreadsheet programs recognise the file as UTF-8. Fields the card
    // lacks still get their commas, which keeps the columns aligned.
    EXPECT_EQ(start, QByteArrayLiteral("\xEF\xBB\xBFName,Job title,Company,Phones,Emails,Websites,Address,Notes\r\n"
                                       "Ann Lee,,\"Acme, Inc.\",+1 555 0100,,,,met at fair; booth 4\r\n"));

    const CardSheetResult second = runTask(exports->addCardRow(
        exportCard(QStringLiteral("=Bob"), QStringLiteral("0100")), cardHeader, false, JobContext()));
    EXPECT_TRUE(second.appended);
    EXPECT_EQ(second.file, first.file);
    // Comparing with the old bytes plus one line shows that neither the mark nor the header is
    // written again. The apostrophe before "=Bob" keeps a spreadsheet from running the name as a
    // formula.
    EXPECT_EQ(exportBytesOf(first.file), start + "'=Bob,,\"Acme, Inc.\",0100,,,,met at fair; booth 4\r\n");

    // A sheet whose last line has no break gets one before the new row.
    QFile file(first.file);
    // WriteOnly truncates, so the remembered sheet now holds just "a,b" with no line end; a plain
    // append would give "a,bC D,".
    file.open(QIODevice::WriteOnly);
    file.write("a,b");
    file.close();
    EXPECT_TRUE(runTask(exports->addCardRow(exportCard(QStringLiteral("C D"), QStringLiteral("1")), cardHeader, false,
                                            JobContext()))
                    .appended);
    EXPECT_TRUE(exportBytesOf(first.file).startsWith("a,b\r\nC D,"));

    // Gone: a new sheet, of a unique name while the plain name is taken.
    QFile::remove(first.file);
    touch(first.file); // a file of the plain name again, not remembered
    // The key now names a file that does not exist, and that is what makes the next card start a
    // new sheet even though "Business cards.csv" is there.
    runTask(prefs->setString(QStringLiteral("scan.cardSheet.csv"), path(QStringLiteral("gone.csv"))));
    const CardSheetResult third = runTask(
        exports->addCardRow(exportCard(QStringLiteral("E F"), QStringLiteral("2")), cardHeader, false, JobContext()));
    EXPECT_FALSE(third.appended);
    EXPECT_NE(third.file, first.file);
    EXPECT_EQ(prefs->getString(QStringLiteral("scan.cardSheet.csv")), third.file);
}

TEST_F(ScanExportServiceTest, XlsxCardSheetGrowsAndOpensInOpenpyxlAndLibreOffice)
{
    const CardSheetResult first = runTask(exports->addCardRow(
        exportCard(QStringLiteral("Ann Lee"), QStringLiteral("+1 555 0100")), cardHeader, true, JobContext()));
    EXPECT_FALSE(first.appended);
    EXPECT_EQ(QFileInfo(first.file).fileName(), QStringLiteral("Business cards.xlsx"));
    BusinessCard sparse;
    sparse.name = QStringLiteral("Bob Roe");
    sparse.title = QStringLiteral("=1+1"); // recognised text stays text
    sparse.emails = {QStringLiteral("bob@roe.org")};
    const CardSheetResult second = runTask(exports->addCardRow(sparse, cardHeader, true, JobContext()));
    EXPECT_TRUE(second.appended);
    EXPECT_EQ(second.file, first.file);
    // The CSV sheet is a separate running sheet.
    EXPECT_FALSE(runTask(exports->addCardRow(sparse, cardHeader, false, JobContext())).appended);
    // Read after the CSV card was added, so it also shows that starting one format's sheet leaves
    // the other's key alone.
    EXPECT_EQ(prefs->getString(QStringLiteral("scan.cardSheet.xlsx")), first.file);

    const SpreadsheetDocument workbook = runTask(loadSpreadsheetInIsolate(first.file));
    // Has to be fatal, since first() below needs a sheet to exist.
    ASSERT_EQ(workbook.sheets.size(), 1);
    EXPECT_EQ(workbook.sheets.first().name, QStringLiteral("Cards"));
    EXPECT_EQ(workbook.sheets.first().rowCount, 3);
    // Row and column count from zero: row 2, column 1 is cell B3, the title of the second card
    // below the header.
    EXPECT_EQ(workbook.sheets.first().cellAt(2, 1)->text, QStringLiteral("=1+1"));
    // The matching text above would not tell a formula from a string, so the edit session is asked
    // as well, by sheet, row and column.
    EXPECT_FALSE(runTask(SheetEditSession::open(first.file))->isFormula(0, 2, 1));

    EXPECT_EQ(openpyxlRows(first.file).toStdString(),
              std::string("Name|Job title|Company|Phones|Emails|Websites|Address|Notes\n"
                             "Ann Lee||Acme, Inc.|+1 555 0100||||met at fair; booth 4\n"
                             "Bob Roe|=1+1|||bob@roe.org|||\n"));

    const QString soffice = QStandardPaths::findExecutable(QStringLiteral("soffice"));
    // Fails rather than skips, so a machine without LibreOffice cannot pass this test unnoticed.
    ASSERT_FALSE(soffice.isEmpty()) << "LibreOffice is not installed";
    // A profile of its own keeps the conversion apart from a LibreOffice already running for the
    // user, which could otherwise take over the command or hold the profile's lock.
    QTemporaryDir profile;
    QProcess office;
    office.start(soffice, {QStringLiteral("-env:UserInstallation=file://") + profile.path(), QStringLiteral("--headless"),
                           QStringLiteral("--convert-to"), QStringLiteral("csv"), QStringLiteral("--outdir"),
                           path(QStringLiteral("converted")), first.file});
    ASSERT_TRUE(office.waitForFinished(170000));
    // The converter keeps the base name of the source and changes only the extension.
    const QString csv = QString::fromUtf8(exportBytesOf(path(QStringLiteral("converted/Business cards.csv"))));
    EXPECT_TRUE(csv.startsWith(QStringLiteral("Name,Job title,Company,Phones,Emails,Websites,Address,Notes")))
        << csv.toStdString();
    // The suite reads the recognised "=1+1" as a text, not as the formula 2.
    EXPECT_TRUE(csv.contains(QStringLiteral("Bob Roe,=1+1,,,bob@roe.org"))) << csv.toStdString();
}

TEST_F(ScanExportServiceTest, XlsxAppendsAfterTheLastUsedRow)
{
    // A remembered workbook of five used rows takes the card in row 6; an
    // empty first sheet takes it in row 1, without a header.
    QList<SheetRow> five;
    for (int i = 0; i < 5; ++i) {
        five.append(SheetRow{QStringLiteral("r%1").arg(i)});
    }
    // rowsAfter serves three ends: it names the file, is the expected row count and, less one, is
    // the index of the card's row. Five rows give 6 and index 5; none give 1 and index 0.
    struct Case {
        QList<SheetRow> rows;
        qint64 rowsAfter;
    };
    const Case cases[] = {{five, 6}, {{}, 1}};
    for (const Case& c : cases) {
        const QString file = path(QStringLiteral("sheet-%1.xlsx").arg(c.rowsAfter));
        // Built directly and then remembered by hand, so the service meets a workbook it did not
        // start and that has no header row.
        writeFileBytes(file, buildXlsx(c.rows, {}, QStringLiteral("S")));
        runTask(prefs->setString(QStringLiteral("scan.cardSheet.xlsx"), file));
        const CardSheetResult result = runTask(exports->addCardRow(
            exportCard(QStringLiteral("Ann Lee"), QStringLiteral("1")), cardHeader, true, JobContext()));
        // True for the empty sheet too: what counts is that a readable remembered file was used,
        // not whether it held rows.
        EXPECT_TRUE(result.appended);
        const SpreadsheetDocument workbook = runTask(loadSpreadsheetInIsolate(file));
        EXPECT_EQ(workbook.sheets.first().rowCount, c.rowsAfter);
        EXPECT_EQ(workbook.sheets.first().cellAt(c.rowsAfter - 1, 0)->text, QStringLiteral("Ann Lee"));
        // exportCard sets no title, and a missing field must leave no cell at all rather than an
        // empty text.
        EXPECT_FALSE(workbook.sheets.first().cellAt(c.rowsAfter - 1, 1).has_value());
    }
    // A remembered file that is not a workbook: a new sheet is started.
    const QString broken = path(QStringLiteral("broken.xlsx"));
    writeFileBytes(broken, "not a zip");
    runTask(prefs->setString(QStringLiteral("scan.cardSheet.xlsx"), broken));
    const CardSheetResult fresh = runTask(exports->addCardRow(
        exportCard(QStringLiteral("Ann Lee"), QStringLiteral("1")), cardHeader, true, JobContext()));
    EXPECT_FALSE(fresh.appended);
    // The unreadable file may belong to the user, so starting a new sheet must leave its bytes as
    // they were.
    EXPECT_EQ(exportBytesOf(broken), QByteArray("not a zip"));
}

TEST_F(ScanExportServiceTest, TextVcardAndReceiptFiles)
{
    // Only the name of the source matters here: note.jpg is never written, yet its base name leads
    // to note-text.txt.
    const QString text =
        runTask(exports->saveText(QStringLiteral("héllo"), path(QStringLiteral("note.jpg")), JobContext()));
    EXPECT_EQ(QFileInfo(text).fileName(), QStringLiteral("note-text.txt"));
    EXPECT_EQ(exportBytesOf(text), QString::fromUtf8("héllo").toUtf8());

    // A card without a name falls back to "Contact" as its file name.
    const QString contact = runTask(exports->saveVcard(BusinessCard{}, JobContext()));
    EXPECT_EQ(QFileInfo(contact).fileName(), QStringLiteral("Contact.vcf"));
    EXPECT_TRUE(exportBytesOf(contact).startsWith("BEGIN:VCARD\r\nVERSION:3.0\r\n"));
    const QString again = QFileInfo(runTask(exports->saveVcard(BusinessCard{}, JobContext()))).fileName();
    // The second save must not replace the first. How the name is made unique is left open; only
    // its start and its extension are fixed.
    EXPECT_NE(again, QStringLiteral("Contact.vcf"));
    EXPECT_TRUE(again.startsWith(QStringLiteral("Contact")) && again.endsWith(QStringLiteral(".vcf"))) << again.toStdString();

    const ReceiptLabels labels{QStringLiteral("Receipt"), QStringLiteral("Merchant"), QStringLiteral("Date"),
                               QStringLiteral("Item"),    QStringLiteral("Qty"),      QStringLiteral("Price"),
                               QStringLiteral("Tax"),     QStringLiteral("Total")};
    Receipt receipt;
    receipt.items = {{QStringLiteral("Tea"), 2, 3.5}, {QStringLiteral("Bun"), 1, std::nullopt}};
    const QString workbook = runTask(exports->saveReceiptXlsx(receipt, labels, JobContext()));
    EXPECT_EQ(QFileInfo(workbook).fileName(), QStringLiteral("Receipt.xlsx"));
    // openpyxl pads rows to the sheet's three columns, hence two bars even on blank rows. With no
    // tax the Tax row is left out, while Merchant, Date and Total stay with empty values.
    EXPECT_EQ(openpyxlRows(workbook).toStdString(),
              std::string("Merchant||\nDate||\n||\nItem|Qty|Price\nTea|2|3.5\nBun|1|\n||\nTotal||\n"));
    const QList<SheetRow> rows = ScanExportService::receiptRows(receipt, labels);
    // Two head rows, a blank, the column titles, two items, a blank and the total make 8.
    EXPECT_EQ(rows.size(), 8);
}

} // namespace
