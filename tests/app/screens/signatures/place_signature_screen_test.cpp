/*
 * Drives the step where a signature is placed on a received PDF, in a real window with a five-page
 * file and an image of 400 by 100 pixels. A test calls showApp, then push, which starts
 * PlaceSignatureScreen::choose and hands back the loaded screen. Moving the box changes only the
 * screen's placement; confirming or going back ends the task, whose answer lands in result. Tests
 * wait for result before reading it. Positions and sizes are fractions of the page, and pages
 * count from 0.
 */
#include "signature_screens_fixture.h"

#include "core/async_tasks.h"
#include "screens/signatures/place_signature_screen.h"
#include "screens/signatures/placed_signature_box.h"
#include "ui/kit/instrument_header.h"

#include "support/numbered_pdf.h"
#include "support/painted_text.h"

#include <QFile>
#include <QImage>

using namespace orvel;
using orvel::testing::runTask;
using orvel::testing::waitUntil;

namespace {

class PlaceSignatureScreenTest : public orvel::testing::SignatureWindowTest {
protected:
    void SetUp() override
    {
        SignatureWindowTest::SetUp();
        pdf = path(QStringLiteral("received.pdf"));
        QFile out(pdf);
        out.open(QIODevice::WriteOnly);
        out.write(orvel::testing::numberedPdf(5));
        // Closed here so that all bytes are on disk before the screen opens the file by its path.
        out.close();
        // Four times as wide as high.
        QImage image(400, 100, QImage::Format_ARGB32);
        image.fill(QColor(0x11, 0x22, 0x88));
        signature = path(QStringLiteral("signature.png"));
        image.save(signature);
    }

    PlaceSignatureScreen* push(std::optional<SignaturePlace> place)
    {
        // A fresh holder for each push, so a test that opens the screen twice cannot take the
        // first answer for the second. The running task shares ownership and can still write after
        // push has returned.
        result = std::make_shared<std::optional<std::optional<SignaturePlace>>>();
        // Captures nothing and takes all it needs as parameters. Those are copied into the
        // coroutine's frame, while captures would live in this local object, which is gone before
        // the task resumes.
        auto choosing = [](QPointer<QWidget> context, QString file, QString image, std::optional<SignaturePlace> given,
                           std::shared_ptr<std::optional<std::optional<SignaturePlace>>> out) -> QCoro::Task<void> {
            QCoro::Task<std::optional<SignaturePlace>> running = PlaceSignatureScreen::choose(context, file, image, given);
            *out = co_await std::move(running);
        };
        unawaited(choosing(navigator(), pdf, signature, place, result), QStringLiteral("test.place"));
        if (!waitUntil([&] { return top<PlaceSignatureScreen>() != nullptr; }, 3000)) {
            return nullptr;
        }
        PlaceSignatureScreen* screen = top<PlaceSignatureScreen>();
        // The first image of the page can come after the document has loaded, so both are waited
        // for.
        waitUntil([&] { return screen->loaded() && screen->hasImageOf(screen->page()); }, 8000);
        return screen;
    }

