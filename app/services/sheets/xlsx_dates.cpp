/*
 * Turns typed text into a cell's kind and value, and converts between date serials and the text
 * shown for editing. parseCellInput knows nothing of dates and calls them plain text; a caller
 * that knows the cell has a date format tries inputToSerial next and stores the result through
 * serialText. serialToInput goes the other way and must keep the same day numbering as
 * inputToSerial, or a date would shift when its own text is typed back. The functions share no
 * state beyond regular expressions kept per thread.
 */
#include "services/sheets/xlsx_dates.h"

#include "services/office/sheet_number_format.h"

#include <QDate>
#include <QRegularExpression>

#include <charconv>
#include <cmath>
#include <system_error>

namespace orvel {

namespace {

constexpr double secondsPerDay = 86400.0;
constexpr double lastSerial = 2958466.0; // 10000-01-01 in the 1900 system

QString twoDigits(qint64 value)
{
    return QString::number(value).rightJustified(2, QLatin1Char('0'));
}

QString timeText(qint64 seconds)
{
    // Seconds appear only when they are not zero: 25500 gives "07:05" and 25501 gives "07:05:01".
    QString text = twoDigits(seconds / 3600) + QLatin1Char(':') + twoDigits(seconds / 60 % 60);
    if (seconds % 60 != 0) {
        text += QLatin1Char(':') + twoDigits(seconds % 60);
    }
    return text;
}

QString dateText(const QDate& date)
{
    return QString::number(date.year()).rightJustified(4, QLatin1Char('0')) + QLatin1Char('-') + twoDigits(date.month())
           + QLatin1Char('-') + twoDigits(date.day());
}

// Seconds of a time of day, none when a field is out of range.
std::optional<int> secondsOf(const QString& hours, const QString& minutes, const QString& seconds)
{
    // The callers' patterns admit one or two digits a field, so toInt cannot fail here. "24:00" is
    // refused, as the last hour is 23.
    const int h = hours.toInt();
    const int m = minutes.toInt();
    const int s = seconds.isEmpty() ? 0 : seconds.toInt();
    if (h > 23 || m > 59 || s > 59) {
        return std::nullopt;
    }
    return h * 3600 + m * 60 + s;
}

// Parses a text of the input number pattern (point as decimal separator).
// An overflow gives infinity and an underflow zero, as a script engine does.
double readDouble(const QString& text)
{
    QByteArray latin = text.toLatin1();
    bool negative = false;
    // std::from_chars accepts no leading plus, so the sign is taken off first and put back on the
    // result.
    if (latin.startsWith('+') || latin.startsWith('-')) {
        negative = latin.front() == '-';
        latin.remove(0, 1);
    }
    double value = 0;
    const auto [end, error] = std::from_chars(latin.constData(), latin.constData() + latin.size(), value);
    if (error == std::errc::result_out_of_range) {
        // The error does not tell overflow from underflow, so the exponent's sign decides: "1e400"
        // becomes infinity and "1e-400" zero.
        const qsizetype e = latin.indexOf('e') >= 0 ? latin.indexOf('e') : latin.indexOf('E');
        const bool tiny = e >= 0 && latin.size() > e + 1 && latin.at(e + 1) == '-';
        value = tiny ? 0.0 : HUGE_VAL;
    } else if (error != std::errc() || end != latin.constData() + latin.size()) {
        return std::nan("");
    }
    return negative ? -value : value;
}

} // namespace

std::optional<XDateKind> dateKindOf(const SheetNumberFormat& format)
{
    if (!format.isDate()) {
        return std::nullopt;
    }
    if (format.hasDatePart()) {
        return format.hasTimePart() ? XDateKind::dateTime : XDateKind::date;
    }
    // A date format that shows neither a date part nor a time part is treated as a date.
    return format.hasTimePart() ? XDateKind::time : XDateKind::date;
}

QString shortestNumberText(double value)
{
    if (std::isnan(value)) {
        return QStringLiteral("NaN");
    }
    if (std::isinf(value)) {
        return value > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity");
    }
    if (value == 0) {
        return QStringLiteral("0.0");
    }
    char buffer[64];
    // Without a precision, to_chars writes the fewest digits that read back as the same double.
    // 1234.5 gives "1.2345e+03", so digits is "12345", exponent 3 and point 4, and the last branch
    // below yields "1234.5".
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value), std::chars_format::scientific);
    const QByteArray scientific(buffer, qsizetype(result.ptr - buffer));
    const qsizetype e = scientific.indexOf('e');
    QByteArray digits = scientific.left(e);
    digits.replace(".", "");
    const int exponent = scientific.mid(e + 1).toInt();
    // value = 0.digits × 10^(exponent + 1)
    const int point = exponent + 1;
    const int count = int(digits.size());
    QByteArray text;
    // 1e21 becomes "1e+21" and 0.00000015 becomes "1.5e-7", without the zero padding that to_chars
    // gives the exponent.
    if (exponent < -6 || exponent >= 21) {
        text = digits.left(1);
        if (count > 1) {
            text += '.' + digits.mid(1);
        }
        text += 'e';
        text += exponent < 0 ? '-' : '+';
        text += QByteArray::number(std::abs(exponent));
    } else if (point <= 0) {
        // For 0.0015 the point is -2, so two zeros go between "0." and "15".
        text = "0." + QByteArray(-point, '0') + digits;
    } else if (point >= count) {
        // For 1500 the digits are "15" and the point is 4, so two zeros are added before ".0".
        text = digits + QByteArray(point - count, '0') + ".0";
    } else {
        text = digits.left(point) + '.' + digits.mid(point);
    }
    return (value < 0 ? QStringLiteral("-") : QString()) + QString::fromLatin1(text);
}

