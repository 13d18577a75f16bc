/*
 * Maps a file's document type to a newly made screen and hands that mapping to the desktop as its
 * viewer factory. A null result is an answer, not an error: it leaves the file to the system's
 * application.
 */
#include "screens/viewers/document_viewer.h"

#include "core/document_type.h"
#include "core/launchable_file.h"
#include "models/app_tool.h"
#include "screens/viewers/image_viewer_screen.h"
#include "screens/viewers/legacy_format_screen.h"
#include "screens/viewers/office_viewer_routes.h"
#include "screens/viewers/text_viewer_screen.h"
#include "services/office/office_loaders.h"
#include "ui/flow/tool_launcher.h"
#include "ui/library/file_actions.h"
#include "ui/navigation/navigator.h"
#include "ui/workspace/open_file.h"

namespace orvel {

QWidget* viewerScreenFor(const QString& file)
{
    const DocumentType type = documentTypeOf(file);
    switch (type) {
    case DocumentType::pdf:
        return toolScreenFor(AppTool::byId(ToolId::pdfViewer), file);
    case DocumentType::image:
        return new ImageViewerScreen(file);
    case DocumentType::text:
    case DocumentType::markdown:
    case DocumentType::json:
    case DocumentType::csv:
        // The four text formats share one screen and one loader; the type is not passed on.
        return new TextViewerScreen(file, &loadTextDocument);
    case DocumentType::doc:
    case DocumentType::xls:
    case DocumentType::ppt:
        return new LegacyFormatScreen(file, type);
    case DocumentType::docx:
    case DocumentType::xlsx:
    case DocumentType::pptx:
    case DocumentType::odt:
    case DocumentType::ods:
    case DocumentType::odp:
    case DocumentType::rtf:
        return officeViewerScreenFor(file, type);
    case DocumentType::archive:
        return nullptr;
    case DocumentType::unknown:
        // A desktop handler may run a program or script rather than show it:
        // it gets the notice and is never handed over.
        return isLaunchableFile(file) ? new LegacyFormatScreen(file, type) : nullptr;
    }
    // The switch has no default, so a compiler can warn about a type without a case; a value
    // outside the enum ends here.
    return nullptr;
}

void registerViewerScreens()
{
    // Files opened before this call do not reach viewerScreenFor through the factory.
    setDocumentViewerFactory(&viewerScreenFor);
}

} // namespace orvel
