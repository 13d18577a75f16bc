/*
 * Starts the share service after the frame is first shown and sorts what it delivers by number: a
 * single file goes through openOne to the workspace, several go through backToDesk to the share-in
 * sheet. Failure counts arrive on their own and add up in _failed; _busy holds them back while
 * backToDesk clears the screens, so that their notice follows the sheet. The coroutines hold
 * widgets through QPointer and test it before using them after a wait, as they may be gone by
 * then. The sheet's buttons first close the sheet and then act through its navigator.
 */
#include "screens/shell/incoming_shares.h"

#include "core/async_tasks.h"
#include "core/document_type.h"
#include "models/tool_id.h"
#include "scope/app_scope.h"
#include "scope/app_services.h"
#include "screens/editors/edit_export.h"
#include "screens/library/library_parts.h"
#include "screens/shell/shell_workspace.h"
#include "services/library/library_service.h"
#include "services/platform/incoming_share_service.h"
#include "services/platform/incoming_view_service.h"
#include "ui/app_assets.h"
#include "ui/catalogue_of.h"
#include "ui/dialogs/dialogs.h"
#include "ui/flow/tool_launcher.h"
#include "ui/kit/box_layout.h"
#include "ui/kit/kit_paint.h"
#include "ui/kit/plain_label.h"
#include "ui/navigation/navigator.h"
#include "ui/navigation/route.h"
#include "ui/workspace/workspace_controller.h"

#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace orvel {

IncomingShares::IncomingShares(QWidget* child, QWidget* parent)
    : PassThroughFrame(QStringLiteral("IncomingShares"), child, parent)
{
}

void IncomingShares::showEvent(QShowEvent* event)
{
    PassThroughFrame::showEvent(event);
    // A widget can be shown many times; the flag keeps the service from being started again with a
    // second pair of callbacks.
    if (_started) {
        return;
    }
    _started = true;
    // After the first frame, as the other gates start their work.
    QPointer<IncomingShares> self(this);
    // With this as the timer's context, the call is dropped if the widget is destroyed before the
    // event loop gets to it.
    QTimer::singleShot(0, this, [self] {
        if (!self || !AppScope::find(self)) {
            return;
        }
        // Both callbacks test self, so a delivery that comes after the widget is gone does
        // nothing.
        AppScope::of(self).incoming()->start(
            [self](QStringList files) {
                if (self) {
                    self->onFiles(std::move(files));
                }
            },
            [self](int count) {
                if (self) {
                    self->onFailed(count);
                }
            });
    });
}

void IncomingShares::onFiles(QStringList files)
{
    if (files.isEmpty()) {
        return;
    }
    // Files handed in at start can come before the first frame's callback
    // registers the faces it did not draw with: their screens need them all.
    loadAppFonts();
    // The signal goes out without awaiting openOne, so the document may still be opening when a
    // listener hears it.
    if (files.size() == 1) {
        QCoro::connect(openOne(this, files.first()), this, [] {});
        emit routed();
        return;
    }
    // Set before the coroutine starts, so that failures reported while screens are closing are
    // only counted; backToDesk clears it and shows them.
    _busy = true;
    unawaited(backToDesk(this, std::move(files)), QStringLiteral("IncomingShares.backToDesk"));
}

QCoro::Task<void> IncomingShares::openOne(QPointer<IncomingShares> self, QString file)
{
    QString opened = file;
    if (self && canQuickEdit(documentTypeOf(file))) {
        // An editable file is edited in Orvel's copy, which can be written back to it.
        auto taking = AppScope::of(self).incomingView()->takeOpened(file);
        const std::optional<QString> copy = co_await taking;
        // Without a copy, opened still holds the path that was handed in, and the file opens from
        // there.
        if (copy) {
            opened = *copy;
        }
    }
    if (self) {
        // As a drop does: the file gets its tab and becomes the current file.
        auto opening = openWorkspaceFile(self.data(), opened);
        co_await opening;
    }
}

QCoro::Task<void> IncomingShares::backToDesk(QPointer<IncomingShares> self, QStringList files)
{
    // Back to the desk: the home tab comes to the front and the screens above
    // its root leave, each after its leave question (tabs stay as they are).
    WorkspaceController* workspace = self ? WorkspaceController::of(self) : nullptr;
    if (workspace) {
        QCoro::Task<void> home = workspace->open(WorkspaceDestination::home);
        co_await std::move(home);
    } else {
        // Without a workspace the screens are closed one at a time from the top, until the
        // navigator is gone or has nothing more to pop.
        while (self) {
            Navigator* navigator = Navigator::of(self);
            if (!navigator || !navigator->canPop()) {
                break;
            }
            Route* top = navigator->top();
            QCoro::Task<bool> leaving = navigator->leave(top);
            co_await std::move(leaving);
            // The same route still on top means that it stayed. Asking again would repeat the
            // question without end, so the loop stops and the sheet opens above that screen.
            if (!self || Navigator::of(self)->top() == top) {
                break;
            }
        }
    }
    if (!self) {
        co_return;
    }
    // The sheet goes up before the notice, and flushFailed then reports everything onFailed
    // gathered in the meantime.
    self->_busy = false;
    showShareInSheet(self.data(), files);
    self->flushFailed();
    emit self->routed();
}

void IncomingShares::onFailed(int count)
{
    _failed += count;
    if (!_busy) {
        flushFailed();
    }
}

void IncomingShares::flushFailed()
{
    // While the widget is hidden the count stays in _failed and waits for a later flush.
    if (_failed <= 0 || !isVisible()) {
        return;
    }
    // Taking the count and resetting it in one step keeps a failure from being reported twice:
    // counts of 2 and 3 gathered while busy give one notice of 5, and the next starts from zero.
    const int count = std::exchange(_failed, 0);
    showSnack(this, catalogueOf(this)->uiFilesNotAdded(count));
}

