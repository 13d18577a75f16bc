/*
 * Turns a result's conversion warnings into a titled block of wrapped lines, built once in the
 * constructor. The warnings go through conversionWarningMessages with the catalogue found from the
 * widget, and the texts are kept for messages(). Without texts the widget hides itself and gets no
 * layout; otherwise a painted mark and a bold title stand above one label per text.
 */
#include "ui/flow/conversion_heads_up.h"

#include "services/pdf/conversion_warnings.h"
#include "ui/catalogue_of.h"
#include "ui/kit/box_layout.h"
#include "ui/kit/kit_icon.h"
#include "ui/kit/kit_label.h"
#include "ui/kit/kit_paint.h"
#include "ui/kit/plain_label.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace orvel {

namespace {
class InfoMark : public QWidget {
public:
    InfoMark() { setFixedSize(14, 14); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor c = kit::colorsFor(this).warning;
        p.setPen(QPen(c, 1.4));
        // Inset by 1 so that the 1.4 stroke, which reaches 0.7 past the outline, spans 0.3 to 13.7
        // and fits the 14 px widget.
        p.drawEllipse(QRectF(1, 1, 12, 12));
        p.drawLine(QPointF(7, 6), QPointF(7, 10.2));
        p.setBrush(c);
        p.setPen(Qt::NoPen);
        p.drawEllipse(QPointF(7, 4), 0.9, 0.9);
    }
};
} // namespace

ConversionHeadsUp::ConversionHeadsUp(QList<sheaf::PdfConversionWarning> warnings, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("conversion-heads-up"));
    const auto catalogue = catalogueOf(this);
    _messages = conversionWarningMessages(warnings, *catalogue);
    if (_messages.isEmpty()) {
        // An explicit hide outlasts the showing of the parent, so a caller can add this widget
        // without testing the warnings first.
        hide();
        return;
    }
    // Wrapped lines grow taller as the sheet narrows, so the parent layout has to ask for a height
    // that fits the width.
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    auto* column = kit::column(this, {0, 6, 0, 0}, 2);
    auto* head = new QHBoxLayout;
    head->setSpacing(6);
    head->addWidget(new InfoMark);
    head->addWidget(new KitLabel(catalogue->convWarnTitle(), [](const QWidget* w) {
        TextStyle s = kit::smallStyle(w);
        s.weight = 700;
        s.color = kit::colorsFor(w).warning;
        return s;
    }), 1);
    column->addLayout(head);
    for (const QString& message : _messages) {
        // A wrapping QLabel: its height follows the width the sheet gives it.
        auto* line = new PlainLabel(QStringLiteral("•  ") + message, this);
        line->setWordWrap(true);
        line->setContentsMargins(4, 0, 0, 0);
        const TextStyle style = kit::smallStyle(this);
        line->setFont(kit::fontOf(style));
        QPalette pal = line->palette();
        pal.setColor(QPalette::WindowText, style.color);
        line->setPalette(pal);
        column->addWidget(line);
    }
}

} // namespace orvel
