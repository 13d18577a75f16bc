/*
 * Edits a text document one paragraph at a time, on a page that builds widgets just for the
 * paragraphs near the view. Changes go through _state, which holds the session; afterwards the
 * tiles, header and tools are refreshed from what it reports. One field sits in the tile of the
 * paragraph being edited and hands its text back to the state as it is typed. Tile heights begin
 * as guesses and are replaced by measurements when tiles are built. Opening, saving and revealing
 * are coroutines that check a guarded pointer after a wait, because the screen may be gone by
 * then.
 */
#include "screens/editors/text_editor_screen.h"

#include "core/async_tasks.h"
#include "core/latch.h"
#include "screens/editors/edit_save.h"
#include "screens/editors/editor_chrome.h"
#include "screens/editors/editor_close_guard.h"
#include "screens/editors/format_tools.h"
#include "services/doc_edit/doc_edit_openers.h"
#include "services/jobs/job_context.h"
#include "ui/catalogue_of.h"
#include "ui/kit/box_layout.h"
#include "ui/kit/kit_icon.h"
#include "ui/kit/kit_label.h"
#include "ui/kit/kit_paint.h"
#include "ui/kit/label_text.h"
#include "ui/kit/language_change.h"
#include "ui/kit/plain_label.h"
#include "ui/kit/spinner.h"
#include "ui/library/file_actions.h"
#include "ui/navigation/navigator.h"
#include "ui/navigation/route.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTextBlock>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <functional>
#include <iterator>

namespace orvel {

namespace {

// Point of departure for a paragraph's font; the values here are the ones body text keeps.
struct ParagraphLook {
    double size = 16;
    bool boldByDefault = false;
};

// Boldness is asked of TextEditorState, the same source the mark helpers below use, so the label,
// the field and the state agree on what an unset bold means.
ParagraphLook lookOf(ParaStyle style)
{
    ParagraphLook look;
    look.boldByDefault = TextEditorState::boldByDefault(style);
    switch (style) {
    case ParaStyle::title:
        look.size = 27;
        break;
    case ParaStyle::heading1:
        look.size = 22;
        break;
    case ParaStyle::heading2:
        look.size = 18.5;
        break;
    case ParaStyle::body: break;
    }
    return look;
}

// An unset mark follows the style, a set one overrides it: a heading1 with bold set to false is
// drawn at size 22 and weight 400, while one with bold unset takes the default of its style.
QFont paragraphFont(const QWidget* context, const EditableParagraph& paragraph)
{
    const ParagraphLook look = lookOf(paragraph.style);
    TextStyle style = kit::bodyStyle(context);
    style.size = look.size;
    style.weight = paragraph.bold.value_or(look.boldByDefault) ? 700 : 400;
    style.italic = paragraph.italic.value_or(false);
    style.lineHeight = 1.45;
    QFont font = kit::fontOf(style, paragraph.text);
    font.setUnderline(paragraph.underline.value_or(false));
    return font;
}

// The stored alpha is overridden, so 0x00FF0000 is drawn as opaque red. A paragraph without a
// colour takes the ink meant for paper, not the window's text colour.
QColor paragraphColor(const QWidget* context, const EditableParagraph& paragraph)
{
    if (paragraph.colorArgb) {
        return QColor::fromRgb(QRgb(*paragraph.colorArgb | 0xFF000000u));
    }
    return kit::colorsFor(context).paperInk;
}

// Leading and trailing are mirrored by the layout direction the callers set along with them, so an
// end-aligned paragraph sits at the left edge when it runs right to left.
Qt::Alignment paragraphAlignment(const EditableParagraph& paragraph)
{
    switch (paragraph.align) {
    case ParaAlign::center: return Qt::AlignHCenter;
    case ParaAlign::end: return Qt::AlignTrailing;
    case ParaAlign::justify: return Qt::AlignJustify;
    case ParaAlign::start: break;
    }
    return Qt::AlignLeading;
}

// The field shows U+000B (a line break inside the paragraph) as the text
// engine's line separator and a typed Enter as a line feed.
QString fieldTextOf(const QString& text)
{
    QString shown = text;
    // One character replaces one character, so a position in the field is also a position in the
    // paragraph's text. Selections, find hits and run lengths depend on that.
    shown.replace(QChar(0x000B), QChar(QChar::LineSeparator));
    return shown;
}

// The inverse of fieldTextOf(). The raw text is needed because toPlainText() turns both separators
// into line feeds and would lose the difference: a block break must come back as U+000A and a line
// separator as U+000B.
QString paragraphTextOf(const QPlainTextEdit* field)
{
    QString text = field->document()->toRawText();
    text.replace(QChar(QChar::ParagraphSeparator), QChar(0x000A));
    text.replace(QChar(QChar::LineSeparator), QChar(0x000B));
    return text;
}

// Bold, italic and underline of one character as the page shows it: what
// its run says nothing of follows the paragraph's style.
struct ShownMarks {
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool operator==(const ShownMarks&) const = default;
};

// Gives one entry for each unit of the text, so the list can be indexed by field position. Bold
// falls back to the style's default, italic and underline to off.
QList<ShownMarks> shownMarksOf(const EditableParagraph& paragraph)
{
    const bool boldByDefault = TextEditorState::boldByDefault(paragraph.style);
    QList<ShownMarks> marks;
    for (const TextRun& run : marksPerUnit(paragraph.runsOrWhole())) {
        marks.append(ShownMarks{run.bold.value_or(boldByDefault), run.italic.value_or(false), run.underline.value_or(false)});
    }
    return marks;
}

// Sets the three marks even when they are off, so merging the format also clears a mark the
// characters had before.
QTextCharFormat formatOf(const ShownMarks& marks)
{
    QTextCharFormat format;
    format.setFontWeight(marks.bold ? 700 : 400);
    format.setFontItalic(marks.italic);
    format.setFontUnderline(marks.underline);
    return format;
}

// Whether the field's characters show other marks than the paragraph's.
bool fieldMarksDiffer(const QPlainTextEdit* field, const EditableParagraph& paragraph)
{
    const QList<ShownMarks> wanted = shownMarksOf(paragraph);
    const QTextDocument* document = field->document();
    // characterCount() includes the final block separator, hence the minus one: a field with "abc"
    // counts 4. A different length means the marks cannot be matched position by position.
    if (document->characterCount() - 1 != wanted.size()) {
        return true;
    }
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const QTextCharFormat format = fragment.charFormat();
            // Characters without a weight of their own take it from the field's font, which means
            // no marks were set on them yet.
            if (!format.hasProperty(QTextFormat::FontWeight)) {
                return true;
            }
            // formatOf() writes 400 or 700, so 600 splits the two clearly.
            const ShownMarks shown{format.fontWeight() >= 600, format.fontItalic(), format.fontUnderline()};
            // Fragment positions count from the start of the document, not of the block, and so
            // index the list directly. The separator between two blocks belongs to no fragment, so
            // its marks are not compared.
            for (int k = fragment.position(); k < fragment.position() + fragment.length(); ++k) {
                if (k >= wanted.size() || !(wanted[k] == shown)) {
                    return true;
                }
            }
        }
    }
    return false;
}

// Gives the field's characters the marks of the paragraph's runs, and text
// typed into an empty field the paragraph's own.
void showMarks(QPlainTextEdit* field, const EditableParagraph& paragraph)
{
    // Changing formats makes the field emit textChanged just as typing does. Callers therefore
    // raise _fillingField around this call; without it the change would come back through typed().
    const QList<ShownMarks> wanted = shownMarksOf(paragraph);
    QTextCursor cursor(field->document());
    const int size = field->document()->characterCount() - 1;
    int at = 0;
    while (at < wanted.size() && at < size) {
        // Neighbours with equal marks are formatted in one merge: three bold characters followed
        // by seven plain ones take two merges, over 0 to 3 and 3 to 10.
        int end = at + 1;
        while (end < wanted.size() && end < size && wanted[end] == wanted[at]) {
            ++end;
        }
        cursor.setPosition(at);
        cursor.setPosition(end, QTextCursor::KeepAnchor);
        cursor.mergeCharFormat(formatOf(wanted[at]));
        at = end;
    }
    // An empty field has no characters to format; its current format decides how the first one
    // typed will look.
    if (size == 0) {
        const bool boldByDefault = TextEditorState::boldByDefault(paragraph.style);
        field->setCurrentCharFormat(formatOf(ShownMarks{paragraph.bold.value_or(boldByDefault),
                                                        paragraph.italic.value_or(false),
                                                        paragraph.underline.value_or(false)}));
    }
}

