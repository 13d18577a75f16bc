#pragma once
// The small sheet that asks where a photo should come from: the photo
// library, the files, or a cloud store. The root view installs it as the
// picker's photo-source chooser; the desktop picker never asks, so on this
// build it is not shown.
#include "services/platform/photo_source.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <optional>

namespace orvel {

// The chosen source; nothing when the sheet is dismissed.
QCoro::Task<std::optional<PhotoSource>> showPhotoSourceSheet(QPointer<QWidget> context);

} // namespace orvel
