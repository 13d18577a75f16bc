/*
 * Measures and draws a push button label on one line or two. sizeFor asks the style how large the
 * button is for a given text, and the other measurements build on it. heightForWidth and
 * paintEvent both take their text from shownText, so the height asked for belongs to the lines
 * that are drawn. Nothing is cached: each call measures the current label, font and icon again.
 */
#include "ui/flow/two_line_button.h"

#include <QStyleOptionButton>
#include <QStylePainter>

#include <algorithm>
#include <limits>

namespace orvel {

namespace {

QStringList wordsOf(const QString& label)
{
    return label.split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

} // namespace

TwoLineButton::TwoLineButton(const QString& label, QWidget* parent) : IconLabelButton(label, parent)
{
    // A push button keeps its one-line size (Minimum, Fixed); this one may
    // give width for a second line and take the height that needs.
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred, QSizePolicy::PushButton);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

QSize TwoLineButton::sizeFor(const QString& text) const
{
    // Style sheet fonts and padding take effect on polishing, and a layout may ask for sizes
    // before the button is first shown.
    ensurePolished();
    QStyleOptionButton option;
    initStyleOption(&option);
    option.text = text;
    int w = 0;
    int h = 0;
    if (!icon().isNull()) {
        w = iconSize().width() + 4;
        h = iconSize().height();
    }
    const QSize textSize = fontMetrics().size(Qt::TextShowMnemonic, text);
    w += textSize.width();
    h = std::max(h, textSize.height());
    option.rect.setSize(QSize(w, h));
    return style()->sizeFromContents(QStyle::CT_PushButton, &option, QSize(w, h), this);
}

int TwoLineButton::chromeWidth() const
{
    return sizeFor(text()).width() - fontMetrics().size(Qt::TextShowMnemonic, text()).width();
}

QString TwoLineButton::shownText(int width) const
{
    const QString label = text();
    if (width >= sizeFor(label).width()) {
        return label;
    }
    const QFontMetrics metrics = fontMetrics();
    // Kept at 1 or more, since a width below the chrome would otherwise give a negative room.
    const int room = std::max(1, width - chromeWidth());
    const QStringList words = wordsOf(label);
    if (words.size() < 2) {
        return metrics.elidedText(label, Qt::ElideRight, room);
    }
    // As many words on the first line as fit, at least one; the rest below.
    QString first = words.first();
    qsizetype next = 1;
    // The last word is never taken, so the second line always has text. With "Send for signature"
    // and room for "Send for", next stops at 2 and "signature" goes below.
    while (next < words.size() - 1 &&
           metrics.horizontalAdvance(first + QLatin1Char(' ') + words[next]) <= room) {
        first += QLatin1Char(' ') + words[next];
        ++next;
    }
    const QString rest = words.mid(next).join(QLatin1Char(' '));
    return metrics.elidedText(first, Qt::ElideRight, room) + QLatin1Char('\n') +
           metrics.elidedText(rest, Qt::ElideRight, room);
}

QSize TwoLineButton::minimumSizeHint() const
{
    const QStringList words = wordsOf(text());
    if (words.size() < 2) {
        return sizeFor(text());
    }
    // The break that makes the wider of the two lines narrowest.
    const QFontMetrics metrics = fontMetrics();
    QString best;
    int bestWidth = std::numeric_limits<int>::max();
    for (qsizetype at = 1; at < words.size(); ++at) {
        const QString first = words.mid(0, at).join(QLatin1Char(' '));
        const QString rest = words.mid(at).join(QLatin1Char(' '));
        const int wider = std::max(metrics.horizontalAdvance(first), metrics.horizontalAdvance(rest));
        // Words 30, 30 and 60 wide with a blank of 5 give 95 for the first break and 65 for the
        // second, so the second wins. On a tie the earlier break stays.
        if (wider < bestWidth) {
            bestWidth = wider;
            best = first + QLatin1Char('\n') + rest;
        }
    }
    const QSize twoLines = sizeFor(best);
    // Only the width shrinks to the two-line size; the height stays that of the one-line hint, and
    // the second line's height is requested through heightForWidth.
    return {std::min(twoLines.width(), sizeHint().width()), sizeHint().height()};
}

int TwoLineButton::heightForWidth(int width) const
{
    return sizeFor(shownText(width)).height();
}

void TwoLineButton::paintEvent(QPaintEvent*)
{
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    option.text = shownText();
    paintBesideIcon(painter, option);
}

} // namespace orvel
