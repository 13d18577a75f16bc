// Renders, in every offered language and the light theme, the home in the
// shell with its rail, a tool screen with a PDF picked, the error dialog over
// it and the done sheet after a run, into ORVEL_SCREENSHOT_DIR as
// languages_<language>_<view>.png (nothing is written without it); and
// measures that the tool's title and the done sheet's buttons show whole.
#include "pdf_tool_fixture.h"

#include "core/locale_controller.h"
#include "screens/home/desktop_home.h"
#include "services/library/library_service.h"
#include "ui/dialogs/dialog_overlay.h"
#include "ui/dialogs/dialogs.h"
#include "ui/kit/kit_label.h"
#include "ui/kit/kit_paint.h"
#include "ui/kit/wrapped_lines.h"

#include <QAbstractButton>
#include <QPushButton>

#include <stdexcept>

using namespace orvel;
using namespace orvel::testing;

namespace {

class EveryLanguageRenderTest : public PdfToolTest {
protected:
    void TearDown() override
    {
        runTask(services->locale()->setLocale(std::nullopt));
        PdfToolTest::TearDown();
    }

    DesktopHome* home() const { return app->findChild<DesktopHome*>(); }

    // The header's title in the lines it may take at its width, none of it
    // elided, and the label high enough for them.
    static void expectTitleWhole(const QWidget* screen)
    {
        const auto* title = screen->findChild<KitLabel*>(QStringLiteral("toolScaffoldTitle"));
        ASSERT_NE(title, nullptr);
        const QString text = title->text();
        const QStringList lines = kit::wrappedLines(text, kit::fontOf(title->style(), text), title->width(), 2);
        EXPECT_EQ(lines.join(QString()).remove(QLatin1Char(' ')), QString(text).remove(QLatin1Char(' ')))
            << lines.join(QStringLiteral(" | ")).toStdString();
        EXPECT_GE(title->height(), title->heightForWidth(title->width())) << text.toStdString();
    }

    // Every button of the sheet at least as wide as its label on one line
    // needs, and inside the sheet.
    static void expectButtonsWhole(const DoneSheet* sheet)
    {
        for (const QAbstractButton* button : sheet->findChildren<QAbstractButton*>()) {
            if (!button->isVisibleTo(sheet)) {
                continue;
            }
            const std::string name = (button->objectName() + QLatin1Char(' ') + button->text()).toStdString();
            EXPECT_GE(button->width(), button->sizeHint().width()) << name;
            EXPECT_LE(button->mapTo(sheet, QPoint(button->width(), 0)).x(), sheet->width()) << name;
        }
    }

    QImage shot(const QString& language, const QString& view)
    {
        return keepScreenshot(scope.get(), QStringLiteral("languages_%1_%2").arg(language, view));
    }
};

} // namespace

TEST_F(EveryLanguageRenderTest, RendersTheHomeAToolADialogAndTheDoneSheetInEachLanguage)
{
    runTask(services->theme()->setMode(ThemeMode::light));
    // A large recent PDF, so the home shows a card and all three quick actions.
    const QString recent
        = runTask(services->storage()->newFile(QStringLiteral("Annual report.pdf"), QStringLiteral("PDFs")));
    writeFileBytes(recent, numberedPdf(2) + "\n%" + QByteArray(5300000, 'x') + "\n");
    runTask(services->library()->createFolder(QStringLiteral("Drafts")));
    ASSERT_TRUE(waitUntil([&] { return home()->recentFiles() && home()->recentFiles()->size() == 1; }, 5000));
    const QString input = makePdf(QStringLiteral("report.pdf"), 2);
    // The theme's animation and the card's preview.
    EXPECT_TRUE(waitForTheme(app));
    EXPECT_TRUE(waitUntil([&] { return services->jobs()->activeCount() == 0; }, 20000))
        << services->jobs()->activeCount() << " jobs still running";
    settleWindow();

    const QList<Locale>& locales = AppLocalizations::appLocales();
    EXPECT_EQ(locales.size(), 18);
    for (const Locale& locale : locales) {
        const QString name = locale.toString();
        SCOPED_TRACE(name.toStdString());
        runTask(services->locale()->setLocale(locale));
        const auto catalogue = lookupAppLocalizations(locale);
        ASSERT_TRUE(waitUntil(
            [&] {
                auto* open = home()->findChild<QAbstractButton*>(QStringLiteral("home-open-file"));
                return open && open->text() == catalogue->desktopOpenFileButton();
            },
            2000));
        NoticeHost::of(app)->hideCurrent();
        shot(name, QStringLiteral("home"));

        SinglePdfToolState* screen = openScreen(ToolId::compressPdf, input);
        ASSERT_NE(screen, nullptr);
        shot(name, QStringLiteral("tool"));
        expectTitleWhole(screen);

        auto dialog = showErrorDialog(navigator(), std::make_exception_ptr(std::runtime_error("disk")), [] {});
        DialogOverlay* overlay = nullptr;
        ASSERT_TRUE(
            waitUntil([&] { return (overlay = scope->findChild<DialogOverlay*>()) && overlay->dialog(); }, 2000));
        shot(name, QStringLiteral("dialog"));
        overlay->dialog()->reject();
        ASSERT_TRUE(waitUntil([&] { return dialog.isReady(); }, 2000));

        DoneSheet* sheet = runToSheet(screen);
        ASSERT_NE(sheet, nullptr);
        NoticeHost::of(app)->hideCurrent();
        shot(name, QStringLiteral("done"));
        expectTitleWhole(screen);
        expectButtonsWhole(sheet);
        navigator()->pop();
        ASSERT_TRUE(waitUntil([&] { return opening.isReady(); }, 2000));
    }
}
