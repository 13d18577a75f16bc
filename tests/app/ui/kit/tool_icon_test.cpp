// Each tool of the catalogue draws the glyph its entry names, so the tools of
// one category stop looking alike wherever a list of tools shows them.
#include "ui/kit/tool_icon_badge.h"

#include "kit_fixture.h"

#include <QPainter>

using namespace orvel;
using namespace orvel::testing;

namespace {

QImage drawn(KitIcon icon, int size = 48, bool rightToLeft = false)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    paintKitIcon(painter, icon, QRectF(0, 0, size, size), Qt::black, rightToLeft);
    painter.end();
    return image;
}

} // namespace

TEST(ToolIcon, EveryCatalogueIconNameHasAGlyphOfItsOwn)
{
    QHash<QString, QImage> byName;
    for (const AppTool& tool : AppTool::all()) {
        const QString name = tool.icon.iconName();
        const std::optional<KitIcon> glyph = toolGlyph(name);
        ASSERT_TRUE(glyph.has_value()) << toString(tool.id).toStdString() << " names " << name.toStdString();
        EXPECT_EQ(toolKitIcon(tool), *glyph) << toString(tool.id).toStdString();
        const QImage image = drawn(*glyph);
        EXPECT_TRUE(hasContent(image)) << name.toStdString();
        byName.insert(name, image);
    }
    // Tools that name different icons never draw the same picture.
    const QStringList names = byName.keys();
    for (qsizetype i = 0; i < names.size(); ++i) {
        for (qsizetype j = i + 1; j < names.size(); ++j) {
            EXPECT_NE(byName[names[i]], byName[names[j]])
                << names[i].toStdString() << " and " << names[j].toStdString();
        }
    }
    EXPECT_FALSE(toolGlyph(QStringLiteral("no_such_icon")).has_value());
    EXPECT_FALSE(toolGlyph(QString()).has_value());

    // Every tool's glyph at the sizes the lists use, for a look.
    const QList<AppTool>& tools = AppTool::all();
    const int cell = 56, perRow = 10;
    QImage sheet(cell * perRow, cell * int((tools.size() + perRow - 1) / perRow), QImage::Format_ARGB32_Premultiplied);
    sheet.fill(Qt::white);
    QPainter painter(&sheet);
    for (int i = 0; i < tools.size(); ++i) {
        const QPointF at((i % perRow) * cell, (i / perRow) * cell);
        paintKitIcon(painter, toolKitIcon(tools[i]), QRectF(at + QPointF(4, 4), QSizeF(36, 36)), Qt::black);
        paintKitIcon(painter, toolKitIcon(tools[i]), QRectF(at + QPointF(38, 38), QSizeF(16, 16)), Qt::black);
    }
    painter.end();
    keepScreenshot(sheet, QStringLiteral("kit-tool-icons"));
}

TEST(ToolIcon, TwoPdfToolsBadgesDifferAndTheDirectionalOnesMirror)
{
    KitWindow window;
    auto* host = window.hold(new QWidget, {200, 100});
    auto* merge = new ToolIconBadge(toolKitIcon(AppTool::byId(ToolId::mergePdf)), ToolCategory::pdf, 48, host);
    auto* compress = new ToolIconBadge(toolKitIcon(AppTool::byId(ToolId::compressPdf)), ToolCategory::pdf, 48, host);
    compress->move(60, 0);
    QApplication::processEvents();
    EXPECT_NE(merge->grab().toImage(), compress->grab().toImage());

    // The catalogue flips exactly the tools it marks for right-to-left layouts.
    for (const AppTool& tool : AppTool::all()) {
        const KitIcon icon = toolKitIcon(tool);
        EXPECT_EQ(drawn(icon, 48, true) != drawn(icon, 48, false), tool.icon.mirrorInRtl)
            << toString(tool.id).toStdString();
    }
}
