/*
 * Paints the progress bars of a flow and the caption after them. sizeHint() and paintEvent() must
 * agree on the 32 pixels per step and on the caption's font, or the text is cut off. The
 * accessible name is set anew when the parent or the language changes.
 */
#include "screens/account/step_indicator.h"

#include "ui/catalogue_of.h"
#include "ui/theme/style_builders.h"
#include "ui/theme/theme_scope.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>

namespace orvel {

StepIndicator::StepIndicator(int step, int total, QWidget* parent) : QWidget(parent), _step(step), _total(total)
{
    setObjectName(QStringLiteral("stepIndicator"));
    setAccessibleName(catalogueOf(this)->acctStepOf(step));
}

void StepIndicator::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::ParentChange || event->type() == QEvent::LanguageChange) {
        setAccessibleName(catalogueOf(this)->acctStepOf(_step));
    }
    QWidget::changeEvent(event);
}

int StepIndicator::accentBars() const
{
    // The inner max keeps the upper bound from falling below 0, which std::clamp does not allow:
    // step 5 of 3 gives 3, and a total of -1 gives 0.
    return std::clamp(_step, 0, std::max(0, _total));
}

QString StepIndicator::caption() const
{
    return QStringLiteral("%1 / %2").arg(_step).arg(_total);
}

QSize StepIndicator::sizeHint() const
{
    // Measured in the face it is painted in.
    MonoStyleOptions mono;
    mono.size = 11;
    mono.letterSpacing = 0;
    const double text = QFontMetricsF(monoStyle(this, mono).font()).horizontalAdvance(caption()) + 8;
    // Three steps take 96 pixels, plus the caption with 8 to spare.
    return {int(std::max(0, _total) * 32 + text), 16};
}

void StepIndicator::paintEvent(QPaintEvent*)
{
    const OrvelColors& c = OrvelThemeContext::colors(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    double x = 0;
    const double mid = height() / 2.0;
    for (int i = 1; i <= _total; ++i) {
        // Right to left mirrors the place: in a width of 150 the first bar starts at 124 and the
        // second at 92.
        const QRectF bar(rtl ? width() - x - 26 : x, mid - 2, 26, 4);
        p.setPen(Qt::NoPen);
        p.setBrush(i <= _step ? c.accent : c.hairline);
        p.drawRoundedRect(bar, 2, 2);
        x += 32;
    }
    MonoStyleOptions mono;
    mono.size = 11;
    mono.letterSpacing = 0;
    const TextStyle style = monoStyle(this, mono);
    p.setFont(style.font());
    p.setPen(style.color.isValid() ? style.color : c.inkMuted);
    // The caption gets what the bars leave, on their left side when mirrored.
    const QRectF text(rtl ? 0 : x, 0, width() - x, height());
    p.drawText(text, Qt::AlignVCenter | (rtl ? Qt::AlignRight : Qt::AlignLeft), caption());
}

} // namespace orvel
