#include "ui/workspace/saves_edits.h"

#include "ui/navigation/route.h"

namespace orvel {

SavesEdits* savesEditsOf(const Route* route)
{
    QWidget* content = route ? route->content() : nullptr;
    if (!content) {
        return nullptr;
    }
    if (auto* editor = dynamic_cast<SavesEdits*>(content)) {
        return editor;
    }
    // A tool's screen may sit inside a frame of its page.
    for (QWidget* inside : content->findChildren<QWidget*>()) {
        if (auto* editor = dynamic_cast<SavesEdits*>(inside)) {
            return editor;
        }
    }
    return nullptr;
}

} // namespace orvel
