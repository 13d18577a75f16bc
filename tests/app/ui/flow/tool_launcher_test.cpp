/*
 * Checks how a picked file travels from the launcher to a tool's screen, and what is left behind
 * once the page closes. ToolInput is first tested alone as a slot of pending files that a screen
 * claims by kind. The launcher tests then open tools through the navigator, look at the page on
 * top and pop it. The task openTool returns serves as the sign that a visit is over.
 */
#include "flow_fixture.h"

#include "ui/flow/tool_launcher.h"
#include "ui/flow/tool_placeholder_screen.h"

using namespace orvel;
using namespace orvel::testing;

// Claiming empties the whole slot: take on a.pdf and b.pdf gives a.pdf and drops b.pdf as well.
// When nothing is claimed the slot stays as it was, as with a.png and b.pdf, where both take for a
// PDF and takeAll for images come back empty.
TEST(ToolInput, TakeAndTakeAllClaimOnlyFilesOfTheirKind)
{
    struct Case {
        QStringList pending;
        FileKind kind;
        bool all;
        QStringList given;
        QStringList left;
    };
    const QList<Case> cases = {
        {{"a.pdf", "b.pdf"}, FileKind::pdf, false, {"a.pdf"}, {}},
        {{"a.png", "b.pdf"}, FileKind::pdf, false, {}, {"a.png", "b.pdf"}},
        {{"a.png", "b.pdf"}, FileKind::image, true, {}, {"a.png", "b.pdf"}},
        {{"a.png", "B.JPG"}, FileKind::image, true, {"a.png", "B.JPG"}, {}},
        {{}, FileKind::pdf, false, {}, {}},
    };
    ToolInput input;
    for (const Case& c : cases) {
        // One ToolInput serves all the cases, so set must replace what an unclaimed case left
        // pending.
        input.set(c.pending);
        QStringList given;
        if (c.all) {
            given = input.takeAll(c.kind);
        } else if (const auto first = input.take(c.kind)) {
            given = {*first};
        }
        EXPECT_EQ(given, c.given) << c.pending.join(',').toStdString();
        EXPECT_EQ(input.pending(), c.left) << c.pending.join(',').toStdString();
    }
}

namespace {
class ToolLauncherTest : public FlowAppTest {};
} // namespace

TEST_F(ToolLauncherTest, EveryOfferedToolOpensAPageAndTheOthersNothing)
{
    for (ToolId id : allToolIds()) {
        auto opening = openTool(navigator(), id, path("a.pdf"));
        QApplication::processEvents();
        if (!isToolAvailable(id)) {
            EXPECT_EQ(navigator()->depth(), 1) << toString(id).toStdString();
            // With no page to wait for, the task is ready at once; for an opened tool it becomes
            // ready only after the pop.
            EXPECT_TRUE(opening.isReady());
            continue;
        }
        ASSERT_EQ(navigator()->depth(), 2) << toString(id).toStdString();
        EXPECT_EQ(topName(), toolRouteName(id));
        auto* placeholder = qobject_cast<ToolPlaceholderScreen*>(navigator()->top()->content());
        ASSERT_NE(placeholder, nullptr) << toString(id).toStdString();
        EXPECT_EQ(placeholder->tool().id, id);
        EXPECT_EQ(services->firebase()->keys().value("tool_id").toString(), toString(id));
        navigator()->pop();
        ASSERT_TRUE(waitUntil([&] { return opening.isReady(); }, 1000));
        EXPECT_TRUE(scope->toolInput().pending().isEmpty());
        // The tool_id key follows the open page, so it is back to none once the visit has ended.
        EXPECT_EQ(services->firebase()->keys().value("tool_id").toString(), QStringLiteral("none"));
    }
    EXPECT_TRUE(services->firebase()->breadcrumbs().contains(QStringLiteral("tool opened: compressPdf")));
}

TEST_F(ToolLauncherTest, HandOverByConstructorOrToolInputAndRestart)
{
    std::optional<QString> given;
    QStringList claimed;
    // These builders capture locals of this test by reference, so both are taken out again at its
    // end, before the locals go.
    setToolScreen(ToolId::signPdf, [&](const ToolScreenRequest& r) {
        given = r.file;
        return new QWidget;
    });
    setToolScreen(ToolId::compressPdf, [&](const ToolScreenRequest& r) {
        claimed = r.input && r.input->take(FileKind::pdf) ? QStringList{"claimed"} : QStringList{};
        return new QWidget;
    });
    // The signing screen gets its file in the constructor; the slot stays empty.
    auto signing = openTool(navigator(), ToolId::signPdf, path("a.pdf"));
    EXPECT_EQ(given, path("a.pdf"));
    EXPECT_TRUE(scope->toolInput().pending().isEmpty());
    navigator()->pop();
    // files wins over file.
    auto compress = openTool(navigator(), ToolId::compressPdf, path("x.png"), QStringList{path("b.pdf"), path("c.pdf")});
    EXPECT_EQ(claimed, QStringList{"claimed"});
    EXPECT_TRUE(scope->toolInput().pending().isEmpty());
    // "Do another" puts an empty screen of the tool in the page's place.
    Route* before = navigator()->top();
    restartTool(navigator()->top()->content(), ToolId::rotatePdf);
    EXPECT_NE(navigator()->top(), before);
    EXPECT_EQ(topName(), toolRouteName(ToolId::rotatePdf));
    EXPECT_EQ(navigator()->depth(), 2);
    // No page replaces the current one for signatureVault, so the rotate page stays on top.
    restartTool(navigator()->top()->content(), ToolId::signatureVault);
    EXPECT_EQ(topName(), toolRouteName(ToolId::rotatePdf));
    navigator()->pop();
    EXPECT_TRUE(waitUntil([&] { return compress.isReady() && signing.isReady(); }, 1000));
    setToolScreen(ToolId::signPdf, {});
    setToolScreen(ToolId::compressPdf, {});
}
