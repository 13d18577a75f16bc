// The scan review as a user reaches it: "Import scans" asks for files, the
// pages of a scanned PDF the test made come up as cards, they are put in
// another order, one is turned and one filtered, and the saved PDF in
// "Scans" is read back with the engine.
#include "ocr_screen_fixture.h"

#include "core/current_l10n.h"
#include "screens/ocr/scan_drag_handle.h"
#include "screens/ocr/scan_review_screen.h"
#include "ui/kit/job_progress_panel.h"
#include "ui/kit/labeled_slider.h"

#include <QFile>
#include <QMenu>
#include <QPainter>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QToolButton>

using namespace orvel;
using namespace orvel::testing;

namespace scan_review_screen_test {
namespace {

// Helpers for driving the review. Cards are looked up by their place in the list and pages by
// their source picture, so a test can tell a page that moved from a card that was merely built
// again.
class ScanReviewScreenTest : public OcrScreenTest {
protected:
    // Null while there is no route or another screen lies on top, so it can be polled both for the
    // review to open and for it to close.
    ScanReviewScreen* topReview()
    {
        Route* top = navigator()->top();
        return top ? qobject_cast<ScanReviewScreen*>(top->content()) : nullptr;
    }

    // A portrait page of one colour, with its number in large type.
    static QImage numberedScan(int number, QColor colour)
    {
        // Taller than wide, so that a quarter turn shows in the saved page's measurements.
        QImage image(600, 850, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        painter.fillRect(60, 60, 480, 300, colour);
        painter.setPen(Qt::black);
        QFont font(QStringLiteral("DejaVu Sans"));
        // Set in pixels, so the digit has the same size in the picture whatever the resolution of
        // the display.
        font.setPixelSize(160);
        painter.setFont(font);
        painter.drawText(QRect(0, 420, 600, 300), Qt::AlignCenter, QString::number(number));
        return image;
    }

    // Events are settled first, so that work just asked for has a chance to start; asked too
    // early, the screen could still look idle. False means the time ran out.
    bool waitIdle(ScanReviewScreen* screen, int ms = 30000)
    {
        settleWindow();
        return waitUntil([&] { return !screen->busy(); }, ms);
    }

    // Opens the tool with the given files as the file dialog's answer and returns the review once
    // it is visible. It uses EXPECT because ASSERT can't be used in a function that returns a
    // value, so after a failure the result is null and the callers must check it.
    ScanReviewScreen* openReview(const QStringList& files)
    {
        selector.answer = files;
        opened.push_back(openTool(navigator(), ToolId::importScans));
        ScanReviewScreen* screen = nullptr;
        EXPECT_TRUE(waitUntil([&] { return (screen = topReview()) != nullptr && screen->isVisible(); }, 30000));
        settleWindow();
        return screen;
    }

    // Index is the place in the list now, not the page: after a move the same index gives another
    // page. Changes replace cards, so look one up again rather than keeping its pointer. Null when
    // there is no such card.
    static QWidget* card(ScanReviewScreen* screen, int index)
    {
        return screen->scaffold()->findChild<QWidget*>(QStringLiteral("scanCard%1").arg(index));
    }

    // Takes card from by its handle and lets go over card onto, past its
    // middle as seen from where the card comes from, moving the pointer as a hand does.
    static bool dragCard(ScanReviewScreen* screen, int from, int onto)
    {
        QWidget* source = card(screen, from);
        QWidget* target = card(screen, onto);
        auto* handle = source ? source->findChild<ScanDragHandle*>(QStringLiteral("scanDragHandle")) : nullptr;
        // A missing card, a missing handle or a disabled one ends here, before any event is sent.
        if (!handle || !target || !handle->isEnabled()) {
            return false;
        }
        const QPoint start = handle->mapToGlobal(handle->rect().center());
        // Going up, the pointer stops a quarter down the target; going down, three quarters down.
        // For a card 200 high that is 50 or 150, in both cases beyond the middle at 100 from the
        // side the pointer comes from.
        const QPoint end = target->mapToGlobal(
            QPoint(target->width() / 2, onto < from ? target->height() / 4 : target->height() * 3 / 4));
        // The local position is worked out again from the global one for each event, so it stays
        // right if the handle moves during the drag.
        const auto send = [&](QEvent::Type type, QPoint global, Qt::MouseButtons buttons) {
            QMouseEvent event(type, QPointF(handle->mapFromGlobal(global)), QPointF(global), Qt::LeftButton, buttons,
                              Qt::NoModifier);
            QApplication::sendEvent(handle, &event);
        };
        send(QEvent::MouseButtonPress, start, Qt::LeftButton);
        // Ten even steps: for a way of 300 the pointer moves 30 at a time, and step 10 lands
        // exactly on the end point, since the multiplication comes before the division.
        for (int step = 1; step <= 10; ++step) {
            send(QEvent::MouseMove, start + (end - start) * step / 10, Qt::LeftButton);
        }
        // Has to be read before the release, which ends the drag. The result says that a drag was
        // under way, not that the order changed; callers check the pages for that.
        const bool dragging = handle->dragging();
        send(QEvent::MouseButtonRelease, end, Qt::NoButton);
        settleWindow();
        return dragging;
    }

    // A portrait page whose left half is dark grey and right half light grey.
    static QImage twoGreys()
    {
        // The greys are 96 and 160, a difference of 64, and both have room to become lighter or
        // darker. The limits in the brightness and contrast test are counted from these values.
        QImage image(600, 850, QImage::Format_RGB32);
        image.fill(QColor(160, 160, 160));
        QPainter painter(&image);
        painter.fillRect(0, 0, 300, 850, QColor(96, 96, 96));
        return image;
    }
};

// Follows one document from import to clean-up. Pages are recognised by their source throughout,
// as their places, turns and rendered files change on the way.
TEST_F(ScanReviewScreenTest, AThreePageScanReorderedTurnedAndFilteredIsSavedInScans)
{
    // The answer has to be set before the tool is opened, because opening it asks for the files.
    selector.answer = {scannedPdf(QStringLiteral("letter-scan.pdf"),
                                  {numberedScan(1, Qt::red), numberedScan(2, Qt::green), numberedScan(3, Qt::blue)})};
    opened.push_back(openTool(navigator(), ToolId::importScans));
    ScanReviewScreen* screen = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (screen = topReview()) != nullptr && screen->isVisible(); }, 30000));
    EXPECT_EQ(selector.asked, 1);
    ASSERT_EQ(screen->pages().size(), 3);
    // A copy of the list in its imported order. The later checks compare against it, so it must
    // not follow the moves.
    const QList<ImagePdfPage> imported = screen->pages();
    for (const ImagePdfPage& page : imported) {
        // The source is a picture the import made of each page, not the PDF the user chose.
        EXPECT_TRUE(QFileInfo(page.source).fileName().startsWith(QStringLiteral("scan-page")));
        EXPECT_TRUE(QFile::exists(page.source));
    }
    EXPECT_EQ(screen->scaffold()->findChild<QWidget*>(QStringLiteral("scanCard2")) != nullptr, true);
    EXPECT_TRUE(screen->nameField()->text().startsWith(QStringLiteral("Scan ")));
    renderThree(QStringLiteral("scan_review"));

