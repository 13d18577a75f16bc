/*
 * Paints the passport wizard's controls and turns pointer input on the photo into scale gestures.
 * The drawing is done by free painter functions that take plain geometry, and thin widgets keep
 * the arguments and pass them on when they repaint. The crop, guide, silhouette and preview
 * widgets let mouse events through, so a PassportPhotoFrame that stacks them receives the input
 * itself. The frame reports a start and then updates to its two handlers, and keeps no framing of
 * its own: a new framing has to be handed back to the crop view through setFraming.
 */
#include "screens/passport/passport_controls.h"

#include "l10n/app_localizations.h"
#include "ui/catalogue_of.h"
#include "ui/kit/box_layout.h"
#include "ui/kit/kit_accessible.h"
#include "ui/kit/kit_icon.h"
#include "ui/kit/kit_paint.h"
#include "ui/kit/spinner.h"
#include "ui/kit/step_cell.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWheelEvent>

#include <cmath>
#include <utility>

namespace orvel {

namespace {

constexpr double passportDotSize = 32;
// The icon size and gap are used both to measure a check row and to paint it. The two must agree,
// or the wrapped text would not fit the height that was reserved.
constexpr double passportCheckIconSize = 20;
constexpr double passportCheckGap = 8;

QString passportStepLabel(const AppLocalizations& l10n, PassportStep step)
{
    switch (step) {
    case PassportStep::capture: return l10n.imgPassportStepCapture();
    case PassportStep::crop: return l10n.imgPassportStepCrop();
    case PassportStep::background: return l10n.imgPassportStepBackground();
    case PassportStep::save: return l10n.imgPassportStepSave();
    }
    return {};
}

// One numbered cell of the step bar. Its state is fixed at construction, so a change of step needs
// new dots. A done step shows a tick in place of its number, and the current one is filled with
// the accent colour and has a bold label.
class PassportStepDot : public QAbstractButton {
public:
    PassportStepDot(int number, QString label, bool first, bool last, bool current, bool done)
        : _number(number), _label(std::move(label)), _first(first), _last(last), _current(current), _done(done)
    {
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setText(_label);
        setAccessibleName(QStringLiteral("%1. %2").arg(number).arg(_label));
        kit::setAccessibleSelected(this, current);
    }
    // The height is the dot, a 4 px gap and one line of label, the same split that paintEvent
    // uses. A label 15.2 px high gives 32 + 4 + 16 = 52.
    QSize sizeHint() const override { return {80, int(passportDotSize) + 4 + int(std::ceil(kit::textHeight(labelStyle())))}; }
    QSize minimumSizeHint() const override { return {40, sizeHint().height()}; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const OrvelColors& colors = kit::colorsFor(this);
        const double cx = width() / 2.0;
        const QRectF circle(cx - passportDotSize / 2, 0, passportDotSize, passportDotSize);
        // Connectors reach the cell's edges, so the dots read as one line.
        p.setPen(QPen(colors.stroke, 2));
        kit::paintStepConnectors(p, this, circle, !_first, !_last);
        p.setBrush(_current ? colors.accent : colors.surface);
        // The 2 px pen is centred on the outline, so the ellipse is drawn 1 px inside the circle
        // to keep the dot within its 32 px.
        p.drawEllipse(circle.adjusted(1, 1, -1, -1));
        if (_done) {
            paintKitIcon(p, KitIcon::check, QRectF(cx - 9, passportDotSize / 2 - 9, 18, 18), colors.success);
        } else {
            const TextStyle number = kit::mono(this, _current ? colors.onAccent : colors.ink, 13, 0, 700);
            kit::drawText(p, circle, QString::number(_number), number, Qt::AlignCenter);
        }
        TextStyle label = labelStyle();
        if (_current) {
            label.weight = 700;
        }
        kit::drawText(p, QRectF(0, passportDotSize + 4, width(), height() - passportDotSize - 4), _label, label,
                      Qt::AlignHCenter | Qt::AlignTop);
        if (hasFocus()) {
            p.setPen(QPen(colors.accent, 1.5));
            p.setBrush(Qt::NoBrush);
            p.drawPath(kit::roundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 10));
        }
    }

private:
    TextStyle labelStyle() const { return kit::smallStyle(this).withColor(kit::colorsFor(this).ink); }

