#include "services/office/sheet_number_format.h"

#include "core/checked_number.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace orvel {

namespace {

using Token = SheetNumberFormat::Token;
using Section = SheetNumberFormat::Section;

// Fixed notation with exactly decimals digits after the point, rounded half
// away from zero on the value's decimal form at 15 significant digits, as the
// office suites round: 44.275 is stored just below itself but shows 44.28.
QString toFixed(double magnitude, int decimals)
{
    decimals = std::clamp(decimals, 0, 100);
    QByteArray digits; // the value is 0.digits times ten to the pointAt
    int pointAt = 0;
    if (magnitude != 0) {
        char buffer[40];
        const int written = std::snprintf(buffer, sizeof buffer, "%.14e", magnitude);
        const char* e = std::find(buffer, buffer + written, 'e');
        digits.append(buffer[0]);
        digits.append(buffer + 2, e - buffer - 2);
        pointAt = std::atoi(e + 1) + 1;
        while (digits.endsWith('0')) {
            digits.chop(1);
        }
    }
    const qsizetype keep = qsizetype(pointAt) + decimals;
    if (keep < 0) {
        digits.clear();
        pointAt = -decimals;
    } else if (keep < digits.size()) {
        const bool roundUp = digits[keep] >= '5';
        digits.truncate(keep);
        if (roundUp) {
            qsizetype i = digits.size() - 1;
            for (; i >= 0 && digits[i] == '9'; --i) {
                digits[i] = '0';
            }
            if (i < 0) {
                digits.prepend('1');
                ++pointAt;
            } else {
                digits[i] = char(digits[i] + 1);
            }
        }
    }
    QByteArray integer, fraction;
    if (pointAt > 0) {
        integer = digits.left(pointAt);
        integer.append(QByteArray(std::max<qsizetype>(0, pointAt - integer.size()), '0'));
        fraction = digits.mid(pointAt);
    } else {
        integer = "0";
        fraction = QByteArray(-pointAt, '0') + digits;
    }
    fraction = fraction.left(decimals);
    fraction.append(QByteArray(decimals - fraction.size(), '0'));
    return QString::fromLatin1(decimals == 0 ? integer : integer + '.' + fraction);
}

// The digits without trailing fraction zeros (and without a bare point).
QString trimmedFraction(const char* from, const char* to)
{
    if (std::find(from, to, '.') != to) {
        while (to > from && to[-1] == '0') {
            --to;
        }
        if (to > from && to[-1] == '.') {
            --to;
        }
    }
    return QString::fromLatin1(from, to - from);
}

bool readsAsZero(const QString& text)
{
    for (const QChar c : text) {
        if (c.isDigit() && c != QLatin1Char('0')) {
            return false;
        }
    }
    return true;
}

QList<QString> splitSections(const QString& code)
{
    QList<QString> sections;
    QString current;
    bool quotes = false;
    bool brackets = false;
    for (qsizetype i = 0; i < code.size(); ++i) {
        const QChar c = code[i];
        if (c == QLatin1Char('\\') && i + 1 < code.size()) {
            current += c;
            current += code[++i];
        } else if (c == QLatin1Char('"')) {
            quotes = !quotes;
            current += c;
        } else if (!quotes && c == QLatin1Char('[')) {
            brackets = true;
            current += c;
        } else if (!quotes && c == QLatin1Char(']')) {
            brackets = false;
            current += c;
        } else if (!quotes && !brackets && c == QLatin1Char(';')) {
            sections.append(current);
            current.clear();
        } else {
            current += c;
        }
    }
    sections.append(current);
    return sections;
}

void appendCodePoints(QList<Token>& tokens, QStringView text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            tokens.append(Token{text.mid(i, 2).toString(), true});
            ++i;
        } else {
            tokens.append(Token{QString(text[i]), true});
        }
    }
}

bool allOf(QStringView text, QChar letter)
{
    if (text.isEmpty()) {
        return false;
    }
    for (const QChar c : text) {
        if (c != letter) {
            return false;
        }
    }
    return true;
}

