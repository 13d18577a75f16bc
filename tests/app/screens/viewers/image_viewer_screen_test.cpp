#include "viewer_fixture.h"

#include "screens/library/document_screen.h"
#include "screens/library/open_document.h"
#include "screens/viewers/image_viewer_screen.h"
#include "screens/viewers/viewer_title_bar.h"
#include "services/platform/share_service.h"
#include "ui/kit/kit_paint.h"

#include "support/encoded_image.h"
#include "support/painted_text.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMenu>
#include <QWheelEvent>

using namespace orvel;
using namespace orvel::testing;

namespace image_viewer_screen_test {
namespace {

const QColor leftColour(200, 30, 40);
const QColor rightColour(30, 60, 200);

// A picture of two halves, encoded in format.
QByteArray halves(const char* format, QSize size = {600, 400})
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(leftColour);
    for (int y = 0; y < size.height(); ++y) {
        for (int x = size.width() / 2; x < size.width(); ++x) {
            image.setPixelColor(x, y, rightColour);
        }
    }
    return encodedImage(image, format, 95);
}

bool near(QColor a, QColor b)
{
    return std::abs(a.red() - b.red()) < 24 && std::abs(a.green() - b.green()) < 24
        && std::abs(a.blue() - b.blue()) < 24;
}

class ImageViewerScreenTest : public ViewerTest {
protected:
    ImageViewerScreen* openImage(const QString& file)
    {
        auto* screen = open<ImageViewerScreen>(file);
        if (screen) {
            EXPECT_TRUE(waitUntil([&] { return screen->viewState() != ImageViewerScreen::ViewState::loading; }, 5000));
            settleWindow();
        }
        return screen;
    }
    // The colour the window shows at a point of the screen's picture view.
    QColor shownAt(ImageViewerScreen* screen, QPointF at) const
    {
        const QImage window = scope->grab().toImage();
        const QPoint point = screen->pictureView()->mapTo(scope.get(), at.toPoint());
        return window.pixelColor(QPointF(point * window.devicePixelRatio()).toPoint());
    }
};

} // namespace

// A PNG and a JPEG open from the one open function in the image viewer, as
// the document route, fitted and centred, drawn with their own pixels.
TEST_F(ImageViewerScreenTest, AnImageOpensFittedAndCentredInTheViewer)
{
    scope->resize(1000, 700);
    for (const char* format : {"png", "jpg"}) {
        SCOPED_TRACE(format);
        const QString file = writeFile(QStringLiteral("photo.%1").arg(QLatin1String(format)), halves(format));
        ImageViewerScreen* screen = openImage(file);
        ASSERT_NE(screen, nullptr);
        EXPECT_EQ(topName(), QString::fromLatin1(documentRouteName));
        EXPECT_EQ(desktopCurrentFile().value(), file);
        ASSERT_EQ(screen->viewState(), ImageViewerScreen::ViewState::shown);
        EXPECT_EQ(screen->image().size(), QSize(600, 400));
        EXPECT_EQ(screen->titleBar()->title(), QFileInfo(file).fileName());
        EXPECT_TRUE(screen->messageText().isEmpty());
        EXPECT_EQ(screen->findChild<QWidget*>(QStringLiteral("ViewerEditSlot")), nullptr);

        // Fitted: as wide or as high as the body, centred in it.
        const QRectF body = screen->pictureView()->rect();
        const QRectF drawn = screen->imageRect();
        EXPECT_TRUE(qFuzzyCompare(drawn.width(), body.width()) || qFuzzyCompare(drawn.height(), body.height()))
            << drawn.width() << "x" << drawn.height();
        EXPECT_NEAR(drawn.center().x(), body.center().x(), 0.5);
        EXPECT_NEAR(drawn.center().y(), body.center().y(), 0.5);

        const QString shot = QStringLiteral("image_viewer_%1").arg(QLatin1String(format));
        renderShots(shot);
        const QImage picture = keepScreenshot(scope.get(), shot);
        EXPECT_TRUE(near(shownAt(screen, drawn.center() - QPointF(drawn.width() / 4, 0)), leftColour));
        EXPECT_TRUE(near(shownAt(screen, drawn.center() + QPointF(drawn.width() / 4, 0)), rightColour));
        // Outside the picture the body shows the theme's background, as the bar does.
        const QColor background = kit::roles(screen).background;
        EXPECT_EQ(shownAt(screen, QPointF(drawn.left() - 4, body.center().y())), background);
        EXPECT_EQ(picture.isNull(), false);

        // Back leaves the viewer.
        auto* back = screen->titleBar()->findChild<QAbstractButton*>(QStringLiteral("ViewerBack"));
        ASSERT_NE(back, nullptr);
        back->click();
        ASSERT_TRUE(waitUntil([&] { return navigator()->depth() == 1; }, 3000));
    }
}