    int _number;
    QString _label;
    bool _first, _last, _current, _done;
};

// A dash 5 long every 10 from x = 0, each drawn dark then light.
void passportDashedLine(QPainter& p, const QRectF& area, double y, double lightOpacity)
{
    // The wider dark stroke stays visible as an edge around the light one, so the dash can be seen
    // on both bright and dark parts of a photo. Opacities become alpha values out of 255: 0.5
    // gives 128.
    QColor dark(0, 0, 0, int(std::lround(0.30 * 255)));
    QColor light(255, 255, 255, int(std::lround(lightOpacity * 255)));
    for (double x = 0; x < area.width(); x += 10) {
        const QPointF a(area.left() + x, area.top() + y);
        // The last dash is cut at the area's edge: in a width of 43 it runs from 40 to 43. The
        // flat caps matter too, as square ones would lengthen each dash and narrow the gaps.
        const QPointF b(area.left() + std::min(x + 5, area.width()), area.top() + y);
        p.setPen(QPen(dark, 2.5, Qt::SolidLine, Qt::FlatCap));
        p.drawLine(a, b);
        p.setPen(QPen(light, 1.2, Qt::SolidLine, Qt::FlatCap));
        p.drawLine(a, b);
    }
}

} // namespace

// Builds one dot per step. The cast from 0 to 3 and the lookup in dot() both rely on the
// PassportStep values following the display order.
PassportStepBar::PassportStepBar(PassportStep current, PassportStep reachable, std::function<void(PassportStep)> onTap,
                                 QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("passport-step-bar"));
    const auto catalogue = catalogueOf(this);
    const AppLocalizations& l10n = *catalogue;
    auto* row = kit::row(this, {0, 4, 0, 4}, 0);
    for (int i = 0; i < 4; ++i) {
        const auto step = PassportStep(i);
        auto* dot = new PassportStepDot(i + 1, passportStepLabel(l10n, step), i == 0, i == 3, step == current,
                                        i < int(current));
        dot->setObjectName(QStringLiteral("passport-step-") + toString(step));
        // A step can be tapped up to and including the reachable one, except the current step.
        // With step 2 current and step 3 reachable, 1 and 3 are buttons, while 2 and 4 are
        // announced as plain text.
        const bool enabled = !isAfter(step, reachable) && step != current;
        kit::setAccessibleRole(dot, enabled ? QAccessible::Button : QAccessible::StaticText);
        // An empty onTap is passed on as a null handler. Wrapping it in the lambda would make a
        // tap call an empty std::function, which throws.
        kit::addStepCell(row, dot, enabled, onTap ? std::function<void()>([onTap, step] { onTap(step); }) : nullptr);
        _dots << dot;
    }
}

QSize PassportStepBar::sizeHint() const
{
    // The 8 is the row's top and bottom margins of 4 each.
    return {320, _dots.isEmpty() ? 60 : _dots.first()->sizeHint().height() + 8};
}

