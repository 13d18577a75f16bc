#include "app/ui/flow/flow_fixture.h"

#include "ui/desktop/command_palette.h"
#include "ui/flow/tool_launcher.h"
#include "ui/flow/tool_placeholder_screen.h"
#include "ui/workspace/workspace_controller.h"

#include "core/theme_controller.h"

#include <QDir>
#include <QLineEdit>
#include <QTest>

using namespace orvel;
using namespace orvel::testing;

namespace {

class CommandPaletteTest : public FlowAppTest {
protected:
    CommandPalette* palette() const { return navigator()->findChild<CommandPalette*>(); }

    // Opens the palette and waits for its panel.
    QCoro::Task<void> open()
    {
        QCoro::Task<void> showing = showCommandPalette(app->workspace());
        EXPECT_TRUE(waitUntil([&] { return palette() && palette()->isVisible(); }, 1000));
        return showing;
    }

    void key(Qt::Key k) const { QTest::keyClick(palette()->searchField(), k); }
    QList<ToolId> ids() const
    {
        QList<ToolId> out;
        for (const PaletteEntry& e : palette()->entries()) {
            out.append(e.tool.id);
        }
        return out;
    }
};

} // namespace

TEST_F(CommandPaletteTest, TypingCompressAndEnterOpensTheToolAndNoSecondPaletteWhileItIsOpen)
{
    auto showing = open();
    ASSERT_NE(palette(), nullptr);
    EXPECT_TRUE(palette()->searchField()->hasFocus());
    QTest::keyClicks(palette()->searchField(), QStringLiteral("compress"));
    ASSERT_FALSE(palette()->entries().isEmpty());
    EXPECT_EQ(palette()->entries().first().tool.id, ToolId::compressPdf);
    EXPECT_EQ(palette()->selection(), 0);
    key(Qt::Key_Return);

    ASSERT_TRUE(waitUntil([&] { return topName() == toolRouteName(ToolId::compressPdf); }, 1000));
    auto* screen = qobject_cast<ToolPlaceholderScreen*>(navigator()->top()->content());
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(screen->tool().id, ToolId::compressPdf);
    EXPECT_TRUE(ToolInput::pending().isEmpty());
    ASSERT_TRUE(waitUntil([&] { return palette() == nullptr; }, 1000));
    EXPECT_FALSE(showing.isReady());

    // While the tool chosen from the palette is open, a further request does nothing.
    auto again = showCommandPalette(app->workspace());
    QApplication::processEvents();
    EXPECT_TRUE(again.isReady());
    EXPECT_EQ(palette(), nullptr);

    navigator()->pop();
    ASSERT_TRUE(waitUntil([&] { return showing.isReady(); }, 1000));
    auto reopened = open();
    EXPECT_NE(palette(), nullptr);
    key(Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return reopened.isReady(); }, 1000));
    EXPECT_EQ(navigator()->depth(), 1);
}

TEST_F(CommandPaletteTest, ArrowsWrapTabCyclesCategoriesAndNoMatchShowsTheQuery)
{
    auto showing = open();
    // An empty search lists the first six tools of the catalogue.
    QList<ToolId> firstSix;
    for (const AppTool& t : availableFrom().mid(0, 6)) {
        firstSix.append(t.id);
    }
    EXPECT_EQ(ids(), firstSix);
    key(Qt::Key_Up);
    EXPECT_EQ(palette()->selection(), 5);
    key(Qt::Key_Down);
    EXPECT_EQ(palette()->selection(), 0);
    key(Qt::Key_Down);
    key(Qt::Key_Down);
    EXPECT_EQ(palette()->selection(), 2);

    // Tab runs through the offered categories and back to none.
    const QList<ToolCategory> offered = offeredToolCategories();
    for (ToolCategory category : offered) {
        key(Qt::Key_Tab);
        EXPECT_EQ(palette()->categoryFilter(), category);
        EXPECT_EQ(palette()->selection(), 0);
        for (const PaletteEntry& e : palette()->entries()) {
            EXPECT_EQ(e.tool.category, category);
        }
        EXPECT_TRUE(palette()->searchField()->hasFocus());
    }
    key(Qt::Key_Tab);
    EXPECT_FALSE(palette()->categoryFilter().has_value());

    // A typed query lists at most eight tools, best rank first.
    QTest::keyClicks(palette()->searchField(), QStringLiteral("pdf"));
    EXPECT_LE(palette()->entries().size(), 8);
    EXPECT_EQ(palette()->selection(), 0);

    palette()->searchField()->setText(QStringLiteral("  zzqx  "));
    EXPECT_TRUE(palette()->entries().isEmpty());
    EXPECT_FALSE(palette()->selection().has_value());
    auto* empty = palette()->findChild<QWidget*>(QStringLiteral("palette-empty"));
    ASSERT_NE(empty, nullptr);
    EXPECT_TRUE(empty->isVisible());
    EXPECT_EQ(empty->accessibleName(), QStringLiteral("Nothing matches “zzqx”"));
    key(Qt::Key_Return);
    QApplication::processEvents();
    EXPECT_NE(palette(), nullptr);
    EXPECT_FALSE(showing.isReady());

    // A click on the backdrop closes without a choice.
    auto* backdrop = navigator()->findChild<QWidget*>(QStringLiteral("palette-backdrop"));
    ASSERT_NE(backdrop, nullptr);
    QTest::mouseClick(backdrop, Qt::LeftButton, {}, QPoint(4, backdrop->height() - 4));
    ASSERT_TRUE(waitUntil([&] { return showing.isReady(); }, 1000));
    EXPECT_EQ(navigator()->depth(), 1);
}

TEST_F(CommandPaletteTest, ClickingARowOpensItsTool)
{
    auto showing = open();
    QTest::keyClicks(palette()->searchField(), QStringLiteral("merge"));
    ASSERT_FALSE(palette()->entries().isEmpty());
    const ToolId first = palette()->entries().first().tool.id;
    auto rows = palette()->findChildren<QWidget*>(QStringLiteral("palette-row"));
    ASSERT_FALSE(rows.isEmpty());
    QTest::mouseClick(rows.first(), Qt::LeftButton, {}, rows.first()->rect().center());
    ASSERT_TRUE(waitUntil([&] { return topName() == toolRouteName(first); }, 1000));
    navigator()->pop();
    ASSERT_TRUE(waitUntil([&] { return showing.isReady(); }, 1000));
}

TEST_F(CommandPaletteTest, RendersInLightAndDark)
{
    for (ThemeMode mode : {ThemeMode::light, ThemeMode::dark}) {
        runTask(services->theme()->setMode(mode));
        spin(400);
        auto showing = open();
        QTest::keyClicks(palette()->searchField(), QStringLiteral("pdf"));
        key(Qt::Key_Down);
        spin(50);
        const QImage image = scope->grab().toImage();
        EXPECT_FALSE(image.isNull());
        const QString folder = qEnvironmentVariable("ORVEL_SCREENSHOT_DIR");
        if (!folder.isEmpty()) {
            QDir().mkpath(folder);
            image.save(QDir(folder).filePath(QStringLiteral("command_palette_%1.png")
                                                 .arg(mode == ThemeMode::dark ? "dark" : "light")));
        }
        key(Qt::Key_Escape);
        ASSERT_TRUE(waitUntil([&] { return showing.isReady(); }, 1000));
    }
}