// Ctrl+wheel and the keys zoom from the fit up to six times around the
// pointer, a drag pans within the picture's edges, Ctrl+0 fits again and
// Escape goes back.
TEST_F(ImageViewerScreenTest, TheWheelAndTheKeysZoomUpToSixTimesAndPan)
{
    scope->resize(900, 700);
    ImageViewerScreen* screen = openImage(writeFile(QStringLiteral("zoom.png"), halves("png")));
    ASSERT_NE(screen, nullptr);
    ASSERT_EQ(screen->viewState(), ImageViewerScreen::ViewState::shown);
    QWidget* view = screen->pictureView();
    EXPECT_EQ(scope->focusWidget(), view);
    const QRectF fitted = screen->imageRect();
    const QPointF at = fitted.center() + QPointF(fitted.width() / 4, 0);
    auto wheel = [&](int steps, Qt::KeyboardModifiers modifiers) {
        QWheelEvent event(at, view->mapToGlobal(at), QPoint(), QPoint(0, 120 * steps), Qt::NoButton, modifiers,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(view, &event);
    };
    wheel(1, Qt::ControlModifier);
    EXPECT_NEAR(screen->zoom(), 1.25, 1e-9);
    // The point under the pointer stays there.
    const QRectF zoomed = screen->imageRect();
    EXPECT_NEAR((at.x() - zoomed.left()) / zoomed.width(), (at.x() - fitted.left()) / fitted.width(), 1e-6);
    wheel(40, Qt::ControlModifier);
    EXPECT_DOUBLE_EQ(screen->zoom(), ImageViewerScreen::maxZoom);
    EXPECT_TRUE(near(shownAt(screen, view->rect().center()), rightColour));

    // A drag to the right shows the left half; it stops at the picture's edge.
    QTest::mousePress(view, Qt::LeftButton, {}, QPoint(100, 300));
    QTest::mouseMove(view, QPoint(5000, 300));
    QTest::mouseRelease(view, Qt::LeftButton, {}, QPoint(5000, 300));
    EXPECT_NEAR(screen->imageRect().left(), 0, 1e-6);
    EXPECT_TRUE(near(shownAt(screen, view->rect().center()), leftColour));

    // The keys reach the picture without a click on it first.
    EXPECT_EQ(scope->focusWidget(), view);
    QTest::keyClick(view, Qt::Key_0, Qt::ControlModifier);
    EXPECT_DOUBLE_EQ(screen->zoom(), 1);
    EXPECT_EQ(screen->imageRect(), fitted);
    QTest::keyClick(view, Qt::Key_Plus, Qt::ControlModifier);
    EXPECT_NEAR(screen->zoom(), 1.25, 1e-9);
    wheel(-10, Qt::ControlModifier); // never below the fit
    EXPECT_DOUBLE_EQ(screen->zoom(), 1);
    QTest::keyClick(view, Qt::Key_Escape);
    EXPECT_TRUE(waitUntil([&] { return navigator()->depth() == 1; }, 3000));
}

// A file that cannot be decoded shows the unavailable text, in the language
// on screen; the title bar stays, with its way back.
TEST_F(ImageViewerScreenTest, AnImageThatCannotBeDecodedSaysSo)
{
    const struct {
        const char* name;
        std::optional<QByteArray> bytes; // none: no such file
    } cases[] = {
        {"damaged.png", QByteArray("\x89PNG\r\n\x1a\nthis is no picture", 26)},
        {"empty.jpg", QByteArray()},
        {"cut.jpg", halves("jpg").left(40)},
        {"gone.png", std::nullopt},
        {"text.webp", QByteArray("just words in a file")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = c.bytes ? writeFile(QString::fromLatin1(c.name), *c.bytes) : path(c.name);
        ImageViewerScreen* screen = openImage(file);
        ASSERT_NE(screen, nullptr);
        EXPECT_EQ(screen->viewState(), ImageViewerScreen::ViewState::unavailable);
        EXPECT_EQ(screen->messageText(), QStringLiteral("This image could not be displayed."));
        EXPECT_TRUE(paintedLines(screen).contains(QStringLiteral("This image could not be displayed.")))
            << paintedLines(screen).join(u'|').toStdString();
        EXPECT_TRUE(screen->imageRect().isEmpty());
        EXPECT_EQ(screen->titleBar()->title(), QString::fromLatin1(c.name));
        if (QByteArray(c.name) == "damaged.png") {
            renderShots(QStringLiteral("image_viewer_unavailable"));
            setLanguage(QStringLiteral("de"));
            const auto german = lookupAppLocalizations(Locale(QStringLiteral("de")));
            EXPECT_EQ(screen->messageText(), german->appImageUnavailable());
            EXPECT_NE(screen->messageText(), QStringLiteral("This image could not be displayed."));
            setLanguage(QStringLiteral("en"));
            EXPECT_EQ(screen->messageText(), QStringLiteral("This image could not be displayed."));
        }
        // Escape goes back from the page that says so, as from a picture.
        ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() != nullptr; }, 2000));
        EXPECT_TRUE(screen->isAncestorOf(QApplication::focusWidget()) || QApplication::focusWidget() == screen);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        ASSERT_TRUE(waitUntil([&] { return navigator()->depth() == 1; }, 3000));
    }
}

