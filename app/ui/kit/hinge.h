#pragma once
// A display hinge or half-opened fold, in window coordinates. The desktop
// platform reports no display features, so Hinge::of finds none here and the
// adaptive helpers reduce to their width rules; the pane geometry stays for
// the layouts that place panes around a hinge.
#include <QRectF>
#include <QSizeF>

#include <optional>

class QWidget;

namespace orvel {

struct Hinge {
    QRectF bounds;

    // Panes lie left and right of a vertical hinge.
    bool vertical() const { return bounds.height() >= bounds.width(); }
    QRectF firstPane(QSizeF size) const;
    QRectF secondPane(QSizeF size) const;

    static std::optional<Hinge> of(const QWidget* context);
};

} // namespace orvel
