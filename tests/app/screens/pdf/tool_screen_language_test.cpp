// A tool screen follows a change of language at once: its header, file slot,
// option rows, action and done sheet read their texts again, while the file,
// the options, a waiting job and a shown result stay as they were.
#include "pdf_tool_fixture.h"

#include "core/locale_controller.h"
#include "l10n/app_localizations.h"
#include "screens/pdf/compress_pdf_screen.h"
#include "screens/pdf/crop_pdf_screen.h"
#include "screens/pdf/page_numbers_screen.h"
#include "screens/pdf/quick_pdf_tool_screen.h"
#include "ui/kit/kit_label.h"
#include "ui/kit/labeled_slider.h"
#include "ui/kit/segment_track.h"

#include <QAbstractButton>
#include <QLocale>

#include <functional>
#include <memory>
#include <vector>

using namespace orvel;
using namespace orvel::testing;

namespace {

// The language that expectShown checks for, so a test has to switch to this one before calling it.
const Locale german(QStringLiteral("de"));

class ToolScreenLanguageTest : public PdfToolTest {
protected:
    // The order matters. Jobs that still hold the run slots are released first, or the wait for an
    // idle queue would run into its time limit. The language is reset only once no job is active,
    // and the base fixture goes last because both steps need services.
    void TearDown() override
    {
        *heldSlots.released = true;
        EXPECT_TRUE(waitUntil([&] { return services->jobs()->activeCount() == 0; }, 20000))
            << services->jobs()->activeCount() << " jobs still running";
        runTask(services->locale()->setLocale(std::nullopt));
        PdfToolTest::TearDown();
    }

    // Returns only after the locale change has finished and the window has settled, so the texts
    // read next are the new ones.
    void switchTo(const Locale& locale)
    {
        runTask(services->locale()->setLocale(locale));
        settleWindow();
    }

    // The texts of the labels and buttons on screen under root.
    static QStringList shownTexts(const QWidget* root)
    {
        QStringList texts;
        for (const QWidget* w : root->findChildren<QWidget*>()) {
            // Visibility is asked relative to root, so a widget hidden by itself or by a parent
            // below root is left out, whatever the state of the window around it.
            if (!w->isVisibleTo(root)) {
                continue;
            }
            // The primary button is tried before the general button, so that its text is taken
            // from shownText() and not from text().
            if (const auto* label = qobject_cast<const KitLabel*>(w)) {
                texts << label->text();
            } else if (const auto* primary = qobject_cast<const PrimaryButton*>(w)) {
                texts << primary->shownText();
            } else if (const auto* button = qobject_cast<const QAbstractButton*>(w)) {
                texts << button->text();
            }
        }
        return texts;
    }

    // Expects each of wanted on screen in catalogue's language and, where the
    // English text differs, the English one nowhere.
    static void expectShown(const QWidget* root, const std::function<QStringList(const AppLocalizations&)>& wanted)
    {
        const QStringList shown = shownTexts(root);
        // The callback runs once per catalogue and the two lists are paired by index, so it must
        // return the same texts in the same order for both languages.
        const QStringList now = wanted(*lookupAppLocalizations(german));
        const QStringList before = wanted(*lookupAppLocalizations(Locale(QStringLiteral("en"))));
        for (qsizetype i = 0; i < now.size(); ++i) {
            EXPECT_TRUE(shown.contains(now[i])) << now[i].toStdString() << " not in " << shown.join(" | ").toStdString();
            // A word spelled alike in both languages has to be on screen, so its English form
            // cannot be expected to be gone. The match is on a widget's whole text, not on a part
            // of it.
            if (before.value(i) != now[i]) {
                EXPECT_FALSE(shown.contains(before.value(i))) << before.value(i).toStdString();
            }
        }
    }

    // For section titles shown in capitals. The catalogue's own locale does the conversion,
    // because the rules for upper case depend on the language.
    static QString upper(const AppLocalizations& l10n, const QString& text)
    {
        return QLocale(l10n.localeCode()).toUpper(text);
    }

    // Fills every run slot with work owned by the page below the tool.
    void holdEverySlot() { heldSlots.holdAll(*services->jobs(), navigator()->top()); }

