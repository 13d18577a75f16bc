/*
 * Turns editor actions into new document values and keeps the page layout in step with them. An
 * edit usually looks up a block or stamp by id, changes a copy of the list and passes the result
 * to setDoc(), which stores the former document for undo, lays out again and emits changed().
 * Selection is set before setDoc(), so that one signal reports both. A layout asks for photos not
 * yet decoded; when one arrives it is laid out again, because a photo's shape decides its height.
 * The draft id has to exist before the first layout, since photo files are looked up under it.
 */
#include "services/create/create_editor_controller.h"

#include "core/file_system_error.h"
#include "core/run_on_worker.h"
#include "services/create/create_draft_store.h"
#include "services/image/image_ops.h"
#include "services/image/picture_reader.h"

#include <QDebug>
#include <QFile>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace orvel {

namespace {

bool finite(double value) { return std::isfinite(value); }

// Prefers the message an OrvelError carries itself; for other exceptions what() is read as text in
// the local 8-bit encoding.
QString errorText(const std::exception& error)
{
    if (const auto* own = dynamic_cast<const OrvelError*>(&error)) {
        return own->message();
    }
    return QString::fromLocal8Bit(error.what());
}

} // namespace

QImage decodeCreatePhoto(const QString& file, int maxWidth)
{
    QFile input(file);
    if (!input.open(QIODevice::ReadOnly)) {
        throw FileSystemError(FileSystemErrorKind::pathNotFound, file, input.errorString());
    }
    // Asking for one byte beyond the limit tells an oversized file from one of exactly the limit,
    // without reading all of a huge file.
    const QByteArray bytes = input.read(maxImageFileBytes + 1);
    input.close();
    if (bytes.size() > maxImageFileBytes) {
        throw AppException(AppErrorCode::imageTooManyPixels);
    }
    // Scaled while decoding (a JPEG decodes at a fraction of its size).
    QImage image = decodePicture(bytes, PictureRequest::atMostWide(maxWidth));
    if (image.isNull()) {
        throw AppException(AppErrorCode::imageFormat);
    }
    // Covers a decoder result that is still too wide. With maxWidth 1240, a 2000 x 1500 image gets
    // s = 0.62 and becomes 1240 x 930. The minimum of 1 keeps a very flat image, such as 4000 x 1,
    // from rounding to height 0.
    if (image.width() > maxWidth) {
        const double s = double(maxWidth) / image.width();
        image = resizeArea(image, maxWidth, std::max(1, int(std::lround(image.height() * s))));
    }
    return image;
}

CreateEditorController::CreateEditorController(CreateDocument document, std::optional<QString> draftId,
                                               ImagePicker pickImage, CreateDraftStore* store, QObject* parent)
    : QObject(parent), _store(store), _pickImage(std::move(pickImage)), _document(std::move(document))
{
    // Only a draft opened by id counts as saved. A new one gets its id now, because photos are
    // stored under it before the first save.
    _persisted = draftId.has_value();
    _draftId = draftId ? *draftId : _store->newId();
    relayout();
}

CreateEditorController::~CreateEditorController()
{
    if (!_disposed) {
        dispose();
    }
}

void CreateEditorController::dispose()
{
    // Set first, so that a coroutine resuming later sees it and drops its result. A second call
    // finds nothing left to release.
    _disposed = true;
    if (_layout) {
        _layout->dispose();
        _layout.reset();
    }
    for (CreateLayout& old : _retired) {
        old.dispose();
    }
    _retired.clear();
    _images.clear();
    blockSignals(true);
}

QCoro::Task<void> CreateEditorController::discardUnsaved()
{
    // Photos may already be stored under the id of a draft that was never saved, so there can be
    // something to remove; a saved draft is left alone.
    if (_persisted) {
        co_return;
    }
    auto removing = _store->remove(_draftId);
    co_await removing;
}

// ---- reading ----

std::optional<CreateBlock> CreateEditorController::block(const QString& id) const
{
    // Hands out a copy: changing it does not touch the document until it goes back through
    // replace().
    for (const CreateBlock& b : _document.blocks) {
        if (b.id == id) {
            return b;
        }
    }
    return std::nullopt;
}

