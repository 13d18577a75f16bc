/*
 * Checks that a tool's icon square scales its glyph and corner radius with its side, and that its
 * background is the category colour at a low opacity that depends on the brightness. The paint
 * test reads single pixels of an offscreen picture, so it relies on the side of 28 and on the
 * transparent fill made before drawing.
 */
#include "ui/desktop/tool_icon_square.h"

#include "ui/theme/desktop_theme.h"
#include "ui/theme/theme_scope.h"
#include "ui/theme/tool_category_color.h"

#include <QImage>
#include <QWidget>

#include <gtest/gtest.h>

using namespace orvel;

namespace {
QImage render(Brightness brightness, ToolCategory category)
{
    QWidget host;
    ThemeScope scope(&host, buildDesktopTheme(brightness));
    auto* icon = new ToolIconSquare(KitIcon::pdf, category, 28, &host);
    QImage image(icon->size(), QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    // The flags leave out the window background, so the alpha read from the picture later is that
    // of the wash itself.
    icon->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}
} // namespace

TEST(ToolIconSquare, ScalesIconAndCornersWithItsSide)
{
    ToolIconSquare icon(KitIcon::pdf, ToolCategory::pdf, 28);
    EXPECT_EQ(icon.size(), QSize(28, 28));
    EXPECT_NEAR(icon.iconSide(), 17.4, 0.05);
    EXPECT_NEAR(icon.cornerRadius(), 7.6, 0.05);
}

TEST(ToolIconSquare, WashesTheSquareInTheCategoryTintOfThePalette)
{
    EXPECT_EQ(toolCategoryColor(ToolCategory::convert, CategoryShade::desktopDark), QColor::fromRgb(0xF2B824));
    EXPECT_EQ(toolCategoryColor(ToolCategory::security, CategoryShade::desktopLight), QColor::fromRgb(0x2FA66A));
    struct Case {
        Brightness brightness;
        double opacity;
    };
    for (const Case c : {Case{Brightness::light, 0.13}, Case{Brightness::dark, 0.20}}) {
        const QImage image = render(c.brightness, ToolCategory::sign);
        const QColor tint = toolCategoryColor(
            ToolCategory::sign, c.brightness == Brightness::dark ? CategoryShade::desktopDark : CategoryShade::desktopLight);
        // The rounded corner stays clear; the edge between corners is wash.
        EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0);
        // Just inside the left edge at half of 28, clear of both corners, whose radius of 7.6
        // reaches down to about y 8 and up to about y 20.
        const QColor wash = image.pixelColor(1, 14);
        EXPECT_NEAR(wash.alphaF(), c.opacity, 0.01);
        EXPECT_NEAR(wash.red(), tint.red(), 6); // unpremultiplied at a low alpha
        EXPECT_NEAR(wash.blue(), tint.blue(), 6);
    }
}
