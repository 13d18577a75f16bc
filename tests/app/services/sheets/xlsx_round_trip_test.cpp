// A workbook openpyxl writes with formulas, merges, validations and names,
// saved by the office suite (so its formulas carry cached values), edited in
// one cell and saved in place: openpyxl finds only that cell changed, the
// viewer shows every formula cell the edit does not feed with its value and
// the fed ones empty until the suite, run through the engine on a copy,
// computes them anew.
#include "core/preference_store.h"
#include "services/image/image_service.h"
#include "services/library/storage_service.h"
#include "services/office/spreadsheet_document.h"
#include "services/office/workbook_recalculation.h"
#include "services/pdf/pdf_service.h"
#include "services/sheets/xlsx_edit_session.h"

#include "support/run_task.h"
#include "workbook_fixture.h"
#include "app/services/office/office_suite.h"

#include <QDir>
#include <QJsonArray>
#include <QStandardPaths>

namespace orvel {
namespace {

using testing::runTask;

class XlsxRoundTrip : public testing::WorkbookTest {
protected:
    void SetUp() override
    {
        if (QStandardPaths::findExecutable(QStringLiteral("soffice")).isEmpty()) {
            GTEST_SKIP() << "the office suite is not installed";
        }
        WorkbookTest::SetUp();
    }

    QString convert(const QString& source, const QString& format)
    {
        return testing::convertWithSuite(path(QStringLiteral("profile")), path(QStringLiteral("out")), source, format);
    }
};

TEST_F(XlsxRoundTrip, OneCellEditKeepsEverythingElseAndEveryFormulaShows)
{
    const QString file = path(QStringLiteral("suite.xlsx"));
    QFile::rename(convert(path(QStringLiteral("features.xlsx")), QStringLiteral("xlsx:Calc MS Excel 2007 XML")), file);
    const QJsonObject before = dump(file);
    const SpreadsheetDocument shownBefore = parseXlsx(readAll(file));

    auto session = runTask(XlsxEditSession::open(file));
    session->setCell(0, 2, 1, QStringLiteral("99")); // Data!B3
    runTask(session->save(file));

    // openpyxl: the one cell changed; formulas, merges, validations,
    // conditional formats and names are as they were.
    const QJsonObject after = dump(file);
    QJsonObject expected = before;
    QJsonObject sheets = expected["sheets"].toObject();
    QJsonObject data = sheets["Data"].toObject();
    QJsonObject cells = data["cells"].toObject();
    ASSERT_EQ(cells["B3"].toInt(), 20);
    cells["B3"] = 99;
    data["cells"] = cells;
    sheets["Data"] = data;
    expected["sheets"] = sheets;
    EXPECT_EQ(after["sheets"].toObject(), expected["sheets"].toObject());
    EXPECT_EQ(after["names"].toObject(), before["names"].toObject());
    EXPECT_FALSE(before["sheets"].toObject()["Data"].toObject()["merges"].toArray().isEmpty());
    EXPECT_FALSE(before["sheets"].toObject()["Data"].toObject()["validations"].toArray().isEmpty());

    // The viewer: those the edit does not feed show their old value, the fed
    // ones wait, empty, for the suite's value: never the formula text.
    SpreadsheetDocument shown = parseXlsx(readAll(file));
    // Other!A1 reads Data!B5 and Other!A3 reads Other!A1: neither is fed.
    const QStringList fed = {QStringLiteral("Data!C3"), QStringLiteral("Data!B12"), QStringLiteral("Other!A2")};
    int formulas = 0;
    for (int s = 0; s < shown.sheets.size(); ++s) {
        const QString name = shown.sheets[s].name;
        const QJsonObject sheetCells = before["sheets"].toObject()[name].toObject()["cells"].toObject();
        for (auto it = sheetCells.begin(); it != sheetCells.end(); ++it) {
            if (!it.value().isString() || !it.value().toString().startsWith(u'=')) {
                continue;
            }
            ++formulas;
            const auto at = parseCellRef(it.key());
            ASSERT_TRUE(at);
            const auto cell = shown.sheets[s].cellAt(at->first, at->second);
            const auto old = shownBefore.sheets[s].cellAt(at->first, at->second);
            ASSERT_TRUE(cell) << name.toStdString() << "!" << it.key().toStdString() << " is blank";
            ASSERT_TRUE(old) << "the suite wrote no value for " << it.key().toStdString();
            if (fed.contains(name + u'!' + it.key())) {
                EXPECT_TRUE(cell->pending) << it.key().toStdString();
                EXPECT_EQ(cell->text, "") << it.key().toStdString();
            } else {
                EXPECT_EQ(cell->text, old->text) << name.toStdString() << "!" << it.key().toStdString();
            }
        }
    }
    EXPECT_GE(formulas, 14);

    // The suite's values through the engine, from a copy: the file stays.
    PreferenceStore prefs(path(QStringLiteral("prefs")));
    StorageService storage(StorageFolders::under(path(QStringLiteral("storage"))), &prefs);
    runTask(storage.initialize());
    ImageService images(&storage);
    PdfService pdf(&storage, &images);
    const QByteArray saved = readAll(file);
    const auto computed = runTask(recalculatedWorkbook(&pdf, &storage, file), 180000);
    ASSERT_TRUE(computed);
    EXPECT_EQ(readAll(file), saved);
    EXPECT_TRUE(fillPendingFormulas(shown.sheets, *computed));
    EXPECT_FALSE(hasPendingFormulas(shown.sheets));
    EXPECT_EQ(shown.sheets[0].cellAt(2, 2)->text, "198");
    EXPECT_EQ(shown.sheets[0].cellAt(11, 1)->text, "629");
    EXPECT_EQ(shown.sheets[1].cellAt(1, 0)->text, "629");
    EXPECT_EQ(shown.sheets[0].cellAt(3, 2)->text, shownBefore.sheets[0].cellAt(3, 2)->text);
    runTask(prefs.flush());

    // The suite computes the fed formulas from the new value.
    const QString csv = convert(file, QStringLiteral("csv:Text - txt - csv (StarCalc):44,34,76,1"));
    const QStringList rows = QString::fromUtf8(readAll(csv)).split(u'\n');
    ASSERT_GE(rows.size(), 12);
    EXPECT_EQ(rows[2].split(u',').value(1), QStringLiteral("99"));
    EXPECT_EQ(rows[2].split(u',').value(2), QStringLiteral("198"));
    EXPECT_EQ(rows[11].split(u',').value(1), QStringLiteral("629"));
}

} // namespace
} // namespace orvel
