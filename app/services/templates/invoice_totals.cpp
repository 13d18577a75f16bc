/*
 * Works in integer cents throughout and touches floating point in two places: reading typed text
 * and computing the tax. of adds the rows up first and takes tax once from that sum, and total and
 * format then work from the stored cents. nextInvoiceNumber stands apart and handles the number
 * purely as text.
 */
#include "services/templates/invoice_totals.h"

#include <QRegularExpression>

#include <cmath>
#include <limits>

namespace orvel {

namespace {

constexpr qint64 kMaxCents = std::numeric_limits<qint64>::max();
constexpr qint64 kMinCents = std::numeric_limits<qint64>::min();

qint64 saturatedAdd(qint64 a, qint64 b)
{
    qint64 sum = 0;
    if (__builtin_add_overflow(a, b, &sum)) {
        // Two addends overflow only when they share a sign, so the sign of b alone tells which end
        // was passed.
        return b > 0 ? kMaxCents : kMinCents;
    }
    return sum;
}

// Rounded half away from zero and saturated; long double keeps every cent of
// a 64-bit amount exact.
qint64 roundedCents(long double value)
{
    const long double rounded = std::round(value);
    // Written as a negated comparison so that NaN also ends here instead of reaching the integer
    // cast, which is undefined outside the range.
    if (!(rounded < 9223372036854775807.0L)) {
        return kMaxCents;
    }
    if (!(rounded > -9223372036854775808.0L)) {
        return kMinCents;
    }
    return qint64(rounded);
}

} // namespace

double parseAmount(const QString& text, double fallback, double limit)
{
    QString cleaned = text.trimmed();
    cleaned.replace(QLatin1Char(','), QLatin1Char('.'));
    static const QRegularExpression decimal(QStringLiteral("^[+-]?(\\d+\\.?\\d*|\\.\\d+)([eE][+-]?\\d+)?$"));
    if (!decimal.match(cleaned).hasMatch()) {
        return fallback;
    }
    bool ok = false;
    const double value = cleaned.toDouble(&ok);
    // An exponent beyond a double reads as infinite, which finiteOr refuses.
    return finiteOr(ok ? std::optional<double>(value) : std::nullopt, fallback, limit);
}

InvoiceTotals InvoiceTotals::of(const QList<TemplateLineItem>& items, double taxPercent)
{
    InvoiceTotals totals;
    for (const TemplateLineItem& item : items) {
        totals.subtotal = saturatedAdd(totals.subtotal, item.amountCents());
    }
    const double rate = finiteOr(taxPercent, 0, 1000);
    // Rounded once on the subtotal, not per row: 1050 cents at 8.25 % is 86.625, stored as 87.
    totals.tax = roundedCents(static_cast<long double>(totals.subtotal) * rate / 100);
    return totals;
}

qint64 InvoiceTotals::total() const { return saturatedAdd(subtotal, tax); }

QString InvoiceTotals::format(qint64 cents)
{
    // The magnitude as unsigned, so the most negative amount has one too.
    const quint64 magnitude = cents < 0 ? quint64(0) - quint64(cents) : quint64(cents);
    const QString units = QString::number(magnitude / 100);
    QString grouped;
    for (qsizetype i = 0; i < units.size(); ++i) {
        // A comma goes in where a multiple of three digits remains: 1234567 gets one before the 2
        // and one before the 5.
        if (i > 0 && (units.size() - i) % 3 == 0) {
            grouped.append(QLatin1Char(','));
        }
        grouped.append(units.at(i));
    }
    return (cents < 0 ? QStringLiteral("-") : QString()) + grouped + QLatin1Char('.') +
           QStringLiteral("%1").arg(magnitude % 100, 2, 10, QLatin1Char('0'));
}

QString nextInvoiceNumber(const QString& number)
{
    const QString trimmed = number.trimmed();
    // The tail may hold no digit, which forces the middle group onto the last run: "2024-07/A"
    // splits into "2024-", "07" and "/A".
    static const QRegularExpression pattern(QStringLiteral("^(.*?)(\\d+)(\\D*)$"),
                                            QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch match = pattern.match(trimmed);
    if (!match.hasMatch()) {
        return trimmed;
    }
    QString digits = match.captured(2);
    qsizetype i = digits.size() - 1;
    // Carries by hand on the characters, so leading zeros stay and a run too long for an integer
    // still counts: "0199" becomes "0200".
    for (; i >= 0; --i) {
        if (digits.at(i) == QLatin1Char('9')) {
            digits[i] = QLatin1Char('0');
        } else {
            digits[i] = QChar(digits.at(i).unicode() + 1);
            break;
        }
    }
    // Only nines were found, so the run grows by one digit: "999" becomes "1000".
    if (i < 0) {
        digits.prepend(QLatin1Char('1'));
    }
    return match.captured(1) + digits + match.captured(3);
}

} // namespace orvel