    QString pdf;
    QString signature;
    // Two levels: the outer one is empty while the screen is open. Once it is set, an empty inner
    // one means the user went back, and a filled one holds the chosen place.
    std::shared_ptr<std::optional<std::optional<SignaturePlace>>> result;
};

TEST_F(PlaceSignatureScreenTest, PlacesTheSignatureOnAReceivedPdfAndGivesThePlaceBack)
{
    const QByteArray before = [&] {
        QFile f(pdf);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }();
    showApp();
    PlaceSignatureScreen* screen = push(std::nullopt);
    ASSERT_NE(screen, nullptr);
    ASSERT_TRUE(screen->loaded());
    EXPECT_EQ(screen->pageCount(), 5);
    EXPECT_EQ(screen->page(), 4) << "no place given: the last page";
    EXPECT_DOUBLE_EQ(screen->signatureAspect(), 4.0);
    // The starting box reaches from 0.576 to 0.936 of the page's width.
    EXPECT_DOUBLE_EQ(screen->placement().w, 0.36);
    EXPECT_DOUBLE_EQ(screen->placement().x, 0.576);
    EXPECT_FALSE(named(QStringLiteral("signPlaceNext"))->isEnabled());
    EXPECT_TRUE(screen->hasImageOf(4));

    // A tap near the bottom right corner puts the whole box on the page.
    QWidget* page = screen->pageView();
    // Two pixels inside the corner, where a box around the tap would hang over both edges. It is
    // pushed back until it just fits.
    QTest::mouseClick(page, Qt::LeftButton, {}, QPoint(page->width() - 2, page->height() - 2));
    // The box's width turned into a share of the page's height. With a page aspect of 0.75 it is
    // 0.36 * 0.75 / 4 = 0.0675, so y ends at 0.9325.
    const double h = 0.36 * screen->pageAspect(4) / 4.0;
    EXPECT_NEAR(screen->placement().x, 1 - 0.36, 1e-9);
    EXPECT_NEAR(screen->placement().y, 1 - h, 1e-9);
    EXPECT_TRUE(screen->touched());
    // Dragged up and left by the box itself, then to the previous page.
    screen->box()->moveBy(QPointF(-page->width() * 0.2, -page->height() * 0.3));
    // Read from the screen after the drag, because what counts is that the page change and the
    // confirmation keep them.
    const double x = screen->placement().x;
    const double y = screen->placement().y;
    ASSERT_TRUE(clickNamed(QStringLiteral("signPlacePrev")));
    EXPECT_EQ(screen->page(), 3);
    EXPECT_NEAR(screen->placement().x, x, 1e-9);
    EXPECT_NEAR(screen->placement().y, y, 1e-9);

    ASSERT_TRUE(clickNamed(QStringLiteral("signPlaceUse")));
    ASSERT_TRUE(waitUntil([&] { return result->has_value(); }, 3000));
    ASSERT_TRUE(result->value().has_value());
    const SignaturePlace place = *result->value();
    EXPECT_EQ(place.page, 3);
    EXPECT_NEAR(place.x, x, 1e-9);
    EXPECT_NEAR(place.y, y, 1e-9);
    EXPECT_DOUBLE_EQ(place.w, 0.36);
    EXPECT_NEAR(place.h, h, 1e-9);
    QFile f(pdf);
    f.open(QIODevice::ReadOnly);
    EXPECT_EQ(f.readAll(), before) << "no file changes";
}

TEST_F(PlaceSignatureScreenTest, AGivenPlaceOpensOnItsPageAndAMissingPageFallsBack)
{
    struct Case {
        const char* why;
        SignaturePlace given;
        int page;
        double x;
        double w;
    };
    // Each place is page, x, y, width, height. Page 7 does not exist among five, so the whole
    // place is dropped, not just its page: x and width return to the defaults too.
    const Case cases[] = {
        {"the third page", SignaturePlace{2, 0.1, 0.2, 0.25, 0.9}, 2, 0.1, 0.25},
        {"a page beyond the document", SignaturePlace{7, 0.1, 0.2, 0.25, 0.9}, 4, 0.576, 0.36},
    };
    showApp();
    for (const Case& c : cases) {
        PlaceSignatureScreen* screen = push(c.given);
        ASSERT_NE(screen, nullptr) << c.why;
        EXPECT_EQ(screen->page(), c.page) << c.why;
        EXPECT_DOUBLE_EQ(screen->placement().x, c.x) << c.why;
        EXPECT_DOUBLE_EQ(screen->placement().w, c.w) << c.why;
        // Read before done, since the screen may be gone afterwards. With an aspect of 0.75 the
        // first case gives 0.25 * 0.75 / 4, about 0.047, and not the 0.9 handed in.
        const double pageAspect = screen->pageAspect(c.page);
        screen->done();
        ASSERT_TRUE(waitUntil([&] { return result->has_value(); }, 3000));
        // The height follows from the image, not from the given one.
        EXPECT_NEAR(result->value()->h, c.w * pageAspect / 4.0, 1e-9) << c.why;
        // Lets the closed screen leave the stack, so the next push does not find it on top and
        // take it for the new one.
        settleWindow();
    }
}

TEST_F(PlaceSignatureScreenTest, GoingBackGivesNothingAndConfirmingPastTheEdgeIsCut)
{
    showApp();
    // A box 0.8 wide is about 0.15 high on a page of aspect 0.75, so from y 0.95 it would end near
    // 1.1. Confirming leaves the 0.05 that fits.
    PlaceSignatureScreen* screen = push(SignaturePlace{0, 0.0, 0.95, 0.8, 0.1});
    ASSERT_NE(screen, nullptr);
    screen->done();
    ASSERT_TRUE(waitUntil([&] { return result->has_value(); }, 3000));
    EXPECT_NEAR(result->value()->h, 1 - 0.95, 1e-9);

    push(std::nullopt);
    navigator()->pop();
    ASSERT_TRUE(waitUntil([&] { return result->has_value(); }, 3000));
    EXPECT_FALSE(result->value().has_value());
}

// The header's capitals follow the language: Turkish keeps the dot of "i" and
// drops none from "ı", where a language-free mapping writes "SÜRÜKLEYIN".
TEST_F(PlaceSignatureScreenTest, TheHeaderWritesTurkishCapitals)
{
    showApp();
    // Set before push, so the screen is built in Turkish from the start.
    lookLike(ThemeMode::light, "tr");
    PlaceSignatureScreen* screen = push(std::nullopt);
    ASSERT_NE(screen, nullptr);
    settleWindow();
    keep(QStringLiteral("place-signature-turkish"));
    auto* header = screen->findChild<InstrumentHeader*>();
    ASSERT_NE(header, nullptr);
    // Compares the lines as painted, so capitals made while drawing are covered as well.
    EXPECT_TRUE(orvel::testing::paintedLines(header).contains(QString::fromUtf8("SÜRÜKLEYİN YA DA SAYFAYA TIKLAYIN")))
        << orvel::testing::paintedLines(header).join(QLatin1Char('|')).toStdString();
    navigator()->pop();
    settleWindow();
}

TEST_F(PlaceSignatureScreenTest, RendersInEachLook)
{
    const struct {
        const char* name;
        ThemeMode mode;
        const char* language;
    } looks[] = {{"light", ThemeMode::light, "en"}, {"dark", ThemeMode::dark, "en"}, {"arabic", ThemeMode::light, "ar"}};
    showApp();
    // Every look gets a new screen, and the old one is popped and settled away before the next
    // push looks for its own.
    for (const auto& look : looks) {
        lookLike(look.mode, look.language);
        ASSERT_NE(push(std::nullopt), nullptr);
        settleWindow();
        keep(QStringLiteral("place-signature-") + QString::fromLatin1(look.name));
        navigator()->pop();
        settleWindow();
    }
}

} // namespace
