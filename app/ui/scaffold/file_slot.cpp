/*
 * Shows a slot for files with one of three faces: rows of chosen files, a card of recent files, or
 * a pick card when there is neither. build() replaces the whole face from _options and _recent,
 * and runs again when the size changes or recent files arrive. The user's choices go out through
 * the callbacks in _options; the code here reads the list of files but does not change it. A drag
 * goes from Handle to dragRow(), which only moves widgets, and then to endDrag(), which puts them
 * back and reports the new order through dropRow().
 */
#include "ui/scaffold/file_slot.h"

#include "core/formatters.h"
#include "l10n/app_localizations.h"
#include "l10n/message_rules.h"
#include "ui/catalogue_of.h"
#include "ui/kit/app_card.h"
#include "ui/kit/box_layout.h"
#include "ui/kit/file_thumb.h"
#include "ui/kit/kit_accessible.h"
#include "ui/kit/kit_button.h"
#include "ui/kit/kit_label.h"
#include "ui/kit/kit_paint.h"
#include "ui/kit/label_text.h"
#include "ui/kit/mono_label.h"
#include "ui/scaffold/recent_files_card.h"
#include "ui/scaffold/refuse_wrong_kind.h"

#include <QCoroTask>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

namespace orvel {

namespace {

// The large pick card: the whole face is one button.
class PickCard : public QWidget {
public:
    PickCard(const FileSlotOptions& o) : _o(o)
    {
        setAccessibleName(o.label);
        kit::setAccessibleRole(this, QAccessible::Button);
        // A press from assistive tools does not pass through mouseReleaseEvent(), so the same
        // checks are made here.
        kit::setAccessiblePress(this, [this] {
            if (isEnabled() && _o.onPick) {
                _o.onPick();
            }
        });
        setEnabled(o.enabled);
        setCursor(Qt::PointingHandCursor);
        setMinimumHeight(sizeHint().height());
    }
    QSize sizeHint() const override
    {
        const int pad = _o.large ? 64 : 28;
        const int tile = _o.large ? 88 : 56;
        // A large card with a hint is 128 + 88 + 12 + 28 + 40 = 296 high, a small one without a
        // hint 56 + 56 + 12 + 28 = 152. paintEvent() uses the same tile, gap and text heights, so
        // both must change together.
        return {320, pad * 2 + tile + 12 + 28 + (_o.hint.isEmpty() ? 0 : 40)};
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        const kit::Roles r = kit::roles(this);
        const double room = kit::shadowRoom(this);
        const QRectF card = QRectF(rect()).adjusted(0, 0, -room, -room);
        kit::paintBox(p, card, kit::radius(this, 20), underMouse() && isEnabled() ? r.canvas : r.surface, r.rule,
                      kit::borderWidth(this), kit::shadow(this));
        const int tile = _o.large ? 88 : 56;
        const double iconSize = _o.large ? 40 : 28;
        const double total = tile + 12 + 28 + (_o.hint.isEmpty() ? 0 : 40);
        // Tile, label and hint are centred as one block; y then moves down through it.
        double y = card.center().y() - total / 2;
        const QRectF square(card.center().x() - tile / 2.0, y, tile, tile);
        kit::paintBox(p, square, kit::radius(this, 20), r.canvas, r.rule, kit::borderWidth(this));
        paintKitIcon(p, _o.icon, QRectF(square.center() - QPointF(iconSize / 2, iconSize / 2), QSizeF(iconSize, iconSize)),
                     isEnabled() ? r.body : r.quiet);
        y += tile + 12;
        kit::drawText(p, QRectF(card.left() + 16, y, card.width() - 32, 28), _o.label, kit::titleStyle(this, _o.large),
                      Qt::AlignCenter);
        if (!_o.hint.isEmpty()) {
            kit::drawText(p, QRectF(card.left() + 24, y + 30, card.width() - 48, 36), _o.hint, kit::smallStyle(this),
                          Qt::AlignHCenter | Qt::AlignTop, 2);
        }
    }
    void mouseReleaseEvent(QMouseEvent* e) override
    {
        // Letting go outside the card cancels the press.
        if (isEnabled() && _o.onPick && rect().contains(e->position().toPoint())) {
            _o.onPick();
        }
    }

private:
    FileSlotOptions _o;
};

class SizeLine : public KitLabel {
public:
    SizeLine(const QString& file, const QString& localeCode)
        : KitLabel(QStringLiteral(" "), kit::smallStyle)
    {
        const QFileInfo info(file);
        // A file that does not exist keeps the single space as its text instead of a size.
        if (info.exists()) {
            setText(l10n::isolateIn(localeCode, formatBytes(info.size())));
        }
    }
};

// The grip of one row: it turns mouse travel into a distance and leaves the moving to the slot.
// Its index is fixed when it is made, which works because build() makes new handles along with new
// rows.
class Handle : public QWidget {
public:
    Handle(FileSlot* slot, int index) : _slot(slot), _index(index)
    {
        setFixedSize(48, 48);
        setCursor(Qt::OpenHandCursor);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        paintKitIcon(p, KitIcon::dragHandle, QRectF(12, 12, 24, 24), kit::roles(this).quiet);
    }
    void mousePressEvent(QMouseEvent* e) override
    {
        if (e->button() == Qt::LeftButton) {
            // Measured on the screen, because the handle moves with its row during the drag and a
            // position inside it would shift too.
            _pressY = e->globalPosition().y();
            _dragging = true;
            setCursor(Qt::ClosedHandCursor);
        }
    }
    void mouseMoveEvent(QMouseEvent* e) override
    {
        if (_dragging) {
            _slot->dragRow(_index, int(std::lround(e->globalPosition().y() - _pressY)));
        }
    }
    void mouseReleaseEvent(QMouseEvent* e) override
    {
        // Only the left button ends a drag; releasing another one midway leaves it running.
        if (!_dragging || e->button() != Qt::LeftButton) {
            return;
        }
        _dragging = false;
        setCursor(Qt::OpenHandCursor);
        _slot->endDrag(_index, int(std::lround(e->globalPosition().y() - _pressY)));
    }

private:
    FileSlot* _slot;
    int _index;
    double _pressY = 0;
    bool _dragging = false;
};

// QCoro::connect takes a QCoro::Task.
QCoro::Task<QStringList> recentFor(LibraryService* library, Accepts accepts)
{
    QStringList files = co_await loadRecent(library, std::move(accepts));
    co_return files;
}

} // namespace

FileSlot::FileSlot(FileSlotOptions options, LibraryService* library, QWidget* parent)
    : QWidget(parent), _options(std::move(options)), _library(library)
{
    kit::column(this, {});
    // Drops are handed to onRecent, so without that callback the slot takes none.
    setAcceptDrops(bool(_options.onRecent));
    build();
    if (_options.files.isEmpty()) {
        // The search for recent files waits until the event loop runs, after the constructor has
        // returned. With this as context, the timer's call is dropped if the slot is gone by then.
        QTimer::singleShot(0, this, [this] {
            QCoro::connect(recentFor(_library, _options.accepts), this, [this](QStringList files) {
                _loaded = true;
                // With no recent files the pick card already on screen stays, and a filled slot
                // keeps its rows.
                if (!files.isEmpty() && _options.files.isEmpty()) {
                    _recent = files;
                    build();
                }
            });
        });
    }
}

void FileSlot::takeDropped(const QStringList& files)
{
    if (files.isEmpty() || !isEnabled() || !_options.onRecent) {
        return;
    }
    // A true answer stops the whole drop; the files are passed on together or not at all.
    if (!refuseWrongKind(this, files, _options.accepts, _options.label)) {
        _options.onRecent(files);
    }
}

void FileSlot::dragEnterEvent(QDragEnterEvent* event)
{
    // Any drag with URLs is let in here; whether they are local files of the right kind is settled
    // at the drop.
    if (isEnabled() && event->mimeData()->hasUrls()) {
        event->acceptProposedAction();
    }
}

void FileSlot::dropEvent(QDropEvent* event)
{
    QStringList files;
    for (const QUrl& url : event->mimeData()->urls()) {
        // Folders, missing paths and remote addresses are left out. If nothing remains,
        // takeDropped() returns at its empty check.
        if (url.isLocalFile() && QFileInfo(url.toLocalFile()).isFile()) {
            files << QFileInfo(url.toLocalFile()).absoluteFilePath();
        }
    }
    event->acceptProposedAction();
    takeDropped(files);
}

void FileSlot::setLarge(bool large)
{
    if (_options.large != large) {
        _options.large = large;
        build();
    }
}

bool FileSlot::showsHandles() const
{
    return bool(_options.onReorder) && !_options.files.isEmpty();
}

// Here to is a gap between rows, from 0 to n, counted with the moved row still in place, while the
// callback gets the index after the move. Of four rows, row 1 to gap 3 becomes index 2, and row 3
// to gap 1 stays 1. The gaps from and from + 1 both leave the row where it is, so nothing is
// reported.
void FileSlot::dropRow(int from, int to)
{
    const int n = int(_options.files.size());
    if (!_options.onReorder || from < 0 || from >= n) {
        return;
    }
    to = std::clamp(to, 0, n);
    const int newIndex = to > from ? to - 1 : to;
    if (newIndex != from) {
        _options.onReorder(from, newIndex);
    }
}

// Of three rows with a pitch of 56, row 1 dragged down by 30 gives 0.54, rounded to 1, so the
// target is 2; at 27 it rounds to 0 and the row stays. The outer clamp keeps the target inside the
// list.
int FileSlot::dragTarget(int from, int dy) const
{
    const int n = int(_rows.size());
    // The row takes the place its centre travels to.
    return std::clamp(from + int(std::lround(dy / double(rowPitch()))), 0, std::max(0, n - 1));
}

int FileSlot::rowPitch() const
{
    if (_rows.size() >= 2 && _rows[0] && _rows[1]) {
        // During a drag the saved tops count, since the widgets themselves have been shifted.
        const int tops = _rowTops.size() >= 2 ? _rowTops[1] - _rowTops[0] : _rows[1]->y() - _rows[0]->y();
        if (tops > 0) {
            return tops;
        }
    }
    // Used for fewer than two rows or rows not laid out yet; it equals the fixed row height set in
    // filledSlot().
    return 56;
}

void FileSlot::dragRow(int from, int dy)
{
    if (!_options.onReorder || from < 0 || from >= int(_rows.size()) || _rows.size() < 2) {
        return;
    }
    // The resting tops are saved on the first move of a drag. Later moves are measured from them,
    // so the shifts do not add up.
    if (_rowTops.size() != _rows.size()) {
        _rowTops.clear();
        for (const QPointer<QWidget>& row : _rows) {
            _rowTops << (row ? row->y() : 0);
        }
    }
    const int target = dragTarget(from, dy);
    const int pitch = rowPitch();
    for (int i = 0; i < int(_rows.size()); ++i) {
        QWidget* row = _rows[i];
        if (!row) {
            continue;
        }
        // Rows between the old and the new place step aside by one pitch: with row 0 dragged to
        // place 2, rows 1 and 2 move up.
        int shift = 0;
        if (i == from) {
            // The dragged row follows the mouse but stays within the list: row 1 of 4 with a pitch
            // of 56 can move from -56 to 112.
            shift = std::clamp(dy, (0 - from) * pitch, (int(_rows.size()) - 1 - from) * pitch);
        } else if (from < target && i > from && i <= target) {
            shift = -pitch;
        } else if (target < from && i >= target && i < from) {
            shift = pitch;
        }
        row->move(row->x(), _rowTops.value(i) + shift);
    }
    // Keeps the dragged row drawn above the neighbours it passes.
    _rows[from]->raise();
}

void FileSlot::endDrag(int from, int dy)
{
    if (from < 0 || from >= int(_rows.size())) {
        return;
    }
    // Must come before _rowTops is cleared, because rowPitch() reads the resting distance from it.
    const int target = dragTarget(from, dy);
    for (int i = 0; i < int(_rows.size()) && i < int(_rowTops.size()); ++i) {
        if (_rows[i]) {
            _rows[i]->move(_rows[i]->x(), _rowTops[i]);
        }
    }
    _rowTops.clear();
    if (target != from) {
        // dropRow() expects a gap, so a downward move adds one: from row 0 to place 2 means gap 3,
        // which dropRow() turns back into index 2.
        dropRow(from, target > from ? target + 1 : target);
    }
}

void FileSlot::choose()
{
    if (!_options.enabled) {
        return;
    }
    if (_options.onPick) {
        _options.onPick();
    }
}

void FileSlot::build()
{
    QLayout* layout = this->layout();
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (item->widget()) {
            // Deletion waits for the event loop, so a rebuild started from one of these widgets'
            // own handlers does not destroy it in the middle of the call.
            item->widget()->deleteLater();
        }
        delete item;
    }
    _rows.clear();
    // dragRow() compares only the lengths, so old tops would pass for those of a new list with as
    // many rows.
    _rowTops.clear();
    layout->addWidget(_options.files.isEmpty() ? emptySlot() : filledSlot());
}

