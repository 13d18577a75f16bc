/*
 * Turns the backup service's state into glyphs, labels and colours. The toolbar button shows the
 * overall state through cloudStatusLook, while a row mark asks for the state of its own path. Both
 * find the service late, once they sit in a widget tree that can reach the scope, then connect to
 * its change signal and recompute everything in refresh. Painting only uses what refresh stored,
 * apart from the theme colours and the check for offered stores.
 */
#include "ui/cloud/cloud_marks.h"

#include "l10n/app_localizations.h"
#include "scope/app_scope.h"
#include "scope/app_services.h"
#include "scope/library_navigation.h"
#include "services/cloud/cloud_backup_service.h"
#include "ui/catalogue_of.h"
#include "ui/kit/label_text.h"
#include "ui/theme/desktop_palette.h"
#include "ui/theme/orvel_colors.h"
#include "ui/theme/theme_scope.h"

#include <QPainter>
#include <QPainterPath>
#include <QTimer>

namespace orvel {

namespace {

// Null when no scope is found from the widget, so callers must test the result.
CloudBackupService* cloudOf(const QWidget* widget)
{
    AppScope* scope = AppScope::find(widget);
    return scope ? scope->services()->cloud() : nullptr;
}

} // namespace

QPainterPath cloudOutline(const QRectF& r)
{
    // A cloud on a 24-unit grid: flat base, three bumps.
    const double u = r.width() / 24.0;
    auto p = [&](double x, double y) { return QPointF(r.left() + x * u, r.top() + y * u); };
    QPainterPath path;
    path.moveTo(p(6.5, 19));
    path.cubicTo(p(3.5, 19), p(2, 16.8), p(2, 14.6));
    path.cubicTo(p(2, 12.2), p(3.9, 10.4), p(6.2, 10.3));
    path.cubicTo(p(6.9, 7.1), p(9.4, 5), p(12.4, 5));
    path.cubicTo(p(15.6, 5), p(18.1, 7.4), p(18.5, 10.4));
    path.cubicTo(p(20.6, 10.7), p(22, 12.5), p(22, 14.7));
    path.cubicTo(p(22, 17.1), p(20.1, 19), p(17.7, 19));
    path.closeSubpath();
    return path;
}

void paintCloudGlyph(QPainter& painter, CloudGlyph glyph, const QRectF& rect, const QColor& color)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const double u = rect.width() / 24.0;
    // The stroke scales with the glyph but never drops below 1.2: a 20-pixel glyph gets 1.5, and
    // at 16 pixels the scaled width has just come down to the minimum.
    QPen pen(color, std::max(1.2, 1.8 * u), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(cloudOutline(rect));
    auto p = [&](double x, double y) { return QPointF(rect.left() + x * u, rect.top() + y * u); };
    switch (glyph) {
    case CloudGlyph::outline: break;
    case CloudGlyph::check: painter.drawPolyline(QPolygonF({p(8.6, 12.6), p(11, 15), p(15.6, 10.4)})); break;
    case CloudGlyph::upload:
        painter.drawLine(p(12, 16.5), p(12, 9.5));
        painter.drawPolyline(QPolygonF({p(9.2, 12.2), p(12, 9.4), p(14.8, 12.2)}));
        break;
    case CloudGlyph::off: painter.drawLine(p(3, 3), p(21, 21)); break;
    }
    painter.restore();
}

CloudStatusLook cloudStatusLook(const QWidget* context)
{
    // The shared pointer is held for the whole function so that the reference taken from it stays
    // valid.
    const auto l10nCatalogue = catalogueOf(context);
    const AppLocalizations& l10n = *l10nCatalogue;
    CloudBackupService* cloud = cloudOf(context);
    if (!cloud || !cloud->provider()) {
        return {CloudGlyph::outline, l10n.cloudBackupIconNone()};
    }
    switch (cloud->state()) {
    case CloudSyncState::uploading: return {CloudGlyph::upload, l10n.cloudBackupIconUploading()};
    case CloudSyncState::failed: return {CloudGlyph::off, l10n.cloudBackupIconFailed()};
    // With a store connected, idle counts as up to date here, whereas a row mark shows nothing for
    // it.
    case CloudSyncState::idle:
    case CloudSyncState::upToDate: break;
    }
    return {CloudGlyph::check, l10n.cloudBackupIconUpToDate()};
}

void openCloudBackup(QWidget* context)
{
    if (const auto& open = LibraryNavigation::of(context).openCloudBackup; open && context) {
        open(context);
    }
}

// ---- CloudStatusIcon ----

CloudStatusIcon::CloudStatusIcon(int size, QWidget* parent) : QAbstractButton(parent), _size(size)
{
    setObjectName(QStringLiteral("cloud-status-icon"));
    setCursor(Qt::PointingHandCursor);
    QObject::connect(this, &QAbstractButton::clicked, this, [this] { openCloudBackup(this); });
}

QSize CloudStatusIcon::sizeHint() const
{
    // Zero until showEvent has found a service that offers stores; refresh applies this as the
    // fixed size, so the button takes no room without them.
    return _cloud && !_cloud->providers().isEmpty() ? QSize(_size, _size) : QSize(0, 0);
}

void CloudStatusIcon::showEvent(QShowEvent* event)
{
    QAbstractButton::showEvent(event);
    // Later shows keep the service already found, which avoids a second connection. The QPointer
    // turns null if the service is destroyed, and the next show then looks it up again.
    if (!_cloud) {
        _cloud = cloudOf(this);
        if (_cloud && !_cloud->providers().isEmpty()) {
            QObject::connect(_cloud, &CloudBackupService::changed, this, &CloudStatusIcon::refresh);
        }
    }
    refresh();
}

void CloudStatusIcon::refresh()
{
    _look = cloudStatusLook(this);
    // The same conditions that give the crossed-out glyph in cloudStatusLook, so badge and glyph
    // agree.
    _badge = _cloud && _cloud->provider() && _cloud->state() == CloudSyncState::failed;
    kit::setToolTipText(this, _look.label);
    setAccessibleName(_look.label);
    setFixedSize(sizeHint());
    update();
}

void CloudStatusIcon::paintEvent(QPaintEvent*)
{
    if (!_cloud || _cloud->providers().isEmpty()) {
        return;
    }
    const DesktopPalette& desk = DesktopThemeContext::desk(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The inset keeps the one-pixel outline inside the widget. At size 44 the circle runs from 1
    // to 43, and the 20-pixel glyph centred in it from 12 to 32.
    const QRectF circle = QRectF(rect()).adjusted(1, 1, -1, -1);
    painter.setPen(QPen(desk.border, 1));
    painter.setBrush(underMouse() ? desk.hover : desk.panel);
    painter.drawEllipse(circle);
    const double side = 20;
    paintCloudGlyph(painter, _look.glyph, QRectF(circle.center().x() - side / 2, circle.center().y() - side / 2, side, side),
                    desk.text);
    if (_badge) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(OrvelThemeContext::colors(this).danger);
        const double d = 9;
        // The badge sits in the top corner at the trailing side: at size 44 its left edge is at
        // 31, or at 4 in a right-to-left layout.
        const double x = layoutDirection() == Qt::RightToLeft ? circle.left() + 3 : circle.right() - d - 3;
        painter.drawEllipse(QRectF(x, circle.top() + 3, d, d));
    }
}

// ---- CloudRowMark ----

CloudRowMark::CloudRowMark(QString path, QWidget* parent) : QWidget(parent), _path(std::move(path))
{
    setObjectName(QStringLiteral("cloud-row-mark"));
    setFixedSize(sizeHint());
    // An explicit hide keeps the mark hidden when its row is shown, until refresh has a text for
    // it.
    hide();
    // The scope is reachable once the row has placed the mark.
    QTimer::singleShot(0, this, &CloudRowMark::refresh);
}

void CloudRowMark::refresh()
{
    // Connects once, when the service is first found; the refreshes that its signal triggers skip
    // this block.
    if (!_cloud) {
        _cloud = cloudOf(parentWidget() ? parentWidget() : this);
        if (_cloud) {
            QObject::connect(_cloud, &CloudBackupService::changed, this, &CloudRowMark::refresh);
        }
    }
    const auto l10nCatalogue = catalogueOf(parentWidget() ? parentWidget() : this);
    const AppLocalizations& l10n = *l10nCatalogue;
    QString text;
    // Cleared on each pass so that the danger colour does not outlast the failure.
    _failed = false;
    if (_cloud && _cloud->provider()) {
        switch (_cloud->stateFor(_path)) {
        case CloudSyncState::idle: break;
        case CloudSyncState::uploading:
            _glyph = CloudGlyph::upload;
            text = l10n.cloudMarkWaiting();
            break;
        case CloudSyncState::upToDate:
            _glyph = CloudGlyph::check;
            text = l10n.cloudMarkBackedUp();
            break;
        case CloudSyncState::failed:
            _glyph = CloudGlyph::off;
            _failed = true;
            text = l10n.cloudMarkFailed();
            break;
        }
    }
    kit::setToolTipText(this, text);
    setAccessibleName(text);
    // The text decides visibility: without a service, a connected store or a state other than idle
    // it stays empty and the mark hides. The glyph may then keep its old value, since it is not
    // painted.
    setVisible(!text.isEmpty());
    update();
}

void CloudRowMark::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QColor color = _failed ? OrvelThemeContext::colors(this).danger : DesktopThemeContext::desk(this).muted;
    // The widget is 22 wide for a 16-pixel glyph; the spare 6 pixels form a gap towards the row's
    // content, on the left, or on the right in a right-to-left layout.
    const double x = layoutDirection() == Qt::RightToLeft ? 0 : 6;
    paintCloudGlyph(painter, _glyph, QRectF(x, 0, 16, 16), color);
}

} // namespace orvel