// The paragraph's runs as markup for the tile's label: the text escaped,
// each run in a span of its marks, line breaks as breaks.
QString runsMarkup(const EditableParagraph& paragraph)
{
    const bool boldByDefault = TextEditorState::boldByDefault(paragraph.style);
    // Without pre-wrap, HTML would fold repeated spaces into one and the label would differ from
    // the field.
    QString html = QStringLiteral("<div style=\"white-space:pre-wrap\">");
    int at = 0;
    for (const TextRun& run : paragraph.runs) {
        // The runs lie end to end from position 0: lengths 3 and 4 take the characters 0 to 2 and
        // 3 to 6. Escaping comes before the breaks are put in, otherwise the break tags would be
        // escaped too and show as text.
        QString piece = paragraph.text.mid(at, run.length).toHtmlEscaped();
        piece.replace(QChar(0x000B), QStringLiteral("<br>"));
        piece.replace(QChar(0x000A), QStringLiteral("<br>"));
        // The text is filled in by the last arg. Placed earlier, a "%3" in the document would
        // itself be taken as a placeholder by the calls after it.
        html += QStringLiteral("<span style=\"font-weight:%1;font-style:%2;text-decoration:%3\">%4</span>")
                    .arg(run.bold.value_or(boldByDefault) ? 700 : 400)
                    .arg(run.italic.value_or(false) ? QStringLiteral("italic") : QStringLiteral("normal"))
                    .arg(run.underline.value_or(false) ? QStringLiteral("underline") : QStringLiteral("none"))
                    .arg(piece);
        at += run.length;
    }
    return html + QStringLiteral("</div>");
}

QString lockText(const AppLocalizations& l10n, ParaLock lock)
{
    switch (lock) {
    case ParaLock::drawing: return l10n.editLockDrawing();
    case ParaLock::field: return l10n.editLockField();
    case ParaLock::revision: return l10n.editLockRevision();
    }
    // Reached just by a value outside the enum.
    return {};
}

// One paragraph of the page: its text (or, while edited, the field) on paper.
class ParagraphTile : public QWidget {
public:
    // Creates both labels once and keeps one of them hidden; show() picks the one that suits the
    // paragraph and _label remembers which it was.
    explicit ParagraphTile(std::function<void()> onTap) : _onTap(std::move(onTap))
    {
        setObjectName(QStringLiteral("ParagraphTile"));
        auto* column = kit::column(this, {20, 8, 20, 8}, 4);
        _text = new PlainLabel;
        _text->setObjectName(QStringLiteral("ParagraphText"));
        _text->setTextFormat(Qt::PlainText);
        _text->setWordWrap(true);
        // Mouse presses pass through the labels to the tile, so a press on the text starts editing
        // just as one on the margin does.
        _text->setAttribute(Qt::WA_TransparentForMouseEvents);
        _label = _text;
        column->addWidget(_text);
        // A paragraph of mixed marks shows in markup the program builds
        // from its runs.
        _rich = kit::markupLabel();
        _rich->setObjectName(QStringLiteral("ParagraphRuns"));
        _rich->setWordWrap(true);
        _rich->setAttribute(Qt::WA_TransparentForMouseEvents);
        _rich->hide();
        column->addWidget(_rich);
        _lock = new PlainLabel;
        _lock->setObjectName(QStringLiteral("ParagraphLock"));
        _lock->setAttribute(Qt::WA_TransparentForMouseEvents);
        _lock->hide();
        column->addWidget(_lock);
        // The same floor of 40 as in heightAt() and in the guess of tileHeightGuess().
        setMinimumHeight(40);
        setCursor(Qt::IBeamCursor);
        setAttribute(Qt::WA_StyledBackground, false);
    }

    // Fills the tile from a paragraph and forgets the measured height. The name hides
    // QWidget::show() for code that holds a ParagraphTile, which is why the layout makes tiles
    // visible through a QWidget pointer.
    void show(const EditableParagraph& paragraph, bool first, bool last, const AppLocalizations& l10n)
    {
        _paragraph = paragraph;
        auto* column = static_cast<QVBoxLayout*>(layout());
        // The first tile gets 16 more above and the last 24 more below. tileHeightGuess() adds the
        // same amounts, so a change here belongs there too.
        column->setContentsMargins(20, first ? 24 : 8, 20, last ? 32 : 8);
        // Runs are present when marks vary inside the paragraph; otherwise the font alone carries
        // them and plain text is enough.
        const bool mixed = !paragraph.runs.isEmpty();
        QLabel* label = mixed ? _rich : _text;
        label->setFont(paragraphFont(this, paragraph));
        // A colour of its own: the theme's label colour is for the window,
        // not for text on paper.
        label->setStyleSheet(QStringLiteral("QLabel { color: %1; }").arg(paragraphColor(this, paragraph).name()));
        label->setAlignment(paragraphAlignment(paragraph) | Qt::AlignTop);
        label->setLayoutDirection(paragraph.rtl ? Qt::RightToLeft : Qt::LeftToRight);
        if (mixed) {
            _rich->setText(runsMarkup(paragraph));
            _text->clear();
        } else {
            QString shown = paragraph.text;
            shown.replace(QChar(0x000B), QChar(0x000A));
            // A space stands in for an empty text, giving the label one line to measure in the
            // paragraph's font.
            _text->setText(shown.isEmpty() ? QStringLiteral(" ") : shown);
            _rich->clear();
        }
        _label = label;
        (mixed ? _text : _rich)->hide();
        // While the field is in the tile the label stays hidden, even though its text is brought
        // up to date.
        _label->setVisible(!_field);
        if (paragraph.lock) {
            _lock->setText(QStringLiteral("\U0001F512 ") + kit::upperCased(this, lockText(l10n, *paragraph.lock)));
            _lock->setFont(kit::fontOf(kit::mono(this, std::nullopt, 10)));
            _lock->setStyleSheet(QStringLiteral("QLabel { color: %1; }").arg(kit::colorsFor(this).paperInkMuted.name()));
            _lock->setVisible(true);
            setCursor(Qt::ArrowCursor);
        } else {
            _lock->hide();
            setCursor(Qt::IBeamCursor);
        }
        setAccessibleName(paragraph.text);
        // The text, font or margins may have changed, so the height kept for the current width no
        // longer counts.
        _measuredFor = -1;
        update();
    }

    // The tile's height at a width; a wrapped text is laid out again only
    // when the text, the look or the width changed.
    int heightAt(int width)
    {
        // With a field inside, the height is measured on each call, since the field grows while
        // typing without show() being called. Otherwise one measurement serves until the width
        // changes or show() or holdField() resets it.
        if (_field || _measuredFor != width) {
            int height = heightForWidth(width);
            // heightForWidth() answers -1 when nothing in the layout depends on the width; the
            // size hint then gives the height.
            if (height < 0) {
                height = sizeHint().height();
            }
            _measured = std::max({40, height, minimumHeight()});
            _measuredFor = _field ? -1 : width;
        }
        return _measured;
    }

    // What the tile was last given. fillTile() compares it with the session's paragraph to decide
    // whether the labels must be set again.
    const EditableParagraph& paragraph() const { return _paragraph; }
    // While the field shows the text, the hidden label catches up later.
    void remember(const EditableParagraph& paragraph) { _paragraph = paragraph; }

    // Inserting the field in the layout makes the tile its parent, so the field would be destroyed
    // along with the tile; code that drops tiles or the body detaches it first. Passing null
    // brings the label back but leaves the field in the layout: hiding, moving or deleting it is
    // left to the caller.
    void holdField(QPlainTextEdit* field)
    {
        _field = field;
        _measuredFor = -1;
        if (field) {
            static_cast<QVBoxLayout*>(layout())->insertWidget(0, field);
            field->show();
            _label->hide();
        } else {
            _label->show();
        }
        update();
    }

protected:
    // The tap can lead to the page being laid out anew. Tiles are removed with deleteLater(), so
    // this one still exists when the callback returns. A locked paragraph takes the press and does
    // nothing with it.
    void mousePressEvent(QMouseEvent* event) override
    {
        if (!_paragraph.lock && _onTap) {
            _onTap();
        }
        event->accept();
    }
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const OrvelColors& c = kit::colorsFor(this);
        p.fillRect(rect(), c.paper);
        // Table paragraphs are told apart by a translucent tint laid over the paper.
        if (_paragraph.inTable) {
            QColor tint = c.paperLine;
            tint.setAlphaF(0.35);
            p.fillRect(rect(), tint);
        }
        // The frame lies inside the tile's margins, 6 from the sides against a text margin of 20,
        // so it does not cross the text.
        if (_field) {
            p.setPen(QPen(c.accent, 2.5));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(QRectF(rect()).adjusted(6, 3, -6, -3), 8, 8);
        }
    }

