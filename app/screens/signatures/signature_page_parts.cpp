/*
 * Clamps a value, paints a page and builds its two arrows, keeping no state between calls. The
 * painting has to run inside the page's own paint event, as it opens a QPainter on that widget.
 * The reading direction is taken once, when the arrows are made.
 */
#include "screens/signatures/signature_page_parts.h"

#include "l10n/app_localizations.h"
#include "ui/catalogue_of.h"
#include "ui/kit/glyph_button.h"

#include <QPainter>
#include <QPushButton>

#include <algorithm>

namespace orvel {

double clampedOnPage(double value, double low, double high)
{
    // std::clamp needs low <= high: for low 0 and high -5 the upper bound becomes 0, and so does
    // the result.
    return std::clamp(value, low, std::max(low, high));
}

void paintSignaturePage(QWidget* page, const QImage& image)
{
    QPainter p(page);
    p.fillRect(page->rect(), Qt::white);
    if (!image.isNull()) {
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(page->rect(), image);
    }
}

PageTurnButtons pageTurnButtons(QWidget* screen, const QString& prevName, const QString& nextName,
                                std::function<void(int)> turn, QSize least)
{
    const auto l10n = catalogueOf(screen);
    const bool rtl = screen->layoutDirection() == Qt::RightToLeft;
    PageTurnButtons buttons;
    buttons.prev =
        kit::glyphButton(rtl ? QStringLiteral("›") : QStringLiteral("‹"), l10n->pdfAnnotatePrevPage(), prevName, least);
    buttons.next =
        kit::glyphButton(rtl ? QStringLiteral("‹") : QStringLiteral("›"), l10n->pdfAnnotateNextPage(), nextName, least);
    QObject::connect(buttons.prev, &QPushButton::clicked, screen, [turn] { turn(-1); });
    QObject::connect(buttons.next, &QPushButton::clicked, screen, [turn] { turn(1); });
    return buttons;
}

} // namespace orvel
