// The scan review as a user reaches it: "Import scans" asks for files, the
// pages of a scanned PDF the test made come up as cards, they are put in
// another order, one is turned and one filtered, and the saved PDF in
// "Scans" is read back with the engine.
#include "ocr_screen_fixture.h"

#include "screens/ocr/scan_review_screen.h"

#include <QFile>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>

using namespace orvel;
using namespace orvel::testing;

namespace scan_review_screen_test {
namespace {

class ScanReviewScreenTest : public OcrScreenTest {
protected:
    ScanReviewScreen* topReview()
    {
        Route* top = navigator()->top();
        return top ? qobject_cast<ScanReviewScreen*>(top->content()) : nullptr;
    }

    // A portrait page of one colour, with its number in large type.
    static QImage numberedScan(int number, QColor colour)
    {
        QImage image(600, 850, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        painter.fillRect(60, 60, 480, 300, colour);
        painter.setPen(Qt::black);
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(160);
        painter.setFont(font);
        painter.drawText(QRect(0, 420, 600, 300), Qt::AlignCenter, QString::number(number));
        return image;
    }

    bool waitIdle(ScanReviewScreen* screen, int ms = 30000)
    {
        settleWindow();
        return waitUntil([&] { return !screen->busy(); }, ms);
    }
};

TEST_F(ScanReviewScreenTest, AThreePageScanReorderedTurnedAndFilteredIsSavedInScans)
{
    selector.answer = {scannedPdf(QStringLiteral("letter-scan.pdf"),
                                  {numberedScan(1, Qt::red), numberedScan(2, Qt::green), numberedScan(3, Qt::blue)})};
    opened.push_back(openTool(navigator(), ToolId::importScans));
    ScanReviewScreen* screen = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (screen = topReview()) != nullptr && screen->isVisible(); }, 30000));
    EXPECT_EQ(selector.asked, 1);
    ASSERT_EQ(screen->pages().size(), 3);
    const QList<ImagePdfPage> imported = screen->pages();
    for (const ImagePdfPage& page : imported) {
        EXPECT_TRUE(QFileInfo(page.source).fileName().startsWith(QStringLiteral("scan-page")));
        EXPECT_TRUE(QFile::exists(page.source));
    }
    EXPECT_EQ(screen->scaffold()->findChild<QWidget*>(QStringLiteral("scanCard2")) != nullptr, true);
    EXPECT_TRUE(screen->nameField()->text().startsWith(QStringLiteral("Scan ")));
    renderThree(QStringLiteral("scan_review"));

    // The last page moved to the top with its handle, twice.
    ASSERT_TRUE(clickNamed(screen->scaffold()->findChild<QWidget*>(QStringLiteral("scanCard2")),
                           QStringLiteral("scanMoveUp")));
    ASSERT_TRUE(waitUntil([&] { return screen->pages()[1].source == imported[2].source; }, 2000));
    ASSERT_TRUE(clickNamed(screen->scaffold()->findChild<QWidget*>(QStringLiteral("scanCard1")),
                           QStringLiteral("scanMoveUp")));
    ASSERT_TRUE(waitUntil([&] { return screen->pages()[0].source == imported[2].source; }, 2000));

    // It is turned once; the second card is made grey.
    ASSERT_TRUE(clickNamed(screen->scaffold()->findChild<QWidget*>(QStringLiteral("scanCard0")),
                           QStringLiteral("scanRotate")));
    ASSERT_TRUE(waitUntil([&] { return screen->pages()[0].quarterTurns == 1 && !screen->busy(); }, 30000));
    EXPECT_NE(screen->pages()[0].file, screen->pages()[0].source);
    ASSERT_TRUE(clickNamed(screen->scaffold()->findChild<QWidget*>(QStringLiteral("scanCard1")),
                           QStringLiteral("scanFilter_grayscale")));
    ASSERT_TRUE(waitUntil([&] { return screen->pages()[1].filter == ScanFilter::grayscale && !screen->busy(); }, 30000));
    ASSERT_TRUE(waitIdle(screen));
    // The imported pictures stay as they were.
    for (const ImagePdfPage& page : imported) {
        EXPECT_TRUE(QFile::exists(page.source));
    }

    screen->nameField()->setText(QStringLiteral("Letter"));
    ASSERT_TRUE(clickNamed(screen, QStringLiteral("scanSave")));
    ASSERT_TRUE(waitUntil([&] { return !screen->busy() && screen->saved(); }, 60000));
    expectNewestJobSucceeded();
    const QString saved = *screen->saved();
    EXPECT_EQ(QFileInfo(saved).fileName(), QStringLiteral("Letter.pdf"));
    // In the library, where the user's save folder puts "Scans".
    EXPECT_TRUE(libraryFiles(QString()).contains(saved)) << saved.toStdString();
    const PdfInspection info = inspect(saved);
    ASSERT_EQ(info.pageCount, 3);
    // The turned page (the third scanned) comes first and lies on its side.
    EXPECT_GT(info.pages[0].width, info.pages[0].height);
    EXPECT_LT(info.pages[1].width, info.pages[1].height);
    EXPECT_LT(info.pages[2].width, info.pages[2].height);
    renderThree(QStringLiteral("scan_review_saved"));