private:
    std::function<void()> _onTap;
    EditableParagraph _paragraph;
    QLabel* _text;
    QLabel* _rich;
    QLabel* _label = nullptr; // the one of the two that shows the paragraph
    QLabel* _lock;
    // Guarded because the screen, not the tile, decides when the field is deleted.
    QPointer<QPlainTextEdit> _field;
    // The width for which _measured holds, or -1 when the tile must be measured again.
    int _measuredFor = -1;
    int _measured = 40;
};

// The paragraph field: grows with its text, no frame, Enter types a line feed.
class ParagraphField : public QPlainTextEdit {
public:
    // The scroll bars are off because the field is made as tall as its text and the page around it
    // does the scrolling.
    ParagraphField()
    {
        setObjectName(QStringLiteral("ParagraphField"));
        setFrameShape(QFrame::NoFrame);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // Undo steps are kept by the editor's state, which also covers formatting and paragraphs
        // added or removed; the field keeps no history of its own.
        setUndoRedoEnabled(false);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        document()->setDocumentMargin(0);
        // First link of a chain: a text change sets a new fixed height, the tile's layout then
        // asks for a new layout, and the screen's event filter answers that by scheduling
        // layoutTiles(), which moves the tiles below.
        connect(document(), &QTextDocument::contentsChanged, this, [this] { fit(); });
    }
    void fit()
    {
        const int lines = std::max(1, document()->lineCount());
        int height = 0;
        // A plain text layout gives its document size in lines, not pixels, so the pixel height is
        // summed from the blocks.
        for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
            height += int(document()->documentLayout()->blockBoundingRect(block).height());
        }
        height = std::max(height, fontMetrics().lineSpacing() * lines / std::max(1, lines));
        setFixedHeight(height + 6);
    }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QPlainTextEdit::resizeEvent(event);
        // A new width wraps the lines differently, so the height is worked out again after the
        // base class has taken the width over.
        fit();
    }
};

// The scrolling column of paragraph tiles. It holds no layout: the screen
// places the few tiles near the view itself whenever the view scrolls or
// changes size.
class ParagraphColumn : public QAbstractScrollArea {
public:
    explicit ParagraphColumn(std::function<void()> relayout) : _relayout(std::move(relayout))
    {
        setObjectName(QStringLiteral("EditorPage"));
        setFrameShape(QFrame::NoFrame);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // The page takes no focus itself, so keys stay with the field or the screen.
        setFocusPolicy(Qt::NoFocus);
        viewport()->setObjectName(QStringLiteral("EditorBackdrop"));
    }

protected:
    // The base class is not called: the tiles are moved by the relayout, which reads the new
    // scroll value and builds or drops tiles to match.
    void scrollContentsBy(int, int) override { _relayout(); }
    bool viewportEvent(QEvent* event) override
    {
        if (event->type() == QEvent::Paint) {
            QPainter p(viewport());
            p.fillRect(viewport()->rect(), kit::colorsFor(this).background);
            return true;
        }
        // The base class handles the resize first, then the tiles are placed for the new viewport.
        // This is also how a changed page width leads to new height guesses.
        if (event->type() == QEvent::Resize) {
            const bool handled = QAbstractScrollArea::viewportEvent(event);
            _relayout();
            return handled;
        }
        return QAbstractScrollArea::viewportEvent(event);
    }

private:
    std::function<void()> _relayout;
};

// The find and replace sheet: live count, Find next, Replace all.
class FindSheet : public EditorSheet {
public:
    // The sheet asks the editor for counts, hits and replacements and keeps none of the document
    // itself, so its numbers are read afresh in refresh().
    FindSheet(TextEditorScreen* editor) : _editor(editor)
    {
        setObjectName(QStringLiteral("FindSheet"));
        setMaximumWidth(520);
        const auto catalogue = catalogueOf(editor);
        const AppLocalizations& l10n = *catalogue;
        auto* column = kit::column(this, {20, 22, 20, 20});
        column->addWidget(new KitLabel(l10n.editFindReplace(), [](const QWidget* w) { return kit::titleStyle(w, true); }));
        _find = new QLineEdit;
        _find->setObjectName(QStringLiteral("find-field"));
        _find->setPlaceholderText(l10n.editFind());
        _find->setAccessibleName(l10n.editFind());
        column->addWidget(_find);
        _replace = new QLineEdit;
        _replace->setObjectName(QStringLiteral("replace-field"));
        _replace->setPlaceholderText(l10n.editReplaceWith());
        _replace->setAccessibleName(l10n.editReplaceWith());
        column->addWidget(_replace);
        _status = new PlainLabel;
        _status->setObjectName(QStringLiteral("find-status"));
        column->addWidget(_status);
        auto* row = new QHBoxLayout;
        _next = new QPushButton(kit::asWritten(l10n.editFindNext()));
        _next->setObjectName(QStringLiteral("find-next"));
        _all = new QPushButton(kit::asWritten(l10n.editReplaceAll()));
        _all->setObjectName(QStringLiteral("replace-all"));
        _all->setProperty("orvelButton", QStringLiteral("filled"));
        row->addWidget(_next, 1);
        row->addWidget(_all, 1);
        column->addLayout(row);
        // Changing either text drops the last result message, and the live count shows again.
        connect(_find, &QLineEdit::textChanged, this, [this] { _message.reset(); refresh(); });
        connect(_replace, &QLineEdit::textChanged, this, [this] { _message.reset(); refresh(); });
        connect(_find, &QLineEdit::returnPressed, this, [this] { _replace->setFocus(); });
        connect(_next, &QPushButton::clicked, this, [this] {
            if (!_editor) {
                return;
            }
            // A miss leaves a message standing until the text changes or a later search succeeds.
            // A hit clears it, so the status goes back to the count.
            const bool found = _editor->findNext(_find->text());
            _message = found ? std::nullopt : std::optional<QString>(catalogueOf(this)->editFindNone());
            refresh();
        });
        connect(_all, &QPushButton::clicked, this, [this] {
            if (!_editor) {
                return;
            }
            const int replaced = _editor->replaceAll(_find->text(), _replace->text());
            // The message is set before refresh(), which puts it ahead of the new count; that
            // count would otherwise often just say that nothing was found.
            _message = catalogueOf(this)->editReplaced(replaced);
            refresh();
            // With nothing left to replace the button goes grey and gives up the
            // focus, which may leave the sheet: the sheet keeps the keys (Escape).
            QWidget* focus = QApplication::focusWidget();
            if (!focus || !isAncestorOf(focus)) {
                _find->setFocus(Qt::OtherFocusReason);
            }
        });
        refresh();
        // The sheet is constructed before it is pushed on the navigator, so the focus is set one
        // turn of the event loop later, when it can be on screen.
        QTimer::singleShot(0, _find, [find = QPointer<QLineEdit>(_find)] {
            if (find) {
                find->setFocus();
            }
        });
    }

    void refresh()
    {
        const AppLocalizations& l10n = l10nOf(_editor ? static_cast<QWidget*>(_editor) : this);
        const QString query = _find->text();
        // With the editor gone the count is 0 in 0 paragraphs, which also disables Replace all.
        const auto [matches, paragraphs] = _editor ? _editor->countMatches(query) : std::pair<int, int>{0, 0};
        if (_message) {
            _status->setText(*_message);
        } else if (query.isEmpty()) {
            _status->clear();
        } else {
            _status->setText(matches > 0 ? l10n.editFindCount(matches, paragraphs) : l10n.editFindNone());
        }
        // Find next needs just a query, because a search without a hit has its own message.
        // Replace all also needs a match.
        _next->setEnabled(!query.isEmpty());
        _all->setEnabled(!query.isEmpty() && matches > 0);
    }

protected:
    // Escape closes the sheet as a click beside it does; the fields pass it on.
    void keyPressEvent(QKeyEvent* event) override
    {
        if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
            Route* route = Route::of(this);
            if (route && route->navigator()) {
                route->navigator()->remove(route);
            }
            // Escape is used up here even when no route was found, so it does not travel on to the
            // widgets around the sheet.
            return;
        }
        EditorSheet::keyPressEvent(event);
    }

private:
    // Guarded because the sheet belongs to a route of its own and may outlive the editor.
    QPointer<TextEditorScreen> _editor;
    QLineEdit* _find;
    QLineEdit* _replace;
    QLabel* _status;
    QPushButton* _next;
    QPushButton* _all;
    // The result of the last button press; while set, it is shown in place of the live count.
    std::optional<QString> _message;
};

} // namespace

