/*
 * Draws a code as six boxes and takes its typing through an invisible line edit laid over them.
 * Painting and activeBox() read the text from that field. A user's edit goes to filterEdit(),
 * which keeps ASCII digits, at most six, writes a changed result back and remembers it in
 * _accepted. The field's textChanged signal repaints the boxes and calls the owner's callback.
 */
#include "screens/account/code_boxes.h"

#include "ui/kit/ascii_digits_formatter.h"
#include "ui/theme/style_builders.h"
#include "ui/theme/theme_scope.h"

#include <QEvent>
#include <QPainter>

#include <algorithm>

namespace orvel {

namespace {
constexpr int codeBoxCount = 6;

// The field that takes the typing over the boxes. It draws nothing: no
// text, no selection and no caret (which a style sheet cannot hide), since
// the boxes show what it holds.
class HiddenCodeField : public QLineEdit {
public:
    explicit HiddenCodeField(QWidget* parent) : QLineEdit(parent) {}

protected:
    void paintEvent(QPaintEvent*) override {}
};

} // namespace

CodeBoxes::CodeBoxes(QString semanticsLabel, std::function<void(const QString&)> onChanged,
                     std::function<void()> onSubmitted, QWidget* parent)
    : QWidget(parent), _field(new HiddenCodeField(this)), _onChanged(std::move(onChanged))
{
    setObjectName(QStringLiteral("codeBoxes"));
    setLayoutDirection(Qt::LeftToRight);
    setMinimumHeight(64);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    _field->setObjectName(QStringLiteral("codeBoxesField"));
    _field->setAccessibleName(semanticsLabel);
    _field->setFrame(false);
    _field->setContextMenuPolicy(Qt::NoContextMenu);
    _field->setInputMethodHints(Qt::ImhDigitsOnly | Qt::ImhNoPredictiveText);
    _field->setProperty("autofillHints", QStringList{QStringLiteral("oneTimeCode")});
    // Transparent as well, so that nothing of it shows should a style draw it.
    _field->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; color: transparent; border: none;"
                                         " selection-background-color: transparent; selection-color: transparent; }"));
    _field->setCursor(Qt::IBeamCursor);
    _field->installEventFilter(this);
    connect(_field, &QLineEdit::textEdited, this, &CodeBoxes::filterEdit);
    connect(_field, &QLineEdit::textChanged, this, [this](const QString& text) {
        update();
        if (_onChanged) {
            _onChanged(text);
        }
    });
    if (onSubmitted) {
        connect(_field, &QLineEdit::returnPressed, this, [onSubmitted] { onSubmitted(); });
    }
    setFocusProxy(_field);
}

// Runs for the user's edits only: setText() emits no textEdited, so the write-back below does not
// come in here again.
void CodeBoxes::filterEdit(const QString& text)
{
    const int caret = _field->cursorPosition();
    EditValue next = AsciiDigitsFormatter::formatEditUpdate({}, {text, caret, caret});
    if (next.text.size() > codeBoxCount) {
        // With a full code the edit is dropped whole: 123456 and a typed 7 give back 123456.
        // Otherwise the surplus is cut from the end: 12 followed by a pasted 34567890 becomes
        // 123456, and a caret at 10 moves to 6.
        if (_accepted.size() >= codeBoxCount) {
            next = {_accepted, int(_accepted.size()), int(_accepted.size())};
        } else {
            next.text = next.text.left(codeBoxCount);
            next.selectionExtent = std::min<int>(next.selectionExtent, codeBoxCount);
        }
    }
    // Set before the text, which signals its change at once.
    _accepted = next.text;
    if (next.text != text) {
        _field->setText(next.text);
        _field->setCursorPosition(std::clamp<int>(next.selectionExtent, 0, int(next.text.size())));
    }
}

void CodeBoxes::clear()
{
    // Clearing the field emits no textEdited, so _accepted is emptied by hand. Left at six digits
    // it would make filterEdit() answer the next overlong paste with the old code.
    _accepted.clear();
    _field->clear();
}

void CodeBoxes::setInputEnabled(bool enabled)
{
    // Read-only, not disabled: a disabled widget loses the focus, and with it the accent border.
    _field->setReadOnly(!enabled);
}

int CodeBoxes::activeBox() const
{
    return std::min<int>(int(_field->text().size()), codeBoxCount - 1);
}

void CodeBoxes::resizeEvent(QResizeEvent* event)
{
    _field->setGeometry(rect());
    QWidget::resizeEvent(event);
}

bool CodeBoxes::eventFilter(QObject* watched, QEvent* event)
{
    // Focus events go to the field, not to this widget, whose active border depends on them.
    if (watched == _field && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) {
        update();
    }
    return QWidget::eventFilter(watched, event);
}

void CodeBoxes::paintEvent(QPaintEvent*)
{
    const OrvelColors& c = OrvelThemeContext::colors(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double gap = 8;
    // At the hinted width of 352 the five gaps take 40, which leaves 312 / 6 = 52 for a box.
    const double boxWidth = (width() - gap * (codeBoxCount - 1)) / codeBoxCount;
    const QString text = _field->text();
    QFont font = heroStyle(this, 28).font();
    font.setWeight(QFont::ExtraBold);
    p.setFont(font);
    const bool focused = _field->hasFocus();
    for (int i = 0; i < codeBoxCount; ++i) {
        const QRectF box(i * (boxWidth + gap) + 0.75, 0.75, boxWidth - 1.5, 64 - 1.5);
        const bool active = focused && i == activeBox();
        p.setPen(QPen(active ? c.accent : c.hairline, active ? 1.5 : 1));
        p.setBrush(c.surface);
        p.drawRoundedRect(box, 14, 14);
        if (i < text.size()) {
            p.setPen(c.ink);
            p.drawText(box, Qt::AlignCenter, text.mid(i, 1));
        }
    }
}

} // namespace orvel
