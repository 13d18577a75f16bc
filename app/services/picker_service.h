#pragma once
// File and photo picking. Its two UI hooks are empty until the root view
// installs them: the error hook shows a failed pick (not awaited by the
// picker), the photo-source hook asks where a photo comes from. On the
// desktop photos are picked from files and the photo-source hook is not used.
// Stand-in: the picking itself comes with the platform services.
#include "services/photo_source.h"

#include <QCoroTask>

#include <exception>
#include <functional>
#include <optional>

namespace orvel {

class PickerService {
public:
    PickerService() = default;

    std::function<QCoro::Task<void>(std::exception_ptr)> onError;
    std::function<QCoro::Task<std::optional<PhotoSource>>()> askPhotoSource;
};

} // namespace orvel
