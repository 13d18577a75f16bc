/*
 * Holds file paths until a claim of the matching kind empties the slot; a later claim then finds
 * nothing, while a mismatch leaves the paths in place.
 */
#include "scope/tool_input.h"

#include <algorithm>

namespace orvel {

std::optional<QString> ToolInput::take(FileKind kind)
{
    if (_pending.isEmpty() || fileKindOf(_pending.first()) != kind) {
        return std::nullopt;
    }
    // Copied, because the clear below destroys the list's own string.
    const QString first = _pending.first();
    _pending.clear();
    return first;
}

QStringList ToolInput::takeAll(FileKind kind)
{
    const bool allOfKind =
        std::all_of(_pending.cbegin(), _pending.cend(), [kind](const QString& f) { return fileKindOf(f) == kind; });
    if (_pending.isEmpty() || !allOfKind) {
        return {};
    }
    return std::exchange(_pending, {});
}

void ToolInput::set(QStringList files)
{
    _pending = std::move(files);
}

void ToolInput::clear()
{
    _pending.clear();
}

} // namespace orvel
