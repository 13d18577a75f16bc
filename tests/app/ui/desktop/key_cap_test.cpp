#include "ui/desktop/key_cap.h"

#include <QImage>

#include <gtest/gtest.h>

using namespace orvel;

TEST(KeyCap, ALabelIsDrawnAnIconReplacesItForTheEyeOnly)
{
    KeyCap text(QStringLiteral("Enter"));
    KeyCap icon(QStringLiteral("Open"), KitIcon::keyReturn);
    EXPECT_FALSE(text.showsIcon());
    EXPECT_TRUE(icon.showsIcon());
    EXPECT_EQ(icon.accessibleName(), QStringLiteral("Open"));
    EXPECT_EQ(text.accessibleName(), QStringLiteral("Enter"));
    // Line height 1.5 of 11 points between a 1-wide top and 2-wide bottom border.
    EXPECT_EQ(text.sizeHint().height(), 20);
    EXPECT_EQ(icon.sizeHint().height(), 20);
    EXPECT_GT(text.sizeHint().width(), icon.sizeHint().width());
    // A long label does not widen a key that shows an icon.
    EXPECT_EQ(KeyCap(QStringLiteral("Open the selected entry"), KitIcon::keyReturn).sizeHint(), icon.sizeHint());
    EXPECT_EQ(commandPaletteKeys(), QStringLiteral("Ctrl K"));
}