Section parseSection(const QString& text)
{
    Section section;
    QList<Token>& tokens = section.tokens;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == QLatin1Char('"')) {
            qsizetype end = text.indexOf(QLatin1Char('"'), i + 1);
            if (end < 0) {
                end = text.size();
            }
            appendCodePoints(tokens, QStringView(text).mid(i + 1, end - i - 1));
            i = end;
        } else if (c == QLatin1Char('\\') && i + 1 < text.size()) {
            tokens.append(Token{QString(text[++i]), true});
        } else if (c == QLatin1Char('_') && i + 1 < text.size()) {
            ++i;
            tokens.append(Token{QStringLiteral(" "), true});
        } else if (c == QLatin1Char('*') && i + 1 < text.size()) {
            ++i;
        } else if (c == QLatin1Char('[')) {
            qsizetype end = text.indexOf(QLatin1Char(']'), i + 1);
            if (end < 0) {
                end = text.size();
            }
            const QString inner = text.mid(i + 1, end - i - 1).toLower();
            if (allOf(inner, QLatin1Char('h')) || allOf(inner, QLatin1Char('m')) || allOf(inner, QLatin1Char('s'))) {
                tokens.append(Token{QLatin1Char('[') + inner + QLatin1Char(']'), false});
            } else if (inner.startsWith(QLatin1Char('$'))) {
                const QString original = text.mid(i + 2, end - i - 2);
                const qsizetype dash = original.indexOf(QLatin1Char('-'));
                appendCodePoints(tokens, dash < 0 ? QStringView(original) : QStringView(original).left(dash));
            }
            i = end;
        } else {
            tokens.append(Token{QString(c), false});
        }
    }
    QString codes;
    bool elapsed = false;
    for (const auto& token : tokens) {
        if (token.literal) {
            continue;
        }
        if (token.text.startsWith(QLatin1Char('['))) {
            elapsed = true;
        } else {
            codes += token.text.toLower();
        }
    }
    QString dateCodes = codes;
    dateCodes.remove(QLatin1String("general"));
    auto hasAny = [](const QString& s, const char* letters) {
        for (const char* p = letters; *p; ++p) {
            if (s.contains(QLatin1Char(*p))) {
                return true;
            }
        }
        return false;
    };
    section.dateSection = elapsed || hasAny(dateCodes, "ymdhs");
    section.textSection = !section.dateSection && codes.contains(QLatin1Char('@')) && !hasAny(codes, "0#?");
    section.showsDate = section.dateSection && hasAny(codes, "yd");
    section.showsTime = section.dateSection && (elapsed || hasAny(codes, "hs"));
    return section;
}

bool isDigitCode(const Token& token)
{
    return !token.literal
        && (token.text == QLatin1String("0") || token.text == QLatin1String("#") || token.text == QLatin1String("?"));
}

bool isFractionDigit(const Token& token)
{
    return isDigitCode(token) || (!token.literal && token.text.size() == 1 && token.text[0].isDigit());
}

// A whole number's digits: all of them while an integer holds it, else
// fifteen significant ones, as "0" writes a large value.
QString integerText(double whole)
{
    if (const std::optional<qint64> exact = integerIfExact<qint64>(whole)) {
        return QString::number(*exact);
    }
    return toFixed(whole, 0);
}