// Returns -1 both for no id and for an unknown one, so the insert methods can pass _selectedId
// directly and read -1 as "append at the end".
int CreateEditorController::indexOf(const std::optional<QString>& id) const
{
    if (!id) {
        return -1;
    }
    for (int i = 0; i < _document.blocks.size(); ++i) {
        if (_document.blocks[i].id == *id) {
            return i;
        }
    }
    return -1;
}

std::optional<CreateStamp> CreateEditorController::stamp(const QString& id) const
{
    for (const CreateStamp& s : _document.stamps) {
        if (s.id == id) {
            return s;
        }
    }
    return std::nullopt;
}

std::optional<CreateBlock> CreateEditorController::selected() const
{
    return _selectedId ? block(*_selectedId) : std::nullopt;
}

std::optional<CreateFrame> CreateEditorController::frameFor(const QString& id) const
{
    const auto b = block(id);
    if (!b || b->is<PageBreakBlock>()) {
        return std::nullopt;
    }
    return frameOf(*b);
}

double CreateEditorController::paperRatio() const
{
    return _document.settings.paperWidth() / _document.settings.paperHeight();
}

// Width is a fraction of the paper width and aspect is width by height, so the paper ratio
// converts between the two scales. On 600 x 800 paper, width 0.3 with aspect 3 is 180 x 60 units,
// and 0.3 * 0.75 / 3 = 0.075 is 60 / 800.
double CreateEditorController::stampHeight(const CreateStamp& s) const { return s.width * paperRatio() / s.aspect; }

bool CreateEditorController::canRemoveTrailingPage() const
{
    if (!_layout || _layout->pages.size() < 2) {
        return false;
    }
    const int count = int(_layout->pages.size());
    const int last = count - 1;
    // A minimum below the page count means that content reaches the last page, so lowering the
    // minimum would not take it away.
    if (_document.minPages < count) {
        return false;
    }
    for (const CreateBlockBox& box : _layout->boxes) {
        if (box.page == last) {
            return false;
        }
    }
    // Stamps beyond the last page count too, because the layout draws them on the last page.
    return std::none_of(_document.stamps.begin(), _document.stamps.end(),
                        [&](const CreateStamp& s) { return s.page >= last; });
}

// The target index must lie in the list: with 3 blocks, index 2 and delta 1 give 3, which is
// refused. An unknown id is refused as well.
bool CreateEditorController::canMove(const QString& id, int delta) const
{
    const int i = indexOf(id);
    return i >= 0 && i + delta >= 0 && i + delta <= _document.blocks.size() - 1;
}

// Unlike relayout(), this lets layout errors such as too many pages reach the caller. Photos not
// decoded yet appear as placeholders.
CreateLayout CreateEditorController::layoutForExport() const { return layoutCreateDocument(_document, _images); }

// A block without a frame gets one computed from its first box in the current layout, so it can be
// dragged from where it is seen. Without a layout or a box, the default frame is returned.
CreateFrame CreateEditorController::frameOf(const CreateBlock& b) const
{
    if (b.frame) {
        return *b.frame;
    }
    if (_layout) {
        const QList<CreateBlockBox> boxes = _layout->boxesOf(b.id);
        if (!boxes.isEmpty()) {
            const double W = _document.settings.paperWidth();
            const double H = _document.settings.paperHeight();
            const QRectF& r = boxes.first().rect;
            CreateFrame frame;
            // Width is limited first because the range of x depends on it. On paper 600 wide, a
            // box at 60 with width 480 gives width 0.8 and x 0.1.
            frame.width = std::clamp(r.width() / W, 0.05, 1.0);
            frame.x = std::clamp(r.left() / W, 0.0, 1 - frame.width);
            frame.y = std::clamp(r.top() / H, 0.0, 1.0);
            frame.page = boxes.first().page;
            return frame;
        }
    }
    return CreateFrame{};
}

// ---- selection ----

