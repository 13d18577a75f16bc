#pragma once
// The library's recent files on offer when a tool asks for a file: a sheet
// with the recent-files card, or straight to browsing when there are none.
#include "services/library/accepts.h"

#include <QCoroTask>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <functional>

namespace orvel {

QCoro::Task<void> showRecentPicker(QPointer<QWidget> context, Accepts accepts, bool multiple,
                                   std::function<void()> onBrowse, std::function<void(QStringList)> onPicked);

} // namespace orvel