// A fraction code ("# ?/?", "?/?", "# ??/100"): the whole part when the
// code has one, then the nearest fraction whose denominator has at most as
// many digits as the code gives it (or is the one written).
QString formatFraction(const QList<Token>& tokens, qsizetype first, qsizetype slash, double value, bool minus)
{
    qsizetype numeratorStart = slash;
    while (numeratorStart > first && isDigitCode(tokens[numeratorStart - 1])) {
        --numeratorStart;
    }
    qsizetype denominatorEnd = slash + 1;
    while (denominatorEnd < tokens.size() && isFractionDigit(tokens[denominatorEnd])) {
        ++denominatorEnd;
    }
    QString prefix, integerCodes, between;
    qsizetype i = 0;
    for (; i < first; ++i) {
        prefix += tokens[i].text;
    }
    const bool hasWhole = numeratorStart > first;
    for (; hasWhole && i < numeratorStart && isDigitCode(tokens[i]); ++i) {
        integerCodes += tokens[i].text;
    }
    for (; i < numeratorStart; ++i) {
        between += tokens[i].text;
    }
    const qsizetype numeratorWidth = slash - numeratorStart;
    QString denominatorCodes;
    for (qsizetype j = slash + 1; j < denominatorEnd; ++j) {
        denominatorCodes += tokens[j].text;
    }
    QString suffix;
    for (qsizetype j = denominatorEnd; j < tokens.size(); ++j) {
        suffix += tokens[j].text;
    }
    const double magnitude = std::fabs(value);
    if (!std::isfinite(magnitude)) {
        return std::isnan(magnitude) ? QStringLiteral("#NUM!") : QStringLiteral("#DIV/0!");
    }
    double whole = hasWhole ? std::floor(magnitude) : 0;
    const double part = magnitude - whole;
    bool fixed = false;
    const qint64 written = denominatorCodes.toLongLong(&fixed);
    // The numerator stays a double: a cell may hold 1e300, which no integer
    // holds, and a double that large has no fraction to look for.
    double numerator = 0;
    qint64 denominator = 1;
    if (fixed && written > 0) {
        denominator = written;
        numerator = std::round(part * double(written));
        if (!std::isfinite(numerator)) {
            return QStringLiteral("#NUM!");
        }
    } else if (part == std::floor(part)) {
        numerator = part;
    } else {
        const qint64 largest = qint64(std::pow(10.0, double(std::clamp<qsizetype>(denominatorCodes.size(), 1, 5)))) - 1;
        double best = 2;
        for (qint64 d = 1; d <= largest; ++d) {
            const double n = std::round(part * double(d));
            const double error = std::fabs(part - n / double(d));
            if (error < best - 1e-12) {
                best = error;
                numerator = n;
                denominator = d;
            }
        }
    }
    if (hasWhole && numerator == double(denominator) && !fixed) {
        whole += 1;
        numerator = 0;
    }
    QString wholeText;
    if (hasWhole && (whole != 0 || integerCodes.contains(QLatin1Char('0')) || numerator == 0)) {
        wholeText = integerText(whole);
    }
    QString fraction;
    if (numerator == 0 && hasWhole) {
        // A whole number keeps the fraction's width in spaces, as a column of
        // mixed numbers stays aligned.
        fraction = QString(numeratorWidth + 1 + denominatorCodes.size(), QLatin1Char(' '));
    } else {
        QString top = integerText(numerator);
        while (top.size() < numeratorWidth) {
            top.prepend(QLatin1Char(' '));
        }
        QString bottom = QString::number(denominator);
        while (!fixed && bottom.size() < denominatorCodes.size()) {
            bottom.append(QLatin1Char(' '));
        }
        fraction = top + QLatin1Char('/') + bottom;
    }
    const bool sign = minus && (whole != 0 || numerator != 0) && !prefix.contains(QLatin1Char('-'))
        && !prefix.contains(QLatin1Char('('));
    return (sign ? QStringLiteral("-") : QString()) + prefix + wholeText + (hasWhole ? between : QString()) + fraction + suffix;
}

