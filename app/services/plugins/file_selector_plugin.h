#pragma once
// The file-open and file-save dialogs, served on "orvel/file_selector".
// Header-only: the host implements it without linking the application.
// Each call answers exactly once through done, on the main thread.
#include <QObject>
#include <QStringList>

#include <functional>
#include <optional>

namespace orvel {

class FileSelectorPlugin {
public:
    static constexpr const char* channel = "orvel/file_selector";
    virtual ~FileSelectorPlugin() = default;
    // extensions without dots; empty: any file. The chosen files in the
    // dialog's order, empty when cancelled.
    virtual void openFiles(QStringList extensions, bool multiple, std::function<void(QStringList)> done) = 0;
    // openFiles with the dialog's name for its extension filter, in the
    // language on screen ("Files"); a selector that shows no name ignores it.
    virtual void openFilesNamed(QString /*filterName*/, QStringList extensions, bool multiple,
                                std::function<void(QStringList)> done)
    {
        openFiles(std::move(extensions), multiple, std::move(done));
    }
    // The chosen target path, none when cancelled.
    virtual void saveFile(QString title, QString suggestedName, std::function<void(std::optional<QString>)> done) = 0;
    // The chosen folder's path, none when cancelled; a selector without a
    // folder dialog answers none.
    virtual void openFolder(QString /*title*/, std::function<void(std::optional<QString>)> done) { done(std::nullopt); }
};

} // namespace orvel

Q_DECLARE_INTERFACE(orvel::FileSelectorPlugin, "org.orvel.FileSelectorPlugin/1")