PassportCheckRow::PassportCheckRow(bool ok, QString text, QWidget* parent)
    : QWidget(parent), _ok(ok), _text(std::move(text))
{
    setObjectName(ok ? QStringLiteral("passport-check-ok") : QStringLiteral("passport-check-warn"));
    setAccessibleName(_text);
    kit::setAccessibleRole(this, QAccessible::StaticText);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

// Updates the row in place and does nothing when the result is unchanged. The object name follows
// ok just as in the constructor, and the geometry is announced again because another sentence may
// wrap to a different height.
void PassportCheckRow::setCheck(bool ok, const QString& text)
{
    if (ok == _ok && text == _text) {
        return;
    }
    _ok = ok;
    _text = text;
    setObjectName(ok ? QStringLiteral("passport-check-ok") : QStringLiteral("passport-check-warn"));
    setAccessibleName(_text);
    updateGeometry();
    update();
}

// Measures the sentence wrapped beside the icon, with the same font and wrap flag that paintEvent
// uses. At width 320 the text has 320 - 20 - 8 = 292 px. The row is never lower than the icon plus
// 2 px, so a 17 px line gives 22. The 10000 is just a height the wrapped text is not expected to
// reach.
int PassportCheckRow::heightForWidth(int width) const
{
    const TextStyle style = kit::bodyStyle(this);
    const double room = std::max(40.0, width - passportCheckIconSize - passportCheckGap);
    const QFontMetricsF metrics(kit::fontOf(style, _text));
    const QRectF bounds = metrics.boundingRect(QRectF(0, 0, room, 10000), Qt::TextWordWrap, _text);
    return int(std::ceil(std::max(passportCheckIconSize, bounds.height()))) + 2;
}

QSize PassportCheckRow::sizeHint() const
{
    return {320, heightForWidth(320)};
}

QSize PassportCheckRow::minimumSizeHint() const
{
    return {120, int(passportCheckIconSize)};
}

void PassportCheckRow::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const OrvelColors& colors = kit::colorsFor(this);
    // In a right-to-left layout the icon moves to the right edge and the text area starts at 0.
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    const QRectF icon(rtl ? width() - passportCheckIconSize : 0, 0, passportCheckIconSize, passportCheckIconSize);
    paintKitIcon(p, _ok ? KitIcon::checkCircle : KitIcon::error, icon, _ok ? colors.success : colors.warning);
    const double room = width() - passportCheckIconSize - passportCheckGap;
    const QRectF text(rtl ? 0 : passportCheckIconSize + passportCheckGap, 0, room, height());
    const TextStyle style = kit::bodyStyle(this);
    p.setFont(kit::fontOf(style, _text));
    p.setPen(style.color);
    p.drawText(text, int(Qt::TextWordWrap | (rtl ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignTop), _text);
}

// Works in three coordinate systems: the framing's pixels, the photo's own pixels and the area on
// screen. The framing may reach beyond the photo; the uncovered part then keeps the fill colour.
void paintPassportCrop(QPainter& p, const QRectF& area, const QImage& photo, double framingWidth,
                       const PassportFraming& framing, const QColor& fill)
{
    p.fillRect(area, fill);
    // With no photo or an empty framing only the fill is shown. The checks also keep zero out of
    // the divisions below.
    if (photo.isNull() || framingWidth <= 0 || framing.width <= 0 || framing.height <= 0) {
        return;
    }
    // Brings the framing to the resolution of the photo at hand. A photo 1000 wide with a
    // framingWidth of 500 gives 2, so a crop from -10 and 200 wide becomes one from -20 and 400
    // wide.
    const double factor = photo.width() / framingWidth;
    const QRectF crop(framing.left * factor, framing.top * factor, framing.width * factor, framing.height * factor);
    const QRectF shown = crop.intersected(QRectF(0, 0, photo.width(), photo.height()));
    if (shown.isEmpty()) {
        return;
    }
    // Places the visible part where it lies within the whole crop, so the photo is not stretched
    // over a missing edge. With a crop from -20 and 400 wide, shown starts at 0 and the target
    // begins 20 / 400 = 5 % into the area.
    const QRectF target(area.left() + (shown.left() - crop.left()) / crop.width() * area.width(),
                        area.top() + (shown.top() - crop.top()) / crop.height() * area.height(),
                        shown.width() / crop.width() * area.width(), shown.height() / crop.height() * area.height());
    p.save();
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(target, photo, shown);
    p.restore();
}

// Every position is a fraction of the area's height measured from its top. The head lengths count
// from the crown, so topGap is added to get a chin position.
void paintPassportGuide(QPainter& p, const QRectF& area, double topGap, double headMin, double headMax,
                        const QColor& mark, std::optional<double> crown, std::optional<double> chin)
{
    const double w = area.width();
    const double h = area.height();
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(QRectF(area.left(), area.top() + 0.3 * h, w, 0.2 * h), QColor(255, 255, 255, int(std::lround(0.16 * 255))));
    const double top = topGap * h;
    // The oval ends at the middle of the allowed chin range. With topGap 0.1 and heads of 0.7 to
    // 0.8 it runs from 0.1 to 0.85 of the height, and its width is 0.72 × 0.75 = 0.54 of the
    // height.
    const double bottom = ((headMin + headMax) / 2 + topGap) * h;
    const double ovalHeight = bottom - top;
    const double ovalWidth = 0.72 * ovalHeight;
    const QRectF oval(area.left() + (w - ovalWidth) / 2, area.top() + top, ovalWidth, ovalHeight);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(0, 0, 0, int(std::lround(0.35 * 255))), 3));
    p.drawEllipse(oval);
    p.setPen(QPen(QColor(255, 255, 255, int(std::lround(0.90 * 255))), 1.5));
    p.drawEllipse(oval);
    passportDashedLine(p, area, top, 0.85);
    // The two chin lines mark the shortest and longest allowed head for a crown that sits on the
    // top line.
    passportDashedLine(p, area, (headMin + topGap) * h, 0.85);
    passportDashedLine(p, area, (headMax + topGap) * h, 0.85);
    passportDashedLine(p, area, 0.3 * h, 0.5);
    passportDashedLine(p, area, 0.5 * h, 0.5);
    p.setPen(QPen(mark, 4, Qt::SolidLine, Qt::FlatCap));
    // Short marks at both side edges show the given crown and chin. An absent or out-of-range
    // position is skipped, so no mark lands outside the area.
    for (const std::optional<double>& position : {crown, chin}) {
        if (!position || *position < 0 || *position > 1) {
            continue;
        }
        const double y = area.top() + *position * h;
        p.drawLine(QPointF(area.left(), y), QPointF(area.left() + 14, y));
        p.drawLine(QPointF(area.right() - 14, y), QPointF(area.right(), y));
    }
    p.restore();
}

