/*
 * Shows the owner's active job as a painted card and lets the user cancel it. Everything passes
 * through refresh(), run by the manager's notices and by the timer: it picks the job, turns it
 * into texts and a bar value, and shows or hides the panel. Painting reads those stored results,
 * while the mouse and the accessible button both end in cancel().
 */
#include "ui/kit/job_progress_panel.h"

#include "ui/catalogue_of.h"
#include "l10n/app_localizations.h"
#include "services/jobs/job_manager.h"
#include "ui/kit/kit_accessible.h"
#include "ui/kit/kit_paint.h"
#include "ui/theme/style_builders.h"

#include <QMouseEvent>
#include <QPainter>
#include <QTimer>

#include <chrono>

namespace orvel {

namespace {
// 102 in all. The last 12 stay clear below the card, which is 90 high less the shadow's room.
// Inside it the label spans 12 to 32 and the bar 40 to 48, so paintEvent and cancelRect must
// change together with this sum.
constexpr int panelHeight = 12 + 20 + 8 + 8 + 8 + 22 + 12 + 12;
}

JobProgressPanel::JobProgressPanel(JobManager* jobs, QObject* owner, QWidget* parent)
    : QWidget(parent), _jobs(jobs), _owner(owner), _tick(new QTimer(this))
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Without a manager the panel stays hidden, as refresh() then finds no job.
    if (_jobs) {
        connect(_jobs, &JobManager::changed, this, &JobProgressPanel::refresh);
    }
    connect(_tick, &QTimer::timeout, this, &JobProgressPanel::refresh);
    _tick->start(tickMs);
    // The label, percent and bar are one node; the painted cancel button is
    // its one child.
    kit::setAccessibleRole(this, QAccessible::ProgressBar);
    kit::AccessibleItems items;
    // These run when asked, so the entry comes and goes with the job and its rectangle follows the
    // current width and direction.
    items.count = [this] { return _job ? 1 : 0; };
    items.item = [this](int) { return kit::AccessibleItem{_cancelText, cancelRect().toAlignedRect(), false}; };
    items.press = [this](int) { cancel(); };
    kit::setAccessibleItems(this, std::move(items));
    refresh();
}

QSize JobProgressPanel::sizeHint() const
{
    return {360, _job ? panelHeight : 0};
}

void JobProgressPanel::refresh()
{
    // Both are guarded pointers: once the manager or the owner is destroyed, no job is found and
    // the panel hides.
    std::shared_ptr<const Job> job = _jobs && _owner ? _jobs->activeFor(_owner) : nullptr;
    // A queued job is exempt from the wait and shows at once. A running one aged 300 ms is dropped
    // here and appears at a later refresh, which the tick brings even if the manager stays silent.
    if (job && job->status != JobStatus::queued &&
        std::chrono::duration_cast<std::chrono::milliseconds>(job->elapsed()).count() < showAfterMs) {
        job = nullptr;
    }
    // Read before _job is replaced, to detect a switch between shown and hidden below.
    const bool wasShown = bool(_job);
    _job = job;
    ++_frame;
    if (_job) {
        // The window's language; before the panel is placed in a window (or
        // once it is taken out) the program's.
        const std::shared_ptr<const AppLocalizations> texts = catalogueOf(this);
        const AppLocalizations& l10n = *texts;
        const bool queued = _job->status == JobStatus::queued;
        _cancelText = l10n.tasksCancel();
        if (queued) {
            _label = l10n.tasksStatusQueued();
            _percent.clear();
            _elapsed.clear();
            // Zero draws an empty track; a negative value would start the sweep, which is for
            // running jobs of unknown length.
            _bar = 0;
        } else {
            _label = jobProgressLabel(l10n, _job->progress).value_or(l10n.uiWorking());
            const auto percent = _job->progress.percent();
            _percent = percent ? l10n.jobPercent(*percent) : QString();
            _elapsed = l10n.jobElapsed(formatElapsed(_job->elapsed()));
            _bar = _job->progress.value().value_or(-1);
        }
        setAccessibleName(_percent.isEmpty() ? _label : _label + QStringLiteral(", ") + _percent);
    }
    // The layout is disturbed only when the panel appears or goes, not at each tick.
    if (wasShown != bool(_job)) {
        setFixedHeight(_job ? panelHeight : 0);
        updateGeometry();
    }
    setVisible(bool(_job));
    update();
}

