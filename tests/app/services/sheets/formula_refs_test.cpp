/*
 * Checks the functions that rewrite cell references inside formula text and those that list the
 * cells a formula or a defined name reads. Most tests are tables of a formula, the change and the
 * text expected back. The row to insert or delete is counted from zero while references count from
 * one, so row 4 means the row written as 5. A reference without a sheet prefix belongs to the
 * formula's own sheet and moves only when that sheet is the target.
 */
#include "services/sheets/formula_refs.h"

#include <gtest/gtest.h>

namespace orvel {
namespace {

// Puts the arguments in the order shiftFormulaRows wants. With the defaults the formula sits on
// the sheet being changed, so its unprefixed references move.
QString shift(const QString& formula, int row, bool insert, const QString& current = QStringLiteral("Sheet1"),
              const QString& target = QStringLiteral("Sheet1"))
{
    return shiftFormulaRows(formula, row, current, insert, target);
}

TEST(FormulaRefs, RowShiftsFollowTheMovedRows)
{
    struct Case {
        const char* formula;
        int row;
        bool insert;
        const char* expected;
    };
    // Deleting row 4 removes the written row 5: A1:A10 shrinks to A1:A9, while the single cell A5
    // has nothing left to point at and becomes #REF!. Inserting at row 4 turns A5 into A6 and
    // leaves A4 alone. At the bottom of the grid a pushed-out cell becomes #REF!, but a range end
    // is held at 1048576. Quoted text, table brackets, other workbooks and names that only
    // resemble cells, such as XFE1 past the last column XFD, stay as written.
    const Case cases[] = {
        {"SUM(A1:A10)", 4, false, "SUM(A1:A9)"},
        {"A5*2", 4, false, "#REF!*2"},
        {"$A$5", 4, true, "$A$6"},
        {"A4", 4, true, "A4"},
        {"a5+B$7", 4, true, "a6+B$8"},
        {"SUM(5:5)", 4, false, "SUM(#REF!)"},
        {"SUM(3:7)", 4, false, "SUM(3:6)"},
        {"SUM($3:$7)", 1, true, "SUM($4:$8)"},
        {"SUM(A:C)", 0, true, "SUM(A:C)"},
        {"SUM(A5:A7)", 4, false, "SUM(A5:A6)"},
        {"SUM(A3:A5)", 4, false, "SUM(A3:A4)"},
        {"\"A1\"&A1", 0, true, "\"A1\"&A2"},
        {"\"say \"\"A1\"\"\"&A1", 0, true, "\"say \"\"A1\"\"\"&A2"},
        {"Table1[[#This Row],[A1]]+A1", 0, true, "Table1[[#This Row],[A1]]+A2"},
        {"[1]Other!A1+A1", 0, true, "[1]Other!A1+A2"},
        {"'[1]Other'!A1", 0, true, "'[1]Other'!A1"},
        {"XFE1+ZZZ9+XFD1", 0, true, "XFE1+ZZZ9+XFD2"},
        {"LOG10(A1)", 0, true, "LOG10(A2)"},
        {"Other!A1+A1", 0, true, "Other!A1+A2"},
        {"sheet1!A1", 0, true, "sheet1!A2"},
        {"'Sheet1'!A1:B2", 0, true, "'Sheet1'!A2:B3"},
        {"A1048576", 0, true, "#REF!"},
        {"SUM(A1:A1048576)", 0, true, "SUM(A2:A1048576)"},
        {"A99999999999999999999999", 0, true, "A99999999999999999999999"},
        {"_xlfn.A1", 0, true, "_xlfn.A1"},
        {"A1.B2", 0, true, "A1.B2"},
        {"R1C1", 0, true, "R1C1"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(shift(QString::fromUtf8(c.formula), c.row, c.insert), QString::fromUtf8(c.expected)) << c.formula;
    }
}

// The scan on the cases where a reference is easy to misread: each row is
// the formula on the sheet "Sheet1", the zero-based row inserted or deleted
// on the target sheet, and the text expected back.
TEST(FormulaRefs, TrickyReferencesAreReadAsReferences)
{
    struct Case {
        const char* formula;
        int row;
        bool insert;
        const char* expected;
        // Rows that leave this out change the formula's own sheet, so unprefixed references move.
        const char* target = "Sheet1";
    };
    // The target is a plain sheet name, so 'It''s' in a formula has to match It's. The ends of a
    // range move separately and keep their written order: inserting at row 4 turns A7:A3 into
    // A8:A3. In A1:B2C only A1 moves, because B2C is no cell. A range whose start is pushed past
    // the last row becomes #REF!, as 1048576:1048576 shows, while one that loses only its end is
    // cut at the grid.
    const Case cases[] = {
        // Quoted sheet names, apostrophes and "!" inside them.
        {"'My Sheet'!A5+A5", 4, true, "'My Sheet'!A6+A5", "My Sheet"},
        {"'It''s'!A1:B2", 0, true, "'It''s'!A2:B3", "It's"},
        {"'a!b'!C3*2", 1, false, "'a!b'!C2*2", "a!b"},
        {"'It''s'!B7", 6, false, "'It''s'!#REF!", "It's"},
        {"'Other'!A5+'Sheet1'!A5", 0, true, "'Other'!A5+'Sheet1'!A6"},
        {"'Sheet1'!A5", 0, true, "'Sheet1'!A5", "Sheet1'"},
        // $ parts move like the rest and stay as written.
        {"$A5+A$5+$A$5+$a$5", 4, true, "$A6+A$6+$A$6+$a$6"},
        {"SUM($A$3:$B$9)", 4, false, "SUM($A$3:$B$8)"},
        // Ranges around, across and at the moved row.
        {"SUM(A3:A7)", 4, true, "SUM(A3:A8)"},
        {"SUM(A5:A7)", 4, true, "SUM(A6:A8)"},
        {"SUM(A3:A4)", 4, true, "SUM(A3:A4)"},
        {"SUM(A3:A7)", 4, false, "SUM(A3:A6)"},
        {"SUM(A5:A7)", 4, false, "SUM(A5:A6)"},
        {"SUM(A3:A5)", 4, false, "SUM(A3:A4)"},
        {"SUM(A5:B5)", 4, false, "SUM(#REF!)"},
        {"SUM(A7:A3)", 4, true, "SUM(A8:A3)"},
        {"A1:B2C", 0, true, "A2:B2C"},
        // Whole rows move; whole columns never do.
        {"SUM(3:7)", 2, true, "SUM(4:8)"},
        {"SUM($3:$7)+Sheet1!3:3", 2, false, "SUM($3:$6)+Sheet1!#REF!"},
        {"SUM(A:C)+SUM($A:$C)+Sheet1!B:B", 0, true, "SUM(A:C)+SUM($A:$C)+Sheet1!B:B"},
        {"COUNT(1:1048576)", 0, true, "COUNT(2:1048576)"},
        // Nothing points past the last row or column of the grid.
        {"A1048576+B2", 0, true, "#REF!+B3"},
        {"XFD1048576", 0, true, "#REF!"},
        {"SUM(B1048575:C1048576)", 0, true, "SUM(B1048576:C1048576)"},
        {"SUM(B5:C1048576)", 1048575, true, "SUM(B5:C1048576)"},
        {"SUM(1048576:1048576)", 0, true, "SUM(#REF!)"},
        {"XFE5+XFD5+AAAA5", 0, true, "XFE5+XFD6+AAAA5"},
        // Text that only looks like references.
        {"\"A5\"&A5&\"Sheet1!B2:C3\"", 0, true, "\"A5\"&A6&\"Sheet1!B2:C3\""},
        {"\"say \"\"A5\"\"\"&A5", 4, true, "\"say \"\"A5\"\"\"&A6"},
        {"Table1[[#This Row],[A5]]+A5", 0, true, "Table1[[#This Row],[A5]]+A6"},
        {"[1]Sheet1!A5:B6+A5", 0, true, "[1]Sheet1!A5:B6+A6"},
        // Function names and names made of letters and digits.
        {"LOG10(A5)+ATAN2(A5,B5)", 0, true, "LOG10(A6)+ATAN2(A6,B6)"},
        {"DEC2BIN(A5)+BIN2DEC(5)+DAYS360(A1,B1)", 0, true, "DEC2BIN(A6)+BIN2DEC(5)+DAYS360(A2,B2)"},
        {"_xlfn.A5+A5.B6+R5C5+x.A5", 0, true, "_xlfn.A5+A5.B6+R5C5+x.A5"},
        {"Data!A5+data!A5+Sheet1!A5", 0, true, "Data!A6+data!A6+Sheet1!A5", "DATA"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(shift(QString::fromUtf8(c.formula), c.row, c.insert, QStringLiteral("Sheet1"), QString::fromUtf8(c.target)),
                  QString::fromUtf8(c.expected))
            << c.formula;
    }
}

TEST(FormulaRefs, FormulasWithoutMovedReferencesAreNotCopied)
{
    const QString formula = QStringLiteral("SUM(A1:B4)+\"A9\"+Other!A9");
    // Nothing here moves for an insertion at row 4: A1:B4 ends just above it, "A9" is text and
    // Other is another sheet. The empty optional tells the caller that the formula is unchanged.
    EXPECT_EQ(shiftedFormulaRows(formula, 4, true, true, QStringLiteral("Sheet1")), std::nullopt);
    // Compares the two data pointers, not the text: an unchanged formula has to come back sharing
    // the same buffer.
    EXPECT_EQ(shiftFormulaRows(formula, 4, QStringLiteral("Sheet1"), true, QStringLiteral("Sheet1")).constData(),
              formula.constData());
    EXPECT_EQ(shiftedFormulaRows(formula, 0, true, true, QStringLiteral("Sheet1")), QStringLiteral("SUM(A2:B5)+\"A9\"+Other!A9"));
    // A range end held at the last row is no change either.
    EXPECT_EQ(shiftedFormulaRows(QStringLiteral("B5:C1048576"), 1048575, true, true, QStringLiteral("Sheet1")), std::nullopt);
    // References of the formula's own sheet move only when that sheet does.
    EXPECT_EQ(shiftedFormulaRows(formula, 0, true, false, QStringLiteral("Other")), QStringLiteral("SUM(A1:B4)+\"A9\"+Other!A10"));
}

TEST(FormulaRefs, SheetPrefixesDecideWhatMoves)
{
    const QString target = QStringLiteral("It's Data");
    // Only the prefixed B7 is on the target sheet; the plain one belongs to Sheet1 and stays.
    EXPECT_EQ(shift(QStringLiteral("'It''s Data'!B7+B7"), 6, false, QStringLiteral("Sheet1"), target),
              QStringLiteral("'It''s Data'!#REF!+B7"));
    // Without a current sheet an unprefixed reference cannot be matched to the target, so the
    // second B7 stays.
    EXPECT_EQ(shiftFormulaRows(QStringLiteral("Data!B7+B7"), 6, std::nullopt, false, QStringLiteral("Data")),
              QStringLiteral("Data!#REF!+B7"));
    // Sheet names match regardless of case beyond ASCII too.
    EXPECT_EQ(shift(QStringLiteral("Données!A1+A1"), 0, true, QStringLiteral("Sheet1"), QStringLiteral("DONNÉES")),
              QStringLiteral("Données!A2+A1"));
    // A name that ends in a supplementary character is not a cell.
    EXPECT_EQ(shift(QString::fromUtf8("x\xF0\x9F\x98\x80" "A1+A1"), 0, true), QString::fromUtf8("x\xF0\x9F\x98\x80" "A1+A2"));
    // A lone surrogate does not stop the rest of the formula from moving.
    QString lone = QStringLiteral("A1+\"?\"");
    // Index 4 is the question mark of A1+"?", which is replaced by half of a surrogate pair.
    lone[4] = QChar(0xD800);
    QString loneShifted = QStringLiteral("A2+\"?\"");
    loneShifted[4] = QChar(0xD800);
    EXPECT_EQ(shift(lone, 0, true), loneShifted);
}

TEST(FormulaRefs, RangesAndLists)
{
    // moveRange takes one-based, inclusive ends but a zero-based row. Deleting row 4 therefore
    // takes 5 out of 5 to 7 and leaves 5 to 6; a range of just that row yields nothing.
    EXPECT_EQ(moveRange(5, 7, 4, false), (std::pair<qint64, qint64>{5, 6}));
    EXPECT_EQ(moveRange(5, 5, 4, false), std::nullopt);
    EXPECT_EQ(moveRange(3, 5, 4, false), (std::pair<qint64, qint64>{3, 4}));
    EXPECT_EQ(moveRange(3, 5, 2, true), (std::pair<qint64, qint64>{4, 6}));
    // The deleted C5 is dropped from the list rather than written as #REF!. When no entry is left
    // the result is empty, as the next check shows.
    EXPECT_EQ(shiftSqref(QStringLiteral("A1:A10 C5"), 4, false), QStringLiteral("A1:A9"));
    EXPECT_EQ(shiftSqref(QStringLiteral("C5"), 4, false), std::nullopt);
    // Entries made of rows alone stay as they are here, unlike in formulas, and the double space
    // comes back as one.
    EXPECT_EQ(shiftSqref(QStringLiteral("1:3  B$2:$C4"), 0, true), QStringLiteral("1:3 B$3:$C5"));
    EXPECT_EQ(shiftSqref(QStringLiteral("A5:B6"), 5, false), QStringLiteral("A5:B5"));
}

TEST(FormulaRefs, SharedFormulasTranslate)
{
    // The offsets are rows, then columns: two down and one right turn A1 into B3, while parts
    // fixed by $ keep their value.
    EXPECT_EQ(translateFormula(QStringLiteral("A1+$B$2+B$3"), 2, 1), QStringLiteral("B3+$B$2+C$3"));
    EXPECT_EQ(translateFormula(QStringLiteral("A1"), -1, 0), QStringLiteral("#REF!"));
    EXPECT_EQ(translateFormula(QStringLiteral("SUM(A1:B2)*2"), 0, 0), QStringLiteral("SUM(A1:B2)*2"));
    // A whole-column range is held at the last column, but a cell range pushed past it, such as
    // A1:XFD1 below, becomes #REF!.
    EXPECT_EQ(translateFormula(QStringLiteral("SUM(XFC:XFD)"), 0, 1), QStringLiteral("SUM(XFD:XFD)"));
    EXPECT_EQ(translateFormula(QStringLiteral("SUM(XFD:XFD)"), 0, 1), QStringLiteral("SUM(XFD:XFD)"));
    // References to other sheets are translated as well, and a rewritten one gets capital letters:
    // a1 becomes A4.
    EXPECT_EQ(translateFormula(QStringLiteral("SUM(2:$3)+Other!a1"), 3, 0), QStringLiteral("SUM(5:$3)+Other!A4"));
    EXPECT_EQ(translateFormula(QStringLiteral("\"A1\"&A1:XFD1"), 0, 1), QStringLiteral("\"A1\"&#REF!"));
}

TEST(FormulaRefs, ReportsWhatItCannotFollow)
{
    EXPECT_TRUE(hasUnfollowableRefs(QStringLiteral("SUM(Table1[Amount])")));
    EXPECT_TRUE(hasUnfollowableRefs(QStringLiteral("[2]Sheet1!A1")));
    // INDIRECT counts in any case and with blanks before its bracket, but not as part of a longer
    // name.
    EXPECT_TRUE(hasUnfollowableRefs(QStringLiteral("indirect(\"A\"&B1)")));
    EXPECT_FALSE(hasUnfollowableRefs(QStringLiteral("SUM(A1:B2)&\"[x]\"")));
    EXPECT_TRUE(hasUnfollowableRefs(QStringLiteral("INDIRECT \t(\"B\"&1)")));
    EXPECT_TRUE(hasUnfollowableRefs(QStringLiteral("'[3]Other Book'!A1")));
    EXPECT_FALSE(hasUnfollowableRefs(QStringLiteral("MYINDIRECT(A1)+INDIRECTLY(A2)")));
    // X, F and D are 24, 6 and 4, so 24 * 676 + 6 * 26 + 4 = 16384, less one for the zero-based
    // index.
    EXPECT_EQ(columnIndexOf(QStringLiteral("xfd")), 16383);
    EXPECT_EQ(unquoteSheet(QStringLiteral("'a''b'!")), QStringLiteral("a'b"));
}

// A name's text reads fixed cells only through absolute references; one of
// them described as "sheet!firstRow-lastRow/firstCol-lastCol" (zero-based,
// sheet empty for the using formula's own), none when it cannot be told.
TEST(FormulaRefs, DefinedNamesReadTheirAbsoluteCells)
{
    const auto describe = [](const std::optional<QList<FormulaInput>>& inputs) {
        // No list means the cells cannot be told; an empty list, printed as an empty string, means
        // that no cells are read.
        if (!inputs) {
            return QStringLiteral("none");
        }
        QStringList out;
        for (const FormulaInput& input : *inputs) {
            out << QStringLiteral("%1!%2-%3/%4-%5")
                       .arg(input.sheet.value_or(QString()))
                       .arg(input.firstRow)
                       .arg(input.lastRow)
                       .arg(input.firstCol)
                       .arg(input.lastCol);
        }
        return out.join(u' ');
    };
    struct Case {
        const char* text;
        const char* expected;
    };
    // $B$12 becomes row 11 and column 1. Whole columns and rows span the full grid, 0-1048575 or
    // 0-16383. Constants and #REF! read nothing, whereas one relative part, as in $B5, makes the
    // whole answer unknown.
    const Case cases[] = {
        {"Data!$B$12", "Data!11-11/1-1"},
        {"='My Data'!$A$2:$B$11", "My Data!1-10/0-1"},
        {"$C$3", "!2-2/2-2"},
        {"Data!$E:$E", "Data!0-1048575/4-4"},
        {"Data!$3:$5", "Data!2-4/0-16383"},
        {"Data!$A$1,Data!$C$1:$C$2", "Data!0-0/0-0 Data!0-1/2-2"},
        {"Data!#REF!", ""},
        {"0.19", ""},
        {"Data!B5", "none"},
        {"Data!$B5", "none"},
        {"Data!E:E", "none"},
        {"Other*2", "none"},
        {"OFFSET(Data!$A$1,1,1)", "none"},
        {"[1]Book!$A$1", "none"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(describe(definedNameInputs(QString::fromUtf8(c.text))), QString::fromUtf8(c.expected)) << c.text;
    }

    // A formula reads what its names read; a prefix picks the name's sheet.
    const NameInputs names = [](const QString& name, const std::optional<QString>& prefix) -> std::optional<QList<FormulaInput>> {
        if (name.compare(u"Total", Qt::CaseInsensitive) != 0) {
            // An unknown name makes the whole formula unknown, which is why Other+1 expects none.
            return std::nullopt;
        }
        return QList<FormulaInput>{FormulaInput{prefix, 0, 0, 0, 0}};
    };
    struct Use {
        const char* formula;
        const char* expected;
    };
    // Inputs come in the order they are read, so the cell behind total precedes B1. Error values
    // add nothing, and a name inside quotes is not looked up.
    const Use uses[] = {
        {"total*2+B1", "!0-0/0-0 !0-0/1-1"},
        {"'It''s'!Total", "It's!0-0/0-0"},
        {"SUM(Data!Total, #REF!, Data!#REF!)", "Data!0-0/0-0"},
        {"IF(ISNA(#N/A),#DIV/0!,#NAME?)", ""},
        {"Other+1", "none"},
        {"\"Other\"&A1", "!0-0/0-0"},
    };
    for (const Use& use : uses) {
        EXPECT_EQ(describe(formulaInputs(QString::fromUtf8(use.formula), names)), QString::fromUtf8(use.expected)) << use.formula;
    }
    // With no name lookup passed, even Total is unknown.
    EXPECT_EQ(describe(formulaInputs(QStringLiteral("Total+1"))), "none");

    // A caller that knows the workbook learns what lies beyond cells instead
    // of none: another workbook, tables, the formula's own position.
    struct Beyond {
        const char* formula;
        const char* expected;
        bool otherWorkbook;
        bool tables;
        bool position;
    };
    // The cells that can be told are still listed beside the flag: [1]!Rate*D4 gives D4 as 3-3/3-3
    // and sets otherWorkbook. INDIRECT has no flag and stays none.
    const Beyond beyond[] = {
        {"[1]Sheet1!A1", "", true, false, false},
        {"'[other.xlsx]Sheet1'!A1+B1", "!0-0/1-1", true, false, false},
        {"[other.xlsx]Sheet1!$A$2:$B$3*2+C1", "!0-0/2-2", true, false, false},
        {"[1]!Rate*D4", "!3-3/3-3", true, false, false},
        {"SUM(Sales[Amount])+Tbl1[[#This Row],[Qty]]", "", false, true, false},
        {"[@Qty]*2", "", false, true, false},
        {"ROW()*71+COLUMN(B2)", "!1-1/1-1", false, false, true},
        {"INDIRECT(\"A1\")", "none", false, false, false},
    };
    for (const Beyond& b : beyond) {
        // Made anew for each formula, so no flag carries over from the row before.
        FormulaBeyondCells found;
        EXPECT_EQ(describe(formulaInputs(QString::fromUtf8(b.formula), {}, &found)), QString::fromUtf8(b.expected))
            << b.formula;
        EXPECT_EQ(found.otherWorkbook, b.otherWorkbook) << b.formula;
        EXPECT_EQ(found.tables, b.tables) << b.formula;
        EXPECT_EQ(found.position, b.position) << b.formula;
        // Without a caller to tell, each still reads as unknown.
        EXPECT_EQ(describe(formulaInputs(QString::fromUtf8(b.formula))), "none") << b.formula;
    }
}

} // namespace
} // namespace orvel
