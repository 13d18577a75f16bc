#pragma once
// Receipt: merchant, date, currency, items, tax and total read from the
// recognised lines of a photographed receipt (parseReceipt), with the amount
// parser and formatter, the date finder, the item parser for edited text and
// the receipt's plain-text form. Pure functions: no files, no state.
#include "services/ocr/ocr_line.h"

#include <QList>
#include <QString>

#include <optional>

namespace orvel {

struct ReceiptItem {
    QString name;
    int quantity = 1;             // at least 1
    std::optional<double> price;  // the line amount as printed

    friend bool operator==(const ReceiptItem&, const ReceiptItem&) = default;
};

struct Receipt {
    QString merchant;
    QString date;      // ISO, or as printed when day and month are ambiguous
    QString currency;  // the first currency symbol seen
    QList<ReceiptItem> items;
    std::optional<double> tax;
    std::optional<double> total;

    bool looksLikeReceipt() const { return !items.isEmpty() || total.has_value(); }
};

// The texts of the receipt workbook, from the caller's catalogue: the sheet
// name (also the fallback file name) and the labels and headings.
struct ReceiptLabels {
    QString sheet;
    QString merchant;
    QString date;
    QString item;
    QString quantity;
    QString price;
    QString tax;
    QString total;
};

// Never fails; no lines give an empty receipt.
Receipt parseReceipt(const QList<OcrLine>& lines);
std::optional<QString> findReceiptDate(const QString& text);
std::optional<double> parseAmount(const QString& text);
// Fixed point with two decimals; a negative amount keeps its sign.
QString formatAmount(double amount);
// One item per line that is not empty once cleaned; lines without a price
// give items without one.
QList<ReceiptItem> parseItemLines(const QString& text);
QString receiptToText(const Receipt& receipt, const QString& taxLabel, const QString& totalLabel);

namespace receipt_parse {
// Exposed for the tests.
std::optional<ReceiptItem> itemFromRow(const QString& text, bool keepUnpriced = false);
std::optional<QString> iso(int year, int month, int day);
} // namespace receipt_parse

} // namespace orvel