void paintPassportSilhouette(QPainter& p, const QRectF& area, double topGap, double headMin, double headMax,
                             const QColor& line, const QColor& fill)
{
    const double w = area.width();
    const double h = area.height();
    const double c = area.left() + w / 2;
    // Here a is the chin line and d the head height, and the oval has the same proportions as in
    // the guide. The shoulders spread with the area's width while the neck is sized from d,
    // starting 0.05 d below the chin.
    const double a = area.top() + ((headMin + headMax) / 2 + topGap) * h;
    const double crown = area.top() + topGap * h;
    const double d = a - crown;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath shoulders;
    shoulders.moveTo(c - 0.48 * w, area.bottom());
    shoulders.quadTo(QPointF(c - 0.46 * w, a + 0.12 * d), QPointF(c - 0.1 * d, a + 0.05 * d));
    shoulders.lineTo(c + 0.1 * d, a + 0.05 * d);
    shoulders.quadTo(QPointF(c + 0.46 * w, a + 0.12 * d), QPointF(c + 0.48 * w, area.bottom()));
    shoulders.closeSubpath();
    const QRectF oval(c - 0.36 * d, (crown + a) / 2 - d / 2, 0.72 * d, d);
    // Both fills come before both outlines, so no fill can cover a line.
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawPath(shoulders);
    p.drawEllipse(oval);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(line, 2));
    p.drawPath(shoulders);
    p.drawEllipse(oval);
    QColor dash = line;
    dash.setAlphaF(line.alphaF() * 0.5);
    p.setPen(QPen(dash, 1, Qt::SolidLine, Qt::FlatCap));
    for (const double y : {0.3 * h, 0.5 * h}) {
        for (double x = 0; x < w; x += 10) {
            p.drawLine(QPointF(area.left() + x, area.top() + y), QPointF(area.left() + std::min(x + 5, w), area.top() + y));
        }
    }
    p.restore();
}

