#pragma once
// The main action of a screen: fills the width, corners of radius 16, the
// hard shadow (offset 4) only when enabled and not busy. Busy: disabled, a
// spinner in place of the icon and the busy label (or "Working…"). A label cut
// for lack of room is the button's tooltip.
#include "ui/kit/kit_icon.h"

#include <QAbstractButton>

#include <functional>
#include <optional>

class QVariantAnimation;

namespace orvel {

class PrimaryButton : public QAbstractButton {
    Q_OBJECT
public:
    PrimaryButton(const QString& label, std::function<void()> onPressed, KitIcon icon = KitIcon::arrowForward,
                  bool busy = false, std::optional<QString> busyLabel = std::nullopt, QWidget* parent = nullptr);

    void setBusy(bool busy);
    bool isBusy() const { return _busy; }
    bool hasShadow() const;
    QString shownText() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void refresh();
    // The width the label may take; a longer one is elided.
    double labelRoom() const;
    void showCut();
    QString _label;
    bool _hasAction;
    KitIcon _icon;
    bool _busy;
    std::optional<QString> _busyLabel;
    QVariantAnimation* _turn;
};

} // namespace orvel
