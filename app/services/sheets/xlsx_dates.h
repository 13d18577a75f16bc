#pragma once
// Typed cell input and spreadsheet date serials, both directions. The rules
// do not follow the user's language: a point or a comma as decimal
// separator, no thousands separators, TRUE and FALSE, dates as
// year-month-day and a 24-hour clock.
#include <QString>

#include <optional>

namespace orvel {

class SheetNumberFormat;

// What a date number format shows.
enum class XDateKind { date, time, dateTime };

// none when the format is neither a date nor a time format.
std::optional<XDateKind> dateKindOf(const SheetNumberFormat& format);

// The classification of typed text: kind "n" (value is the number as
// stored), "b" ("1" or "0"), "f" (a formula: "=" and more; value is the text
// after the "="), "s" (the input unchanged) or "" for empty input.
struct CellInput {
    QString kind;
    QString value;
};

CellInput parseCellInput(const QString& text);

// "2024-02-05", "2024-02-05 07:05", "18:00"; none when the serial cannot be
// shown under the kind (negative, too large, a time of a day or more).
std::optional<QString> serialToInput(XDateKind kind, bool date1904, double serial);
// The serial of a typed date, date and time, or time of day.
std::optional<double> inputToSerial(const QString& text, bool date1904);
// Whole serials as their digits, others as the shortest text that reads back.
QString serialText(double serial);

// The shortest text that reads back as the same double, as script engines
// write numbers: exponent notation below 1e-6 and from 1e21 up, and a
// trailing ".0" on whole values (so 1e15 is "1000000000000000.0").
QString shortestNumberText(double value);

} // namespace orvel
