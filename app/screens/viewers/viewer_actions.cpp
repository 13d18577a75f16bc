/*
 * Builds a viewer's trailing title-bar buttons and the menu behind the last of them. A press on
 * the menu button starts a coroutine that asks the share service about mail, then fills a popup
 * from viewerMenuEntries(); a chosen entry goes to runViewerEntry(), which starts the matching
 * task. Widgets are watched through QPointer on the way, because the screen can close while the
 * question or the menu is still open. The entry list and the conversion itself both ask
 * conversionToolOf(), so the two agree on which types convert.
 */
#include "screens/viewers/viewer_actions.h"

#include "core/async_tasks.h"
#include "scope/app_scope.h"
#include "scope/app_services.h"
#include "services/platform/print_service.h"
#include "services/platform/share_service.h"
#include "ui/catalogue_of.h"
#include "ui/flow/flow_icons.h"
#include "ui/flow/tool_launcher.h"
#include "ui/kit/kit_paint.h"
#include "ui/kit/label_text.h"
#include "ui/kit/language_change.h"
#include "ui/kit/round_icon_button.h"
#include "ui/library/file_actions.h"

#include <QMenu>
#include <QPointer>

#include <memory>

namespace orvel {

namespace {

// Doubles as the test for whether a type converts at all: nullopt keeps the convert entry out of
// the menu, so a type added here gains both the entry and its action.
std::optional<ToolId> conversionToolOf(DocumentType type)
{
    switch (type) {
    case DocumentType::docx: return ToolId::wordToPdf;
    case DocumentType::xlsx: return ToolId::excelToPdf;
    case DocumentType::pptx: return ToolId::powerpointToPdf;
    default: return std::nullopt;
    }
}

void runViewerEntry(QPointer<QWidget> context, const QString& file, DocumentType type, ViewerMenuEntry entry)
{
    // The screen may have gone while the menu was open; the choice then does nothing.
    if (!context) {
        return;
    }
    switch (entry) {
    case ViewerMenuEntry::print:
        unawaited(printFile(context, file), QStringLiteral("viewer print"));
        break;
    case ViewerMenuEntry::email:
        unawaited(emailFile(context, {file}), QStringLiteral("viewer email"));
        break;
    case ViewerMenuEntry::convertToPdf:
        if (const std::optional<ToolId> tool = conversionToolOf(type)) {
            unawaited(openTool(context, *tool, file), QStringLiteral("viewer convert"));
        }
        break;
    case ViewerMenuEntry::openExternally:
        unawaited(openExternally(context, file), QStringLiteral("viewer open externally"));
        break;
    }
}

void popupViewerMenu(QWidget* more, QPointer<QWidget> where, const QString& file, DocumentType type, bool email)
{
    const auto strings = catalogueOf(more);
    auto* menu = new QMenu(more);
    menu->setObjectName(QStringLiteral("ViewerMenu"));
    // The menu is a child of the button, which lives on after it. Without deletion on close, each
    // opening would leave one more menu under the button.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    for (const ViewerMenuEntry entry : viewerMenuEntries(file, type, email)) {
        QString label;
        KitIcon icon = KitIcon::none;
        switch (entry) {
        case ViewerMenuEntry::print:
            label = strings->uiActionPrint();
            icon = KitIcon::print;
            break;
        case ViewerMenuEntry::email:
            label = strings->uiActionEmail();
            icon = KitIcon::forwardToInbox;
            break;
        case ViewerMenuEntry::convertToPdf:
            label = strings->pdfQuickConvertToPdf();
            icon = KitIcon::pdf;
            break;
        case ViewerMenuEntry::openExternally:
            label = strings->uiActionOpenInAnotherApp();
            icon = KitIcon::openInNew;
            break;
        }
        // The menu reads in the window's direction, whatever the application's.
        const bool rightToLeft = more->layoutDirection() == Qt::RightToLeft;
        QAction* action =
            menu->addAction(flowIcon(icon, kit::roles(more).body, 18, rightToLeft), kit::asWritten(label));
        action->setData(int(entry));
        // The lambda holds copies of file and type: popup() returns at once, so the caller's
        // variables are gone before an entry is chosen.
        QObject::connect(action, &QAction::triggered, more,
                         [where, file, type, entry] { runViewerEntry(where, file, type, entry); });
    }
    // The menu opens at the button's lower trailing corner. For a button 40 wide and 40 high that
    // is (40, 40) left to right and (0, 40) right to left, mapped to the screen.
    const bool rtl = more->layoutDirection() == Qt::RightToLeft;
    menu->popup(more->mapToGlobal(QPoint(rtl ? 0 : more->width(), more->height())));
}

// The menu opens once the platform has said whether it can compose mail.
QCoro::Task<void> openViewerMenu(QPointer<QWidget> more, QPointer<QWidget> where, QString file, DocumentType type)
{
    // The parameters are values because the coroutine must keep its own copies across the wait
    // below. Without a share service mail stays off and the menu opens without a wait.
    bool email = false;
    ShareService* share = more && AppScope::find(more) ? AppScope::of(more).share() : nullptr;
    if (share) {
        auto asking = share->canEmail();
        email = co_await std::move(asking);
    }
    // The wait may have outlasted the button or its page, so the button is tested again before the
    // menu is placed under it.
    if (more && more->isVisible()) {
        popupViewerMenu(more, where, file, type, email);
    }
}

} // namespace

