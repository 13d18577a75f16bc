// What an edit cannot change keeps its value: formulas reading another
// workbook, a table or their own row keep the cached values the file held
// after one cell edit, read back by openpyxl. The workbook is zipped here
// from XML strings, with cached values as a suite writes them.
#include "services/office/workbook_recalculation.h"
#include "services/sheets/xlsx_edit_session.h"
#include "services/sheets/xlsx_model_reader.h"
#include "services/sheets/xlsx_writer.h"

#include "app/services/sheets/kept_values_workbook.h"
#include "support/temp_dir.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

namespace orvel {
namespace {

class KeptValues : public testing::TempDirTest {
protected:
    // The cached values openpyxl reads from the file (data_only), by cell;
    // a formula without one reads as null.
    QJsonObject cachedValues(const QByteArray& package)
    {
        const QString file = path(QStringLiteral("written.xlsx"));
        QFile out(file);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(package);
        out.close();
        QProcess process;
        process.start(
            QStringLiteral("/usr/bin/python3"),
            {QStringLiteral("-c"),
             QStringLiteral("import json, sys, openpyxl\n"
                            "sheet = openpyxl.load_workbook(sys.argv[1], data_only=True)['Sheet1']\n"
                            "print(json.dumps({c.coordinate: c.value for row in sheet.iter_rows() for c in row}))\n"),
             file});
        process.waitForFinished(60000);
        EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
        return QJsonDocument::fromJson(process.readAllStandardOutput()).object();
    }

    void SetUp() override
    {
        QProcess probe;
        probe.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QStringLiteral("import openpyxl")});
        probe.waitForFinished(30000);
        if (probe.exitCode() != 0) {
            GTEST_SKIP() << "python3-openpyxl is not installed";
        }
    }
};

// One edit used to drop the cached value of every formula reading another
// workbook, a table or ROW(): the sandboxed suite then wrote #NAME? or
// #VALUE! over "Hello!" and 142.
TEST_F(KeptValues, FormulasAnEditCannotReachKeepTheirCachedValues)
{
    const QByteArray opened = testing::keptValuesWorkbook();
    struct Case {
        const char* what;
        std::function<void(XlsxEditSession&)> edit;
        QStringList dropped;
        QStringList notRecomputed;
    };
    const Case cases[] = {
        {"B1 set",
         [](XlsxEditSession& s) { s.setCell(0, 0, 1, QStringLiteral("99")); },
         {"F1", "B7"},
         {"Sheet1!E2", "Sheet1!D3"}},
        {"a table cell set", [](XlsxEditSession& s) { s.setCell(0, 6, 8, QStringLiteral("25")); }, {"C3"}, {}},
        // A row inserted above moves D2 to D3: ROW() changes.
        {"a row inserted", [](XlsxEditSession& s) { s.insertRow(0, 0); }, {"D3"}, {}},
    };
    const QStringList cells = {"F1", "C2", "D2", "E2", "G2", "C3", "D3", "B7"};
    const QJsonObject before = cachedValues(opened);
    for (const Case& c : cases) {
        XlsxEditSession session(opened, readXlsx(opened));
        c.edit(session);
        const QJsonObject after = cachedValues(writeXlsx(opened, session.model(), session.rowOps()));
        const bool moved = !session.rowOps().isEmpty();
        for (const QString& cell : cells) {
            // After the insertion every cell of these rows sits one row lower.
            const QString now = moved ? cell.left(1) + QString::number(cell.mid(1).toInt() + 1) : cell;
            if (c.dropped.contains(now)) {
                EXPECT_TRUE(after[now].isNull()) << c.what << ": " << now.toStdString();
            } else {
                EXPECT_EQ(after[now], before[cell]) << c.what << ": " << cell.toStdString();
            }
        }
        EXPECT_EQ(session.valuesNotRecomputed(), c.notRecomputed) << c.what;
    }
    EXPECT_EQ(before["C2"].toString(), QStringLiteral("Hello!"));
    EXPECT_EQ(before["D2"].toInt(), 142);

    // The editor shows as waiting exactly the formulas the last edit fed.
    XlsxEditSession session(opened, readXlsx(opened));
    session.setCell(0, 0, 1, QStringLiteral("99"));
    EXPECT_EQ(session.fedByLastEdit(),
              (QList<FedFormula>{{0, 0, 5, true}, {0, 1, 4, false}, {0, 2, 3, false}, {0, 6, 1, true}}));
    session.setCell(0, 5, 8, QStringLiteral("11"));
    EXPECT_EQ(session.fedByLastEdit(), (QList<FedFormula>{{0, 2, 2, true}}));
    // A row moved before leaves ROW() stale for the save, not for the next edit.
    session.insertRow(0, 0);
    session.setCell(0, 6, 8, QStringLiteral("12"));
    EXPECT_EQ(session.fedByLastEdit(), (QList<FedFormula>{{0, 3, 2, true}}));
}

// The suite's values fill waiting cells, but an error value never replaces
// a value the cell held, and without computed values the held ones stay.
TEST(PendingFill, ErrorValuesAndMissingValuesGiveTheHeldValueBack)
{
    const auto pending = [] { return SheetCell{QString(), false, false, std::nullopt, true}; };
    SheetData shown;
    shown.name = QStringLiteral("Sheet1");
    for (int col = 0; col < 4; ++col) {
        shown.cells.insert(cellKey(0, col), pending());
    }
    HeldValues held;
    held[0].insert(cellKey(0, 0), SheetCell{QStringLiteral("171"), true, false, std::nullopt, false});
    held[0].insert(cellKey(0, 1), SheetCell{QStringLiteral("Hello!"), false, false, std::nullopt, false});
    SheetData computed;
    computed.name = QStringLiteral("Sheet1");
    computed.cells.insert(cellKey(0, 0), SheetCell{QStringLiteral("199"), true, false, std::nullopt, false});
    computed.cells.insert(cellKey(0, 1), SheetCell{QStringLiteral("#NAME?"), false, false, std::nullopt, false});
    computed.cells.insert(cellKey(0, 2), SheetCell{QStringLiteral("#VALUE!"), false, false, std::nullopt, false});
    // Column 3 is absent from the copy: an empty result.

    QList<SheetData> sheets{shown};
    PendingFill fill = fillPendingKeeping(sheets, SpreadsheetDocument{{computed}}, held);
    EXPECT_TRUE(fill.changed);
    EXPECT_EQ(fill.notComputed, 1);
    EXPECT_EQ(sheets[0].cells[cellKey(0, 0)], (SheetCell{QStringLiteral("199"), true, false, std::nullopt, false}));
    EXPECT_EQ(sheets[0].cells[cellKey(0, 1)], (SheetCell{QStringLiteral("Hello!"), false, false, std::nullopt, false}));
    EXPECT_EQ(sheets[0].cells[cellKey(0, 2)].text, QStringLiteral("#VALUE!")); // it held nothing
    EXPECT_EQ(sheets[0].cells[cellKey(0, 3)], SheetCell{});

    sheets = {shown};
    fill = fillPendingKeeping(sheets, std::nullopt, held);
    EXPECT_EQ(fill.notComputed, 4);
    EXPECT_EQ(sheets[0].cells[cellKey(0, 0)], (SheetCell{QStringLiteral("171"), true, false, std::nullopt, false}));
    EXPECT_EQ(sheets[0].cells[cellKey(0, 2)], SheetCell{});
    EXPECT_FALSE(hasPendingFormulas(sheets));
}

} // namespace
} // namespace orvel
