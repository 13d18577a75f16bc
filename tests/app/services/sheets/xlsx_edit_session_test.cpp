// XLSX sessions on workbooks written by openpyxl: cells read for editing,
// edits and row moves saved by patching the package, checked with openpyxl
// and the office suite, and the faults a hostile or changed file brings.
#include "services/sheets/xlsx_edit_session.h"

#include "services/office/doc_edit_exception.h"
#include "services/office/edit_package.h"
#include "core/programming_error.h"
#include "services/sheets/sheet_edit_session.h"
#include "services/sheets/xlsx_model_reader.h"

#include "support/run_task.h"
#include "workbook_fixture.h"

#include <QDir>
#include <QJsonArray>
#include <QStandardPaths>

namespace orvel {
namespace {

using testing::runTask;

class XlsxSessions : public testing::WorkbookTest {
protected:
    std::unique_ptr<SheetEditSession> open(const QString& name) { return runTask(SheetEditSession::open(path(name))); }

    static QStringList strings(const QJsonValue& value)
    {
        QStringList list;
        for (const QJsonValue& item : value.toArray()) {
            list << item.toString();
        }
        return list;
    }

    // A copy of features.xlsx with one part replaced.
    QString patched(const QString& name, const QString& part, const QByteArray& bytes)
    {
        const EditPackage package = openEditZip(readAll(path("features.xlsx")));
        ZipReplacements replacements;
        replacements.append({part, bytes});
        writeAll(path(name), encodeZip(package, replacements));
        return path(name);
    }

