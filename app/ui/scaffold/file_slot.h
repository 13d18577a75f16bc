#pragma once
// The input-file section of a tool screen. Empty: the library's recent
// files the tool accepts (loaded once after the first frame), else a large
// pick card. With files: a card listing them, with a change button, remove
// buttons and (from two files, when the screen allows) drag handles. Files
// dropped on it are checked against what it accepts at once.
#include "services/library/accepts.h"
#include "ui/kit/kit_icon.h"

#include <QStringList>
#include <QPointer>
#include <QWidget>

#include <functional>

namespace orvel {

class LibraryService;

struct FileSlotOptions {
    QStringList files;
    std::function<void()> onPick;
    QString label;
    QString hint;
    KitIcon icon = KitIcon::upload;
    std::function<void(int)> onRemove;
    std::function<void(int, int)> onReorder;
    bool enabled = true;
    Accepts accepts;
    std::function<void(QStringList)> onRecent;
    bool multiple = false;
    // Drawn large in the middle of the wide layout's pane.
    bool large = false;
};

class FileSlot : public QWidget {
    Q_OBJECT
public:
    FileSlot(FileSlotOptions options, LibraryService* library, QWidget* parent = nullptr);

    const FileSlotOptions& options() const { return _options; }
    // The recent files on offer (empty slot only).
    QStringList recentOnOffer() const { return _recent; }
    bool recentLoaded() const { return _loaded; }
    // Ends a drag of the row at `from` dropped at visual slot `to` (0..n):
    // reports the row's index once taken out of its old place.
    void dropRow(int from, int to);
    // A live drag of the row at `from`, dy pixels from where it was taken:
    // the row follows the pointer and the rows it passes make room.
    void dragRow(int from, int dy);
    // Ends that drag: the rows settle and onReorder hears of a move.
    void endDrag(int from, int dy);
    // The rows as laid out (filled slot only).
    QList<QPointer<QWidget>> rows() const { return _rows; }
    // The change button's action: the recent picker (falls back to onPick).
    void choose();
    bool showsHandles() const;
    void setLarge(bool large);
    // Files dropped on the slot: handed to onRecent when the slot takes their
    // kind, else refused with a notice (refuseWrongKind).
    void takeDropped(const QStringList& files);

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void build();
    QWidget* emptySlot();
    QWidget* filledSlot();
    FileSlotOptions _options;
    LibraryService* _library;
    QStringList _recent;
    bool _loaded = false;
    QList<QPointer<QWidget>> _rows;
    // The rows' laid-out tops, taken when a drag starts.
    QList<int> _rowTops;
    int dragTarget(int from, int dy) const;
    int rowPitch() const;
};

} // namespace orvel