CellInput parseCellInput(const QString& text)
{
    thread_local const QRegularExpression number(QStringLiteral("^[+-]?(\\d+([.,]\\d*)?|[.,]\\d+)([eE][+-]?\\d+)?$"));
    // Text such as "007" stays text, because a number would lose its zeros; "0.5" does not match
    // and remains a number.
    thread_local const QRegularExpression leadingZero(QStringLiteral("^[+-]?0\\d"));
    if (text.isEmpty()) {
        return {};
    }
    // As every spreadsheet reads it: "=B1*2" is a formula, not a text.
    if (text.size() > 1 && text.startsWith(QLatin1Char('=')) && !text.mid(1).trimmed().isEmpty()) {
        return {QStringLiteral("f"), text.mid(1)};
    }
    const QString trimmed = text.trimmed();
    const QString upper = trimmed.toUpper();
    if (upper == QLatin1String("TRUE")) {
        return {QStringLiteral("b"), QStringLiteral("1")};
    }
    if (upper == QLatin1String("FALSE")) {
        return {QStringLiteral("b"), QStringLiteral("0")};
    }
    if (number.match(trimmed).hasMatch()) {
        QString pointed = trimmed;
        // The number pattern allows a single separator, so replacing one comma is enough: "1,5"
        // reads as 1.5.
        const qsizetype comma = pointed.indexOf(QLatin1Char(','));
        if (comma >= 0) {
            pointed[comma] = QLatin1Char('.');
        }
        QString digitString;
        for (const QChar c : pointed) {
            if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) {
                digitString += c;
            }
        }
        qsizetype firstNonZero = 0;
        while (firstNonZero < digitString.size() && digitString.at(firstNonZero) == QLatin1Char('0')) {
            ++firstNonZero;
        }
        // A double cannot hold every number of 16 or more digits exactly, so such input, a long
        // card number for instance, is kept as text. Leading zeros do not count, but digits of an
        // exponent do.
        const qsizetype digits = digitString.size() - firstNonZero;
        const double value = readDouble(pointed);
        if (std::isfinite(value) && !leadingZero.match(pointed).hasMatch() && digits < 16) {
            // Whole values below 1e15 are stored without a decimal part: "12.0" gives "12" and
            // "1e3" gives "1000". The bound also keeps the cast to qint64 in range.
            if (value == std::floor(value) && (value == 0 || std::fabs(value) < 1e15)) {
                return {QStringLiteral("n"), QString::number(qint64(value))};
            }
            return {QStringLiteral("n"), shortestNumberText(value)};
        }
    }
    // The text goes back untrimmed, so spaces the user typed around it survive.
    return {QStringLiteral("s"), text};
}

