#include "ui/kit/ink_canvas.h"

#include "kit_fixture.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cmath>

#include <gtest/gtest.h>

using namespace orvel;

namespace {

// A pen stroke of the given colour straight across the middle.
InkStroke penAcross(quint32 color)
{
    return InkStroke{color, 0.04, false, {{0.1, 0.5}, {0.9, 0.5}}};
}

} // namespace

// Black and dark-blue ink stay readable on the light and the dark theme; what
// is drawn keeps its colour, so exports stay black.
TEST(InkCanvas, DarkInkStaysVisibleInBothThemesAndKeepsItsColour)
{
    struct Case {
        const char* name;
        const OrvelTheme* theme;
        quint32 color;
    };
    const Case cases[] = {
        {"black on light", &OrvelApp::desktopLight(), 0xFF000000},
        {"black on dark", &OrvelApp::desktopDark(), 0xFF000000},
        {"navy on dark", &OrvelApp::desktopDark(), 0xFF101840},
        {"white on dark", &OrvelApp::desktopDark(), 0xFFFFFFFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        orvel::testing::KitWindow win(*c.theme);
        QList<InkStroke> strokes{penAcross(c.color)};
        win.hold(new InkCanvas(&strokes, [] { return InkStroke{}; }, [] {}), {300, 150});
        const QImage image = win.window->grab().toImage();
        orvel::testing::keepScreenshot(image, QStringLiteral("ink-canvas-%1").arg(QString::fromLatin1(c.name)).replace(' ', '-'));
        const double dpr = image.devicePixelRatio();
        const QColor ink = image.pixelColor(int(150 * dpr), int(75 * dpr));
        const QColor around = image.pixelColor(int(150 * dpr), int(20 * dpr));
        EXPECT_GT(std::abs(ink.lightnessF() - around.lightnessF()), 0.4)
            << ink.name().toStdString() << " on " << around.name().toStdString();
        EXPECT_EQ(strokes.first().color, c.color);
    }

    QTemporaryDir dir;
    const QString png = exportStrokesPng({penAcross(0xFF000000)}, QSizeF(300, 150), dir.filePath("pad.png"));
    EXPECT_EQ(QImage(png).pixelColor(150, 75).rgba(), 0xFF000000u);

    // A link at the file is replaced by the drawing, never written through.
    const QString victim = dir.filePath("victim.txt");
    QFile keep(victim);
    ASSERT_TRUE(keep.open(QIODevice::WriteOnly));
    keep.write("keep me");
    keep.close();
    const QString linked = dir.filePath("linked.png");
    ASSERT_TRUE(QFile::link(victim, linked));
    exportStrokesPng({penAcross(0xFF000000)}, QSizeF(300, 150), linked);
    EXPECT_FALSE(QFileInfo(linked).isSymLink());
    EXPECT_EQ(QImage(linked).pixelColor(150, 75).rgba(), 0xFF000000u);
    ASSERT_TRUE(keep.open(QIODevice::ReadOnly));
    EXPECT_EQ(keep.readAll(), "keep me");
}
