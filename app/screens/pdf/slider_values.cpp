/*
 * Turns slider values into display texts, each rounded to a whole number.
 */
#include "screens/pdf/slider_values.h"

#include "core/current_l10n.h"
#include "l10n/app_localizations.h"
#include "ui/catalogue_of.h"

#include <cmath>
#include <memory>

namespace orvel::sliderValues {

std::optional<QString> percent(double value)
{
    return currentL10n()->jobPercent(int(std::lround(value * 100)));
}

std::optional<QString> degrees(double value)
{
    return QString::number(std::lround(value)) + QChar(0x00B0);
}

// The formatter shares ownership of the catalogue, so it does not need the context widget once it
// is made.
LabeledSlider::Formatter points(const QWidget* context)
{
    std::shared_ptr<const AppLocalizations> l10n = catalogueOf(context);
    return [l10n](double value) -> std::optional<QString> { return l10n->pdfValuePt(int(std::lround(value))); };
}

} // namespace orvel::sliderValues