QString formatNumber(const Section& section, double value, bool minus)
{
    const auto& tokens = section.tokens;
    qsizetype first = -1;
    for (qsizetype i = 0; i < tokens.size(); ++i) {
        if (isDigitCode(tokens[i])) {
            first = i;
            break;
        }
    }
    if (first < 0) {
        // "General" may stand inside a code among colours, locale and numeral
        // modifiers or literal text ("[Red]General", "[DBNum1][$-804]General",
        // "\"x\"General"); it shows the value's magnitude as General, signed
        // as a number placeholder would be: one minus before the prefix.
        QString prefix;
        QString number;
        QString suffix;
        bool found = false;
        for (qsizetype i = 0; i < tokens.size(); ++i) {
            if (!tokens[i].literal && i + 7 <= tokens.size()) {
                QString word;
                for (qsizetype j = i; j < i + 7 && !tokens[j].literal; ++j) {
                    word += tokens[j].text;
                }
                if (word.compare(QLatin1String("general"), Qt::CaseInsensitive) == 0) {
                    (found ? suffix : number) += formatGeneral(std::fabs(value));
                    found = true;
                    i += 6;
                    continue;
                }
            }
            (found ? suffix : prefix) += tokens[i].text;
        }
        const bool sign = found && minus && std::isfinite(value) && !readsAsZero(number)
            && !prefix.contains(QLatin1Char('-')) && !prefix.contains(QLatin1Char('('));
        return (sign ? QStringLiteral("-") : QString()) + prefix + number + suffix;
    }
    for (qsizetype i = first; i < tokens.size(); ++i) {
        if (!tokens[i].literal && tokens[i].text == QLatin1String("/")) {
            return formatFraction(tokens, first, i, value, minus);
        }
    }
    QString pattern;
    qsizetype after = first;
    while (after < tokens.size() && !tokens[after].literal
           && QStringLiteral("0#?,.").contains(tokens[after].text) && tokens[after].text.size() == 1) {
        pattern += tokens[after].text;
        ++after;
    }
    QString prefix;
    for (qsizetype i = 0; i < first; ++i) {
        prefix += tokens[i].text;
    }
    QList<Token> rest = tokens.mid(after);
    int exponentDigits = 0;
    bool scientific = false;
    if (rest.size() >= 3 && !rest[0].literal
        && (rest[0].text == QLatin1String("E") || rest[0].text == QLatin1String("e"))
        && (rest[1].text == QLatin1String("+") || rest[1].text == QLatin1String("-"))) {
        qsizetype i = 2;
        while (i < rest.size() && !rest[i].literal && rest[i].text == QLatin1String("0")) {
            ++exponentDigits;
            ++i;
        }
        rest = rest.mid(i);
        scientific = exponentDigits > 0;
    }
    QString suffix;
    for (const auto& token : rest) {
        suffix += token.text;
    }
    for (const auto& token : tokens) {
        if (!token.literal && token.text == QLatin1String("%")) {
            value *= 100;
        }
    }
    const qsizetype point = pattern.indexOf(QLatin1Char('.'));
    QString integerPattern = point < 0 ? pattern : pattern.left(point);
    const QString fractionPattern = point < 0 ? QString() : pattern.mid(point + 1);
    const bool grouping = integerPattern.contains(QLatin1Char(','));
    for (qsizetype i = integerPattern.size() - 1; i >= 0 && integerPattern[i] == QLatin1Char(','); --i) {
        value /= 1000;
    }
    const int minInteger = int(integerPattern.count(QLatin1Char('0')));
    const int decimals = int(fractionPattern.size() - fractionPattern.count(QLatin1Char(',')));
    const int minFraction = int(fractionPattern.count(QLatin1Char('0')));

    QString number;
    const double magnitude = std::fabs(value);
    if (!std::isfinite(magnitude)) {
        number = std::isnan(magnitude) ? QStringLiteral("#NUM!") : QStringLiteral("#DIV/0!");
        minus = false;
    } else if (!scientific) {
        QString text = toFixed(magnitude, decimals);
        if (text.contains(QLatin1Char('.'))) {
            while (text.endsWith(QLatin1Char('0')) && text.size() - text.indexOf(QLatin1Char('.')) - 1 > minFraction) {
                text.chop(1);
            }
            if (text.endsWith(QLatin1Char('.'))) {
                text.chop(1);
            }
        }
        const qsizetype dot = text.indexOf(QLatin1Char('.'));
        QString integer = dot < 0 ? text : text.left(dot);
        const QString fraction = dot < 0 ? QString() : text.mid(dot);
        if (integer == QLatin1String("0") && minInteger == 0 && !fraction.isEmpty()) {
            integer.clear();
        }
        while (integer.size() < minInteger) {
            integer.prepend(QLatin1Char('0'));
        }
        if (grouping) {
            for (qsizetype i = integer.size() - 3; i > 0; i -= 3) {
                integer.insert(i, QLatin1Char(','));
            }
        }
        number = integer + fraction;
        if (minus && readsAsZero(number)) {
            minus = false;
        }
    } else {
        int exponent = magnitude == 0 ? 0 : int(std::floor(std::log(magnitude) / 2.302585092994046));
        QString mantissa = toFixed(magnitude / std::pow(10.0, exponent), decimals);
        if (mantissa.toDouble() >= 10) {
            ++exponent;
            mantissa = toFixed(magnitude / std::pow(10.0, exponent), decimals);
        }
        QString digits = QString::number(std::abs(exponent));
        while (digits.size() < exponentDigits) {
            digits.prepend(QLatin1Char('0'));
        }
        number = mantissa + QLatin1Char('E') + (exponent < 0 ? QLatin1Char('-') : QLatin1Char('+')) + digits;
    }
    const bool sign = minus && !prefix.contains(QLatin1Char('-')) && !prefix.contains(QLatin1Char('('));
    return (sign ? QStringLiteral("-") : QString()) + prefix + number + suffix;
}

