/*
 * Lays out a header from a set of options: a closing button, a stretching text column, then the
 * optional controls. The work is done once in the constructor, and adding a widget to the row
 * makes the header its parent, so the header then owns the controls passed in.
 */
#include "ui/kit/instrument_header.h"

#include "l10n/app_localizations.h"
#include "ui/catalogue_of.h"
#include "ui/kit/box_layout.h"
#include "ui/kit/kit_accessible.h"
#include "ui/kit/kit_label.h"
#include "ui/kit/kit_paint.h"
#include "ui/kit/round_icon_button.h"
#include "ui/theme/style_builders.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QVBoxLayout>

namespace orvel {

InstrumentHeader::InstrumentHeader(InstrumentHeaderOptions options, QWidget* parent) : QWidget(parent)
{
    setMinimumHeight(44);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // A tooltip that is set but empty is kept; only an unset one takes the catalogue's text.
    const QString tooltip = options.leadingTooltip ? *options.leadingTooltip : catalogueOf(parent)->uiBackTooltip();
    std::function<void()> close = options.onClose;
    if (!close) {
        // window() is looked up at the click, so the header may be moved to another window after
        // it is built.
        close = [this] { window()->close(); };
    }
    _leading = new RoundIconButton(options.leadingIcon, tooltip, close, false, 44);
    auto* row = kit::row(this, {}, 0);
    row->addWidget(_leading, 0, Qt::AlignVCenter);
    row->addSpacing(10);
    auto* column = new QVBoxLayout;
    column->setSpacing(2);
    // This stretch and its twin below centre the text vertically, with or without a subtitle.
    column->addStretch();
    _title = new KitLabel(options.title, [](const QWidget* w) {
        TextStyle s = heroStyle(w, 22, kit::roles(w).body);
        s.lineHeight = 1.1;
        return s;
    });
    _title->setObjectName(QStringLiteral("instrumentHeaderTitle"));
    kit::setAccessibleRole(_title, QAccessible::Heading);
    column->addWidget(_title);
    if (!options.subtitle.isEmpty()) {
        column->addWidget(
            new KitLabel(kit::upperCased(this, options.subtitle), [](const QWidget* w) { return kit::mono(w, std::nullopt); }));
    }
    column->addStretch();
    row->addLayout(column, 1);
    if (options.trailing) {
        row->addSpacing(8);
        row->addWidget(options.trailing, 0, Qt::AlignVCenter);
    }
    for (QWidget* action : options.actions) {
        row->addSpacing(8);
        row->addWidget(action, 0, Qt::AlignVCenter);
    }
}

} // namespace orvel
