#pragma once
// A screen header with a hardware look, at least 44 high: a round back (or
// close) button, then a title (heading, one line) over an upper-cased
// monospaced subtitle, then the trailing control and the actions, 8 apart.
// The leading button closes the screen: by default it asks its window to
// close, which the window may refuse.
#include "ui/kit/kit_icon.h"

#include <QWidget>

#include <functional>
#include <optional>

namespace orvel {

class KitLabel;
class RoundIconButton;

struct InstrumentHeaderOptions {
    QString title;
    QString subtitle;
    QList<QWidget*> actions;
    KitIcon leadingIcon = KitIcon::chevronBack;
    std::optional<QString> leadingTooltip;
    QWidget* trailing = nullptr;
    // Replaces the default close (the screen's own navigator pop).
    std::function<void()> onClose;
};

class InstrumentHeader : public QWidget {
    Q_OBJECT
public:
    InstrumentHeader(InstrumentHeaderOptions options, QWidget* parent = nullptr);

    RoundIconButton* leadingButton() const { return _leading; }
    KitLabel* titleLabel() const { return _title; }

private:
    RoundIconButton* _leading;
    KitLabel* _title;
};

} // namespace orvel