    DocEditException openFailure(const QString& file)
    {
        try {
            runTask(XlsxEditSession::open(file));
        } catch (const DocEditException& error) {
            return error;
        }
        ADD_FAILURE() << "opened " << file.toStdString();
        return DocEditException(DocEditCode::unsupported);
    }
};

TEST_F(XlsxSessions, CellsReadForEditing)
{
    auto session = open("features.xlsx");
    EXPECT_EQ(session->sheetNames(), (QStringList{"Data", "Other", "Plain"}));
    EXPECT_EQ(session->inputText(0, 0, 0), "Item");
    EXPECT_EQ(session->inputText(0, 1, 1), "10");
    EXPECT_EQ(session->inputText(0, 1, 4), "2024-01-01");
    EXPECT_EQ(session->inputText(0, 11, 1), "=SUM(B2:B11)");
    // A follower of a shared formula shows its own formula; reading it is no change.
    EXPECT_EQ(session->inputText(0, 4, 2), "=B5*2");
    EXPECT_TRUE(session->isFormula(0, 4, 2));
    EXPECT_EQ(session->changeCount(), 0);
    EXPECT_EQ(session->inputText(0, 99, 99), "");

    auto dates = open("dates1904.xlsx");
    EXPECT_EQ(dates->inputText(0, 0, 0), "2024-02-05 07:05");
    EXPECT_EQ(dates->inputText(0, 1, 0), "1904-01-01");
    EXPECT_EQ(dates->inputText(0, 2, 0), "18:00");
    // A date typed into a date cell is stored as its serial in the 1904 system.
    dates->setCell(0, 1, 0, "1904-01-03");
    EXPECT_EQ(dates->inputText(0, 1, 0), "1904-01-03");
    const auto& cell = static_cast<XlsxEditSession&>(*dates).model().sheets[0].rows.at(1).cells.at(0);
    EXPECT_EQ(cell.value, "2");
    // Typing a date into an empty cell stores text.
    dates->setCell(0, 5, 0, "2024-01-01");
    EXPECT_EQ(static_cast<XlsxEditSession&>(*dates).model().sheets[0].rows.at(5).cells.at(0).inlineText, "2024-01-01");
}

TEST_F(XlsxSessions, EditsFollowTheirRules)
{
    auto session = open("features.xlsx");
    session->setCell(0, 0, 0, "Item");
    EXPECT_EQ(session->changeCount(), 0);
    session->setCell(0, 1, 3, "false");
    EXPECT_EQ(session->inputText(0, 1, 3), "FALSE");
    session->setCell(0, 20, 0, "0042");
    EXPECT_EQ(session->inputText(0, 20, 0), "0042");
    EXPECT_EQ(session->changeCount(), 2);
    for (const QString& input : {QStringLiteral("5"), QString()}) {
        try {
            session->setCell(0, 11, 1, input);
            ADD_FAILURE() << "a formula cell was changed";
        } catch (const DocEditException& error) {
            EXPECT_EQ(error.code(), DocEditCode::formulaCell);
            EXPECT_EQ(error.toString(), "DocEditException(formulaCell)");
        }
    }
    EXPECT_THROW(session->setCell(0, sheetGrid::rows, 0, "x"), DocEditException);
    EXPECT_THROW(session->setCell(0, 0, sheetGrid::columns, "x"), DocEditException);
    EXPECT_THROW(session->inputText(3, 0, 0), ProgrammingError);
    // An empty input on a styled date cell keeps the styled empty cell.
    session->setCell(0, 2, 4, "");
    const auto& model = static_cast<XlsxEditSession&>(*session).model();
    EXPECT_TRUE(model.sheets[0].rows.at(2).cells.contains(4));
    EXPECT_FALSE(model.sheets[0].rows.at(2).cells.at(4).hasContent());
    EXPECT_EQ(session->changeCount(), 3);

    // A typed formula is stored as one, without a value, and is a formula
    // cell from then on.
    session->setCell(0, 20, 1, "=B12*2");
    EXPECT_TRUE(session->isFormula(0, 20, 1));
    EXPECT_EQ(session->inputText(0, 20, 1), "=B12*2");
    const XCell& typed = model.sheets[0].rows.at(20).cells.at(1);
    ASSERT_TRUE(typed.formula);
    EXPECT_EQ(*typed.formula, "B12*2");
    EXPECT_FALSE(typed.value);
    EXPECT_FALSE(typed.attrs.value("t"));
    EXPECT_EQ(session->changeCount(), 4);
}

TEST_F(XlsxSessions, UnchangedSaveWritesTheSameBytes)
{
    auto session = open("features.xlsx");
    session->inputText(0, 4, 2); // expands the shared formulas in the model only
    runTask(session->save(path("copy.xlsx")));
    EXPECT_EQ(readAll(path("copy.xlsx")), readAll(path("features.xlsx")));
}

// The screen that owns a session may close while its save runs: the save
// ends and writes its file without the session (the sanitizer build reports
// any use of the gone one).
TEST_F(XlsxSessions, ASaveEndsAfterItsSessionIsGone)
{
    auto session = open("features.xlsx");
    session->setCell(0, 0, 0, "after the session");
    auto saving = session->save(path("saved.xlsx"));
    session.reset();
    runTask(std::move(saving));
    const QJsonObject saved = dump(path("saved.xlsx"));
    EXPECT_EQ(saved["sheets"]["Data"].toObject()["cells"].toObject()["A1"].toString(), "after the session");
}

TEST_F(XlsxSessions, InsertedRowMovesEverythingThatPointsAtRows)
{
    auto session = open("features.xlsx");
    session->insertRow(0, 0);
    session->setCell(0, 2, 1, "15"); // was B2 = 10, now at B3
    session->setCell(0, 0, 0, "Inserted & <new>");
    runTask(session->save(path("saved.xlsx")));

    const QJsonObject saved = dump(path("saved.xlsx"));
    const QJsonObject data = saved["sheets"]["Data"].toObject();
    const QJsonObject cells = data["cells"].toObject();
    EXPECT_EQ(cells["A1"].toString(), "Inserted & <new>");
    EXPECT_EQ(cells["A2"].toString(), "Item");
    EXPECT_EQ(cells["B3"].toInt(), 15);
    EXPECT_EQ(cells["B13"].toString(), "=SUM(B3:B12)");
    EXPECT_EQ(cells["C3"].toString(), "=B3*2");
    EXPECT_EQ(cells["C12"].toString(), "=B12*2");
    EXPECT_EQ(cells["A14"].toString(), "Shared & <text>");
    EXPECT_EQ(strings(data["merges"]), (QStringList{"A15:B16", "D3:D4"}));
    EXPECT_EQ(strings(data["validations"]), (QStringList{"D3:D12", "F6"}));
    EXPECT_EQ(strings(data["conditional"]), (QStringList{"B3:B12"}));
    EXPECT_EQ(strings(data["conditionalFormulas"]), (QStringList{"$B$7"}));
    const QJsonObject other = saved["sheets"]["Other"]["cells"].toObject();
    EXPECT_EQ(other["A1"].toString(), "=Data!B6");
    EXPECT_EQ(other["A2"].toString(), "=SUM(Data!B3:B12)");
    EXPECT_EQ(other["A3"].toString(), "=A1+1");
    EXPECT_EQ(saved["names"]["Total"].toString(), "Data!$B$13");
    EXPECT_EQ(saved["names"]["Block"].toString(), "Data!$A$3:$B$12");
    EXPECT_EQ(strings(saved["charts"]), (QStringList{"'Data'!$B$3:$B$12"}));
    EXPECT_TRUE(partOf(path("saved.xlsx"), "xl/drawings/drawing1.xml").contains("<row>8</row>"));
    EXPECT_TRUE(partOf(path("saved.xlsx"), "xl/workbook.xml").contains("fullCalcOnLoad=\"1\""));
    // Parts nobody needed to touch are stored exactly as they were.
    for (const char* part : {"xl/worksheets/sheet3.xml", "xl/styles.xml", "xl/theme/theme1.xml", "docProps/core.xml"}) {
        EXPECT_EQ(partOf(path("saved.xlsx"), part), partOf(path("features.xlsx"), part)) << part;
    }

    // The office suite recalculates the moved formulas from the edited value.
    if (QStandardPaths::findExecutable(QStringLiteral("soffice")).isEmpty()) {
        return;
    }
    QProcess soffice;
    soffice.start(QStringLiteral("soffice"), {QStringLiteral("-env:UserInstallation=file://") + path("profile"), QStringLiteral("--headless"),
                                              QStringLiteral("--convert-to"), QStringLiteral("csv"), QStringLiteral("--outdir"), path("csv"), path("saved.xlsx")});
    soffice.waitForFinished(180000);
    const QStringList lines = QString::fromUtf8(readAll(path("csv/saved.csv"))).split(QLatin1Char('\n'));
    ASSERT_GE(lines.size(), 13) << soffice.readAllStandardError().toStdString();
    EXPECT_TRUE(lines[2].startsWith("item 1,15,30,")) << lines[2].toStdString();
    EXPECT_TRUE(lines[12].startsWith(",555")) << lines[12].toStdString();
}

TEST_F(XlsxSessions, DeletedRowsShrinkRangesAndBreakReferences)
{
    auto session = open("features.xlsx");
    session->deleteRow(0, 4); // B5: Other!A1 points at it
    session->deleteRow(0, 2); // D3, the end of the D2:D3 merge
    EXPECT_EQ(session->changeCount(), 2);
    runTask(session->save(path("saved.xlsx")));
    const QJsonObject saved = dump(path("saved.xlsx"));
    const QJsonObject data = saved["sheets"]["Data"].toObject();
    EXPECT_EQ(data["cells"]["B10"].toString(), "=SUM(B2:B9)");
    EXPECT_EQ(data["cells"]["C3"].toString(), "=B3*2");
    EXPECT_EQ(strings(data["merges"]), (QStringList{"A12:B13"}));
    EXPECT_EQ(strings(data["validations"]), (QStringList{"D2:D9"}));
    EXPECT_EQ(saved["sheets"]["Other"]["cells"]["A1"].toString(), "=Data!#REF!");
    EXPECT_EQ(saved["sheets"]["Other"]["cells"]["A2"].toString(), "=SUM(Data!B2:B9)");
    EXPECT_EQ(saved["names"]["Total"].toString(), "Data!$B$10");
}

TEST_F(XlsxSessions, SavingOverAFileChangedMeanwhileIsRefused)
{
    auto session = open("features.xlsx");
    session->setCell(0, 0, 0, "changed");
    QByteArray other = readAll(path("features.xlsx"));
    other.append("x");
    writeAll(path("features.xlsx"), other);
    try {
        runTask(session->save(path("features.xlsx")));
        ADD_FAILURE() << "saved over a changed file";
    } catch (const DocEditException& error) {
        EXPECT_EQ(error.code(), DocEditCode::changedOnDisk);
    }
    EXPECT_EQ(readAll(path("features.xlsx")), other);
    runTask(session->save(path("elsewhere.xlsx")));
    const QJsonObject saved = dump(path("elsewhere.xlsx"));
    EXPECT_EQ(saved["sheets"]["Data"]["cells"]["A1"].toString(), "changed");
}

TEST_F(XlsxSessions, HostileWorkbooksFailOrTruncate)
{
    const QByteArray head = "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>";
    const QByteArray tail = "</sheetData></worksheet>";
    // Rows past the grid and cells past XFD are dropped; a follower without
    // its master keeps an empty formula.
    const QString odd = patched("odd.xlsx", "xl/worksheets/sheet1.xml",
                                head + "<row><c><f t=\"shared\" si=\"7\"/></c><c r=\"XFE1\"><v>2</v></c></row>"
                                       "<row r=\"1048577\"><c r=\"A1048577\"><v>1</v></c></row>"
                                       "<row r=\"1048576\"><c r=\"A1048576\"><v>3</v></c></row>" + tail);
    auto session = runTask(XlsxEditSession::open(odd));
    const XSheet& sheet = session->model().sheets[0];
    ASSERT_EQ(sheet.rows.size(), 2u);
    EXPECT_EQ(sheet.rows.at(0).cells.size(), 1u);
    EXPECT_EQ(session->inputText(0, 0, 0), "=");
    EXPECT_EQ(session->inputText(0, sheetGrid::rows - 1, 0), "3");
    EXPECT_THROW(session->insertRow(0, 0), DocEditException); // the last row is in use

    // A formula of 100,000 characters is read and moved like any other.
    QByteArray longFormula = "A1";
    while (longFormula.size() < 100000) {
        longFormula += "+A1";
    }
    auto longSession = runTask(XlsxEditSession::open(
        patched("long.xlsx", "xl/worksheets/sheet2.xml", head + "<row r=\"2\"><c r=\"B2\"><f>" + longFormula + "</f></c></row>" + tail)));
    longSession->insertRow(1, 0);
    EXPECT_TRUE(longSession->inputText(1, 2, 1).startsWith("=A2+A2+"));

    QByteArray big = head;
    while (big.size() < 11 * 1024 * 1024) {
        big += "<row><c><v>1</v></c></row>";
    }
    EXPECT_EQ(openFailure(patched("big.xlsx", "xl/worksheets/sheet1.xml", big + tail)).code(), DocEditCode::tooLarge);
    QByteArray many = head;
    for (int i = 0; i < 200001; ++i) {
        many += "<row><c><v>1</v></c></row>";
    }
    EXPECT_EQ(openFailure(patched("many.xlsx", "xl/worksheets/sheet1.xml", many + tail)).code(), DocEditCode::tooLarge);
    EXPECT_EQ(openFailure(patched("open.xlsx", "xl/worksheets/sheet1.xml", head)).detail(), "sheetData not closed");
    writeAll(path("not.xlsx"), "PK but not a zip");
    EXPECT_EQ(openFailure(path("not.xlsx")).code(), DocEditCode::corrupt);
    writeAll(path("sheet.ods"), "x");
    EXPECT_THROW(runTask(SheetEditSession::open(path("sheet.ods"))), DocEditException);
}

} // namespace
} // namespace orvel
