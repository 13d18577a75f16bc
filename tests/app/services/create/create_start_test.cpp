// The four starting layouts: their blocks in the user's language, laid out
// and written as PDFs read back through the engine.
#include "services/create/create_start.h"

#include "services/create/create_layout.h"
#include "services/templates/template_service.h"
#include "support/storage_fixture.h"
#include "../templates/template_fonts.h"

#include "l10n/app_localizations.h"
#include "l10n/locale.h"
#include "sheaf/io/file_source.h"
#include "sheaf/ops/pdf.h"

#include <QDate>
#include <QFileInfo>
#include <QRegularExpression>
#include <gtest/gtest.h>

using namespace orvel;
using orvel::testing::runTask;

namespace {

// What the tests compare of a written PDF: the page count, and for each page, in order, its
// extracted text and its width in points.
struct PdfFacts {
    int pages = 0;
    QStringList texts;
    QList<double> widths;
};

// The path is taken by value because a coroutine keeps its own copy of such a parameter across
// suspensions, while a reference could outlive the caller's string. The document is disposed
// before the engine that opened it.
QCoro::Task<PdfFacts> factsTask(QString path)
{
    auto pdf = sheaf::Pdf::create();
    const auto source = std::make_shared<sheaf::FileSource>(path, QFileInfo(path).size());
    auto doc = co_await pdf->open(source);
    PdfFacts facts;
    facts.pages = doc->pageCount();
    for (int i = 0; i < facts.pages; ++i) {
        facts.texts.append(co_await doc->extract(sheaf::PdfPagesSingle{i}));
        facts.widths.append(doc->pages().value(i).width);
    }
    co_await doc->dispose();
    co_await pdf->dispose();
    co_return facts;
}

// Extracted text can break a sentence where the page wrapped it. Folding each stretch of
// whitespace to one space lets a sample sentence be found whole.
QString simplified(const QString& text) { return text.simplified(); }

class CreateStartTest : public orvel::testing::StorageTest {
protected:
    // The base SetUp runs first because the template service takes the storage pointer from it.
    // The fonts must be loaded before a document is laid out.
    void SetUp() override
    {
        orvel::testing::StorageTest::SetUp();
        orvel::testing::loadTemplateFonts();
        templates = std::make_unique<TemplateService>(storage.get());
    }

    // Runs the whole path from layout through PDF export to reading the file back, so the returned
    // facts describe the file and not the layout. No images are passed in, so a photo block is
    // exported without a picture.
    PdfFacts exported(const CreateDocument& document, const QString& name)
    {
        CreateLayout layout = layoutCreateDocument(document, {});
        // With the variable set, each page is also saved as an image at 1.5 pixels per point, for
        // example create-report-1.png. This comes before the export, after which the pages are no
        // longer available here.
        if (const QString dir = qEnvironmentVariable("ORVEL_SCREENSHOT_DIR"); !dir.isEmpty()) {
            for (qsizetype i = 0; i < layout.pages.size(); ++i) {
                TemplateService::toImage(layout.pages[i], 1.5).save(QStringLiteral("%1/create-%2-%3.png").arg(dir, name).arg(i + 1));
            }
        }
        const TemplatePdfResult result = runTask(templates->createFromDrawings(layout.pages, name));
        layout.pages.clear(); // handed to the export
        EXPECT_TRUE(QFileInfo::exists(result.file));
        EXPECT_EQ(QFileInfo(result.file).fileName(), name + ".pdf");
        return runTask(factsTask(result.file));
    }

    std::unique_ptr<TemplateService> templates;
};

} // namespace