void CreateEditorController::select(std::optional<QString> id)
{
    // The stamp check matters when deselecting: with only a stamp selected, id and _selectedId are
    // both empty, yet the stamp still has to be cleared.
    if (id == _selectedId && !_selectedStampId) {
        return;
    }
    _selectedStampId.reset();
    _selectedId = std::move(id);
    if (_selectedId) {
        _tab = CreatePropsTab::block;
    }
    emit changed();
}

// The loop goes on after a hit, so the last matching box wins. Framed blocks have their boxes
// listed after the flowing ones and are painted over them, so the upper block is selected. Boxes
// are widened by 2 units for the hit test, and a miss clears the selection.
void CreateEditorController::selectAt(int page, QPointF point)
{
    std::optional<QString> hit;
    if (_layout) {
        for (const CreateBlockBox& box : _layout->boxes) {
            if (box.page == page && box.rect.adjusted(-2, -2, 2, 2).contains(point)) {
                hit = box.id;
            }
        }
    }
    select(hit);
}

void CreateEditorController::selectStamp(std::optional<QString> id)
{
    // Nothing happens for the id already held. In particular, clearing the stamp when none is
    // selected leaves a selected block selected.
    if (id == _selectedStampId) {
        return;
    }
    _selectedStampId = std::move(id);
    _selectedId.reset();
    emit changed();
}

void CreateEditorController::showTab(CreatePropsTab tab)
{
    if (tab != _tab) {
        _tab = tab;
        emit changed();
    }
}

// ---- edits ----

void CreateEditorController::setDoc(CreateDocument document, const QString& mergeKey)
{
    // Only the first edit of a run stores the former document. Typing three letters into one block
    // sends the same key three times, so one snapshot is stored and a single undo removes all
    // three. An edit with another key or an empty one ends the run.
    if (mergeKey.isEmpty() || mergeKey != _lastMergeKey || _undo.isEmpty()) {
        _undo.append(_document);
        if (_undo.size() > maxUndoSteps) {
            _undo.removeFirst();
        }
    }
    _lastMergeKey = mergeKey;
    // The undone steps belonged to the document being replaced and cannot follow the new edit.
    _redo.clear();
    _document = std::move(document);
    _dirty = true;
    ++_generation;
    relayout();
    emit changed();
}

void CreateEditorController::restore(CreateDocument document)
{
    // Without this, typing after an undo could carry the same key as before and would join the old
    // run instead of starting a step of its own.
    _lastMergeKey.clear();
    // The name stays as typed: it is not an edit step.
    _document = document.withName(_document.name);
    // The restored document may lack the selected block or stamp, so such an id is dropped before
    // views hear of the change.
    if (_selectedId && indexOf(_selectedId) < 0) {
        _selectedId.reset();
    }
    if (_selectedStampId && !stamp(*_selectedStampId)) {
        _selectedStampId.reset();
    }
    // Going back also counts as an edit: the document is dirty even when undo reaches the content
    // last saved.
    _dirty = true;
    ++_generation;
    relayout();
    emit changed();
}

// The current document moves to the redo stack before the older one replaces it, so redo() can
// reverse the step.
void CreateEditorController::undo()
{
    if (_undo.isEmpty()) {
        return;
    }
    _redo.append(_document);
    restore(_undo.takeLast());
}

void CreateEditorController::redo()
{
    if (_redo.isEmpty()) {
        return;
    }
    // No trimming is needed here: redo entries come off _undo, so both stacks together stay within
    // maxUndoSteps.
    _undo.append(_document);
    restore(_redo.takeLast());
}

// The layout does not use the name, so pages are kept. The generation must still rise, or a save
// already running would clear dirty although it wrote the old name.
void CreateEditorController::rename(const QString& name)
{
    _document = _document.withName(name);
    _dirty = true;
    ++_generation;
    emit changed();
}

void CreateEditorController::setSettings(const CreatePageSettings& settings, const QString& control)
{
    setDoc(_document.withSettings(settings), control.isEmpty() ? QString() : QStringLiteral("settings:") + control);
}

