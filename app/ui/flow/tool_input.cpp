/*
 * Keeps one list of waiting files for the whole process. Setting it replaces what was there, and a
 * successful claim empties it, so the same files are handed out once.
 */
#include "ui/flow/tool_input.h"

#include <algorithm>

namespace orvel {

namespace {
QStringList& slot()
{
    static QStringList pending;
    return pending;
}
} // namespace

// Only the first file's kind is checked; a match drops the remaining files too, while a mismatch
// leaves the list pending.
std::optional<QString> ToolInput::take(FileKind kind)
{
    QStringList& files = slot();
    if (files.isEmpty() || fileKindOf(files.first()) != kind) {
        return std::nullopt;
    }
    const QString first = files.first();
    files.clear();
    return first;
}

// A single file of another kind refuses the whole list and leaves it pending.
QStringList ToolInput::takeAll(FileKind kind)
{
    QStringList& files = slot();
    const bool allOfKind =
        std::all_of(files.cbegin(), files.cend(), [kind](const QString& f) { return fileKindOf(f) == kind; });
    if (files.isEmpty() || !allOfKind) {
        return {};
    }
    return std::exchange(files, {});
}

void ToolInput::set(QStringList files)
{
    slot() = std::move(files);
}

void ToolInput::clear()
{
    slot().clear();
}

const QStringList& ToolInput::pending()
{
    return slot();
}

} // namespace orvel
