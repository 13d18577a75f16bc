/*
 * Rebuilds a signing page in place: the screen keeps its one outer layout while everything in it
 * is replaced by a fresh header band. Callers add their own content to the returned layout
 * afterwards, since each restart clears that too.
 */
#include "screens/signing/signing_header.h"

#include "core/async_tasks.h"
#include "l10n/app_localizations.h"
#include "ui/catalogue_of.h"
#include "ui/kit/box_layout.h"
#include "ui/kit/centered_column.h"
#include "ui/kit/instrument_header.h"
#include "ui/kit/kit_icon.h"
#include "ui/kit/round_icon_button.h"
#include "ui/navigation/navigator.h"
#include "ui/navigation/route.h"

#include <QPointer>

namespace orvel {

QVBoxLayout* restartSigningPage(QWidget* screen, const QString& title, const QString& subtitle, const QString& name,
                                int width)
{
    // The cast is unchecked, so a layout already set on screen must be a QVBoxLayout.
    auto* outer = static_cast<QVBoxLayout*>(screen->layout());
    if (!outer) {
        outer = kit::column(screen, {}, 0);
    }
    // Hidden at once, deleted later: the switch may come from inside them.
    while (QLayoutItem* item = outer->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        // takeAt hands the item to the caller; deleting it leaves the widget to its deleteLater.
        delete item;
    }
    auto* host = new QWidget;
    auto* column = kit::column(host, {0, 8, 0, 8});
    InstrumentHeaderOptions header;
    header.title = title;
    header.subtitle = subtitle;
    header.leadingIcon = KitIcon::close;
    header.leadingTooltip = catalogueOf(screen)->homeCmdClose();
    // The guarded pointer makes a late click harmless once the screen is gone, and name is copied
    // because the handler outlives this call. With another route on top, the click does nothing.
    header.onClose = [self = QPointer<QWidget>(screen), name] {
        Route* route = self ? Route::of(self) : nullptr;
        if (route && route->isCurrent()) {
            unawaited(route->navigator()->maybePop(), name + QStringLiteral(".close"));
        }
    };
    auto* instrument = new InstrumentHeader(header);
    instrument->setObjectName(name + QStringLiteral("Header"));
    instrument->leadingButton()->setObjectName(name + QStringLiteral("Close"));
    auto* pad = new QWidget;
    auto* padded = kit::column(pad, {16, 0, 16, 0});
    padded->addWidget(instrument);
    column->addWidget(new CenteredColumn(pad, width, false));
    outer->addWidget(host);
    return outer;
}

} // namespace orvel