QWidget* FileSlot::emptySlot()
{
    if (!_recent.isEmpty()) {
        return new RecentFilesCard(_recent, _options.multiple, _options.onRecent, _options.onPick, _options.hint,
                                   _options.enabled, this);
    }
    return new PickCard(_options);
}

QWidget* FileSlot::filledSlot()
{
    const auto catalogue = catalogueOf(this);
    const AppLocalizations& l10n = *catalogue;
    auto* column = new QWidget;
    auto* layout = kit::column(column, {}, 0);
    auto* header = new QHBoxLayout;
    header->addWidget(new MonoLabel(l10n.uiSelectedFiles(int(_options.files.size()))), 1);
    auto* change = new KitButton(KitButton::Kind::text, KitIcon::swap,
                                 _options.onRemove ? l10n.uiChooseAgain() : l10n.uiSlotChange());
    change->setObjectName(QStringLiteral("fileSlotChange"));
    change->setEnabled(_options.enabled);
    connect(change, &QAbstractButton::clicked, this, &FileSlot::choose);
    header->addWidget(change);
    layout->addLayout(header);
    const bool reorder = bool(_options.onReorder);
    for (int i = 0; i < _options.files.size(); ++i) {
        const QString file = _options.files[i];
        auto* row = new QWidget;
        // The index keeps the names apart when the same file is chosen twice.
        row->setObjectName(file + QLatin1Char('#') + QString::number(i));
        row->setFixedHeight(56);
        auto* h = kit::row(row, {0, 4, 0, 4}, 10);
        if (reorder) {
            auto* handle = new Handle(this, i);
            handle->setObjectName(QStringLiteral("fileSlotHandle"));
            // One file: the handle shows but there is nothing to move.
            handle->setEnabled(_options.files.size() >= 2);
            h->addWidget(handle);
        }
        h->addWidget(new FileThumb(file, 40));
        auto* texts = new QVBoxLayout;
        texts->setSpacing(0);
        texts->addWidget(new KitLabel(l10n::isolateIn(l10n.localeCode(), QFileInfo(file).fileName()), kit::bodyStyle));
        texts->addWidget(new SizeLine(file, l10n.localeCode()));
        h->addLayout(texts, 1);
        if (_options.onRemove && _options.enabled) {
            auto* remove = new QToolButton;
            remove->setObjectName(QStringLiteral("fileSlotRemove"));
            remove->setText(QStringLiteral("\u2715"));
            kit::setToolTipText(remove, l10n.uiRemoveFile());
            remove->setAccessibleName(l10n.uiRemoveFile());
            remove->setAutoRaise(true);
            // The click handler holds its own copies of the callback and the row's index, as both
            // locals are gone when it runs.
            auto onRemove = _options.onRemove;
            connect(remove, &QToolButton::clicked, this, [onRemove, i] { onRemove(i); });
            h->addWidget(remove);
        }
        layout->addWidget(row);
        _rows << row;
    }
    return new AppCard(column);
}

} // namespace orvel
