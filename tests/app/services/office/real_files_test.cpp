// Files written by the installed office suite, read back by our readers and
// compared with the text and values the suite itself wrote them from.
#include "services/office/odf_reader.h"
#include "services/office/rtf_reader.h"
#include "services/office/office_zip.h"
#include "services/office/spreadsheet_document.h"

#include "support/temp_dir.h"

#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <gtest/gtest.h>

namespace orvel {
namespace {

// Fixture for tests that need the installed office suite. A test writes a source file with write,
// has the suite turn it into another format with convert, and then loads the result with a reader.
// Profile, sources and results all lie in the test's temporary folder, so the user's own suite
// settings stay out of it.
class RealFiles : public testing::TempDirTest {
protected:
    // Converts source into format in the temporary folder; the converted path.
    QString convert(const QString& source, const QString& format, const QStringList& options = {})
    {
        QProcess soffice;
        // The arguments go as a list, without a shell, so a path with spaces needs no quoting. The
        // separate profile also matters while the suite is open on the desktop: with a shared
        // profile, the new process would hand its work to the running one.
        soffice.start(QStringLiteral("soffice"),
                      QStringList{QStringLiteral("-env:UserInstallation=file://") + path("profile"), QStringLiteral("--headless")}
                          + options
                          + QStringList{QStringLiteral("--convert-to"), format, QStringLiteral("--outdir"), path("out"), source});
        // The time limit is three minutes. The return value is not looked at, because a timeout or
        // a failed start shows up below as a missing output file.
        soffice.waitForFinished(180000);
        // The suite names the result after the source: letter.html with format odt becomes
        // out/letter.odt. The format doubles as the suffix here, so it must be a bare one such as
        // "odt"; a filter name added after a colon would end up in the path looked for.
        const QString out = QDir(path("out")).filePath(QFileInfo(source).completeBaseName() + QLatin1Char('.') + format);
        EXPECT_TRUE(QFile::exists(out)) << soffice.readAllStandardError().toStdString();
        return out;
    }

    void SetUp() override
    {
        // A skip in SetUp keeps the test body from running, so a machine without the suite reports
        // skipped tests instead of failed conversions.
        if (QStandardPaths::findExecutable(QStringLiteral("soffice")).isEmpty()) {
            GTEST_SKIP() << "the office suite is not installed";
        }
    }

    QString write(const QString& name, const QByteArray& bytes)
    {
        // The QFile is local, so its destructor has written out and closed the file before the
        // caller hands the path to the suite.
        QFile file(path(name));
        file.open(QIODevice::WriteOnly);
        file.write(bytes);
        return path(name);
    }
};

// Flattens a document to one string per paragraph that is not empty and one per table. Blocks of
// other kinds are passed over, and so are the empty paragraphs a writer may put between elements.
QStringList paragraphTexts(const FlowDocument& document)
{
    QStringList texts;
    for (const auto& block : document.blocks) {
        if (const auto* paragraph = std::get_if<FlowParagraph>(&block)) {
            if (!paragraph->isEmpty()) {
                texts << paragraph->plainText();
            }
        } else if (const auto* table = std::get_if<FlowTable>(&block)) {
            texts << table->plainText();
        }
    }
    return texts;
}

TEST_F(RealFiles, WriterDocumentsKeepTheirTextAndTables)
{
    // The sentence with the bold word arrives as several runs, and the test expects it back whole.
    // The escaped bytes are UTF-8 for the accented letters and the euro sign.
    const QString html = write("letter.html",
                               "<html><body><h1>Quarterly report</h1><p>Sales grew in <b>every</b> region.</p>"
                               "<ul><li>North</li><li>South</li></ul>"
                               "<table border=\"1\"><tr><td>Region</td><td>Total</td></tr><tr><td>North</td><td>42</td></tr></table>"
                               "<p>Caf\xC3\xA9 na\xC3\xAFve \xE2\x82\xAC 5</p></body></html>");
    for (const char* format : {"odt", "rtf"}) {
        // HTML opens in Writer itself, not in its web view.
        const QString file = convert(html, QString::fromLatin1(format), {QStringLiteral("--infilter=HTML (StarWriter)")});
        const FlowDocument document = loadFlowDocument(file);
        const QStringList texts = paragraphTexts(document);
        EXPECT_TRUE(texts.contains("Quarterly report")) << format << texts.join('|').toStdString();
        EXPECT_TRUE(texts.contains("Sales grew in every region.")) << format << texts.join('|').toStdString();
        // RTF writers put list markers into the text itself.
        EXPECT_TRUE(texts.contains("North") || texts.contains(QString::fromUtf8("•\tNorth")))
            << format << texts.join('|').toStdString();
        // A table comes back as a single string, with tabs between cells and line breaks between
        // rows.
        EXPECT_TRUE(texts.contains("Region\tTotal\nNorth\t42")) << format << texts.join('|').toStdString();
        EXPECT_TRUE(texts.contains(QString::fromUtf8("Café naïve € 5"))) << format << texts.join('|').toStdString();
        EXPECT_FALSE(document.truncated);
    }
}

TEST_F(RealFiles, WorkbooksKeepTheirCellValues)
{
    // Three lines make three rows, header included; the line break at the end must not add a
    // fourth.
    const QString csv = write("book.csv", "Name,Amount,Share\nAlpha,1234.5,0.25\nBeta,-7,1\n");
    for (const char* format : {"ods", "xlsx"}) {
        const SpreadsheetDocument document = loadSpreadsheet(convert(csv, QString::fromLatin1(format)));
        // The loop goes on to index the first sheet, so a wrong count has to stop the test here.
        ASSERT_EQ(document.sheets.size(), 1) << format;
        const SheetData& sheet = document.sheets[0];
        EXPECT_EQ(sheet.rowCount, 3) << format;
        EXPECT_EQ(sheet.columnCount, 3) << format;
        EXPECT_EQ(sheet.cellAt(0, 0)->text, "Name") << format;
        EXPECT_EQ(sheet.cellAt(1, 0)->text, "Alpha") << format;
        // The number comes back as it was typed, without grouping or padded decimals.
        EXPECT_EQ(sheet.cellAt(1, 1)->text, "1234.5") << format;
        EXPECT_TRUE(sheet.cellAt(1, 1)->numeric) << format;
        EXPECT_EQ(sheet.cellAt(2, 1)->text, "-7") << format;
        EXPECT_EQ(sheet.cellAt(1, 2)->text, "0.25") << format;
    }
}

} // namespace
} // namespace orvel
