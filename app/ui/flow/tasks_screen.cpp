/*
 * Shows the job manager's jobs as a grid of cards that is thrown away and made again on each
 * update. The constructor makes only the title bar and an empty scroll area; start() finds the
 * manager on a show and connects it. From then on a job change, a language change, a new column
 * count or the one-second ticker leads to rebuild(), which asks card() for each job. Cards keep no
 * state of their own: the scroll position and the column count live in the screen, and the buttons
 * act through the manager or the file action hooks.
 */
#include "ui/flow/tasks_screen.h"
#include "ui/flow/path_base_name.h"

#include "core/async_tasks.h"
#include "core/locale_controller.h"
#include "core/programming_error.h"
#include "scope/app_scope.h"
#include "scope/app_services.h"
#include "scope/file_action_hooks.h"
#include "services/jobs/job_display_title.h"
#include "services/jobs/job_manager.h"
#include "ui/catalogue_of.h"
#include "ui/flow/flow_icons.h"
#include "ui/kit/app_card.h"
#include "ui/kit/box_layout.h"
#include "ui/kit/empty_state.h"
#include "ui/kit/icon_label_button.h"
#include "ui/kit/kit_label.h"
#include "ui/kit/kit_paint.h"
#include "ui/kit/label_text.h"
#include "ui/kit/status_pill.h"
#include "ui/navigation/route.h"
#include "ui/navigation/workspace_scope.h"
#include "ui/theme/style_builders.h"

#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace orvel {

namespace {

struct StatusLook {
    QString label;
    QColor color;
    KitIcon icon;
};

StatusLook lookOf(JobStatus status, const AppLocalizations& l10n, const OrvelColors& c)
{
    switch (status) {
    case JobStatus::queued: return {l10n.tasksStatusQueued(), c.inkMuted, KitIcon::none};
    case JobStatus::running: return {l10n.tasksStatusRunning(), c.accent, KitIcon::refresh};
    case JobStatus::done: return {l10n.tasksStatusDone(), c.success, KitIcon::checkCircle};
    case JobStatus::failed: return {l10n.tasksStatusFailed(), c.danger, KitIcon::error};
    case JobStatus::cancelled: return {l10n.tasksStatusCancelled(), c.inkMuted, KitIcon::close};
    case JobStatus::interrupted: return {l10n.tasksStatusInterrupted(), c.warning, KitIcon::warning};
    }
    // Reached only by a value outside the listed statuses. The switch has no default, so a
    // compiler that checks enum switches can point out a status added later.
    return {QString(), c.inkMuted, KitIcon::none};
}

TextStyle monoOf(const QWidget* w, double size, int weight = 500)
{
    MonoStyleOptions o;
    o.size = size;
    o.weight = weight;
    o.color = kit::colorsFor(w).inkSoft;
    return monoStyle(w, o);
}

// The ink is painted into the icon's pixmap here, so another colour shows only on a button that is
// made again. The key becomes the object name.
QPushButton* outlined(const QString& label, const QString& key, KitIcon icon, const QColor& ink)
{
    auto* b = new IconLabelButton(kit::asWritten(label));
    b->setObjectName(key);
    b->setCursor(Qt::PointingHandCursor);
    if (icon != KitIcon::none) {
        b->setIcon(flowIcon(icon, ink));
    }
    return b;
}

} // namespace

// No job is read here: the screen may be made before it sits under a scope, so the list waits for
// start(). The ticker gets its interval now but does not run yet.
TasksScreen::TasksScreen(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("TasksScreen"));
    const auto catalogue = catalogueOf(this);
    auto* layout = kit::column(this, {}, 0);
    auto* bar = new QWidget;
    auto* h = kit::row(bar, {16, 12, 16, 8});
    _title = new KitLabel(catalogue->tasksTitle(), [](const QWidget* w) { return heroStyle(w, 24); });
    h->addWidget(_title, 1);
    _clear = new QPushButton(kit::asWritten(catalogue->tasksClearFinished()));
    _clear->setObjectName(QStringLiteral("tasks-clear"));
    _clear->setProperty("orvelButton", QStringLiteral("text"));
    // The button exists before start() has found the manager, so a click may come with _jobs still
    // null.
    connect(_clear, &QPushButton::clicked, this, [this] {
        if (_jobs) {
            _jobs->clearFinished();
        }
    });
    h->addWidget(_clear);
    layout->addWidget(bar);
    _scroll = new QScrollArea;
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setWidgetResizable(true);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Lets the background that paintEvent fills show through behind the cards; the list widget
    // does the same.
    _scroll->viewport()->setAutoFillBackground(false);
    layout->addWidget(_scroll, 1);

    _ticker.setInterval(1000);
    // The elapsed time moves on without a signal from the manager, so active jobs need a rebuild
    // each second. With none active the tick does nothing and the cards stay as they are.
    connect(&_ticker, &QTimer::timeout, this, [this] {
        if (_jobs && _jobs->activeCount() > 0) {
            rebuild();
        }
    });
}

