/*
 * Holds the process's list of open documents and its current file as two separate objects that
 * signal their own changes. Neither updates the other, so callers change both.
 */
#include "ui/workspace/open_documents.h"

namespace orvel {

void OpenDocuments::add(const QString& file)
{
    if (_files.contains(file)) {
        return;
    }
    _files.append(file);
    emit changed();
}

std::optional<QString> OpenDocuments::remove(const QString& file)
{
    const qsizetype at = _files.indexOf(file);
    if (at < 0) {
        return std::nullopt;
    }
    _files.removeAt(at);
    emit changed();
    if (_files.isEmpty()) {
        return std::nullopt;
    }
    // With a, b, c open, removing c gives min(2, 1) = 1, so b; removing a gives index 0, again b.
    return _files.at(std::min(at, _files.size() - 1));
}

void OpenDocuments::replace(const QString& old, const QString& fresh)
{
    const qsizetype at = _files.indexOf(old);
    // The in-place swap below needs old present and fresh absent.
    if (old == fresh || at < 0 || _files.contains(fresh)) {
        if (at >= 0 && old != fresh) {
            remove(old);
        } else {
            add(fresh);
        }
        return;
    }
    _files[at] = fresh;
    emit changed();
}

OpenDocuments& openDocuments()
{
    // Allocated once and not deleted, so it stays usable during static destruction.
    static auto* documents = new OpenDocuments;
    return *documents;
}

void DesktopCurrentFile::set(std::optional<QString> file)
{
    if (file == _value) {
        return;
    }
    _value = std::move(file);
    emit changed();
}

DesktopCurrentFile& desktopCurrentFile()
{
    static auto* current = new DesktopCurrentFile;
    return *current;
}

} // namespace orvel