    // The released flag is set by a test that wants the waiting job to run, and by TearDown in any
    // case; setting it twice does no harm.
    HeldSlots heldSlots;
};

} // namespace

TEST_F(ToolScreenLanguageTest, AToolScreenWithAFilePickedShowsTheNewLanguageAndKeepsWhatWasChosen)
{
    const QString input = makePdf(QStringLiteral("report.pdf"), 2);
    // One row for each kind of screen. The functions choose and kept receive the same widget,
    // before and after the switch, and texts is evaluated for both catalogues.
    struct Case {
        const char* name;
        ToolId tool;
        // What the user chose before the switch, on the screen on top.
        std::function<void(QWidget*)> choose;
        // Expects the choice still there after the switch.
        std::function<void(QWidget*)> kept;
        std::function<QStringList(const AppLocalizations&)> texts;
    };
    // Returns a function and not a text, which is why the rows call it twice: first with the tool,
    // then with the catalogue.
    const auto title = [](ToolId tool) {
        return [tool](const AppLocalizations& l10n) { return AppTool::byId(tool).title(l10n); };
    };
    const std::vector<Case> cases{
        {"compress, to a size",
         ToolId::compressPdf,
         [](QWidget* w) {
             // The cast is unchecked and relies on the row's tool opening exactly this type of
             // screen. Change the tool and the casts of a row together.
             auto* screen = static_cast<CompressPdfScreen*>(w);
             SegmentTrack* segments = screen->modeChoice();
             QTest::mouseClick(segments, Qt::LeftButton, {}, segments->segmentRect(1).center().toPoint());
             typeInto(screen->targetField(), QStringLiteral("500"));
         },
         [](QWidget* w) {
             auto* screen = static_cast<CompressPdfScreen*>(w);
             EXPECT_EQ(screen->mode(), CompressPdfScreen::Mode::target);
             // The mode and the control are checked separately, because a track built again could
             // fall back to another segment while the screen still holds the right mode.
             EXPECT_EQ(screen->modeChoice()->selected().toInt(), int(CompressPdfScreen::Mode::target));
             // Inside a lambda, ASSERT leaves only the lambda, so the loop below still goes on to
             // close this screen.
             ASSERT_TRUE(screen->targetField()->isVisibleTo(screen));
             EXPECT_EQ(screen->targetField()->text(), QStringLiteral("500"));
         },
         [&](const AppLocalizations& l10n) {
             return QStringList{title(ToolId::compressPdf)(l10n), l10n.pdfCompressAction(),
                                upper(l10n, l10n.pdfCompressTitle()), l10n.pdfCompressHint(), l10n.imgTargetSize()};
         }},
        {"page numbers, a prefix typed",
         ToolId::pageNumbers,
         [](QWidget* w) { typeInto(static_cast<PageNumbersScreen*>(w)->prefixField(), QStringLiteral("p. ")); },
         [](QWidget* w) {
             auto* screen = static_cast<PageNumbersScreen*>(w);
             EXPECT_EQ(screen->prefixField()->text(), QStringLiteral("p. "));
             // Not touched by the test: the start number has to keep its initial value next to the
             // typed prefix.
             EXPECT_EQ(screen->startAtField()->text(), QStringLiteral("1"));
         },
         [&](const AppLocalizations& l10n) {
             return QStringList{title(ToolId::pageNumbers)(l10n), l10n.pdfNumbersAction(),
                                upper(l10n, l10n.pdfNumbersFormat()), l10n.pdfNumbersPrefix(),
                                l10n.pdfWatermarkSize()};
         }},
        {"a quick tool, flowing text chosen",
         ToolId::pdfToWord,
         [](QWidget* w) { static_cast<QuickPdfToolScreen*>(w)->chooseLayout(false); },
         [&](QWidget* w) {
             auto* screen = static_cast<QuickPdfToolScreen*>(w);
             EXPECT_FALSE(screen->keepLayout());
             EXPECT_EQ(screen->inputs(), QStringList{input});
         },
         [&](const AppLocalizations& l10n) {
             return QStringList{title(ToolId::pdfToWord)(l10n),
                                QuickPdfToolDefinition::forTool(ToolId::pdfToWord).action(l10n),
                                upper(l10n, l10n.pdfToWordLayoutTitle()), l10n.pdfToWordFlowHint()};
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The row before left the interface in German. Without this step the later switch would
        // change nothing, and the row would pass without testing it.
        runTask(services->locale()->setLocale(Locale(QStringLiteral("en"))));
        ASSERT_NE(openScreen<QWidget>(c.tool, input), nullptr);
        QWidget* screen = navigator()->top()->content();
        c.choose(screen);
        settleWindow();

        switchTo(german);
        // The same widget must still be there, updated in place. It also makes sure that the
        // pointer is good for the checks that follow.
        ASSERT_EQ(navigator()->top()->content(), screen);
        expectShown(screen, c.texts);
        c.kept(screen);
        navigator()->pop();
        // Popping the page lets the opening finish. The wait keeps one row's navigation from
        // running into the next.
        ASSERT_TRUE(waitUntil([&] { return opening.isReady(); }, 2000));
    }
}

TEST_F(ToolScreenLanguageTest, ADoneSheetShowsTheNewLanguageAndStaysUp)
{
    const QString input = makePdf(QStringLiteral("report.pdf"), 2);
    auto* screen = openScreen<CropPdfScreen>(ToolId::cropPdf, input);
    ASSERT_NE(screen, nullptr);
    ASSERT_NE(runToSheet(screen), nullptr);
    // Copied before the switch, to compare with what the sheet and the screen hold afterwards.
    const QStringList outputs = screen->outputs();

    switchTo(german);
    // Looked up again after the switch, so the test does not depend on the sheet being the same
    // object as before.
    DoneSheet* sheet = doneSheet(screen);
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->files(), outputs);
    // Read once, so that the German and the English summary are built from the same number and
    // differ only in their wording.
    const double margin = screen->margin();
    expectShown(screen, [&](const AppLocalizations& l10n) {
        return QStringList{AppTool::byId(ToolId::cropPdf).title(l10n), l10n.appOpen(), l10n.signRouteShare(),
                           l10n.uiActionSaveToDevice(), l10n.uiDoAnother(), CropPdfScreen::summaryFor(margin, l10n)};
    });

    // Put away ("Back to options"), it stays away in the next language.
    auto* dismiss = sheet->findChild<QAbstractButton*>(QStringLiteral("done-dismiss"));
    ASSERT_NE(dismiss, nullptr);
    dismiss->click();
    ASSERT_TRUE(waitUntil([&] { return screen->scaffold()->doneSheet() == nullptr; }, 2000));
    // A third language, so that this is a real change from German and the screen has to read its
    // texts again.
    switchTo(Locale(QStringLiteral("fr")));
    EXPECT_EQ(screen->scaffold()->doneSheet(), nullptr);
    // The outputs are still held although the sheet is gone, so having outputs must not be reason
    // enough for a language change to bring the sheet back.
    EXPECT_EQ(screen->outputs(), outputs);
    EXPECT_TRUE(screen->marginSlider()->isVisibleTo(screen));
}

TEST_F(ToolScreenLanguageTest, AJobWaitingForItsSlotRunsAfterTheSwitchAndShowsItsResultInTheNewLanguage)
{
    const QString input = makePdf(QStringLiteral("report.pdf"), 2);
    auto* screen = openScreen<CropPdfScreen>(ToolId::cropPdf, input);
    ASSERT_NE(screen, nullptr);
    // The slots have to be full before the click, or the job could start at once and be done
    // before the switch.
    holdEverySlot();
    screen->primaryButton()->click();
    ASSERT_TRUE(waitUntil([&] { return screen->busy(); }, 2000));

    switchTo(german);
    // The change of language must neither cancel the waiting job nor make the screen forget it.
    EXPECT_TRUE(screen->busy());
    *heldSlots.released = true;
    ASSERT_TRUE(waitUntil([&] { return !screen->busy() && screen->scaffold()->doneSheet() != nullptr; }, 20000));
    const double margin = screen->margin();
    // The job was started in English, but its result appears after the switch. A summary worded at
    // the time of the click would still be English and fail here.
    expectShown(screen, [&](const AppLocalizations& l10n) {
        return QStringList{l10n.appOpen(), CropPdfScreen::summaryFor(margin, l10n)};
    });
}