// The route carries routeName, which JobEvents::openTasks compares with the top route to avoid a
// second task list; a different name here would break that check.
Route* TasksScreen::route()
{
    return new Route(QString::fromLatin1(routeName), new TasksScreen);
}

// A hidden workspace gives one column at any width. Otherwise the limits belong to the wider
// layout: 599 gives 1, 600 and 1299 give 2, 1300 gives 3.
int TasksScreen::columnsFor(int width, bool workspaceHidden)
{
    if (workspaceHidden) {
        return 1;
    }
    return width >= 1300 ? 3 : width >= 600 ? 2 : 1;
}

// Called on every show. Once _jobs is set the early return keeps the signals from being connected
// twice, which would rebuild the list twice for each change.
void TasksScreen::start()
{
    if (_jobs) {
        return;
    }
    try {
        _jobs = AppScope::of(this).jobs();
    } catch (const ProgrammingError&) {
        // No scope to ask yet: _jobs stays null, so the next show tries again.
        return;
    }
    connect(_jobs, &JobManager::changed, this, &TasksScreen::rebuild);
    // The window switches its catalogue in the same notification; rebuild after it.
    connect(AppScope::of(this).locale(), &LocaleController::changed, this,
            [this] { QTimer::singleShot(0, this, &TasksScreen::rebuild); });
    _ticker.start();
    rebuild();
}

void TasksScreen::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    start();
}

void TasksScreen::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    const bool hidden = WorkspaceScope::of(this) == WorkspaceMode::hidden;
    // Cards stretch with their columns, so a resize needs a rebuild only when the number of
    // columns changes. Before start() there are no cards to arrange.
    if (_jobs && columnsFor(_scroll->viewport()->width(), hidden) != _columns) {
        rebuild();
    }
}

void TasksScreen::paintEvent(QPaintEvent*)
{
    QPainter(this).fillRect(rect(), kit::roles(this).background);
}

void TasksScreen::rebuild()
{
    if (!_jobs) {
        return;
    }
    // Counts only the rebuilds that get past the check for a manager.
    ++_builds;
    const auto catalogue = catalogueOf(this);
    _title->setText(catalogue->tasksTitle());
    _clear->setText(kit::asWritten(catalogue->tasksClearFinished()));
    const auto jobs = _jobs->jobs();
    bool anyFinished = false;
    // One job that is no longer active is enough to enable the clear button; an empty list leaves
    // it disabled.
    for (const auto& job : jobs) {
        anyFinished = anyFinished || !job->isActive();
    }
    _clear->setEnabled(anyFinished);

    // Keep the scroll position across rebuilds of the ticker.
    const int scrolled = _scroll->verticalScrollBar() ? _scroll->verticalScrollBar()->value() : 0;
    // The list is built from nothing, and QScrollArea::setWidget deletes the one it replaces. No
    // pointer to a card, or to a label or button in it, may therefore be kept across a rebuild.
    _list = new QWidget;
    _list->setAutoFillBackground(false);
    if (jobs.isEmpty()) {
        auto* v = new QVBoxLayout(_list);
        auto* empty = new EmptyState(KitIcon::checkCircle, catalogue->tasksEmpty(), catalogue->tasksEmptyHint());
        empty->setObjectName(QStringLiteral("tasks-empty"));
        v->addWidget(empty, 1);
        _scroll->setWidget(_list);
        return;
    }
    // A viewport without a width yet falls back to the screen's own. The count is stored for
    // resizeEvent to compare with, and is at least 1, so the divisions below are sound.
    _columns = columnsFor(_scroll->viewport()->width() > 0 ? _scroll->viewport()->width() : width(),
                          WorkspaceScope::of(this) == WorkspaceMode::hidden);
    auto* grid = new QGridLayout(_list);
    grid->setContentsMargins(16, 4, 16, 28);
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(12);
    // Fills row by row in the manager's order: with 3 columns the fifth job, i = 4, lands in row
    // 1, column 1.
    for (int i = 0; i < jobs.size(); ++i) {
        grid->addWidget(card(jobs[i]), i / _columns, i % _columns);
    }
    for (int c = 0; c < _columns; ++c) {
        grid->setColumnStretch(c, 1);
    }
    // Rounds up to the first row below the cards and gives it the spare height, so the cards stay
    // at the top. With 7 jobs in 3 columns, (7 + 2) / 3 = 3: rows 0 to 2 hold cards and row 3
    // stretches.
    grid->setRowStretch(int((jobs.size() + _columns - 1) / _columns), 1);
    _scroll->setWidget(_list);
    // Must follow setWidget, because the scroll bar cuts the value to its range and the range
    // depends on the list in place.
    if (_scroll->verticalScrollBar()) {
        _scroll->verticalScrollBar()->setValue(scrolled);
    }
}

