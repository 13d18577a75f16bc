// Walks the registered screens that hold work not yet saved: each says so
// to the frame (UnsavedWorkScreen), and with real work on it every way out
// of the window (the tab's close key, Ctrl+W, a hand-over of two files from
// a later start, closing the window, File > Exit, the rail) either leaves
// it alone or asks first; kept, the work stays as it was.
#include "app/screens/shell/shell_fixture.h"

#include "app_start.h"
#include "screens/pdf/organize_pdf_screen.h"
#include "screens/shell/incoming_shares.h"
#include "screens/signatures/sign_pdf_screen.h"
#include "ui/flow/tool_launcher.h"
#include "ui/navigation/unsaved_work_screen.h"
#include "ui/workspace/workspace_controller.h"

#include "core/async_tasks.h"
#include "support/numbered_pdf.h"

#include <QFile>
#include <QImage>
#include <QPushButton>

using namespace orvel;
using namespace orvel::testing;

namespace {

class UnsavedWorkWalkTest : public ShellAppTest {
protected:
    void SetUp() override
    {
        ShellAppTest::SetUp();
        registerAppScreens();
        showApp();
    }

    QString writePdf(const QString& name, int pages)
    {
        QFile f(path(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(numberedPdf(pages));
        return path(name);
    }
    // Opens id on files in its tab and answers the screen on its first page.
    QWidget* open(ToolId id, QStringList files)
    {
        unawaited(openTool(navigator(), id, std::nullopt, files));
        if (!waitUntil([&] { return topName() == toolRouteName(id); }, 3000)) {
            return nullptr;
        }
        return navigator()->top()->content();
    }
    QPushButton* button(bool discard) const
    {
        if (!overlay() || !overlay()->dialog()) {
            return nullptr;
        }
        for (QPushButton* b : overlay()->dialog()->findChildren<QPushButton*>()) {
            if ((b->text() == QStringLiteral("Discard")) == discard) {
                return b;
            }
        }
        return nullptr;
    }
};

// Every screen of the tools that hold placed, typed or arranged work tells the frame about it.
TEST_F(UnsavedWorkWalkTest, EveryScreenThatHoldsWorkTellsTheFrame)
{
    const QString pdf = writePdf(QStringLiteral("walk.pdf"), 2);
    const ToolId holders[] = {ToolId::signPdf,  ToolId::annotatePdf, ToolId::redactPdf,     ToolId::organizePdf,
                              ToolId::fillForm, ToolId::imagesToPdf, ToolId::passportPhoto, ToolId::sendForSignature};
    for (ToolId id : holders) {
        SCOPED_TRACE(toString(id).toStdString());
        ASSERT_TRUE(hasToolScreen(id));
        const bool takesPdf = id != ToolId::imagesToPdf && id != ToolId::passportPhoto;
        QWidget* screen = open(id, takesPdf ? QStringList{pdf} : QStringList{});
        ASSERT_NE(screen, nullptr);
        UnsavedWorkScreen* holder = unsavedWorkOf(navigator()->top());
        ASSERT_NE(holder, nullptr);
        // Just opened, nothing is lost by leaving.
        EXPECT_FALSE(holder->hasUnsavedWork());
        closeRoutes();
    }
}

// With real work on a screen, every way out asks first (or leaves the tab
// alone), and keeping the work leaves the screen as it was.
TEST_F(UnsavedWorkWalkTest, EveryWayOutAsksBeforeWorkIsThrownAway)
{
    QImage ink(200, 100, QImage::Format_ARGB32);
    ink.fill(QColor(0x11, 0x22, 0x88));
    const QString inkFile = path(QStringLiteral("ink.png"));
    ink.save(inkFile);
    const QString pdf = writePdf(QStringLiteral("work.pdf"), 2);

    const struct {
        ToolId id;
        std::function<bool(QWidget*)> makeWork;
    } screens[] = {
        {ToolId::signPdf,
         [&](QWidget* w) {
             auto* screen = qobject_cast<SignPdfScreen*>(w);
             if (!screen || !waitUntil([&] { return screen->hasPageImage(); }, 10000)) {
                 return false;
             }
             screen->place(inkFile, 2, false);
             return screen->placements().size() == 1;
         }},
        {ToolId::organizePdf,
         [&](QWidget* w) {
             auto* screen = qobject_cast<OrganizePdfScreen*>(w);
             if (!screen || !waitUntil([&] { return !screen->loading() && !screen->pages().isEmpty(); }, 10000)) {
                 return false;
             }
             screen->rotate(0);
             return true;
         }},
    };
    WorkspaceController* workspace = app->workspace();
    for (const auto& entry : screens) {
        SCOPED_TRACE(toString(entry.id).toStdString());
        QPointer<QWidget> screen = open(entry.id, {pdf});
        ASSERT_NE(screen, nullptr);
        ASSERT_TRUE(entry.makeWork(screen));
        UnsavedWorkScreen* holder = unsavedWorkOf(navigator()->top());
        ASSERT_NE(holder, nullptr);
        ASSERT_TRUE(holder->hasUnsavedWork());
        Navigator* tab = navigator();

        const struct {
            const char* name;
            bool asks;
            std::function<void()> leave;
        } ways[] = {
            {"tab close key", true, [&] { unawaited(workspace->closeTab(workspace->shownTab())); }},
            {"Ctrl+W", true, [&] { shell()->trigger(ShellIntent::close); }},
            {"window close", true, [&] { scope->close(); }},
            {"File > Exit", true, [&] { shell()->trigger(ShellIntent::quit); }},
            {"rail", false, [&] { runTask(workspace->open(WorkspaceDestination::settings)); }},
            {"hand-over of two files", false,
             [&] {
                 app->findChild<IncomingShares*>()->onFiles({pdf, writePdf(QStringLiteral("more.pdf"), 1)});
             }},
        };
        for (const auto& way : ways) {
            SCOPED_TRACE(way.name);
            workspace->showTab(int(workspace->tabs().size()) - 1);
            ASSERT_EQ(navigator(), tab);
            way.leave();
            if (way.asks) {
                ASSERT_TRUE(waitUntil([&] { return button(false) != nullptr; }, 3000));
                // The question stands over the work it is about.
                EXPECT_EQ(navigator(), tab);
                button(false)->click();
                ASSERT_TRUE(waitUntil([&] { return !overlay() || !overlay()->dialog(); }, 3000));
            } else {
                settleWindow();
                EXPECT_EQ(button(false), nullptr);
                closeRoutes();
            }
            ASSERT_NE(screen, nullptr);
            EXPECT_TRUE(scope->isVisible());
            EXPECT_TRUE(holder->hasUnsavedWork());
            EXPECT_EQ(tab->top()->content(), screen.data());
        }

        // Discarded: the tab goes with its work.
        workspace->showTab(int(workspace->tabs().size()) - 1);
        shell()->trigger(ShellIntent::close);
        ASSERT_TRUE(waitUntil([&] { return button(true) != nullptr; }, 3000));
        button(true)->click();
        ASSERT_TRUE(waitUntil([&] { return screen == nullptr; }, 3000));
        closeRoutes();
    }
}

} // namespace
