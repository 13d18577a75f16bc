#include "core/preference_store.h"
#include "screens/onboarding/onboarding_state.h"
#include "screens/onboarding/tour_goals.h"

#include "support/run_task.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <memory>
#include <utility>

using namespace orvel;
using orvel::testing::runTask;

namespace {

class OnboardingStateTest : public orvel::testing::TempDirTest {
protected:
    void SetUp() override { preferences = std::make_unique<PreferenceStore>(path(QStringLiteral("private"))); }
    QString key(const char* name) const { return QString::fromLatin1(name); }
    std::unique_ptr<PreferenceStore> preferences;
};

TEST_F(OnboardingStateTest, ModeFollowsTheFlagsAndTheRunCount)
{
    // A fresh installation gets the full tour and nothing is written.
    EXPECT_EQ(runTask(OnboardingState::mode(preferences.get())), TourMode::full);
    EXPECT_FALSE(preferences->contains(key(OnboardingState::seenKey)));

    // Tools were run but the tour never closed: marked seen, then what's new, again and again.
    runTask(preferences->setInt(key(OnboardingState::toolRunsKey), 3));
    EXPECT_EQ(runTask(OnboardingState::mode(preferences.get())), TourMode::whatsNew);
    EXPECT_EQ(preferences->getBool(key(OnboardingState::seenKey)), true);
    EXPECT_EQ(runTask(OnboardingState::mode(preferences.get())), TourMode::whatsNew);

    runTask(OnboardingState::markSeen(preferences.get()));
    EXPECT_EQ(runTask(OnboardingState::mode(preferences.get())), TourMode::none);
    runTask(preferences->setInt(key(OnboardingState::toolRunsKey), 0));
    EXPECT_EQ(runTask(OnboardingState::mode(preferences.get())), TourMode::none);

    // A later version's new page: only what's new.
    runTask(preferences->remove(key(OnboardingState::editSeenKey)));
    EXPECT_EQ(runTask(OnboardingState::mode(preferences.get())), TourMode::whatsNew);
}

TEST_F(OnboardingStateTest, ValuesOfAnotherTypeReadAsAbsentAndAreReplaced)
{
    runTask(preferences->setString(key(OnboardingState::seenKey), QStringLiteral("yes")));
    runTask(preferences->setString(key(OnboardingState::toolRunsKey), QStringLiteral("many")));
    EXPECT_EQ(runTask(OnboardingState::mode(preferences.get())), TourMode::full);
    runTask(OnboardingState::markSeen(preferences.get()));
    EXPECT_EQ(preferences->getBool(key(OnboardingState::seenKey)), true);
    EXPECT_EQ(runTask(OnboardingState::mode(preferences.get())), TourMode::none);
    // The run count belongs to the job system and is left as it was.
    EXPECT_EQ(preferences->getString(key(OnboardingState::toolRunsKey)), QStringLiteral("many"));
}

TEST_F(OnboardingStateTest, MarkingSeenOutlastsTheStore)
{
    // The tour marks itself seen as it closes, and nobody waits for that: the
    // store may go (waiting for its writes) before the first write is done.
    auto marking = OnboardingState::markSeen(preferences.get());
    preferences.reset();
    runTask(std::move(marking));
    const PreferenceStore reread(path(QStringLiteral("private")));
    EXPECT_EQ(reread.getBool(key(OnboardingState::seenKey)), true);
    EXPECT_EQ(reread.getBool(key(OnboardingState::editSeenKey)), true);
}

TEST_F(OnboardingStateTest, GoalsLoadInDeclarationOrderAndKeepNamesOfANewerVersion)
{
    const QString goalsKey = key(TourGoals::preferenceKey);
    runTask(preferences->setStringList(goalsKey, {QStringLiteral("sign"), QStringLiteral("teleport"),
                                                  QStringLiteral("compress"), QStringLiteral("sign")}));
    EXPECT_EQ(runTask(TourGoals::load(preferences.get())), (QList<TourGoal>{TourGoal::compress, TourGoal::sign}));

    // Chosen as sign, then protect, then compress: stored in declaration order.
    runTask(TourGoals::save(preferences.get(), {TourGoal::sign, TourGoal::protect, TourGoal::compress}));
    EXPECT_EQ(preferences->getStringList(goalsKey), (QStringList{QStringLiteral("compress"), QStringLiteral("sign"),
                                                                 QStringLiteral("protect"), QStringLiteral("teleport")}));
    runTask(TourGoals::save(preferences.get(), {}));
    EXPECT_EQ(preferences->getStringList(goalsKey), QStringList{QStringLiteral("teleport")});
    EXPECT_TRUE(runTask(TourGoals::load(preferences.get())).isEmpty());

    runTask(preferences->setInt(goalsKey, 7));
    EXPECT_TRUE(runTask(TourGoals::load(preferences.get())).isEmpty());
    runTask(TourGoals::save(preferences.get(), {TourGoal::mergeSplit}));
    EXPECT_EQ(preferences->getStringList(goalsKey), QStringList{QStringLiteral("mergeSplit")});
}

QList<ToolId> idsOf(const QList<AppTool>& tools)
{
    QList<ToolId> ids;
    for (const AppTool& tool : tools) {
        ids << tool.id;
    }
    return ids;
}

TEST(TourGoalsTools, SuggestionsAreOfferedOnceInGoalOrder)
{
    EXPECT_EQ(idsOf(TourGoals::toolsFor({})),
              idsOf(TourGoals::toolsFor({TourGoal::compress, TourGoal::mergeSplit, TourGoal::sign})));
    // Given in another order, the goals still come in declaration order, and
    // a tool of two goals keeps the earlier goal's place.
    const QList<ToolId> tools = idsOf(TourGoals::toolsFor({TourGoal::office, TourGoal::convert}));
    EXPECT_EQ(tools.first(), ToolId::wordToPdf);
    EXPECT_EQ(tools.count(ToolId::wordToPdf), 1);
    EXPECT_LT(tools.indexOf(ToolId::pdfToWord), tools.indexOf(ToolId::excelToPdf));
    for (TourGoal goal : TourGoalInfo::all()) {
        for (ToolId id : idsOf(TourGoals::toolsFor({goal}))) {
            EXPECT_TRUE(isToolAvailable(id)) << toString(id).toStdString();
        }
        EXPECT_EQ(tourGoalFromString(toString(goal)), goal);
    }
    EXPECT_FALSE(idsOf(TourGoals::toolsFor({TourGoal::scan})).contains(ToolId::scan));
    EXPECT_EQ(TourGoalInfo::offered(), TourGoalInfo::all());
}

} // namespace
