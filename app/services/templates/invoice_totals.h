#pragma once
// The amount arithmetic of invoices, in whole cents so that totals printed
// equal the sum of the rows printed, and the invoice-number counter. Sums
// saturate at the 64-bit range instead of wrapping.
#include "services/templates/template_document.h"

#include <QList>
#include <QString>

namespace orvel {

// A decimal number typed by the user: "," reads as ".", so "12,5" is 12.5
// and "1,234.5" is not a number; then finiteOr(value, fallback, limit).
double parseAmount(const QString& text, double fallback, double limit = 10'000'000);

struct InvoiceTotals {
    qint64 subtotal = 0; // cents
    qint64 tax = 0;

    // The sum of the items' amounts; tax at taxPercent (clamped to 1000).
    static InvoiceTotals of(const QList<TemplateLineItem>& items, double taxPercent);
    // "-" for a negative amount, units grouped by "," and two decimals:
    // 123456 gives 1,234.56. No currency.
    static QString format(qint64 cents);
    // subtotal + tax, saturated.
    qint64 total() const;
};

// The number after number: its last run of digits counted up, keeping its
// width ("INV-0099" gives "INV-0100"); trimmed; unchanged without digits.
QString nextInvoiceNumber(const QString& number);

} // namespace orvel