void JobProgressPanel::cancel()
{
    // _job can outlast the manager, since the panel shares ownership of the job, so both are
    // checked.
    if (_jobs && _job) {
        _jobs->cancel(_job->id);
    }
}

QRectF JobProgressPanel::cancelRect() const
{
    const double w = 96;
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    const double room = kit::shadowRoom(this);
    const QRectF card(0, 0, width() - room, panelHeight - 12 - room);
    // With a width of 360 and a shadow room of 4, the card ends at 356 and the button starts at
    // 356 - 12 - 96 = 248; right to left it starts at 12. Painting, clicks and accessibility share
    // this rectangle.
    return {rtl ? card.left() + 12 : card.right() - 12 - w, card.bottom() - 12 - 26, w, 26};
}

void JobProgressPanel::paintEvent(QPaintEvent*)
{
    if (!_job) {
        return;
    }
    QPainter p(this);
    const kit::Roles r = kit::roles(this);
    const double room = kit::shadowRoom(this);
    const QRectF card(0, 0, width() - room, panelHeight - 12 - room);
    kit::paintBox(p, card, kit::radius(this, 20), r.surface, r.rule, kit::borderWidth(this), kit::shadow(this));
    const QRectF inner = card.adjusted(12, 12, -12, -12);
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    const Qt::Alignment lead = rtl ? Qt::AlignRight : Qt::AlignLeft;
    const Qt::Alignment trail = rtl ? Qt::AlignLeft : Qt::AlignRight;
    MonoStyleOptions po;
    po.size = 13;
    po.weight = 700;
    po.color = r.body;
    const TextStyle percentStyle = monoStyle(this, po);
    // The 12 is the gap that keeps a long label off the percent.
    const double percentW = _percent.isEmpty() ? 0 : kit::textWidth(percentStyle, _percent) + 12;
    QRectF labelRect(inner.left(), inner.top(), inner.width() - percentW, 20);
    if (rtl) {
        labelRect.moveLeft(inner.left() + percentW);
    }
    kit::drawText(p, labelRect, _label, kit::bodyStyle(this), lead | Qt::AlignVCenter);
    if (!_percent.isEmpty()) {
        kit::drawText(p, QRectF(inner.left(), inner.top(), inner.width(), 20), _percent, percentStyle,
                      trail | Qt::AlignVCenter);
    }
    const QRectF bar(inner.left(), inner.top() + 28, inner.width(), 8);
    kit::paintBox(p, bar, 10, r.canvas, {}, 0);
    if (_bar >= 0) {
        // Clamped, so a value of 1.2 fills the track and does not run past it.
        const double w = bar.width() * std::clamp(_bar, 0.0, 1.0);
        if (w > 0) {
            kit::paintBox(p, QRectF(rtl ? bar.right() - w : bar.left(), bar.top(), w, 8), 10, r.highlightFill, {}, 0);
        }
    } else {
        // Indeterminate: a third of the bar sweeping across with the ticks.
        const double w = bar.width() / 3;
        // On a bar 300 wide the piece is 100 and may travel 200: frames 1, 2 and 3 put it at 74,
        // 148 and 22, as 1.11 wraps to 0.11. Manager notices advance the frame as well as ticks.
        const double x = bar.left() + std::fmod(_frame * 0.37, 1.0) * (bar.width() - w);
        kit::paintBox(p, QRectF(x, bar.top(), w, 8), 10, r.highlightFill, {}, 0);
    }
    MonoStyleOptions eo;
    eo.letterSpacing = 0.2;
    const QRectF cancel = cancelRect();
    // The elapsed time gets the width the button leaves, shifted past the button right to left.
    kit::drawText(p, QRectF(inner.left(), cancel.top(), inner.width() - cancel.width(), cancel.height())
                        .translated(rtl ? cancel.width() : 0, 0),
                  _elapsed, monoStyle(this, eo), lead | Qt::AlignVCenter);
    TextStyle cs = kit::bodyStyle(this);
    cs.weight = 700;
    cs.color = r.body;
    kit::drawText(p, cancel, _cancelText, cs, Qt::AlignCenter);
}

void JobProgressPanel::mouseReleaseEvent(QMouseEvent* event)
{
    if (cancelRect().contains(event->position())) {
        cancel();
    }
}

} // namespace orvel