namespace {

// "Just save": the files are copied into the library, and the snack names
// how many arrived (and how many did not).
QCoro::Task<void> saveSharedFiles(QPointer<QWidget> context, QStringList files)
{
    if (!context) {
        co_return;
    }
    AppServices& services = AppScope::of(context);
    auto saving = services.incoming()->saveToLibrary(files);
    const QStringList copies = co_await std::move(saving);
    if (!context) {
        co_return;
    }
    // Without a single copy the library has not changed, so no change is announced.
    if (!copies.isEmpty()) {
        services.library()->announceChange();
    }
    // What is missing from the returned copies counts as failed: 5 files with 3 copies give a
    // notice of 2 not added. The number added is shown only when none failed.
    const int failed = int(files.size() - copies.size());
    const auto l10n = catalogueOf(context);
    showSnack(context, failed > 0 ? l10n->uiFilesNotAdded(failed) : l10n->uiFilesAdded(int(copies.size())));
}

} // namespace

void showShareInSheet(QPointer<QWidget> context, QStringList files)
{
    // Looked up before anything is built, because the sheet is created without a parent and needs
    // a navigator to be pushed on.
    Navigator* navigator = context ? Navigator::of(context) : nullptr;
    if (!navigator) {
        return;
    }
    const auto l10n = catalogueOf(context);
    auto* sheet = new QWidget;
    sheet->setObjectName(QStringLiteral("share-in-sheet"));
    sheet->setMaximumWidth(560);
    // A plain child QWidget does not fill its own background; with this set it is filled with the
    // palette's Window colour.
    sheet->setAutoFillBackground(true);
    QPalette pal = sheet->palette();
    pal.setColor(QPalette::Window, kit::colorsFor(context).surface);
    sheet->setPalette(pal);
    auto* column = kit::column(sheet, {20, 8, 20, 20}, 10);
    auto* handle = new QWidget;
    handle->setFixedSize(40, 4);
    handle->setAutoFillBackground(true);
    QPalette hp = handle->palette();
    hp.setColor(QPalette::Window, kit::colorsFor(context).hairline);
    handle->setPalette(hp);
    column->addWidget(handle, 0, Qt::AlignHCenter);
    auto* heading = new PlainLabel(l10n->uiFilesAdded(int(files.size())));
    heading->setObjectName(QStringLiteral("share-in-heading"));
    QFont headingFont = heading->font();
    headingFont.setPointSizeF(headingFont.pointSizeF() * 1.25);
    headingFont.setWeight(QFont::DemiBold);
    heading->setFont(headingFont);
    column->addWidget(heading);

    QPointer<QWidget> holder = sheet;
    // Shared by all the sheet's buttons. The navigator is found through the sheet before the pop,
    // while the sheet is still in it, and is handed on for the action that follows.
    auto closeThen = [holder](std::function<void(Navigator*)> then) {
        if (!holder) {
            return;
        }
        Navigator* nav = Navigator::of(holder);
        if (!nav) {
            return;
        }
        // Pops only while the sheet is the top route, so a click cannot take away another screen
        // that came above it; the action runs either way.
        if (nav->top() && nav->top()->content() == holder) {
            nav->pop();
        }
        then(nav);
    };
    const QList<ShareInSuggestion> suggestions = IncomingShareService::shareInSuggestionsFor(files);
    bool first = true;
    for (ShareInSuggestion suggestion : suggestions) {
        QString label;
        const char* key = nullptr;
        ToolId tool = ToolId::mergePdf;
        switch (suggestion) {
        case ShareInSuggestion::mergePdfs:
            label = l10n->uiShareInMerge();
            key = "share-in-merge";
            tool = ToolId::mergePdf;
            break;
        case ShareInSuggestion::imagesToPdf:
            label = l10n->uiShareInMakePdf();
            key = "share-in-images-to-pdf";
            tool = ToolId::imagesToPdf;
            break;
        case ShareInSuggestion::compressImages:
            label = l10n->uiShareInCompress();
            key = "share-in-compress";
            tool = ToolId::batchImages;
            break;
        }
        // At most one button is filled: the first, unless it offers compressing. Images to PDF
        // followed by compress gives a filled button and a plain one; with compress first, none is
        // filled.
        const bool filled = first && suggestion != ShareInSuggestion::compressImages;
        first = false;
        column->addWidget(libraryButton(label, key, filled ? "filled" : nullptr, [closeThen, tool, files] {
            closeThen([tool, files](Navigator* nav) {
                QPointer<QWidget> at = nav;
                // The sheet has been closed by now, so the navigator serves as the tool's context
                // and as the owner of the connection.
                QCoro::connect(openTool(at, tool, std::nullopt, files), nav, [] {});
            });
        }));
    }
    column->addWidget(libraryButton(l10n->uiShareInJustSave(), "share-in-save", "text", [closeThen, files] {
        closeThen([files](Navigator* nav) {
            unawaited(saveSharedFiles(nav, files), QStringLiteral("IncomingShares.justSave"));
        });
    }));
    if (!suggestions.isEmpty()) {
        auto* hint = new PlainLabel(l10n->uiShareInHint());
        hint->setObjectName(QStringLiteral("share-in-hint"));
        hint->setAlignment(Qt::AlignCenter);
        hint->setWordWrap(true);
        column->addWidget(hint);
    }
    navigator->push(new Route(QStringLiteral("/share-in"), sheet, RouteKind::sheet));
}

} // namespace orvel
