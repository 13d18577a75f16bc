#include "services/platform/firebase_service.h"

#include "support/run_task.h"

#include <gtest/gtest.h>

namespace {

using orvel::FirebaseService;

TEST(FirebaseServiceTest, InactiveOnThisDesktopItDeclinesErrorsYetFollowsTheOpenTool)
{
    FirebaseService firebase;
    orvel::testing::runTask(firebase.initialize());
    EXPECT_FALSE(firebase.available());
    // Declined, so the crash reporter sends to the backend itself.
    EXPECT_FALSE(firebase.recordError(QStringLiteral("E"), QStringLiteral("broke"), QString(), true));
    orvel::testing::runTask(firebase.startMessaging());

    // Tool B opened from tool A, then both closed again.
    const std::optional<QString> beforeA = firebase.openToolName();
    firebase.toolOpened(QStringLiteral("compressPdf"));
    const std::optional<QString> beforeB = firebase.openToolName();
    firebase.toolOpened(QStringLiteral("mergePdf"));
    EXPECT_EQ(firebase.openToolName(), QStringLiteral("mergePdf"));
    firebase.toolClosed(beforeB);
    EXPECT_EQ(firebase.keys().value(QStringLiteral("tool_id")).toString(), QStringLiteral("compressPdf"));
    firebase.toolClosed(beforeA);
    EXPECT_EQ(firebase.keys().value(QStringLiteral("tool_id")).toString(), QStringLiteral("none"));

    // Keys of other kinds are skipped, the rest set.
    firebase.setKeys({{QStringLiteral("list"), QVariantList{1, 2}}, {QStringLiteral("running_jobs"), 2}});
    EXPECT_FALSE(firebase.keys().contains(QStringLiteral("list")));
    EXPECT_EQ(firebase.keys().value(QStringLiteral("running_jobs")).toInt(), 2);
}

} // namespace
