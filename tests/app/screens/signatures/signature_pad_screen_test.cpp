/*
 * Checks the signature pad in its three modes, drawing, typing and photo, from the input to the
 * image file it hands back. openPad() starts the pad and stores its task, the case acts on the pad
 * by object names, and closedWith() runs that task to its end to get the result. The images are
 * then read pixel by pixel for ink colour, clear background and trimming. Other cases check the
 * notices for missing input, the height of the pad, and the removal of a photo that was not used.
 */
#include "signature_screens_fixture.h"

#include "screens/signatures/signature_rendering.h"

#include <QCheckBox>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

using namespace orvel;
using orvel::testing::runTask;
using orvel::testing::waitUntil;

namespace {

// Dark strokes on grey paper lit unevenly, as a phone photographs them.
QImage photographedSignature();

// Holds the running pad's task between the helpers, so one pad is opened and finished before the
// next one starts.
class SignaturePadScreenTest : public orvel::testing::SignatureWindowTest {
protected:
    // Opens a pad as the vault does; the test's task completes when it closes.
    SignaturePadScreen* openPad(SignatureMode mode, bool offerSave = false,
                                SignatureAssetType type = SignatureAssetType::signature)
    {
        // The task is stored, not awaited, since it ends only when the pad closes. The return
        // value is null if no pad came up in three seconds.
        closed.emplace(SignaturePadScreen::open(app, type, mode, offerSave));
        waitUntil([&] { return top<SignaturePadScreen>() != nullptr; }, 3000);
        return top<SignaturePadScreen>();
    }
    // A pad in photo mode that took a photographed signature from photo.
    SignaturePadScreen* padWithPhoto(const QString& photo)
    {
        // EXPECT is used because an ASSERT cannot stand in a function that returns a value.
        EXPECT_TRUE(photographedSignature().save(photo, "JPG", 92));
        // Sets the answer of the file chooser in advance, so pressing the gallery button gives
        // this photo.
        selector.answer = {photo};
        showApp();
        SignaturePadScreen* pad = openPad(SignatureMode::photo);
        // The checks run in this order: the pad exists, the gallery button was pressed, and the
        // import has given a file and come to rest. The first one that fails ends the helper with
        // a failure and null.
        if (!pad || !clickNamed(QStringLiteral("signPadPhotoGallery"))
            || !waitUntil([&] { return !pad->processedPhoto().isEmpty() && !pad->busy(); }, 10000)) {
            ADD_FAILURE() << "no photo on the pad";
            return nullptr;
        }
        return pad;
    }
    // Call once for each openPad(), after the pad was told to close. The task is moved out and the
    // field cleared first, so a second call would have no task to run. An empty result means that
    // the pad closed without a signature.
    std::optional<SignaturePadResult> closedWith()
    {
        auto task = std::move(*closed);
        closed.reset();
        return runTask(std::move(task));
    }
    QString lastSnack() const
    {
        for (auto* label : scope->findChildren<QLabel*>()) {
            // Looks at visible labels only, so a notice that is already hidden is not taken for
            // the current one. Without a notice the text is empty.
            if (label->isVisible() && label->objectName() == QStringLiteral("orvelSnackText")) {
                return label->text();
            }
        }
        return QString();
    }

    // The task of the open pad; empty until openPad() is called and again after closedWith().
    std::optional<QCoro::Task<std::optional<SignaturePadResult>>> closed;
};

// The box of the pixels whose alpha is above 8.
QRect inkBox(const QImage& image)
{
    QRect box;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            // The faintest edge pixels are left out, so smoothing does not widen the box.
            if (qAlpha(image.pixel(x, y)) > 8) {
                // Uniting with a null rectangle gives the other one, so the first ink pixel starts
                // the box. An image without ink leaves it null.
                box |= QRect(x, y, 1, 1);
            }
        }
    }
    return box;
}

