// The page-view tool frame on a small screen of its own: a PDF opened through
// the real PDF service as a job, one row a page in a list longer than the
// window, and a mark whose edit builds the frame again.
#include "pdf_screen_fixture.h"

#include "core/locale_controller.h"
#include "l10n/app_localizations.h"
#include "screens/pdf/pdf_pages_tool_state.h"
#include "services/pdf/pdf_service.h"
#include "ui/catalogue_of.h"
#include "ui/dialogs/notice_host.h"
#include "ui/kit/kit_label.h"
#include "ui/kit/kit_paint.h"
#include "ui/kit/primary_button.h"
#include "ui/scaffold/tool_scaffold.h"

#include <QScrollArea>
#include <QScrollBar>

using namespace orvel;
using namespace orvel::testing;

namespace {

// Exercises the page-view tool frame through a small screen that shows one tall label a page. A
// path reaches open(), which runs inspectJob through the busy state; the job stores the file and
// page count and calls rebuild(), which takes the old frame down and mounts a new one made from
// those fields. The fixture registers this screen in place of the rotate tool, so the tests open
// it by the normal launch path. They check which paths are opened and when, and that a rebuild
// keeps the scroll position.
class PageRowsScreen : public PdfPagesToolState {
public:
    explicit PageRowsScreen(ToolInput* input) : PdfPagesToolState(input) {}

    // Every call of open() is recorded in order, before any work starts, so a test can tell a late
    // open from one that never came.
    QStringList opened;
    std::optional<QString> file;
    int pages = 0;
    bool marked = false;
    // Counts only the builds that went ahead; a rebuild() turned away by buildNow() does not add
    // to it.
    int builds = 0;

    QCoro::Task<void> open(QString path) override
    {
        opened << path;
        // The screen can be closed while the job runs, so the job gets a guarded pointer, and the
        // service is looked up now while the screen surely exists.
        QPointer<PageRowsScreen> self(this);
        PdfService* pdf = AppScope::of(this).pdf();
        BusyState::Work work = [self, pdf, path]() -> JobTask<void> { return inspectJob(self, pdf, path); };
        co_await busyState().runBusy(std::move(work));
    }
    void setMarked(bool on)
    {
        busyState().edited([&] { marked = on; });
        rebuild();
    }

protected:
    // Static, with parameters taken by value: the coroutine keeps its own copies and depends
    // neither on this nor on the lambda that started it.
    static JobTask<void> inspectJob(QPointer<PageRowsScreen> self, PdfService* pdf, QString path)
    {
        JobTask<PdfInspection> inspecting = pdf->inspect(path);
        const PdfInspection inspection = co_await std::move(inspecting);
        // The screen may have gone during the wait above, and then the result is simply let go.
        if (self) {
            // The file and its page count change in one step, before the rebuild reads both, so
            // the rows match the file in the slot.
            self->busyState().setState([&] {
                self->file = path;
                self->pages = inspection.pageCount;
            });
            self->rebuild();
        }
    }
    void rebuild() override
    {
        // When the frame cannot be built at this moment, nothing is taken down and the call ends
        // here.
        if (!frame().buildNow()) {
            return;
        }
        ++builds;
        const AppLocalizations& l10n = l10nOf(this);
        // The old frame goes before the new widgets are made, and what takeDown() returns has to
        // be handed on to mount() below.
        const std::optional<QString> dismissed = takeDown();
        FileSlotOptions slot;
        slot.files = file ? QStringList{*file} : QStringList{};
        slot.enabled = !busy();
        ToolScaffoldOptions o;
        o.title = AppTool::byId(ToolId::rotatePdf).title(l10n);
        o.tool = AppTool::byId(ToolId::rotatePdf);
        o.children << makeFileSlot(slot);
        for (int i = 0; i < pages; ++i) {
            auto* row = new KitLabel(l10n.pdfRotatePageLabel(i + 1) + (marked ? QStringLiteral(" •") : QString()),
                                     kit::bodyStyle);
            // The height makes the list outgrow the window: 40 pages take at least 3600 pixels. It
            // also marks the page rows, since the last test counts labels by this very value.
            row->setMinimumHeight(90);
            o.children << row;
        }
        mount(std::move(o), new PrimaryButton(QStringLiteral("Go"), {}, KitIcon::refresh, busy()), dismissed);
    }
    void clearResult() override {}
};

class PdfPagesToolStateTest : public PdfScreenTest {
protected:
    // The base set-up registers the real tool screens, so the replacement must come after it or it
    // would be overwritten.
    void SetUp() override
    {
        PdfScreenTest::SetUp();
        setToolScreen(ToolId::rotatePdf, [](const ToolScreenRequest& r) { return new PageRowsScreen(r.input); });
    }
    void TearDown() override
    {
        runTask(services->locale()->setLocale(std::nullopt));
        PdfScreenTest::TearDown();
        registerPdfToolScreens();
    }

    // The frame's scroll area that scrolls the longest content.
    static QScrollArea* scrollOf(PageRowsScreen* screen)
    {
        // Stays null when the scaffold has no scroll area; of equally long ones the first found is
        // kept.
        QScrollArea* longest = nullptr;
        for (QScrollArea* area : screen->scaffold()->findChildren<QScrollArea*>()) {
            if (!longest || area->verticalScrollBar()->maximum() > longest->verticalScrollBar()->maximum()) {
                longest = area;
            }
        }
        return longest;
    }
};

} // namespace

