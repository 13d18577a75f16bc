// Every image tool of the catalogue opens a screen of its own, and each
// renders before and after a run in light, dark and Arabic.
#include "image_screen_fixture.h"

#include "screens/image/batch_images_screen.h"
#include "screens/image/compress_image_screen.h"
#include "screens/image/image_converter_screen.h"
#include "screens/image/image_editor_screen.h"
#include "screens/image/image_privacy_screen.h"
#include "screens/image/stitch_images_screen.h"
#include "ui/flow/tool_placeholder_screen.h"

using namespace orvel;
using namespace orvel::testing;

namespace image_tool_screens_test {
namespace {

// The list is written by hand, so a tool gets the checks below only once it stands here.
const QList<ToolId> imageTools{ToolId::imageEditor,  ToolId::compressImage, ToolId::imageConverter,
                               ToolId::batchImages, ToolId::imagePrivacy,  ToolId::stitchImages};

TEST(ImageToolScreens, EveryImageToolHasItsScreen)
{
    // A plain TEST has no fixture to prepare anything, so the screens are registered here before
    // they are looked up.
    registerImageToolScreens();
    for (const ToolId id : imageTools) {
        // EXPECT lets the loop go on, so one run names each tool that has no screen.
        EXPECT_TRUE(hasToolScreen(id)) << toolRouteName(id).toStdString();
    }
}

class ImageToolScreensRender : public ImageScreenTest {};

TEST_F(ImageToolScreensRender, EachScreenRendersBeforeAndAfterItsRun)
{
    const QStringList photos{cameraPhoto(QStringLiteral("first.jpg"), noisyPhoto(640, 480, 3)),
                             cameraPhoto(QStringLiteral("second.jpg"), noisyPhoto(640, 480, 4))};
    // An ASSERT that fails in this loop ends the whole test, and the tools after it are not tried;
    // the trace tells which tool it was.
    for (const ToolId id : imageTools) {
        const QString name = toolRouteName(id).section(QLatin1Char('/'), -1);
        SCOPED_TRACE(name.toStdString());
        auto* empty = openWith<QWidget>(id);
        ASSERT_NE(empty, nullptr);
        // A placeholder is a QWidget too, so the ASSERT above would let it pass.
        EXPECT_EQ(qobject_cast<ToolPlaceholderScreen*>(empty), nullptr);
        renderShots(QStringLiteral("image_") + name + QStringLiteral("_empty"));
        navigator()->pop();
        settleWindow();

        // These three tools get both photos, the others the first one alone.
        const bool many = id == ToolId::imageConverter || id == ToolId::batchImages || id == ToolId::stitchImages;
        auto* screen = openWith<ImageToolState>(id, many ? photos : QStringList{photos.first()});
        ASSERT_NE(screen, nullptr);
        // The button is tested for null before isEnabled(), since the condition may be polled
        // before there is one.
        waitUntil([&] { return !screen->busy() && screen->primaryButton() && screen->primaryButton()->isEnabled(); },
                  10000);
        if (auto* compress = dynamic_cast<CompressImageScreen*>(screen)) {
            // Under what the photo already weighs, so the run has work to do.
            typeInto(compress->targetField(), QStringLiteral("20"));
        }
        settleWindow();
        renderShots(QStringLiteral("image_") + name + QStringLiteral("_chosen"));
        ASSERT_TRUE(runAndWait(screen, 60000));
        EXPECT_EQ(newestJobError(), QString());
        EXPECT_FALSE(screen->outputs().isEmpty());
        doneSheet(screen);
        renderShots(QStringLiteral("image_") + name + QStringLiteral("_done"));
        // Closed here so that the next tool does not open on top of this one.
        navigator()->pop();
        settleWindow();
    }
}

} // namespace
} // namespace image_tool_screens_test
