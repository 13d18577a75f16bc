/*
 * Checks that a change or an edit runs when it comes from the screen itself or from a live job,
 * and is dropped when its job was cancelled, with the return value and the edit generation telling
 * which happened.
 */
#include "ui/flow/busy_state.h"

#include <gtest/gtest.h>

#include <QWidget>

#include <memory>

using namespace orvel;

namespace {

// The token is cancelled before the context is built, so the job counts as cancelled from its
// first change on.
JobContext jobContext(bool cancelled)
{
    auto scope = std::make_shared<JobState>(std::make_shared<CancelToken>());
    if (cancelled) {
        scope->token->cancel();
    }
    return JobContext(scope, {});
}

TEST(BusyState, AChangeMadeForACancelledJobIsDropped)
{
    struct Case {
        const char* what;
        JobContext job;
        bool applied;
    };
    const Case cases[] = {
        {"the screen's own change", JobContext(), true},
        {"a running job's change", jobContext(false), true},
        {"a cancelled job's change", jobContext(true), false},
    };
    for (const Case& c : cases) {
        QWidget screen;
        BusyState busy(&screen);
        bool ran = false;
        EXPECT_EQ(busy.setState([&] { ran = true; }, c.job), c.applied) << c.what;
        EXPECT_EQ(ran, c.applied) << c.what;

        // An edit goes the same way: a dropped one leaves the generation as it was.
        bool edited = false;
        busy.edited([&] { edited = true; }, c.job);
        EXPECT_EQ(edited, c.applied) << c.what;
        EXPECT_EQ(busy.editGeneration(), c.applied ? 1 : 0) << c.what;
    }
}

} // namespace
