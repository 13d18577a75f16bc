/*
 * Shows one file in a ViewerFrame, as a column of text lines or as a table. The first show event
 * starts a coroutine load; its document or exception is stored in _document and _error, and
 * refresh() rebuilds the title actions and the body from those two fields. _lines or _table points
 * at the view now in the body, and hit painting and revealing do nothing while _lines is null.
 * Search works on line indexes of the document, which must equal the block numbers of the lines
 * view. _generation and _revealToken are raised to make queued older work drop out when it
 * resumes.
 */
#include "screens/viewers/text_viewer_screen.h"

#include "core/async_tasks.h"
#include "core/formatters.h"
#include "screens/viewers/hit_colors.h"
#include "screens/viewers/viewer_actions.h"
#include "screens/viewers/viewer_message.h"
#include "screens/viewers/viewer_notice.h"
#include "screens/viewers/viewer_search_bar.h"
#include "screens/viewers/viewer_title_bar.h"
#include "ui/catalogue_of.h"
#include "ui/kit/box_layout.h"
#include "ui/kit/kit_paint.h"
#include "ui/kit/label_text.h"
#include "ui/kit/language_change.h"
#include "ui/kit/round_icon_button.h"
#include "ui/kit/spinner.h"
#include "ui/library/file_actions.h"
#include "ui/theme/theme_scope.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QClipboard>
#include <QFontMetrics>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextDocumentLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTextBlock>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>

namespace orvel {

namespace {

constexpr int textColumnWidth = 860;
constexpr int tableRowHeight = 40;
// Column widths are judged on the first 200 rows, the header among them, so sizing a long table
// stays cheap; a longer cell further down is cut with an ellipsis.
constexpr int tableSampleRows = 200;
constexpr int tableCellMargin = 12;
// A jump can cause more blocks to be laid out and so move the target's line number again; this
// bounds the number of tries.
constexpr int revealAttempts = 10;
constexpr int revealMs = 120;

// Every screen line is exactly lineHeight tall with its glyphs centred in
// it, as the text style asks: the plain-text layout alone would stack lines
// at the font's own spacing. Blocks are still laid out only when reached.
class FixedLineLayout : public QPlainTextDocumentLayout {
public:
    FixedLineLayout(QTextDocument* document, double lineHeight)
        : QPlainTextDocumentLayout(document), _lineHeight(lineHeight)
    {
    }

    double lineHeight() const { return _lineHeight; }
    // The direction of lines that give none of their own.
    void setSurroundingDirection(Qt::LayoutDirection direction) { _around = direction; }

