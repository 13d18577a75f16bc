/*
 * Checks a ranking of tools by decaying usage scores: how scores fade, which tool is dropped past
 * thirty, what survives a bad stored text and how early uses merge with a later load. Services
 * built by service() share one PreferenceStore and read the fixture's clock, so time moves only
 * when a test moves it. State goes in through record(), or as raw JSON through store() and load().
 * Saving is asynchronous, so a test waits for saved() before it looks at what was stored.
 */
#include "services/platform/tool_usage_service.h"

#include "core/preference_store.h"
#include "models/app_tool.h"

#include "support/run_task.h"
#include "support/temp_dir.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace orvel;
using orvel::testing::runTask;

namespace {

constexpr qint64 day = 86400000LL;

class ToolUsageServiceTest : public orvel::testing::TempDirTest {
protected:
    void SetUp() override { prefs = std::make_unique<PreferenceStore>(path("prefs")); }
    void TearDown() override { runTask(prefs->flush()); }

    std::unique_ptr<ToolUsageService> service()
    {
        // The lambda reads clock through this at each call, so a later change of clock reaches a
        // service already built.
        return std::make_unique<ToolUsageService>(prefs.get(), [this] { return clock; });
    }
    void store(const QString& json) { runTask(prefs->setString(ToolUsageService::preferenceKey, json)); }

