#include "editor_fixture.h"

#include "app/services/office/office_fixture.h"
#include "core/formatters.h"
#include "models/app_tool.h"
#include "screens/editors/edit_pdf_sheet.h"
#include "screens/editors/open_in_sheet.h"
#include "screens/pdf/redact_pdf_screen.h"
#include "services/jobs/job_manager.h"
#include "support/drawn_text.h"
#include "support/painted_text.h"
#include "ui/catalogue_of.h"
#include "ui/kit/kit_label.h"
#include "ui/kit/kit_paint.h"

#include <QDirIterator>
#include <QLabel>
#include <QProgressBar>
#include <QStandardPaths>

using namespace orvel;
using namespace orvel::testing;

namespace edit_pdf_sheet_test {
namespace {

bool hasOfficeSuite()
{
    return !QStandardPaths::findExecutable(QStringLiteral("soffice")).isEmpty();
}

class EditPdfSheetTest : public EditorTest {
protected:
    // The sheet for file, opened over the window as the edit bar opens it.
    EditPdfSheet* openSheet(const QString& file, bool canEdit = true)
    {
        opening = showEditAsPdfSheet(QPointer<QWidget>(navigator()), file, canEdit);
        return waitForTop<EditPdfSheet>();
    }

    // Every PDF anywhere under the library root.
    QStringList libraryPdfs() const
    {
        QStringList found;
        QDirIterator it(services->storage()->libraryRoot(), {QStringLiteral("*.pdf")}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            found << it.next();
        }
        return found;
    }

    // The sheet's conversion job, the latest one (the list starts with it).
    std::shared_ptr<const Job> convertJob() const
    {
        for (const auto& job : services->jobs()->jobs()) {
            if (job->title == QStringLiteral("Convert to PDF")) {
                return job;
            }
        }
        return nullptr;
    }

    bool jobsAtRest() const
    {
        JobManager* jobs = services->jobs();
        return jobs->activeCount() == 0 && jobs->runningCount() == 0 && jobs->windingDownCount() == 0;
    }

