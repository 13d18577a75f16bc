/*
 * Two overlay widgets put a borderless QTextEdit over the page and turn typing into edits of a
 * MarkupSession. Typing and resizing run place(), which fits the object to the current text and
 * moves the field onto it; the session is written only in commit(). The text layer edits a
 * snapshot held in _open, while the table layer reads the stored table afresh each time and lays
 * its pending cell texts over it. Both report to a shared MarkupLiveState, so the page can leave
 * out or replace the stored object meanwhile. Positions are fractions of the page, and the aspect
 * is its width divided by its height.
 */
#include "screens/annotate/markup_text_layer.h"

#include "services/markup/markup_text.h"
#include "ui/catalogue_of.h"
#include "ui/theme/theme_scope.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QTextEdit>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace orvel {

namespace {

QColor fieldPrimary(const QWidget* widget)
{
    return ThemeScope::of(widget).scheme.primary;
}

// A field with no frame or background of its own, text in the page's scale.
QTextEdit* inlineField(QWidget* parent)
{
    auto* field = new QTextEdit(parent);
    field->setAcceptRichText(false);
    field->setFrameShape(QFrame::NoFrame);
    field->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    field->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    field->setLineWrapMode(QTextEdit::WidgetWidth);
    field->setAutoFillBackground(false);
    // The viewport is the widget the text is drawn on, so it has to stop filling as well or it
    // would cover the page.
    field->viewport()->setAutoFillBackground(false);
    field->hide();
    return field;
}

void styleField(QTextEdit* field, const MarkupTextStyle& style, double pageWidth, QColor textColor,
                std::optional<QColor> background, double inset, const QString& text)
{
    QFont font = markupTextFont(style);
    // The size is a fraction of the page width: 0.02 on a page 800 pixels wide gives a 16 pixel
    // font. The floor of 1 is there because setPixelSize() refuses zero.
    font.setPixelSize(std::max(1, int(std::lround(style.size * pageWidth))));
    field->setFont(font);
    field->document()->setDefaultFont(font);
    field->document()->setDocumentMargin(inset);
    QTextOption option = field->document()->defaultTextOption();
    const Qt::LayoutDirection direction = markupTextDirection(text);
    option.setTextDirection(direction);
    Qt::Alignment align = Qt::AlignLeading;
    if (style.align == MarkupTextAlign::center) {
        align = Qt::AlignHCenter;
    } else if (style.align == MarkupTextAlign::end) {
        align = Qt::AlignTrailing;
    }
    // Resolves the logical side to a physical one: for right-to-left text leading becomes right
    // and trailing becomes left.
    option.setAlignment(QStyle::visualAlignment(direction, align));
    field->document()->setDefaultTextOption(option);
    // The theme's style sheet paints fields; this one is part of the page.
    const auto css = [](QColor c) {
        return QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha());
    };
    const QString sheet = QStringLiteral("QTextEdit { border: none; background: %1; color: %2; }")
                              .arg(css(background.value_or(Qt::transparent)), css(textColor));
    // place() comes through here on each keystroke, and setting a style sheet restyles the widget,
    // so an unchanged sheet is skipped.
    if (field->styleSheet() != sheet) {
        field->setStyleSheet(sheet);
    }
}

} // namespace

MarkupTextLayer::MarkupTextLayer(MarkupSession* session, int page, double aspect, MarkupTextStyle style,
                                 MarkupLiveState* live, std::function<void(MarkupTextStyle)> onStyle,
                                 std::optional<QString> initialId, QWidget* parent)
    : QWidget(parent)
    , _session(session)
    , _page(page)
    , _aspect(aspect)
    , _style(std::move(style))
    , _live(live)
    , _onStyle(std::move(onStyle))
{
    _field = inlineField(this);
    _field->setObjectName(QStringLiteral("markupTextField"));
    // Each change can alter the fitted height, so the field is laid out again; the session is not
    // touched.
    connect(_field, &QTextEdit::textChanged, this, [this] { place(); });
    if (initialId && _session) {
        if (auto box = std::dynamic_pointer_cast<const TextMarkup>(_session->byId(*initialId))) {
            open(box, false, false);
            QPointer<MarkupTextLayer> self(this);
            // The style is reported from the event loop, so the owner's callback runs after this
            // constructor has returned. The style is copied into the timer because the box may
            // have changed or closed by then.
            QTimer::singleShot(0, this, [self, style = box->style] {
                if (self && self->_onStyle) {
                    self->_onStyle(style);
                }
            });
        }
    }
}

