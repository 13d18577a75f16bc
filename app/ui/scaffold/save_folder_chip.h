#pragma once
// The folder new files are saved in: "Saving to …" with the folder's name,
// or the automatic choice when none is set. Follows the save-folder setting.
#include <QWidget>

namespace orvel {

class StorageService;

class SaveFolderChip : public QWidget {
    Q_OBJECT
public:
    explicit SaveFolderChip(StorageService* storage, QWidget* parent = nullptr);
    QString text() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    StorageService* _storage;
};

} // namespace orvel
