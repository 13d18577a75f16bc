/*
 * Sorts the recognised lines of a business card into fields and writes the card as plain text, a
 * table row or a vCard. The parser works by elimination: emails, web addresses and phone numbers
 * are cut out of each row, and what remains is classed as address, company, title or other. The
 * name is then chosen among the other rows by shape, height and position, and rows without a place
 * end in the notes. The order of these steps matters, since each one sees only what the earlier
 * ones left.
 */
#include "services/scan/business_card.h"

#include "services/scan/scan_parse.h"

#include <QSet>

#include <algorithm>
#include <cmath>
#include <optional>

namespace orvel {

using scan_parse::clean;
using scan_parse::count;
using scan_parse::ecmaRegex;

namespace {

// The words a card prints before its numbers and addresses ("Tél.",
// "Telefon:", "E-posta"), in every language of the catalogue; compared in
// small letters, without a trailing point or colon. The recogniser reads
// Latin letters only, but a card set in another script often labels in its
// own words all the same.
const QStringList cardLabelWords =
    QString::fromUtf8(
        // English, and the single letters and joining words every card uses
        "tel telephone phone mobile mob cell fax email e-mail mail e t m f w web website site url www visit us at on "
        "our direct office work call or and the find follow p o ph mob. tel. fax. "
        // French, German, Spanish, Italian, Dutch, Portuguese
        "tél téléphone portable port courriel mél télécopie bureau ligne directe "
        "telefon mobil handy funk telefax internet durchwahl "
        "teléfono telefono móvil movil celular cel correo sitio oficina "
        "cellulare posta sito ufficio "
        "telefoon mobiel gsm kantoor "
        "telefone telemóvel telemovel correio escritório "
        // Polish, Czech, Romanian, Swedish, Turkish
        "komórka kom faks strona biuro mobilní kancelář birou e-post epost webb hemsida kontor växel "
        "cep e-posta eposta ofis "
        // Arabic, Persian, Urdu, Pashto, Hindi
        "هاتف جوال فاكس بريد موقع "
        "تلفن موبایل همراه فکس ایمیل "
        "فون موبائل فیکس ای‌میل تلیفون "
        "फ़ोन फोन मोबाइल फ़ैक्स फैक्स ईमेल वेबसाइट")
        .split(QLatin1Char(' '), Qt::SkipEmptyParts);

// Words that may stand in a name without a capital: nameShaped accepts "van" between two
// capitalised words.
const QStringList nameParticles = {
    QStringLiteral("de"), QStringLiteral("van"), QStringLiteral("von"), QStringLiteral("der"),
    QStringLiteral("den"), QStringLiteral("la"), QStringLiteral("le"), QStringLiteral("di"),
    QStringLiteral("da"), QStringLiteral("del"), QStringLiteral("du"), QStringLiteral("bin"),
    QStringLiteral("al"), QStringLiteral("el"), QStringLiteral("y"), QStringLiteral("dos"),
};

// The patterns of both the parser and the writers. Several come in pairs: a greedy one that finds
// a candidate and a tail that trims the punctuation it swallowed.
struct CardPatterns {
    // The last part needs two letters or more, so an address that ends in ".c" is not matched.
    QRegularExpression email = ecmaRegex(
        QStringLiteral("[\\p{L}\\p{N}._%+\\-']+@[\\p{L}\\p{N}\\-]+(?:\\.[\\p{L}\\p{N}\\-]+)*\\.\\p{L}{2,}"));
    QRegularExpression url = ecmaRegex(QStringLiteral("(?:https?://|www\\.)[^\\s<>\"']+"), true);
    // The lookbehind keeps a match from starting inside a word or right after an "@". The fixed
    // list of endings keeps abbreviations with points from passing as sites, and the lookahead
    // keeps ".com" from being found inside ".community".
    QRegularExpression bareDomain = ecmaRegex(
        QStringLiteral("(?<![\\p{L}\\p{N}@./-])(?:[a-z0-9](?:[a-z0-9-]*[a-z0-9])?\\.)+(?:com|net|org|io|co|ai|app|dev|"
                       "info|biz|edu|gov|me|us|uk|de|fr|es|it|nl|ca|au|eu|ch|se|no|dk|fi|pl|cz|ro|tr|br|pt|ru|jp|cn|in|"
                       "nz|ie|be|at|gr|hu|za|mx|ar|cl|il|sg|hk|kr|tw|id|my|ph|th|vn|ae|sa|pk|ng|ke|eg|shop|store|online|"
                       "tech|xyz|site|studio|design|agency|cloud|law|health|bank)(?![\\p{L}\\p{N}-])(?:/[^\\s<>\"']*)?"),
        true);
    QRegularExpression urlTail = ecmaRegex(QStringLiteral("[.,;:)\\]}'\"!?]+$"));
    QRegularExpression domainTail = ecmaRegex(QStringLiteral("[.,;:)\\]}]+$"));
    // Whole words count anywhere in the row, but a single t, m or f only at its very start and
    // followed by a colon or a point.
    QRegularExpression phoneLabel =
        ecmaRegex(QString::fromUtf8("(?<![\\p{L}])(?:tel|tél|phone|mobile|mob|cell|fax|ph|téléphone|telefon|telefono|"
                                    "teléfono|telefoon|telefone|"
                                    "portable|mobil|móvil|cellulare|celular|gsm|handy|mobiel|telemóvel|cep|faks|"
                                    "komórka|kom|telefax)(?![\\p{L}])|"
                                    "^[tmf][:.]"),
                  true);
    // Seven characters at least, separators included, so this is only a first sieve: "12-34-56"
    // matches with six digits and is dropped by the digit count in parseBusinessCard.
    QRegularExpression phone = ecmaRegex(QStringLiteral("\\+?\\(?\\d[\\d\\s().\\-/]{5,}\\d"));
    // Anchored at both ends, so it must fit the whole candidate. "2010 - 2024" has eight digits
    // and would otherwise pass as a phone number.
    QRegularExpression dateLike = ecmaRegex(QString::fromUtf8(
        "^(?:\\d{4}[-/.]\\d{1,2}[-/.]\\d{1,2}|\\d{1,2}[-/.]\\d{1,2}[-/.]\\d{2,4}|\\d{4}\\s*[-\u2013]\\s*\\d{4})$"));
    // Applied to the text just before a number, hence the anchor at the end: "f: " fits, a word
    // that ends in f does not.
    QRegularExpression faxLabel = ecmaRegex(QStringLiteral("(?:^|\\s)f[:.\\s]*$"));
    QRegularExpression poBox = ecmaRegex(QStringLiteral("\\bp\\.?\\s?o\\.?\\s?box\\b"), true);
    QRegularExpression postcode = ecmaRegex(QStringLiteral(
        "\\b[A-Z]{2}\\s+\\d{5}(?:-\\d{4})?\\b|\\b[A-Z]{1,2}\\d[A-Z\\d]?\\s*\\d[A-Z]{2}\\b|\\b\\d{4,5}\\s+\\p{Lu}\\p{L}+|"
        "\\p{Lu}\\p{L}+,?\\s+\\d{4,5}\\b"));
    QRegularExpression address = ecmaRegex(QString::fromUtf8(
        "\\b(?:street|st|avenue|ave|road|rd|boulevard|blvd|lane|ln|drive|dr|way|court|ct|square|sq|suite|ste|floor|fl|"
        "building|bldg|highway|hwy|plaza|parkway|pkwy|straße|strasse|str|platz|allee|weg|calle|avenida|rue|via|viale|"
        "piazza|straat|laan|ulica|ul)\\b\\.?"), true);
    // The short forms of the second line count only at the end of a row, because elsewhere they
    // are often ordinary words or parts of names.
    QRegularExpression company = ecmaRegex(QStringLiteral(
        "\\b(?:inc|llc|ltd|limited|corp|corporation|gmbh|sarl|bv|nv|pty|plc|llp|srl|company|group|holdings|studios?|labs|"
        "solutions|partners|associates|consulting|technologies|systems|industries|enterprises|international)\\b\\.?|"
        "\\b(?:ag|sa|ab|oy|kg|co)\\.?$"), true);
    // Bounded by letters, not by \b, which knows only ASCII letters: "chargé"
    // and "șef" begin or end in others.
    QRegularExpression title = ecmaRegex(
        QString::fromUtf8(
            "(?<![\\p{L}\\p{N}])(?:ceo|cto|cfo|coo|cio|cmo|vp|svp|evp|president|vice "
            "president|chairman|chairwoman|director|manager|engineer|"
            "developer|programmer|architect|designer|consultant|analyst|specialist|advisor|adviser|partner|principal|"
            "founder|"
            "co-founder|cofounder|owner|proprietor|head "
            "of|chief|officer|lead|supervisor|coordinator|administrator|executive|"
            "associate|assistant|secretary|accountant|auditor|attorney|lawyer|solicitor|counsel|doctor|physician|"
            "surgeon|"
            "dentist|nurse|therapist|professor|lecturer|teacher|researcher|scientist|technician|agent|broker|realtor|"
            "representative|sales|marketing|recruiter|photographer|editor|writer|producer|contractor|electrician|"
            "plumber|"
            "mechanic|chef|inspector|banker|trainer|coach|stylist|freelancer|intern|gerente|ingenieur|leiter|"
            "geschäftsführer|inhaber|berater|directeur|ingénieur|responsable|gérant|"
            // French
            "directrice|commercial|commerciale|ingénieure|gérante|présidente?|fondat(?:eur|rice)|co-fondat(?:eur|rice)|"
            "chargée?|cheffe|assistante|comptable|avocate?|consultante|conseill(?:er|ère)|vendeuse|vendeur|"
            "chercheuse|chercheur|infirmière|infirmier|médecin|pharmacien(?:ne)?|architecte|notaire|"
            // German
            "leiterin|geschäftsführerin|inhaberin|beraterin|ingenieurin|direktor(?:in)?|vertrieb|verkaufsleiter(?:in)?|"
            "entwickler(?:in)?|rechtsanwalt|rechtsanwältin|prokurist(?:in)?|referent(?:in)?|sachbearbeiter(?:in)?|"
            "vorstand|mitarbeiter(?:in)?|ärztin|arzt|"
            // Spanish, Portuguese, Italian
            "directora?|diretora?|ingeniera?|ingeniero|engenheir[oa]|jef[ea]|asesora?|abogad[oa]|advogad[oa]|fundadora?"
            "|"
            "presidenta|consultora?|comercial|vendedora?|socia|socio|sócia|sócio|gestora?|direttore|direttrice|"
            "responsabile|ingegnere|amministratore|consulente|avvocato|titolare|fondatore|fondatrice|presidente|"
            // Dutch, Swedish
            "adviseur|eigenaar|oprichter|verkoper|advocaat|hoofd|medewerker|accountmanager|bedrijfsleider|"
            "direktör|vd|säljare|försäljningschef|konsult|ingenjör|ägare|grundare|advokat|rådgivare|projektledare|"
            "chefredaktör|"
            // Polish, Czech, Romanian, Turkish
            "dyrektor|kierownik|prezes|inżynier|specjalist(?:a|ka)|doradca|właściciel(?:ka)?|handlowiec|menedżer|"
            "adwokat|radca|konsultant(?:ka)?|założyciel(?:ka)?|ředitel(?:ka)?|vedoucí|jednatel(?:ka)?|inženýr(?:ka)?|"
            "obchodní|manažer(?:ka)?|poradce|majitel(?:ka)?|advokát(?:ka)?|directoare|inginer|fondator|proprietar|"
            "administrator|vânzări|șef|müdür|müdürü|mühendis|mühendisi|satış|danışman|avukat|kurucu|sahibi|yönetici|"
            "başkan|uzman|temsilci)(?![\\p{L}\\p{N}])"),
        true);
    QRegularExpression wordSeparators = ecmaRegex(QStringLiteral("[\\s:|/,;]+"));
    QRegularExpression labelTail = ecmaRegex(QStringLiteral("[.:]+$"));
    QRegularExpression nonDigit = ecmaRegex(QStringLiteral("[^0-9]"));
    QRegularExpression lineBreak = ecmaRegex(QStringLiteral("\\r\\n|\\r|\\n"));
    QRegularExpression addressJunk = ecmaRegex(QStringLiteral("[\\s\\x{0000}-\\x{001F}\\x{007F}]"));
    QRegularExpression noteBreak = ecmaRegex(QStringLiteral("\\s*\\n\\s*"));
};

const CardPatterns& cardPatterns()
{
    // Built on the first call; C++ guarantees that concurrent first calls still build it once.
    static const CardPatterns patterns;
    return patterns;
}

// A row of the card. The index is its place among the rows that have text and is kept when the
// text is cut down, so that neighbours and the printed order can still be told later.
struct CardRow {
    int index = 0;
    QString text;
    double height = 0;
};

bool cardListHolds(const QStringList& list, const QString& value)
{
    // Letter case is ignored, so an email or site printed twice in different case is listed once,
    // in its first spelling.
    const QString lower = value.toLower();
    return std::any_of(list.begin(), list.end(), [&](const QString& entry) { return entry.toLower() == lower; });
}

bool isBlankCardText(const QString& text)
{
    return text.trimmed().isEmpty();
}

bool cardPieceCapitalised(const QString& piece)
{
    // Code points rather than UTF-16 units, so that a letter stored as a surrogate pair is judged
    // whole. Letters of scripts without capitals, such as Arabic, give false.
    const QList<uint> points = piece.toUcs4();
    return !points.isEmpty() && QChar::category(char32_t(points.first())) == QChar::Letter_Uppercase;
}

QStringList cardPieces(const QString& text)
{
    return text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

} // namespace

namespace card_parse {

// Whether text could be a person's name: two to four words without digits, each capitalised or a
// particle, with at least four letters together. "J. Li" has three letters and fails.
bool nameShaped(const QString& text)
{
    const QStringList pieces = cardPieces(text);
    if (pieces.size() < 2 || pieces.size() > 4) {
        return false;
    }
    for (const QString& piece : pieces) {
        if (piece.size() > 22 || count(scan_parse::digitPattern(), piece) > 0) {
            return false;
        }
        // Checked before the capital, which a particle may lack; the limits on length and digits
        // above apply to particles too.
        if (nameParticles.contains(piece.toLower())) {
            continue;
        }
        if (!cardPieceCapitalised(piece)) {
            return false;
        }
    }
    return count(scan_parse::letterPattern(), text) >= 4;
}

bool looksLikeAddress(const QString& text)
{
    const CardPatterns& p = cardPatterns();
    if (p.poBox.match(text).hasMatch()) {
        return true;
    }
    // A postcode or street word counts only beside a digit, because words such as "way", "court"
    // or "square" also occur in company names and slogans: "12 Market Street" is an address,
    // "Street Marketing" is not. A P.O. box needs no digit.
    const bool digit = count(scan_parse::digitPattern(), text) > 0;
    if (digit && p.postcode.match(text).hasMatch()) {
        return true;
    }
    return digit && p.address.match(text).hasMatch();
}

// Whether nothing but labels is left. "Tel. / Fax:" splits into "tel." and "fax", both known once
// the point is cut. Unknown words of one character pass as well, and an empty text gives true,
// which is what a row has after its number was taken out.
bool onlyLabels(const QString& text)
{
    const CardPatterns& p = cardPatterns();
    for (const QString& word : text.toLower().split(p.wordSeparators, Qt::SkipEmptyParts)) {
        QString bare = word;
        bare.remove(p.labelTail);
        if (!cardLabelWords.contains(bare) && word.size() >= 2) {
            return false;
        }
    }
    return true;
}

// Escapes a value for a vCard property: line breaks, backslashes, semicolons and commas.
QString vText(const QString& value)
{
    // A line break is marked by a private-use character the value does not
    // hold, so that the clean-up (which folds white space) keeps it.
    char16_t mark = 0xE000;
    while (value.contains(QChar(mark)) && mark < 0xF8FF) {
        ++mark;
    }
    QString text = value;
    text.replace(cardPatterns().lineBreak, QString(QChar(mark)));
    text = clean(text);
    // Backslashes go first: done later, this step would double those that the next lines put
    // before semicolons and commas. The mark is turned into its escape last for the same reason.
    text.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    text.replace(QLatin1Char(';'), QLatin1String("\\;"));
    text.replace(QLatin1Char(','), QLatin1String("\\,"));
    text.replace(QChar(mark), QLatin1String("\\n"));
    return text;
}

// Breaks a long vCard line into lines of at most 75 octets, the line break not counted. The input
// must be one property without a line break of its own.
QString fold(const QString& line)
{
    if (line.toUtf8().size() <= 75) {
        return line;
    }
    QString out;
    int octets = 0;
    bool firstLine = true;
    for (const uint point : line.toUcs4()) {
        const QString character = QString::fromUcs4(reinterpret_cast<const char32_t*>(&point), 1);
        const int size = int(character.toUtf8().size());
        // Continuation lines start with a space that uses one octet, which leaves 74. Whole code
        // points are counted, so no character is split: with 74 octets on the first line, an "é"
        // of two octets moves to the next.
        if (octets + size > (firstLine ? 75 : 74)) {
            out += QLatin1String("\r\n ");
            octets = 0;
            firstLine = false;
        }
        out += character;
        octets += size;
    }
    return out;
}

} // namespace card_parse

bool BusinessCard::isBlank() const
{
    return name.isEmpty() && title.isEmpty() && company.isEmpty() && phones.isEmpty() && emails.isEmpty()
        && websites.isEmpty() && address.isEmpty() && notes.isEmpty();
}

QString BusinessCard::toPlainText() const
{
    QStringList entries{name, title, company};
    entries << phones << emails << websites << address << notes;
    QStringList kept;
    for (const QString& entry : entries) {
        if (!isBlankCardText(entry)) {
            kept.append(entry);
        }
    }
    return kept.join(QLatin1Char('\n'));
}

// Eight cells in a fixed order, empty ones included, so that the columns of several cards line up.
// Line breaks in the notes become "; ", like the separators between phone numbers.
QStringList BusinessCard::toRow() const
{
    const QString separator = QStringLiteral("; ");
    QString noteCell = notes;
    noteCell.replace(cardPatterns().noteBreak, separator);
    return {name, title, company, phones.join(separator), emails.join(separator), websites.join(separator), address,
            noteCell};
}

QString BusinessCard::toVcard() const
{
    using card_parse::vText;
    QString formatted;
    // The formatted name is a required property, so it falls back from the name to the company,
    // then the first email or phone that is not blank. It stays empty only when all of these are.
    QStringList sources{name, company};
    sources << emails << phones;
    for (const QString& source : sources) {
        if (!isBlankCardText(source)) {
            formatted = source;
            break;
        }
    }
    const QStringList parts = cardPieces(name.trimmed());
    // The last word is taken as the family name and the words before it as the given name: "Anna
    // Maria Berg" becomes "Berg" and "Anna Maria". A single word is the family name alone.
    const QString family = parts.isEmpty() ? QString() : parts.last();
    const QString given = parts.size() >= 2 ? parts.mid(0, parts.size() - 1).join(QLatin1Char(' ')) : QString();
    const QRegularExpression& junk = cardPatterns().addressJunk;

    // The semicolons that separate the parts of N are added outside vText, which would escape
    // them.
    QStringList lines{QStringLiteral("BEGIN:VCARD"), QStringLiteral("VERSION:3.0"),
                      QStringLiteral("N:") + vText(family) + QLatin1Char(';') + vText(given) + QStringLiteral(";;;"),
                      QStringLiteral("FN:") + vText(formatted)};
    if (!isBlankCardText(company)) {
        lines.append(QStringLiteral("ORG:") + vText(company));
    }
    if (!isBlankCardText(title)) {
        lines.append(QStringLiteral("TITLE:") + vText(title));
    }
    for (const QString& phone : phones) {
        lines.append(QStringLiteral("TEL;TYPE=VOICE:") + vText(phone));
    }
    // Taken by value because remove() changes the string in place, and this method must leave the
    // card as it is. Emails and sites skip vText; dropping white space and control characters
    // keeps a line break from ending the property early.
    for (QString email : emails) {
        lines.append(QStringLiteral("EMAIL;TYPE=INTERNET:") + email.remove(junk));
    }
    for (QString website : websites) {
        lines.append(QStringLiteral("URL:") + website.remove(junk));
    }
    if (!isBlankCardText(address)) {
        // The whole address goes into the third of the seven parts, the street; the semicolons
        // around it keep the other six empty.
        lines.append(QStringLiteral("ADR;TYPE=WORK:;;") + vText(address) + QStringLiteral(";;;;"));
    }
    if (!isBlankCardText(notes)) {
        lines.append(QStringLiteral("NOTE:") + vText(notes));
    }
    lines.append(QStringLiteral("END:VCARD"));
    QString out;
    for (const QString& line : lines) {
        // Folding comes after escaping, because the limit applies to the text as written, added
        // backslashes included.
        out += card_parse::fold(line) + QStringLiteral("\r\n");
    }
    return out;
}

// Lines are expected in reading order, since neighbours and ties are judged by it. No usable lines
// give a blank card.
BusinessCard parseBusinessCard(const QList<OcrLine>& lines)
{
    const CardPatterns& p = cardPatterns();
    QList<CardRow> rows;
    for (const OcrLine& line : lines) {
        const QString text = clean(line.text);
        if (!text.isEmpty()) {
            // Numbered before the append, so the index starts at 0 and skips no number where a
            // blank line was dropped.
            rows.append(CardRow{int(rows.size()), text, line.height});
        }
    }

    BusinessCard card;
    QStringList faxLines;
    QSet<QString> phoneDigits;
    QList<CardRow> leftover;
    for (const CardRow& row : rows) {
        // The working text of the row: each kind of find is replaced by a space, so that the next
        // pattern cannot match it again and the words on either side stay apart.
        QString t = row.text;
        bool found = false;

        for (auto it = p.email.globalMatch(t); it.hasNext();) {
            const QString email = it.next().captured();
            if (!cardListHolds(card.emails, email)) {
                card.emails.append(email);
            }
            found = true;
        }
        t.replace(p.email, QStringLiteral(" "));

        for (auto it = p.url.globalMatch(t); it.hasNext();) {
            QString site = it.next().captured();
            site.remove(p.urlTail);
            if (site.size() > 4 && !cardListHolds(card.websites, site)) {
                card.websites.append(site);
            }
            found = true;
        }
        t.replace(p.url, QStringLiteral(" "));

        for (auto it = p.bareDomain.globalMatch(t); it.hasNext();) {
            QString site = it.next().captured();
            site.remove(p.domainTail);
            if (!cardListHolds(card.websites, site)) {
                card.websites.append(site);
            }
            found = true;
        }
        t.replace(p.bareDomain, QStringLiteral(" "));

        // House numbers and postcodes can look like phone numbers, so an address row is searched
        // only if it also carries a phone label.
        if (!card_parse::looksLikeAddress(t) || p.phoneLabel.match(t).hasMatch()) {
            const QString before = t;
            // Collected first because the loop below edits t. The positions of the matches belong
            // to the unchanged copy.
            QList<QRegularExpressionMatch> numbers;
            for (auto it = p.phone.globalMatch(before); it.hasNext();) {
                numbers.append(it.next());
            }
            for (const QRegularExpressionMatch& number : numbers) {
                const QString raw = number.captured().trimmed();
                QString digits = raw;
                digits.remove(p.nonDigit);
                // A rejected candidate stays in the text, so a span of years can still reach the
                // notes with the rest of its row.
                if (digits.size() < 7 || digits.size() > 15 || p.dateLike.match(raw).hasMatch()) {
                    continue;
                }
                const qsizetype start = number.capturedStart();
                // The twelve characters before the number decide whether it is a fax. In "Tel.
                // 1234567 Fax 1234568" the first number sees only "tel. " and the second "1234567
                // fax ", so one is a phone and the other a fax.
                const qsizetype from = std::max<qsizetype>(0, start - 12);
                const QString window = before.mid(from, start - from).toLower();
                // Searched anew, because numbers already replaced by a single space have shifted
                // the positions in t.
                const qsizetype at = t.indexOf(number.captured());
                if (at >= 0) {
                    t.replace(at, number.capturedLength(), QStringLiteral(" "));
                }
                if (window.contains(QLatin1String("fax")) || window.contains(QLatin1String("faks"))
                    || window.contains(QString::fromUtf8("télécopie")) || p.faxLabel.match(window).hasMatch()) {
                    // Fax numbers go to the notes with their label, and so are not written as
                    // voice numbers in the vCard.
                    faxLines.append(QStringLiteral("Fax: ") + raw);
                } else if (!phoneDigits.contains(digits)) {
                    // Compared by digits alone: "(030) 123 4567" and "030-1234567" are one number,
                    // kept as first printed.
                    phoneDigits.insert(digits);
                    card.phones.append(raw);
                }
                found = true;
            }
        }

        const QString rest = scan_parse::replaceWhiteSpace(t, QStringLiteral(" ")).trimmed();
        // "Tel." left over from a phone row is dropped here. Without a find, a row of label words
        // such as "Office" is kept, since it may be part of the card's text.
        if (found && card_parse::onlyLabels(rest)) {
            continue;
        }
        // Fewer than two letters or digits is a stray mark or a lone character, not worth a note.
        if (count(scan_parse::letterOrDigitPattern(), rest) >= 2) {
            leftover.append(CardRow{row.index, rest, row.height});
        }
    }

    QList<CardRow> addresses, companies, titles, others;
    for (const CardRow& row : leftover) {
        // The first test that fits wins: a row with both "group" and "director" is a company, not
        // a title. Rows of more than eight words are not titles, so a sentence that mentions a
        // trade goes to the others.
        if (card_parse::looksLikeAddress(row.text)) {
            addresses.append(row);
        } else if (p.company.match(row.text).hasMatch()) {
            companies.append(row);
        } else if (p.title.match(row.text).hasMatch() && row.text.split(QLatin1Char(' ')).size() <= 8) {
            titles.append(row);
        } else {
            others.append(row);
        }
    }

    // Measured over all rows, including those used up by numbers and addresses, so that heights
    // compare with the whole card.
    double tallest = 0;
    for (const CardRow& row : rows) {
        tallest = std::max(tallest, row.height);
    }
    // The name often stands right above or below the title. Without a title, -10 is at least ten
    // away from every index, so no row gets the bonus below.
    const int anchor = titles.isEmpty() ? -10 : titles.first().index;
    std::optional<qsizetype> best;
    double bestScore = 0;
    for (qsizetype i = 0; i < others.size(); ++i) {
        const CardRow& row = others.at(i);
        if (!card_parse::nameShaped(row.text)) {
            continue;
        }
        // The tallest row earns 3 and one beside the first title 1.5 more; each row further down
        // loses 0.01. A row of full height at index 0 scores 3, while one of half height at index
        // 4 beside the title scores 1.5 + 1.5 - 0.04 = 2.96 and loses.
        double score = tallest > 0 ? 3 * row.height / tallest : 0;
        if (std::abs(row.index - anchor) == 1) {
            score += 1.5;
        }
        score -= 0.01 * row.index;
        // Strictly greater, so the earlier row wins a tie.
        if (!best || score > bestScore) {
            best = i;
            bestScore = score;
        }
    }
    if (best) {
        // Taken out of the others, so that the name cannot also become the company or a note.
        card.name = others.takeAt(*best).text;
    }

    QList<CardRow> rest = others;
    if (!companies.isEmpty()) {
        card.company = companies.first().text;
        // Further company rows join the unplaced ones at the end, so the list is sorted back into
        // the card's order below.
        rest.append(companies.mid(1));
    }
    std::stable_sort(rest.begin(), rest.end(), [](const CardRow& a, const CardRow& b) { return a.index < b.index; });
    // Without a telling word such as "GmbH", the tallest row still unplaced is taken as the
    // company, the first of them if several are equally tall.
    if (card.company.isEmpty() && !rest.isEmpty()) {
        qsizetype tallestAt = 0;
        for (qsizetype i = 1; i < rest.size(); ++i) {
            if (rest.at(i).height > rest.at(tallestAt).height) {
                tallestAt = i;
            }
        }
        card.company = rest.takeAt(tallestAt).text;
    }

    QStringList extra;
    // The first title fills the field; later ones lead the extra notes.
    for (qsizetype i = 1; i < titles.size(); ++i) {
        extra.append(titles.at(i).text);
    }
    for (const CardRow& row : rest) {
        extra.append(row.text);
    }
    QStringList notes = faxLines;
    // The limit of six applies to the extra rows only: the fax lines are kept in full, and extra
    // rows past the sixth are left out of the card.
    notes.append(extra.mid(0, 6));
    card.notes = notes.join(QLatin1Char('\n'));
    card.title = titles.isEmpty() ? QString() : titles.first().text;
    QStringList addressTexts;
    for (const CardRow& row : addresses) {
        addressTexts.append(row.text);
    }
    card.address = addressTexts.join(QStringLiteral(", "));
    return card;
}

} // namespace orvel