MarkupTextLayer::~MarkupTextLayer()
{
    // Lets the page paint the stored box again.
    if (_live) {
        _live->setEditingId(std::nullopt);
    }
}

void MarkupTextLayer::setStyle(const MarkupTextStyle& style)
{
    _style = style;
    if (_open && !(_open->style == style)) {
        // The open box is shared and const, so a changed copy takes its place. Text typed so far
        // is not in _open but in the field, and place() reads it from there.
        _open = _open->copyWith(std::nullopt, std::nullopt, style);
        place();
    }
}

// Starts editing box. A fresh box is not in the session yet: no stored object has to be left
// unpainted, so the editing id stays empty, and commit() will add it instead of replacing. With
// notify, the style of a stored box goes back to the editor.
void MarkupTextLayer::open(std::shared_ptr<const TextMarkup> box, bool fresh, bool notify)
{
    _open = std::move(box);
    _fresh = fresh;
    if (_live) {
        _live->setEditingId(fresh ? std::nullopt : std::optional<QString>(_open->id));
    }
    {
        // Without the blocker, filling the field would run place() through textChanged; it is
        // called once below, after the cursor is set.
        const QSignalBlocker quiet(_field);
        _field->setPlainText(_open->text);
    }
    QTextCursor cursor = _field->textCursor();
    cursor.movePosition(QTextCursor::End);
    _field->setTextCursor(cursor);
    place();
    _field->show();
    _field->setFocus(Qt::OtherFocusReason);
    if (notify && !fresh && _onStyle) {
        _onStyle(_open->style);
    }
}

// Fits the open box to the field's current text and moves the field there. It is also the handler
// for typing and resizing, so it must cope with no box being open.
void MarkupTextLayer::place()
{
    if (!_open) {
        _field->hide();
        update();
        return;
    }
    if (_field->placeholderText().isEmpty() && parentWidget()) {
        _field->setPlaceholderText(catalogueOf(this)->pdfMarkupTextHint());
    }
    const QString text = _field->toPlainText();
    const auto shown = TextMarkupLayout::fitted(*_open->copyWith(std::nullopt, text), _aspect);
    const double w = width();
    const double h = height();
    const QColor color = QColor::fromRgba(_open->style.color);
    std::optional<QColor> background;
    if (_open->style.background) {
        background = QColor::fromRgba(*_open->style.background);
    }
    // The inset is a quarter of the font size, 4 pixels for a 16 pixel font.
    styleField(_field, _open->style, w, color, background, _open->style.size * 0.25 * w, text);
    // Horizontal values scale by the width and vertical ones by the height. At least 8 pixels of
    // height are kept, and the rectangle is rounded outwards to whole pixels.
    _field->setGeometry(QRectF(shown->rect.left * w, shown->rect.top * h, shown->rect.width() * w,
                               std::max(shown->rect.height() * h, 8.0))
                            .toAlignedRect());
    update();
}