void CreateEditorController::replace(const CreateBlock& b, bool typing)
{
    replaceBlock(b, typing ? QStringLiteral("typing:") + b.id : QString());
}

void CreateEditorController::adjust(const CreateBlock& b, const QString& control)
{
    // The key names both block and control, so moving another slider, or the same slider on
    // another block, begins a new undo step.
    replaceBlock(b, QStringLiteral("adjust:") + b.id + QLatin1Char(':') + control);
}

void CreateEditorController::replaceBlock(const CreateBlock& b, const QString& mergeKey)
{
    const int i = indexOf(b.id);
    // The block may have been deleted since the caller took its copy; then no undo step is made.
    if (i < 0) {
        return;
    }
    QList<CreateBlock> blocks = _document.blocks;
    blocks[i] = b;
    setDoc(_document.withBlocks(std::move(blocks)), mergeKey);
}

void CreateEditorController::insert(CreateBlockKind kind, const QString& text)
{
    if (_document.blocks.size() >= CreateDocument::maxBlocks) {
        return;
    }
    CreateBlockContent content;
    switch (kind) {
    case CreateBlockKind::heading: content = HeadingBlock{text, 1, CreateAlign::left, createInkColor}; break;
    case CreateBlockKind::text: {
        TextBlock t;
        t.text = text;
        content = t;
        break;
    }
    case CreateBlockKind::photo: content = PhotoBlock{}; break;
    case CreateBlockKind::table: content = TableBlock{TableBlock::empty(3, 3), true}; break;
    case CreateBlockKind::chart: {
        ChartBlock chart;
        chart.cells = ChartBlock::sampleCells(text.isEmpty() ? QStringLiteral("Series 1") : text);
        content = chart;
        break;
    }
    case CreateBlockKind::divider: content = DividerBlock{}; break;
    case CreateBlockKind::pageBreak: content = PageBreakBlock{}; break;
    case CreateBlockKind::spacer: content = SpacerBlock{24}; break;
    }
    const CreateBlock created = CreateBlock::make(std::move(content));
    QList<CreateBlock> blocks = _document.blocks;
    const int after = indexOf(_selectedId);
    // The new block goes right after the selected one: with index 1 selected it lands at 2. With
    // nothing selected it goes to the end.
    blocks.insert(after < 0 ? blocks.size() : after + 1, created);
    _selectedId = created.id;
    _tab = CreatePropsTab::block;
    setDoc(_document.withBlocks(std::move(blocks)));
}

void CreateEditorController::insertCopy(const CreateBlock& original)
{
    if (_document.blocks.size() >= CreateDocument::maxBlocks) {
        return;
    }
    CreateBlock copy = CreateBlock::make(original.content).withFrame(original.frame);
    if (copy.frame) {
        CreateFrame frame = *copy.frame;
        // The shift is 2 percent of the paper in each direction. At x 0.15 and width 0.84 the
        // shifted 0.17 is cut to 0.16, so the copy stays within the right edge.
        frame.x = std::clamp(frame.x + 0.02, 0.0, 1 - frame.width);
        frame.y = std::clamp(frame.y + 0.02, 0.0, 1.0);
        copy = copy.withFrame(frame);
    }
    QList<CreateBlock> blocks = _document.blocks;
    const int after = indexOf(_selectedId);
    blocks.insert(after < 0 ? blocks.size() : after + 1, copy);
    _selectedId = copy.id;
    _selectedStampId.reset();
    _tab = CreatePropsTab::block;
    setDoc(_document.withBlocks(std::move(blocks)));
}

void CreateEditorController::remove(const QString& id)
{
    const int i = indexOf(id);
    if (i < 0) {
        return;
    }
    QList<CreateBlock> blocks = _document.blocks;
    blocks.removeAt(i);
    if (_selectedId == id) {
        // The selection passes to the block that moved into the gap, or to the new last one.
        // Removing index 2 of 3 leaves two blocks, and min(2, 1) selects index 1. An emptied
        // document has no selection.
        _selectedId = blocks.isEmpty() ? std::nullopt : std::optional<QString>(blocks[std::min<qsizetype>(i, blocks.size() - 1)].id);
    }
    setDoc(_document.withBlocks(std::move(blocks)));
}

