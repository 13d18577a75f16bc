/*
 * Turns parsed flow documents and slide decks into readable columns of text. Each screen hands its
 * loader and the view to build to ParsedDocumentScreen; the view then has readerBody make the
 * column and fill it, and fill it again when the look changes. In the reader, search runs over the
 * plain text of the blocks, and hits are kept as block and offsets. _places, renewed by each fill,
 * turns them into document positions for marking and scrolling, so hits outlive a refill while
 * positions do not.
 */
#include "screens/viewers/flow_reader_screen.h"

#include "screens/viewers/hit_colors.h"
#include "screens/viewers/viewer_actions.h"
#include "screens/viewers/viewer_notice.h"
#include "screens/viewers/viewer_search_bar.h"
#include "screens/viewers/viewer_texts.h"
#include "screens/viewers/viewer_title_bar.h"
#include "ui/catalogue_of.h"
#include "ui/kit/box_layout.h"
#include "ui/kit/kit_paint.h"
#include "ui/kit/look_change.h"
#include "ui/kit/plain_label.h"
#include "ui/kit/round_icon_button.h"
#include "ui/theme/theme_scope.h"

#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>
#include <QTextTable>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

namespace orvel {

namespace {

// column is the room left for images and tables once the margins are taken off, not the width of
// the view.
FlowBlockStyle flowStyleOf(const QWidget* context, double column)
{
    const OrvelColors& c = kit::colorsFor(context);
    FlowBlockStyle style;
    style.family = OrvelThemeContext::text(context).bodyLarge.family;
    style.ink = c.ink;
    style.border = c.stroke;
    style.columnWidth = column;
    style.devicePixelRatio = context->devicePixelRatioF();
    return style;
}

// The colours come from context because view has no parent yet on the first fill. Changing a copy
// of the palette keeps its other roles, such as the selection colours.
void paintReadingSurface(QTextEdit* view, const QWidget* context)
{
    QPalette palette = view->palette();
    palette.setColor(QPalette::Base, kit::colorsFor(context).surface);
    palette.setColor(QPalette::Text, kit::colorsFor(context).ink);
    view->setPalette(palette);
}

// Fills view again with fill, keeping the reader's place in it.
void refillText(QTextEdit* view, const std::function<void()>& fill)
{
    QScrollBar* bar = view->verticalScrollBar();
    // Kept as a fraction because the new text may have another height: 300 of 1200 is 0.25, which
    // becomes 400 of 1600. Text that does not scroll counts as 0.
    const double place = bar->maximum() > 0 ? double(bar->value()) / bar->maximum() : 0.0;
    fill();
    // The new text's height is known once it is laid out, on a later turn.
    QTimer::singleShot(0, bar, [bar, place] { bar->setValue(int(std::lround(place * bar->maximum()))); });
}

QLabel* flowCentredText(const QString& text)
{
    auto* label = new PlainLabel(text);
    // Both emptyText methods find the label by this name, so the three must change together.
    label->setObjectName(QStringLiteral("FlowEmptyText"));
    label->setAlignment(Qt::AlignCenter);
    return label;
}

// The empty-file text and the cut notice, in the language on screen.
QLabel* keptEmptyText(const QString& text)
{
    QLabel* label = flowCentredText(text);
    // The text passed in is just the first wording; later ones are looked up anew from the label.
    whenLanguageChanges(label, [label] { label->setText(catalogueOf(label)->viewerEmptyFile()); });
    return label;
}

ViewerNotice* keptCutNotice(const QString& text)
{
    auto* notice = new ViewerNotice(text);
    whenLanguageChanges(notice, [notice] { notice->setMessage(catalogueOf(notice)->viewerDocTruncated()); });
    return notice;
}

// The body of a reader: the empty-file text, or (under the cut notice when
// the file was cut) a column view of width that text points to and fill
// fills. The view holds the theme's colours and the language's numbers, so
// a new look fills it again.
QWidget* readerBody(QWidget* owner, bool empty, bool truncated, int width, FlowColumnView*& text,
                    std::function<void()> fill)
{
    auto* widget = new QWidget;
    auto* body = kit::column(widget, {}, 0);
    const auto l10n = catalogueOf(owner);
    // On this path text stays null and fill does not run, which is why the reader's methods test
    // _text before using it.
    if (empty) {
        body->addWidget(keptEmptyText(l10n->viewerEmptyFile()), 1);
        return widget;
    }
    if (truncated) {
        body->addWidget(keptCutNotice(l10n->viewerDocTruncated()));
    }
    auto* view = new FlowColumnView(width);
    // text is the owner's member, and fill writes through that member, so it must be set before
    // fill is called.
    text = view;
    fill();
    // The view's own cursor is pushed along by the text inserted at it, so it is put back at the
    // start. Refills skip this, as they restore the reader's place instead.
    view->moveCursor(QTextCursor::Start);
    body->addWidget(view, 1);
    // text is captured by reference and stays bound to the owner's member, so a refill reaches the
    // view through it; the owner must be alive whenever this runs.
    whenLookChanges(owner, [&text, fill] { refillText(text, fill); });
    return widget;
}

} // namespace

// ODT and RTF share this screen, so the type is taken from the file, while a deck's is fixed. file
// is read several times here and is therefore not moved.
FlowReaderScreen::FlowReaderScreen(QString file, FlowLoader loader, QWidget* parent)
    : ParsedDocumentScreen(file, documentTypeOf(file), eraseLoader<FlowDocument>(std::move(loader)),
                           viewOf<FlowReader, FlowDocument>(file), false, parent)
{
    setObjectName(QStringLiteral("FlowReaderScreen"));
}

SlideDeckScreen::SlideDeckScreen(QString file, DeckLoader loader, QWidget* parent)
    : ParsedDocumentScreen(file, DocumentType::odp, eraseLoader<SlideDeck>(std::move(loader)),
                           viewOf<SlideDeckView, SlideDeck>(file), true, parent)
{
    setObjectName(QStringLiteral("SlideDeckScreen"));
}

// The base is built first and copies file before it is moved into _file. From then on the body has
// to use _file and _document, as both parameters have been moved from.
FlowReader::FlowReader(QString file, FlowDocument document, QWidget* parent)
    : ViewerFrame(file, Search::bar, parent), _file(std::move(file)), _document(std::move(document))
{
    setObjectName(QStringLiteral("FlowReader"));
    const auto l10n = catalogueOf(this);
    QList<QWidget*> leading;
    // An empty document gets no search button, so searchButton() returns null for it.
    const bool empty = _document.isEmpty();
    if (!empty) {
        auto* button = new RoundIconButton(KitIcon::search, l10n->viewerSearch(), [this] { openSearch(); }, false, 36);
        button->setObjectName(QStringLiteral("ViewerSearch"));
        keepTooltip(button, [](const AppLocalizations& l) { return l.viewerSearch(); });
        _searchButton = button;
        leading << button;
    }
    titleBar()->setActions(viewerActions(this, _file, documentTypeOf(_file), leading));
    // fillText already runs inside this call, so everything it reads must be set by now.
    setBody(readerBody(this, empty, _document.truncated, 820, _text, [this] { fillText(); }));
}

// Clearing the document makes the old positions meaningless, so _places is replaced before the
// hits are marked again. The hits need no new search, since their offsets refer to the blocks and
// not to the document.
void FlowReader::fillText()
{
    paintReadingSurface(_text, this);
    _text->document()->clear();
    QTextCursor cursor(_text->document());
    // The 32 are the view's document margins, 16 on each side, which leaves 788 for images and
    // tables.
    _places = appendFlowBlocks(cursor, _document.blocks, flowStyleOf(this, 820 - 32), false);
    paintHits();
}

QString FlowReader::emptyText() const
{
    return bodyLabelText(QStringLiteral("FlowEmptyText"));
}

// Hits come out in document order, and their count is returned. An empty query just drops the old
// ones and gives 0.
int FlowReader::findAll(const QString& query)
{
    _hits.clear();
    if (!query.isEmpty()) {
        for (int b = 0; b < _document.blocks.size() && _hits.size() < maxViewerHits; ++b) {
            // The limit holds for the whole document, so each block is asked for no more than the
            // room still left.
            const QList<FoundRange> found
                = findHits(flowSearchText(_document.blocks.at(b)), query, maxViewerHits - int(_hits.size()));
            for (int i = 0; i < found.size(); ++i) {
                _hits.append({b, i, found[i].first, found[i].second});
            }
        }
    }
    return int(_hits.size());
}

void FlowReader::paintHits()
{
    if (!_text) {
        return;
    }
    const OrvelColors& colors = kit::colorsFor(this);
    QList<QTextEdit::ExtraSelection> marks;
    for (int i = 0; i < _hits.size(); ++i) {
        const Hit& hit = _hits.at(i);
        if (hit.block >= _places.size()) {
            continue;
        }
        // A hit can cover several pieces of the document, and each piece gets a mark of its own.
        for (const auto& [from, to] : flowHitRanges(_places.at(hit.block), hit.start, hit.end)) {
            marks.append(hitMark(_text->document(), from, to, colors, i == currentHit()));
        }
    }
    // This replaces the whole set of marks, so an empty hit list clears the old ones.
    _text->setExtraSelections(marks);
}

// The result depends on the present scroll position and is negative for a block above the view.
// Without a view, or for an unknown block, it is 0.
int FlowReader::blockTop(int block) const
{
    if (!_text || block < 0 || block >= _places.size()) {
        return 0;
    }
    QTextCursor at(_text->document());
    at.setPosition(_places.at(block).position);
    return _text->cursorRect(at).top();
}

// index must be a valid position in _hits, since at() requires one.
void FlowReader::revealHit(int index)
{
    if (!_text) {
        return;
    }
    const int block = _hits.at(index).block;
    // Its top a third of the way down the view.
    QScrollBar* bar = _text->verticalScrollBar();
    // blockTop counts from the top of the viewport, so the scroll value is added to get a document
    // position. At scroll 500 with a block at 700 in a viewport 600 high, the target is 500 + 700
    // - 180 = 1020, which leaves the block at 180.
    const int wanted = bar->value() + blockTop(block) - int(_text->viewport()->height() * 0.3);
    bar->setValue(std::clamp(wanted, bar->minimum(), bar->maximum()));
    // A hit in a table wider than the column is brought in sideways as well.
    const Hit& hit = _hits.at(index);
    const QList<std::pair<int, int>> ranges = flowHitRanges(_places.at(hit.block), hit.start, hit.end);
    if (!ranges.isEmpty()) {
        // The first piece of a hit decides where the table scrolls to.
        _text->revealSideways(ranges.first().first);
    }
}

SlideDeckView::SlideDeckView(QString file, SlideDeck deck, QWidget* parent)
    : ViewerFrame(file, Search::none, parent), _deck(std::move(deck))
{
    setObjectName(QStringLiteral("SlideDeckView"));
    titleBar()->setActions(viewerActions(this, file, DocumentType::odp));
    setBody(readerBody(this, _deck.slides.isEmpty(), _deck.truncated, 720, _text, [this] { fillCards(); }));
}

// Runs again on a new look, so both the document and _numbers are emptied first; otherwise the
// card numbers would pile up.
void SlideDeckView::fillCards()
{
    const auto l10n = catalogueOf(this);
    paintReadingSurface(_text, this);
    _text->document()->clear();
    _numbers.clear();
    const OrvelColors& c = kit::colorsFor(this);
    // Takes off the document margins and the card's padding, each 16 on both sides, which leaves
    // 656 for images and tables.
    FlowBlockStyle style = flowStyleOf(this, 720 - 32 - 32);
    QTextCursor cursor(_text->document());
    const int total = int(_deck.slides.size());
    for (int i = 0; i < total; ++i) {
        const FlowSlide& slide = _deck.slides.at(i);
        // Each slide is a one-cell table: a card with a border and an inner margin.
        QTextTableFormat card = flowTableFormat(c.stroke, 16, 16);
        card.setBackground(c.surface);
        // A full-width card keeps all slides equally wide, however little text they hold.
        card.setWidth(QTextLength(QTextLength::PercentageLength, 100));
        QTextTable* table = cursor.insertTable(1, 1, card);
        QTextCursor inside = table->cellAt(0, 0).firstCursorPosition();
        const QString number = l10n->pdfViewerPageCounter(i + 1, total);
        _numbers << number;
        QTextBlockFormat numberBlock;
        // Trailing follows the text direction: right for left-to-right text, left for
        // right-to-left.
        numberBlock.setAlignment(Qt::AlignTrailing);
        numberBlock.setBottomMargin(4);
        inside.setBlockFormat(numberBlock);
        QTextCharFormat numberFormat;
        numberFormat.setForeground(c.inkMuted);
        numberFormat.setFontPointSize(12 * 0.75);
        numberFormat.setFontWeight(QFont::Medium);
        inside.insertText(number, numberFormat);
        if (slide.title && !slide.title->isEmpty()) {
            inside.insertBlock();
            appendFlowParagraph(inside, *slide.title, style, false, 1.15);
        } else {
            QTextBlockFormat gap;
            gap.setBottomMargin(8);
            // Without a title the number's own paragraph makes the gap: its bottom margin grows
            // from 4 to 8. Merging keeps the alignment set above, which setting a new format would
            // drop.
            inside.mergeBlockFormat(gap);
        }
        if (!slide.body.isEmpty()) {
            // The body starts in a paragraph of its own, not in the one that holds the title or
            // number.
            inside.insertBlock();
            QTextCursor bodyCursor = inside;
            appendFlowBlocks(bodyCursor, slide.body, style, true);
        }
        // Steps from the end of the card's cell into the paragraph that follows the table. Without
        // this the next card would be inserted inside this one.
        cursor = table->lastCursorPosition();
        cursor.movePosition(QTextCursor::NextBlock);
    }
}

QString SlideDeckView::emptyText() const
{
    return bodyLabelText(QStringLiteral("FlowEmptyText"));
}

} // namespace orvel