// Ends editing with at most one session change: a fresh box is added, a changed one replaced, an
// emptied one removed.
void MarkupTextLayer::commit()
{
    if (!_open) {
        return;
    }
    const QString text = _field->toPlainText();
    // Emptied before focus and session calls run, so a commit() that comes back in through them
    // returns at the first check.
    const auto box = std::exchange(_open, nullptr);
    const bool fresh = _fresh;
    _fresh = false;
    if (_live) {
        _live->setEditingId(std::nullopt);
    }
    _field->clearFocus();
    _field->hide();
    update();
    if (!_session) {
        return;
    }
    // Text of spaces alone counts as empty; otherwise the text goes on untrimmed.
    if (!text.trimmed().isEmpty()) {
        const auto result = TextMarkupLayout::fitted(*box->copyWith(std::nullopt, text), _aspect);
        if (fresh) {
            // The open box only carries the placeholder id "draft", so the session supplies a real
            // one.
            _session->add(std::make_shared<const TextMarkup>(_session->newId(), _page, result->rect, result->text,
                                                             result->style));
            return;
        }
        // Looked up again because the stored box may have gone or changed while the field was
        // open. An edit that ends where it began stores nothing.
        const auto stored = std::dynamic_pointer_cast<const TextMarkup>(_session->byId(box->id));
        if (stored && !(stored->text == result->text && stored->style == result->style && stored->rect == result->rect)) {
            _session->replace(result);
        }
        return;
    }
    // An empty fresh box was never stored, so there is nothing to remove.
    if (!fresh && _session->byId(box->id)) {
        _session->remove(box->id);
    }
}

// Takes a point in page fractions. While a box is open the tap only commits it, even when it lands
// on another box; opening that one takes a second tap.
void MarkupTextLayer::tap(QPointF point)
{
    if (_open) {
        commit();
        return;
    }
    if (!_session) {
        return;
    }
    const MarkupObjectPtr hit = _session->hitTest(_page, point, _aspect);
    if (auto box = std::dynamic_pointer_cast<const TextMarkup>(hit); box && box->page == _page) {
        open(box, false, true);
        return;
    }
    // A new box is 0.4 of the page wide, so its left edge stops at 0.6: a tap at 0.9 gives a box
    // from 0.6 to 1.0.
    const double left = std::clamp(point.x(), 0.0, 0.6);
    const auto draft = std::make_shared<const TextMarkup>(QStringLiteral("draft"), _page,
                                                          MarkupRect{left, point.y(), left + 0.4, point.y()},
                                                          QString(), _style);
    // The draft has no height of its own; fitting it yields the height an empty text needs in the
    // current style.
    const double h = TextMarkupLayout::fitted(*draft, _aspect)->rect.height();
    // Moves the box up when it would run off the page: with a height of 0.05, a tap at 0.98 puts
    // the top at 0.95. The inner clamp keeps the upper bound from going below zero for a box
    // taller than the page.
    const double top = std::clamp(point.y(), 0.0, std::clamp(1 - h, 0.0, 1.0));
    open(draft->copyWith(MarkupRect{left, top, left + 0.4, top + h}), true, false);
}

void MarkupTextLayer::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        return;
    }
    const double w = std::max(1, width());
    const double h = std::max(1, height());
    tap({std::clamp(event->position().x() / w, 0.0, 1.0), std::clamp(event->position().y() / h, 0.0, 1.0)});
}

void MarkupTextLayer::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    place();
}

void MarkupTextLayer::paintEvent(QPaintEvent*)
{
    if (!_open || !_field->isVisible()) {
        return;
    }
    QPainter p(this);
    p.setPen(QPen(fieldPrimary(this), 2));
    // The field is a child and covers its own area, so the frame is drawn one pixel outside it.
    p.drawRect(QRectF(_field->geometry()).adjusted(-1, -1, 1, 1));
}

// Tables.

MarkupTableLayer::MarkupTableLayer(MarkupSession* session, QString tableId, double aspect, MarkupLiveState* live,
                                   int row, int column, std::function<void(int, int)> onCell,
                                   std::function<void()> onDone, QWidget* parent)
    : QWidget(parent)
    , _session(session)
    , _id(std::move(tableId))
    , _aspect(aspect)
    , _live(live)
    , _onCell(std::move(onCell))
    , _onDone(std::move(onDone))
{
    _field = inlineField(this);
    _field->setObjectName(QStringLiteral("markup-table-cell"));
    _field->installEventFilter(this);
    const auto table = stored();
    if (table) {
        // The upper bound needs a table with at least one row and one column.
        _row = std::clamp(row, 0, table->rows() - 1);
        _col = std::clamp(column, 0, table->columns() - 1);
        _lastSeen = table->cells.value(_row).value(_col);
    }
    _field->setPlainText(_lastSeen);
    QTextCursor cursor = _field->textCursor();
    cursor.movePosition(QTextCursor::End);
    _field->setTextCursor(cursor);
    // Connected after the first text is set, so that filling the field does not count as typing.
    connect(_field, &QTextEdit::textChanged, this, [this] { typed(); });
    if (_session) {
        connect(_session, &MarkupSession::changed, this, [this] { sync(); });
    }
    if (table) {
        _field->show();
        _field->setFocus(Qt::OtherFocusReason);
    }
    place();
}