    // The sheet's children of that name that show.
    template <typename W = QWidget>
    static bool shows(EditPdfSheet* sheet, const QString& name)
    {
        W* found = sheet->findChild<W*>(name);
        return found && found->isVisibleTo(sheet);
    }
};

} // namespace

// However the sheet closes while it converts, the job ends cancelled and the
// PDF it was making is not left in the library.
TEST_F(EditPdfSheetTest, ClosingTheSheetWhileItConvertsCancelsTheJobAndLeavesNoPdf)
{
    if (!hasOfficeSuite()) {
        GTEST_SKIP() << "LibreOffice is not installed";
    }
    enum class Close { scrim, cancelButton, otherApp };
    const struct {
        Close how;
        const char* name;
    } cases[] = {{Close::scrim, "scrim"}, {Close::cancelButton, "cancel"}, {Close::otherApp, "other-app"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file =
            libraryFile(QStringLiteral("Letter-%1.docx").arg(QLatin1String(c.name)), docx("Dear reader"));
        EditPdfSheet* sheet = openSheet(file);
        ASSERT_NE(sheet, nullptr);
        ASSERT_TRUE(waitUntil([&] { return convertJob() && convertJob()->isActive(); }, 10000));
        EXPECT_EQ(sheet->state(), EditPdfSheet::State::converting);
        EXPECT_TRUE(shows<QProgressBar>(sheet, QStringLiteral("edit-pdf-progress")));
        // The tools wait for the PDF.
        EXPECT_FALSE(shows(sheet, QStringLiteral("edit-pdf-tiles")));
        EXPECT_FALSE(shows(sheet, QStringLiteral("edit-pdf-what-next")));
        if (c.how == Close::scrim) {
            keepScreenshot(scope.get(), QStringLiteral("edit_pdf_sheet_converting_light"));
        }
        const auto job = convertJob();
        EXPECT_EQ(job->subtitle.value_or(QString()), QFileInfo(file).fileName());
        EXPECT_EQ(job->inputCount, 1);
        EXPECT_EQ(job->inputBytes, QFileInfo(file).size());
        switch (c.how) {
        case Close::scrim:
            navigator()->remove(navigator()->top());
            break;
        case Close::cancelButton:
            click(control(QStringLiteral("edit-pdf-cancel")));
            break;
        case Close::otherApp:
            click(control(QStringLiteral("edit-pdf-other")));
            ASSERT_NE(waitForTop<OpenInSheet>(), nullptr);
            navigator()->pop();
            break;
        }
        EXPECT_TRUE(waitUntil([&] { return !topContent<EditPdfSheet>(); }, 5000));
        ASSERT_TRUE(waitUntil([&] { return jobsAtRest(); }, 180000));
        EXPECT_EQ(services->jobs()->job(job->id)->status, JobStatus::cancelled);
        EXPECT_TRUE(libraryPdfs().isEmpty()) << libraryPdfs().join(u' ').toStdString();
        settleWindow();
    }
}

// A failed conversion offers "Try again"; the second try makes the PDF, and
// the sheet names it, gives its page count and size, and offers the tools.
TEST_F(EditPdfSheetTest, AFailedConversionTriesAgainAndTheReadyPdfLeadsToItsTools)
{
    // An empty text is refused by the text-to-PDF writer.
    const QString file = libraryFile(QStringLiteral("notes.txt"), QByteArray());
    EditPdfSheet* sheet = openSheet(file, true);
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(waitUntil([&] { return sheet->state() == EditPdfSheet::State::failed; }, 20000));
    EXPECT_TRUE(shows(sheet, QStringLiteral("edit-pdf-failed")));
    EXPECT_FALSE(shows(sheet, QStringLiteral("edit-pdf-converting")));
    EXPECT_FALSE(shows(sheet, QStringLiteral("edit-pdf-tiles")));
    EXPECT_TRUE(paintsText(sheet, QStringLiteral("Could not make a PDF from this file.")));
    keepScreenshot(scope.get(), QStringLiteral("edit_pdf_sheet_failed_light"));
    QFile text(file);
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("Dear reader,\nthanks.\n");
    text.close();
    click(control(QStringLiteral("edit-pdf-retry")));
    ASSERT_TRUE(waitUntil([&] { return sheet->state() == EditPdfSheet::State::ready; }, 30000));
    settleWindow();
    // The sheet grew with its content, up to the sheets' share of the window.
    EXPECT_GE(sheet->height(), std::min(sheet->heightForWidth(sheet->width()), int(navigator()->height() * 0.7)) - 1);
    const QString pdf = sheet->pdf();
    EXPECT_EQ(QFileInfo(pdf).fileName(), QStringLiteral("notes.pdf"));
    EXPECT_TRUE(QFileInfo::exists(pdf));
    EXPECT_EQ(convertJob()->status, JobStatus::done);
    EXPECT_EQ(convertJob()->inputBytes, QFileInfo(file).size());
    const QString facts = catalogueOf(sheet)->editPdfFacts(1, formatBytes(QFileInfo(pdf).size()));
    EXPECT_EQ(sheet->facts().value_or(QString()), facts);
    EXPECT_TRUE(control<QLabel>(QStringLiteral("edit-pdf-status"))->text().contains(QStringLiteral("notes.pdf")));
    EXPECT_FALSE(shows(sheet, QStringLiteral("edit-pdf-failed")));
    EXPECT_TRUE(shows(sheet, QStringLiteral("edit-pdf-what-next")));
    // The tiles the platform offers, in their order.
    QStringList expected;
    for (ToolId tool : EditPdfSheet::tools()) {
        if (isToolAvailable(tool)) {
            expected << QStringLiteral("tile-") + toString(tool);
        }
    }
    QStringList tiles;
    for (QAbstractButton* tile :
         sheet->findChild<QWidget*>(QStringLiteral("edit-pdf-tiles"))->findChildren<QAbstractButton*>()) {
        if (tile->isVisibleTo(sheet)) {
            tiles << tile->objectName();
        }
    }
    EXPECT_EQ(tiles, expected);
    EXPECT_EQ(sheet->tile(ToolId::annotatePdf)->accessibleName(), QStringLiteral("Highlight & draw"));
    // Three tiles a row on this window: the fourth starts the second row.
    EXPECT_EQ(sheet->tile(ToolId::redactPdf)->x(), sheet->tile(ToolId::signPdf)->x());
    EXPECT_GT(sheet->tile(ToolId::redactPdf)->y(), sheet->tile(ToolId::signPdf)->y());
    click(sheet->tile(ToolId::redactPdf));
    ASSERT_TRUE(waitUntil([&] { return topName() == QStringLiteral("/tool/redactPdf"); }, 10000))
        << topName().toStdString();
    // The PDF is a library file of its own and stays.
    EXPECT_TRUE(QFileInfo::exists(pdf));
    // The redaction screen's opening runs out before the services go: a job
    // still running then is never finished, and what awaits it never ends.
    const auto opened = [&] {
        QWidget* top = navigator()->top() ? navigator()->top()->content() : nullptr;
        auto* redact = qobject_cast<RedactPdfScreen*>(top);
        redact = redact ? redact : (top ? top->findChild<RedactPdfScreen*>() : nullptr);
        return redact && redact->inspection().has_value() && jobsAtRest();
    };
    EXPECT_TRUE(waitUntil(opened, 30000));
}

// The sheet ready and the open-in sheet it leads to, light, dark and in
// Arabic: the facts line and the tiles show, the check is drawn in the
// success colour, and no text of the open-in sheet is cut.
TEST_F(EditPdfSheetTest, TheSheetsInLightDarkAndArabic)
{
    const QString file = libraryFile(QStringLiteral("Report.md"), "# Report\n\nThe numbers are in.\n");
    EditPdfSheet* sheet = openSheet(file, true);
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(waitUntil([&] { return sheet->state() == EditPdfSheet::State::ready; }, 30000));
    const auto checkIsGreen = [&](const QImage& shot) {
        SheetGlyph* check = nullptr;
        for (SheetGlyph* glyph : sheet->findChildren<SheetGlyph*>()) {
            if (glyph->icon() == KitIcon::checkCircle && glyph->isVisibleTo(sheet)) {
                check = glyph;
            }
        }
        ASSERT_NE(check, nullptr);
        const QRect area(check->mapTo(scope.get(), QPoint()), check->size());
        const QColor success = kit::colorsFor(sheet).success;
        bool found = false;
        const QImage rgb = shot.convertToFormat(QImage::Format_RGB32);
        for (int y = area.top(); y <= area.bottom() && !found; ++y) {
            for (int x = area.left(); x <= area.right() && !found; ++x) {
                const QColor seen(rgb.pixel(x, y));
                found = std::abs(seen.red() - success.red()) < 24 && std::abs(seen.green() - success.green()) < 24
                    && std::abs(seen.blue() - success.blue()) < 24;
            }
        }
        EXPECT_TRUE(found) << "no check drawn in the success colour";
    };
    checkIsGreen(keepScreenshot(scope.get(), QStringLiteral("edit_pdf_sheet_ready_light")));
    renderShots(QStringLiteral("edit_pdf_sheet_ready"));
    const QStringList painted = paintedLines(sheet);
    const QString lines = painted.join(QLatin1Char('|'));
    EXPECT_TRUE(painted.contains(QStringLiteral("What do you want to do?"))) << lines.toStdString();
    EXPECT_TRUE(painted.contains(*sheet->facts())) << lines.toStdString();
    // The grid may reach below the fold of a short window; its tiles paint their labels.
    const QString tileLines = paintedLines(sheet->findChild<QWidget*>(QStringLiteral("edit-pdf-tiles"))).join(u'|');
    for (const char* label : {"Sign", "Fill form", "Highlight & draw", "Redact", "Add image"}) {
        EXPECT_TRUE(tileLines.contains(QString::fromUtf8(label))) << label << " in " << tileLines.toStdString();
    }

    click(control(QStringLiteral("edit-pdf-other")));
    OpenInSheet* openIn = waitForTop<OpenInSheet>();
    ASSERT_NE(openIn, nullptr);
    renderShots(QStringLiteral("open_in_sheet"));
    const auto nothingCut = [](QWidget* sheetShown) {
        for (KitLabel* label : sheetShown->findChildren<KitLabel*>()) {
            if (label->isVisibleTo(sheetShown)) {
                EXPECT_FALSE(label->isCut()) << label->text().toStdString();
            }
        }
    };
    nothingCut(openIn);
    const QStringList openInLines = paintedLines(openIn);
    for (const char* text : {"Save to Google Drive / cloud", "Reload when I come back", "Shows the edited version here",
                             "Share a copy", "Save to Files", "Choose an app"}) {
        EXPECT_TRUE(openInLines.contains(QString::fromUtf8(text)))
            << text << " in " << openInLines.join(QLatin1Char('|')).toStdString();
    }

    setLanguage(QStringLiteral("ar"));
    EXPECT_EQ(openIn->layoutDirection(), Qt::RightToLeft);
    const QString arabicTitle = catalogueOf(openIn)->editOpenInTitle();
    EXPECT_NE(arabicTitle, QStringLiteral("Open in another app"));
    EXPECT_EQ(topContent<OpenInSheet>(), openIn);
    EXPECT_TRUE(paintedLines(openIn).contains(drawnText(arabicTitle, LineDirection::rightToLeft)))
        << paintedLines(openIn).join(u'|').toStdString();
    nothingCut(openIn);
    keepScreenshot(scope.get(), QStringLiteral("open_in_sheet_arabic"));
    navigator()->pop();
    settleWindow();
    sheet = openSheet(file, true);
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(waitUntil([&] { return sheet->state() == EditPdfSheet::State::ready; }, 30000));
    EXPECT_TRUE(
        paintedLines(sheet).contains(drawnText(catalogueOf(sheet)->editPdfWhatNext(), LineDirection::rightToLeft)))
        << paintedLines(sheet).join(u'|').toStdString();
    checkIsGreen(keepScreenshot(scope.get(), QStringLiteral("edit_pdf_sheet_ready_arabic")));
    setLanguage(QStringLiteral("en"));
}

} // namespace edit_pdf_sheet_test
