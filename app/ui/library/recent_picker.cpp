/*
 * Offers the recent files in a sheet and turns the outcome into one of two callbacks.
 * showRecentPicker loads the files, then shows them either as a route of the navigator or, without
 * one, as a dialog. Both paths end in an integer result, while the taken files travel beside it in
 * a shared list that the sheet's lambdas fill. The callbacks run last, once the sheet has gone.
 */
#include "ui/library/recent_picker.h"

#include "scope/app_scope.h"
#include "scope/app_services.h"
#include "ui/kit/box_layout.h"
#include "ui/kit/kit_paint.h"
#include "ui/library/sheet.h"
#include "ui/navigation/navigator.h"
#include "ui/scaffold/recent_files_card.h"

#include <QCoroTimer>
#include <QLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

#include <memory>

namespace orvel {

namespace {

// Results of the sheet. 0 means closed without a choice, which is also the value of
// QDialog::Rejected, so neither path runs a callback for it.
constexpr int picked = 1;
constexpr int browse = 2;

// The sheet's drag handle: a short bar; dragging it down far enough (or
// clicking it) closes the sheet, a shorter drag lets it settle back.
class DragHandle : public QWidget {
public:
    explicit DragHandle(std::function<void()> dismiss) : _dismiss(std::move(dismiss))
    {
        setFixedHeight(36);
        setCursor(Qt::SizeVerCursor);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(kit::roles(this).quiet);
        p.drawRoundedRect(QRectF(width() / 2.0 - 16, 16, 32, 4), 2, 2);
    }
    void mousePressEvent(QMouseEvent* e) override
    {
        // Global coordinates, because the handle moves along with the sheet; a position local to
        // the handle would shift during the drag.
        _pressY = e->globalPosition().y();
        _origin = sheet()->pos();
    }
    void mouseMoveEvent(QMouseEvent* e) override
    {
        // Clamped at 0, so the sheet follows the pointer down but never rises above its origin.
        const int dy = std::max(0, int(e->globalPosition().y() - _pressY));
        sheet()->move(_origin.x(), _origin.y() + dy);
    }
    void mouseReleaseEvent(QMouseEvent* e) override
    {
        const double dy = e->globalPosition().y() - _pressY;
        // With a sheet 600 high, a release 2 below the press counts as a click and closes, 150
        // settles back to the origin, and 201 closes.
        if (dy < 4 || dy > sheet()->height() / 3.0) {
            _dismiss();
        } else {
            sheet()->move(_origin);
        }
    }

private:
    // The handle moves its direct parent, so it has to sit immediately inside the widget that is
    // the sheet, as sheetBody places it.
    QWidget* sheet() const { return parentWidget(); }
    std::function<void()> _dismiss;
    double _pressY = 0;
    QPoint _origin;
};

// What the sheet holds: the handle, then the recent files (not as a card).
QWidget* sheetBody(const QStringList& files, bool multiple, std::function<void(QStringList)> take,
                   std::function<void()> browseDevice, std::function<void()> dismiss, QWidget* context)
{
    auto* body = new QWidget;
    body->setProperty("orvelSheetKind", QStringLiteral("recentPicker"));
    body->setAutoFillBackground(true);
    QPalette pal = body->palette();
    pal.setColor(QPalette::Window, kit::roles(context).surface);
    body->setPalette(pal);
    auto* v = kit::column(body, {16, 0, 16, 16}, 0);
    v->addWidget(new DragHandle(std::move(dismiss)));
    v->addWidget(new RecentFilesCard(files, multiple, std::move(take), std::move(browseDevice), QString(), true, context,
                                     false));
    v->addStretch(1);
    return body;
}

// Without a navigator (a bare window) the sheet is a dialog route.
QCoro::Task<int> runAsDialog(QPointer<QWidget> context, QStringList files, bool multiple,
                             std::shared_ptr<QStringList> chosen)
{
    QDialog* sheet = makeSheet(context);
    sheet->setProperty("orvelSheetKind", QStringLiteral("recentPicker"));
    sheet->layout()->addWidget(new RecentFilesCard(
        files, multiple,
        [sheet, chosen](QStringList taken) {
            *chosen = taken;
            sheet->done(picked);
        },
        [sheet] { sheet->done(browse); }, QString(), true, sheet, false));
    const int result = co_await runSheet(context, sheet);
    co_return result;
}

} // namespace

QCoro::Task<void> showRecentPicker(QPointer<QWidget> context, Accepts accepts, bool multiple,
                                   std::function<void()> onBrowse, std::function<void(QStringList)> onPicked)
{
    if (!context) {
        co_return;
    }
    const QStringList files = co_await loadRecent(AppScope::of(context).library(), accepts);
    // The widget may have been destroyed while the files were loading; the QPointer is null in
    // that case.
    if (!context) {
        co_return;
    }
    if (files.isEmpty()) {
        if (onBrowse) {
            onBrowse();
        }
        co_return;
    }
    // Shared between this coroutine and the sheet's lambdas, so the list stays alive for whichever
    // of them ends last.
    auto chosen = std::make_shared<QStringList>();
    int result = 0;
    if (QPointer<Navigator> navigator = Navigator::of(context)) {
        // The close lambda is needed to build the body, and the body to build the route, so close
        // captures this holder, which is filled once the route exists.
        auto route = std::make_shared<QPointer<Route>>();
        auto close = [navigator, route](int outcome) {
            // Both pointers read null once their object is destroyed, so a late close does
            // nothing.
            if (navigator && *route) {
                navigator->remove(*route, outcome);
            }
        };
        QWidget* body = sheetBody(
            files, multiple,
            [close, chosen](QStringList taken) {
                *chosen = taken;
                close(picked);
            },
            [close] { close(browse); }, [close] { close(0); }, context);
        *route = new Route(QStringLiteral("/recent"), body, RouteKind::sheet);
        QCoro::Task<QVariant> popped = navigator->pushAndWait(*route);
        const QVariant outcome = co_await std::move(popped);
        // An outcome that holds no number converts to 0, the same as closing without a choice.
        result = outcome.toInt();
        // Resume outside the pop, so what follows may open the next route.
        QTimer later;
        later.setSingleShot(true);
        later.start(0);
        co_await later;
    } else {
        result = co_await runAsDialog(context, files, multiple, chosen);
    }
    // The sheet is closed before the callbacks run.
    if (result == picked && onPicked) {
        onPicked(*chosen);
    } else if (result == browse && onBrowse) {
        onBrowse();
    }
}

} // namespace orvel