    // Corrects the base class's layout in place: first the direction, then the position of each
    // line, then the height it reports. A second call finds direction and positions as wanted and
    // moves nothing.
    QRectF blockBoundingRect(const QTextBlock& block) const override
    {
        // The base call comes first because it lays the block out if that has not happened yet;
        // the code below needs the finished lines.
        QRectF rect = QPlainTextDocumentLayout::blockBoundingRect(block);
        QTextLayout* layout = block.isValid() ? block.layout() : nullptr;
        // Invalid, hidden or lineless blocks have nothing to place, so the base result stands.
        if (!layout || !block.isVisible() || layout->lineCount() == 0) {
            return rect;
        }
        // The plain-text layout gives every line the document's direction; a
        // line written another way, or any line in a right-to-left window, is
        // laid out again in its own.
        Qt::LayoutDirection own = block.blockFormat().layoutDirection();
        // Auto means buildLines gave the block no direction, either because it agrees with the
        // window or because its text has none.
        if (own == Qt::LayoutDirectionAuto) {
            own = _around;
        }
        // A line left to the text's own direction comes out left to right
        // here: every line without a format of its own has no right-to-left
        // text before its first left-to-right letter.
        const Qt::LayoutDirection laidOut = layout->textOption().textDirection();
        const bool asWanted = laidOut == own || (laidOut == Qt::LayoutDirectionAuto && own == Qt::LeftToRight);
        if (!asWanted) {
            QTextOption option = layout->textOption();
            option.setTextDirection(own);
            // AlignAbsolute stops Qt from mirroring the sides in a right-to-left line, so
            // AlignRight here really is the right edge.
            option.setAlignment(Qt::AlignAbsolute | (own == Qt::RightToLeft ? Qt::AlignRight : Qt::AlignLeft));
            layout->setTextOption(option);
            // Width and x must be read before beginLayout(), which discards the old lines.
            const double width = layout->lineAt(0).width();
            const double x = layout->lineAt(0).position().x();
            layout->beginLayout();
            for (QTextLine line = layout->createLine(); line.isValid(); line = layout->createLine()) {
                line.setLeadingIncluded(true);
                line.setLineWidth(width);
                // The zero is provisional: the loop after the layout gives each line its y.
                line.setPosition(QPointF(x, 0));
            }
            layout->endLayout();
            // The new direction may wrap into another number of lines. The document's line count
            // feeds firstLineNumber() and the scroll bar, so it has to follow. QTextBlock is a
            // handle to the document's data, so the cast changes the real block.
            const_cast<QTextBlock&>(block).setLineCount(layout->lineCount());
        }
        const int lines = layout->lineCount();
        for (int i = 0; i < lines; ++i) {
            QTextLine line = layout->lineAt(i);
            const double y = i * _lineHeight + (_lineHeight - line.height()) / 2;
            // Positions are written only when they differ, as this method runs often during
            // painting and scrolling.
            if (line.position().y() != y) {
                line.setPosition(QPointF(line.position().x(), y));
            }
        }
        // setHeight() replaces the base height, which included the document margin below the last
        // block, so it is added again. Three lines of 20 give 60, or 72 in the last block with a
        // margin of 12.
        const double bottomMargin = block.next().isValid() ? 0 : document()->documentMargin();
        rect.setHeight(lines * _lineHeight + bottomMargin);
        return rect;
    }

private:
    double _lineHeight;
    Qt::LayoutDirection _around = Qt::LeftToRight;
};

// The display lines in a read-only, selectable column that lays out only
// what it shows; proportional text stays at most 860 wide, centred.
class TextLinesView : public QPlainTextEdit {
public:
    TextLinesView(bool monospace, double lineHeight) : _monospace(monospace)
    {
        setObjectName(QStringLiteral("TextViewerLines"));
        auto* lines = new QTextDocument(this);
        // The layout has to be in place before setDocument(), because QPlainTextEdit accepts only
        // documents with a QPlainTextDocumentLayout.
        lines->setDocumentLayout(new FixedLineLayout(lines, lineHeight));
        setDocument(lines);
        setReadOnly(true);
        // Must follow setReadOnly(), which sets the interaction flags itself and would take
        // keyboard selection away.
        setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        setFrameShape(QFrame::NoFrame);
        setLineWrapMode(QPlainTextEdit::WidgetWidth);
        document()->setDocumentMargin(12);
    }

protected:
    // The margins first: the lines are laid out for the viewport's new width.
    void resizeEvent(QResizeEvent* event) override
    {
        // At a width of 1000, proportional text gets (1000 - 860) / 2 = 70 free on each side, so
        // the margin is 74. At 600 the difference is negative and counts as 0, which leaves the
        // margin at 4.
        const int free = _monospace ? 0 : std::max(0, width() - textColumnWidth) / 2;
        const int side = 4 + free;
        // New margins resize the viewport, which leads back into this handler; the comparison ends
        // that second pass.
        if (viewportMargins().left() != side) {
            setViewportMargins(side, 0, side, 0);
        }
        QPlainTextEdit::resizeEvent(event);
    }

private:
    bool _monospace;
};

// A delimited document's rows after the header, with the header as the
// horizontal header's labels.
class TextTableModel : public QAbstractTableModel {
public:
    // Takes the rows with the header still at index 0; columns should be the length of the longest
    // row, since cells beyond it are not shown.
    TextTableModel(QList<QStringList> rows, int columns, QObject* parent)
        : QAbstractTableModel(parent), _rows(std::move(rows)), _columns(columns)
    {
    }

    int rowCount(const QModelIndex& parent = {}) const override
    {
        // The header is not counted as a data row, and an empty list gives 0 rather than -1. A
        // valid parent has no children, as Qt expects of a table model.
        return parent.isValid() ? 0 : std::max(0, int(_rows.size()) - 1);
    }
    int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : _columns; }