PassportCropView::PassportCropView(QImage photo, double framingWidth, PassportFraming framing, QColor fill,
                                   QWidget* parent)
    : QWidget(parent), _photo(std::move(photo)), _framingWidth(framingWidth), _framing(framing), _fill(fill)
{
    setObjectName(QStringLiteral("passport-crop"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void PassportCropView::setFraming(const PassportFraming& framing)
{
    _framing = framing;
    update();
}

void PassportCropView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    paintPassportCrop(p, rect(), _photo, _framingWidth, _framing, _fill);
}

PassportGuideView::PassportGuideView(double topGap, double headMin, double headMax, QColor mark,
                                     std::optional<double> crown, std::optional<double> chin, QWidget* parent)
    : QWidget(parent), _topGap(topGap), _headMin(headMin), _headMax(headMax), _mark(mark), _crown(crown), _chin(chin)
{
    setObjectName(QStringLiteral("passport-guide"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

// Repaints only when a mark really changed, so it can be called with the same values at no cost.
void PassportGuideView::setMarks(std::optional<double> crown, std::optional<double> chin)
{
    if (crown == _crown && chin == _chin) {
        return;
    }
    _crown = crown;
    _chin = chin;
    update();
}

void PassportGuideView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    paintPassportGuide(p, rect(), _topGap, _headMin, _headMax, _mark, _crown, _chin);
}

PassportSilhouetteView::PassportSilhouetteView(double topGap, double headMin, double headMax, QColor line, QColor fill,
                                               QWidget* parent)
    : QWidget(parent), _topGap(topGap), _headMin(headMin), _headMax(headMax), _line(line), _fill(fill)
{
    setObjectName(QStringLiteral("passport-silhouette"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void PassportSilhouetteView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    paintPassportSilhouette(p, rect(), _topGap, _headMin, _headMax, _line, _fill);
}

PassportPreviewImage::PassportPreviewImage(const std::optional<QByteArray>& bytes, QWidget* parent)
    : QWidget(parent), _spinner(new Spinner(28, 3, kit::colorsFor(this).accent, this))
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setBytes(bytes);
}

// Absent bytes and bytes that do not decode as JPEG both leave a null image, which brings the
// spinner back. The constructor calls this too, after the spinner has been created.
void PassportPreviewImage::setBytes(const std::optional<QByteArray>& bytes)
{
    QImage image;
    if (bytes) {
        image.loadFromData(*bytes, "JPEG");
    }
    _image = image;
    _spinner->setVisible(_image.isNull());
    update();
}

void PassportPreviewImage::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    const QSize s = _spinner->sizeHint();
    _spinner->setGeometry((width() - s.width()) / 2, (height() - s.height()) / 2, s.width(), s.height());
}

void PassportPreviewImage::paintEvent(QPaintEvent*)
{
    // The spinner child stands in for a null image, and the check keeps the image's zero size out
    // of the divisions below.
    if (_image.isNull() || width() <= 0 || height() <= 0) {
        return;
    }
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // Scaled to cover: the side that is short of the view's aspect fills it.
    const double scale = std::max(double(width()) / _image.width(), double(height()) / _image.height());
    const QSizeF drawn(_image.width() * scale, _image.height() * scale);
    p.drawImage(QRectF((width() - drawn.width()) / 2, (height() - drawn.height()) / 2, drawn.width(), drawn.height()),
                _image);
}

// Takes the layers as children, so Qt deletes them with the frame, and later ones in the list lie
// above earlier ones. An aspect of zero or less becomes 1 because heightForWidth divides by it.
PassportPhotoFrame::PassportPhotoFrame(double aspect, QList<QWidget*> layers, QWidget* parent)
    : QWidget(parent), _aspect(aspect > 0 ? aspect : 1), _layers(std::move(layers))
{
    for (QWidget* layer : _layers) {
        layer->setParent(this);
    }
    setAttribute(Qt::WA_AcceptTouchEvents);
}

int PassportPhotoFrame::heightForWidth(int width) const
{
    return int(std::lround(width / _aspect));
}

QSize PassportPhotoFrame::sizeHint() const
{
    return {int(std::lround(200 * _aspect)), 200};
}

// Leaves out the 2 px that paintEvent draws the border on. Children are painted over their parent,
// so a layer filling the whole frame would hide the border.
QRectF PassportPhotoFrame::inner() const
{
    return QRectF(rect()).adjusted(2, 2, -2, -2);
}

void PassportPhotoFrame::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    for (QWidget* layer : _layers) {
        layer->setGeometry(inner().toRect());
    }
}

void PassportPhotoFrame::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setPen(QPen(kit::colorsFor(this).stroke, 2));
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRectF(rect()).adjusted(1, 1, -1, -1));
}

// Starts a drag only for the left button and only with a start handler. Otherwise the base class
// ignores the press, and it can travel on to the parent.
void PassportPhotoFrame::mousePressEvent(QMouseEvent* event)
{
    if (!onScaleStart || event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    _dragging = true;
    onScaleStart(event->position());
}

void PassportPhotoFrame::mouseMoveEvent(QMouseEvent* event)
{
    if (_dragging && onScaleUpdate) {
        // A one-finger drag is a scale gesture of scale 1.
        onScaleUpdate(1, event->position(), inner().size());
    }
}

void PassportPhotoFrame::mouseReleaseEvent(QMouseEvent* event)
{
    _dragging = false;
    QWidget::mouseReleaseEvent(event);
}

void PassportPhotoFrame::wheelEvent(QWheelEvent* event)
{
    if (!onScaleStart || !onScaleUpdate) {
        QWidget::wheelEvent(event);
        return;
    }
    // Each wheel step is a small pinch about the pointer: 10 % per notch.
    const double notches = event->angleDelta().y() / 120.0;
    if (notches == 0) {
        return;
    }
    // Every wheel event is a complete gesture with its own start, so its scale counts from that
    // start and not from earlier wheel steps.
    onScaleStart(event->position());
    onScaleUpdate(std::pow(1.1, notches), event->position(), inner().size());
    event->accept();
}

bool PassportPhotoFrame::event(QEvent* event)
{
    if (event->type() == QEvent::NativeGesture && onScaleStart && onScaleUpdate) {
        auto* gesture = static_cast<QNativeGestureEvent*>(event);
        switch (gesture->gestureType()) {
        case Qt::BeginNativeGesture:
            _pinchScale = 1;
            _pinchFocal = gesture->position();
            onScaleStart(_pinchFocal);
            return true;
        case Qt::ZoomNativeGesture:
            // The platform sends each zoom as a change since the last event, while onScaleUpdate
            // takes the scale since the start. Two changes of 0.1 therefore report 1.1 and then
            // 1.21, and the begin event resets the product to 1.
            _pinchScale *= 1 + gesture->value();
            onScaleUpdate(_pinchScale, gesture->position(), inner().size());
            return true;
        default:
            break;
        }
    }
    // Everything not handled above must go on to the base class, which also dispatches to the
    // mouse, wheel, paint and resize handlers.
    return QWidget::event(event);
}

PassportFrameBox::PassportFrameBox(PassportPhotoFrame* frame, int height, QWidget* parent)
    : QWidget(parent), _frame(frame)
{
    frame->setParent(this);
    setFixedHeight(height);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void PassportFrameBox::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    const double aspect = _frame->aspect();
    // Tries the full height first and falls back to the full width when that is too wide. In a 300
    // × 200 box an aspect of 0.8 gives 160 × 200, placed 70 px from the left; an aspect of 2 would
    // need 400, so it becomes 300 × 150, placed 25 px down.
    double h = height();
    double w = h * aspect;
    if (w > width()) {
        w = width();
        h = w / aspect;
    }
    _frame->setGeometry(QRect(int((width() - w) / 2), int((height() - h) / 2), int(w), int(h)));
}

} // namespace orvel
