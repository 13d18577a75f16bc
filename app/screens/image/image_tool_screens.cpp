/*
 * Ties the image tools' ids to factories that construct their screens on request, so registering
 * builds no widget.
 */
#include "screens/image/image_tool_screens.h"

#include "screens/image/batch_images_screen.h"
#include "screens/image/blur_photo_screen.h"
#include "screens/image/compress_image_screen.h"
#include "screens/image/image_converter_screen.h"
#include "screens/image/image_editor_screen.h"
#include "screens/image/image_privacy_screen.h"
#include "screens/image/remove_background_screen.h"
#include "screens/image/stitch_images_screen.h"
#include "ui/flow/tool_launcher.h"

namespace orvel {

namespace {

// Screen must derive from QWidget and be constructible from the request's input alone. The lambda
// captures nothing, so a factory can be called repeatedly and gives a new screen on each call.
template <typename Screen>
ToolScreenFactory imageScreenOf()
{
    return [](const ToolScreenRequest& request) -> QWidget* { return new Screen(request.input); };
}

} // namespace

// A further image tool needs its own line here, pairing its id with its screen class.
void registerImageToolScreens()
{
    setToolScreen(ToolId::imageEditor, imageScreenOf<ImageEditorScreen>());
    setToolScreen(ToolId::compressImage, imageScreenOf<CompressImageScreen>());
    setToolScreen(ToolId::imageConverter, imageScreenOf<ImageConverterScreen>());
    setToolScreen(ToolId::batchImages, imageScreenOf<BatchImagesScreen>());
    setToolScreen(ToolId::imagePrivacy, imageScreenOf<ImagePrivacyScreen>());
    setToolScreen(ToolId::stitchImages, imageScreenOf<StitchImagesScreen>());
    setToolScreen(ToolId::removeBackground, imageScreenOf<RemoveBackgroundScreen>());
    setToolScreen(ToolId::blurPhoto, imageScreenOf<BlurPhotoScreen>());
}

} // namespace orvel
