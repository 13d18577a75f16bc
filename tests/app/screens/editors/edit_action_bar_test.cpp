/*
 * Shows an edit bar for a small text file, once in English and once in Arabic, and measures the
 * pixels its edit button paints. Each pass sets the language before building the page, and pops
 * that page before the next pass.
 */
#include "screens/editors/edit_action_bar.h"

#include "ui/navigation/navigator.h"
#include "ui/navigation/route.h"

#include "app/ui/flow/flow_fixture.h"
#include "support/ink_gap.h"

#include <QAbstractButton>
#include <QFile>

#include <gtest/gtest.h>

using namespace orvel;

namespace {

class EditActionBarTest : public orvel::testing::FlowAppTest {};

// The bar's primary button draws its pencil and its label together in its
// middle, right to left as left to right: no wide blank parts them.
TEST_F(EditActionBarTest, ThePrimaryButtonsLabelStandsBesideItsIconInEitherDirection)
{
    const QString file = path(QStringLiteral("notes.txt"));
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write("Some notes\n");
    out.close();
    for (const char* language : {"en", "ar"}) {
        setLanguage(QString::fromLatin1(language));
        auto* page = new QWidget;
        auto* bar = new EditActionBar(file, std::nullopt);
        auto* layout = new QVBoxLayout(page);
        layout->addStretch(1);
        layout->addWidget(bar);
        navigator()->push(new Route(QStringLiteral("/bar"), page));
        settleWindow();
        QAbstractButton* edit = bar->button(QStringLiteral("bar-edit"));
        ASSERT_TRUE(edit) << language;
        // The band below takes 24 off the width, so the button must be laid out before it is
        // grabbed.
        ASSERT_TRUE(orvel::testing::waitUntil([&] { return edit->isVisible() && edit->width() > 100; }, 4000))
            << language;
        if (QString::fromLatin1(language) == u"ar") {
            keepScreenshot(scope.get(), QStringLiteral("edit-bar-ar"));
        }
        const QImage picture = edit->grab().toImage();
        const double ratio = picture.devicePixelRatio();
        // The picture is in device pixels, the widget's sizes in logical ones. Trimming 12 at each
        // side and a quarter above and below keeps the button's edges out: 200 by 48 at ratio 2
        // gives x 24, y 24, 352 by 48.
        const QRect band(int(12 * ratio), int(edit->height() * ratio / 4), int((edit->width() - 24) * ratio),
                         int(edit->height() * ratio / 2));
        const orvel::testing::InkSpread ink = orvel::testing::inkSpread(picture, band);
        ASSERT_GE(ink.first, 0) << language;
        EXPECT_LE(ink.widestGap, int(14 * ratio))
            << language << ": the label stands " << ink.widestGap << " px from its icon";
        // Back to logical pixels: ink from 120 to 280 at ratio 2 gives 100, the centre of a button
        // 200 wide.
        const double middle = (ink.first + ink.last) / 2.0 / ratio;
        EXPECT_NEAR(middle, edit->width() / 2.0, 8) << language;
        navigator()->pop();
        settleWindow();
    }
}

} // namespace
