#pragma once
// The two steps between the passport wizard and the camera.
//
// ensureCameraAccess turns the platform's camera permission into yes or no:
// granted goes straight through; denied asks the user (with reason) and
// then the permission service again; blocked explains that the camera is
// turned off (completing the message with purpose) and offers the system
// settings, and is always no, so the user starts the capture again. On this
// Linux build nothing asks for a permission: a machine with a camera counts
// as granted and one without as blocked.
//
// takeGuidedPassportPhoto is the guided passport camera. This build has no
// guided camera screen: it always answers PassportCameraUnavailable, and the
// caller falls back to the plain camera picker (PickerService::camera).
#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>
#include <variant>

namespace orvel {

// What takeGuidedPassportPhoto answers when no guided camera exists.
struct PassportCameraUnavailable {
    bool operator==(const PassportCameraUnavailable&) const = default;
};

// A captured file, none (std::monostate) when the user cancelled, or
// PassportCameraUnavailable.
using GuidedPassportPhoto = std::variant<std::monostate, QString, PassportCameraUnavailable>;

// reason defaults to the scanning sentence (uiCameraReasonScan), purpose to
// "scan documents" (uiCameraPurposeScan). False when the screen went away.
QCoro::Task<bool> ensureCameraAccess(QPointer<QWidget> context, std::optional<QString> purpose = std::nullopt,
    std::optional<QString> reason = std::nullopt);

QCoro::Task<GuidedPassportPhoto> takeGuidedPassportPhoto();

} // namespace orvel