// Types one name, renders it in each handwriting and checks previews, size, margin and colour of
// the image against the layout rules.
TEST_F(SignaturePadScreenTest, AdaLovelaceTypedInEachHandFollowsTheLayoutRules)
{
    showApp();
    for (SignatureHand hand : signatureHands()) {
        SCOPED_TRACE(toString(hand).toStdString());
        SignaturePadScreen* pad = openPad(SignatureMode::type);
        ASSERT_NE(pad, nullptr);
        QTest::keyClicks(named(QStringLiteral("signPadTypeField")), QStringLiteral("Ada Lovelace"));
        // Every keystroke laid all three hands out, parsing each table once.
        for (SignatureHand other : signatureHands()) {
            EXPECT_EQ(pad->previewOf(other).strokes, layoutTypedSignature(QStringLiteral("Ada Lovelace"), other).strokes);
        }
        // Twelve letters in three hands make at least 36 layouts, yet the tables may be parsed
        // three times at most. The count also has to hold in later rounds of the loop.
        EXPECT_LE(signatureHandParses(), 3);
        ASSERT_TRUE(clickNamed(QStringLiteral("hand-") + toString(hand)));
        EXPECT_EQ(pad->hand(), hand);
        EXPECT_TRUE(named<QAbstractButton>(QStringLiteral("hand-") + toString(hand))->isChecked());
        QStringList titles;
        // Titles are collected whenever the job list changes, because the job may have left the
        // list by the time the pad has closed. The slot refers to the local list, so it is
        // disconnected before that list goes away.
        const QMetaObject::Connection listed = QObject::connect(services->jobs(), &JobManager::changed, [&] {
            for (const auto& job : services->jobs()->jobs()) {
                titles << job->title;
            }
        });
        ASSERT_TRUE(clickNamed(QStringLiteral("signPadUseThis")));
        const std::optional<SignaturePadResult> result = closedWith();
        ASSERT_TRUE(result);
        // This pad was opened without the offer to save, so the result does not ask for it.
        EXPECT_FALSE(result->save);
        // The task list named the job after the screen.
        QObject::disconnect(listed);
        EXPECT_TRUE(titles.contains(QStringLiteral("Draw your signature"))) << titles.join('|').toStdString();
        EXPECT_FALSE(titles.contains(QStringLiteral("Task")));

        const TypedSignatureLayout layout = layoutTypedSignature(QStringLiteral("Ada Lovelace"), hand);
        // Rendered at 10 pixels per unit unless that passes 3000 pixels.
        const double scale = std::min(3000.0 / layout.width, 10.0);
        const QSize rendered = typedSignaturePixelSize(layout);
        EXPECT_EQ(rendered, QSize(int(std::ceil(layout.width * scale)), int(std::ceil(layout.height * scale))));
        EXPECT_LE(rendered.width(), 3000);
        // Trimmed to the ink with 6 pixels around: the layout's margin of one
        // pen width less half the stroke on each side.
        const QImage image(result->file);
        ASSERT_FALSE(image.isNull());
        // With a pen of 2 units at scale 10, the margin is 20 pixels and the stroke reaches 10
        // into it. So 10 clear pixels go on each side and 6 come back: the width changes by -20 +
        // 12 = -8.
        const double inset = layout.penWidth * scale / 2;
        EXPECT_NEAR(image.width(), rendered.width() - 2 * inset + 12, 4);
        EXPECT_NEAR(image.height(), rendered.height() - 2 * inset + 12, 4);
        // The aspect is that of the trimmed image, not of the layout.
        EXPECT_NEAR(result->aspect, double(image.width()) / image.height(), 1e-9);
        // Transparent corners, a 6-pixel clear margin, solid black ink inside.
        EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0);
        EXPECT_EQ(qAlpha(image.pixel(image.width() - 1, image.height() - 1)), 0);
        const QRect ink = inkBox(image);
        // A first ink column of 6 leaves columns 0 to 5 clear. On the right, a width of 100 with
        // its last ink at 93 gives 99 - 93 = 6.
        EXPECT_EQ(ink.left(), 6);
        EXPECT_EQ(ink.top(), 6);
        EXPECT_EQ(image.width() - 1 - ink.right(), 6);
        EXPECT_EQ(image.height() - 1 - ink.bottom(), 6);
        bool solid = false;
        for (int y = 0; y < image.height() && !solid; ++y) {
            for (int x = 0; x < image.width() && !solid; ++x) {
                const QRgb pixel = image.pixel(x, y);
                // One fully opaque pixel in the exact ink colour is enough; softened edge pixels
                // are less opaque.
                solid = qAlpha(pixel) == 255 && qRed(pixel) == 0x11 && qGreen(pixel) == 0x11 && qBlue(pixel) == 0x11;
            }
        }
        EXPECT_TRUE(solid);
        // Once the pad has closed, the file belongs to whoever took the result, so the case
        // removes it.
        QFile::remove(result->file);
    }
}

