/*
 * Turns text typed into a line edit into plain ASCII digits while keeping the caret beside the
 * same digit. install() hooks the field's edits and passes them through formatEditUpdate(), which
 * drops everything else; normalize() shares the digit mapping but keeps other characters.
 */
#include "ui/kit/ascii_digits_formatter.h"

#include <QLineEdit>

namespace orvel {

namespace {

// The ASCII digit of c, or a null character when c is no digit.
QChar asciiDigit(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9') {
        return c;
    }
    if (u >= 0x0660 && u <= 0x0669) {
        // U+0663 is 3 past U+0660, so it gives '3'.
        return QChar(u'0' + (u - 0x0660));
    }
    if (u >= 0x06F0 && u <= 0x06F9) {
        return QChar(u'0' + (u - 0x06F0));
    }
    return QChar();
}

int digitsBefore(const QString& text, int offset)
{
    if (offset < 0) {
        return offset;
    }
    int n = 0;
    // An offset past the end counts the whole text; in "a1b2", offset 3 gives 1.
    for (int i = 0; i < std::min<int>(offset, int(text.size())); ++i) {
        if (!asciiDigit(text[i]).isNull()) {
            ++n;
        }
    }
    return n;
}

} // namespace

QString AsciiDigitsFormatter::normalize(const QString& text)
{
    QString out = text;
    for (QChar& c : out) {
        const QChar d = asciiDigit(c);
        if (!d.isNull()) {
            c = d;
        }
    }
    return out;
}

EditValue AsciiDigitsFormatter::formatEditUpdate(const EditValue&, const EditValue& newValue)
{
    EditValue out;
    for (QChar c : newValue.text) {
        const QChar d = asciiDigit(c);
        if (!d.isNull()) {
            out.text += d;
        }
    }
    out.selectionBase = digitsBefore(newValue.text, newValue.selectionBase);
    out.selectionExtent = digitsBefore(newValue.text, newValue.selectionExtent);
    return out;
}

void AsciiDigitsFormatter::install(QLineEdit* field)
{
    // textEdited fires for the user's edits and not for setText(), so the correction below does
    // not call this again.
    QObject::connect(field, &QLineEdit::textEdited, field, [field](const QString& text) {
        const int caret = field->cursorPosition();
        const EditValue next = formatEditUpdate({}, {text, caret, caret});
        if (next.text != text) {
            field->setText(next.text);
            // setText() leaves the caret at the end, so an edit in mid-text needs it put back.
            field->setCursorPosition(next.selectionExtent);
        }
    });
}

} // namespace orvel
