// The logo screen as a user works it, on the real engine.
#include "pdf_screen_fixture.h"

#include "screens/pdf/corner_picker.h"
#include "screens/pdf/logo_watermark_screen.h"
#include "services/pdf/pdf_service.h"
#include "ui/kit/labeled_slider.h"

#include <QAbstractButton>
#include <QLabel>
#include <QPushButton>
#include <QSlider>

using namespace orvel;
using namespace orvel::testing;

namespace {

using LogoWatermarkScreenTest = PdfScreenTest;

} // namespace

// Drives the logo screen from the defaults it opens with to a finished PDF and then checks the
// pixels of that PDF. It first presses the button with no logo, which must end in a notice and no
// job, then sets a logo made on the spot, runs the job and renders the output page. The order
// counts: the corner is changed last, because that change drops the outputs the earlier checks
// read.
TEST_F(LogoWatermarkScreenTest, NeedsALogoThenPlacesItAtTheChosenCorner)
{
    const QString input = makePdf(QStringLiteral("letter.pdf"), 1);
    auto* screen = openScreen<LogoWatermarkScreen>(ToolId::imageWatermark, input);
    ASSERT_NE(screen, nullptr);
    ASSERT_NE(screen->imageButton(), nullptr);
    EXPECT_FALSE(screen->preview()->isVisible());
    EXPECT_EQ(screen->imageButton()->text(), QStringLiteral("Choose image"));
    EXPECT_EQ(screen->cornerPicker()->corner(), sheaf::PdfCorner::bottomRight);
    EXPECT_EQ(screen->sizeSlider()->valueText(), QStringLiteral("22% of width"));
    EXPECT_EQ(screen->opacitySlider()->valueText(), QStringLiteral("50%"));
    EXPECT_EQ(screen->marginSlider()->valueText(), QStringLiteral("24 pt"));
    EXPECT_EQ(screen->primaryButton()->shownText(), QStringLiteral("Add logo"));

    screen->primaryButton()->click();
    QApplication::processEvents();
    EXPECT_EQ(snackText(), QStringLiteral("Choose the logo or image to place."));
    EXPECT_EQ(jobCount(), 0);

    // A red square with a transparent border, as the picker hands it back.
    QImage logo(200, 200, QImage::Format_ARGB32);
    // A QImage built from a size starts with undefined pixels, so the border is only transparent
    // once this has run. The loops then paint 20 to 179 both ways, a 160 pixel square inside a 20
    // pixel edge.
    logo.fill(Qt::transparent);
    for (int y = 20; y < 180; ++y) {
        for (int x = 20; x < 180; ++x) {
            logo.setPixelColor(x, y, Qt::red);
        }
    }
    const QString logoFile = path(QStringLiteral("logo.png"));
    ASSERT_TRUE(logo.save(logoFile));
    screen->setLogo(logoFile);
    EXPECT_TRUE(screen->preview()->isVisible());
    // The preview is 96 logical pixels high, so its pixmap grows with the screen: at a ratio of
    // 1.5 it has 144 rows.
    EXPECT_EQ(screen->preview()->pixmap().height(), int(std::lround(96 * screen->devicePixelRatioF())));
    EXPECT_EQ(screen->imageButton()->text(), QStringLiteral("Change image"));
    // Full opacity is needed by the colour check below: at the default 50% red over white paper
    // would leave green near 127, not under 80.
    screen->opacitySlider()->slider()->setValue(screen->opacitySlider()->slider()->maximum());
    EXPECT_EQ(screen->opacitySlider()->valueText(), QStringLiteral("100%"));
    renderShots(QStringLiteral("logo_watermark"));

    ASSERT_TRUE(runAndWait(screen));
    ASSERT_EQ(screen->outputs().size(), 1);
    const QString output = screen->outputs().first();
    EXPECT_EQ(QFileInfo(output).fileName(), QStringLiteral("letter-logo.pdf"));
    ASSERT_NE(doneSheet(screen), nullptr);
    EXPECT_FALSE(doneSheet(screen)->request().message.has_value());
    renderShots(QStringLiteral("logo_watermark_done"));

    // The logo sits in the bottom right corner, and only there.
    const auto png = runTask(services->pdf()->renderPage(output, 0, 600));
    ASSERT_TRUE(png.has_value());
    const QImage page = QImage::fromData(*png);
    auto at = [&](double fx, double fy) { return page.pixelColor(int(fx * page.width()), int(fy * page.height())); };
    EXPECT_GT(at(0.85, 0.9).red(), 200);
    EXPECT_LT(at(0.85, 0.9).green(), 80);
    // White paper is high in red too, so green is what tells paper from logo here.
    EXPECT_GT(at(0.15, 0.9).green(), 200);

    // Another corner removes the result.
    screen->cornerPicker()->chips()[0]->click();
    QApplication::processEvents();
    EXPECT_TRUE(screen->outputs().isEmpty());
    EXPECT_EQ(screen->corner(), sheaf::PdfCorner::topLeft);
}