// A name as long as the field takes is drawn under each hand's name and
// inside its card: no ink in the name's band nor at the card's edges.
TEST_F(SignaturePadScreenTest, ALongTypedNameFitsUnderTheHandNamesInsideTheCards)
{
    showApp();
    SignaturePadScreen* pad = openPad(SignatureMode::type);
    ASSERT_NE(pad, nullptr);
    const QString name = QStringLiteral("Wolfgang Amadeus Mozart-Hieronymus Bosch");
    // The short name tests the other end: two letters can be drawn large and would then reach the
    // label or the edges.
    for (const QString& typed : {QStringLiteral("Al"), name}) {
        SCOPED_TRACE(typed.toStdString());
        named<QLineEdit>(QStringLiteral("signPadTypeField"))->setText(typed);
        for (SignatureHand hand : signatureHands()) {
            SCOPED_TRACE(toString(hand).toStdString());
            auto* tile = named<QWidget>(QStringLiteral("hand-") + toString(hand));
            ASSERT_NE(tile, nullptr);
            ASSERT_FALSE(pad->previewOf(hand).isEmpty());
            // The grab is measured in device pixels, and dividing by the ratio gives widget units:
            // row 54 at ratio 2 is at 27.
            const QImage shown = tile->grab().toImage();
            const double ratio = shown.devicePixelRatio();
            int inLabel = 0;
            int atEdge = 0;
            int ink = 0;
            for (int y = 0; y < shown.height(); ++y) {
                for (int x = 0; x < shown.width(); ++x) {
                    const QColor c = shown.pixelColor(x, y);
                    // A pixel counts as ink when its brightest channel is 70 or less. The ink at
                    // 17 passes; lighter things such as the card's background are skipped.
                    if (std::max({c.red(), c.green(), c.blue()}) > 70) {
                        continue;
                    }
                    ++ink;
                    const double top = y / ratio;
                    const double left = x / ratio;
                    // The name's band is the top 27 units. The edges are 6 units wide at the sides
                    // and 4 at the bottom.
                    inLabel += top < 27 ? 1 : 0;
                    atEdge += left < 6 || left > tile->width() - 6 || top > tile->height() - 4 ? 1 : 0;
                }
            }
            // Without this check an empty card would pass the two zeros below.
            EXPECT_GT(ink, 0);
            EXPECT_EQ(inLabel, 0);
            EXPECT_EQ(atEdge, 0);
        }
    }
    renderShots(QStringLiteral("signature_pad_type_long"));
}

