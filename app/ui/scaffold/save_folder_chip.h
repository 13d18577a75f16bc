#pragma once
// The folder new files are saved in: a folder icon (outlined for the
// automatic choice, filled for a folder of the user's), "Saving to: " with the
// folder's name ("Main folder" when none is set) and a drop-down arrow.
// Follows the save-folder setting; a click runs the window's save-folder
// picker (FileActionHooks::pickSaveFolder), which stores the choice.
#include <QAbstractButton>

namespace orvel {

class StorageService;

class SaveFolderChip : public QAbstractButton {
    Q_OBJECT
public:
    explicit SaveFolderChip(StorageService* storage, QWidget* parent = nullptr);
    QString text() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // Runs the save-folder picker over the chip's window.
    void openPicker();

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

private:
    StorageService* _storage;
};

} // namespace orvel
