#pragma once
// The views the screens listing a store's entries share (the signature vault
// and the signing templates) while their list has nothing to show, and the
// swap of one body view for the next. Main thread only.
#include "l10n/app_localizations.h"
#include "ui/catalogue_of.h"
#include "ui/kit/empty_state.h"
#include "ui/kit/kit_icon.h"
#include "ui/kit/round_icon_button.h"
#include "ui/kit/skeleton_tile.h"

#include <QLayout>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <utility>

namespace orvel {

// After a failed first load: the generic error with a Refresh that runs
// retry; otherwise the loading skeleton. Object names start with `name`
// ("<name>Refresh", "<name>Error", "<name>Loading").
inline QWidget* storedListPlaceholder(QWidget* context, bool failed, const QString& name, std::function<void()> retry)
{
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

// The retry of a failed first load: forget the failure, show the loading
// view, load again.
template <typename Screen>
std::function<void()> retryStoredList(Screen* screen, bool Screen::*failed, void (Screen::*show)())
{
    QPointer<Screen> self(screen);
    return [self, failed, show] {
        if (self) {
            (*self).*failed = false;
            ((*self).*show)();
            self->reload();
        }
    };
}

// Shows next in body's layout in place of shown (deleted later), and keeps it as shown.
inline void replaceStoredListView(QWidget* body, QWidget*& shown, QWidget* next)
{
    if (shown) {
        shown->hide();
        shown->deleteLater();
    }
    shown = next;
    body->layout()->addWidget(next);
    next->show();
}

} // namespace orvel
