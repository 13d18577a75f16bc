/*
 * Checks the word-by-word comparison of two PDFs, from the request through the submitted job to
 * the returned result. The fixture writes small text PDFs, wraps the runner in a job and waits for
 * its result, so each expectation reads a finished comparison. One test runs a table of pairs and
 * checks the counts and the empty-side flags. The other makes one side a path with no file and
 * looks at the failure message.
 */
#include "pdf_job_fixture.h"

#include "services/pdf/compare_pdfs_runners.h"

#include <gtest/gtest.h>

namespace orvel {
namespace {

using testing::runTask;

// Comparisons run by their runner as jobs of a real job manager on the real
// engine, with no window.
class ComparePdfsRunnersTest : public testing::PdfJobTest {
protected:
    // The work captures the request by value, so the job has its own copy of both paths. The
    // service goes in as a plain pointer that stays owned by the fixture, which has to outlive the
    // job; waiting here for the result keeps that true.
    ComparePdfsResult compare(const QString& original, const QString& newVersion)
    {
        PdfService* pdf = service.get();
        const ComparePdfsRequest request{original, newVersion};
        auto work = [pdf, request](JobContext job) { return runComparePdfs(pdf, request, std::move(job)); };
        return runTask(jobs->submit<ComparePdfsResult>(QStringLiteral("Compare"), work), 180000);
    }

    // Each entry becomes the text of one page, so a list with one more word also makes a PDF with
    // one more page.
    QString words(const QString& name, const QStringList& pageWords)
    {
        const QString file = path(name);
        testing::writeFileBytes(file, testing::wordsPdf(pageWords));
        return file;
    }
};

TEST_F(ComparePdfsRunnersTest, TheTwoTextsAreComparedWordByWord)
{
    const QString first = words(QStringLiteral("first.pdf"), {QStringLiteral("alpha"), QStringLiteral("beta")});
    const QString same = words(QStringLiteral("same.pdf"), {QStringLiteral("alpha"), QStringLiteral("beta")});
    const QString changed = words(QStringLiteral("changed.pdf"), {QStringLiteral("alpha"), QStringLiteral("gamma")});
    const QString longer =
        words(QStringLiteral("longer.pdf"), {QStringLiteral("alpha"), QStringLiteral("beta"), QStringLiteral("delta")});
    const QString scan = photoInput(QStringLiteral("scan.pdf"), 1);
    // A run of neighbouring differences counts as one change, whatever its length. Replacing beta
    // by gamma gives 1 change with 1 word added and 1 removed, while comparing two words with the
    // scan gives 1 change with 2 removed. Swapping the sides swaps added and removed.
    const struct {
        const char* what;
        QString original;
        QString newVersion;
        int changes;
        int added;
        int removed;
        bool originalEmpty;
        bool newEmpty;
    } cases[] = {
        {"the same text", first, same, 0, 0, 0, false, false},
        {"a word replaced", first, changed, 1, 1, 1, false, false},
        {"a page added", first, longer, 1, 1, 0, false, false},
        {"the sides swapped", longer, first, 1, 0, 1, false, false},
        {"a new version without text", first, scan, 1, 0, 2, false, true},
        {"an original without text", scan, first, 1, 2, 0, true, false},
        {"neither with text", scan, scan, 0, 0, 0, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const ComparePdfsResult result = compare(c.original, c.newVersion);
        EXPECT_EQ(result.diff.changes(), c.changes);
        EXPECT_EQ(result.diff.addedWords(), c.added);
        EXPECT_EQ(result.diff.removedWords(), c.removed);
        EXPECT_EQ(result.originalEmpty, c.originalEmpty);
        EXPECT_EQ(result.newEmpty, c.newEmpty);
    }
    // Nothing is written.
    EXPECT_TRUE(libraryPdfs().isEmpty());
}

TEST_F(ComparePdfsRunnersTest, ASideThatIsGoneFailsTheComparison)
{
    const QString good = words(QStringLiteral("good.pdf"), {QStringLiteral("alpha")});
    // Only the path is built; no file is written there.
    const QString broken = path(QStringLiteral("gone.pdf"));
    const QString alone = failureOf([&] { compare(good, broken); });
    EXPECT_NE(alone, QStringLiteral("no error"));
    EXPECT_FALSE(alone.startsWith(QStringLiteral("other")));
    // The message must be the same whichever side is missing.
    EXPECT_EQ(failureOf([&] { compare(broken, good); }), alone);
}

} // namespace
} // namespace orvel