// Presses "Use this" in each mode without usable input. The notice must name what is lacking and
// the pad must stay, with the typed text kept until a valid name closes it.
TEST_F(SignaturePadScreenTest, MissingInputShowsItsNoticeAndKeepsThePadOpen)
{
    showApp();
    SignaturePadScreen* pad = openPad(SignatureMode::draw, true);
    ASSERT_NE(pad, nullptr);
    ASSERT_TRUE(clickNamed(QStringLiteral("signPadUseThis")));
    EXPECT_EQ(lastSnack(), "Sign inside the box first.");
    pad->setMode(SignatureMode::type);
    // Spaces alone count as no name at all.
    QTest::keyClicks(named(QStringLiteral("signPadTypeField")), QStringLiteral("   "));
    ASSERT_TRUE(clickNamed(QStringLiteral("signPadUseThis")));
    EXPECT_EQ(lastSnack(), "Type a name first.");
    // The field is not empty here, but no handwriting has these characters, so another message is
    // due.
    named<QLineEdit>(QStringLiteral("signPadTypeField"))->setText(QStringLiteral("中文 😀"));
    ASSERT_TRUE(clickNamed(QStringLiteral("signPadUseThis")));
    EXPECT_EQ(lastSnack(), "That name has no letters the handwriting can draw. Use letters, numbers or common punctuation.");
    pad->setMode(SignatureMode::photo);
    ASSERT_TRUE(clickNamed(QStringLiteral("signPadUseThis")));
    EXPECT_EQ(lastSnack(), "Take or choose a photo first.");
    EXPECT_EQ(top<SignaturePadScreen>(), pad);
    // Switching modes kept the typed text; undo of the last stroke disables undo and clear.
    pad->setMode(SignatureMode::draw);
    // The field does not exist while the pad is in draw mode, so the text found after switching
    // back must have been kept apart from it.
    EXPECT_EQ(named<QLineEdit>(QStringLiteral("signPadTypeField")), nullptr);
    drawOn(named(QStringLiteral("signPadCanvas")));
    ASSERT_TRUE(clickNamed(QStringLiteral("signPadUndo")));
    // The single stroke drawn is the one undone, which leaves nothing to undo or to clear.
    EXPECT_TRUE(pad->strokes().isEmpty());
    EXPECT_FALSE(named(QStringLiteral("signPadUndo"))->isEnabled());
    EXPECT_FALSE(named(QStringLiteral("signPadClear"))->isEnabled());
    pad->setMode(SignatureMode::type);
    EXPECT_EQ(named<QLineEdit>(QStringLiteral("signPadTypeField"))->text(), QStringLiteral("中文 😀"));
    // With the save choice offered, the result carries it.
    named<QLineEdit>(QStringLiteral("signPadTypeField"))->setText(QStringLiteral("Ada"));
    named<QCheckBox>(QStringLiteral("signPadSave"))->setChecked(false);
    ASSERT_TRUE(clickNamed(QStringLiteral("signPadUseThis")));
    // The result shows that the pad closed this time, after the earlier presses had left it open.
    const auto result = closedWith();
    ASSERT_TRUE(result);
    EXPECT_FALSE(result->save);
    QFile::remove(result->file);
}

TEST_F(SignaturePadScreenTest, PadHeightFollowsTheWindow)
{
    // The values fit one rule. Below 420 available, 120 is taken off and the pad is never under
    // 100: 300 gives 180, and 200 gives 100. From 420 on, 160 is taken off: 420 gives 260. The
    // save choice costs 56 more: 419 - 120 - 56 = 243 and 500 - 160 - 56 = 284. The top is 420,
    // reached at 900.
    const struct {
        int available;
        bool offerSave;
        int pad;
    } cases[] = {
        {300, false, 180}, {200, false, 100}, {419, true, 243}, {420, false, 260}, {900, true, 420}, {500, true, 284},
        {360, true, 184}, {430, true, 214},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SignaturePadScreen::padHeightFor(c.available, c.offerSave), c.pad) << c.available;
    }
    showApp();
    SignaturePadScreen* pad = openPad(SignatureMode::draw);
    ASSERT_NE(pad, nullptr);
    // A low window switches the pad to its compact form, which drops the tip and still leaves 100
    // for signing.
    scope->resize(1000, 460);
    waitUntil([&] { return pad->isCompact(); }, 2000);
    EXPECT_TRUE(pad->isCompact());
    EXPECT_FALSE(named(QStringLiteral("signPadTip")));
    EXPECT_GE(pad->padSize().height(), 100);
    scope->resize(1100, 900);
    waitUntil([&] { return !pad->isCompact(); }, 2000);
    EXPECT_FALSE(pad->isCompact());
    EXPECT_NE(named(QStringLiteral("signPadTip")), nullptr);
    EXPECT_GE(pad->padSize().height(), 160);
    EXPECT_LE(pad->padSize().height(), 420);
    // The surface on screen has exactly the size the pad reports, so the limits checked above hold
    // for the real widget.
    EXPECT_EQ(named(QStringLiteral("signPadSurface"))->size(), pad->padSize());
}