    // Indexes the stored rows, so row 0 is the header. Rows may be shorter than the table is wide:
    // the missing cells read as empty. The column must not be negative.
    QString cell(int row, int column) const
    {
        if (row < 0 || row >= _rows.size()) {
            return {};
        }
        const QStringList& cells = _rows.at(row);
        return column < cells.size() ? cells.at(column) : QString();
    }

    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!index.isValid()) {
            return {};
        }
        if (role == Qt::DisplayRole) {
            // Model row 0 is stored row 1, the first one below the header.
            return cell(index.row() + 1, index.column());
        }
        return {};
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation != Qt::Horizontal) {
            return {};
        }
        if (role == Qt::DisplayRole) {
            return cell(0, section);
        }
        if (role == Qt::FontRole && _headerFont) {
            return *_headerFont;
        }
        return {};
    }

    // Sends no headerDataChanged, so it belongs in the setup of the view, before the first paint.
    void setHeaderFont(QFont font) { _headerFont = std::move(font); }

private:
    QList<QStringList> _rows;
    int _columns;
    std::optional<QFont> _headerFont;
};

// Ctrl+C copies the selected cells, a tab between cells and a line feed
// between rows (the item view alone would copy the current cell only).
class TextTableView : public QTableView {
public:
    // For cells A and B in one row and C in the next, the clipboard gets A, tab, B, line feed, C.
    // Unselected cells between two selected ones leave no empty place behind.
    void copySelection()
    {
        QModelIndexList picked = selectionModel()->selectedIndexes();
        // selectedIndexes() promises no order; QModelIndex compares by row first and then by
        // column, which is the reading order the loop relies on.
        std::sort(picked.begin(), picked.end());
        QString text;
        // -1 means that no cell has been written yet, so no separator goes before the first.
        int row = -1;
        for (const QModelIndex& index : picked) {
            if (row >= 0) {
                text += index.row() == row ? u'\t' : u'\n';
            }
            row = index.row();
            text += index.data().toString();
        }
        QApplication::clipboard()->setText(text);
    }

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        if (event->matches(QKeySequence::Copy)) {
            copySelection();
            event->accept();
            return;
        }
        QTableView::keyPressEvent(event);
    }
};

// Draws a cell on one line cut with an ellipsis, 12 in from its sides,
// aligned to the start side of its own text's direction, over the stripe of
// its row and a 1-wide bottom line.
class TextTableDelegate : public QStyledItemDelegate {
public:
    // The view is kept so that colours are looked up at each paint and follow a change of theme.
    TextTableDelegate(QWidget* view, TextStyle style) : QStyledItemDelegate(view), _view(view), _style(std::move(style)) {}

    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const OrvelColors& c = kit::colorsFor(_view);
        const QRect r = option.rect;
        // The fills are layered: the stripe, then the translucent selection so the stripe shows
        // through, then the divider, and the text last.
        if (index.row() % 2 == 0) {
            QColor stripe = c.surfaceMuted;
            stripe.setAlphaF(0.4);
            p->fillRect(r, stripe);
        }
        if (option.state & QStyle::State_Selected) {
            QColor selected = c.accent;
            selected.setAlphaF(0.18);
            p->fillRect(r, selected);
        }
        p->fillRect(QRect(r.left(), r.bottom(), r.width(), 1), c.divider);
        const QString text = index.data(Qt::DisplayRole).toString();
        // Tested after the fills, so an empty cell still gets its stripe, selection and divider.
        if (text.isEmpty()) {
            return;
        }
        const bool viewRtl = option.direction == Qt::RightToLeft;
        const std::optional<TextDirection> own = directionOfText(text);
        // Text without a direction of its own, such as plain digits, follows the view.
        const bool rtl = own ? *own == TextDirection::rightToLeft : viewRtl;
        const QFont font = kit::fontOf(_style, text);
        p->setFont(font);
        p->setPen(c.ink);
        const QRect inner = r.adjusted(tableCellMargin, 0, -tableCellMargin, 0);
        // A field's line break (LF, CR LF or CR) shows as one space on the row's line.
        QString flat = text;
        // CR LF goes first; replacing the single characters first would turn it into two spaces.
        flat.replace(QLatin1String("\r\n"), QLatin1String(" ")).replace(u'\r', u' ').replace(u'\n', u' ');
        const QString shown = QFontMetrics(font).elidedText(flat, Qt::ElideRight, inner.width());
        p->drawText(inner, Qt::AlignVCenter | (rtl ? Qt::AlignRight : Qt::AlignLeft), shown);
    }

    // 56 is also the narrowest width tableColumnWidths can give: 4 * 8 + 24.
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override { return {56, tableRowHeight}; }