    // The header names what imported files become; the title bar filters them all.
    const QString painted = paintedLines(screen).join(QLatin1Char('|'));
    EXPECT_TRUE(painted.contains(QStringLiteral("Combine scanned images"))) << painted.toStdString();
    EXPECT_FALSE(painted.contains(QStringLiteral("Camera scan"))) << painted.toStdString();
    auto* filterAll = screen->scaffold()->findChild<QToolButton*>(QStringLiteral("scanFilterAll"));
    ASSERT_NE(filterAll, nullptr);
    EXPECT_EQ(filterAll->toolTip(), QStringLiteral("Filter all pages"));
    // Both positions are taken relative to the screen, as the button and the card have different
    // parents and their own coordinates could not be compared.
    EXPECT_LT(filterAll->mapTo(screen, QPoint(0, 0)).y(), card(screen, 0)->mapTo(screen, QPoint(0, 0)).y());
    EXPECT_NE(filterAll->menu()->findChild<QAction*>(QStringLiteral("scanAllPages_grayscale")), nullptr);

    // The last page dragged by its handle to the top; then, with the
    // keyboard on its handle, down one place and back up again.
    EXPECT_EQ(card(screen, 2)->findChild<ScanDragHandle*>()->toolTip(), QStringLiteral("Drag to reorder page"));
    // Taking the scanned numbers, the order goes from 1, 2, 3 to 3, 1, 2: the dragged page comes
    // first and the others move down one.
    ASSERT_TRUE(dragCard(screen, 2, 0));
    ASSERT_TRUE(waitUntil([&] { return screen->pages()[0].source == imported[2].source; }, 2000));
    EXPECT_EQ(screen->pages()[1].source, imported[0].source);
    EXPECT_EQ(screen->pages()[2].source, imported[1].source);
    auto* handle = card(screen, 0)->findChild<ScanDragHandle*>();
    handle->setFocus();
    // Down exchanges the first two cards, which gives 1, 3, 2; the Up further on restores 3, 1, 2.
    QTest::keyClick(handle, Qt::Key_Down);
    ASSERT_TRUE(waitUntil([&] { return screen->pages()[1].source == imported[2].source; }, 2000));
    // The keyboard stays with the card it moves.
    settleWindow();
    // The window is asked who has the focus, rather than using the old handle, because the move
    // may have replaced the cards. The next key goes to whatever was found, just as a user's
    // would.
    QWidget* focused = card(screen, 1)->window()->focusWidget();
    ASSERT_NE(focused, nullptr);
    EXPECT_TRUE(card(screen, 1)->isAncestorOf(focused));
    QTest::keyClick(focused, Qt::Key_Up);
    ASSERT_TRUE(waitUntil([&] { return screen->pages()[0].source == imported[2].source; }, 2000));