MarkupTableLayer::~MarkupTableLayer() = default;

// Null when the session is gone, the id is no longer stored, or it names another kind of object.
std::shared_ptr<const TableMarkup> MarkupTableLayer::stored() const
{
    return _session ? std::dynamic_pointer_cast<const TableMarkup>(_session->byId(_id)) : nullptr;
}

// The stored table with the pending texts laid over it, then fitted. A pending cell outside the
// table is skipped but kept in _pending, so it applies again if the table regains that row or
// column.
std::shared_ptr<const TableMarkup> MarkupTableLayer::current() const
{
    auto table = stored();
    if (!table) {
        return nullptr;
    }
    for (const auto& [cell, text] : _pending) {
        if (cell.row < table->rows() && cell.column < table->columns()) {
            table = table->withCell(cell.row, cell.column, text);
        }
    }
    return TableMarkupLayout::fitted(*table, _aspect);
}

void MarkupTableLayer::typed()
{
    const QString text = _field->toPlainText();
    // textChanged also fires for formatting, which styleField() changes, so only a real difference
    // in text counts.
    if (text == _lastSeen || _done) {
        return;
    }
    _lastSeen = text;
    const TableCellRef cell{_row, _col};
    // One entry per cell: typing again in a cell overwrites its pending text.
    auto it = std::find_if(_pending.begin(), _pending.end(), [&](const auto& p) { return p.first == cell; });
    if (it == _pending.end()) {
        _pending.append({cell, text});
    } else {
        it->second = text;
    }
    if (_live) {
        _live->setPreview(current());
    }
    place();
}