TextEditorScreen::TextEditorScreen(QString file, QWidget* parent)
    : QWidget(parent)
    , _file(std::move(file))
{
    setObjectName(QStringLiteral("TextEditorScreen"));
    _header = new EditorHeader({});
    _column = editorColumn(this, _header);
    // An empty placeholder: rebuildBody() expects a body in the column to take out and replace.
    _body = new QWidget;
    _column->addWidget(_body, 1);
    // The guard asks through these callbacks each time, so it sees the state as it is then and not
    // as it was at construction.
    _guard = new EditorCloseGuard(
        this, [this] { return _state.dirty(); }, [this] { return _state.saving(); }, [this] { requestLeave(); },
        [this] { return saveOn(this); });
    // A switch of language relabels the header and the format tools; the
    // paragraph being edited stays as it is.
    whenLanguageChanges(this, [this] {
        // Before the start nothing is built that would need new labels. The field survives the
        // rebuild, because rebuildBody() detaches it and fillTile() puts it into the new tile.
        if (_started) {
            rebuild();
        }
    });
}

TextEditorScreen::~TextEditorScreen() = default;

bool TextEditorScreen::hasUnsavedWork() const
{
    return _guard->unsaved();
}

QCoro::Task<bool> TextEditorScreen::confirmLeave()
{
    return _guard->confirmLeave();
}

// Null for a paragraph that has no tile at the moment, which is normal for one far from the view.
QWidget* TextEditorScreen::tile(int i) const
{
    return _built.value(i, nullptr);
}

void TextEditorScreen::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // open() resets the state and would take the edits with it, so a show event starts it just
    // when attach() answers true.
    if (_guard->attach()) {
        _started = true;
        open();
    }
}

void TextEditorScreen::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The tools sit beside the page from this window width on and under it below that. Only
    // crossing the limit needs a new body; other resizes reach the tiles through the view's own
    // resize event.
    const bool side = window()->width() >= sidePanelFrom;
    if (_state.session() && side != _sidePanel) {
        rebuildBody();
    }
}

void TextEditorScreen::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), kit::colorsFor(this).background);
}

// Also the way back after a failed opening and after a save that asks for a reload. The reset
// comes first, so the rebuild shows the waiting page instead of the old text.
void TextEditorScreen::open()
{
    _state.reset();
    rebuild();
    unawaited(openOn(this), QStringLiteral("TextEditorScreen.open"));
}

QCoro::Task<void> TextEditorScreen::openOn(QPointer<TextEditorScreen> self)
{
    // Copied before the wait, as the screen may not exist after it.
    const QString file = self->_file;
    std::unique_ptr<FlowEditSession> session;
    std::exception_ptr error;
    try {
        DocEditOpeners openers;
        auto opening = openers.openFlow(file);
        session = co_await opening;
    } catch (...) {
        error = std::current_exception();
    }
    // The screen was closed while the file was being opened; a session that arrived goes with this
    // frame.
    if (!self) {
        co_return;
    }
    if (!error) {
        logEditOpened(self.data());
    }
    if (error) {
        self->_state.failed(error);
    } else {
        self->_state.opened(std::move(session));
    }
    self->rebuild();
}

void TextEditorScreen::rebuild()
{
    rebuildHeader();
    rebuildBody();
}

// Called after each typed change, so it must stay cheap: the options are collected every time but
// handed to the header just when something visible differs.
void TextEditorScreen::rebuildHeader()
{
    const AppLocalizations& l10n = *catalogueOf(this);
    QPointer<TextEditorScreen> self(this);
    EditorHeaderOptions options;
    options.title = l10n.editTitle();
    options.showRedo = true;
    // Without a session the file is still opening or could not be opened. There is nothing to lose
    // then, so closing does not ask.
    if (!_state.session()) {
        options.status = _state.error() ? QString() : l10n.editOpening();
        options.onClose = [self] {
            if (self) {
                self->closeWith(std::nullopt);
            }
        };
    } else {
        const int changes = _state.changeCount();
        options.status = changes != 0 ? l10n.editChangesNotSaved(changes) : l10n.editNoChanges();
        options.dirty = changes > 0;
        options.onClose = [self] { if (self) self->requestLeave(); };
        // A callback left unset tells the header that the action is not available.
        if (_state.undoDepth() > 0) {
            options.onUndo = [self] { if (self) self->undo(); };
        }
        if (_state.redoDepth() > 0) {
            options.onRedo = [self] { if (self) self->redo(); };
        }
        if (!_state.saving()) {
            options.onSave = [self] { if (self) self->requestSave(); };
        }
        options.saving = _state.saving();
    }
    // Callbacks cannot be compared, so only their presence counts here. That is enough because
    // they capture nothing but the guarded screen, and an older one does the same as a newer one.
    // The title is included so that a change of language gets through.
    const QList<QVariant> state{options.status, options.dirty, bool(options.onUndo), bool(options.onRedo),
                                bool(options.onSave), options.saving, options.title};
    if (state != _headerState) {
        _headerState = state;
        _header->setOptions(options);
    }
    // A band under the header while shown holds, made or dropped as that changes.
    const auto keepNotice = [this](QWidget*& notice, bool shown, const QString& text) {
        if (shown && !notice) {
            notice = new EditorNotice(text);
            // Index 1 lies directly under the header, so when both notices are made in one call
            // the second ends up above the first.
            _column->insertWidget(1, notice);
        } else if (!shown && notice) {
            delete notice;
            // The pointer is taken by reference: clearing it here clears the member, and a later
            // call can make the notice again.
            notice = nullptr;
        }
    };
    keepNotice(_notice, _state.session() && _state.session()->legacyEncoding(), l10n.editLegacyEncodingNote());
    // The band the viewers show over a document they read only in part.
    keepNotice(_cutNotice, _state.session() && _state.session()->truncated(), l10n.viewerDocTruncated());
}

void TextEditorScreen::rebuildBody()
{
    const AppLocalizations& l10n = *catalogueOf(this);
    // The field is a descendant of the old body through its tile and would be deleted with it.
    // Once detached, it is put into the new tile by fillTile() if its paragraph is still being
    // edited.
    if (_field) {
        _field->setParent(nullptr);
    }
    // Deleted later: the request may come from a control inside it.
    _column->removeWidget(_body);
    _body->hide();
    _body->deleteLater();
    // The tiles themselves go with the old body. Emptied offsets also tell estimateHeights() that
    // there is no scroll position to keep.
    _built.clear();
    _heights.clear();
    _offsets.clear();
    _pageWidth = -1;
    _tools = nullptr;
    _pageView = nullptr;
    _body = new QWidget;
    _column->addWidget(_body, 1);
    QPointer<TextEditorScreen> self(this);
    // One of three bodies follows: the waiting page, the failure page with a retry, or the
    // document with its tools.
    if (!_state.session() && !_state.error()) {
        auto* column = new QVBoxLayout(_body);
        column->addStretch(1);
        column->addWidget(new Spinner(32, 3, kit::colorsFor(this).accent), 0, Qt::AlignHCenter);
        auto* text = new PlainLabel(l10n.editOpening());
        text->setAlignment(Qt::AlignCenter);
        column->addWidget(text);
        auto* cancel = new QPushButton(kit::asWritten(l10n.uiCancel()));
        cancel->setObjectName(QStringLiteral("editor-cancel"));
        cancel->setProperty("orvelButton", QStringLiteral("text"));
        connect(cancel, &QPushButton::clicked, this, [self] { if (self) self->closeWith(std::nullopt); });
        column->addWidget(cancel, 0, Qt::AlignHCenter);
        column->addStretch(1);
        return;
    }
    if (!_state.session()) {
        auto* column = new QVBoxLayout(_body);
        column->addWidget(editorOpenFailure(this, _state.error(), _file, [self] {
            if (self)
                self->open();
        }));
        return;
    }
    // Remembered so that resizeEvent() can tell when the window crosses the limit.
    _sidePanel = window()->width() >= sidePanelFrom;
    if (_sidePanel) {
        _bodyLayout = new QHBoxLayout(_body);
    } else {
        _bodyLayout = new QVBoxLayout(_body);
    }
    _bodyLayout->setContentsMargins(0, 0, 0, 0);
    _bodyLayout->setSpacing(0);
    // Remembers which kind of page is on screen. syncTiles() and afterRestoring() compare it with
    // the document to see whether a different body is needed.
    _pageEmpty = _state.session()->paragraphs().isEmpty();
    if (_pageEmpty) {
        auto* page = new QWidget;
        page->setObjectName(QStringLiteral("EditorPage"));
        auto* column = kit::column(page, {12, 12, 12, 12});
        auto* empty = new PlainLabel(l10n.editEmptyDocument());
        empty->setObjectName(QStringLiteral("editor-empty"));
        empty->setAlignment(Qt::AlignCenter);
        column->addSpacing(60);
        column->addWidget(empty);
        auto* add = new QPushButton(kit::asWritten(QStringLiteral("+ ") + l10n.editAddParagraph()));
        add->setObjectName(QStringLiteral("editor-add-first"));
        add->setProperty("orvelButton", QStringLiteral("filled"));
        connect(add, &QPushButton::clicked, this, [self] { if (self) self->addParagraph(); });
        column->addWidget(add, 0, Qt::AlignHCenter);
        column->addStretch(1);
        _bodyLayout->addWidget(page, 1);
    } else {
        _pageView = new ParagraphColumn([self] { if (self) self->layoutTiles(); });
        _bodyLayout->addWidget(_pageView, 1);
        // The view may not have its final size yet. Its resize event lays out again, and a
        // different page width then brings new guesses.
        estimateHeights();
        layoutTiles();
    }
    // The tools come last because they are appended to the layout: to the right of the page in a
    // row, below it in a column.
    rebuildTools();
}