    // It is turned once; the second card is made grey.
    ASSERT_TRUE(clickNamed(screen->scaffold()->findChild<QWidget*>(QStringLiteral("scanCard0")),
                           QStringLiteral("scanRotate")));
    // Both conditions are needed: the turn is noted on the page, and the picture is finished once
    // the screen is no longer busy.
    ASSERT_TRUE(waitUntil([&] { return screen->pages()[0].quarterTurns == 1 && !screen->busy(); }, 30000));
    // The file is the picture with the changes applied and the source the one imported; they part
    // as soon as a page is changed.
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
    // Stops here on a wrong count, since the pages are read by index below.
    ASSERT_EQ(info.pageCount, 3);
    // The turned page (the third scanned) comes first and lies on its side.
    EXPECT_GT(info.pages[0].width, info.pages[0].height);
    // The other two were not turned and keep the upright shape of 600 by 850; the grey filter on
    // the second must not affect that.
    EXPECT_LT(info.pages[1].width, info.pages[1].height);
    EXPECT_LT(info.pages[2].width, info.pages[2].height);
    renderThree(QStringLiteral("scan_review_saved"));
    // The done card names the folder the PDF went to, the main folder the
    // save chip showed, and no other.
    const QString done = paintedLines(screen).join(QLatin1Char('|'));
    EXPECT_TRUE(done.contains(QStringLiteral("Saving to: Main folder"))) << done.toStdString();
    EXPECT_TRUE(done.contains(QStringLiteral("Saved in Files"))) << done.toStdString();
    EXPECT_FALSE(done.contains(QStringLiteral("Scans"))) << done.toStdString();

    // Two per sheet takes the result away and makes two sheets.
    screen->setPerPage(2);
    // A saved file no longer matches the review once the layout changes, so the result is dropped
    // and the document counts as unsaved again.
    EXPECT_FALSE(screen->saved().has_value());
    // Three pages at two a sheet need two sheets, the second of them half filled.
    EXPECT_EQ(screen->pageCount(), 2);