// Share hands the one file to the share sheet; the menu holds the file
// actions without an entry that opens the file again.
TEST_F(ImageViewerScreenTest, ShareAndTheMenuActOnTheFile)
{
    const QString file = writeFile(QStringLiteral("share.png"), halves("png"));
    ImageViewerScreen* screen = openImage(file);
    ASSERT_NE(screen, nullptr);
    const QList<QWidget*>& actions = screen->titleBar()->actions();
    ASSERT_EQ(actions.size(), 2);
    EXPECT_EQ(actions[0]->toolTip(), QStringLiteral("Share"));
    EXPECT_EQ(actions[1]->toolTip(), QStringLiteral("More"));

    QStringList offered;
    services->share()->shareSheet = [&offered](QStringList files) -> QCoro::Task<SharePlugin::Choice> {
        offered = files;
        co_return SharePlugin::Choice::dismissed;
    };
    qobject_cast<QAbstractButton*>(actions[0])->click();
    ASSERT_TRUE(waitUntil([&] { return !offered.isEmpty(); }, 2000));
    EXPECT_EQ(offered, QStringList{file});

    qobject_cast<QAbstractButton*>(actions[1])->click();
    QMenu* menu = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (menu = screen->findChild<QMenu*>(QStringLiteral("orvelFileMenu"))); }, 2000));
    QStringList entries;
    for (QAction* action : menu->actions()) {
        entries << action->text();
    }
    EXPECT_FALSE(entries.isEmpty());
    EXPECT_FALSE(entries.contains(QStringLiteral("Open"))) << entries.join(u'|').toStdString();
    menu->close();
    // The menu lives until the action it waited for has run.
    EXPECT_TRUE(waitUntil([&] { return !screen->findChild<QMenu*>(QStringLiteral("orvelFileMenu")); }, 2000));
}

// The document screen's Open shows an image in the image viewer.
TEST_F(ImageViewerScreenTest, TheDocumentScreensOpenShowsTheImageViewer)
{
    const QString file = writeFile(QStringLiteral("card.png"), halves("png"));
    QCoro::connect(openDocument(QPointer<QWidget>(navigator()), file), navigator(), [] {});
    ASSERT_TRUE(waitUntil([&] { return topName() == QLatin1String(documentScreenRouteName); }, 3000));
    auto* openKey = navigator()->top()->content()->findChild<QAbstractButton*>(QStringLiteral("document-open"));
    ASSERT_NE(openKey, nullptr);
    openKey->click();
    ImageViewerScreen* screen = nullptr;
    ASSERT_TRUE(waitUntil(
        [&] {
            screen = qobject_cast<ImageViewerScreen*>(navigator()->top()->content());
            return screen != nullptr;
        },
        3000));
    EXPECT_EQ(screen->file(), file);
    EXPECT_EQ(topName(), QString::fromLatin1(documentRouteName));
}

} // namespace image_viewer_screen_test