// The order of the appends is the order in the menu. A printable DOCX with mail gives print,
// email, convertToPdf, openExternally; with no print, mail or tool, openExternally alone remains,
// so the list is never empty.
QList<ViewerMenuEntry> viewerMenuEntries(const QString& file, DocumentType type, bool email)
{
    QList<ViewerMenuEntry> entries;
    if (PrintService::canPrint(file)) {
        entries << ViewerMenuEntry::print;
    }
    if (email) {
        entries << ViewerMenuEntry::email;
    }
    if (conversionToolOf(type)) {
        entries << ViewerMenuEntry::convertToPdf;
    }
    entries << ViewerMenuEntry::openExternally;
    return entries;
}

// leading is a copy that grows at its end, so the viewer's own buttons keep their order and come
// first: two of them give a list of four.
QList<QWidget*> viewerActions(QWidget* context, const QString& file, DocumentType type, QList<QWidget*> leading)
{
    const auto l10n = catalogueOf(context);
    QPointer<QWidget> where(context);
    auto* share = new RoundIconButton(KitIcon::share, l10n->commonShare(), [where, file] {
        if (where) {
            unawaited(shareFile(where, {file}), QStringLiteral("viewer share"));
        }
    }, false, 36);
    share->setObjectName(QStringLiteral("ViewerShare"));
    share->setAccessibleName(share->toolTip());
    // The accessible name is read back from the tooltip, so the tooltip has to be set first.
    whenLanguageChanges(share, [share] {
        kit::setToolTipText(share, catalogueOf(share)->commonShare());
        share->setAccessibleName(share->toolTip());
    });
    // The button opens its menu under itself, so the action needs the button made with it.
    auto anchor = std::make_shared<QPointer<RoundIconButton>>();
    // The holder is still empty while this constructor runs and is filled right after it. It
    // contains a QPointer, which does not own the button, so the button can keep the callback and
    // the callback the holder without a cycle.
    auto* more = new RoundIconButton(
        KitIcon::more, l10n->appMoreActionsTooltip(),
        [anchor, where, file, type] {
            if (*anchor) {
                unawaited(openViewerMenu(QPointer<QWidget>(anchor->data()), where, file, type),
                          QStringLiteral("viewer menu"));
            }
        },
        false, 36);
    *anchor = more;
    more->setObjectName(QStringLiteral("ViewerMore"));
    more->setAccessibleName(more->toolTip());
    whenLanguageChanges(more, [more] {
        kit::setToolTipText(more, catalogueOf(more)->appMoreActionsTooltip());
        more->setAccessibleName(more->toolTip());
    });
    leading << share << more;
    return leading;
}

} // namespace orvel
