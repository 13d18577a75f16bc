/*
 * Builds two buttons in a wrapping row and connects them to the file picker and the shell's
 * navigation. Opening a file is a coroutine that may still be waiting when the widget is
 * destroyed. It is therefore static and holds only a guarded pointer, which it checks again after
 * the wait.
 */
#include "ui/library/empty_library_actions.h"

#include "core/async_tasks.h"
#include "l10n/app_localizations.h"
#include "scope/app_scope.h"
#include "scope/app_services.h"
#include "scope/library_navigation.h"
#include "services/platform/picker_service.h"
#include "ui/catalogue_of.h"
#include "ui/dialogs/tell_failure.h"
#include "ui/flow/flow_icons.h"
#include "ui/flow/wrap_row.h"
#include "ui/kit/box_layout.h"
#include "ui/kit/icon_label_button.h"
#include "ui/kit/kit_paint.h"
#include "ui/kit/label_text.h"
#include "ui/library/file_actions.h"

#include <QHBoxLayout>
#include <QPushButton>

namespace orvel {

EmptyLibraryActions::EmptyLibraryActions(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("empty-library-actions"));
    // The language and colours are taken from the parent when there is one; they are read once
    // here, so the labels and icon colours stay as built.
    const auto l10n = catalogueOf(parent ? parent : this);
    const OrvelColors& colors = kit::colorsFor(parent ? parent : this);
    _open = new IconLabelButton(flowIcon(KitIcon::folderOpen, colors.onAccent), kit::asWritten(l10n->uiOpenAFile()));
    _open->setObjectName(QStringLiteral("empty-open-file"));
    _open->setProperty("orvelButton", QStringLiteral("filled"));
    _allTools = new IconLabelButton(flowIcon(KitIcon::apps, colors.ink), kit::asWritten(l10n->homeAllTools()));
    _allTools->setObjectName(QStringLiteral("empty-all-tools"));
    auto* wrap = new WrapRow(8, 8);
    for (QPushButton* button : {_open, _allTools}) {
        button->setCursor(Qt::PointingHandCursor);
        wrap->addWidget(button);
    }
    // A click handler cannot await, so the task is started and left to run, with a name passed
    // along to identify it.
    connect(_open, &QPushButton::clicked, this,
            [this] { unawaited(pickAndOpen(QPointer<QWidget>(this)), QStringLiteral("EmptyLibraryActions.open")); });
    connect(_allTools, &QPushButton::clicked, this, [this] {
        // Looked up at the click rather than at construction; where no handler is set, the click
        // does nothing.
        if (const auto& show = LibraryNavigation::of(this).showAllTools) {
            show(this);
        }
    });
    // Centred while the buttons fit on one line.
    auto* centre = kit::row(this, {});
    // Equal stretches on both sides share the spare width, which keeps the row in the middle.
    centre->addStretch(1);
    centre->addWidget(wrap);
    centre->addStretch(1);
}

QCoro::Task<void> EmptyLibraryActions::pickAndOpen(QPointer<QWidget> context)
{
    if (!context) {
        co_return;
    }
    QCoro::Task<std::optional<QString>> picking = AppScope::of(context).picker()->anyFile();
    const std::optional<std::optional<QString>> file = co_await valueOrTellFailure(context, std::move(picking));
    // The result has two layers: the outer is empty when the picking failed, the inner when it
    // gave no file. The widget may also have gone during the wait, so all three are checked before
    // opening.
    if (file && *file && context) {
        openFile(context, **file);
    }
}

} // namespace orvel
