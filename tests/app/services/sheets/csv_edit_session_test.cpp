// CSV and TSV sessions on real files: what comes back after an edit is the
// original with only the edited cells changed, in its own delimiter,
// quoting, line endings, byte-order mark and encoding.
#include "services/sheets/csv_edit_session.h"

#include "core/app_exception.h"
#include "services/office/doc_edit_exception.h"
#include "services/sheets/sheet_edit_session.h"

#include "support/run_task.h"
#include "support/temp_dir.h"

#include <QFile>

namespace orvel {
namespace {

using testing::runTask;

class CsvSessions : public testing::TempDirTest {
protected:
    QString write(const QString& name, const QByteArray& bytes)
    {
        QFile file(path(name));
        file.open(QIODevice::WriteOnly);
        file.write(bytes);
        return path(name);
    }
    QByteArray read(const QString& name)
    {
        QFile file(path(name));
        file.open(QIODevice::ReadOnly);
        return file.readAll();
    }
    // Opens the bytes as name, sets (row, col) to text, saves and gives the
    // saved bytes.
    QByteArray edited(const QString& name, const QByteArray& bytes, int row, int col, const QString& text)
    {
        auto session = runTask(SheetEditSession::open(write(name, bytes)));
        session->setCell(0, row, col, text);
        runTask(session->save(path("out-" + name)));
        return read("out-" + name);
    }
};

QByteArray utf16le(const QString& text)
{
    QByteArray bytes("\xFF\xFE");
    for (const QChar c : text) {
        bytes.append(char(c.unicode() & 0xFF));
        bytes.append(char(c.unicode() >> 8));
    }
    return bytes;
}

TEST_F(CsvSessions, SavedFilesKeepTheirShape)
{
    struct Case {
        const char* name;
        QByteArray before;
        int row;
        int col;
        QString text;
        QByteArray after;
    };
    const Case cases[] = {
        {"bom.csv", "\xEF\xBB\xBF" "a,b\r\nc,d\r\n", 1, 1, "x", "\xEF\xBB\xBF" "a,b\r\nc,x\r\n"},
        {"semi.csv", "a;b;c\nd;e;f", 0, 1, "1,5", "a;1,5;c\nd;e;f"},
        {"tabs.tsv", "a,b\tc\n", 0, 1, "d", "a,b\td\n"},
        {"quoted.csv", "\"a\",\"b\"\n\"c\",\n", 1, 1, "new", "\"a\",\"b\"\n\"c\",\"new\"\n"},
        {"mixed.csv", "\"x\",y\n1,2\n", 1, 0, "say \"hi\", ok", "\"x\",y\n\"say \"\"hi\"\", ok\",2\n"},
        {"lines.csv", "\"two\nlines\",b\n\nlast,\"q\"\"q\"", 2, 1, "z", "\"two\nlines\",b\n\nlast,\"z\""},
        {"eol.csv", "a\r\nb\nc\nd\n", 0, 0, "A", "A\nb\nc\nd\n"},
        {"pad.csv", "a\n", 2, 2, "z", "a\n\n,,z\n"},
        {"legacy.csv", "caf\xE9,1\n", 0, 1, QString::fromLatin1("\xE9t\xE9"), "caf\xE9,\xE9t\xE9\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(edited(c.name, c.before, c.row, c.col, c.text), c.after) << c.name;
    }
    const QString text = QString::fromUtf8("名前,値\r\n");
    EXPECT_EQ(edited("wide.csv", utf16le(text), 0, 1, QString::fromUtf8("新")), utf16le(QString::fromUtf8("名前,新\r\n")));
}

TEST_F(CsvSessions, RowsAndUnchangedSaves)
{
    const QByteArray odd = "a,\"b\"\"\"x\r\nbroken \"quote,\"";
    auto session = runTask(SheetEditSession::open(write("odd.csv", odd)));
    EXPECT_EQ(session->sheetNames(), QStringList{"odd"});
    EXPECT_FALSE(session->isFormula(0, 0, 0));
    EXPECT_EQ(session->inputText(0, 0, 1), "b\"x");
    session->setCell(0, 0, 0, "a");
    session->deleteRow(0, 5);
    session->clearRow(0, 7);
    EXPECT_EQ(session->changeCount(), 0);
    runTask(session->save(path("same.csv")));
    EXPECT_EQ(read("same.csv"), odd);

    auto rows = runTask(SheetEditSession::open(write("rows.csv", "a,b\nc,d\ne,f\n")));
    rows->insertRow(0, 99);
    rows->deleteRow(0, 0);
    rows->clearRow(0, 0);
    rows->insertRow(0, 1);
    EXPECT_EQ(rows->changeCount(), 4);
    runTask(rows->save(path("rows.csv")));
    EXPECT_EQ(read("rows.csv"), ",\n\ne,f\n\n");
    EXPECT_THROW(rows->setCell(0, -1, 0, "x"), DocEditException);
}

TEST_F(CsvSessions, FaultsLeaveTheFileAlone)
{
    auto legacy = runTask(SheetEditSession::open(write("legacy.csv", "caf\xE9\n")));
    EXPECT_TRUE(legacy->legacyEncoding());
    legacy->setCell(0, 0, 0, QString::fromUtf8("€"));
    EXPECT_THROW(runTask(legacy->save(path("legacy.csv"))), AppException);
    EXPECT_EQ(read("legacy.csv"), "caf\xE9\n");

    auto changed = runTask(SheetEditSession::open(write("changed.csv", "a,b\n")));
    changed->setCell(0, 0, 0, "x");
    write("changed.csv", "a,b,c\n");
    try {
        runTask(changed->save(path("changed.csv")));
        ADD_FAILURE() << "saved over a changed file";
    } catch (const DocEditException& error) {
        EXPECT_EQ(error.code(), DocEditCode::changedOnDisk);
    }
    EXPECT_EQ(read("changed.csv"), "a,b,c\n");

    QByteArray many;
    for (int i = 0; i < 100001; ++i) {
        many += "1,2\n";
    }
    try {
        runTask(SheetEditSession::open(write("many.csv", many)));
        ADD_FAILURE() << "opened 200,002 fields";
    } catch (const DocEditException& error) {
        EXPECT_EQ(error.code(), DocEditCode::tooLarge);
    }
    EXPECT_THROW(runTask(SheetEditSession::open(write("sheet.txt", "a"))), DocEditException);
    EXPECT_NO_THROW(runTask(SheetEditSession::open(write("UPPER.CSV", "a"))));
}

// The screen that owns a session may close while its save runs: the save
// ends and writes its file without the session (the sanitizer build reports
// any use of the gone one).
TEST_F(CsvSessions, ASaveEndsAfterItsSessionIsGone)
{
    auto session = runTask(SheetEditSession::open(write("a.csv", "x,y\n1,2\n")));
    session->setCell(0, 1, 1, "3");
    auto saving = session->save(path("out.csv"));
    session.reset();
    runTask(std::move(saving));
    EXPECT_EQ(read("out.csv"), QByteArray("x,y\n1,3\n"));
}

// A writer taken from a session saves the cells as they were then, over the
// opened file too; the session's guard of that file follows, so its own
// later save over it is no "changed on disk".
TEST_F(CsvSessions, ATakenWriterSavesTheCellsAsTheyWereThen)
{
    const QString file = write(QStringLiteral("a.csv"), "a,b\n1,2\n");
    auto session = runTask(SheetEditSession::open(file));
    session->setCell(0, 1, 1, QStringLiteral("3"));
    const EditWriter writer = session->writer();
    session->setCell(0, 1, 0, QStringLiteral("9"));
    runTask(writer(file));
    EXPECT_EQ(read(QStringLiteral("a.csv")), QByteArray("a,b\n1,3\n"));
    runTask(session->save(file));
    EXPECT_EQ(read(QStringLiteral("a.csv")), QByteArray("a,b\n9,3\n"));
}

} // namespace
} // namespace orvel