// Draws the test photo: one dark stroke on paper that gets lighter to the right and downwards,
// with a fine grain.
QImage photographedSignature()
{
    QImage photo(900, 420, QImage::Format_RGB32);
    for (int y = 0; y < photo.height(); ++y) {
        for (int x = 0; x < photo.width(); ++x) {
            // Starts at 170 in the upper left. The light adds up to 39 across and 19 down, and the
            // grain up to 4, so the paper stays at or below 232.
            const int grey = 170 + (x * 40) / photo.width() + (y * 20) / photo.height() + ((x * 7 + y * 13) % 5);
            photo.setPixel(x, y, qRgb(grey, grey, grey - 4));
        }
    }
    QPainter painter(&photo);
    painter.setRenderHint(QPainter::Antialiasing);
    // The stroke at 30 to 40 is far darker than the darkest paper at about 166, so ink and paper
    // stay apart in spite of the uneven light.
    painter.setPen(QPen(QColor(30, 30, 40), 7, Qt::SolidLine, Qt::RoundCap));
    // The path runs from x 200 to x 700 without a break, which gives the width expected after
    // trimming.
    QPainterPath path(QPointF(200, 260));
    path.cubicTo(QPointF(260, 80), QPointF(340, 80), QPointF(360, 240));
    path.cubicTo(QPointF(380, 320), QPointF(480, 120), QPointF(560, 220));
    path.cubicTo(QPointF(620, 300), QPointF(680, 180), QPointF(700, 200));
    painter.drawPath(path);
    return photo;
}

TEST_F(SignaturePadScreenTest, APhotoOfInkBecomesATrimmedTransparentImageInTheChosenInk)
{
    const QString photo = path(QStringLiteral("photo.jpg"));
    SignaturePadScreen* pad = padWithPhoto(photo);
    ASSERT_NE(pad, nullptr);
    const QString black = pad->processedPhoto();
    const QImage first(black);
    ASSERT_FALSE(first.isNull());
    // Blue ink imports the photo again and removes the black result.
    ASSERT_TRUE(clickNamed(QStringLiteral("signPadInkBlue")));
    // The path must be new and not empty, and the pad at rest; during the import it could still be
    // the old one or none.
    ASSERT_TRUE(waitUntil([&] { return pad->processedPhoto() != black && !pad->processedPhoto().isEmpty() && !pad->busy(); }, 10000));
    // The pad keeps one result at a time, so the file of the former ink must not stay behind.
    EXPECT_FALSE(QFile::exists(black));
    ASSERT_TRUE(clickNamed(QStringLiteral("signPadUseThis")));
    const auto result = closedWith();
    ASSERT_TRUE(result);
    const QImage image(result->file);
    ASSERT_FALSE(image.isNull());
    // The paper is gone: the corners are clear, the ink is blue and opaque,
    // and the image is cut close around the strokes (from 200 to 700 wide).
    EXPECT_TRUE(image.hasAlphaChannel());
    EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0);
    EXPECT_EQ(qAlpha(image.pixel(image.width() - 1, 0)), 0);
    // The strokes span 500 pixels. The 7-pixel pen and a small margin bring that a little over
    // 500, far below the 900 of the photo.
    EXPECT_GT(image.width(), 480);
    EXPECT_LT(image.width(), 560);
    EXPECT_LT(image.height(), 260);
    EXPECT_NEAR(result->aspect, double(image.width()) / image.height(), 1e-9);
    int opaqueBlue = 0;
    int clear = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            if (qAlpha(pixel) == 255) {
                // The ink colour is compared on fully opaque pixels only, where no edge softening
                // is mixed in.
                opaqueBlue += (qRed(pixel) == 0x1D && qGreen(pixel) == 0x3F && qBlue(pixel) == 0xBF);
            } else if (qAlpha(pixel) == 0) {
                ++clear;
            }
        }
    }
    EXPECT_GT(opaqueBlue, 1000);
    // Thin strokes leave most of the cut image empty, so more than half of it has to be fully
    // clear. Leftover paper would break this.
    EXPECT_GT(clear, image.width() * image.height() / 2);
    QFile::remove(result->file);
}

