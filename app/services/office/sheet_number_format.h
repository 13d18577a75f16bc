#pragma once
// Spreadsheet number-format codes ("#,##0.00", "0.00E+00", "yyyy-mm-dd",
// "[h]:mm:ss", "0;(0);-") as small display formatters, and the General
// format. A display formatter, not the whole format language: colours and
// conditions in brackets are ignored (numeral systems too: "[DBNum1]" shows
// Western digits), a section is chosen by the sign of the value alone,
// fractions take the nearest denominator of the code's width, names are
// English. Rounding is on the value's 15-digit decimal form, as Excel's.
#include <QList>
#include <QString>

#include <optional>

namespace orvel {

// The General format: integers below 1e11 as they are, else 10 significant
// digits; "#NUM!" for NaN, "#DIV/0!" for the infinities.
QString formatGeneral(double value);

class SheetNumberFormat {
public:
    struct Token {
        QString text;
        bool literal = false;
    };
    struct Section {
        QList<Token> tokens;
        bool dateSection = false;
        bool textSection = false;
        bool showsDate = false;
        bool showsTime = false;
    };

    SheetNumberFormat() = default; // General
    static const SheetNumberFormat& general();
    // The given code wins; else the built-in code of id; none, empty or
    // "general" gives General.
    static SheetNumberFormat forId(int id, const std::optional<QString>& code);
    static SheetNumberFormat parse(const QString& code);
    // The built-in code of a format id, if it has one: ids 1-4, 9-11, 14-22,
    // 37-40 and 45-48; the others (the fractions 12 and 13, the accounting
    // formats 41-44 among them) are General.
    static std::optional<QString> builtInCode(int id);

    QString format(bool date1904, double value) const;
    bool isGeneral() const { return _sections.isEmpty(); }
    bool isDate() const { return !_sections.isEmpty() && _sections.first().dateSection; }
    bool hasDatePart() const { return isDate() && _sections.first().showsDate; }
    bool hasTimePart() const { return isDate() && _sections.first().showsTime; }
    const QList<Section>& sections() const { return _sections; }

private:
    QList<Section> _sections;
};

} // namespace orvel