// Days since 1970-01-01 of a proleptic Gregorian date, and back.
qint64 daysFromCivil(qint64 y, unsigned m, unsigned d)
{
    y -= m <= 2;
    const qint64 era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = unsigned(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + qint64(doe) - 719468;
}

void civilFromDays(qint64 z, qint64& y, unsigned& m, unsigned& d)
{
    z += 719468;
    const qint64 era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = unsigned(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    y = qint64(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y += m <= 2;
}

const char* const weekdays[] = {"Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"};
const char* const months[] = {"January", "February", "March", "April", "May", "June",
                              "July", "August", "September", "October", "November", "December"};

QString padded(qint64 value, int width)
{
    QString text = QString::number(value);
    while (text.size() < width) {
        text.prepend(QLatin1Char('0'));
    }
    return text;
}

bool isDateLetter(const Token& token)
{
    if (token.literal || token.text.size() != 1) {
        return false;
    }
    const QChar c = token.text[0].toLower();
    return c == QLatin1Char('y') || c == QLatin1Char('m') || c == QLatin1Char('d') || c == QLatin1Char('h')
        || c == QLatin1Char('s');
}

QString formatDate(const Section& section, double v, bool date1904)
{
    if (v < 0 || std::isnan(v) || v >= 2958466) {
        return formatGeneral(v);
    }
    qint64 day = qint64(std::floor(v));
    qint64 seconds = qint64(std::round((v - double(day)) * 86400));
    if (seconds >= 86400) {
        seconds = 0;
        ++day;
    }
    qint64 year;
    unsigned month, dayOfMonth;
    qint64 epochDays;
    if (date1904) {
        epochDays = daysFromCivil(1904, 1, 1) + day;
        civilFromDays(epochDays, year, month, dayOfMonth);
    } else if (day == 60) {
        year = 1900;
        month = 2;
        dayOfMonth = 29;
        epochDays = daysFromCivil(1900, 2, 28);
    } else {
        epochDays = (day < 60 ? daysFromCivil(1899, 12, 31) : daysFromCivil(1899, 12, 30)) + day;
        civilFromDays(epochDays, year, month, dayOfMonth);
    }
    const int weekday = int(((epochDays % 7) + 7 + 3) % 7); // 1970-01-01 was a Thursday
    const qint64 hour = seconds / 3600;
    const qint64 minute = (seconds % 3600) / 60;
    const qint64 second = seconds % 60;

    QString upper;
    for (const auto& token : section.tokens) {
        if (!token.literal) {
            upper += token.text.toUpper();
        }
    }
    const bool twelveHour = upper.contains(QLatin1String("AM/PM")) || upper.contains(QLatin1String("A/P"));
    const qint64 shownHour = twelveHour ? (hour % 12 == 0 ? 12 : hour % 12) : hour;

    const auto& tokens = section.tokens;
    QString out;
    QChar last;
    for (qsizetype i = 0; i < tokens.size();) {
        const Token& token = tokens[i];
        if (token.literal) {
            out += token.text;
            ++i;
            continue;
        }
        if (token.text.startsWith(QLatin1Char('['))) {
            const QChar letter = token.text[1];
            const int width = int(token.text.size() - 2);
            qint64 amount = 0;
            if (letter == QLatin1Char('h')) amount = qint64(std::floor(v * 24));
            else if (letter == QLatin1Char('m')) amount = qint64(std::floor(v * 1440));
            else amount = qint64(std::round(v * 86400));
            out += padded(amount, width);
            last = letter;
            ++i;
            continue;
        }
        if (isDateLetter(token)) {
            const QChar letter = token.text[0].toLower();
            qsizetype run = 1;
            while (i + run < tokens.size() && isDateLetter(tokens[i + run]) && tokens[i + run].text[0].toLower() == letter) {
                ++run;
            }
            if (letter == QLatin1Char('y')) {
                out += run <= 2 ? padded(((year % 100) + 100) % 100, 2) : padded(year, 4);
            } else if (letter == QLatin1Char('d')) {
                if (run == 1) out += QString::number(dayOfMonth);
                else if (run == 2) out += padded(dayOfMonth, 2);
                else if (run == 3) out += QString::fromLatin1(weekdays[weekday]).left(3);
                else out += QString::fromLatin1(weekdays[weekday]);
            } else if (letter == QLatin1Char('h')) {
                out += run == 1 ? QString::number(shownHour) : padded(shownHour, 2);
            } else if (letter == QLatin1Char('s')) {
                out += run == 1 ? QString::number(second) : padded(second, 2);
            } else { // m
                bool minutes = last == QLatin1Char('h');
                if (!minutes) {
                    for (qsizetype j = i + run; j < tokens.size(); ++j) {
                        if (tokens[j].literal) {
                            continue;
                        }
                        const QString lower = tokens[j].text.toLower();
                        if (lower == QLatin1String("s") || lower == QLatin1String("[s]")) {
                            minutes = true;
                            break;
                        }
                        if (lower.contains(QLatin1Char('y')) || lower.contains(QLatin1Char('m')) || lower.contains(QLatin1Char('d'))
                            || lower.contains(QLatin1Char('h')) || lower.startsWith(QLatin1Char('['))) {
                            break;
                        }
                    }
                }
                if (minutes) {
                    out += run == 1 ? QString::number(minute) : padded(minute, 2);
                } else {
                    const QString name = QString::fromLatin1(months[month - 1]);
                    if (run == 1) out += QString::number(month);
                    else if (run == 2) out += padded(month, 2);
                    else if (run == 3) out += name.left(3);
                    else if (run == 4) out += name;
                    else out += name.left(1);
                }
            }
            last = letter;
            i += run;
            continue;
        }
        QString ahead;
        for (qsizetype j = i; j < std::min<qsizetype>(i + 5, tokens.size()); ++j) {
            ahead += tokens[j].literal ? QStringLiteral("\x01") : tokens[j].text.toUpper();
        }
        if (ahead.startsWith(QLatin1String("AM/PM"))) {
            out += hour >= 12 ? QStringLiteral("PM") : QStringLiteral("AM");
            i += 5;
        } else if (ahead.startsWith(QLatin1String("A/P"))) {
            out += hour >= 12 ? QStringLiteral("P") : QStringLiteral("A");
            i += 3;
        } else {
            out += token.text;
            ++i;
        }
    }
    return out;
}

} // namespace

QString formatGeneral(double value)
{
    if (std::isnan(value)) {
        return QStringLiteral("#NUM!");
    }
    if (std::isinf(value)) {
        return QStringLiteral("#DIV/0!");
    }
    if (value == std::floor(value) && (value == 0 || std::fabs(value) < 1e11)) {
        return QString::number(qint64(value));
    }
    // to_chars rounds exactly as printf does, without its locale and
    // format parsing: General is what most cells are shown with.
    char buffer[64];
    char* const end = buffer + sizeof buffer;
    const char* scientificEnd = std::to_chars(buffer, end, value, std::chars_format::scientific, 9).ptr;
    const char* e = std::find(static_cast<const char*>(buffer), scientificEnd, 'e');
    int exponent = 0;
    std::from_chars(e + 1 + (e[1] == '+' ? 1 : 0), scientificEnd, exponent);
    if (exponent < -6 || exponent >= 10) {
        if (exponent >= 0 || exponent < -10) {
            return trimmedFraction(buffer, e) + QLatin1Char('E') + (exponent < 0 ? QLatin1Char('-') : QLatin1Char('+')) +
                   padded(std::abs(exponent), 2);
        }
        return trimmedFraction(buffer, std::to_chars(buffer, end, value, std::chars_format::fixed, 15).ptr);
    }
    return trimmedFraction(buffer, std::to_chars(buffer, end, value, std::chars_format::fixed, 9 - exponent).ptr);
}

const SheetNumberFormat& SheetNumberFormat::general()
{
    static const SheetNumberFormat instance;
    return instance;
}

std::optional<QString> SheetNumberFormat::builtInCode(int id)
{
    switch (id) {
    case 1: return QStringLiteral("0");
    case 2: return QStringLiteral("0.00");
    case 3: return QStringLiteral("#,##0");
    case 4: return QStringLiteral("#,##0.00");
    case 9: return QStringLiteral("0%");
    case 10: return QStringLiteral("0.00%");
    case 11: return QStringLiteral("0.00E+00");
    case 14: return QStringLiteral("yyyy-mm-dd");
    case 15: return QStringLiteral("d-mmm-yy");
    case 16: return QStringLiteral("d-mmm");
    case 17: return QStringLiteral("mmm-yy");
    case 18: return QStringLiteral("h:mm AM/PM");
    case 19: return QStringLiteral("h:mm:ss AM/PM");
    case 20: return QStringLiteral("h:mm");
    case 21: return QStringLiteral("h:mm:ss");
    case 22: return QStringLiteral("yyyy-mm-dd h:mm");
    case 37:
    case 38: return QStringLiteral("#,##0;-#,##0");
    case 39:
    case 40: return QStringLiteral("#,##0.00;-#,##0.00");
    case 45: return QStringLiteral("mm:ss");
    case 46: return QStringLiteral("[h]:mm:ss");
    case 47: return QStringLiteral("mm:ss.0");
    case 48: return QStringLiteral("0.0E+00");
    default: return std::nullopt;
    }
}

SheetNumberFormat SheetNumberFormat::forId(int id, const std::optional<QString>& code)
{
    const std::optional<QString> chosen = code ? code : builtInCode(id);
    if (!chosen || chosen->isEmpty() || chosen->compare(QLatin1String("general"), Qt::CaseInsensitive) == 0) {
        return general();
    }
    return parse(*chosen);
}

SheetNumberFormat SheetNumberFormat::parse(const QString& code)
{
    const QString trimmed = code.trimmed();
    if (trimmed.isEmpty() || trimmed.compare(QLatin1String("general"), Qt::CaseInsensitive) == 0) {
        return general();
    }
    SheetNumberFormat format;
    for (const QString& section : splitSections(code)) {
        format._sections.append(parseSection(section));
    }
    return format;
}

QString SheetNumberFormat::format(bool date1904, double value) const
{
    if (_sections.isEmpty()) {
        return formatGeneral(value);
    }
    const Section* section = &_sections[0];
    double chosen = value;
    bool firstSection = true;
    if (value < 0 && _sections.size() >= 2) {
        section = &_sections[1];
        chosen = -value;
        firstSection = false;
    } else if (value == 0 && _sections.size() >= 3) {
        section = &_sections[2];
        firstSection = false;
    }
    if (section->textSection) {
        return formatGeneral(value);
    }
    if (section->dateSection) {
        return formatDate(*section, chosen, date1904);
    }
    return formatNumber(*section, chosen, value < 0 && firstSection);
}

} // namespace orvel
