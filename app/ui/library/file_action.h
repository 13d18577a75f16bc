#pragma once
// One entry of a file action menu: icon, label, the work it runs and whether
// it is destructive (shown in the theme's error colour).
#include "ui/kit/kit_icon.h"

#include <QCoroTask>
#include <QString>

#include <functional>

namespace orvel {

struct FileAction {
    KitIcon icon = KitIcon::none;
    QString label;
    std::function<QCoro::Task<void>()> run;
    bool destructive = false;
};

} // namespace orvel