// Brings the page in line with the session after a change. It is made for changes that may touch
// several paragraphs; typing avoids it and leaves the other tiles alone.
void TextEditorScreen::syncTiles()
{
    if (!_state.session() || (!_pageView && !_pageEmpty)) {
        return;
    }
    // The empty page has no paragraph column, so going from no paragraphs to some, or back, needs
    // a new body.
    if (_pageEmpty != _state.session()->paragraphs().isEmpty()) {
        rebuildBody();
        return;
    }
    if (!_pageView) {
        return;
    }
    // Tiles belong to positions: a position may now hold another paragraph,
    // which its tile shows; positions past the end lose theirs.
    dropTiles();
    // A different count shifts the positions, so the heights are guessed anew. With the same count
    // they stay, and layoutTiles() corrects those near the view.
    if (_heights.size() != _state.session()->paragraphs().size()) {
        estimateHeights();
    }
    const QList<int> positions = _built.keys();
    for (int i : positions) {
        fillTile(i);
    }
    layoutTiles();
}

// Does nothing for a position without a tile, so it can be called for any paragraph.
void TextEditorScreen::fillTile(int i)
{
    auto* tile = static_cast<ParagraphTile*>(_built.value(i, nullptr));
    if (!tile || i >= _state.session()->paragraphs().size()) {
        return;
    }
    const EditableParagraph& paragraph = _state.session()->paragraphs().at(i);
    const bool first = i == 0;
    const bool last = i == _state.session()->paragraphs().size() - 1;
    // The state's position alone is not enough: without a field, or on a locked paragraph, the
    // label must stay visible.
    const bool editedHere = _state.editing() && *_state.editing() == i && _field && !paragraph.lock;
    // The edge and edited flags are kept as properties of the tile. Setting the labels again
    // discards the measured height, so it is skipped when neither the paragraph nor a flag
    // changed.
    if (!(tile->paragraph() == paragraph) || tile->property("edgeFirst").toBool() != first ||
        tile->property("edgeLast").toBool() != last || tile->property("edited").toBool() != editedHere) {
        tile->setProperty("edgeFirst", first);
        tile->setProperty("edgeLast", last);
        tile->show(paragraph, first, last, l10nOf(this));
    }
    if (editedHere) {
        // A widget is hidden when its parent changes, so the field is moved only when it is in
        // another tile or in none.
        if (_field->parent() != tile) {
            tile->holdField(_field);
        }
        _field->setFont(paragraphFont(this, paragraph));
        _field->setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; border: none; padding: 0; color: %1; }")
                                  .arg(paragraphColor(this, paragraph).name()));
        _field->setLayoutDirection(paragraph.rtl ? Qt::RightToLeft : Qt::LeftToRight);
        // Starts from the option in force, which keeps the field's other settings, such as its
        // wrapping.
        QTextOption option = _field->document()->defaultTextOption();
        option.setAlignment(paragraphAlignment(paragraph));
        option.setTextDirection(paragraph.rtl ? Qt::RightToLeft : Qt::LeftToRight);
        _field->document()->setDefaultTextOption(option);
        if (fieldMarksDiffer(_field, paragraph)) {
            // The old value is put back rather than false, so a caller that is itself filling the
            // field stays protected from typed().
            const bool filling = _fillingField;
            _fillingField = true;
            showMarks(_field, paragraph);
            _fillingField = filling;
        }
        tile->setProperty("edited", true);
    } else if (tile->property("edited").toBool()) {
        tile->holdField(nullptr);
        tile->setProperty("edited", false);
    }
}

void TextEditorScreen::dropTiles()
{
    // Without a session the count is 0 and no tile is kept.
    const int count = _state.session() ? int(_state.session()->paragraphs().size()) : 0;
    for (auto it = _built.begin(); it != _built.end();) {
        if (it.key() < count) {
            ++it;
            continue;
        }
        QWidget* tile = it.value();
        // The field is taken out before its tile is deleted, since it would be deleted with it.
        if (_field && _field->parent() == tile) {
            _field->hide();
            _field->setParent(nullptr);
        }
        tile->hide();
        tile->deleteLater();
        it = _built.erase(it);
    }
}

// Estimates how high a paragraph will be from its character count, so that the scroll range of a
// long document is known without building its tiles. The measured height replaces it once the tile
// exists.
int TextEditorScreen::tileHeightGuess(const EditableParagraph& paragraph, bool first, bool last)
{
    // Line spacing and average character width of the paragraph's look,
    // measured once per look: guessing must not lay out any text.
    const quint32 key = quint32(paragraph.style) | (paragraph.bold ? (*paragraph.bold ? 0x10u : 0x20u) : 0u) |
                        (paragraph.italic.value_or(false) ? 0x40u : 0u);
    // The key packs what changes the metrics: the style in the low bits, bold in two bits because
    // unset differs from both on and off, and italic in one.
    auto found = _metrics.find(key);
    if (found == _metrics.end()) {
        EditableParagraph look;
        look.style = paragraph.style;
        look.bold = paragraph.bold;
        look.italic = paragraph.italic;
        const QFontMetricsF metrics(paragraphFont(this, look));
        // A width of at least 1 keeps the division below from dividing by zero.
        found = _metrics.insert(key, {metrics.lineSpacing(), std::max(1.0, metrics.averageCharWidth())});
    }
    const auto [lineSpacing, charWidth] = *found;
    // The 40 are the tile's side margins of 20 each. With a page 820 wide and characters 8 wide,
    // 780 / 8 gives 97 characters to a line.
    const int perLine = std::max(1, int((_pageWidth - 40) / charWidth));
    int lines = 0;
    int run = 0;
    for (const QChar c : paragraph.text) {
        if (c == QChar(0x000A) || c == QChar(0x000B)) {
            // Rounded up, and an empty line still counts as one: 200 characters at 97 to a line
            // give (200 + 96) / 97 = 3 lines.
            lines += std::max(1, (run + perLine - 1) / perLine);
            run = 0;
        } else {
            ++run;
        }
    }
    lines += std::max(1, (run + perLine - 1) / perLine);
    // 16 stands for the margins of 8 above and below, and the additions are those of
    // ParagraphTile::show(). Three lines of 23.2 give 70 + 16 = 86 for a tile in the middle.
    int height = int(std::ceil(lines * lineSpacing)) + 16 + (first ? 16 : 0) + (last ? 24 : 0);
    if (paragraph.lock) {
        height += 22;
    }
    return std::max(40, height);
}

// Guesses the heights from scratch and sums them into offsets. It does not place tiles; the
// callers run layoutTiles() afterwards.
void TextEditorScreen::estimateHeights()
{
    if (!_pageView || !_state.session()) {
        return;
    }
    QScrollBar* bar = _pageView->verticalScrollBar();
    // Keep the paragraph at the top of the view where it is on screen.
    int anchor = -1;
    int anchorShift = 0;
    if (!_offsets.isEmpty()) {
        const int y = bar->value();
        // Finds the last offset that is not below the scroll value. With offsets 12, 52, 100 and a
        // value of 60 this is entry 1, with a shift of 8. A value of 5 lies above the first tile,
        // gives -1 and is clamped to entry 0.
        anchor = int(std::upper_bound(_offsets.cbegin(), _offsets.cend(), y) - _offsets.cbegin()) - 1;
        anchor = std::clamp(anchor, 0, int(_offsets.size()) - 1);
        anchorShift = y - _offsets.at(anchor);
    }
    // At most 820 wide, with 12 left free on either side. The lower bound of 80 keeps the text
    // width positive in a very narrow view.
    _pageWidth = std::min(820, std::max(80, _pageView->viewport()->width() - 24));
    const QList<EditableParagraph>& paragraphs = _state.session()->paragraphs();
    const int n = int(paragraphs.size());
    _heights.resize(n);
    // One offset more than there are paragraphs: the last is the end of the page, so the bottom
    // edge of tile i is always entry i + 1.
    _offsets.resize(n + 1);
    int y = 12;
    for (int i = 0; i < n; ++i) {
        _heights[i] = tileHeightGuess(paragraphs.at(i), i == 0, i == n - 1);
        _offsets[i] = y;
        y += _heights[i];
    }
    _offsets[n] = y;
    // After a shrink the anchor may no longer exist, and the scroll bar is left alone. The range
    // is set before the value, which would otherwise be cut to the old range, and signals are
    // blocked because a scroll here would start a layout halfway through.
    if (anchor >= 0 && anchor <= n) {
        const QSignalBlocker quietRange(bar);
        bar->setRange(0, std::max(0, y + 12 - _pageView->viewport()->height()));
        const QSignalBlocker quiet(bar);
        bar->setValue(_offsets.at(anchor) + anchorShift);
    }
}

