/*
 * Switches the app's language while a placeholder page is on screen and checks that the page
 * changes its own texts within the call. Each case says how to open a page, a workspace
 * destination or a tool, and which texts to expect from a given catalogue. The fixture finds the
 * page through the navigator's top route. The locale lives in the shared services, so teardown
 * puts it back.
 */
#include "app/ui/flow/flow_fixture.h"

#include "core/async_tasks.h"
#include "core/locale_controller.h"
#include "models/app_tool.h"
#include "ui/flow/tool_launcher.h"
#include "ui/flow/tool_placeholder_screen.h"
#include "ui/kit/mono_label.h"
#include "ui/kit/placeholder_page.h"
#include "ui/workspace/workspace_controller.h"
#include "ui/workspace/workspace_destination.h"

#include <QPushButton>

using namespace orvel;
using namespace orvel::testing;

namespace {

class PlaceholderPageTest : public FlowAppTest {
protected:
    void TearDown() override
    {
        // The locale goes back first, while the services are still up, so a test that stopped at a
        // failed assertion in German does not leave it set.
        runTask(services->locale()->setLocale(std::nullopt));
        closeRoutes();
        FlowAppTest::TearDown();
    }
    PlaceholderPage* shown() const
    {
        // Null both for an empty navigator and for a top page of another type, so it can be polled
        // while a page opens.
        return navigator()->top() ? qobject_cast<PlaceholderPage*>(navigator()->top()->content()) : nullptr;
    }
};

} // namespace

// A stand-in page on screen speaks the new language as soon as it is chosen:
// its title, subtitle, way back and "Soon" tag, and English again after.
TEST_F(PlaceholderPageTest, ShownPageFollowsALanguageChangeAtOnce)
{
    const AppTool& tool = AppTool::byId(ToolId::compressPdf);
    struct Case {
        const char* name;
        std::function<void()> open;
        std::function<QString(const AppLocalizations&)> title;
        std::function<std::optional<QString>(const AppLocalizations&)> subtitle;
        bool back;
    };
    const Case cases[] = {
        {"settings", [&] { runTask(app->workspace()->open(WorkspaceDestination::settings)); },
            [](const AppLocalizations& l10n) { return destinationLabel(WorkspaceDestination::settings, l10n); },
            [](const AppLocalizations&) { return std::nullopt; }, false},
        {"a tool without its screen", [&] { unawaited(openTool(navigator(), tool.id, std::nullopt)); },
            [&](const AppLocalizations& l10n) { return tool.title(l10n); },
            [&](const AppLocalizations& l10n) { return std::optional<QString>(tool.subtitle(l10n)); }, true},
    };
    const Locale german(QStringLiteral("de"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.open();
        ASSERT_TRUE(waitUntil([&] { return shown() != nullptr; }, 2000));
        PlaceholderPage* page = shown();
        // German first, then no choice at all, for which value_or below picks the English
        // catalogue.
        for (const std::optional<Locale>& locale : {std::optional<Locale>(german), std::optional<Locale>()}) {
            runTask(services->locale()->setLocale(locale));
            // At once: no turn of the event loop between the choice and the check.
            const auto l10n = lookupAppLocalizations(locale.value_or(Locale(QStringLiteral("en"))));
            // The same object as before: a page rebuilt with the right texts would fail here.
            ASSERT_EQ(shown(), page);
            EXPECT_EQ(page->title(), c.title(*l10n));
            EXPECT_EQ(page->subtitle(), c.subtitle(*l10n));
            auto* back = page->findChild<QPushButton*>(QStringLiteral("placeholder-back"));
            EXPECT_EQ(back != nullptr, c.back);
            if (back) {
                EXPECT_EQ(back->text(), l10n->uiBackTooltip());
            }
            const QList<MonoLabel*> tags = page->findChildren<MonoLabel*>();
            ASSERT_EQ(tags.size(), 1);
            // The expected text goes through a MonoLabel too, so a change the label makes to its
            // text applies to both sides.
            EXPECT_EQ(tags.first()->text(), MonoLabel(l10n->tourTagSoon()).text());
        }
        navigator()->pop();
        // Depth 1 leaves just the root route, so the next case cannot take the outgoing page for
        // its own.
        ASSERT_TRUE(waitUntil([&] { return navigator()->depth() == 1; }, 2000));
    }
}