private:
    QWidget* _view;
    TextStyle _style;
};

// The pinned header row: bold in the strong text colour on the header
// background, 12 in from the sides like the cells, cut with an ellipsis only
// when the text does not fit (the style's own header margins would cut
// even a short name in the narrowest column).
class TextTableHeader : public QHeaderView {
public:
    explicit TextTableHeader(TextStyle style) : QHeaderView(Qt::Horizontal), _style(std::move(style))
    {
        // Bold is set here once, so that shownText() measures with the same font that
        // paintSection() draws with.
        _style.weight = 700;
        setObjectName(QStringLiteral("TextViewerTableHeader"));
    }

    // What the header of a column shows.
    QString shownText(int section) const
    {
        QString text = model() ? model()->headerData(section, Qt::Horizontal).toString() : QString();
        text.replace(u'\n', u' ');
        // The cell margins come off both sides: a column 56 wide leaves 32 for the name. The floor
        // of 0 covers a section narrower than its margins.
        return QFontMetricsF(kit::fontOf(_style, text))
            .elidedText(text, Qt::ElideRight, std::max(0, sectionSize(section) - 2 * tableCellMargin));
    }

protected:
    // Draws the whole section without the base class, so the style adds no margins, borders or
    // sort arrow of its own.
    void paintSection(QPainter* p, const QRect& r, int section) const override
    {
        const OrvelColors& c = kit::colorsFor(this);
        p->fillRect(r, c.surfaceMuted);
        p->fillRect(QRect(r.left(), r.bottom(), r.width(), 1), c.divider);
        const QString shown = shownText(section);
        if (shown.isEmpty()) {
            return;
        }
        const std::optional<TextDirection> own = directionOfText(shown);
        const bool rtl = own ? *own == TextDirection::rightToLeft : layoutDirection() == Qt::RightToLeft;
        p->setFont(kit::fontOf(_style, shown));
        p->setPen(c.ink);
        p->drawText(QRectF(r.adjusted(tableCellMargin, 0, -tableCellMargin, 0)),
                    Qt::AlignVCenter | (rtl ? Qt::AlignRight : Qt::AlignLeft), shown);
    }

private:
    TextStyle _style;
};

// Estimates widths from character counts instead of measuring glyphs: 8 per character plus 24 for
// the two cell margins. A longest cell of 10 gives 104; the clamp to 4 to 36 characters keeps
// results between 56 and 312.
QList<int> tableColumnWidths(const QList<QStringList>& rows, int columns)
{
    QList<int> widths;
    for (int c = 0; c < columns; ++c) {
        qsizetype longest = 4;
        for (qsizetype r = 0; r < std::min<qsizetype>(rows.size(), tableSampleRows); ++r) {
            // Short rows have no cell in this column and do not count.
            if (c < rows[r].size()) {
                longest = std::max(longest, rows[r][c].size());
            }
        }
        widths << int(std::clamp<qsizetype>(longest, 4, 36) * 8 + 24);
    }
    return widths;
}

// lineHeight is a factor here: buildLines multiplies it by the font size to get the height of one
// screen line.
TextStyle textStyleOf(const QWidget* context, DocumentType type, const QString& path)
{
    const OrvelColors& c = kit::colorsFor(context);
    if (usesMonospace(type, path)) {
        TextStyle style = kit::mono(context, c.ink, 13, 0, 400);
        style.lineHeight = 1.45;
        return style;
    }
    TextStyle style = OrvelThemeContext::text(context).bodyLarge;
    style.color = c.ink;
    style.lineHeight = 1.5;
    return style;
}

} // namespace

// The base class gets a copy of the path before it is moved into _file, and _type is computed from
// _file, so _file must stay declared ahead of _type. Nothing is loaded until the screen is first
// shown.
TextViewerScreen::TextViewerScreen(QString file, Loader loader, QWidget* parent)
    : ViewerFrame(file, Search::bar, parent), _file(std::move(file)), _type(documentTypeOf(_file)),
      _loader(std::move(loader))
{
    setObjectName(QStringLiteral("TextViewerScreen"));
    auto* body = new QWidget;
    _bodyLayout = kit::column(body, {}, 0);
    setBody(body);
}

