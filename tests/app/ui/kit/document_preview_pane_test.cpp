// The preview pane over the real PDF service and engine.
#include "ui/kit/document_preview_pane.h"

#include "kit_fixture.h"
#include "pdf_service_fixture.h"
#include "support/painted_text.h"

#include "core/formatters.h"

#include <QAccessible>
#include <QFile>
#include <QScrollArea>

#include <gtest/gtest.h>

using namespace orvel;
using orvel::testing::waitUntil;

namespace {

class DocumentPreviewPaneTest : public orvel::testing::PdfServiceTest {
protected:
    QString writePng(const QString& name)
    {
        QImage image(300, 200, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        const QString file = path(name);
        image.save(file);
        return file;
    }
    DocumentPreviewPane* show(orvel::testing::KitWindow& win, QStringList files)
    {
        return win.hold(new DocumentPreviewPane(pdf.get(), files), {900, 700});
    }
    // The strip's entries as accessibility announces them: name, selected.
    static QList<QPair<QString, bool>> entries(DocumentPreviewPane* pane)
    {
        QList<QPair<QString, bool>> list;
        QAccessibleInterface* strip = QAccessible::queryAccessibleInterface(pane->strip()->widget());
        for (int i = 0; strip && i < strip->childCount(); ++i) {
            list.append({strip->child(i)->text(QAccessible::Name), strip->child(i)->state().selected});
        }
        return list;
    }
};

} // namespace

TEST(DocumentPreviewPaneRules, MainViewPixelWidth)
{
    struct Case {
        double width, ratio;
        int pixels;
    } cases[] = {{1500, 2, 2200}, {200, 2, 480}, {600, 1, 600}, {240, 1.5, 360}};
    for (const Case& c : cases) {
        EXPECT_EQ(DocumentPreviewPane::mainPixelWidth(c.width, c.ratio), c.pixels) << c.width;
    }
}

TEST_F(DocumentPreviewPaneTest, AStripOfPagesForOnePdfNumberedAndSelectedByAccessibility)
{
    orvel::testing::KitWindow win;
    const QString one = writePdf("one.pdf", 1);
    DocumentPreviewPane* pane = show(win, {one});
    ASSERT_TRUE(waitUntil([&] { return pane->cache()->pageCountKnown(one); }, 20000));
    EXPECT_EQ(pane->stripCount(), 0);

    const QString two = writePdf("two.pdf", 2);
    pane->setFiles({two});
    ASSERT_TRUE(waitUntil([&] { return pane->stripCount() == 2; }, 20000));
    EXPECT_EQ(entries(pane), (QList<QPair<QString, bool>>{{"1", true}, {"2", false}}));
    QAccessibleInterface* strip = QAccessible::queryAccessibleInterface(pane->strip()->widget());
    strip->child(1)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(pane->currentPage(), 1);
    EXPECT_EQ(entries(pane), (QList<QPair<QString, bool>>{{"1", false}, {"2", true}}));

    // Another file starts at its first page; a page left at 5 is clamped to
    // the last page of a three-page document.
    const QString three = writePdf("three.pdf", 3);
    pane->setFiles({three});
    EXPECT_EQ(pane->currentPage(), 0);
    ASSERT_TRUE(waitUntil([&] { return pane->stripCount() == 3; }, 20000));
    pane->setCurrentPage(5);
    EXPECT_EQ(pane->currentPage(), 2);
    orvel::testing::keepScreenshot(win.window->grab().toImage(), QStringLiteral("preview-pane-pages"));
}

TEST_F(DocumentPreviewPaneTest, ReorderedFilesKeepTheCurrentOneAndImagesDecodeOffThePaint)
{
    orvel::testing::KitWindow win;
    const QString a = writePdf("a.pdf", 2), b = writePng("b.png"), c = writePdf("c.pdf", 1);
    DocumentPreviewPane* pane = show(win, {a, b, c});
    EXPECT_EQ(pane->stripCount(), 3);
    pane->selectEntry(1);
    pane->setFiles({c, b, a});
    EXPECT_EQ(pane->currentFile(), 1);
    EXPECT_EQ(pane->files().at(pane->currentFile()), b);
    EXPECT_EQ(pane->cache()->bytes(), 0); // the memo starts again
    // The image's main view comes from the pool: the first paint shows a
    // blank page and asks for it, a later one shows it.
    const QPoint centre = pane->rect().adjusted(20, 20, -20 - DocumentPreviewPane::stripWidth - 20, -20).center();
    EXPECT_TRUE(waitUntil([&] { return QColor(pane->grab().toImage().pixel(centre)) == QColor(Qt::darkCyan); }, 20000));
    orvel::testing::keepScreenshot(win.window->grab().toImage(), QStringLiteral("preview-pane-files"));
}

// A file without a preview shows its card: in every right-to-left language
// the name keeps its year in front and the size its number before its unit.
TEST_F(DocumentPreviewPaneTest, AFileCardKeepsItsNameAndSizeInOrderRightToLeft)
{
    const QString file = path("2026 notes.docx");
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(QByteArray(10035, 'x'));
    out.close();
    const QString size = formatBytes(10035);
    ASSERT_EQ(size, QStringLiteral("9.8 KB"));
    for (const char* language : {"en", "ar", "fa", "ps", "ur"}) {
        SCOPED_TRACE(language);
        orvel::testing::KitWindow win(OrvelApp::desktopLight(), QString::fromLatin1(language));
        DocumentPreviewPane* pane = show(win, {file});
        const QStringList lines = orvel::testing::paintedLines(pane);
        EXPECT_TRUE(lines.contains(QStringLiteral("2026 notes.docx"))) << lines.join(" | ").toStdString();
        EXPECT_TRUE(lines.contains(size)) << lines.join(" | ").toStdString();
        if (QString::fromLatin1(language) == u"ur") {
            orvel::testing::keepScreenshot(win.window->grab().toImage(), QStringLiteral("preview-pane-card-ur"));
        }
    }
}
