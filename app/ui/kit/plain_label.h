#pragma once
// A QLabel that shows its text as written. Qt's labels read a text that looks
// like markup as rich text (Qt::AutoText), so a file named
// "a.pdf<font size=1 color=#fff>" would hide every word after it: a label
// of this program is a PlainLabel, whatever it shows, and markup the program
// builds itself goes through kit::markupLabel. The ctest plain_text
// (tools/plain-text) fails on a label made any other way; tooltips have
// their rule in label_text.h.
#include <QLabel>

namespace orvel {

class PlainLabel : public QLabel {
public:
    explicit PlainLabel(QWidget* parent = nullptr);
    explicit PlainLabel(const QString& text, QWidget* parent = nullptr);
};

namespace kit {

// The one label that renders markup: html is built by the caller, with every
// text from outside (names, titles, document text) passed through
// QString::toHtmlEscaped. It carries the property "orvelMarkup", by which
// the screen walk tells it from a label that reads its text as markup.
QLabel* markupLabel(const QString& html = QString(), QWidget* parent = nullptr);

} // namespace kit

} // namespace orvel
