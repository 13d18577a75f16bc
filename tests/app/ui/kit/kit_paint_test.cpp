#include "ui/kit/kit_paint.h"

#include <gtest/gtest.h>

using namespace orvel;

TEST(KitPaint, JoiningScriptsAreNeverLetterSpaced)
{
    TextStyle mono;
    mono.family = QStringLiteral("JetBrainsMono");
    mono.size = 11;
    mono.letterSpacing = 1.0;
    const struct {
        const char* text;
        bool joins;
    } cases[] = {
        {"MAIN FOLDER", false}, {"عولج على هذا الجهاز", true}, {"پردازش", true}, {"प्रक्रिया", true},
        {"SAVING TO: تقارير", true}, {"", false},
    };
    for (const auto& c : cases) {
        const QString text = QString::fromUtf8(c.text);
        EXPECT_EQ(kit::hasJoiningScript(text), c.joins) << c.text;
        EXPECT_EQ(kit::fontOf(mono, text).letterSpacing(), c.joins ? 0.0 : 1.0) << c.text;
    }
}
