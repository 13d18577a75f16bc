#pragma once
// The folder new files are saved in: "Saving to …" with the folder's name,
// or the automatic choice when none is set. Follows the save-folder setting;
// a click opens the save-folder picker, a menu of the main folder and the
// user's own folders, and the choice becomes the setting.
#include <QCoroTask>

#include <QAbstractButton>
#include <QPointer>

#include <optional>

#include <QMenu>

namespace orvel {

class StorageService;

class SaveFolderChip : public QAbstractButton {
    Q_OBJECT
public:
    explicit SaveFolderChip(StorageService* storage, QWidget* parent = nullptr);
    QString text() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    // Opens the picker under the chip; the menu stays open until a choice or
    // a click elsewhere.
    void openPicker();
    // The picker last opened (for tests), or null.
    QMenu* picker() const { return _picker; }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

private:
    static QCoro::Task<void> fillPicker(QPointer<SaveFolderChip> chip, QPointer<QMenu> menu);
    StorageService* _storage;
    QPointer<QMenu> _picker;
};

} // namespace orvel