TextViewerScreen::~TextViewerScreen()
{
    // A load still running carries the old number, so its result is dropped even if it arrives
    // before the QPointer to this screen is cleared.
    ++_generation;
}

// An error outranks a document; with neither, a load is under way or has yet to start.
TextViewerScreen::ViewState TextViewerScreen::viewState() const
{
    return _error ? ViewState::failed : _document ? ViewState::shown : ViewState::loading;
}

void TextViewerScreen::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Hiding and showing the screen again must not load the file a second time.
    if (!_started) {
        _started = true;
        load();
    }
}

// The number is raised before anything else, which makes earlier loads stale. refresh() then shows
// the state left by the caller, normally the spinner, before the coroutine starts.
void TextViewerScreen::load()
{
    const quint64 generation = ++_generation;
    refresh();
    unawaited(loadOn(this, _loader, generation, _file), QStringLiteral("TextViewerScreen.load"));
}

// Static, with its parameters by value, because the screen may be destroyed while the load is
// awaited. The coroutine keeps its own loader and path, and reaches the screen only through the
// QPointer.
QCoro::Task<void> TextViewerScreen::loadOn(QPointer<TextViewerScreen> self, Loader loader, quint64 generation,
                                           QString path)
{
    std::optional<TextDocument> document;
    std::exception_ptr error;
    // Covers both the call of the loader and the awaited task, so a failure in either ends up as
    // the failed state.
    try {
        QCoro::Task<TextDocument> loading = loader(std::move(path));
        document = co_await std::move(loading);
    } catch (...) {
        error = std::current_exception();
    }
    // Nothing of the screen may be touched before this check: it may be gone, or a newer load may
    // own its state.
    if (!self || self->_generation != generation) {
        co_return;
    }
    // Both fields are written each time, so a success clears an old error and a failure leaves no
    // document.
    self->_document = std::move(document);
    self->_error = error;
    self->refresh();
}

// The old result is cleared first, so that the refresh in load() shows the spinner instead of the
// old error.
void TextViewerScreen::retry()
{
    _error = nullptr;
    _document.reset();
    load();
}

// Looks up the catalogue at each call, so the notice can ask again after a language change. A
// table reports cut rows, a line document a partial read.
std::optional<QString> TextViewerScreen::cutNotice() const
{
    const auto l10n = catalogueOf(this);
    if (_document && _document->rows && _document->rowsCut) {
        return l10n->viewerTruncatedRows();
    }
    if (_document && !_document->rows && _document->partial) {
        return l10n->viewerTruncatedText(formatBytes(textLimits::readBytes));
    }
    return std::nullopt;
}

void TextViewerScreen::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() != QEvent::LanguageChange) {
        return;
    }
    // A shown document keeps its body, and with it the scroll position and selection; its notice
    // renews its own text through the hook set in rebuildBody().
    rebuildTitle();
    if (!_lines && !_table) {
        rebuildBody(); // a message or the spinner: nothing to keep
    }
}

void TextViewerScreen::refresh()
{
    rebuildTitle();
    rebuildBody();
}

void TextViewerScreen::rebuildTitle()
{
    const auto l10n = catalogueOf(this);
    QList<QWidget*> leading;
    // Cleared first, so searchButton() reports none when the state below calls for no button:
    // loading, failure, a table or an empty document.
    _searchButton = nullptr;
    if (_document && !_error && !_document->rows && !_document->lines.isEmpty()) {
        auto* button = new RoundIconButton(KitIcon::search, l10n->viewerSearch(), [this] { openSearch(); }, false, 36);
        button->setObjectName(QStringLiteral("ViewerSearch"));
        _searchButton = button;
        leading << button;
    }
    titleBar()->setActions(viewerActions(this, _file, _type, leading));
    showTop();
}