// Leaving without "Use this" gives no result, and the imported image is deleted while the chosen
// photo is left alone.
TEST_F(SignaturePadScreenTest, APhotoImportedButNotUsedGoesWithThePad)
{
    const QString photo = path(QStringLiteral("photo.jpg"));
    SignaturePadScreen* pad = padWithPhoto(photo);
    ASSERT_NE(pad, nullptr);
    const QString imported = pad->processedPhoto();
    ASSERT_TRUE(QFile::exists(imported));
    navigator()->pop();
    EXPECT_FALSE(closedWith());
    // Polled, as the file may be removed a moment after the pad has closed.
    EXPECT_TRUE(waitUntil([&] { return !QFile::exists(imported); }, 3000)) << imported.toStdString();
    EXPECT_TRUE(QFile::exists(photo)) << "the user's own photo stays";
}

// Tries two unusable photos in turn. Both have to end in an error with its own message, with no
// photo on the pad and no result.
TEST_F(SignaturePadScreenTest, AFileThatIsNoImageOrHoldsNoInkGivesItsMessageAndNoSignature)
{
    const QString notImage = path(QStringLiteral("notes.png"));
    QFile text(notImage);
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    // The name ends in .png but the content is plain text, so the failure comes from reading the
    // image and not from its name.
    text.write("this is not a picture");
    text.close();
    const QString blank = path(QStringLiteral("blank.png"));
    // A valid picture in one even grey: it loads, but there is no stroke to find.
    QImage paper(400, 300, QImage::Format_RGB32);
    paper.fill(qRgb(200, 200, 200));
    ASSERT_TRUE(paper.save(blank));
    showApp();
    const auto l10n = currentL10n();
    const struct {
        QString file;
        QString message;
    } cases[] = {{notImage, l10n->coreErrImageFormat()}, {blank, l10n->coreErrSignatureEmpty()}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message.toStdString());
        selector.answer = {c.file};
        SignaturePadScreen* pad = openPad(SignatureMode::photo);
        ASSERT_NE(pad, nullptr);
        ASSERT_TRUE(clickNamed(QStringLiteral("signPadPhotoGallery")));
        ASSERT_TRUE(waitUntil([&] { return dialogKind() == QStringLiteral("error"); }, 10000)) << dialogKind().toStdString();
        EXPECT_EQ(overlay()->dialog()->findChild<QLabel*>(QStringLiteral("orvelDialogContent"))->text(), c.message);
        // Nothing to retry: the photo itself is the problem.
        EXPECT_EQ(overlay()->dialog()->findChildren<QPushButton*>().size(), 1);
        overlay()->dialog()->reject();
        // The dialog has to be gone before "Use this" is pressed on the pad below it.
        settleWindow();
        EXPECT_TRUE(pad->processedPhoto().isEmpty());
        ASSERT_TRUE(clickNamed(QStringLiteral("signPadUseThis")));
        EXPECT_EQ(lastSnack(), "Take or choose a photo first.");
        // Closes the pad and finishes its task, so the next round's openPad() does not find this
        // pad still on top.
        navigator()->pop();
        EXPECT_FALSE(closedWith());
    }
}

} // namespace