std::optional<QString> serialToInput(XDateKind kind, bool date1904, double serial)
{
    if (std::isnan(serial) || serial < 0 || serial >= lastSerial) {
        return std::nullopt;
    }
    qint64 days = qint64(std::floor(serial));
    qint64 seconds = qint64(std::round((serial - double(days)) * secondsPerDay));
    // Rounding to whole seconds can reach a full day: 45000.999999 gives 86400 seconds, which must
    // become midnight of day 45001 and not "24:00".
    if (seconds >= 86400) {
        seconds = 0;
        ++days;
    }
    if (kind == XDateKind::time) {
        if (days != 0) {
            return std::nullopt;
        }
        return timeText(seconds);
    }
    QString date;
    if (date1904) {
        date = dateText(QDate(1904, 1, 1).addDays(days));
    } else if (days == 0) {
        // In the 1900 system day 1 is 1900-01-01, so day 0 has no date to show.
        return std::nullopt;
    } else if (days < 60) {
        // The 1900 system counts a 29 February 1900 that never existed. Day 59 is 1900-02-28
        // counted from 1899-12-31, day 60 is the extra day, which QDate cannot represent, and day
        // 61 is 1900-03-01 counted from 1899-12-30.
        date = dateText(QDate(1899, 12, 31).addDays(days));
    } else if (days == 60) {
        date = QStringLiteral("1900-02-29");
    } else {
        date = dateText(QDate(1899, 12, 30).addDays(days));
    }
    // A time of day hidden by a date-only format is still shown for editing, so the user sees that
    // the cell holds one.
    if (kind == XDateKind::date && seconds == 0) {
        return date;
    }
    return date + QLatin1Char(' ') + timeText(seconds);
}

std::optional<double> inputToSerial(const QString& text, bool date1904)
{
    thread_local const QRegularExpression timeOnly(QStringLiteral("^(\\d{1,2}):(\\d{2})(?::(\\d{2}))?$"));
    thread_local const QRegularExpression dateAndTime(
        QStringLiteral("^(\\d{4})-(\\d{1,2})-(\\d{1,2})(?:[ T](\\d{1,2}):(\\d{2})(?::(\\d{2}))?)?$"));
    const QString trimmed = text.trimmed();
    if (const auto match = timeOnly.match(trimmed); match.hasMatch()) {
        const auto seconds = secondsOf(match.captured(1), match.captured(2), match.captured(3));
        if (!seconds) {
            return std::nullopt;
        }
        // "18:00" is 64800 seconds and gives 0.75.
        return *seconds / secondsPerDay;
    }
    const auto match = dateAndTime.match(trimmed);
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    int seconds = 0;
    if (match.hasCaptured(4)) {
        const auto timeSeconds = secondsOf(match.captured(4), match.captured(5), match.captured(6));
        if (!timeSeconds) {
            return std::nullopt;
        }
        seconds = *timeSeconds;
    }
    const int year = match.captured(1).toInt();
    const int month = match.captured(2).toInt();
    const int day = match.captured(3).toInt();
    if (month < 1 || month > 12 || day < 1 || day > 31) {
        return std::nullopt;
    }
    qint64 days = 0;
    if (date1904) {
        const QDate date(year, month, day);
        if (year < 1904 || !date.isValid()) {
            return std::nullopt;
        }
        days = QDate(1904, 1, 1).daysTo(date);
    } else if (year == 1900 && month == 2 && day == 29) {
        // This must come before the QDate check, which would refuse the day as invalid.
        days = 60;
    } else {
        const QDate date(year, month, day);
        if (year < 1900 || !date.isValid()) {
            return std::nullopt;
        }
        // Mirrors the two base dates of serialToInput: 1900-02-28 gives 59, 1900-03-01 gives 61
        // and 2024-02-05 gives 45327.
        days = date < QDate(1900, 3, 1) ? QDate(1899, 12, 31).daysTo(date) : QDate(1899, 12, 30).daysTo(date);
    }
    const double serial = double(days) + seconds / secondsPerDay;
    if (serial < 0 || (!date1904 && days <= 0)) {
        return std::nullopt;
    }
    return serial;
}

QString serialText(double serial)
{
    if (std::isfinite(serial) && serial == std::floor(serial)) {
        // Fixed notation without decimals avoids the ".0" that shortestNumberText puts on whole
        // values.
        return QString::number(serial, 'f', 0);
    }
    return shortestNumberText(serial);
}

} // namespace orvel
