/*
 * Zooms between two pages by painting snapshots of them on an overlay above their host. run()
 * refuses or makes the overlay, whose clock drives everything: each tick stores the time, grabs
 * the new page once it is visible and asks for a repaint. paintEvent() turns that time into an
 * opacity and a scale for each page, and the end of the clock deletes the overlay.
 */
#include "ui/kit/adaptive_page_transitions_builder.h"

#include "ui/kit/hinge_safe.h"
#include "ui/kit/kit_paint.h"

#include <QApplication>
#include <QEasingCurve>
#include <QPainter>
#include <QPointer>
#include <QVariantAnimation>

#include <algorithm>

namespace orvel {

namespace {

// The part of [begin, end] that t has passed, 0 to 1.
double interval(double t, double begin, double end)
{
    // Clamped, so t before begin gives 0 and past end gives 1: with 0.0825 to 0.2075, t at 0.145
    // gives 0.0625 / 0.125 = 0.5.
    return std::clamp((t - begin) / (end - begin), 0.0, 1.0);
}

class ZoomTransition : public QWidget {
public:
    ZoomTransition(QWidget* host, const QPixmap& from, QWidget* to, bool push)
        : QWidget(host), _from(from), _to(to), _push(push), _clock(new QVariantAnimation(this))
    {
        setObjectName(QStringLiteral("orvelPageTransition"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setGeometry(host->rect());
        // The scale curve of the desktop zoom: a fast start and a long, slow end.
        _scaleCurve.setType(QEasingCurve::BezierSpline);
        _scaleCurve.addCubicBezierSegment(QPointF(0.2, 0), QPointF(0, 1), QPointF(1, 1));
        _clock->setStartValue(0.0);
        _clock->setEndValue(1.0);
        _clock->setDuration(AdaptivePageTransitionsBuilder::durationMs);
        connect(_clock, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
            _time = v.toDouble();
            // The new page is laid out once it has been current for a turn.
            if (_toShot.isNull() && _to && _to->isVisible()) {
                // Grabbed once and kept; until then draw() skips the null pixmap. The guarded
                // pointer covers a page deleted while the clock still runs.
                _toShot = _to->grab();
            }
            update();
        });
        // Deletion waits for the event loop, as the clock, a child of this overlay, is still
        // emitting its signal here.
        connect(_clock, &QVariantAnimation::finished, this, &QObject::deleteLater);
        show();
        raise();
        _clock->start();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        // The opaque fill hides the live pages beneath, which would otherwise show through the
        // fading snapshots.
        p.fillRect(rect(), kit::roles(this).background);
        // a is the pushed route's own animation value: it runs 0 to 1 on a
        // push and 1 to 0 on a pop.
        const double a = _push ? _time : 1 - _time;
        const double s = _scaleCurve.valueForProgress(a);
        if (_push) {
            draw(p, _from, 1 - interval(a, 0.0825, 0.2075), 1 + 0.05 * s);
            draw(p, _toShot, interval(a, 0.125, 0.25), 0.85 + 0.15 * s);
        } else {
            // a falls on a pop, so these fades play late: the popped page stays opaque until a
            // drops below 0.25, 225 ms into the 300.
            draw(p, _toShot, 1 - interval(a, 0.0825, 0.2075), 1 - 0.10 * s);
            // Drawn between the two pages, so it dims only the one beneath: alpha 153 down to a =
            // 0.4175, then falling to 0 at 0.2075.
            p.fillRect(rect(), QColor(0, 0, 0, int(255 * 0.6 * interval(a, 0.2075, 0.4175))));
            draw(p, _from, interval(a, 0.125, 0.25), 1.10 - 0.10 * s);
        }
    }

private:
    void draw(QPainter& p, const QPixmap& shot, double opacity, double scale)
    {
        if (shot.isNull() || opacity <= 0) {
            return;
        }
        p.save();
        p.setOpacity(opacity);
        const QPointF centre = QRectF(rect()).center();
        // The painter applies these to a point in reverse order, which scales about the centre and
        // not the top left corner.
        p.translate(centre);
        p.scale(scale, scale);
        p.translate(-centre);
        p.drawPixmap(QRectF(rect()), shot, QRectF(shot.rect()));
        p.restore();
    }

    QPixmap _from;
    QPixmap _toShot;
    QPointer<QWidget> _to;
    bool _push;
    QVariantAnimation* _clock;
    QEasingCurve _scaleCurve;
    double _time = 0;
};

} // namespace

QWidget* AdaptivePageTransitionsBuilder::buildPage(QWidget* page, bool firstOfNavigator)
{
    return HingeSafe::wrapPage(page, firstOfNavigator);
}

bool AdaptivePageTransitionsBuilder::animates()
{
    return QApplication::isEffectEnabled(Qt::UI_General);
}

QWidget* AdaptivePageTransitionsBuilder::run(QWidget* host, const QPixmap& from, QWidget* to, bool push)
{
    // A null answer means the pages have already changed and there is nothing to wait for.
    if (!host || !to || from.isNull() || !animates() || !host->isVisible() || host->size().isEmpty()) {
        return nullptr;
    }
    return new ZoomTransition(host, from, to, push);
}

} // namespace orvel
