/*
 * Matches document types to the pages that show them. The first function builds the page, the
 * second decides between the viewer and another app. Both switch over the same seven types, so a
 * new type has to be added to both lists.
 */
#include "screens/viewers/office_viewer_routes.h"

#include "screens/viewers/document_viewer.h"
#include "screens/viewers/flow_reader_screen.h"
#include "screens/viewers/office_viewer_screen.h"
#include "screens/viewers/spreadsheet_viewer_screen.h"
#include "services/office/office_loaders.h"
#include "ui/library/file_actions.h"

namespace orvel {

QWidget* officeViewerScreenFor(const QString& file, DocumentType type)
{
    switch (type) {
    case DocumentType::docx:
    case DocumentType::pptx:
        return new OfficeViewerScreen(file, type);
    case DocumentType::xlsx:
    case DocumentType::ods:
        return new SpreadsheetViewerScreen(file, &loadSpreadsheetInIsolate);
    case DocumentType::odt:
    case DocumentType::rtf:
        return new FlowReaderScreen(file, &loadFlowDocumentInIsolate);
    case DocumentType::odp:
        return new SlideDeckScreen(file, &loadSlideDeckInIsolate);
    default:
        // No page here shows this type, so a caller has to test for null. The pages above are made
        // without a parent, which leaves their ownership to the caller.
        return nullptr;
    }
}

// The parameters are taken by value because the coroutine can outlast its caller's variables.
QCoro::Task<void> openOfficeLikeDocument(QPointer<QWidget> context, QString file, DocumentType type, bool replace)
{
    switch (type) {
    case DocumentType::docx:
    case DocumentType::pptx:
    case DocumentType::xlsx:
    case DocumentType::ods:
    case DocumentType::odt:
    case DocumentType::rtf:
    case DocumentType::odp:
        co_await openInViewer(context, file, replace);
        break;
    default:
        // Nothing is handed over if the widget that asked is already gone.
        if (context) {
            co_await openExternally(context, file);
        }
        break;
    }
}

} // namespace orvel
