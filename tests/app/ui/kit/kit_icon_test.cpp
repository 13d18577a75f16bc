/*
 * Paints each listed icon into a small white image and checks that it leaves a mark and matches no
 * other icon exactly. drawn makes the pictures for both tests. The first test also lays them out
 * in a strip for viewing, while the second uses greyDistance to compare mirrored icons, where an
 * exact match would be too strict.
 */
#include "ui/kit/kit_icon.h"

#include "kit_fixture.h"

#include <QPainter>

using namespace orvel;
using namespace orvel::testing;

namespace {

// The white ground gives a blank icon exactly one colour, which is what hasContent looks for. The
// painter is ended before the image is returned, since an image should not be handed on while it
// is being painted.
QImage drawn(KitIcon icon, int size = 48, bool rightToLeft = false)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    paintKitIcon(painter, icon, QRectF(0, 0, size, size), Qt::black, rightToLeft);
    painter.end();
    return image;
}

// The largest difference in grey between two pictures of one size, 0 to 255.
int greyDistance(const QImage& a, const QImage& b)
{
    // Both pictures are read at a's coordinates, so b must be at least as large. One strongly
    // differing pixel is enough to give a high result.
    int most = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            most = std::max(most, std::abs(qGray(a.pixel(x, y)) - qGray(b.pixel(x, y))));
        }
    }
    return most;
}

} // namespace

TEST(KitIcon, EveryIconDrawsAGlyphOfItsOwn)
{
    // clang-format off
    const QList<QPair<QString, KitIcon>> icons = {
        {"arrowForward", KitIcon::arrowForward}, {"chevronBack", KitIcon::chevronBack}, {"close", KitIcon::close},
        {"swap", KitIcon::swap}, {"dragHandle", KitIcon::dragHandle}, {"lock", KitIcon::lock},
        {"warning", KitIcon::warning}, {"checkCircle", KitIcon::checkCircle}, {"error", KitIcon::error},
        {"refresh", KitIcon::refresh}, {"pdf", KitIcon::pdf}, {"image", KitIcon::image},
        {"document", KitIcon::document}, {"zip", KitIcon::zip}, {"file", KitIcon::file}, {"star", KitIcon::star},
        {"cloud", KitIcon::cloud}, {"add", KitIcon::add}, {"tool", KitIcon::tool}, {"upload", KitIcon::upload},
        {"search", KitIcon::search}, {"keyReturn", KitIcon::keyReturn}, {"eye", KitIcon::eye},
        {"folder", KitIcon::folder}, {"device", KitIcon::device}, {"pen", KitIcon::pen},
        {"folderFilled", KitIcon::folderFilled}, {"folderOpen", KitIcon::folderOpen}, {"newFolder", KitIcon::newFolder},
        {"apps", KitIcon::apps}, {"arrowDropDown", KitIcon::arrowDropDown},
        {"download", KitIcon::download}, {"downloadDone", KitIcon::downloadDone}, {"doneAll", KitIcon::doneAll},
        {"forum", KitIcon::forum},
        {"alignStart", KitIcon::alignStart}, {"alignCenter", KitIcon::alignCenter}, {"alignEnd", KitIcon::alignEnd},
        {"alignJustify", KitIcon::alignJustify},
    };
    // clang-format on
    QList<QPair<QString, QImage>> tiles;
    for (const auto& [name, icon] : icons) {
        const QImage image = drawn(icon);
        EXPECT_TRUE(hasContent(image)) << name.toStdString();
        // Each new picture is compared with those before it, so every pair is checked once.
        // as_const keeps the loop from detaching the list.
        for (const auto& [other, otherImage] : std::as_const(tiles)) {
            EXPECT_NE(image, otherImage) << name.toStdString() << " draws as " << other.toStdString();
        }
        tiles.append({name, image});
    }
    // The one value that must leave the canvas untouched.
    EXPECT_FALSE(hasContent(drawn(KitIcon::none)));

    // One strip of every icon at the size the flow's buttons use, for a look.
    const int cell = 64;
    QImage strip(cell * int(tiles.size()), cell + 16, QImage::Format_ARGB32_Premultiplied);
    strip.fill(Qt::white);
    QPainter painter(&strip);
    // Each pass above appended one tile, so icons[i] and tiles[i] are the same icon. For i = 2 the
    // 18 pixel icon starts at x = 151 and the 48 pixel copy at x = 136; the copy ends at y = 78,
    // inside the strip's height of 80.
    for (int i = 0; i < tiles.size(); ++i) {
        paintKitIcon(painter, icons[i].second, QRectF(i * cell + 23, 8, 18, 18), Qt::black);
        painter.drawImage(i * cell + 8, 30, tiles[i].second.scaled(48, 48));
    }
    painter.end();
    keepScreenshot(strip, QStringLiteral("kit-icons"));
}

// Start and end are drawn for a left-to-right line: right to left, each shows as the other.
TEST(KitIcon, AlignmentToStartAndEndSwapRightToLeft)
{
    // Mirrored strokes may fall a little differently on the pixel grid.
    EXPECT_GT(greyDistance(drawn(KitIcon::alignStart), drawn(KitIcon::alignEnd)), 200);
    // Closeness proves something only because the check above found the unmirrored pair more than
    // 200 apart; two equal glyphs would pass here without any mirroring.
    EXPECT_LT(greyDistance(drawn(KitIcon::alignStart, 48, true), drawn(KitIcon::alignEnd)), 40);
    EXPECT_LT(greyDistance(drawn(KitIcon::alignEnd, 48, true), drawn(KitIcon::alignStart)), 40);
}