void TextEditorScreen::scheduleLayout()
{
    // Several requests before the next turn of the event loop end in one layout. It is queued
    // because the event filter sees the request before the tile itself has handled it.
    if (_layoutPending) {
        return;
    }
    _layoutPending = true;
    QMetaObject::invokeMethod(
        this,
        [self = QPointer<TextEditorScreen>(this)] {
            if (self) {
                // Cleared before the layout runs, so a request raised during it is queued again
                // and not lost.
                self->_layoutPending = false;
                self->layoutTiles();
            }
        },
        Qt::QueuedConnection);
}

void TextEditorScreen::layoutTiles()
{
    if (!_pageView || !_state.session()) {
        return;
    }
    // Placing or showing tiles can lead back here. The inner call just leaves a note, and the
    // running one does another round.
    if (_layingOut) {
        _layoutAgain = true;
        return;
    }
    const QList<EditableParagraph>& paragraphs = _state.session()->paragraphs();
    const int n = int(paragraphs.size());
    if (n == 0) {
        return;
    }
    QWidget* viewport = _pageView->viewport();
    QScrollBar* bar = _pageView->verticalScrollBar();
    QPointer<TextEditorScreen> self(this);
    // Limited to four rounds, so heights that keep changing cannot hold the main thread here.
    for (int round = 0; round < 4; ++round) {
        _layingOut = true;
        _layoutAgain = false;
        const int width = std::min(820, std::max(80, viewport->width() - 24));
        if (_heights.size() != n || width != _pageWidth) {
            estimateHeights();
        }
        const int viewHeight = viewport->height();
        const int x = (viewport->width() - _pageWidth) / 2;
        // Measured heights replace the guesses; those above the view move the
        // scroll position by the same amount so that the view does not jump.
        for (int pass = 0; pass < 4; ++pass) {
            // Signals are blocked because changing the range or value would otherwise call this
            // method again through scrollContentsBy().
            const QSignalBlocker quiet(bar);
            bar->setRange(0, std::max(0, _offsets.at(n) + 12 - viewHeight));
            bar->setPageStep(std::max(1, viewHeight));
            bar->setSingleStep(48);
            const int top = bar->value();
            // Tiles are built half a view ahead in both directions: with a view 800 high and a
            // scroll value of 1000, from 600 to 2200.
            const int from = top - viewHeight / 2;
            const int to = top + viewHeight + viewHeight / 2;
            const int first = std::clamp(
                int(std::upper_bound(_offsets.cbegin(), _offsets.cend(), from) - _offsets.cbegin()) - 1, 0, n - 1);
            const int last = std::clamp(
                int(std::upper_bound(_offsets.cbegin(), _offsets.cend(), to) - _offsets.cbegin()) - 1, 0, n - 1);
            for (auto it = _built.begin(); it != _built.end();) {
                // The tile being edited is kept even far outside the view, because the field with
                // its caret lives in it.
                const bool edited = _state.editing() && it.key() == *_state.editing();
                if ((it.key() >= first && it.key() <= last) || (edited && it.key() < n)) {
                    ++it;
                    continue;
                }
                it.value()->hide();
                it.value()->deleteLater();
                it = _built.erase(it);
            }
            QList<int> wanted;
            for (int i = first; i <= last; ++i) {
                wanted << i;
            }
            // The edited tile may also be missing, for example after a rebuilt body, and is then
            // made wherever it lies so that the field has a place.
            if (_state.editing() && *_state.editing() < n && (*_state.editing() < first || *_state.editing() > last)) {
                wanted << *_state.editing();
            }
            int shift = 0;
            bool changed = false;
            for (int i : wanted) {
                auto* tile = static_cast<ParagraphTile*>(_built.value(i, nullptr));
                if (!tile) {
                    // The callback holds the position, not the paragraph. That fits because a tile
                    // stays with its position and is refilled when another paragraph moves there.
                    tile = new ParagraphTile([self, i] { if (self) self->startEdit(i); });
                    tile->setParent(viewport);
                    // Lets eventFilter() see the tile's layout requests, which is how a growing
                    // field gets noticed.
                    tile->installEventFilter(this);
                    _built.insert(i, tile);
                    fillTile(i);
                    // Style sheets and fonts must be in effect before the tile is measured.
                    tile->ensurePolished();
                }
                const int height = tile->heightAt(_pageWidth);
                if (height != _heights.at(i)) {
                    // A tile that ends above the view moves everything on screen when its height
                    // is corrected. A guess of 60 that measures 84 adds 24 to the offsets below,
                    // so 24 is added to the scroll value and the visible text stays put.
                    if (_offsets.at(i + 1) <= top) {
                        shift += height - _heights.at(i);
                    }
                    _heights[i] = height;
                    changed = true;
                }
            }
            // New offsets can bring other paragraphs into the range, so another pass looks again.
            // A pass in which no height changed ends the loop.
            if (changed) {
                int y = 12;
                for (int i = 0; i < n; ++i) {
                    _offsets[i] = y;
                    y += _heights.at(i);
                }
                _offsets[n] = y;
                bar->setRange(0, std::max(0, y + 12 - viewHeight));
                if (shift != 0) {
                    const QSignalBlocker quiet(bar);
                    bar->setValue(top + shift);
                }
                continue;
            }
            break;
        }
        // Read again, since the passes may have moved it. Offsets count from the top of the page,
        // and subtracting the scroll value turns them into viewport positions.
        const int top = bar->value();
        for (auto it = _built.cbegin(); it != _built.cend(); ++it) {
            it.value()->setGeometry(x, _offsets.at(it.key()) - top, _pageWidth, _heights.at(it.key()));
            it.value()->show();
        }
        _layingOut = false;
        if (!_layoutAgain) {
            break;
        }
    }
    viewport->update();
}

// The tools are made anew from the current format state rather than updated. The old ones are
// deleted later because the call often comes from a click on one of their buttons.
void TextEditorScreen::rebuildTools()
{
    if (!_bodyLayout || !_state.session()) {
        return;
    }
    if (_tools) {
        _bodyLayout->removeWidget(_tools);
        _tools->hide();
        _tools->deleteLater();
        _tools = nullptr;
    }
    QPointer<TextEditorScreen> self(this);
    // Each tool runs on the editor while it still exists.
    const auto on = [self](void (TextEditorScreen::*run)()) {
        return [self, run] {
            if (self) {
                (self.data()->*run)();
            }
        };
    };
    FormatToolActions actions;
    actions.format = _state.formatState();
    actions.editing = _state.editing().has_value();
    actions.style = [self](ParaStyle style) {
        if (self) {
            self->applyStyle(style);
        }
    };
    actions.bold = on(&TextEditorScreen::toggleBold);
    actions.italic = on(&TextEditorScreen::toggleItalic);
    actions.underline = on(&TextEditorScreen::toggleUnderline);
    actions.colour = [self](std::uint32_t argb) {
        if (self) {
            self->applyColor(argb);
        }
    };
    actions.align = [self](ParaAlign align) {
        if (self) {
            self->applyAlign(align);
        }
    };
    actions.add = on(&TextEditorScreen::addParagraph);
    // Leaving the callback unset is what tells the tools that the paragraph cannot be deleted.
    if (actions.format.deletable) {
        actions.remove = on(&TextEditorScreen::deleteParagraph);
    }
    actions.find = on(&TextEditorScreen::showFind);
    _tools = new FormatTools(std::move(actions),
                             _sidePanel ? FormatTools::Arrangement::panel : FormatTools::Arrangement::bar, _body);
    _bodyLayout->addWidget(_tools);
}