// The target is the index after the move. In A B C D, moving 0 to 2 first leaves B C D and then
// gives B C A D. A bad source is ignored, while a target out of range is pulled to the nearest
// end.
void CreateEditorController::reorder(int from, int to)
{
    const int count = int(_document.blocks.size());
    if (from < 0 || from >= count) {
        return;
    }
    to = std::clamp(to, 0, count - 1);
    if (from == to) {
        return;
    }
    QList<CreateBlock> blocks = _document.blocks;
    const CreateBlock moved = blocks.takeAt(from);
    blocks.insert(to, moved);
    setDoc(_document.withBlocks(std::move(blocks)));
}

void CreateEditorController::move(const QString& id, int delta)
{
    if (!canMove(id, delta)) {
        return;
    }
    const int i = indexOf(id);
    QList<CreateBlock> blocks = _document.blocks;
    const CreateBlock moved = blocks.takeAt(i);
    blocks.insert(i + delta, moved);
    setDoc(_document.withBlocks(std::move(blocks)));
}

void CreateEditorController::placeBlock(const QString& id, int page, std::optional<double> height, double x, double y,
                                        double width)
{
    const auto b = block(id);
    // Non-finite numbers are refused up front, because std::clamp lets NaN through and it would
    // end up in the document.
    if (!b || b->is<PageBreakBlock>() || !finite(x) || !finite(y) || !finite(width) || (height && !finite(*height))) {
        return;
    }
    width = std::clamp(width, 0.05, 1.0);
    std::optional<double> frameHeight;
    // A framed chart always has a fixed height. Photos and dividers get none, as their content
    // decides it; other blocks keep a height only when one is given.
    if (const auto* chart = b->as<ChartBlock>()) {
        frameHeight = std::clamp(height.value_or(chart->height), 120.0, 600.0);
    } else if (b->is<PhotoBlock>() || b->is<DividerBlock>()) {
        frameHeight.reset();
    } else if (height) {
        frameHeight = std::clamp(*height, 8.0, 2000.0);
    }
    CreateFrame frame;
    frame.page = std::clamp(page, 0, CreateDocument::maxPages - 1);
    frame.width = width;
    frame.x = std::clamp(x, 0.0, 1 - width);
    frame.y = std::clamp(y, 0.0, 1.0);
    frame.height = frameHeight;
    replace(b->withFrame(frame));
}

void CreateEditorController::moveBlock(const QString& id, int page, double x, double y)
{
    const auto b = block(id);
    if (!b || b->is<PageBreakBlock>() || !finite(x) || !finite(y)) {
        return;
    }
    // For a flowing block this is the frame derived from its box. Storing it takes the block out
    // of the flow, and the blocks after it move up.
    const CreateFrame frame = frameOf(*b);
    replace(b->withFrame(frame.copyWith(std::clamp(page, 0, CreateDocument::maxPages - 1),
                                        std::clamp(x, 0.0, 1 - frame.width), std::clamp(y, 0.0, 1.0))));
}

void CreateEditorController::clearFrame(const QString& id)
{
    const auto b = block(id);
    if (b && b->frame) {
        replace(b->withFrame(std::nullopt));
    }
}

QCoro::Task<void> CreateEditorController::choosePhoto(QString id)
{
    // Becomes null when the controller is destroyed during a wait, so it has to be tested before
    // any member is used.
    QPointer<CreateEditorController> self(this);
    auto picking = _pickImage();
    const std::optional<QString> file = co_await picking;
    if (!file || !self || self->_disposed) {
        co_return;
    }
    auto adding = _store->addImage(_draftId, *file);
    const QString name = co_await adding;
    if (!self || self->_disposed) {
        co_return;
    }
    // Looked up again after the waits: the block may have been deleted or edited meanwhile, and an
    // older copy would undo those edits.
    const auto b = block(id);
    if (const PhotoBlock* photo = b ? b->as<PhotoBlock>() : nullptr) {
        PhotoBlock chosen = *photo;
        chosen.image = name;
        replace(b->withContent(chosen));
    }
}