void TextViewerScreen::rebuildBody()
{
    // A layout item does not own its widget, so both are deleted.
    while (QLayoutItem* item = _bodyLayout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    // Both pointers referred to widgets just deleted. Search, reveal and the accessors test them
    // for null.
    _lines = nullptr;
    _table = nullptr;
    const auto l10n = catalogueOf(this);
    // The order of the cases matters: error, loading, empty, then content. The slot of the edit
    // bar is hidden for the first two and shown for the others.
    if (_error) {
        auto* again = new QPushButton(kit::asWritten(l10n->smRetry()));
        again->setObjectName(QStringLiteral("ViewerRetry"));
        again->setProperty("orvelButton", QStringLiteral("filled"));
        connect(again, &QPushButton::clicked, this, &TextViewerScreen::retry);
        auto* elsewhere = new QPushButton(kit::asWritten(l10n->uiActionOpenInAnotherApp()));
        elsewhere->setObjectName(QStringLiteral("ViewerOpenElsewhere"));
        elsewhere->setProperty("orvelButton", QStringLiteral("text"));
        QPointer<TextViewerScreen> self(this);
        connect(elsewhere, &QPushButton::clicked, this, [self] {
            if (self) {
                unawaited(openExternally(self.data(), self->_file), QStringLiteral("TextViewerScreen.open"));
            }
        });
        _bodyLayout->addWidget(new ViewerMessage(KitIcon::error, l10n->viewerReadFailed(), {again, elsewhere}));
        editBarSlot()->hide();
        return;
    }
    if (!_document) {
        auto* holder = new QWidget;
        auto* centred = new QVBoxLayout(holder);
        centred->addStretch(1);
        centred->addWidget(new Spinner(32, 3, kit::roles(this).quiet), 0, Qt::AlignCenter);
        centred->addStretch(1);
        _bodyLayout->addWidget(holder);
        editBarSlot()->hide();
        return;
    }
    editBarSlot()->show();
    const TextDocument& document = *_document;
    // When rows is set the document is a table and its lines are not consulted.
    if ((document.rows && document.rows->isEmpty()) || (!document.rows && document.lines.isEmpty())) {
        _bodyLayout->addWidget(new ViewerMessage(KitIcon::notes, l10n->viewerEmptyFile()));
        return;
    }
    if (const std::optional<QString> cut = cutNotice()) {
        auto* notice = new ViewerNotice(*cut);
        QPointer<TextViewerScreen> self(this);
        whenLanguageChanges(notice, [self, notice] {
            if (self) {
                notice->setMessage(self->cutNotice().value_or(QString()));
            }
        });
        _bodyLayout->addWidget(notice);
    }
    // The stretch of 1 gives the view the height that the notice leaves.
    _bodyLayout->addWidget(document.rows ? buildTable(document) : buildLines(document), 1);
}

QWidget* TextViewerScreen::buildLines(const TextDocument& document)
{
    const bool monospace = usesMonospace(document.type, _file);
    const TextStyle style = textStyleOf(this, document.type, _file);
    auto* view = new TextLinesView(monospace, style.size * style.lineHeight);
    // Set before the text goes in, so that the first layout of each block already uses the
    // window's direction.
    if (auto* layout = dynamic_cast<FixedLineLayout*>(view->document()->documentLayout())) {
        layout->setSurroundingDirection(layoutDirection());
    }
    QPalette palette = view->palette();
    palette.setColor(QPalette::Base, kit::colorsFor(this).surface);
    palette.setColor(QPalette::Text, style.color);
    view->setPalette(palette);
    view->setFont(kit::fontOf(style));
    // A paragraph separator inside a line would start a new block there.
    QString text = document.lines.join(u'\n');
    // Line i must stay block i, since the loop below, paintHits() and revealAttempt() use the line
    // index as block number. Both separators are one UTF-16 unit long, so hit offsets within the
    // line do not shift.
    text.replace(QChar::ParagraphSeparator, QChar::LineSeparator);
    view->setPlainText(text);
    // Each line keeps its own direction; only lines against the surrounding
    // one need a format of their own.
    const Qt::LayoutDirection around = layoutDirection();
    QTextDocument* doc = view->document();
    for (int i = 0; i < document.lines.size(); ++i) {
        const std::optional<TextDirection> own = directionOfText(document.lines.at(i));
        // Such a line keeps the automatic direction, which FixedLineLayout replaces with the
        // surrounding one.
        if (!own) {
            continue;
        }
        const Qt::LayoutDirection direction
            = *own == TextDirection::rightToLeft ? Qt::RightToLeft : Qt::LeftToRight;
        if (direction == around) {
            continue;
        }
        QTextCursor cursor(doc->findBlockByNumber(i));
        QTextBlockFormat format = cursor.blockFormat();
        format.setLayoutDirection(direction);
        cursor.setBlockFormat(format);
    }
    // Must be set before paintHits(), which returns at once without it; hits already found are
    // then marked in the new view.
    _lines = view;
    paintHits();
    return view;
}

QWidget* TextViewerScreen::buildTable(const TextDocument& document)
{
    const QList<QStringList>& rows = *document.rows;
    // Starts at 1, so a table of empty rows still has a column. All rows are scanned here, unlike
    // the sampling for widths, because a longer row further down needs its columns too.
    int columns = 1;
    for (const QStringList& row : rows) {
        columns = std::max(columns, int(row.size()));
    }
    const TextStyle style = textStyleOf(this, document.type, _file);
    auto* view = new TextTableView;
    view->setObjectName(QStringLiteral("TextViewerTable"));
    // Installed before the header is configured: the settings below go to whichever header the
    // view holds at that time.
    view->setHorizontalHeader(new TextTableHeader(style));
    auto* model = new TextTableModel(rows, columns, view);
    view->setModel(model);
    view->setItemDelegate(new TextTableDelegate(view, style));
    view->setShowGrid(false);
    view->setFrameShape(QFrame::NoFrame);
    view->setWordWrap(false);
    view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    view->verticalHeader()->hide();
    // Fixed rows spare the view from asking the delegate for the height of each one.
    view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    view->verticalHeader()->setDefaultSectionSize(tableRowHeight);
    view->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    view->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    QHeaderView* header = view->horizontalHeader();
    header->setFixedHeight(tableRowHeight);
    header->setSectionsClickable(false);
    header->setHighlightSections(false);
    header->setStretchLastSection(true);
    header->setDefaultAlignment(Qt::AlignLeading | Qt::AlignVCenter);
    TextStyle bold = style;
    bold.weight = 700;
    header->setFont(kit::fontOf(bold));
    model->setHeaderFont(kit::fontOf(bold));
    const OrvelColors& c = kit::colorsFor(this);
    QPalette palette = view->palette();
    palette.setColor(QPalette::Base, c.surface);
    view->setPalette(palette);
    const QList<int> widths = tableColumnWidths(rows, columns);
    for (int i = 0; i < widths.size(); ++i) {
        // Sections exist only once the model is set, so this has to come after setModel(). The
        // last column is stretched over any width left.
        header->resizeSection(i, widths[i]);
    }
    _table = view;
    return view;
}

QString TextViewerScreen::tableHeaderText(int column) const
{
    auto* header = _table ? dynamic_cast<TextTableHeader*>(_table->horizontalHeader()) : nullptr;
    return header ? header->shownText(column) : QString();
}

QString TextViewerScreen::messageText() const
{
    // rebuildBody() adds at most one ViewerMessage, so the first one found is the right one.
    auto* message = body()->findChild<ViewerMessage*>();
    return message ? message->text() : QString();
}

int TextViewerScreen::firstVisibleLine() const
{
    // The point is in viewport coordinates, and the block number found there equals the index of
    // the display line.
    return _lines ? _lines->cursorForPosition(QPoint(0, 0)).blockNumber() : 0;
}

// Raising the token makes a queued revealAttempt() return without scrolling; an animation already
// running plays to its end.
void TextViewerScreen::searchClosed()
{
    _revealTarget.reset();
    ++_revealToken;
}

// Collects hits in line order, which paintHits() depends on. The limit covers the whole document:
// each line is offered just the places still left. An empty query clears the list and returns 0.
int TextViewerScreen::findAll(const QString& query)
{
    _hits.clear();
    if (_document && !query.isEmpty()) {
        for (int line = 0; line < _document->lines.size() && _hits.size() < maxViewerHits; ++line) {
            for (const auto& [start, end] : findHits(_document->lines.at(line), query, maxViewerHits - int(_hits.size()))) {
                _hits.append({line, start, end});
            }
        }
    }
    return int(_hits.size());
}

// Goes through blocks and hits together in one pass, so many hits in a long file need no block
// search each. setExtraSelections() replaces the former marks, so an empty list removes them.
void TextViewerScreen::paintHits()
{
    if (!_lines) {
        return;
    }
    const OrvelColors& colors = kit::colorsFor(this);
    QList<QTextEdit::ExtraSelection> marks;
    marks.reserve(_hits.size());
    QTextDocument* doc = _lines->document();
    QTextBlock block = doc->begin();
    int blockNumber = 0;
    for (int i = 0; i < _hits.size(); ++i) {
        const Match& hit = _hits.at(i);
        // Hits come in line order: walk the blocks forwards.
        while (block.isValid() && blockNumber < hit.line) {
            block = block.next();
            ++blockNumber;
        }
        if (!block.isValid()) {
            break;
        }
        // Hit offsets count from the start of their line: in a block at position 100, a hit from 4
        // to 9 is marked from 104 to 109.
        marks.append(hitMark(doc, block.position() + hit.start, block.position() + hit.end, colors, i == currentHit()));
    }
    _lines->setExtraSelections(marks);
}

double TextViewerScreen::lineHeight() const
{
    auto* layout = _lines ? dynamic_cast<FixedLineLayout*>(_lines->document()->documentLayout()) : nullptr;
    return layout ? layout->lineHeight() : 0;
}

// _revealMotion becomes null by itself when the finished animation is deleted.
bool TextViewerScreen::revealing() const
{
    return _revealMotion && _revealMotion->state() == QAbstractAnimation::Running;
}

// The index must be valid in _hits; it is not checked here.
void TextViewerScreen::revealHit(int index)
{
    if (!_lines) {
        return;
    }
    const int line = _hits.at(index).line;
    // A newer reveal takes over: the older one stops at its next attempt.
    _revealTarget = line;
    const quint64 token = ++_revealToken;
    // Stopped so that two animations do not move the same scroll bar; stopping also deletes it.
    if (_revealMotion) {
        _revealMotion->stop();
    }
    _lines->viewport()->update();
    // The first attempt waits for the event loop. With this as context, the timer is dropped if
    // the screen goes away.
    QTimer::singleShot(0, this, [this, token] { revealAttempt(token, 0); });
}

// Runs once per event loop turn, jumping until the target is near, and then starts the final
// glide. A newer reveal, a closed search or a rebuilt body without lines ends the chain.
void TextViewerScreen::revealAttempt(quint64 token, int attempt)
{
    if (token != _revealToken || !_revealTarget || !_lines || attempt >= revealAttempts) {
        return;
    }
    QTextBlock block = _lines->document()->findBlockByNumber(*_revealTarget);
    if (!block.isValid()) {
        _revealTarget.reset();
        return;
    }
    // The scroll bar counts screen lines, each lineHeight tall: the target's
    // top goes 0.3 of the view down.
    QScrollBar* bar = _lines->verticalScrollBar();
    // lineHeight() may be 0, and the next two lines divide by it.
    const double perLine = std::max(1.0, lineHeight());
    const int perView = std::max(1, int(_lines->viewport()->height() / perLine));
    const int above = int(std::lround(0.3 * _lines->viewport()->height() / perLine));
    const int wanted = std::clamp(block.firstLineNumber() - above, bar->minimum(), bar->maximum());
    // Near the view the lines around the target are laid out and its place
    // is exact: glide there. Far away, jump and look again next frame.
    const bool built = std::abs(block.firstLineNumber() - bar->value()) <= 2 * perView;
    // Two views is the limit of near: with 30 lines to a view, up to 60 lines away. After a jump
    // the next attempt computes everything again, as newly laid out blocks may have changed the
    // target's line number.
    if (!built) {
        bar->setValue(wanted);
        QTimer::singleShot(0, this, [this, token, attempt] { revealAttempt(token, attempt + 1); });
        return;
    }
    // Cleared before the glide starts, so during the animation revealTarget() is already empty
    // while revealing() is true.
    _revealTarget.reset();
    if (wanted == bar->value()) {
        return;
    }
    auto* motion = new QVariantAnimation(this);
    motion->setDuration(revealMs);
    motion->setEasingCurve(QEasingCurve::InOutQuad);
    motion->setStartValue(bar->value());
    motion->setEndValue(wanted);
    // The animation belongs to the screen but the bar to the lines view, which rebuildBody() may
    // delete in the middle of the glide.
    QPointer<QScrollBar> target(bar);
    connect(motion, &QVariantAnimation::valueChanged, this, [target](const QVariant& value) {
        if (target) {
            target->setValue(value.toInt());
        }
    });
    _revealMotion = motion;
    motion->start(QAbstractAnimation::DeleteWhenStopped);
}

} // namespace orvel