    // Closing the review (nothing unsaved is asked about once saved again) deletes its pictures.
    ASSERT_TRUE(clickNamed(screen, QStringLiteral("scanSave")));
    ASSERT_TRUE(waitUntil([&] { return !screen->busy() && screen->saved(); }, 60000));
    EXPECT_EQ(inspect(*screen->saved()).pageCount, 2);
    // Copied before closing, because the screen that owns the list goes away with the review.
    const QList<ImagePdfPage> last = screen->pages();
    runTask(navigator()->maybePop());
    ASSERT_TRUE(waitUntil([&] { return topReview() == nullptr; }, 5000));
    // The pictures may be deleted a little after the review has closed. The outcome of the wait is
    // not used; the loop below names whichever file is still there.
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

// Each change builds the cards anew, which could easily throw the list back to the top. The test
// scrolls down, makes five kinds of change one after another, and expects the same scroll position
// after each, in both layouts.
TEST_F(ScanReviewScreenTest, AFilterOrAMoveKeepsTheCardsWhereTheUserScrolledThem)
{
    QList<QImage> scans;
    for (int i = 1; i <= 8; ++i) {
        scans << numberedScan(i, i % 2 ? Qt::red : Qt::blue);
    }
    const QString pdf = scannedPdf(QStringLiteral("long-scan.pdf"), scans, 50);
    // The wide layout's pane and the narrow layout's one column.
    for (const QSize window : {QSize(1100, 760), QSize(600, 760)}) {
        scope->resize(window);
        settleWindow();
        ScanReviewScreen* screen = openReview({pdf});
        ASSERT_NE(screen, nullptr);
        ASSERT_EQ(screen->pages().size(), 8);
        // The scroll area that holds the cards.
        const auto cardsScroll = [&]() -> QScrollArea* {
            // Climbs from a card to the nearest scroll area around it, which works for both
            // layouts. It is called afresh each time, as a pointer kept from before a change may
            // belong to a replaced area.
            for (QWidget* w = card(screen, 5); w; w = w->parentWidget()) {
                if (auto* area = qobject_cast<QScrollArea*>(w)) {
                    return area;
                }
            }
            return nullptr;
        };
        ASSERT_NE(cardsScroll(), nullptr) << window.width();
        const int maximum = cardsScroll()->verticalScrollBar()->maximum();
        // With too little to scroll, staying in place would prove nothing, so a long way is
        // demanded first.
        ASSERT_GT(maximum, 1000) << window.width();
        // Three quarters down: with a maximum of 4000 the bar is set to 3000, clear of both ends,
        // where a clamped value could pass for a kept one.
        const int at = maximum * 3 / 4;
        cardsScroll()->verticalScrollBar()->setValue(at);

        // One change: act carries it out and says whether it could, done tells when the pages show
        // it. sameHeight is false where the change is meant to make the list longer.
        struct Step {
            const char* what;
            std::function<bool()> act;
            std::function<bool()> done;
            bool sameHeight = true;
        };
        // Null as long as the card has no open Adjust panel. The steps call it again each time,
        // because a rendering may replace the card and its slider.
        const auto slider = [&](int index) {
            auto* row = card(screen, index)->findChild<LabeledSlider*>(QStringLiteral("scanBrightness"));
            return row ? row->slider() : nullptr;
        };
        // The steps build on each other and must keep their order. The page made grey at place 6
        // is moved to 5 by the keyboard and to 4 by the drag, and its grey filter is how it is
        // recognised there; Adjust and the brightness then work on it at 4.
        const std::vector<Step> steps{
            {"a filter", [&] { return clickNamed(card(screen, 6), QStringLiteral("scanFilter_grayscale")); },
             [&] { return screen->pages()[6].filter == ScanFilter::grayscale; }},
            {"a move with the keyboard",
             [&] {
                 auto* handle = card(screen, 6)->findChild<ScanDragHandle*>();
                 handle->setFocus();
                 QTest::keyClick(handle, Qt::Key_Up);
                 return true;
             },
             [&] { return screen->pages()[5].filter == ScanFilter::grayscale; }},
            {"a drag", [&] { return dragCard(screen, 5, 4); },
             [&] { return screen->pages()[4].filter == ScanFilter::grayscale; }},
            {"opening Adjust", [&] { return clickNamed(card(screen, 4), QStringLiteral("scanAdjust")); },
             // Once the panel has grown to its height.
             [&] { return screen->pages()[4].adjustOpen && !card(screen, 4)->findChild<QPropertyAnimation*>(); },
             false},
            {"a brightness set with the keyboard",
             [&] {
                 QSlider* brightness = slider(4);
                 if (!brightness) {
                     return false;
                 }
                 brightness->setFocus();
                 QTest::keyClick(brightness, Qt::Key_Right);
                 return true;
             },
             [&] {
                 // The slider has to be back and enabled as well, so the position is measured
                 // after the card has come to rest.
                 const ImagePdfPage& page = screen->pages()[4];
                 return page.brightness > 0 && page.file != page.source && slider(4) && slider(4)->isEnabled();
             }},
        };
        // The height to compare with; it starts as that of the untouched list.
        int height = maximum;
        for (const Step& step : steps) {
            QScrollArea* before = cardsScroll();
            ASSERT_TRUE(step.act()) << step.what << " at " << window.width();
            // Waiting for a different scroll area makes sure the new cards are measured; the old
            // area would still show the right position without proving anything.
            ASSERT_TRUE(waitUntil([&] { return step.done() && !screen->busy() && cardsScroll() != before; }, 30000))
                << step.what << " at " << window.width();
            settleWindow();
            EXPECT_EQ(cardsScroll()->verticalScrollBar()->value(), at) << step.what << " at " << window.width();
            if (step.sameHeight) {
                EXPECT_EQ(cardsScroll()->verticalScrollBar()->maximum(), height)
                    << step.what << " at " << window.width();
            }
            // Carried over from step to step, so that after Adjust has made the list longer the
            // brightness step is compared with the longer list.
            height = cardsScroll()->verticalScrollBar()->maximum();
            EXPECT_NE(card(screen, 7), nullptr) << step.what;
        }
        closeRoutes();
        // The next width opens a review of its own, and topReview must not find this one then.
        ASSERT_TRUE(waitUntil([&] { return topReview() == nullptr; }, 5000)) << window.width();
    }
}

// Goes all the way to the pixels of the saved PDF, because a value that is stored but never
// rendered would look right on the screen's own page data.
TEST_F(ScanReviewScreenTest, BrightnessAndContrastSetWithoutADragReachTheSavedPdf)
{
    // The keyboard and the wheel have no letting go of the slider; the page
    // is rendered when the value rests all the same.
    struct Case {
        // One way of moving one slider, with the test its two greys must pass in the saved page.
        const char* what;
        QString slider;
        std::function<void(QSlider*)> move;
        std::function<bool(int dark, int light)> changed;
    };
    // Each limit lies 12 beyond the untouched picture, so small differences from compressing and
    // rendering can't pass for a change. Brightness must lift both halves, above 108 and above
    // 172; contrast must widen their distance of 64 to more than 76.
    const Case cases[] = {
        {"the keyboard on brightness", QStringLiteral("scanBrightness"),
         [](QSlider* slider) {
             slider->setFocus();
             for (int i = 0; i < 4; ++i) {
                 QTest::keyClick(slider, Qt::Key_Right);
             }
         },
         [](int dark, int light) { return dark > 96 + 12 && light > 160 + 12; }},
        {"the wheel on contrast", QStringLiteral("scanContrast"),
         [](QSlider* slider) {
             // A slider takes the wheel once it has the focus (a click or Tab).
             slider->setFocus();
             // An angle of 120 is one notch of an ordinary wheel in Qt, so this turns it up by
             // two.
             for (int i = 0; i < 2; ++i) {
                 const QPointF at(slider->width() / 2.0, slider->height() / 2.0);
                 QWheelEvent wheel(at, slider->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                                   Qt::NoScrollPhase, false);
                 QApplication::sendEvent(slider, &wheel);
             }
         },
         [](int dark, int light) { return light - dark > 64 + 12; }},
    };
    for (const Case& c : cases) {
        ScanReviewScreen* screen = openReview({picture(QStringLiteral("greys.png"), twoGreys())});
        ASSERT_NE(screen, nullptr) << c.what;
        ASSERT_TRUE(clickNamed(card(screen, 0), QStringLiteral("scanAdjust"))) << c.what;
        ASSERT_TRUE(waitUntil([&] { return screen->pages()[0].adjustOpen; }, 2000)) << c.what;
        auto* slider = card(screen, 0)->findChild<LabeledSlider*>(c.slider);
        ASSERT_NE(slider, nullptr) << c.what;
        c.move(slider->slider());
        // No turn and no filter is set on this page, so a file that differs from the source can
        // come only from the slider.
        ASSERT_TRUE(
            waitUntil([&] { return !screen->busy() && screen->pages()[0].file != screen->pages()[0].source; }, 20000))
            << c.what << " was never rendered";
        expectNewestJobSucceeded();
        EXPECT_TRUE(screen->pages()[0].brightness != 0 || screen->pages()[0].contrast != 0) << c.what;
        // The keyboard still holds the slider it moved.
        if (c.slider == QStringLiteral("scanBrightness")) {
            // Focus is checked after things have settled, and against a slider looked up again,
            // since the rendering may have put a new one in place of the one that was moved.
            settleWindow();
            QWidget* focused = card(screen, 0)->window()->focusWidget();
            ASSERT_NE(focused, nullptr);
            EXPECT_EQ(focused, card(screen, 0)->findChild<LabeledSlider*>(c.slider)->slider());
        }

        ASSERT_TRUE(clickNamed(screen, QStringLiteral("scanSave"))) << c.what;
        ASSERT_TRUE(waitUntil([&] { return !screen->busy() && screen->saved(); }, 60000)) << c.what;
        // Page numbers start at 0 here, so this renders the one page of the saved file.
        const std::optional<QByteArray> png = runTask(services->pdf()->renderPage(*screen->saved(), 0, 300));
        ASSERT_TRUE(png) << c.what;
        const QImage page = QImage::fromData(*png);
        // Samples are taken at a quarter and at three quarters of the width, the middle of each
        // grey half and well away from the edge between them. Using fractions keeps this right at
        // whatever size the page is rendered.
        const int dark = qGray(page.pixel(page.width() / 4, page.height() / 2));
        const int light = qGray(page.pixel(page.width() * 3 / 4, page.height() / 2));
        EXPECT_TRUE(c.changed(dark, light)) << c.what << ": " << dark << " and " << light;
        // The document has just been saved, so leaving is not held up by a question about unsaved
        // changes.
        runTask(navigator()->maybePop());
        ASSERT_TRUE(waitUntil([&] { return topReview() == nullptr; }, 5000)) << c.what;
    }
}

// Adjust opens its panel by growing it and closes it by shrinking it, over
// 180 ms each way; the turn button is named "Rotate" by the image editing words.
TEST_F(ScanReviewScreenTest, TheAdjustPanelGrowsOpenAndShrinksShutAndTheTurnButtonSaysRotate)
{
    ScanReviewScreen* screen = openReview({picture(QStringLiteral("greys.png"), twoGreys())});
    ASSERT_NE(screen, nullptr);
    auto* rotate = card(screen, 0)->findChild<QWidget*>(QStringLiteral("scanRotate"));
    ASSERT_NE(rotate, nullptr);
    // Compared with the translated text itself, so the test follows the wording if that is
    // changed.
    EXPECT_EQ(rotate->toolTip(), currentL10n()->imgEditRotate());
    EXPECT_EQ(card(screen, 0)->findChild<QWidget*>(QStringLiteral("scanAdjustPanel")), nullptr);
    // The second round needs the first: the same button closes the panel that was opened before.
    for (const bool opening : {true, false}) {
        SCOPED_TRACE(opening ? "opening" : "closing");
        ASSERT_TRUE(clickNamed(card(screen, 0), QStringLiteral("scanAdjust")));
        ASSERT_TRUE(waitUntil([&] { return screen->pages()[0].adjustOpen == opening; }, 2000));
        QWidget* panel = nullptr;
        QPropertyAnimation* animation = nullptr;
        // Panel and animation are looked up together on every try, because the card may be built
        // again when Adjust is pressed and the panel appears with it.
        ASSERT_TRUE(waitUntil(
            [&] {
                panel = card(screen, 0)->findChild<QWidget*>(QStringLiteral("scanAdjustPanel"));
                animation = panel ? panel->findChild<QPropertyAnimation*>(QStringLiteral("adjustAnimation")) : nullptr;
                return animation != nullptr;
            },
            2000));
        EXPECT_EQ(animation->duration(), 180);
        EXPECT_EQ(animation->propertyName(), QByteArray("maximumHeight"));
        // The size hint is the height the panel wants, whatever its current limit, so it can be
        // compared in the middle of the animation.
        const int full = panel->sizeHint().height();
        EXPECT_GT(full, 0);
        // Opening runs from 0 to the full height and closing runs the same way back.
        EXPECT_EQ(animation->startValue().toInt(), opening ? 0 : full);
        EXPECT_EQ(animation->endValue().toInt(), opening ? full : 0);
        // Becomes null by itself when the panel is deleted, which may happen at the end of
        // closing; a plain pointer could not be asked afterwards.
        const QPointer<QWidget> watched(panel);
        ASSERT_TRUE(waitUntil([&] { return !watched || !watched->findChild<QPropertyAnimation*>(); }, 4000));
        if (opening) {
            ASSERT_TRUE(watched);
            EXPECT_TRUE(watched->isVisible());
            // At least the full height, so the limit the animation put on the panel doesn't leave
            // it cut off.
            EXPECT_GE(watched->height(), full);
        } else {
            // Shut may mean deleted or merely hidden; either will do.
            EXPECT_TRUE(!watched || !watched->isVisible());
        }
    }
}

TEST_F(ScanReviewScreenTest, ALongImportRunsAsAJobThatCanBeCancelled)
{
    // Forty pages make the import last long enough to be stopped in the middle.
    QList<QImage> scans;
    for (int i = 1; i <= 40; ++i) {
        scans << numberedScan(i, Qt::gray);
    }
    selector.answer = {scannedPdf(QStringLiteral("long-scan.pdf"), scans, 50)};
    const int depth = navigator()->depth();
    opened.push_back(openTool(navigator(), ToolId::importScans));
    // Its dialog shows the job's progress and offers to stop it.
    JobProgressPanel* panel = nullptr;
    // Waits until at least one page is done, so that the cancelling meets a job at work and one
    // that may have pictures to clear away.
    ASSERT_TRUE(waitUntil(
        [&] {
            panel = scope->findChild<JobProgressPanel*>(QStringLiteral("scanImportProgress"));
            return panel && panel->isVisible() && panel->shownJob() && panel->shownJob()->progress.done.value_or(0) > 0;
        },
        30000));
    EXPECT_EQ(panel->shownJob()->title, QStringLiteral("Import scans"));
    // Progress is counted in pages, so the total is the forty of the PDF.
    EXPECT_EQ(panel->shownJob()->progress.total.value_or(0), 40);
    keepScreenshot(scope.get(), QStringLiteral("scan_import_progress"));
    QWidget* dialog = scope->findChild<QWidget*>(QStringLiteral("scanImportDialog"));
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(paintedLines(dialog).contains(QStringLiteral("Import scans")))
        << paintedLines(dialog).join(QLatin1Char('|')).toStdString();
    panel->cancel();
    // The dialog is gone once its progress panel can no longer be found.
    ASSERT_TRUE(waitUntil(
        [&] { return scope->findChild<JobProgressPanel*>(QStringLiteral("scanImportProgress")) == nullptr; }, 30000));
    settleWindow();
    // Nothing opens, nothing is said, and no page picture is left.
    EXPECT_EQ(navigator()->depth(), depth);
    EXPECT_EQ(topReview(), nullptr);
    EXPECT_EQ(dialogKind(), QString());
    // Lists the temporary files that bear the name of imported page pictures. It is run again on
    // each try, as the files may go a little later than the dialog, and the failure message uses
    // it to name those that stayed.
    const auto pagePictures = [&] {
        QStringList found;
        for (const QString& file : tempFiles()) {
            if (QFileInfo(file).fileName().startsWith(QStringLiteral("scan-page"))) {
                found << file;
            }
        }
        return found;
    };
    EXPECT_TRUE(waitUntil([&] { return pagePictures().isEmpty(); }, 5000))
        << pagePictures().join(QLatin1Char(' ')).toStdString();
}

TEST_F(ScanReviewScreenTest, CancellingTheFileDialogOpensNothing)
{
    // An empty list is what the file dialog gives when the user cancels it.
    selector.answer = {};
    const int depth = navigator()->depth();
    opened.push_back(openTool(navigator(), ToolId::importScans));
    // Without first seeing that the dialog was asked, the checks below would pass before the tool
    // had done anything.
    ASSERT_TRUE(waitUntil([&] { return selector.asked == 1; }, 5000));
    drainEvents(); // nothing chosen: what is queued has run: no wrong review
    EXPECT_EQ(navigator()->depth(), depth);
    EXPECT_EQ(topReview(), nullptr);
}

} // namespace
} // namespace scan_review_screen_test