    std::unique_ptr<PreferenceStore> prefs;
    qint64 clock = 1700000000000LL;
};

TEST_F(ToolUsageServiceTest, ScoresDecayByHalfEveryFourteenDays)
{
    auto usage = service();
    for (int i = 0; i < 3; ++i) {
        usage->record(ToolId::mergePdf);
        clock += 1000;
    }
    // Three uses one second apart lose only about two millionths to decay, hence just below 3.
    const double score = *usage->scoreOf(ToolId::mergePdf);
    EXPECT_LT(score, 3.0);
    EXPECT_GT(score, 2.9999);
    EXPECT_DOUBLE_EQ(ToolUsageService::decayed(score, clock, clock + 14 * day), score / 2);
    EXPECT_DOUBLE_EQ(ToolUsageService::decayed(score, clock, clock + 28 * day), score / 4);
    // A time before the last use must not raise the score: unclamped, one day back would multiply
    // it by about 1.05.
    EXPECT_DOUBLE_EQ(ToolUsageService::decayed(score, clock, clock - day), score);
}

TEST_F(ToolUsageServiceTest, KeepsThirtyAndDropsANewLowestTool)
{
    auto usage = service();
    const QList<ToolId>& all = allToolIds();
    for (int i = 0; i < 30; ++i) {
        usage->record(all.at(i));
        usage->record(all.at(i)); // score about 2, above a new tool's 1
    }
    ASSERT_EQ(usage->size(), 30);
    // It would enter with 1 against the others' 2, so the newcomer itself is dropped and thirty
    // remain.
    usage->record(all.at(30));
    EXPECT_EQ(usage->size(), 30);
    EXPECT_FALSE(usage->scoreOf(all.at(30)));

    // A tie with the weakest goes to the most recent.
    auto fresh = service();
    for (int i = 0; i < 30; ++i) {
        fresh->record(all.at(i));
        clock += 1;
    }
    // The earlier uses are 1 to 30 ms old and weigh practically 1 each; all.at(0) is the oldest,
    // so it gives way.
    fresh->record(all.at(30));
    EXPECT_EQ(fresh->size(), 30);
    EXPECT_TRUE(fresh->scoreOf(all.at(30)));
    EXPECT_FALSE(fresh->scoreOf(all.at(0)));
}

TEST_F(ToolUsageServiceTest, RecentSkipsToolsThePlatformDoesNotOffer)
{
    auto usage = service();
    for (ToolId id : {ToolId::mergePdf, ToolId::compressPdf, ToolId::scan}) {
        usage->record(id);
        clock += 1000;
    }
    // scan was used last and would lead the list if it were offered here.
    EXPECT_EQ(usage->recent(), (QList<ToolId>{ToolId::compressPdf, ToolId::mergePdf}));
    // The passport photo maker is offered where the portrait detector is installed.
    QList<ToolId> defaults{ToolId::compressPdf, ToolId::mergePdf, ToolId::signPdf, ToolId::imagesToPdf};
    if (isToolAvailable(ToolId::passportPhoto)) {
        defaults << ToolId::passportPhoto;
    }
    defaults << ToolId::splitPdf << ToolId::protectPdf << ToolId::pdfToWord << ToolId::pdfToImages;
    EXPECT_EQ(ToolUsageService::shownDefaults(), defaults);
}

TEST_F(ToolUsageServiceTest, LoadSkipsBadEntriesAndStopsAtAnUnreadableOne)
{
    struct Case {
        QByteArray stored;
        QList<ToolId> kept;
    };
    // Keys of tools this version does not know are skipped, however many.
    QByteArray manyKeys = "{";
    for (int i = 0; i < 200'000; ++i) {
        manyKeys += "\"t" + QByteArray::number(i) + "\":[1,1],";
    }
    manyKeys += R"("mergePdf":[2,10]})";
    // Entries are read in text order. A wrong number of values skips that entry alone, while a
    // value of the wrong type ends the reading: in the second case mergePdf is kept and splitPdf,
    // after the bad entry, is lost. In the first, time 20 puts compressPdf ahead of mergePdf
    // despite its lower score. Nesting 5000 deep loses even the good entry before it.
    const Case cases[] = {
        {R"({"nope":[1,5],"splitPdf":[1],"mergePdf":[2.5,10],"rotatePdf":[1,2,3],"compressPdf":[1,20]})",
         {ToolId::compressPdf, ToolId::mergePdf}},
        {R"({"mergePdf":[2,10],"compressPdf":["x",20],"splitPdf":[1,30]})", {ToolId::mergePdf}},
        {R"({"mergePdf":[2,10.5]})", {}},
        {"not json", {}},
        {R"({"mergePdf":[1e999,10]})", {}},
        {R"({"mergePdf":[2,10],"x":)" + QByteArray(5000, '[') + QByteArray(5000, ']') + "}", {}},
        {manyKeys, {ToolId::mergePdf}},
    };
    for (const Case& c : cases) {
        store(QString::fromUtf8(c.stored));
        auto usage = service();
        runTask(usage->load());
        EXPECT_EQ(usage->recent(), c.kept) << c.stored.left(80).toStdString();
        EXPECT_TRUE(usage->loaded());
    }
}

TEST_F(ToolUsageServiceTest, AUseRecordedBeforeTheLoadWins)
{
    store(R"({"mergePdf":[7,10],"splitPdf":[3,20]})");
    auto usage = service();
    usage->record(ToolId::mergePdf);
    runTask(usage->load());
    EXPECT_DOUBLE_EQ(*usage->scoreOf(ToolId::mergePdf), 1.0);
    ASSERT_TRUE(usage->scoreOf(ToolId::splitPdf));
    // Scores come back as of their last use: decayed to the fixture's clock, a use at 20 ms would
    // be practically 0.
    EXPECT_DOUBLE_EQ(*usage->scoreOf(ToolId::splitPdf), 3.0);
    // The early use did not wipe the stored ranking; both are saved.
    runTask(usage->saved());
    ToolUsageService again(prefs.get());
    runTask(again.load());
    EXPECT_EQ(again.size(), 2);
}

// Saves run one after another, so the stored value is always the newest.
TEST_F(ToolUsageServiceTest, HundredQuickRecordsLeaveTheLastCountsStored)
{
    auto usage = service();
    runTask(usage->load());
    const QList<ToolId>& all = allToolIds();
    for (int i = 0; i < 100; ++i) {
        usage->record(all.at(i % 7));
        clock += 10;
    }
    // saved() waits for the service, flush() for the store; both must finish before a second store
    // reads the same path.
    runTask(usage->saved());
    runTask(prefs->flush());

    PreferenceStore reread(path("prefs"));
    const auto text = reread.getString(ToolUsageService::preferenceKey);
    ASSERT_TRUE(text);
    const QJsonObject stored = QJsonDocument::fromJson(text->toUtf8()).object();
    ASSERT_EQ(stored.size(), 7);
    for (int t = 0; t < 7; ++t) {
        EXPECT_DOUBLE_EQ(stored.value(toString(all.at(t))).toArray().at(0).toDouble(), *usage->scoreOf(all.at(t)));
    }
    // The last record is i = 99, and 99 % 7 = 1, so tool 1 holds the newest time; clock moved on
    // by 10 after it.
    EXPECT_EQ(qint64(stored.value(toString(all.at(1))).toArray().at(1).toDouble()), clock - 10);

    // And it reads back in the order it was written.
    ToolUsageService again(&reread, [this] { return clock; });
    runTask(again.load());
    EXPECT_EQ(again.recent(), usage->recent());
}

} // namespace