bool CreateEditorController::addPage()
{
    // Counts laid out pages rather than the stored minimum. If content fills 3 pages while the
    // minimum is 1, the minimum becomes 4 and a page really is added.
    const int n = _layout ? int(_layout->pages.size()) : 1;
    if (n + 1 > CreateDocument::maxPages) {
        return false;
    }
    setDoc(_document.withMinPages(n + 1));
    return true;
}

bool CreateEditorController::removeEmptyTrailingPage()
{
    if (!canRemoveTrailingPage()) {
        return false;
    }
    setDoc(_document.withMinPages(int(_layout->pages.size()) - 1));
    return true;
}

// ---- stamps ----

CreateStamp CreateEditorController::stampAt(QPointF point, int page, double aspect, double width,
                                            std::optional<QString> image, const QString& text) const
{
    // Keeps a stamp to half the paper height by shrinking its width in proportion. With paper
    // ratio 0.75, width 0.8 and aspect 1, the height is 0.6; width then becomes about 0.667 and
    // height 0.5.
    double h = paperRatio() * width / aspect;
    if (h > 0.5) {
        width *= 0.5 / h;
        h = 0.5;
    }
    CreateStamp s;
    s.id = newBlockId();
    s.page = page;
    s.width = width;
    s.aspect = aspect;
    // The point is the centre, while a stamp stores its top left corner. The inner maximum keeps
    // the clamp range valid for a stamp wider than the paper.
    s.x = std::clamp(point.x() - width / 2, 0.0, std::max(0.0, 1 - width));
    s.y = std::clamp(point.y() - h / 2, 0.0, std::max(0.0, 1 - h));
    s.image = std::move(image);
    s.text = s.image ? QString() : text;
    return s;
}

void CreateEditorController::addStamp(const CreateStamp& s)
{
    if (_document.stamps.size() >= CreateDocument::maxStamps) {
        return;
    }
    _selectedId.reset();
    _selectedStampId = s.id;
    QList<CreateStamp> stamps = _document.stamps;
    stamps.append(s);
    setDoc(_document.withStamps(std::move(stamps)));
}

// Adds an undo step on each call, even for an unknown id, so callers look the stamp up first.
void CreateEditorController::replaceStamp(const CreateStamp& s)
{
    QList<CreateStamp> stamps = _document.stamps;
    for (CreateStamp& existing : stamps) {
        if (existing.id == s.id) {
            existing = s;
        }
    }
    setDoc(_document.withStamps(std::move(stamps)));
}

void CreateEditorController::dropTextStamp(QPointF point, int page, const QString& text, double width)
{
    // Trimmed and cut before measuring, so the aspect belongs to exactly the text that is stored.
    const QString trimmed = text.trimmed().left(maxStampText);
    if (trimmed.isEmpty()) {
        return;
    }
    addStamp(stampAt(point, page, stampTextAspect(trimmed), width, std::nullopt, trimmed));
}

QCoro::Task<void> CreateEditorController::dropImageStamp(QPointF point, QString file, int page, double aspect, double width)
{
    QPointer<CreateEditorController> self(this);
    auto adding = _store->addImage(_draftId, file);
    const QString name = co_await adding;
    if (!self || self->_disposed) {
        co_return;
    }
    addStamp(stampAt(point, page, aspect, width, name, QString()));
}

void CreateEditorController::moveStamp(const QString& id, double dx, double dy)
{
    auto s = stamp(id);
    if (!s) {
        return;
    }
    s->x = std::clamp(s->x + dx, 0.0, std::max(0.0, 1 - s->width));
    s->y = std::clamp(s->y + dy, 0.0, std::max(0.0, 1 - stampHeight(*s)));
    replaceStamp(*s);
}