// Opens a paragraph for editing. When it is already open, the same field stays and just the
// selection and focus are applied. Positions the state does not hold editable, such as locked
// ones, are ignored.
void TextEditorScreen::startEdit(int position, bool focus, std::optional<std::pair<int, int>> select)
{
    if (!_state.editable(position)) {
        return;
    }
    const EditableParagraph& paragraph = _state.paragraphs().at(position);
    if (_state.editing() != position || !_field) {
        stopEditing();
        auto* field = new ParagraphField;
        _field = field;
        field->installEventFilter(this);
        _fillingField = true;
        field->setPlainText(fieldTextOf(paragraph.text));
        showMarks(field, paragraph);
        _fillingField = false;
        QPointer<TextEditorScreen> self(this);
        connect(field, &QPlainTextEdit::textChanged, this, [self, field] {
            // A field that was replaced lives on until its deferred deletion; the comparison keeps
            // its late signals from being taken for edits of the new paragraph. Text the program
            // itself puts in is held back by _fillingField.
            if (self && !self->_fillingField && self->_field == field) {
                self->typed(paragraphTextOf(field));
            }
        });
        connect(field, &QPlainTextEdit::selectionChanged, this, [self, field] {
            if (self && self->_field == field) {
                self->selected();
            }
        });
        QTextCursor cursor = field->textCursor();
        cursor.movePosition(QTextCursor::End);
        field->setTextCursor(cursor);
        // The state must know the position before syncTiles() runs, because fillTile() reads it to
        // decide which tile receives the field.
        _state.startEditing(position);
        syncTiles();
        rebuildHeader();
        rebuildTools();
    }
    if (select && _field) {
        QTextCursor cursor = _field->textCursor();
        // The first position sets the anchor and the second the caret, so the caret ends up behind
        // the hit.
        cursor.setPosition(select->first);
        cursor.setPosition(select->second, QTextCursor::KeepAnchor);
        _field->setTextCursor(cursor);
    }
    // findNext() passes false here, which leaves the keyboard with the find sheet so that the
    // search can go on.
    if (focus && _field) {
        _field->setFocus(Qt::OtherFocusReason);
    }
}

// Ends editing in the state and removes the field. The label may still show the text from before
// the typing; it catches up at the next syncTiles() or rebuild.
void TextEditorScreen::stopEditing()
{
    // Read before the state forgets it, as it is needed to find the tile.
    const std::optional<int> was = _state.editing();
    _state.stopEditing();
    if (_field) {
        QPlainTextEdit* field = _field;
        // Cleared before the tile and field are touched, so that a signal raised on the way finds
        // no current field and is ignored.
        _field = nullptr;
        if (auto* tile = was ? static_cast<ParagraphTile*>(_built.value(*was, nullptr)) : nullptr) {
            tile->holdField(nullptr);
            tile->setProperty("edited", false);
        }
        field->hide();
        field->deleteLater();
    }
}

// Runs on each caret move and selection change. The tools are rebuilt just when the format at the
// selection differs from before, for example when the caret enters a bold run.
void TextEditorScreen::selected()
{
    if (!_field) {
        return;
    }
    const QTextCursor cursor = _field->textCursor();
    const TextEditorState::FormatState before = _state.formatState();
    _state.setSelection(cursor.selectionStart(), cursor.selectionEnd());
    if (!(_state.formatState() == before)) {
        rebuildTools();
    }
}

void TextEditorScreen::typed(const QString& text)
{
    // A false answer means the state took no change, so there is nothing to refresh.
    if (!_state.type(text)) {
        return;
    }
    // The characters typed take the marks the paragraph's runs give them;
    // where the field guessed others they are set once the edit is over
    // (the document is not changed from inside its own change).
    if (_field && fieldMarksDiffer(_field, _state.paragraphs().at(*_state.editing()))) {
        QPointer<TextEditorScreen> self(this);
        QPointer<QPlainTextEdit> field = _field;
        // Checked again when the timer fires: by then editing may have ended, another field may be
        // open, or the marks may already agree.
        QTimer::singleShot(0, this, [self, field] {
            if (self && field && self->_field == field && self->_state.editing()) {
                const EditableParagraph& paragraph = self->_state.paragraphs().at(*self->_state.editing());
                if (fieldMarksDiffer(field, paragraph)) {
                    self->_fillingField = true;
                    showMarks(field, paragraph);
                    self->_fillingField = false;
                }
            }
        });
    }
    // Typing touches neither the page's layout nor the other tiles: the
    // tile's label is hidden behind the field and is refreshed when editing
    // moves on; the header only changes when its state does.
    if (auto* tile = static_cast<ParagraphTile*>(_built.value(*_state.editing(), nullptr))) {
        // fillTile() compares the session's paragraph with what is remembered here.
        tile->remember(EditableParagraph{});
    }
    rebuildHeader();
}

// The common end of the format commands. The state reports whether anything changed, and an
// unchanged document causes no rebuild.
void TextEditorScreen::formatted(bool changed)
{
    if (!changed) {
        return;
    }
    syncTiles();
    rebuildHeader();
    rebuildTools();
}

void TextEditorScreen::applyStyle(ParaStyle style)
{
    formatted(_state.applyStyle(style));
}

void TextEditorScreen::toggleBold()
{
    formatted(_state.toggleBold());
}

void TextEditorScreen::toggleItalic()
{
    formatted(_state.toggleItalic());
}

void TextEditorScreen::toggleUnderline()
{
    formatted(_state.toggleUnderline());
}

void TextEditorScreen::applyColor(std::uint32_t argb)
{
    formatted(_state.applyColor(argb));
}

void TextEditorScreen::applyAlign(ParaAlign align)
{
    formatted(_state.applyAlign(align));
}

void TextEditorScreen::addParagraph()
{
    // Read before the state adds the paragraph, since it tells whether the page on screen is the
    // empty one, which has no column to put a tile in.
    const bool wasEmpty = _state.paragraphs().isEmpty();
    const std::optional<int> target = _state.addParagraph();
    if (!target) {
        return;
    }
    // The new paragraph shifts the positions after it, so the old field is closed before the tiles
    // are refilled.
    stopEditing();
    if (wasEmpty) {
        rebuildBody();
    } else {
        syncTiles();
    }
    startEdit(*target, true);
    rebuildHeader();
    rebuildTools();
    // Scrolling is left to a coroutine because the offsets are still partly guesses at this point.
    unawaited(revealOn(this, *target), QStringLiteral("TextEditorScreen.reveal"));
}

void TextEditorScreen::deleteParagraph()
{
    // Read first; once the paragraph is deleted the state's own position can no longer be relied
    // on.
    const std::optional<int> position = _state.editing();
    if (!_state.deleteParagraph()) {
        return;
    }
    stopEditing();
    if (_state.paragraphs().isEmpty()) {
        rebuildBody();
    } else {
        syncTiles();
        // Editing goes on with the paragraph that moved up, or with the last one: deleting
        // position 4 of five leaves four, so position 3 opens. startEdit() ignores it if that one
        // is locked.
        startEdit(std::min(*position, int(_state.paragraphs().size()) - 1), false);
    }
    rebuildHeader();
    rebuildTools();
}

void TextEditorScreen::undo()
{
    if (_state.undo()) {
        afterRestoring();
    }
}

void TextEditorScreen::redo()
{
    if (_state.redo()) {
        afterRestoring();
    }
}

// Shared by undo, redo and replace all, which may change the document in many places at once.
void TextEditorScreen::afterRestoring()
{
    const bool wasEmpty = _pageEmpty;
    const std::optional<int> editing = _state.editing();
    if (editing && _state.editable(*editing) && _field) {
        // Without the flag the restored text would reach typed() and be recorded as a new edit.
        // The field itself is kept, so the focus stays where it was.
        _fillingField = true;
        _field->setPlainText(fieldTextOf(_state.paragraphs().at(*editing).text));
        QTextCursor cursor = _field->textCursor();
        cursor.movePosition(QTextCursor::End);
        _field->setTextCursor(cursor);
        _fillingField = false;
    } else {
        stopEditing();
    }
    // Compares what the page shows with what the document now holds, since undoing can remove the
    // last paragraph or bring the first one back.
    if (wasEmpty != _state.paragraphs().isEmpty()) {
        rebuildBody();
    } else {
        syncTiles();
    }
    rebuildHeader();
    rebuildTools();
}

std::pair<int, int> TextEditorScreen::countMatches(const QString& query) const
{
    return _state.countMatches(query);
}

bool TextEditorScreen::findNext(const QString& query)
{
    const std::optional<TextEditorState::FindHit> hit = _state.findNext(query);
    if (!hit) {
        return false;
    }
    // Closing first makes startEdit() open a fresh field even when the hit lies in the paragraph
    // already being edited.
    stopEditing();
    startEdit(hit->position, false, std::pair<int, int>{hit->start, hit->end});
    unawaited(revealOn(this, hit->position), QStringLiteral("TextEditorScreen.reveal"));
    return true;
}

int TextEditorScreen::replaceAll(const QString& query, const QString& replacement)
{
    const int replaced = _state.replaceAll(query, replacement);
    if (replaced > 0) {
        afterRestoring();
    }
    return replaced;
}

