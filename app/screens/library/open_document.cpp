/*
 * Sorts a file in two steps and opens it where it belongs. The first step goes by broad kind and
 * pushes a page for PDFs, images and office files. The second goes by document type and splits the
 * rest between the desktop and the shared open function. The task ends when the chosen branch
 * does.
 */
#include "screens/library/open_document.h"

#include "core/document_type.h"
#include "core/launchable_file.h"
#include "screens/library/document_screen.h"
#include "ui/library/file_actions.h"
#include "ui/navigation/navigator.h"
#include "ui/workspace/open_file.h"

namespace orvel {

QCoro::Task<void> openDocument(QPointer<QWidget> context, QString file)
{
    if (!context) {
        co_return;
    }
    switch (fileKindOf(file)) {
    case FileKind::pdf:
    case FileKind::image:
    case FileKind::office: {
        QPointer<Navigator> navigator = Navigator::of(context);
        if (!navigator) {
            co_return;
        }
        // Neither context nor navigator is touched after this wait, so both may be gone when the
        // page is popped.
        QCoro::Task<QVariant> closed
            = navigator->pushAndWait(new Route(QString::fromLatin1(documentScreenRouteName), new DocumentScreen(file)));
        co_await std::move(closed);
        co_return;
    }
    case FileKind::archive:
    case FileKind::other:
        break;
    }
    const DocumentType type = documentTypeOf(file);
    // A program or script is never handed to the desktop here: the one open
    // function shows its notice instead.
    if ((type == DocumentType::archive || type == DocumentType::unknown) && !isLaunchableFile(file)) {
        co_await openExternally(context, file);
    } else {
        co_await openFile(context, file);
    }
}

} // namespace orvel
