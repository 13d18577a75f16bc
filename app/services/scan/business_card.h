#pragma once
// BusinessCard: the contact read from the recognised lines of a photographed
// business card (parseBusinessCard), and its plain-text, spreadsheet-row and
// vCard 3.0 forms. Pure functions: no files, no settings, no state.
#include "services/ocr/ocr_line.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace orvel {

struct BusinessCard {
    QString name;
    QString title;
    QString company;
    QStringList phones;   // as printed
    QStringList emails;
    QStringList websites;
    QString address;      // on one line
    QString notes;        // lines separated by LF

    bool hasContact() const { return !phones.isEmpty() || !emails.isEmpty() || !websites.isEmpty(); }
    bool isBlank() const;

    // The non-blank fields, one a line: name, title, company, phones, e-mails,
    // websites, address, notes.
    QString toPlainText() const;
    // Eight cells: name, title, company, phones, e-mails and websites each
    // joined with "; ", address, and notes with its line breaks made "; ".
    QStringList toRow() const;
    // A vCard 3.0 text, lines folded at 75 octets and ended by CR LF.
    QString toVcard() const;

    friend bool operator==(const BusinessCard&, const BusinessCard&) = default;
};

// The card in lines, taken in the order given. Never fails.
BusinessCard parseBusinessCard(const QList<OcrLine>& lines);

namespace card_parse {
// The parser's tests, exposed for the tests.
bool nameShaped(const QString& text);
bool looksLikeAddress(const QString& text);
bool onlyLabels(const QString& text);
// A vCard text value: cleaned, cut to 500 units, "\", ";" and "," escaped,
// line breaks written as "\n".
QString vText(const QString& value);
// A content line folded: at most 75 octets on the first physical line and 74
// after the leading space of each further one; code points never split.
QString fold(const QString& line);
} // namespace card_parse

} // namespace orvel