    // Two per sheet takes the result away and makes two sheets.
    screen->setPerPage(2);
    EXPECT_FALSE(screen->saved().has_value());
    EXPECT_EQ(screen->pageCount(), 2);

    // Closing the review (nothing unsaved is asked about once saved again) deletes its pictures.
    ASSERT_TRUE(clickNamed(screen, QStringLiteral("scanSave")));
    ASSERT_TRUE(waitUntil([&] { return !screen->busy() && screen->saved(); }, 60000));
    EXPECT_EQ(inspect(*screen->saved()).pageCount, 2);
    const QList<ImagePdfPage> last = screen->pages();
    runTask(navigator()->maybePop());
    ASSERT_TRUE(waitUntil([&] { return topReview() == nullptr; }, 5000));
    waitUntil(
        [&] {
            return std::none_of(last.begin(), last.end(),
                                [](const ImagePdfPage& page) { return QFile::exists(page.source); });
        },
        3000);
    for (const ImagePdfPage& page : last) {
        EXPECT_FALSE(QFile::exists(page.source)) << page.source.toStdString();
        EXPECT_FALSE(QFile::exists(page.file)) << page.file.toStdString();
    }
}

TEST_F(ScanReviewScreenTest, AFilterOrAMoveKeepsTheCardsWhereTheUserScrolledThem)
{
    QList<QImage> scans;
    for (int i = 1; i <= 8; ++i) {
        scans << numberedScan(i, i % 2 ? Qt::red : Qt::blue);
    }
    selector.answer = {scannedPdf(QStringLiteral("long-scan.pdf"), scans, 50)};
    opened.push_back(openTool(navigator(), ToolId::importScans));
    ScanReviewScreen* screen = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (screen = topReview()) != nullptr && screen->isVisible(); }, 30000));
    ASSERT_EQ(screen->pages().size(), 8);
    settleWindow();
    // The scroll area that holds the cards.
    const auto cardsScroll = [&]() -> QScrollArea* {
        QWidget* card = screen->scaffold()->findChild<QWidget*>(QStringLiteral("scanCard5"));
        for (QWidget* w = card; w; w = w->parentWidget()) {
            if (auto* area = qobject_cast<QScrollArea*>(w)) {
                return area;
            }
        }
        return nullptr;
    };
    ASSERT_NE(cardsScroll(), nullptr);
    const int maximum = cardsScroll()->verticalScrollBar()->maximum();
    ASSERT_GT(maximum, 1000);
    const int at = maximum * 3 / 4;
    cardsScroll()->verticalScrollBar()->setValue(at);

    struct Step {
        const char* what;
        QString card;
        QString control;
        std::function<bool()> done;
    };
    const std::vector<Step> steps{
        {"a filter", QStringLiteral("scanCard6"), QStringLiteral("scanFilter_grayscale"),
         [&] { return screen->pages()[6].filter == ScanFilter::grayscale; }},
        {"a move", QStringLiteral("scanCard6"), QStringLiteral("scanMoveUp"),
         [&] { return screen->pages()[5].filter == ScanFilter::grayscale; }},
    };
    for (const Step& step : steps) {
        QScrollArea* before = cardsScroll();
        ASSERT_TRUE(clickNamed(screen->scaffold()->findChild<QWidget*>(step.card), step.control)) << step.what;
        ASSERT_TRUE(waitUntil([&] { return step.done() && !screen->busy() && cardsScroll() != before; }, 30000))
            << step.what;
        settleWindow();
        EXPECT_EQ(cardsScroll()->verticalScrollBar()->value(), at) << step.what;
        EXPECT_EQ(cardsScroll()->verticalScrollBar()->maximum(), maximum) << step.what;
        EXPECT_NE(screen->scaffold()->findChild<QWidget*>(QStringLiteral("scanCard7")), nullptr) << step.what;
    }
}

TEST_F(ScanReviewScreenTest, CancellingTheFileDialogOpensNothing)
{
    selector.answer = {};
    const int depth = navigator()->depth();
    opened.push_back(openTool(navigator(), ToolId::importScans));
    ASSERT_TRUE(waitUntil([&] { return selector.asked == 1; }, 5000));
    QTest::qWait(100); // nothing chosen: a moment for a wrong review
    EXPECT_EQ(navigator()->depth(), depth);
    EXPECT_EQ(topReview(), nullptr);
}

} // namespace
} // namespace scan_review_screen_test