// Builds one card from a snapshot of the job: names and status pill on top, then either progress
// with a cancel button or the outcome with its file actions. Nothing in it updates itself, so any
// new state needs a new card.
QWidget* TasksScreen::card(const std::shared_ptr<const Job>& job)
{
    const auto catalogue = catalogueOf(this);
    const AppLocalizations& l10n = *catalogue;
    const OrvelColors& colors = kit::colorsFor(this);
    auto* body = new QWidget;
    auto* v = kit::column(body, {}, 0);

    auto* top = new QHBoxLayout;
    auto* names = new QVBoxLayout;
    names->setSpacing(2);
    auto* title = new KitLabel(jobDisplayTitle(*job, l10n), [](const QWidget* w) { return kit::titleStyle(w); });
    title->setObjectName(QStringLiteral("task-title"));
    names->addWidget(title);
    if (job->subtitle) {
        names->addWidget(new KitLabel(*job->subtitle, kit::smallStyle));
    }
    top->addLayout(names, 1);
    const StatusLook look = lookOf(job->status, l10n, colors);
    auto* pill = new StatusPill(look.label, look.color, look.icon);
    pill->setObjectName(QStringLiteral("task-status"));
    top->addWidget(pill, 0, Qt::AlignTop);
    v->addLayout(top);
    v->addSpacing(8);

    // The cancel handler keeps a guarded manager pointer and the id instead of the job, so a click
    // acts on whatever the manager then holds under that id.
    QPointer<JobManager> manager = _jobs;
    const qint64 id = job->id;
    if (job->isActive()) {
        const bool running = job->status == JobStatus::running;
        auto* line = new QHBoxLayout;
        QString text;
        // A queued job says that it waits for cancelled jobs while at least one is still winding
        // down. A queued job without such a wait, or a running one without a progress label, gets
        // an empty text.
        if (!running && _jobs->windingDownCount() >= 1) {
            text = l10n.tasksWaitingCancelled(_jobs->windingDownCount());
        } else if (running) {
            text = jobProgressLabel(l10n, job->progress).value_or(QString());
        }
        auto* label = new KitLabel(text, kit::smallStyle);
        label->setObjectName(QStringLiteral("task-progress-label"));
        line->addWidget(label, 1);
        if (running && job->progress.percent()) {
            auto* percent = new KitLabel(l10n.jobPercent(*job->progress.percent()),
                                         [](const QWidget* w) { return monoOf(w, 13, 700); });
            percent->setObjectName(QStringLiteral("task-percent"));
            line->addWidget(percent);
        }
        v->addLayout(line);
        auto* bar = new QProgressBar;
        bar->setObjectName(QStringLiteral("task-bar"));
        bar->setTextVisible(false);
        bar->setFixedHeight(6);
        // A job that is not running shows an empty bar, not a busy one. A running job's value is
        // scaled to thousandths and rounded: 0.4567 becomes 457, where a plain cast would give
        // 456. Without a value the bar turns indeterminate.
        const std::optional<double> value = running ? job->progress.value() : std::optional<double>(0.0);
        if (value) {
            bar->setRange(0, 1000);
            bar->setValue(int(std::lround(*value * 1000)));
        } else {
            bar->setRange(0, 0); // indeterminate
        }
        v->addSpacing(6);
        v->addWidget(bar);
        v->addSpacing(6);
        auto* row = new QHBoxLayout;
        if (running) {
            // The text is fixed when the card is made; it moves on only because the ticker makes a
            // new card.
            auto* elapsed = new KitLabel(l10n.jobElapsed(formatElapsed(job->elapsed())),
                                         [](const QWidget* w) { return monoOf(w, 12); });
            elapsed->setObjectName(QStringLiteral("task-elapsed"));
            row->addWidget(elapsed, 1);
        } else {
            row->addStretch(1);
        }
        auto* cancel = new QPushButton(kit::asWritten(l10n.tasksCancel()));
        cancel->setObjectName(QStringLiteral("task-cancel"));
        cancel->setProperty("orvelButton", QStringLiteral("text"));
        connect(cancel, &QPushButton::clicked, this, [manager, id] {
            if (manager) {
                manager->cancel(id);
            }
        });
        row->addWidget(cancel);
        v->addLayout(row);
    } else {
        // Looks at the disk each time the card is built, so a file deleted later is noticed at the
        // next rebuild. The buttons get this list and not job->outputs.
        QStringList existing;
        for (const QString& path : job->outputs) {
            if (QFileInfo::exists(path)) {
                existing.append(path);
            }
        }
        if (job->status == JobStatus::done) {
            // The job's own summary comes first, then the name of a single output, then the count.
            // Name and count come from job->outputs, so they still tell what was made after the
            // files are gone; a job without outputs or summary leaves the text empty.
            QString summary;
            if (const std::optional<QString> said = jobDisplaySummary(*job, l10n)) {
                summary = *said;
            } else if (job->outputs.size() == 1) {
                summary = pathBaseName(job->outputs.first());
            } else if (job->outputs.size() > 1) {
                summary = l10n.tasksFiles(int(job->outputs.size()));
            }
            // Room for a summary of two lines even where each of them wraps once.
            auto* summaryLabel = new KitLabel(summary, kit::bodyStyle, 4);
            summaryLabel->setObjectName(QStringLiteral("task-summary"));
            v->addWidget(summaryLabel);
            v->addSpacing(8);
            // Three cases: no outputs at all adds nothing, outputs that are all gone add the
            // notice, and any file left brings the buttons. With 3 outputs and 1 deleted there is
            // no notice, and Share gets the other 2.
            if (!job->outputs.isEmpty() && existing.isEmpty()) {
                auto* removed = new KitLabel(l10n.tasksFileRemoved(), kit::smallStyle);
                removed->setObjectName(QStringLiteral("task-removed"));
                v->addWidget(removed);
            } else if (!existing.isEmpty()) {
                auto* row = new QHBoxLayout;
                row->setSpacing(8);
                // An action can go on long after the click, so it gets a guarded pointer to the
                // screen and not to the button, which the next rebuild deletes.
                QPointer<QWidget> context = this;
                // Open takes the first file still there, while Share and Move take them all. This
                // branch runs only when existing has an entry, so first() is valid.
                auto* open = outlined(l10n.tasksOpen(), QStringLiteral("task-open"), KitIcon::arrowForward, colors.ink);
                connect(open, &QPushButton::clicked, this,
                        [context, existing] { runFileAction(FileActionHooks::of(context).openFile, context, existing.first()); });
                auto* share = outlined(l10n.tasksShare(), QStringLiteral("task-share"), KitIcon::upload, colors.ink);
                connect(share, &QPushButton::clicked, this, [context, existing] {
                    // The hook is looked up at the click, not when the card is made, so one set in
                    // the meantime counts. An empty hook makes the click do nothing.
                    if (auto& hook = FileActionHooks::of(context).shareFile) {
                        unawaited(hook(context, existing), QStringLiteral("share"));
                    }
                });
                auto* move = new QToolButton;
                move->setObjectName(QStringLiteral("task-move"));
                kit::setToolTipText(move, l10n.uiActionMoveToFolder());
                move->setIcon(flowIcon(KitIcon::swap, colors.ink));
                connect(move, &QToolButton::clicked, this, [context, existing] {
                    if (FileActionHooks::of(context).showMoveToFolder) {
                        // Takes the pointer and the files by value, so they live in the
                        // coroutine's frame after the click handler has returned. The wrapper also
                        // drops the hook's result, leaving a void task for unawaited.
                        auto moving = [](QPointer<QWidget> c, QStringList files) -> QCoro::Task<void> {
                            QCoro::Task<std::optional<QStringList>> task = FileActionHooks::of(c).showMoveToFolder(c, files);
                            co_await std::move(task);
                        };
                        unawaited(moving(context, existing), QStringLiteral("move"));
                    }
                });
                row->addWidget(open);
                row->addWidget(share);
                row->addWidget(move);
                row->addStretch(1);
                v->addLayout(row);
            }
        } else if (job->status == JobStatus::failed && job->error) {
            // A failed job without an error text adds nothing here, nor does a cancelled one; the
            // pill alone tells their state.
            auto* error = new KitLabel(*job->error, kit::smallStyle, 3);
            error->setObjectName(QStringLiteral("task-error"));
            v->addWidget(error);
        } else if (job->status == JobStatus::interrupted) {
            v->addWidget(new KitLabel(l10n.tasksInterruptedHint(), kit::smallStyle, 2));
        }
        // Only done and failed jobs that really started show how long they took; cancelled and
        // interrupted ones show no time, even with a start set.
        if (job->startedAt && (job->status == JobStatus::done || job->status == JobStatus::failed)) {
            v->addSpacing(4);
            auto* elapsed = new KitLabel(l10n.jobElapsed(formatElapsed(job->elapsed())),
                                         [](const QWidget* w) { return monoOf(w, 12); });
            elapsed->setObjectName(QStringLiteral("task-elapsed"));
            v->addWidget(elapsed);
        }
    }
    // Cards in one grid row share the height of the tallest, so the spare height goes below the
    // content instead of between its lines.
    v->addStretch(1);
    auto* card = new AppCard(body, 16);
    card->setObjectName(QStringLiteral("task-card"));
    // All cards have the same object name; the id property is what tells one job's card from
    // another's.
    card->setProperty("jobId", job->id);
    return card;
}

} // namespace orvel
