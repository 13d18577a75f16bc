/*
 * Opens small documents written to a temporary folder, edits their paragraph list in memory, saves
 * and compares the bytes on disk. A session holds the list as opened next to the current one, and
 * its change count is the difference between the two. Saving over the session's own file is
 * refused when another program rewrote it or when only part of it was loaded, while a new path is
 * accepted in both cases. A save or a writer, once taken, carries its own copy of the list, so the
 * session may go first.
 */
#include "services/doc_edit/flow_edit_session_impl.h"

#include "core/app_exception.h"
#include "services/doc_edit/doc_edit_openers.h"

#include "app/services/office/office_fixture.h"
#include "edit_test_support.h"
#include "support/run_task.h"
#include "support/temp_dir.h"

#include <QFile>

namespace orvel {
namespace {

using testing::editCodeOf;
using testing::runTask;

// Both helpers block until done, and a failed open throws out of open(), which is what lets
// editCodeOf read its code.
class FlowSession : public testing::EditFilesTest {
protected:
    QByteArray read(const QString& file) { return readFile(file); }
    std::unique_ptr<FlowEditSessionImpl> open(const QString& file) { return runTask(FlowEditSessionImpl::open(file)); }
};

// Gives a changed copy and leaves p alone, so a test can later put the opened paragraph back.
EditableParagraph withText(const EditableParagraph& p, const QString& text)
{
    return p.copyWith(testing::textChange(text));
}

TEST_F(FlowSession, OnlyFlowTypesOpen)
{
    // "x" is no valid content for these types either; getting unsupported instead of corrupt shows
    // that the type is judged before the content.
    for (const char* name : {"a.doc", "a.pdf", "a.odp", "a.xlsx"}) {
        const QString file = write(QString::fromLatin1(name), "x");
        EXPECT_EQ(editCodeOf([&] { open(file); }), DocEditCode::unsupported) << name;
    }
    EXPECT_EQ(editCodeOf([&] { open(write(QStringLiteral("bad.docx"), "not a zip")); }), DocEditCode::corrupt);
    const auto session = runTask(DocEditOpeners().openFlow(write(QStringLiteral("notes.md"), "# Title\nbody\n")));
    EXPECT_EQ(session->type(), DocumentType::markdown);
    EXPECT_EQ(session->paragraphs().size(), 2);
}

TEST_F(FlowSession, MutatorsIgnoreWhatTheyCannotDoAndChangesAreCounted)
{
    // Positions count table cells too: 0 is "one", 1 "cell", 2 "field" (locked by its w:fldChar),
    // 3 "last".
    const QString file = write(QStringLiteral("a.docx"),
                               testing::makeZip({{QStringLiteral("word/document.xml"),
                                                  "<w:document><w:body><w:p><w:r><w:t>one</w:t></w:r></w:p>"
                                                  "<w:tbl><w:tr><w:tc><w:p><w:r><w:t>cell</w:t></w:r></w:p></w:tc></w:tr></w:tbl>"
                                                  "<w:p><w:r><w:fldChar/></w:r><w:r><w:t>field</w:t></w:r></w:p>"
                                                  "<w:p><w:r><w:t>last</w:t></w:r></w:p></w:body></w:document>"}}));
    auto session = open(file);
    const QList<EditableParagraph> opened = session->paragraphs();
    ASSERT_EQ(opened.size(), 4);
    EXPECT_EQ(&session->paragraphs(), &session->paragraphs()); // cached until the next change

    // With four paragraphs the valid positions are 0 to 3, so -1 and 4 sit just outside either
    // end.
    session->update(-1, EditableParagraph::blank());
    session->update(4, EditableParagraph::blank());
    session->update(2, withText(opened[2], QStringLiteral("x"))); // locked
    session->remove(1);                                           // in a table
    session->remove(2);                                           // locked
    session->remove(9);
    EXPECT_EQ(session->paragraphs(), opened);
    EXPECT_EQ(session->changeCount(), 0);

    // Unlike update and remove, insertAfter clamps its position: -1 adds at the front and 100 at
    // the end. An index of -1 marks a paragraph that has no counterpart in the file.
    session->insertAfter(-1);
    EXPECT_EQ(session->paragraphs().first().index, -1);
    session->insertAfter(100);
    EXPECT_EQ(session->paragraphs().last().index, -1);
    EXPECT_EQ(session->changeCount(), 2);
    // Removing an added paragraph cancels its addition, so the count falls from 2 to 0 instead of
    // rising to 4.
    session->remove(0);
    session->remove(int(session->paragraphs().size()) - 1);
    EXPECT_EQ(session->changeCount(), 0);

    session->update(0, withText(opened[0], QStringLiteral("typed")));
    EXPECT_EQ(session->changeCount(), 1);
    // Putting the opened paragraph back undoes the change: the count compares contents and does
    // not tally calls.
    session->update(0, opened[0]);
    EXPECT_EQ(session->changeCount(), 0);

    // One removal and one addition leave four paragraphs again, yet count as 2, so comparing list
    // lengths would not be enough.
    session->remove(3);
    session->insertAfter(0);
    EXPECT_EQ(session->changeCount(), 2);
    // Restoring drops both changes, so the 1 below comes from the colour alone: a change of format
    // counts even when the text is the same.
    session->restore(opened);
    ParagraphChanges colour;
    colour.colorArgb = 0xFF00FF00u;
    session->update(3, opened[3].copyWith(colour));
    EXPECT_EQ(session->changeCount(), 1);
}

TEST_F(FlowSession, SavingWithoutChangesWritesTheBytesAsRead)
{
    // Not valid UTF-8 and odd line endings: a parse-and-write would not
    // give these bytes back.
    const QByteArray bytes("caf\xE9\r\nx\ry\n\n");
    const QString file = write(QStringLiteral("a.txt"), bytes);
    auto session = open(file);
    EXPECT_TRUE(session->legacyEncoding());
    const QString copy = path(QStringLiteral("copy.txt"));
    runTask(session->save(copy));
    EXPECT_EQ(read(copy), bytes);

    // After an edit the file is written anew: the accented letter is still the single byte E9, and
    // the CR LF and the lone CR both become LF, the ending found most often (two against one
    // each).
    session->update(0, withText(session->paragraphs()[0], QStringLiteral("th\u00e9")));
    runTask(session->save(file));
    const QByteArray first = read(file);
    EXPECT_EQ(first, QByteArray("th\xE9\nx\ny\n\n") /* LF outnumbers CR LF */);
    runTask(session->save(file)); // the session's own save does not count as a change on disk
    EXPECT_EQ(read(file), first);
    // Saving does not reset the count, which is still measured against the list as opened.
    EXPECT_EQ(session->changeCount(), 1);

    // The euro sign cannot be written in this file's encoding. The save must fail before it
    // touches the file, which keeps the bytes of the save before.
    session->update(0, withText(session->paragraphs()[0], QStringLiteral("\u20ac")));
    EXPECT_THROW(runTask(session->save(file)), AppException);
    EXPECT_EQ(read(file), first);
}

TEST_F(FlowSession, SavingOverAFileAnotherProgramChangedIsRefused)
{
    const QString file = write(QStringLiteral("a.docx"), testing::docx("before"));
    auto session = open(file);
    session->update(0, withText(session->paragraphs()[0], QStringLiteral("mine")));
    const QByteArray theirs = testing::docx("theirs");
    // Rewrites the file behind the open session, whose knowledge of it dates from opening.
    write(QStringLiteral("a.docx"), theirs);
    EXPECT_EQ(editCodeOf([&] { runTask(session->save(file)); }), DocEditCode::changedOnDisk);
    EXPECT_EQ(read(file), theirs);
    // Saving as a new file still works, with the user's edit.
    const QString copy = path(QStringLiteral("copy.docx"));
    runTask(session->save(copy));
    EXPECT_EQ(open(copy)->paragraphs()[0].text, QStringLiteral("mine"));
}

TEST_F(FlowSession, ATruncatedRtfIsNeverSavedOverItsFile)
{
    QByteArray rtf = "{\\rtf1 ";
    // Makes 20501 paragraphs with the closing one, more than a session loads. Saving the loaded
    // start over the file would lose the rest.
    for (int i = 0; i < 20500; ++i) {
        rtf += "line\\par ";
    }
    rtf += "the end\\par}";
    const QString file = write(QStringLiteral("long.rtf"), rtf);
    auto session = open(file);
    EXPECT_TRUE(session->truncated());
    session->update(0, withText(session->paragraphs()[0], QStringLiteral("first")));
    EXPECT_EQ(editCodeOf([&] { runTask(session->save(file)); }), DocEditCode::truncated);
    EXPECT_EQ(read(file), rtf);
    const QString copy = path(QStringLiteral("start.rtf"));
    runTask(session->save(copy));
    EXPECT_EQ(open(copy)->paragraphs()[0].text, QStringLiteral("first"));
}

// The screen that owns a session may close while its save runs: the save
// ends and writes its file without the session (the sanitizer build reports
// any use of the gone one).
TEST_F(FlowSession, ASaveEndsAfterItsSessionIsGone)
{
    auto session = open(write(QStringLiteral("a.txt"), "one\ntwo\n"));
    session->update(0, withText(session->paragraphs()[0], QStringLiteral("first")));
    const QString copy = path(QStringLiteral("copy.txt"));
    // The task is made while the session lives but run to its end after the reset, so it may not
    // refer back to the session.
    auto saving = session->save(copy);
    session.reset();
    runTask(std::move(saving));
    EXPECT_EQ(read(copy), QByteArray("first\ntwo\n"));
}

// A writer taken from a session writes the list as it was then: later edits
// are not in it, and it needs nothing of the session.
TEST_F(FlowSession, ATakenWriterWritesTheListAsItWasThen)
{
    auto session = open(write(QStringLiteral("a.txt"), "one\ntwo\n"));
    session->update(0, withText(session->paragraphs()[0], QStringLiteral("first")));
    // Taken between the two edits: "first" is in its list, while the second line still reads
    // "two".
    const EditWriter writer = session->writer();
    session->update(1, withText(session->paragraphs()[1], QStringLiteral("second")));
    session.reset();
    const QString copy = path(QStringLiteral("copy.txt"));
    runTask(writer(copy));
    EXPECT_EQ(read(copy), QByteArray("first\ntwo\n"));
}

} // namespace
} // namespace orvel
