#include "ui/desktop/desktop_rail.h"

#include "app_scope.h"
#include "app_services.h"
#include "core/async_tasks.h"
#include "core/locale_controller.h"
#include "services/jobs/job_manager.h"
#include "ui/catalogue_of.h"
#include "ui/desktop/chrome_button.h"
#include "ui/desktop/chrome_font.h"
#include "ui/desktop/desktop_icon.h"
#include "ui/theme/theme_scope.h"
#include "ui/workspace/workspace_controller.h"

#include <QAbstractButton>
#include <QFontMetricsF>
#include <QPainter>
#include <QVBoxLayout>

namespace orvel {

namespace {

constexpr double iconSide = 20;
constexpr double labelSize = 11;

DesktopIcon iconOf(WorkspaceDestination destination)
{
    switch (destination) {
    case WorkspaceDestination::home: return DesktopIcon::home;
    case WorkspaceDestination::files: return DesktopIcon::folder;
    case WorkspaceDestination::tools: return DesktopIcon::grid;
    case WorkspaceDestination::tasks: return DesktopIcon::checklist;
    case WorkspaceDestination::signatures: return DesktopIcon::shieldCheck;
    case WorkspaceDestination::settings: return DesktopIcon::sliders;
    }
    return DesktopIcon::home;
}

// One tile of the rail: icon over a one-line label that shrinks to fit.
class RailItem : public ChromeButton {
public:
    RailItem(WorkspaceDestination destination, std::function<void()> tap, QWidget* parent = nullptr)
        : ChromeButton(parent), _destination(destination)
    {
        setObjectName(QStringLiteral("desktop-rail-item"));
        setCheckable(true);
        setFixedSize(DesktopRail::itemWidth, DesktopRail::itemHeight);
        connect(this, &QAbstractButton::clicked, this, [tap = std::move(tap)] { tap(); });
    }
    WorkspaceDestination destination() const { return _destination; }
    void setBadge(int count) { _badge = count; update(); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const DesktopPalette& desk = DesktopThemeContext::desk(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF tile(0, 0, width(), height());
        if (isChecked() || underMouse()) {
            p.setPen(Qt::NoPen);
            p.setBrush(isChecked() ? desk.accentWash() : desk.hover);
            p.drawRoundedRect(tile, 8, 8);
        }
        const QRectF icon((width() - iconSide) / 2, 8, iconSide, iconSide);
        paintDesktopIcon(p, iconOf(_destination), icon, isChecked() ? desk.accent : desk.muted);
        if (_badge > 0) {
            const QString digits = QString::number(_badge);
            QFont font = chromeFont(9.5, true, digits);
            const double w = std::max(15.0, QFontMetricsF(font).horizontalAdvance(digits) + 8);
            const bool rtl = layoutDirection() == Qt::RightToLeft;
            const double x = rtl ? icon.left() - w / 2 : icon.right() - w / 2;
            const QRectF pill(x, icon.top() - 5, w, 15);
            p.setPen(Qt::NoPen);
            p.setBrush(desk.accent);
            p.drawRoundedRect(pill, 7.5, 7.5);
            p.setFont(font);
            p.setPen(Qt::white);
            p.drawText(pill, Qt::AlignCenter, digits);
        }
        // One line, scaled down until it fits the tile.
        const QRectF label(2, 34, width() - 4, 14);
        double size = labelSize;
        QFont font = chromeFont(size, isChecked(), text());
        while (size > 7 && QFontMetricsF(font).horizontalAdvance(text()) > label.width()) {
            size -= 0.5;
            font = chromeFont(size, isChecked(), text());
        }
        p.setFont(font);
        p.setPen(isChecked() ? desk.text : desk.muted);
        p.drawText(label, Qt::AlignCenter, text());
    }

private:
    WorkspaceDestination _destination;
    int _badge = 0;
};

} // namespace

DesktopRail::DesktopRail(WorkspaceController* controller, QWidget* parent) : QWidget(parent), _controller(controller)
{
    setObjectName(QStringLiteral("DesktopRail"));
    setFixedWidth(railWidth);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(6, 8, 6, 8);
    column->setSpacing(4);
    QPointer<WorkspaceController> workspace = controller;
    const QList<WorkspaceDestination> order = {WorkspaceDestination::home,  WorkspaceDestination::files,
                                               WorkspaceDestination::tools, WorkspaceDestination::tasks,
                                               WorkspaceDestination::signatures, WorkspaceDestination::settings};
    for (WorkspaceDestination destination : order) {
        if (destination == WorkspaceDestination::settings) {
            column->addStretch(1);
        }
        auto* item = new RailItem(destination, [workspace, destination] {
            if (workspace) {
                unawaited(workspace->open(destination), QStringLiteral("rail"));
            }
        });
        column->addWidget(item, 0, Qt::AlignHCenter);
        _items.append(item);
    }
    if (controller) {
        connect(controller, &WorkspaceController::changed, this, &DesktopRail::rebuild);
    }
    rebuild();
}

QAbstractButton* DesktopRail::item(WorkspaceDestination destination) const
{
    for (QAbstractButton* item : _items) {
        if (static_cast<RailItem*>(item)->destination() == destination) {
            return item;
        }
    }
    return nullptr;
}

void DesktopRail::rebuild()
{
    const auto catalogue = catalogueOf(this);
    const std::optional<WorkspaceDestination> shown = _controller ? _controller->destination() : std::nullopt;
    for (QAbstractButton* button : std::as_const(_items)) {
        auto* item = static_cast<RailItem*>(button);
        item->setText(destinationLabel(item->destination(), *catalogue));
        item->setAccessibleName(item->text());
        item->setChecked(shown == item->destination());
    }
    updateBadge();
}

void DesktopRail::updateBadge()
{
    JobManager* jobs = _servicesConnected ? AppScope::of(this).jobs() : nullptr;
    _badge = jobs ? jobs->activeCount() : 0;
    auto* tasks = static_cast<RailItem*>(item(WorkspaceDestination::tasks));
    tasks->setBadge(_badge);
    const auto catalogue = catalogueOf(this);
    tasks->setAccessibleName(_badge > 0 ? catalogue->tasksSemantics(_badge) : catalogue->tasksTitle());
}

void DesktopRail::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (_servicesConnected) {
        return;
    }
    // Services are reached through the window's scope, so only once shown.
    _servicesConnected = true;
    AppServices& services = AppScope::of(this);
    connect(services.jobs(), &JobManager::changed, this, &DesktopRail::updateBadge);
    connect(services.locale(), &LocaleController::changed, this, &DesktopRail::rebuild);
    rebuild();
}

void DesktopRail::paintEvent(QPaintEvent*)
{
    const DesktopPalette& desk = DesktopThemeContext::desk(this);
    QPainter p(this);
    p.fillRect(rect(), desk.chrome);
    // The line along the edge that meets the page.
    const int x = layoutDirection() == Qt::RightToLeft ? 0 : width() - 1;
    p.fillRect(QRect(x, 0, 1, height()), desk.border);
}

} // namespace orvel
