#pragma once
// The whole window on services in a temporary folder, with the PDF tool
// screens registered: open a tool through openTool with a real PDF, press
// its action, wait for the job and its done sheet, and render the screen.
#include "app/ui/flow/dialog_fixture.h"

#include "core/theme_controller.h"
#include "screens/pdf/pdf_tool_screens.h"
#include "screens/pdf/single_pdf_tool_state.h"
#include "services/jobs/job_context.h"
#include "services/pdf/pdf_service.h"
#include "ui/flow/done_scope.h"
#include "ui/flow/done_sheet.h"
#include "ui/flow/tool_launcher.h"
#include "ui/kit/primary_button.h"
#include "ui/scaffold/file_slot.h"
#include "ui/scaffold/tool_scaffold.h"

#include "support/numbered_pdf.h"
#include "support/painted_text.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <chrono>
#include <memory>
#include <vector>

namespace orvel::testing {

// Replaces the field's text by typing, as a user does; characters beyond
// ASCII arrive as key events that carry only their text, as from an input method.
inline void typeInto(QLineEdit* field, const QString& text)
{
    field->selectAll();
    QTest::keyClick(field, Qt::Key_Delete);
    for (const char32_t rune : text.toUcs4()) {
        if (rune < 128) {
            QTest::keyClick(field, char(rune));
        } else {
            QTest::sendKeyEvent(QTest::Click, field, Qt::Key_unknown, QString::fromUcs4(&rune, 1), Qt::NoModifier);
        }
    }
}

// The screen's push button of that name draws a kit icon, not a text
// character: it has no text, paints none, and its face has ink.
inline void expectIconButton(QWidget* screen, const char* name)
{
    auto* button = screen->findChild<QPushButton*>(QLatin1String(name));
    ASSERT_NE(button, nullptr) << name;
    EXPECT_TRUE(button->text().isEmpty()) << name;
    EXPECT_TRUE(paintedLines(button).isEmpty()) << name;
    const QImage face = button->grab().toImage();
    int ink = 0;
    for (int y = 0; y < face.height(); ++y) {
        for (int x = 0; x < face.width(); ++x) {
            ink += face.pixel(x, y) != face.pixel(0, 0);
        }
    }
    EXPECT_GT(ink, 20) << name;
}

class PdfScreenTest : public DialogAppTest {
protected:
    void SetUp() override
    {
        DialogAppTest::SetUp();
        registerPdfToolScreens();
    }

    void TearDown() override
    {
        closeRoutes();
        DialogAppTest::TearDown();
    }

    // A PDF of pages pages saying "p1", "p2", ... in a folder outside the library.
    QString makePdf(const QString& name, int pages)
    {
        QDir().mkpath(path(QStringLiteral("outside")));
        const QString file = path(QStringLiteral("outside/") + name);
        QFile out(file);
        out.open(QIODevice::WriteOnly);
        out.write(numberedPdf(pages));
        return file;
    }

    // Opens tool with file (or nothing) as the launcher does and gives the screen on top.
    template <typename Screen = SinglePdfToolState>
    Screen* openScreen(ToolId tool, std::optional<QString> file = std::nullopt)
    {
        opening = openTool(navigator(), tool, file);
        QApplication::processEvents();
        auto* screen = navigator()->top() ? dynamic_cast<Screen*>(navigator()->top()->content()) : nullptr;
        settleWindow();
        return screen;
    }

    // Presses the action and waits until the run has ended.
    bool runAndWait(SinglePdfToolState* screen, int ms = 20000)
    {
        if (!screen->primaryButton() || !screen->primaryButton()->isEnabled()) {
            return false;
        }
        screen->primaryButton()->click();
        QApplication::processEvents();
        const bool ended = waitUntil([&] { return !screen->busy(); }, ms);
        const auto jobs = services->jobs()->jobs();
        if (!jobs.isEmpty() && jobs.first()->error) {
            ADD_FAILURE() << "the job failed: " << jobs.first()->error->toStdString();
        }
        return ended;
    }

    // Presses the action and gives the snack it shows (empty when none).
    QString snackAfterPress(SinglePdfToolState* screen)
    {
        NoticeHost::of(app)->hideCurrent();
        screen->primaryButton()->click();
        QApplication::processEvents();
        return snackText();
    }

    // The done sheet once it is up (null when none came).
    DoneSheet* doneSheet(SinglePdfToolState* screen, int ms = 3000)
    {
        waitUntil([&] { return screen->scaffold() && screen->scaffold()->doneSheet(); }, ms);
        return screen->scaffold() ? screen->scaffold()->doneSheet() : nullptr;
    }

    int jobCount() const { return int(services->jobs()->jobs().size()); }

    // Renders the first page of a tool's output into ORVEL_SCREENSHOT_DIR as name.png.
    void renderOutputShot(const QString& output, const QString& name)
    {
        const QString folder = qEnvironmentVariable("ORVEL_SCREENSHOT_DIR");
        if (folder.isEmpty()) {
            return;
        }
        const auto png = runTask(services->pdf()->renderPage(output, 0, 800));
        ASSERT_TRUE(png.has_value()) << output.toStdString();
        QDir().mkpath(folder);
        EXPECT_TRUE(QImage::fromData(*png).save(QDir(folder).filePath(name + QStringLiteral(".png"))));
    }

    QCoro::Task<void> opening;
};

// Holds one run slot of the job manager until released is set.
inline JobTask<void> holdSlot(std::shared_ptr<bool> released)
{
    while (!*released) {
        JobTask<void> nap = jobSleep(std::chrono::milliseconds(10));
        co_await std::move(nap);
    }
}

// Every run slot of a job manager, taken by work owned by one page until
// released is set (the page shows no notice when that work ends while it is
// on top).
struct HeldSlots {
    void holdAll(JobManager& jobs, QObject* owner)
    {
        SubmitOptions options;
        options.owner = owner;
        for (int i = 0; i < JobManager::maxRunning; ++i) {
            held.push_back(jobs.submit<void>(
                QStringLiteral("held"),
                [flag = released](JobReport, std::shared_ptr<CancelToken>) { return holdSlot(flag); }, options));
        }
        QApplication::processEvents();
    }

    std::shared_ptr<bool> released = std::make_shared<bool>(false);
    std::vector<QCoro::Task<void>> held;
};

} // namespace orvel::testing
