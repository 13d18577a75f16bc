/*
 * Builds the view a stored list shows while it has no entries, and swaps one body view for
 * another.
 */
#include "screens/signatures/stored_list_views.h"

#include "l10n/app_localizations.h"
#include "ui/catalogue_of.h"
#include "ui/kit/empty_state.h"
#include "ui/kit/kit_icon.h"
#include "ui/kit/round_icon_button.h"
#include "ui/kit/skeleton_tile.h"

#include <QLayout>
#include <QWidget>

#include <utility>

namespace orvel {

QWidget* storedListPlaceholder(QWidget* context, bool failed, const QString& name, std::function<void()> retry)
{
    // The returned view has no parent yet; it belongs to the caller until a layout takes it.
    if (!failed) {
        auto* loading = new SkeletonList(6, false);
        loading->setObjectName(name + QStringLiteral("Loading"));
        return loading;
    }
    const auto l10n = catalogueOf(context);
    // The toolkit's own refresh label, the same on both lists.
    auto* refresh = new RoundIconButton(KitIcon::refresh, QStringLiteral("Refresh"), std::move(retry));
    refresh->setObjectName(name + QStringLiteral("Refresh"));
    auto* error = new EmptyState(KitIcon::error, l10n->coreErrGeneric(), l10n->coreErrFileSystem(), refresh);
    error->setObjectName(name + QStringLiteral("Error"));
    return error;
}

void replaceStoredListView(QWidget* body, QWidget*& shown, QWidget* next)
{
    // The old view is hidden at once but deleted later, because the swap can be started by its own
    // Refresh button, which must outlive its click.
    if (shown) {
        shown->hide();
        shown->deleteLater();
    }
    shown = next;
    body->layout()->addWidget(next);
    next->show();
}

} // namespace orvel
