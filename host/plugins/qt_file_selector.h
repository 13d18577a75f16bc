#pragma once
// The file dialogs on QFileDialog, window-modal to the parent and never
// blocking the event loop. Filters list each extension in lower and upper
// case (file systems here are case-sensitive). Each dialog starts in the
// folder of the last file chosen in this run, else in the user's documents
// folder (the home folder when there is none). Qt's own dialog opens at a
// size its columns fit in and lists each entry's kind from the toolkit's
// catalogues ("Folder", "PDF file" in the language on screen), a size's
// figure and unit kept together right to left.
#include "services/plugins/file_selector_plugin.h"

#include <QPointer>
#include <QWidget>

namespace orvel::host {

class QtFileSelector : public QObject, public FileSelectorPlugin {
    Q_OBJECT
    Q_INTERFACES(orvel::FileSelectorPlugin)
public:
    explicit QtFileSelector(QWidget* parent);

    void openFiles(QStringList extensions, bool multiple, std::function<void(QStringList)> done) override;
    void openFilesNamed(QString filterName, QStringList extensions, bool multiple,
                        std::function<void(QStringList)> done) override;
    void saveFile(QString title, QString suggestedName, std::function<void(std::optional<QString>)> done) override;
    void openFolder(QString title, std::function<void(std::optional<QString>)> done) override;

    // The platform's own dialogs where it has them; Qt's own otherwise
    // (tests drive Qt's own).
    bool useNativeDialogs = true;

    // The name filter for extensions ("Files (*.pdf *.PDF)", the name the
    // caller's, "Files" by default); no extensions: every file under the
    // name ("Files (*)").
    static QString nameFilter(const QStringList& extensions, const QString& name = QStringLiteral("Files"));

    // The folder the next dialog opens in.
    QString startFolder() const;

private:
    void remember(const QString& chosen);

    QPointer<QWidget> _parent;
    QString _lastFolder;
};

} // namespace orvel::host
