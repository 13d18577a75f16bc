#pragma once
// The visible top-level dialog of type T that a plugin under test opened
// (and that accepts, when given), waiting for it to show; null when none does.
#include "support/run_task.h"

#include <QApplication>
#include <QWidget>

#include <functional>

namespace orvel::testing {

template <typename T>
T* visibleDialog(std::function<bool(T*)> accepts = {})
{
    T* found = nullptr;
    waitUntil([&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* d = qobject_cast<T*>(w); d && d->isVisible() && (!accepts || accepts(d))) {
                found = d;
            }
        }
        return found != nullptr;
    });
    return found;
}

} // namespace orvel::testing