void CreateEditorController::resizeStamp(const QString& id, double dw)
{
    auto s = stamp(id);
    if (!s) {
        return;
    }
    // The top left corner stays put, so the room to the right of x limits the width.
    double w = std::clamp(s->width + dw, 0.05, std::max(0.05, 1 - s->x));
    if (w * paperRatio() / s->aspect + s->y > 1) {
        // Inverse of stampHeight() for the room left below. With y 0.7, aspect 1 and ratio 0.75, a
        // wanted width of 0.5 would be 0.375 high, so it is cut to 0.3 / 0.75 = 0.4.
        w = (1 - s->y) * s->aspect / paperRatio();
    }
    s->width = w;
    replaceStamp(*s);
}

void CreateEditorController::deleteStamp(const QString& id)
{
    if (!stamp(id)) {
        return;
    }
    QList<CreateStamp> stamps = _document.stamps;
    stamps.removeIf([&](const CreateStamp& s) { return s.id == id; });
    if (_selectedStampId == id) {
        _selectedStampId.reset();
    }
    setDoc(_document.withStamps(std::move(stamps)));
}

// ---- drafts ----

QCoro::Task<void> CreateEditorController::saveDraft(QString untitledName)
{
    QPointer<CreateEditorController> self(this);
    if (_document.name.trimmed().isEmpty()) {
        _document = _document.withName(untitledName);
    }
    // Read before the wait and compared after it. If 7 is being saved and an edit makes it 8, the
    // document stays dirty. If the save throws, neither flag changes.
    const quint64 generation = _generation;
    // The current document's images at clean-up time, not only the copy's.
    auto inUseNow = [self]() { return self ? self->_document.imageNames() : QSet<QString>{}; };
    auto saving = _store->save(_draftId, _document, inUseNow);
    co_await saving;
    if (!self) {
        co_return;
    }
    _persisted = true;
    _dirty = _generation != generation;
    emit changed();
}

// ---- layout and photos ----

void CreateEditorController::retire(CreateLayout old)
{
    // The canvas may still be painting the old pages until the next frame.
    _retired.append(std::move(old));
    // Only the first retired layout starts the timer; others added before it fires are released
    // together with it.
    if (_retired.size() == 1) {
        QTimer::singleShot(0, this, [this] {
            for (CreateLayout& layout : _retired) {
                layout.dispose();
            }
            _retired.clear();
        });
    }
}

void CreateEditorController::relayout()
{
    try {
        // Built completely before the old layout is given up. On an AppException the last good
        // pages and their revision stay, with the error beside them.
        CreateLayout next = layoutCreateDocument(_document, _images);
        if (_layout) {
            retire(std::move(*_layout));
        }
        _layout = std::move(next);
        ++_layoutRevision;
        _layoutError.reset();
    } catch (const AppException& error) {
        _layoutError = error;
    }
    loadImages();
}

void CreateEditorController::loadImages()
{
    if (_disposed) {
        return;
    }
    for (const QString& name : _document.imageNames()) {
        // A name stays in _requestedImages even when decoding fails, so a broken photo is not
        // tried again at each layout.
        if (_images.contains(name) || _requestedImages.contains(name)) {
            continue;
        }
        // Marked before decoding starts, because decode() ends in relayout(), which comes back
        // here.
        _requestedImages.insert(name);
        QCoro::connect(decode(name), this, [] {});
    }
}

QCoro::Task<void> CreateEditorController::decode(QString name)
{
    QPointer<CreateEditorController> self(this);
    try {
        const std::optional<QString> file = _store->imageFile(_draftId, name);
        if (!file) {
            co_return;
        }
        auto decoding = runOnWorker(nullptr, decodeCreatePhoto, *file, int(maxPhotoWidth));
        QImage image = co_await decoding;
        if (!self || self->_disposed) {
            co_return;
        }
        // The placeholder's height was only an assumption, so the pages are laid out again with
        // the real proportions.
        _images.insert(name, std::move(image));
        relayout();
        emit changed();
    } catch (const std::exception& error) {
        // A photo that fails is only logged and keeps its placeholder. Only locals are used here,
        // since the controller may be gone.
        qDebug().noquote() << "photo" << name << "not loaded:" << errorText(error);
    }
}

} // namespace orvel
