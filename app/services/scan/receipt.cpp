/*
 * Turns the recognised lines of a receipt into merchant, date, currency, items, tax and total, and
 * writes a receipt back out as text. Lines are first merged into printed rows; one pass then files
 * each row as date, tax, total or item, and a second picks the merchant by row height. Rows and
 * typed item lines go through the same item reader, which gets its prices from parseAmount. The
 * order of the tests matters, since one row can match several patterns. The only shared state is a
 * set of regular expressions, built on first use and constant afterwards.
 */
#include "services/scan/receipt.h"

#include "services/scan/scan_parse.h"

#include <QDate>

#include <algorithm>
#include <cmath>

namespace orvel {

using scan_parse::clean;
using scan_parse::count;
using scan_parse::ecmaRegex;

namespace {

struct ReceiptPatterns {
    QRegularExpression symbol = ecmaRegex(QString::fromUtf8("[$€£¥₹]"));
    QRegularExpression isoDate = ecmaRegex(QStringLiteral("\\b(\\d{4})[-/.](\\d{1,2})[-/.](\\d{1,2})\\b"));
    QRegularExpression numericDate = ecmaRegex(QStringLiteral("\\b(\\d{1,2})[-/.](\\d{1,2})[-/.](\\d{4}|\\d{2})\\b"));
    // The letters after the three-letter stem let "3rd Mar. 2024" and "12 September 2024" both
    // match; receiptMonthOf then looks at the stem alone.
    QRegularExpression dayMonthName = ecmaRegex(
        QStringLiteral("\\b(\\d{1,2})(?:st|nd|rd|th)?[\\s.\\-]+(jan|feb|mar|apr|may|jun|jul|aug|sep|oct|nov|dec)[a-z]*\\.?,?"
                       "[\\s.\\-]+(\\d{4}|\\d{2})\\b"),
        true);
    QRegularExpression monthNameDay = ecmaRegex(
        QStringLiteral("\\b(jan|feb|mar|apr|may|jun|jul|aug|sep|oct|nov|dec)[a-z]*\\.?\\s+(\\d{1,2})(?:st|nd|rd|th)?,?\\s+"
                       "(\\d{4})\\b"),
        true);
    QRegularExpression subtotal = ecmaRegex(
        QStringLiteral("sub\\s?-?\\s?total|zwischensumme|sous-total|sotto\\s?totale|subtotaal"), true);
    QRegularExpression percent = ecmaRegex(QStringLiteral("\\d+(?:[.,]\\d+)?\\s*%"));
    // The lookbehind stops a match from starting inside a number and the lookahead from ending
    // inside one, so "1.234" gives no amount rather than 1.23.
    QRegularExpression amountAnywhere =
        ecmaRegex(QString::fromUtf8("(?<![\\d.,])[-−(]?\\s?[$€£¥₹]?\\s?\\d[\\d.,]*[.,]\\d{2}\\)?-?(?!\\d)"));
    // The word boundaries keep "Taxi 12.00" from counting as a tax row.
    QRegularExpression tax = ecmaRegex(
        QStringLiteral("\\b(?:tax|vat|gst|hst|pst|mwst|ust|iva|tva|btw|moms|impuesto|steuer)\\b"), true);
    QRegularExpression total = ecmaRegex(
        QStringLiteral("\\b(?:total|totale|totaal|gesamt|gesamtbetrag|summe|importe|montant|amount due|balance due|"
                       "to pay|zu zahlen|a pagar)\\b"),
        true);
    // Must span the whole row, with the currency symbol allowed on either side; parseReceipt uses
    // it to accept an amount printed below its total label.
    QRegularExpression pureAmount =
        ecmaRegex(QString::fromUtf8("^\\s*[-\u2212(]?\\s?[$€£¥₹]?\\s?\\d[\\d.,]*[.,]\\d{2}\\)?\\s?[$€£¥₹]?\\s*$"));
    QRegularExpression skip = ecmaRegex(
        QStringLiteral("\\b(?:visa|mastercard|maestro|amex|debit|credit card|cash|change|tendered|paid|payment|rounding|"
                       "tel|phone|fax|www|http|iban|auth|approval|terminal)\\b"),
        true);
    // Anchored to the end of the text, so a trailing currency or tax letter has to be removed
    // before this can match.
    QRegularExpression amountTail =
        ecmaRegex(QString::fromUtf8("(?<![\\d.,])([-−(]?\\s?[$€£¥₹]?\\s?\\d[\\d.,]*[.,]\\d{2}\\)?-?)$"));
    QRegularExpression merchantStop = ecmaRegex(QStringLiteral("receipt|invoice|thank|welcome|@|www\\."), true);
    // There is no word boundary in front, so a code glued to the number, as in "12.50EUR", is
    // still found.
    QRegularExpression currencyWords = ecmaRegex(
        QString::fromUtf8("(?:EUR|USD|GBP|CHF|CAD|AUD|JPY|SEK|NOK|DKK|PLN|CZK|TRY|RON|INR|Kč|zł|kr|lei)\\b"), true);
    QRegularExpression amountShape = ecmaRegex(QStringLiteral("^\\d[\\d.,]*$|^[.,]\\d+$"));
    // The digit required before the space keeps names such as "Vitamin C" whole, while "5.00 A"
    // loses its letter.
    QRegularExpression taxClass = ecmaRegex(QStringLiteral("(?<=\\d)\\s+[A-Z]$"));
    QRegularExpression trailingCurrency = ecmaRegex(QString::fromUtf8("\\s*(?:[$€£¥₹]|EUR|USD|GBP|CHF)$"));
    // The space required after the x keeps "3XL shirt" from being read as a quantity of 3.
    QRegularExpression leadingQuantity = ecmaRegex(QString::fromUtf8("^(\\d{1,3})\\s*[xX×]\\s+"));
    QRegularExpression trailingQuantity = ecmaRegex(QString::fromUtf8("\\s[xX×]\\s?(\\d{1,3})$"));
    QRegularExpression trailingSeparators = ecmaRegex(QStringLiteral("[\\s:.\\-]+$"));
};

// A function-local static: the expressions are compiled once, on the first call, and C++
// guarantees that this initialisation is thread-safe.
const ReceiptPatterns& receiptPatterns()
{
    static const ReceiptPatterns patterns;
    return patterns;
}

// Gives 1 to 12 from the first three letters, so "September" is 9. An unknown name gives 0, as
// indexOf returns -1, and iso then rejects the date.
int receiptMonthOf(const QString& name)
{
    static const QStringList months = {QStringLiteral("jan"), QStringLiteral("feb"), QStringLiteral("mar"),
                                       QStringLiteral("apr"), QStringLiteral("may"), QStringLiteral("jun"),
                                       QStringLiteral("jul"), QStringLiteral("aug"), QStringLiteral("sep"),
                                       QStringLiteral("oct"), QStringLiteral("nov"), QStringLiteral("dec")};
    return int(months.indexOf(name.left(3).toLower())) + 1;
}

struct VisualRowPart {
    double left = 0;
    double right = 0;
    QString text;
};

// One printed row being assembled. The top stays that of the first line in it, while the height
// grows to that of the tallest line joined.
struct VisualRow {
    double top = 0;
    double height = 0;
    QList<VisualRowPart> parts;
};

// Merges lines that stand side by side, such as an item name and its price, into one text per
// printed row, paired with the row's height. Only the latest row is a candidate for joining, which
// is why the lines must first be sorted by top.
QList<std::pair<QString, double>> receiptRowsWithHeight(const QList<OcrLine>& lines)
{
    QList<OcrLine> sorted = lines;
    std::stable_sort(sorted.begin(), sorted.end(), [](const OcrLine& a, const OcrLine& b) { return a.top < b.top; });
    QList<VisualRow> rows;
    for (const OcrLine& line : sorted) {
        const QString text = clean(line.text);
        if (text.isEmpty()) {
            continue;
        }
        if (!rows.isEmpty()) {
            VisualRow& last = rows.last();
            // Joins when the vertical centres differ by less than half the greater height. With
            // heights of 20, tops 100 and 104 share a row (4 < 10), while 100 and 112 do not (12).
            // A line without a height always starts its own row.
            if (line.height > 0 && last.height > 0
                && std::abs((line.top + line.height / 2) - (last.top + last.height / 2))
                       < 0.5 * std::max(last.height, line.height)) {
                // Two texts are never printed in one place: a line within
                // another's span is a speck the recogniser read over it.
                const VisualRowPart part{line.left, line.left + line.width, text};
                const auto within = [](const VisualRowPart& inner, const VisualRowPart& outer) {
                    return inner.left >= outer.left && inner.right <= outer.right;
                };
                const bool covered = std::any_of(last.parts.begin(), last.parts.end(),
                                                 [&](const VisualRowPart& p) { return within(part, p); });
                if (!covered) {
                    // The reverse case: the new line spans parts already held, so those give way
                    // to it. With equal spans the earlier part stays, because the covered test
                    // comes first.
                    last.parts.removeIf([&](const VisualRowPart& p) { return within(p, part); });
                    last.parts.append(part);
                }
                last.height = std::max(last.height, line.height);
                continue;
            }
        }
        rows.append(VisualRow{line.top, line.height, {{line.left, line.left + line.width, text}}});
    }
    QList<std::pair<QString, double>> out;
    for (VisualRow& row : rows) {
        // Parts arrived in order of top, which can put a price before its name when the photo is
        // slightly tilted; sorting by left edge restores the reading order.
        std::stable_sort(row.parts.begin(), row.parts.end(),
                         [](const VisualRowPart& a, const VisualRowPart& b) { return a.left < b.left; });
        QStringList texts;
        for (const VisualRowPart& part : row.parts) {
            texts.append(part.text);
        }
        out.append({texts.join(QLatin1Char(' ')), row.height});
    }
    return out;
}

// Goes through two-decimal text to drop the binary residue of a sum: 0.1 + 0.2 is held as
// 0.30000000000000004 and comes back as 0.3.
double receiptRoundedToCents(double value)
{
    return QString::number(value, 'f', 2).toDouble();
}

} // namespace

namespace receipt_parse {

// Gives a zero-padded year-month-day text, or nothing for a year outside 1990 to 2100 or a day the
// calendar lacks, such as 31 February. Callers rely on the empty result to try another reading.
std::optional<QString> iso(int year, int month, int day)
{
    if (year < 1990 || year > 2100 || month < 1 || month > 12 || day < 1 || day > 31
        || !QDate::isValid(year, month, day)) {
        return std::nullopt;
    }
    return QStringLiteral("%1-%2-%3")
        .arg(year, 4, 10, QLatin1Char('0'))
        .arg(month, 2, 10, QLatin1Char('0'))
        .arg(day, 2, 10, QLatin1Char('0'));
}

// Peels the row from its end inwards, then reads the quantity. "2 x Coffee 5.00 A" loses the A,
// yields 5.00, then 2, and leaves "Coffee". The price is the amount as printed, not divided by the
// quantity. With keepUnpriced set an item is always returned, even without a price or a name.
std::optional<ReceiptItem> itemFromRow(const QString& text, bool keepUnpriced)
{
    const ReceiptPatterns& p = receiptPatterns();
    QString t = text.trimmed();
    const QRegularExpressionMatch taxClass = p.taxClass.match(t);
    if (taxClass.hasMatch()) {
        t.remove(taxClass.capturedStart(), taxClass.capturedLength());
    }
    const QRegularExpressionMatch currency = p.trailingCurrency.match(t);
    if (currency.hasMatch()) {
        t.remove(currency.capturedStart(), currency.capturedLength());
    }
    std::optional<double> price;
    const QRegularExpressionMatch tail = p.amountTail.match(t);
    if (tail.hasMatch()) {
        price = parseAmount(tail.captured(1));
        // The text is shortened only when the amount parses; otherwise the digits stay part of the
        // name.
        if (price) {
            t = t.left(tail.capturedStart()).trimmed();
        }
    }
    if (!price && !keepUnpriced) {
        return std::nullopt;
    }
    int quantity = 1;
    // Runs after the price is cut off, so that the quantity in "Coffee x2 5.00" has reached the
    // end of the text. A leading quantity takes precedence over a trailing one.
    if (const QRegularExpressionMatch lead = p.leadingQuantity.match(t); lead.hasMatch()) {
        quantity = lead.captured(1).toInt();
        t = t.mid(lead.capturedEnd()).trimmed();
    } else if (const QRegularExpressionMatch trail = p.trailingQuantity.match(t); trail.hasMatch()) {
        quantity = trail.captured(1).toInt();
        t = t.left(trail.capturedStart()).trimmed();
    }
    if (quantity == 0) {
        quantity = 1;
    }
    QString name = t;
    name.remove(p.trailingSeparators);
    name = name.trimmed();
    // Without keepUnpriced, a priced row needs at least two letters in its name, which drops rows
    // made only of numbers.
    if (keepUnpriced || count(scan_parse::letterPattern(), name) >= 2) {
        return ReceiptItem{name, quantity, price};
    }
    return std::nullopt;
}

} // namespace receipt_parse

// Tries the four forms in turn, looking at the first match of each; one that is no valid date
// falls through to the next form. The result is normally year-month-day, but an ambiguous numeric
// date comes back as printed, so callers must not assume one format.
std::optional<QString> findReceiptDate(const QString& text)
{
    using receipt_parse::iso;
    const ReceiptPatterns& p = receiptPatterns();
    if (const auto m = p.isoDate.match(text); m.hasMatch()) {
        if (auto date = iso(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt())) {
            return date;
        }
    }
    if (const auto m = p.numericDate.match(text); m.hasMatch()) {
        const int a = m.captured(1).toInt();
        const int b = m.captured(2).toInt();
        // A two-digit year is placed in 2000 to 2099, so 24 becomes 2024.
        const int y = m.captured(3).toInt() + (m.captured(3).size() == 2 ? 2000 : 0);
        std::optional<QString> date;
        // A number above 12 can only be the day: 25/12/24 and 12/25/24 both give 2024-12-25. If
        // both could be months, as in 03/04/2024, the order is unknown and the printed text is
        // kept, unless they are equal, as in 05/05/2024. Here iso serves only to check the year.
        if (a > 12 && b <= 12) {
            date = iso(y, b, a);
        } else if (b > 12 && a <= 12) {
            date = iso(y, a, b);
        } else if (a <= 12 && b <= 12 && iso(y, a, b)) {
            date = a == b ? iso(y, a, b) : std::optional<QString>(m.captured());
        }
        if (date) {
            return date;
        }
    }
    if (const auto m = p.dayMonthName.match(text); m.hasMatch()) {
        const int y = m.captured(3).toInt() + (m.captured(3).size() == 2 ? 2000 : 0);
        if (auto date = iso(y, receiptMonthOf(m.captured(2)), m.captured(1).toInt())) {
            return date;
        }
    }
    if (const auto m = p.monthNameDay.match(text); m.hasMatch()) {
        if (auto date = iso(m.captured(3).toInt(), receiptMonthOf(m.captured(1)), m.captured(2).toInt())) {
            return date;
        }
    }
    return std::nullopt;
}

// Reads an amount with either decimal mark, taking a minus on either side or enclosing brackets as
// negative. Gives nothing when other characters remain or there are more than 12 digits.
std::optional<double> parseAmount(const QString& text)
{
    const ReceiptPatterns& p = receiptPatterns();
    QString s = clean(text);
    bool negative = false;
    if (s.startsWith(QLatin1Char('(')) && s.endsWith(QLatin1Char(')'))) {
        s = s.mid(1, s.size() - 2);
        negative = true;
    }
    s.remove(p.symbol);
    s.remove(p.currencyWords);
    s = s.trimmed();
    const QChar minus(0x2212);
    if (s.startsWith(QLatin1Char('-')) || s.startsWith(minus)) {
        negative = !negative;
        s = s.mid(1).trimmed();
    } else if (s.endsWith(QLatin1Char('-')) || s.endsWith(minus)) {
        negative = !negative;
        s.chop(1);
        s = s.trimmed();
    }
    // Brackets can come to light only once a symbol or minus in front is gone, as in "$(5.00)", so
    // they are tested a second time.
    if (s.startsWith(QLatin1Char('(')) && s.endsWith(QLatin1Char(')'))) {
        s = s.mid(1, s.size() - 2).trimmed();
        negative = true;
    }
    s.remove(QLatin1Char(' '));
    if (!p.amountShape.match(s).hasMatch() || count(scan_parse::digitPattern(), s) > 12) {
        return std::nullopt;
    }
    const qsizetype separator = std::max(s.lastIndexOf(QLatin1Char('.')), s.lastIndexOf(QLatin1Char(',')));
    if (separator >= 0) {
        const qsizetype after = s.size() - separator - 1;
        if (after == 1 || after == 2) {
            QString whole = s.left(separator);
            whole.remove(QLatin1Char('.'));
            whole.remove(QLatin1Char(','));
            s = (whole.isEmpty() ? QStringLiteral("0") : whole) + QLatin1Char('.') + s.mid(separator + 1);
        } else {
            s.remove(QLatin1Char('.'));
            s.remove(QLatin1Char(','));
        }
    }
    bool ok = false;
    const double value = s.toDouble(&ok);
    if (!ok || !std::isfinite(value)) {
        return std::nullopt;
    }
    return negative ? -value : value;
}

QString formatAmount(double amount)
{
    // Half away from zero at the cent, whatever the binary form of amount.
    return QString::number(std::round(amount * 100) / 100, 'f', 2);
}

// Reads one item from each non-blank line, keeping those without a price. It accepts the item
// lines receiptToText writes: "2 x Coffee  5.00" gives quantity 2, name "Coffee" and price 5.00.
QList<ReceiptItem> parseItemLines(const QString& text)
{
    QList<ReceiptItem> items;
    for (const QString& piece : text.split(QLatin1Char('\n'))) {
        const QString line = clean(piece);
        if (line.isEmpty()) {
            continue;
        }
        if (auto item = receipt_parse::itemFromRow(line, true)) {
            items.append(*item);
        }
    }
    return items;
}

QString receiptToText(const Receipt& receipt, const QString& taxLabel, const QString& totalLabel)
{
    QStringList lines;
    if (!receipt.merchant.isEmpty()) {
        lines.append(receipt.merchant);
    }
    if (!receipt.date.isEmpty()) {
        lines.append(receipt.date);
    }
    for (const ReceiptItem& item : receipt.items) {
        // A quantity of 1 is left unwritten, as it is what itemFromRow assumes when it finds none.
        QString line = item.quantity >= 2 ? QString::number(item.quantity) + QStringLiteral(" x ") : QString();
        line += item.name;
        if (item.price) {
            line += QStringLiteral("  ") + formatAmount(*item.price);
        }
        lines.append(line);
    }
    if (receipt.tax) {
        lines.append(taxLabel + QStringLiteral("  ") + formatAmount(*receipt.tax));
    }
    if (receipt.total) {
        lines.append(totalLabel + QStringLiteral("  ") + formatAmount(*receipt.total));
    }
    return lines.join(QLatin1Char('\n'));
}

// Sorts rows by the first test that fits, then settles total, tax and merchant once all rows are
// known. Fields for which nothing was found are left as Receipt initialises them.
Receipt parseReceipt(const QList<OcrLine>& lines)
{
    const ReceiptPatterns& p = receiptPatterns();
    const QList<std::pair<QString, double>> rows = receiptRowsWithHeight(lines);
    Receipt receipt;
    QList<double> totals;
    std::optional<double> taxSum;
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const QString& t = rows.at(i).first;
        // Comes before the tests that skip rows, so a symbol on a subtotal or payment row still
        // sets the currency.
        if (receipt.currency.isEmpty()) {
            if (const auto m = p.symbol.match(t); m.hasMatch()) {
                receipt.currency = m.captured();
            }
        }
        // A row with a date is used for nothing else, and the first date found is kept.
        if (const auto date = findReceiptDate(t)) {
            if (receipt.date.isEmpty()) {
                receipt.date = *date;
            }
            continue;
        }
        // Must come before the total test, which would otherwise accept the "total" in "Sub
        // total".
        if (p.subtotal.match(t).hasMatch()) {
            continue;
        }
        QString withoutPercent = t;
        // Removes rates so they are not taken for amounts: in "VAT 3.20 19.00%" the last amount
        // would otherwise be 19.00 instead of 3.20.
        withoutPercent.replace(p.percent, QStringLiteral(" "));
        QList<double> amounts;
        for (auto it = p.amountAnywhere.globalMatch(withoutPercent); it.hasNext();) {
            if (const auto value = parseAmount(it.next().captured())) {
                amounts.append(*value);
            }
        }
        // Tested before total, so "Total VAT 3.20" counts as tax. Rows add up, so 1.20 and 0.35 at
        // two rates give 1.55.
        if (p.tax.match(t).hasMatch()) {
            if (!amounts.isEmpty()) {
                taxSum = taxSum.value_or(0) + amounts.last();
            }
        } else if (p.total.match(t).hasMatch()) {
            if (!amounts.isEmpty()) {
                totals.append(amounts.last());
            } else if (i + 1 < rows.size() && p.pureAmount.match(rows.at(i + 1).first).hasMatch()) {
                if (const auto value = parseAmount(rows.at(i + 1).first)) {
                    totals.append(*value);
                }
                // The amount row belongs to the label above it; stepping over it keeps it from
                // being examined again as a row of its own.
                ++i;
            }
        } else if (p.skip.match(t).hasMatch()) {
            continue;
        } else if (auto item = receipt_parse::itemFromRow(t)) {
            receipt.items.append(*item);
        }
    }
    for (const double candidate : totals) {
        // The largest amount by magnitude wins and keeps its sign, so a refund of -12.00 beats
        // 0.00; on a tie the earlier row stays.
        if (!receipt.total || std::abs(candidate) > std::abs(*receipt.total)) {
            receipt.total = candidate;
        }
    }
    if (taxSum) {
        receipt.tax = receiptRoundedToCents(*taxSum);
    }

    // Looks at no more than the first five rows that could be a name, so large print further down
    // cannot take over.
    int candidates = 0;
    double bestHeight = -1;
    for (const auto& [text, height] : rows) {
        if (candidates >= 5) {
            break;
        }
        // Leaves out rows with too few letters, overlong text, dates, payment words, a closing
        // amount, greetings or web addresses, and those with seven or more digits, such as phone
        // numbers. They do not use up one of the five places.
        if (count(scan_parse::letterPattern(), text) < 3 || text.size() > 80 || findReceiptDate(text)
            || p.skip.match(text).hasMatch() || p.amountTail.match(text).hasMatch()
            || p.merchantStop.match(text).hasMatch() || count(scan_parse::digitPattern(), text) >= 7) {
            continue;
        }
        ++candidates;
        // A later line wins only when printed clearly larger: a line in
        // capitals is lower than one with ascenders and descenders.
        if (bestHeight < 0 || height > 1.5 * bestHeight) {
            bestHeight = height;
            receipt.merchant = text;
        }
    }
    return receipt;
}

} // namespace orvel
