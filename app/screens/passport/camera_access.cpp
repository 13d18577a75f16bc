#include "screens/passport/camera_access.h"

#include "l10n/app_localizations.h"
#include "scope/app_scope.h"
#include "scope/app_services.h"
#include "services/platform/permission_service.h"
#include "ui/catalogue_of.h"
#include "ui/dialogs/dialogs.h"

namespace orvel {

QCoro::Task<bool> ensureCameraAccess(
    QPointer<QWidget> context, std::optional<QString> purpose, std::optional<QString> reason)
{
    if (!context) {
        co_return false;
    }
    PermissionService* permissions = AppScope::of(context).permissions();
    CameraAccess status = permissions ? permissions->cameraStatus() : CameraAccess::blocked;
    if (status == CameraAccess::granted) {
        co_return true;
    }
    if (!context) {
        co_return false;
    }
    const auto catalogue = catalogueOf(context);
    if (status == CameraAccess::denied) {
        ConfirmOptions ask;
        ask.message = reason.value_or(catalogue->uiCameraReasonScan());
        auto asked = confirm(context, catalogue->uiCameraAllowTitle(), ask);
        const bool allowed = co_await asked;
        if (!allowed) {
            co_return false;
        }
        status = permissions->cameraStatus();
        if (status == CameraAccess::granted) {
            co_return true;
        }
        if (status != CameraAccess::blocked) {
            co_return false;
        }
    }
    // Blocked: only the system settings can change it. Access is not asked
    // again after they were opened; the user starts the capture again.
    if (context) {
        ConfirmOptions off;
        off.message = catalogue->uiCameraOffMessage(purpose.value_or(catalogue->uiCameraPurposeScan()));
        off.confirmLabel = catalogue->uiOpenSettings();
        auto shown = confirm(context, catalogue->uiCameraOffTitle(), off);
        const bool open = co_await shown;
        if (open && permissions) {
            permissions->openSettings();
        }
    }
    co_return false;
}

QCoro::Task<GuidedPassportPhoto> takeGuidedPassportPhoto()
{
    co_return GuidedPassportPhoto(PassportCameraUnavailable{});
}

} // namespace orvel