TEST_F(PdfPagesToolStateTest, AHandedOverPdfOpensAtTheFirstShowAndARecentFileAtTheNextTurn)
{
    const QString input = makePdf(QStringLiteral("report.pdf"), 3);
    auto* screen = openScreen<PageRowsScreen>(ToolId::rotatePdf, input);
    ASSERT_NE(screen, nullptr);
    // The page count is set inside the job, before the run has ended, so both conditions are
    // needed.
    ASSERT_TRUE(waitUntil([&] { return screen->pages == 3 && !screen->busy(); }, 10000));
    EXPECT_EQ(screen->opened, QStringList{input});
    EXPECT_EQ(screen->fileSlot()->options().files, QStringList{input});
    EXPECT_EQ(screen->fileSlot()->options().label, currentL10n()->pdfRotateChoosePdf());

    // A recent file is opened a turn later: the slot handing it over is replaced by the build.
    const QString other = makePdf(QStringLiteral("other.pdf"), 2);
    // Two paths are handed over, but only the first is opened: the record ends as input, other,
    // with no third entry.
    screen->fileSlot()->options().onRecent({other, input});
    EXPECT_EQ(screen->opened.size(), 1);
    ASSERT_TRUE(waitUntil([&] { return screen->pages == 2 && !screen->busy(); }, 10000));
    EXPECT_EQ(screen->opened, (QStringList{input, other}));
    EXPECT_EQ(screen->file, other);
    // The slot takes its enabled state from busy() at build time, so this shows that the frame was
    // built after the run ended.
    EXPECT_TRUE(screen->fileSlot()->isEnabled());
}

TEST_F(PdfPagesToolStateTest, AFileOfAnotherKindHandedOverIsRefusedAtTheFirstShowAndNothingOpens)
{
    const QString image = path(QStringLiteral("photo.png"));
    // A real image is written, so the file exists and is refused for its kind.
    QImage(20, 20, QImage::Format_RGB32).save(image);
    auto* screen = openScreen<PageRowsScreen>(ToolId::rotatePdf, image);
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(snackText(), QStringLiteral("Wrong kind of file · Choose a PDF"));
    drainEvents(); // what is queued has run: no wrong open
    EXPECT_TRUE(screen->opened.isEmpty());
    EXPECT_FALSE(screen->busy());
    ASSERT_NE(screen->fileSlot(), nullptr);
    EXPECT_TRUE(screen->fileSlot()->options().files.isEmpty());
}

TEST_F(PdfPagesToolStateTest, AnEditOrANewLanguageBuildsTheFrameAgainWhereTheUserHadScrolledIt)
{
    const QString input = makePdf(QStringLiteral("long.pdf"), 40);
    auto* screen = openScreen<PageRowsScreen>(ToolId::rotatePdf, input);
    ASSERT_NE(screen, nullptr);
    ASSERT_TRUE(waitUntil([&] { return screen->pages == 40 && !screen->busy(); }, 10000));
    settleWindow();

    struct Case {
        const char* what;
        std::function<void()> rebuild;
        QString firstRow;
    };
    // The cases build on each other: the mark set by the edit is still there when the language
    // changes, hence the dot after "Seite 1" too.
    const std::vector<Case> cases{
        {"an edit", [&] { screen->setMarked(true); }, QStringLiteral("Page 1 •")},
        {"a language", [&] { runTask(services->locale()->setLocale(Locale(QStringLiteral("de")))); },
         QStringLiteral("Seite 1 •")},
    };
    for (const Case& c : cases) {
        QScrollArea* scroll = scrollOf(screen);
        ASSERT_NE(scroll, nullptr) << c.what;
        const int maximum = scroll->verticalScrollBar()->maximum();
        ASSERT_GT(maximum, 1000) << c.what;
        // The position is away from the top, the bottom and the exact middle, so a reset cannot
        // match it by chance. A maximum of 3000, for example, gives 1537.
        const int at = maximum / 2 + 37;
        scroll->verticalScrollBar()->setValue(at);
        // Read before the change, because the rebuild may come at once or some turns later;
        // waiting for a higher count covers both.
        const int before = screen->builds;
        c.rebuild();
        ASSERT_TRUE(waitUntil([&] { return screen->builds > before; }, 5000)) << c.what;
        settleWindow();
        QScrollArea* again = scrollOf(screen);
        // The old pointer is only compared, not followed, since its widget may already be deleted.
        EXPECT_NE(again, scroll) << c.what << ": the frame was not made again";
        EXPECT_EQ(again->verticalScrollBar()->value(), at) << c.what;
        // An equal maximum means the content is as long as before, so the same value shows the
        // same rows.
        EXPECT_EQ(again->verticalScrollBar()->maximum(), maximum) << c.what;
        int rows = 0;
        for (const KitLabel* label : screen->scaffold()->findChildren<KitLabel*>()) {
            rows += label->minimumHeight() == 90 ? 1 : 0;
            // The text is compared only for the first row found, while the count goes on to show
            // that all 40 pages were built again.
            if (label->minimumHeight() == 90 && rows == 1) {
                EXPECT_EQ(label->text(), c.firstRow) << c.what;
            }
        }
        EXPECT_EQ(rows, 40) << c.what;
    }
}