// Each start must keep the paper it was given, use flowing blocks without frames and fit on one
// page. The blank start has no blocks, yet its page still shows "1 / 1", while the flyer is the
// one start without page numbers.
TEST_F(CreateStartTest, EveryStartLaysOutAndExports)
{
    const auto en = lookupAppLocalizations(Locale(QStringLiteral("en")));
    // The texts are looked up one by one anywhere on the page, so their order in the list does not
    // matter.
    struct Case {
        CreateStart start;
        TemplatePaper paper;
        int blocks;
        bool pageNumbers;
        QStringList texts;
    };
    const QList<Case> cases{
        {CreateStart::blank, TemplatePaper::usLetter, 0, true, {"1 / 1"}},
        {CreateStart::report, TemplatePaper::a4, 6, true,
         {"Quarterly report", "Prepared for the team", "Summary", "Write your text here.", "Item", "Plan", "Actual",
          "Revenue", "Costs", "1 / 1"}},
        {CreateStart::flyer, TemplatePaper::a4, 4, false, {"Big news", "Say what, when and where in a few short lines."}},
        {CreateStart::letter, TemplatePaper::usLetter, 5, true,
         {"Your name", "Your address", createToday(), "Dear name,", "Write your letter here.", "Sincerely,", "1 / 1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(toString(c.start).toStdString());
        const CreateDocument document = startingDocument(c.start, c.paper, *en);
        EXPECT_TRUE(document.name.isEmpty());
        EXPECT_EQ(document.settings.paper, c.paper);
        EXPECT_EQ(document.settings.margin, 54);
        EXPECT_EQ(document.settings.pageNumbers, c.pageNumbers);
        EXPECT_TRUE(document.stamps.isEmpty());
        EXPECT_EQ(document.minPages, 1);
        EXPECT_EQ(document.blocks.size(), c.blocks);
        for (const CreateBlock& block : document.blocks) {
            EXPECT_FALSE(block.frame.has_value());
        }
        const PdfFacts facts = exported(document, toString(c.start));
        EXPECT_EQ(facts.pages, 1);
        EXPECT_NEAR(facts.widths.value(0), templatePaperWidth(c.paper), 0.5);
        const QString text = simplified(facts.texts.value(0));
        for (const QString& expected : c.texts) {
            EXPECT_TRUE(text.contains(expected)) << expected.toStdString() << " in " << text.toStdString();
        }
    }
}

// Sample texts are compared with the German localization itself, so a reworded translation does
// not break the test.
TEST_F(CreateStartTest, SamplesFollowTheLanguageAndIdsDiffer)
{
    const auto de = lookupAppLocalizations(Locale(QStringLiteral("de")));
    const CreateDocument report = startingDocument(CreateStart::report, TemplatePaper::a4, *de);
    const auto* title = report.blocks[0].as<HeadingBlock>();
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->text, de->createSampleTitle());
    EXPECT_EQ(title->color, 0xFF2F55E8);
    // Row 0 of the table is the header, so row 1 holds the first data label.
    EXPECT_EQ(report.blocks[5].as<TableBlock>()->cells[1][0], de->createSampleRevenue());

    const CreateDocument flyer = startingDocument(CreateStart::flyer, TemplatePaper::a4, *de);
    const auto* photo = flyer.blocks[2].as<PhotoBlock>();
    ASSERT_NE(photo, nullptr);
    EXPECT_FALSE(photo->image.has_value());

    const CreateDocument again = startingDocument(CreateStart::report, TemplatePaper::a4, *de);
    // The set drops duplicates, so two reports of six blocks give 12 ids only if no id repeats,
    // neither within a document nor between two made from the same start.
    QSet<QString> ids;
    for (const CreateDocument* d : {&report, &again}) {
        for (const CreateBlock& block : d->blocks) {
            ids.insert(block.id);
        }
    }
    EXPECT_EQ(ids.size(), 12);

    const CreateDocument letter = startingDocument(CreateStart::letter, TemplatePaper::a4, *de);
    const QString date = letter.blocks[2].as<TextBlock>()->text;
    // The date keeps the ISO form, such as 2001-02-03, in a German letter too. The pattern checks
    // the form and the next line the day.
    EXPECT_TRUE(QRegularExpression("^\\d{4}-\\d{2}-\\d{2}$").match(date).hasMatch()) << date.toStdString();
    EXPECT_EQ(date, QDate::currentDate().toString(Qt::ISODate));
}

// The table is added behind the report's own blocks and has to spread over two more pages. After
// about 20 rows on the first page and 30 on the second, some 20 are left for the third. Page 1
// must already show the total of 3, which depends on all the pages that follow it.
TEST_F(CreateStartTest, AThreePageDocumentExportsItsPageNumbers)
{
    const auto en = lookupAppLocalizations(Locale(QStringLiteral("en")));
    CreateDocument document = startingDocument(CreateStart::report, TemplatePaper::a4, *en);
    TableBlock table;
    table.cells = {{"Month", "Sales"}};
    for (int i = 0; i < 70; ++i) { // rows of 24.2 pt: about 20 on the first page, 30 on the next
        table.cells.append({QStringLiteral("M%1").arg(i), QString::number(i * 3)});
    }
    document.blocks.append(CreateBlock::make(table));
    const PdfFacts facts = exported(document, "long");
    ASSERT_EQ(facts.pages, 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(simplified(facts.texts[i]).contains(QStringLiteral("%1 / 3").arg(i + 1))) << i;
        EXPECT_TRUE(simplified(facts.texts[i]).contains("Month")) << i; // the header row on every page
    }
}
