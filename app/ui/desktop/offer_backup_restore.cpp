/*
 * Runs the restore that follows a cloud connection as two coroutines, the second of which signs in
 * and then awaits the first. The widgets and the service can be destroyed during any wait, so they
 * are held as QPointers and tested again after each one before they are used. Errors are caught
 * into an exception_ptr and shown after the handler, because C++ does not allow co_await inside a
 * catch block.
 */
#include "ui/desktop/offer_backup_restore.h"

#include "core/formatters.h"
#include "l10n/app_localizations.h"
#include "services/cloud/cloud_backup_service.h"
#include "services/cloud/cloud_provider.h"
#include "services/jobs/job_context.h"
#include "ui/catalogue_of.h"
#include "ui/dialogs/dialogs.h"

#include <exception>

namespace orvel {

QCoro::Task<void> offerBackupRestore(QPointer<QWidget> context, QPointer<CloudBackupService> cloud)
{
    if (!cloud) {
        co_return;
    }
    std::exception_ptr failed;
    try {
        auto finding = CloudBackupService::findBackup(cloud.data());
        const std::optional<FoundCloudBackup> found = co_await finding;
        if (!found || !context || !cloud) {
            co_return;
        }
        const AppLocalizations& l10n = l10nOf(context);
        CloudProvider* provider = cloud->provider();
        // A provider that is missing or has an empty name is replaced by the general cloud backup
        // title.
        const QString name = provider && !provider->name().isEmpty() ? provider->name() : l10n.cloudBackupTitle();
        showSnack(context, l10n.desktopCloudRestoring(found->count, formatBytes(found->bytes), name));
        auto restoring = CloudBackupService::restoreFoundBackup(cloud.data());
        const FreeUpResult result = co_await restoring;
        if (!context) {
            co_return;
        }
        // The catalogue is looked up again, as the wait may have outlasted the reference taken
        // before it.
        showSnack(context, l10nOf(context).cloudBackupRestoreDone(result.count, formatBytes(result.bytes)));
    } catch (...) {
        failed = std::current_exception();
    }
    if (failed && context) {
        auto showing = showErrorDialog(context, failed);
        co_await showing;
    }
}

QCoro::Task<void> connectAndOfferRestore(QPointer<QWidget> errors, QPointer<QWidget> root,
                                         QPointer<CloudBackupService> cloud, CloudProvider* provider,
                                         std::function<void()> signInEnded)
{
    // Without a service there is no attempt to make, yet signInEnded still runs so that a caller
    // waiting on it is released.
    if (!cloud) {
        if (signInEnded) {
            signInEnded();
        }
        co_return;
    }
    std::exception_ptr failed;
    bool done = false;
    try {
        auto connecting = CloudBackupService::connect(cloud.data(), provider);
        done = co_await connecting;
    } catch (...) {
        failed = std::current_exception();
    }
    if (signInEnded) {
        signInEnded();
    }
    try {
        // done stays false when connecting threw, so the offer is skipped and the first failure is
        // not overwritten.
        if (done && root && cloud) {
            auto offering = offerBackupRestore(root, cloud);
            co_await offering;
        }
    } catch (...) {
        failed = std::current_exception();
    }
    if (failed && errors && !isCancellation(failed)) {
        auto showing = showErrorDialog(errors, failed);
        co_await showing;
    }
}

} // namespace orvel
