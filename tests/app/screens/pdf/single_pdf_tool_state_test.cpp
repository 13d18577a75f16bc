// The one-PDF tool frame on a small tool of its own: a text stamped on every
// page through the real PDF service, with one text option.
#include "pdf_screen_fixture.h"

#include "l10n/app_localizations.h"
#include "services/pdf/pdf_service.h"

#include <QLineEdit>
#include <QTest>

using namespace orvel;
using namespace orvel::testing;

namespace {

class StampScreen : public SinglePdfToolState {
public:
    explicit StampScreen(ToolInput* input) : SinglePdfToolState(input) {}

    QLineEdit* field = nullptr;
    QString captured;

protected:
    ToolId toolId() const override { return ToolId::textWatermark; }
    QString actionLabel() const override { return QStringLiteral("Stamp"); }
    QList<QWidget*> buildOptions() override
    {
        field = new QLineEdit(QStringLiteral("FRAME"));
        QObject::connect(field, &QLineEdit::textEdited, this, [this] { edited(); });
        return {field};
    }
    std::optional<QString> validate() const override
    {
        return field->text().trimmed().isEmpty() ? std::optional<QString>(QStringLiteral("Type a stamp.")) : std::nullopt;
    }
    void capture() override { captured = field->text(); }
    JobTask<QStringList> process(QString file, std::shared_ptr<Run> run) override
    {
        run->summary = QStringLiteral("Stamped ") + captured;
        return single(run->services->pdf()->textWatermark(file, captured, sheaf::PdfCorner::topLeft, false, 20, 1, 0));
    }
};

class SinglePdfToolStateTest : public PdfScreenTest {
protected:
    void SetUp() override
    {
        PdfScreenTest::SetUp();
        setToolScreen(ToolId::textWatermark, [](const ToolScreenRequest& r) { return new StampScreen(r.input); });
    }
    void TearDown() override
    {
        PdfScreenTest::TearDown();
        registerPdfToolScreens();
    }
};

} // namespace

TEST_F(SinglePdfToolStateTest, APreselectedPdfRunsAsAJobAndShowsItsResultUntilTheNextEdit)
{
    const QString input = makePdf(QStringLiteral("report.pdf"), 2);
    auto* screen = openScreen<StampScreen>(ToolId::textWatermark, input);
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(screen->file(), input);
    EXPECT_EQ(screen->fileSlot()->options().files, QStringList{input});
    ASSERT_NE(screen->field, nullptr);
    EXPECT_TRUE(screen->field->isVisible());
    EXPECT_TRUE(screen->primaryButton()->isEnabled());

    // A failing check: its message, and no job.
    screen->field->setText(QStringLiteral("   "));
    screen->primaryButton()->click();
    QApplication::processEvents();
    EXPECT_EQ(snackText(), QStringLiteral("Type a stamp."));
    EXPECT_EQ(jobCount(), 0);

    screen->field->setText(QStringLiteral("FRAME"));
    ASSERT_TRUE(runAndWait(screen));
    ASSERT_EQ(screen->outputs().size(), 1);
    const QString output = screen->outputs().first();
    EXPECT_EQ(QFileInfo(output).fileName(), QStringLiteral("report-watermarked.pdf"));
    EXPECT_TRUE(pagesOf(output).contains(QStringLiteral("FRAME")));
    auto jobs = services->jobs()->jobs();
    ASSERT_EQ(jobs.size(), 1);
    EXPECT_EQ(jobs[0]->title, QStringLiteral("Text watermark"));
    EXPECT_EQ(jobs[0]->subtitle, QStringLiteral("report.pdf"));
    EXPECT_EQ(jobs[0]->summary, QStringLiteral("Stamped FRAME"));
    EXPECT_EQ(jobs[0]->toolId, ToolId::textWatermark);

    DoneSheet* sheet = doneSheet(screen);
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->request().outputs, QStringList{output});
    EXPECT_EQ(sheet->request().message, QStringLiteral("Stamped FRAME"));
    EXPECT_EQ(sheet->request().zipName, QStringLiteral("text-watermark"));

    // Typing in the option drops the result.
    QTest::keyClick(screen->field, Qt::Key_X);
    QApplication::processEvents();
    EXPECT_TRUE(screen->outputs().isEmpty());
    EXPECT_FALSE(screen->summary().has_value());
    spin(50);
    EXPECT_EQ(screen->scaffold()->doneSheet(), nullptr);
}

TEST_F(SinglePdfToolStateTest, WithoutAPdfTheOptionsAreHiddenUntilOneIsChosen)
{
    const QString image = path(QStringLiteral("photo.png"));
    QImage(20, 20, QImage::Format_RGB32).save(image);
    auto* screen = openScreen<StampScreen>(ToolId::textWatermark, image);
    ASSERT_NE(screen, nullptr);
    EXPECT_FALSE(screen->file().has_value());
    EXPECT_EQ(screen->field, nullptr);
    EXPECT_FALSE(screen->primaryButton()->isEnabled());
    EXPECT_TRUE(screen->fileSlot()->options().files.isEmpty());
    EXPECT_EQ(screen->fileSlot()->options().label, currentL10n()->pdfRotateChoosePdf());

    // The slot's recent files hand over several: the first is taken.
    const QString first = makePdf(QStringLiteral("a.pdf"), 1);
    screen->fileSlot()->options().onRecent({first, makePdf(QStringLiteral("b.pdf"), 1)});
    QApplication::processEvents();
    EXPECT_EQ(screen->file(), first);
    ASSERT_NE(screen->field, nullptr);
    EXPECT_TRUE(screen->field->isVisible());
    EXPECT_TRUE(screen->primaryButton()->isEnabled());
}

TEST_F(SinglePdfToolStateTest, AScreenClosedWhileItsJobRunsLeavesTheJobToFinish)
{
    const QString input = makePdf(QStringLiteral("long.pdf"), 40);
    auto* screen = openScreen<StampScreen>(ToolId::textWatermark, input);
    ASSERT_NE(screen, nullptr);
    screen->primaryButton()->click();
    ASSERT_TRUE(waitUntil([&] { return jobCount() == 1 && services->jobs()->jobs()[0]->status == JobStatus::running; }, 5000));
    navigator()->pop();
    ASSERT_TRUE(waitUntil([&] { return !services->jobs()->jobs()[0]->isActive(); }, 20000));
    const auto job = services->jobs()->jobs()[0];
    EXPECT_EQ(job->status, JobStatus::done);
    ASSERT_EQ(job->outputs.size(), 1);
    EXPECT_TRUE(QFileInfo::exists(job->outputs[0]));
    EXPECT_EQ(job->summary, QStringLiteral("Stamped FRAME"));
}

TEST(SinglePdfToolStateZip, NameIsTheTitleInLowerCaseWithDashes)
{
    EXPECT_EQ(SinglePdfToolState::zipNameOf(QStringLiteral("Compress PDF")), QStringLiteral("compress-pdf"));
    EXPECT_EQ(SinglePdfToolState::zipNameOf(QStringLiteral("PDF komprimieren")), QStringLiteral("pdf-komprimieren"));
}