bool MarkupTableLayer::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == _field && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) {
            // A held Tab moves one cell only; the repeats are still swallowed so that no tab
            // character reaches the text.
            if (!key->isAutoRepeat()) {
                move(key->key() == Qt::Key_Backtab || (key->modifiers() & Qt::ShiftModifier) ? -1 : 1);
            }
            return true;
        }
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            move(1);
            return true;
        }
        if (key->key() == Qt::Key_Escape) {
            commit();
            return true;
        }
    }
    // Accepting the override makes Escape arrive as a key press, handled above, instead of
    // triggering a shortcut elsewhere.
    if (watched == _field && event->type() == QEvent::ShortcutOverride) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Escape) {
            event->accept();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void MarkupTableLayer::move(int step)
{
    const auto table = current();
    if (!table) {
        return;
    }
    // Cells are numbered row by row. With 3 columns, one step on from row 1, column 2 gives 1 * 3
    // + 2 + 1 = 6, which is row 2, column 0. Stepping back from the first cell does nothing;
    // stepping past the last one commits.
    const int k = _row * table->columns() + _col + step;
    if (k < 0) {
        return;
    }
    if (k >= table->rows() * table->columns()) {
        commit();
        return;
    }
    openCell(k / table->columns(), k % table->columns());
}

void MarkupTableLayer::openCell(int row, int column)
{
    const auto table = current();
    if (!table) {
        return;
    }
    _row = std::clamp(row, 0, table->rows() - 1);
    _col = std::clamp(column, 0, table->columns() - 1);
    const TableCellRef cell{_row, _col};
    auto it = std::find_if(_pending.cbegin(), _pending.cend(), [&](const auto& p) { return p.first == cell; });
    // Set before the field is filled, so typed() compares later changes with the text the cell
    // opened with.
    _lastSeen = it != _pending.cend() ? it->second : table->cells.value(_row).value(_col);
    {
        const QSignalBlocker quiet(_field);
        _field->setPlainText(_lastSeen);
    }
    QTextCursor cursor = _field->textCursor();
    cursor.movePosition(QTextCursor::End);
    _field->setTextCursor(cursor);
    if (_onCell) {
        _onCell(_row, _col);
    }
    _field->setFocus(Qt::OtherFocusReason);
    place();
}

void MarkupTableLayer::commit()
{
    if (_done) {
        return;
    }
    // Set first, because replace() can make the session emit changed, and sync() must then leave
    // this finished layer alone.
    _done = true;
    const auto before = stored();
    const auto after = current();
    if (_live) {
        _live->setPreview(nullptr);
    }
    _field->clearFocus();
    _field->hide();
    if (before && after && !_pending.isEmpty() && _session) {
        if (after->cells == before->cells) {
            // No pending text applied (rows gone): only a changed fit is stored.
            if (!(after->rect == before->rect)) {
                _session->replace(after);
            }
        } else {
            _session->replace(after);
        }
    }
    // Called even when nothing was stored, so the owner hears of the end in each case.
    if (_onDone) {
        _onDone();
    }
}

// Follows changes made to the session by others. If the table has gone, the layer ends without a
// commit, and the owner is told from the event loop, not from inside the session's signal.
void MarkupTableLayer::sync()
{
    if (_done) {
        return;
    }
    const auto table = current();
    if (!table) {
        _done = true;
        if (_live) {
            _live->setPreview(nullptr);
        }
        QPointer<MarkupTableLayer> self(this);
        QTimer::singleShot(0, this, [self] {
            if (self && self->_onDone) {
                self->_onDone();
            }
        });
        return;
    }
    if (_live) {
        // With nothing pending the stored table is already right, so no preview covers it.
        _live->setPreview(_pending.isEmpty() ? nullptr : MarkupObjectPtr(table));
    }
    place();
}

void MarkupTableLayer::place()
{
    const auto table = current();
    if (!table || _done || _row >= table->rows() || _col >= table->columns()) {
        _field->hide();
        update();
        return;
    }
    // The table layout uses units in which the page is 1000 wide and 1000 / aspect high. On a page
    // of 800 by 1600 pixels the scale is 0.8, and a top of 0.25 gives 500 units, or 400 pixels.
    const double scale = width() / 1000.0;
    const TableLayout layout = TableLayout::of(*table);
    const double x = table->rect.left * 1000 + layout.columnEdges.at(_col);
    const double y = table->rect.top * 1000 / _aspect + layout.rowEdges.at(_row);
    // There is one more edge than there are columns or rows, so index + 1 is valid after the range
    // check above.
    const double w = layout.columnEdges.at(_col + 1) - layout.columnEdges.at(_col);
    const double h = layout.rowEdges.at(_row + 1) - layout.rowEdges.at(_row);
    const MarkupTextStyle style = TableLayout::cellStyle(*table, _row);
    // The live table beneath shows the text; the field shows the caret.
    styleField(_field, style, width(), Qt::transparent, std::nullopt, TableLayout::padOf(*table) * scale,
               _field->toPlainText());
    _field->setGeometry(QRectF(x * scale, y * scale, w * scale, h * scale).toAlignedRect());
    // Brings the field back when an earlier pass hid it because its cell was out of range.
    _field->show();
    update();
}

void MarkupTableLayer::mousePressEvent(QMouseEvent* event)
{
    const auto table = current();
    if (!table) {
        return;
    }
    const QPointF point(std::clamp(event->position().x() / std::max(1, width()), 0.0, 1.0),
                        std::clamp(event->position().y() / std::max(1, height()), 0.0, 1.0));
    if (!table->rect.contains(point)) {
        commit();
        return;
    }
    // A point inside the table that hits no cell leaves the current cell open.
    if (const auto cell = TableMarkupLayout::cellAt(*table, point, _aspect)) {
        openCell(cell->row, cell->column);
    }
}

void MarkupTableLayer::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    place();
}

void MarkupTableLayer::paintEvent(QPaintEvent*)
{
    if (_done || !_field->isVisible()) {
        return;
    }
    QPainter p(this);
    p.setPen(QPen(fieldPrimary(this), 2));
    p.drawRect(QRectF(_field->geometry()).adjusted(-1, -1, 1, 1));
}

} // namespace orvel
