#include "ui/workspace/open_file.h"

#include "core/document_type.h"
#include "models/app_tool.h"
#include "ui/flow/tool_launcher.h"
#include "ui/navigation/navigator.h"
#include "ui/kit/placeholder_page.h"
#include "ui/workspace/open_documents.h"

#include <QFileInfo>

namespace orvel {

QCoro::Task<void> openFile(QPointer<QWidget> context, QString file)
{
    desktopCurrentFile().set(file);
    openDocuments().add(file);
    QPointer<Navigator> navigator = context ? Navigator::of(context) : nullptr;
    if (!navigator) {
        co_return;
    }
    QWidget* viewer = fileKindOf(file) == FileKind::pdf ? toolScreenFor(AppTool::byId(ToolId::pdfViewer), file)
                                                         : new PlaceholderPage(QFileInfo(file).fileName());
    QCoro::Task<QVariant> closed = navigator->pushAndWait(new Route(QString::fromLatin1(documentRouteName), viewer));
    co_await std::move(closed);
}

} // namespace orvel
