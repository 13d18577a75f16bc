// The field placer as the request screen shows it: boxes dropped, moved,
// captioned and deleted on real PDF pages.
#include "request_signature_fixture.h"

#include "support/pdf_file.h"

#include <QAbstractButton>
#include <QMouseEvent>

using namespace orvel;
using orvel::testing::waitUntil;

namespace {

// Runs this binary's tests against a private keyring.
const auto* const requestKeyring = ::testing::AddGlobalTestEnvironment(new orvel::testing::PrivateKeyring);

// Drives the field placer with real mouse and key events on the request screen and checks the
// boxes that result. The tests open a generated PDF through the fixture, whose drop() arms a
// kind's chip and taps the page, then compare two views of the same state: the screen's list of
// placed fields and the placer's box widgets. showApp() has to come before open(), and open()
// hands back a screen only once the window has settled.
class FieldPlacerTest : public orvel::testing::RequestWindowTest {};

TEST_F(FieldPlacerTest, BoxesAreCentredOnTheTapAndKeptInsideThePage)
{
    showApp();
    RequestSignatureScreen* screen = open(pdfOf(2));
    ASSERT_NE(screen, nullptr);
    FieldPlacer* placer = screen->placer();
    ASSERT_NE(placer, nullptr);
    EXPECT_EQ(placer->pageCount(), 2);
    QWidget* page = placer->pageView();
    // Positions and sizes are fractions of the page. A signature box tapped into the bottom right
    // corner would stick out, so it is held at 1 - 0.46 = 0.54 and 1 - 0.085 = 0.915. The checkbox
    // has room around it: 0.5 - 0.05 / 2 = 0.475 and 0.5 - 0.035 / 2 = 0.4825.
    const struct {
        SignFieldKind kind;
        double fx, fy;
        double x, y, w, h;
    } cases[] = {
        {SignFieldKind::signature, 0, 0, 0, 0, 0.46, 0.085},
        {SignFieldKind::signature, 1, 1, 0.54, 0.915, 0.46, 0.085},
        {SignFieldKind::checkbox, 0.5, 0.5, 0.475, 0.4825, 0.05, 0.035},
    };
    for (const auto& c : cases) {
        drop(screen, c.kind, c.fx, c.fy);
        ASSERT_FALSE(screen->fields().isEmpty());
        const PlacedField& box = *screen->fields().last();
        EXPECT_EQ(box.kind, c.kind);
        // The tap lands on a whole pixel, so the position may be off by two pixels' share of the
        // page. The size does not depend on the tap and is compared without that slack.
        EXPECT_NEAR(box.x, c.x, 2.0 / page->width());
        EXPECT_NEAR(box.y, c.y, 2.0 / page->height());
        EXPECT_DOUBLE_EQ(box.w, c.w);
        EXPECT_DOUBLE_EQ(box.h, c.h);
        EXPECT_EQ(box.page, 0);
        EXPECT_EQ(box.person, 0);
        EXPECT_TRUE(box.required);
        EXPECT_FALSE(placer->armed()) << "a drop disarms the chip";
        EXPECT_EQ(placer->selected(), screen->fields().last());
    }
    EXPECT_EQ(placer->boxes().size(), 3);

    // Dragging the first box with the mouse selects it and moves it; far to
    // the right it stops at the edge.
    const std::shared_ptr<PlacedField> first = screen->fields().first();
    QWidget* box = nullptr;
    // The first box was held in the top left corner, so it is the one widget at (0, 0). Finding it
    // by place avoids relying on the order of boxes().
    for (QWidget* shown : placer->boxes()) {
        if (shown->geometry().topLeft() == QPoint(0, 0)) {
            box = shown;
        }
    }
    ASSERT_NE(box, nullptr);
    const QPoint start = box->rect().center();
    const QPoint onPage = box->mapToParent(start);
    QTest::mousePress(box, Qt::LeftButton, {}, start);
    EXPECT_EQ(placer->selected(), first);
    for (const int dx : {20, page->width() * 3}) {
        // The box moves under the pointer, so the target is kept in page coordinates and mapped
        // into the box afresh for each move. A local point worked out once would be wrong after
        // the first move.
        const QPointF at = box->mapFromParent(QPointF(onPage.x() + dx, onPage.y() + 10));
        // A move has no button that caused it, hence NoButton; the argument after it says the left
        // button is still held.
        QMouseEvent move(QEvent::MouseMove, at, box->mapToGlobal(at), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(box, &move);
        if (dx == 20) {
            EXPECT_NEAR(first->x, 20.0 / page->width(), 1e-9);
            EXPECT_NEAR(first->y, 10.0 / page->height(), 1e-9);
        }
    }
    QTest::mouseRelease(box, Qt::LeftButton, {}, start);
    EXPECT_DOUBLE_EQ(first->x, 1 - first->w);
    // Both moves ended 10 pixels below the press, so the box is 10 pixels down and not 20: the
    // moves do not add up.
    EXPECT_NEAR(first->y, 10.0 / page->height(), 1e-9);

    // The armed chip tapped again disarms it: a tap then adds nothing.
    ASSERT_TRUE(clickNamed(QStringLiteral("signPlacerChip-date")));
    EXPECT_EQ(placer->armed(), SignFieldKind::date);
    ASSERT_TRUE(clickNamed(QStringLiteral("signPlacerChip-date")));
    EXPECT_FALSE(placer->armed());
    // This point is bare page: the checkbox starts at 0.4825 of the height and the other boxes lie
    // near the top and bottom edges.
    QTest::mouseClick(page, Qt::LeftButton, {}, QPoint(page->width() / 2, page->height() / 3));
    EXPECT_EQ(screen->fields().size(), 3);
}

TEST_F(FieldPlacerTest, TextBoxesTakeACleanCaptionAndDeletingTheSelectionHidesItsControls)
{
    showApp();
    RequestSignatureScreen* screen = open(pdfOf(1));
    ASSERT_NE(screen, nullptr);
    FieldPlacer* placer = screen->placer();
    drop(screen, SignFieldKind::signature, 0.5, 0.8);
    EXPECT_EQ(placer->labelField(), nullptr) << "signature boxes have no caption";
    const int plainHeight = placer->height();
    drop(screen, SignFieldKind::text, 0.5, 0.3);
    QLineEdit* label = placer->labelField();
    ASSERT_NE(label, nullptr);
    // A selected text box makes the placer taller by exactly the caption editor, which is why the
    // height was noted while a signature box was selected.
    EXPECT_EQ(placer->height(), plainHeight + FieldPlacer::fillEditorHeight);
    label->setFocus();
    QTest::keyClicks(label, QStringLiteral("Tenant"));
    // The tab and the space after it become one space, and the control characters 0x01 and 0x7f
    // vanish, which leaves "Tenant name".
    label->insert(QStringLiteral("\t na\x01me\x7f"));
    const std::shared_ptr<PlacedField> text = screen->fields().last();
    EXPECT_EQ(text->label, QStringLiteral("Tenant name"));
    label->setText(QString(70, u'x'));
    EXPECT_EQ(text->label.size(), 60);
    QAbstractButton* required = placer->requiredSwitch();
    ASSERT_NE(required, nullptr);
    required->click();
    EXPECT_FALSE(text->required);

    ASSERT_TRUE(clickNamed(QStringLiteral("signPlacerDeleteBox")));
    EXPECT_EQ(screen->fields().size(), 1);
    EXPECT_FALSE(placer->selected());
    // The chip may stay for a moment after the box is gone. The wait's result is not checked here
    // because the next line reports the failure.
    waitUntil([&] { return named(QStringLiteral("signPlacerDeleteBox")) == nullptr; }, 2000);
    EXPECT_EQ(named(QStringLiteral("signPlacerDeleteBox")), nullptr);
    EXPECT_EQ(placer->labelField(), nullptr);
    EXPECT_EQ(placer->height(), plainHeight);

    // Selecting a box by a press on it brings the delete chip back.
    QWidget* box = placer->boxes().value(0);
    // value(0) gives null for an empty list, where at(0) would assert, so a missing box fails the
    // test cleanly.
    ASSERT_NE(box, nullptr);
    QTest::mouseClick(box, Qt::LeftButton, {}, box->rect().center());
    EXPECT_EQ(placer->selected(), screen->fields().first());
    waitUntil([&] { return named(QStringLiteral("signPlacerDeleteBox")) != nullptr; }, 2000);
    EXPECT_NE(named(QStringLiteral("signPlacerDeleteBox")), nullptr);
}

TEST_F(FieldPlacerTest, PagesShowAsDotsUpToEightAndAsStepsBeyondAndAnotherFileStartsOver)
{
    showApp();
    RequestSignatureScreen* screen = open(pdfOf(8, QStringLiteral("Eight.pdf")));
    ASSERT_NE(screen, nullptr);
    EXPECT_NE(named(QStringLiteral("signPlacerDots")), nullptr);
    EXPECT_EQ(named(QStringLiteral("signPlacerPrev")), nullptr);
    // Pages count from zero, so this is the sixth of eight.
    screen->placer()->goTo(5);
    drop(screen, SignFieldKind::initials, 0.2, 0.2);
    ASSERT_EQ(screen->fields().size(), 1);
    EXPECT_EQ(screen->fields().first()->page, 5);
    EXPECT_TRUE(waitUntil([&] { return screen->placer()->hasImageOf(5); }, 5000));

    const QString nine = pdfOf(9, QStringLiteral("Nine.pdf"));
    selector.answer = {nine};
    ASSERT_TRUE(clickNamed(QStringLiteral("signPlacerChange")));
    // Both conditions are needed: the new path alone does not say that the placer knows the new
    // file's pages yet.
    ASSERT_TRUE(waitUntil([&] { return screen->file() == nine && screen->placer()->inspected(); }, 5000));
    settleWindow();
    EXPECT_EQ(screen->placer()->page(), 0);
    EXPECT_EQ(screen->placer()->pageCount(), 9);
    EXPECT_EQ(screen->fields().size(), 1) << "the boxes stay with a new file";
    EXPECT_EQ(named(QStringLiteral("signPlacerDots")), nullptr);
    auto* back = named<QAbstractButton>(QStringLiteral("signPlacerPrev"));
    auto* forward = named<QAbstractButton>(QStringLiteral("signPlacerNext"));
    ASSERT_NE(back, nullptr);
    ASSERT_NE(forward, nullptr);
    EXPECT_FALSE(back->isEnabled());
    EXPECT_TRUE(forward->isEnabled());
    ASSERT_NE(named<KitLabel>(QStringLiteral("signPlacerCounter")), nullptr);
    // The counter is one-based and padded to two digits, so page index 0 of 9 reads 01/09.
    EXPECT_EQ(named<KitLabel>(QStringLiteral("signPlacerCounter"))->text(), "PG 01/09");
    forward->click();
    EXPECT_EQ(screen->placer()->page(), 1);
    waitUntil(
        [&] {
            auto* counter = named<KitLabel>(QStringLiteral("signPlacerCounter"));
            return counter && counter->text() == "PG 02/09";
        },
        2000);
    ASSERT_NE(named<KitLabel>(QStringLiteral("signPlacerCounter")), nullptr);
    EXPECT_EQ(named<KitLabel>(QStringLiteral("signPlacerCounter"))->text(), "PG 02/09");
}

TEST_F(FieldPlacerTest, ATurnedPageIsMeasuredAsItIsShown)
{
    // One page 200 wide and 100 high, turned by a quarter: shown upright.
    const QString file = path(QStringLiteral("Turned.pdf"));
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(orvel::testing::pdfFromObjects({"<< /Type /Catalog /Pages 2 0 R >>",
                                              "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                              "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Rotate 90 >>"}));
    out.close();
    showApp();
    RequestSignatureScreen* screen = open(file);
    ASSERT_NE(screen, nullptr);
    // The quarter turn swaps the sides of the 200 by 100 page: 100 / 200 = 0.5. Without the turn
    // the ratio would be 2.
    EXPECT_NEAR(screen->placer()->pageAspect(0), 0.5, 1e-6);
    QWidget* page = screen->placer()->pageView();
    // The widget has whole pixel sides, so its ratio can only come near 0.5.
    EXPECT_NEAR(double(page->width()) / page->height(), 0.5, 0.02);
}

} // namespace

