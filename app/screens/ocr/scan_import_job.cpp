/*
 * Runs an import of scans as a job and waits for its files, with a progress dialog only if it
 * lasts long enough. The dialog's route is made before the job, because it is the owner by which
 * the job is found, shown and cancelled. A timer pushes the route once the panel has a job to
 * show. Success and failure both pass through the same removal of the route before the files are
 * returned or the error is thrown on.
 */
#include "screens/ocr/scan_import_job.h"

#include "l10n/app_localizations.h"
#include "scope/app_scope.h"
#include "scope/app_services.h"
#include "services/jobs/job_manager.h"
#include "services/scan/scan_tool_runners.h"
#include "services/scan/scanner_service.h"
#include "ui/catalogue_of.h"
#include "ui/kit/app_card.h"
#include "ui/kit/box_layout.h"
#include "ui/kit/job_progress_panel.h"
#include "ui/kit/kit_label.h"
#include "ui/kit/kit_paint.h"
#include "ui/navigation/navigator.h"
#include "ui/navigation/route.h"

#include <QFileInfo>
#include <QTimer>

#include <exception>

namespace orvel {

QCoro::Task<QStringList> importScansAsJob(QPointer<QWidget> context, QStringList picked)
{
    if (!context) {
        co_return QStringList();
    }
    AppServices& services = AppScope::of(context);
    ScannerService* scanner = services.scanner();
    QPointer<JobManager> jobs = services.jobs();
    const AppLocalizations& l10n = l10nOf(context);
    QPointer<Navigator> navigator = Navigator::of(context);

    auto* body = new QWidget;
    auto* column = kit::column(body, {8, 4, 8, 4}, 12);
    column->addWidget(
        new KitLabel(l10n.modelToolImportScansTitle(), [](const QWidget* w) { return kit::titleStyle(w); }));
    auto* card = new AppCard(body, 20);
    card->setObjectName(QStringLiteral("scanImportDialog"));
    card->setMinimumWidth(360);
    QPointer<Route> route = new Route(QStringLiteral("/scan/import"), card, RouteKind::dialog);
    // The dialog's route owns the job, so its panel follows it.
    auto* panel = new JobProgressPanel(jobs, route);
    panel->setObjectName(QStringLiteral("scanImportProgress"));
    column->addWidget(panel);

    SubmitOptions options;
    options.owner = route;
    options.toolId = ToolId::importScans;
    options.inputCount = picked.size();
    for (const QString& file : std::as_const(picked)) {
        // A file that does not exist adds 0 here.
        options.inputBytes += QFileInfo(file).size();
    }
    QCoro::Task<QStringList> running = jobs->submit<QStringList>(
        l10n.modelToolImportScansTitle(),
        [scanner, picked](JobContext job) { return runImportScans(scanner, ImportScansRequest{picked}, job); },
        options);
    // Closing the dialog (a click beside it, Escape) stops the import.
    QObject::connect(route, &Route::closed, jobs, [jobs, route] {
        // Only a job still active for this route is cancelled, so closing the dialog after the end
        // does no harm to the result.
        if (const std::shared_ptr<const Job> job = jobs && route ? jobs->activeFor(route) : nullptr) {
            jobs->cancel(job->id);
        }
    });
    // A short import never flashes a dialog: it comes up once the panel
    // shows the job, so it is placed at its full size.
    auto* waiting = new QTimer(route);
    waiting->setInterval(100);
    QObject::connect(waiting, &QTimer::timeout, route, [waiting, panel, route, navigator, jobs] {
        // Gives up when the window or the job is gone, or when the dialog has already been up. The
        // timer is a child of the route and goes with it.
        if (!navigator || !jobs || !jobs->activeFor(route) || route->isActive() || route->wasPopped()) {
            waiting->stop();
            return;
        }
        panel->refresh();
        if (panel->shownJob()) {
            waiting->stop();
            navigator->push(route);
        }
    });
    waiting->start();

    QStringList files;
    std::exception_ptr failure;
    try {
        files = co_await std::move(running);
    } catch (...) {
        // Kept for later, so that the dialog is taken down after a failure too.
        failure = std::current_exception();
    }
    // A dialog on show is removed through the navigator. A route that was never pushed belongs to
    // nobody else and is deleted here, or a short import would leak it. One that was popped is
    // left alone.
    if (route) {
        if (route->isActive() && navigator) {
            navigator->remove(route);
        } else if (!route->wasPopped()) {
            delete route.data();
        }
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
    co_return files;
}

} // namespace orvel
