/*
 * Runs a Preflight's gate over files of chosen sizes and checks which question it raises, how
 * often, and what each answer leads to. The fixture supplies both outside inputs: the free-space
 * figure passed to the constructor and the ask hook, which logs each problem in asked and answers
 * with reply. A gate remembers the files it has accepted, so a test that needs that memory reuses
 * one gate, while a new call to gate() starts a new job.
 */
#include "services/jobs/preflight.h"

#include "support/run_task.h"
#include "support/temp_dir.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace orvel;
using orvel::testing::runTask;

namespace {

JobTask<std::optional<qint64>> noValue()
{
    co_return std::nullopt;
}

JobTask<std::optional<qint64>> fixed(qint64 v)
{
    co_return v;
}

QCoro::Task<PreflightAnswer> answer(PreflightAnswer a)
{
    co_return a;
}

class PreflightTest : public orvel::testing::TempDirTest {
protected:
    // Sets the length with resize and writes no data, so even a 400000000-byte file is quick to
    // make.
    QString sparse(const QString& name, qint64 size)
    {
        QFile f(path(name));
        f.open(QIODevice::WriteOnly);
        f.resize(size);
        return path(name);
    }
    // Without a figure the free space is reported as unknown, not as zero. The hook reads reply
    // when the question comes, so a test may change it after this call; it also captures the
    // fixture, which must outlive the returned Preflight.
    Preflight makePreflight(std::optional<qint64> free = std::nullopt)
    {
        Preflight p([free] { return free ? fixed(*free) : noValue(); });
        p.ask = [this](PreflightProblem problem) {
            asked.append(problem);
            return answer(reply);
        };
        return p;
    }
    QList<PreflightProblem> asked;
    PreflightAnswer reply = PreflightAnswer::proceed;
};

TEST_F(PreflightTest, VeryLargeFileIsAskedOncePerJob)
{
    Preflight preflight = makePreflight();
    auto gate = preflight.gate();
    const QString big = sparse("big.pdf", 400000000);
    runTask(gate({big}, {}, {}));
    runTask(gate({big}, {}, {}));
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked[0].kind, PreflightKind::veryLarge);
    runTask(preflight.gate()({big}, {}, {})); // another job asks again
    EXPECT_EQ(asked.size(), 2);
}

TEST_F(PreflightTest, LimitsArePerFileAndPageCountsCount)
{
    Preflight preflight = makePreflight();
    // Together these reach the 400000000 bytes that drew a question above, but each is judged
    // alone and neither is large enough.
    runTask(preflight.gate()({sparse("a.pdf", 200000000), sparse("b.pdf", 200000000)}, {}, {}));
    EXPECT_TRUE(asked.isEmpty());
    const QString doc = sparse("doc.pdf", 10);
    runTask(preflight.gate()({doc}, [](QString) { return fixed(1000); }, {}));
    EXPECT_TRUE(asked.isEmpty());
    // The page limit is inclusive: 1000 pages pass without a question, 1001 do not.
    runTask(preflight.gate()({doc}, [](QString) { return fixed(1001); }, {}));
    EXPECT_EQ(asked.size(), 1);
    runTask(preflight.gate()({doc}, {}, [](QString) { return fixed(60000001); }));
    EXPECT_EQ(asked.size(), 2);
}

TEST_F(PreflightTest, LowSpaceComesFirstAndMissingFilesCountForNothing)
{
    // The 101-byte file needs 253 bytes, which matches two and a half times its size (252.5)
    // rounded up. So 252 free bytes are one too few, and 253 are just enough for the second
    // Preflight.
    Preflight preflight = makePreflight(252);
    runTask(preflight.gate()({sparse("small.bin", 101), path("missing.bin")}, {}, {}));
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked[0].kind, PreflightKind::lowSpace);
    EXPECT_EQ(asked[0].needed, 253);
    EXPECT_EQ(asked[0].available, 252);
    Preflight roomy = makePreflight(253);
    runTask(roomy.gate()({sparse("small2.bin", 101)}, {}, {}));
    EXPECT_EQ(asked.size(), 1);
}

TEST_F(PreflightTest, DeclinedQuestionCancelsAndFileStaysUnaccepted)
{
    Preflight preflight = makePreflight();
    auto gate = preflight.gate();
    const QString big = sparse("big.pdf", 400000000);
    // clearTemp ends this job just as cancel does. Both rounds use the same gate and both ask,
    // since only a file that was let through is remembered.
    for (auto a : {PreflightAnswer::cancel, PreflightAnswer::clearTemp}) {
        reply = a;
        EXPECT_THROW(runTask(gate({big}, {}, {})), JobCancelled);
    }
    EXPECT_EQ(asked.size(), 2);
}

TEST_F(PreflightTest, CancelledJobStopsBeforeReadingNewFiles)
{
    Preflight preflight = makePreflight();
    auto token = std::make_shared<CancelToken>();
    auto gate = preflight.gate(token);
    const QString known = sparse("known.pdf", 10);
    runTask(gate({known}, {}, {}));
    // The state gets the same gate that accepted known.pdf above; a new gate would have no memory
    // of it and the last check would fail.
    const JobContext job(std::make_shared<JobState>(token, gate), {});
    token->cancel();
    bool queried = false;
    auto task = job.checkInputs({sparse("new.pdf", 10)}, [&queried](QString) {
        queried = true;
        return fixed(1);
    });
    EXPECT_THROW(runTask(std::move(task)), JobCancelled);
    EXPECT_FALSE(queried);
    // Only files already accepted: no token test at all.
    EXPECT_NO_THROW(runTask(job.checkInputs({known})));
}

TEST_F(PreflightTest, WithoutAQuestionHostNothingIsAsked)
{
    // Zero free bytes would call for the low-space question, but with ask left unset the gate lets
    // the job go on.
    Preflight preflight([] { return fixed(0); });
    EXPECT_NO_THROW(runTask(preflight.gate()({sparse("huge.bin", 2000000000)}, {}, {})));
    EXPECT_EQ(toString(PreflightKind::lowSpace), "PreflightKind.lowSpace");
    EXPECT_EQ(toString(PreflightAnswer::clearTemp), "PreflightAnswer.clearTemp");
}

} // namespace
