#include "ui/navigation/unsaved_work_screen.h"

#include "ui/navigation/route.h"

#include <QWidget>

namespace orvel {

UnsavedWorkScreen* unsavedWorkOf(const Route* route)
{
    QWidget* content = route ? route->content() : nullptr;
    if (!content) {
        return nullptr;
    }
    if (auto* screen = dynamic_cast<UnsavedWorkScreen*>(content)) {
        return screen;
    }
    // A tool's screen may sit inside a frame of its page.
    for (QWidget* inside : content->findChildren<QWidget*>()) {
        if (auto* screen = dynamic_cast<UnsavedWorkScreen*>(inside)) {
            return screen;
        }
    }
    return nullptr;
}

} // namespace orvel
