#include "services/doc_edit/doc_edit_openers.h"

#include "services/office/doc_edit_exception.h"

#include "edit_test_support.h"
#include "support/run_task.h"

namespace orvel {
namespace {

using testing::editCodeOf;
using testing::runTask;

class Openers : public testing::EditFilesTest {};

TEST_F(Openers, OpenSheetTakesSpreadsheetsOnly)
{
    DocEditOpeners openers;
    const struct {
        const char* name;
        const char* bytes;
        const char* cell; // row 1, column 2
    } tables[] = {{"a.csv", "a,b\nc,d\n", "d"}, {"a.tsv", "a,b\tc\nd\te\n", "e"}, {"A.CSV", "x;y\nz;w\n", "w"}};
    for (const auto& table : tables) {
        const auto session = runTask(openers.openSheet(write(QString::fromLatin1(table.name), table.bytes)));
        EXPECT_EQ(session->inputText(0, 1, 1), QString::fromLatin1(table.cell)) << table.name;
    }
    // An XLSX goes to the workbook reader, which finds no package here.
    EXPECT_EQ(editCodeOf([&] { runTask(openers.openSheet(write(QStringLiteral("b.xlsx"), "not a zip"))); }),
              DocEditCode::corrupt);
    for (const char* name : {"c.docx", "c.ods", "c.txt"}) {
        EXPECT_EQ(editCodeOf([&] { runTask(openers.openSheet(write(QString::fromLatin1(name), "x"))); }),
                  DocEditCode::unsupported)
            << name;
    }
}

} // namespace
} // namespace orvel
