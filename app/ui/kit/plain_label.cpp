/*
 * Fixes the text format when a label is made, so Qt does not guess it from the content: plain for
 * PlainLabel, rich for markupLabel.
 */
#include "ui/kit/plain_label.h"

namespace orvel {

PlainLabel::PlainLabel(QWidget* parent) : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
}

PlainLabel::PlainLabel(const QString& text, QWidget* parent) : QLabel(text, parent)
{
    setTextFormat(Qt::PlainText);
}

namespace kit {

QLabel* markupLabel(const QString& html, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::RichText);
    label->setProperty("orvelMarkup", true);
    label->setText(html);
    return label;
}

} // namespace kit

} // namespace orvel