QCoro::Task<void> TextEditorScreen::revealOn(QPointer<TextEditorScreen> self, int position)
{
    // Each round jumps to the paragraph's offset, summed from the heights
    // known so far; building the tiles there measures them, so a few rounds
    // settle the paragraph 30% down the view.
    for (int attempt = 0; attempt < 10; ++attempt) {
        // Waits one turn of the event loop, in which pending resizes and layouts are handled. The
        // latch lives in the inner coroutine's frame until the timer has released it.
        auto waiting = []() -> QCoro::Task<void> {
            Latch latch;
            QTimer::singleShot(0, [&latch] { latch.release(); });
            co_await latch.wait();
        }();
        co_await waiting;
        // Checked in each round, because during the wait the screen may close, the page may be
        // rebuilt or paragraphs may be removed.
        if (!self || !self->_pageView || !self->_state.session() || position < 0
            || position >= self->_state.session()->paragraphs().size()) {
            co_return;
        }
        self->layoutTiles();
        if (position >= self->_offsets.size()) {
            co_return;
        }
        QScrollBar* bar = self->_pageView->verticalScrollBar();
        // With a view 800 high and an offset of 2000 the target is 2000 - 240 = 1760. Near either
        // end of the document the scroll range limits it, and the paragraph then sits higher or
        // lower.
        const int target = std::clamp(self->_offsets.at(position) - int(self->_pageView->viewport()->height() * 0.3),
                                      bar->minimum(), bar->maximum());
        // Done once the tile exists and the last layout no longer moved its target.
        if (self->_built.contains(position) && bar->value() == target) {
            co_return;
        }
        bar->setValue(target);
        self->layoutTiles();
    }
}

void TextEditorScreen::showFind()
{
    if (!_state.session()) {
        return;
    }
    QPointer<Navigator> navigator = Navigator::of(this);
    if (!navigator) {
        return;
    }
    auto* sheet = new FindSheet(this);
    navigator->push(new Route(QStringLiteral("/edit/find"), sheet, RouteKind::sheet));
}

void TextEditorScreen::requestSave()
{
    if (!_state.canSave()) {
        return;
    }
    unawaited(saveOn(this), QStringLiteral("TextEditorScreen.save"));
}

// Runs from requestSave() and also from the close guard. It works out the losses, runs the save
// dialogue, then reloads, closes or stays, depending on the outcome.
QCoro::Task<void> TextEditorScreen::saveOn(QPointer<TextEditorScreen> self)
{
    FlowEditSession* session = self->_state.session();
    const int changes = session->changeCount();
    QPointer<TextEditorScreen> guarded = self;
    auto busy = [guarded](bool on) {
        // The save flow may report back after the screen is gone, so the callback holds a guarded
        // pointer of its own.
        if (guarded) {
            guarded->_state.setSaving(on);
            guarded->rebuildHeader();
            if (!on) {
                guarded->_guard->savingEnded();
            }
        }
    };
    // What the save would drop, for the sheet to name; worked out before
    // the sheet shows, in the background.
    self->_state.setWeighingLosses(true);
    // Stays at its defaults when the losses cannot be worked out, and the save continues.
    SaveLosses losses;
    try {
        auto weighing = session->saveLosses();
        losses = co_await std::move(weighing);
    } catch (...) {
        // The save itself reports what is wrong with the file.
    }
    // The session is fetched again after this point, since the pointer taken at the start may have
    // gone stale during the wait.
    if (!self || !self->_state.session()) {
        co_return;
    }
    self->_state.setWeighingLosses(false);
    // What the sheet describes is what is saved: the session's save is taken
    // now, and the run writes it without the editor.
    EditWriter write = self->_state.session()->writer();
    auto flow = runSaveFlow(self.data(), changes, self->_file, busy, write, losses);
    const SaveFlowOutcome outcome = co_await flow;
    if (!self) {
        co_return;
    }
    // Set once more after the flow, so the header offers saving again even if the flow ended
    // without reporting that it was done.
    self->_state.setSaving(false);
    self->rebuildHeader();
    // The file is read again from disk: open() resets the state, so editing has to end first.
    if (outcome.reload) {
        self->stopEditing();
        self->open();
        co_return;
    }
    if (outcome.saved || outcome.discard) {
        // On discard without a save the result is empty, which tells the caller that nothing was
        // written.
        self->closeWith(outcome.saved);
        co_return;
    }
    self->_guard->savingEnded();
}

void TextEditorScreen::requestLeave()
{
    if (!_state.canLeave()) {
        return;
    }
    QPointer<TextEditorScreen> self(this);
    // Marks the state as closing for as long as the question is on screen, and takes the mark back
    // if the user stays.
    auto asking = [self](bool on) {
        if (self) {
            self->_state.setClosing(on);
        }
    };
    unawaited(leaveEditor(this, _state.leaveAsks(), asking), QStringLiteral("TextEditorScreen.leave"));
}

void TextEditorScreen::closeWith(std::optional<EditResult> result)
{
    closeEditorPage(this, std::move(result));
}

// The editor's Ctrl keys and what each runs (with Shift, shifted when set).
const TextEditorScreen::ControlKey TextEditorScreen::controlKeys[] = {
    {Qt::Key_Z, &TextEditorScreen::undo, &TextEditorScreen::redo},
    {Qt::Key_Y, &TextEditorScreen::redo},
    {Qt::Key_S, &TextEditorScreen::requestSave},
    {Qt::Key_F, &TextEditorScreen::showFind},
    {Qt::Key_B, &TextEditorScreen::toggleBold},
    {Qt::Key_I, &TextEditorScreen::toggleItalic},
    {Qt::Key_U, &TextEditorScreen::toggleUnderline},
    {Qt::Key_W, &TextEditorScreen::requestLeave},
};

bool TextEditorScreen::handleKey(QKeyEvent* event)
{
    // Other modifiers, such as the keypad one, are masked out so that they do not get in the way
    // of the comparisons.
    const Qt::KeyboardModifiers mods = event->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier);
    const int key = event->key();
    // The first Escape just ends editing. The focus moves to the screen because the field that had
    // it is about to go, and the editor's keys must still arrive.
    if (key == Qt::Key_Escape && mods == Qt::NoModifier && _state.editing()) {
        stopEditing();
        syncTiles();
        rebuildTools();
        setFocus();
        return true;
    }
    if (!(mods & Qt::ControlModifier)) {
        return false;
    }
    // A key without a shifted action runs its plain one: Ctrl+Shift+Z runs redo, while
    // Ctrl+Shift+S saves just as Ctrl+S does.
    const auto* found = std::find_if(std::begin(controlKeys), std::end(controlKeys),
                                     [key](const ControlKey& entry) { return entry.key == key; });
    if (found == std::end(controlKeys)) {
        return false;
    }
    (this->*((mods & Qt::ShiftModifier) && found->shifted ? found->shifted : found->run))();
    return true;
}

bool TextEditorScreen::event(QEvent* event)
{
    // The editor's own keys win over the window's shortcuts of the same keys.
    if (event->type() == QEvent::ShortcutOverride) {
        auto* key = static_cast<QKeyEvent*>(event);
        const auto own = [key](const ControlKey& entry) { return entry.key == key->key(); };
        if ((key->modifiers() & Qt::ControlModifier)
            && std::any_of(std::begin(controlKeys), std::end(controlKeys), own)) {
            // Accepting the override makes Qt deliver the key as an ordinary key press, which
            // keyPressEvent() then handles.
            event->accept();
            return true;
        }
    }
    return QWidget::event(event);
}

void TextEditorScreen::keyPressEvent(QKeyEvent* event)
{
    if (!handleKey(event)) {
        QWidget::keyPressEvent(event);
    }
}

bool TextEditorScreen::eventFilter(QObject* watched, QEvent* event)
{
    // A tile whose content changed size (the field grew while typing) is
    // measured again and the tiles below it move.
    if (event->type() == QEvent::LayoutRequest && _pageView && watched->parent() == _pageView->viewport()) {
        scheduleLayout();
    }
    // The field would use some of these keys itself, so they are caught before it sees them. The
    // override is accepted first, and the key press that follows runs the command.
    if (watched == _field && (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress)) {
        auto* key = static_cast<QKeyEvent*>(event);
        // These are the keys of the controlKeys table. One added there has to be added here as
        // well to be caught while the field has the focus.
        const bool ours = key->key() == Qt::Key_Escape ||
                          ((key->modifiers() & Qt::ControlModifier) &&
                           QList<int>{Qt::Key_Z, Qt::Key_Y, Qt::Key_S, Qt::Key_F, Qt::Key_B, Qt::Key_I, Qt::Key_U,
                                      Qt::Key_W}
                               .contains(key->key()));
        if (ours) {
            if (event->type() == QEvent::ShortcutOverride) {
                event->accept();
                return true;
            }
            handleKey(key);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace orvel
