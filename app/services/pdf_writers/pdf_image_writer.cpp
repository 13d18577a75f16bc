#include "services/pdf_writers/pdf_image_writer.h"

#include "core/invalid_input_error.h"
#include "core/operation_error.h"
#include "core/scope_exit.h"

#include <QFile>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <iterator>
#include <map>
#include <stdexcept>
#include <unordered_map>

namespace orvel {

namespace {

const char* const noPages = "A PDF needs at least one page.";

// Code page 1252's characters between 128 and 159, by code.
constexpr char32_t winAnsiHigh[32] = {
    0x20AC, 0, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0, 0x017D, 0,
    0, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0, 0x017E, 0x0178,
};

unsigned char winAnsiCode(char32_t c)
{
    if ((c >= 32 && c <= 126) || (c >= 160 && c <= 255)) {
        return static_cast<unsigned char>(c);
    }
    if (c > 255) {
        for (int i = 0; i < 32; ++i) {
            if (winAnsiHigh[i] == c) {
                return static_cast<unsigned char>(128 + i);
            }
        }
    }
    return 32;
}

// Code points of text; a valid surrogate pair is one code point, an unpaired
// surrogate cannot be shown in either font and becomes a space.
QList<char32_t> codePoints(const QString& text)
{
    QList<char32_t> out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t u = text.at(i).unicode();
        char32_t c = u;
        if (QChar::isHighSurrogate(u) && i + 1 < text.size() && QChar::isLowSurrogate(text.at(i + 1).unicode())) {
            c = QChar::surrogateToUcs4(u, text.at(i + 1).unicode());
            ++i;
        } else if (QChar::isSurrogate(u)) {
            c = U' ';
        }
        out.append(c);
    }
    return out;
}

bool isControl(char32_t c) { return c < 32 || (c >= 127 && c < 160); }

// Controls become spaces in both fonts, so only a character that WinAnsi
// lacks calls for the Unicode font.
bool fitsWinAnsi(const QList<char32_t>& text)
{
    return std::all_of(text.begin(), text.end(),
                       [](char32_t c) { return c == U' ' || isControl(c) || winAnsiCode(c) != 32; });
}

// Whether text's first strong character is right-to-left (Hebrew, Arabic
// and their neighbours); no such letter in WinAnsi.
bool isRightToLeft(const QList<char32_t>& text)
{
    for (char32_t c : text) {
        switch (QChar::direction(c)) {
        case QChar::DirR:
        case QChar::DirAL:
            return true;
        case QChar::DirL:
            return false;
        default:
            break;
        }
    }
    return false;
}

QByteArray mapped(const QList<char32_t>& text)
{
    QByteArray out;
    out.reserve(text.size());
    for (char32_t c : text) {
        out.append(static_cast<char>(winAnsiCode(c)));
    }
    return out;
}

QByteArray mapped(const QString& text) { return mapped(codePoints(text)); }

bool isBlank(unsigned char c) { return c == 32 || c == 133 || c == 160; }

QByteArray stripped(const QByteArray& s)
{
    qsizetype a = 0;
    qsizetype b = s.size();
    while (a < b && isBlank(static_cast<unsigned char>(s.at(a)))) {
        ++a;
    }
    while (b > a && isBlank(static_cast<unsigned char>(s.at(b - 1)))) {
        --b;
    }
    return s.mid(a, b - a);
}

QByteArray escaped(const QByteArray& codes)
{
    QByteArray out("(");
    for (char ch : codes) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == '(' || c == ')' || c == '\\') {
            out.append('\\').append(ch);
        } else if (c >= 32 && c <= 126) {
            out.append(ch);
        } else {
            out.append('\\').append(QByteArray::number(c, 8).rightJustified(3, '0'));
        }
    }
    out.append(')');
    return out;
}

QByteArray integer(qint64 v) { return QByteArray::number(v); }

// The zlib stream of FlateDecode.
QByteArray flated(const QByteArray& data) { return qCompress(data).mid(4); }

void appendU16(QByteArray& out, int value)
{
    out.append(static_cast<char>((value >> 8) & 0xFF)).append(static_cast<char>(value & 0xFF));
}

void appendU32(QByteArray& out, quint32 value)
{
    appendU16(out, int(value >> 16));
    appendU16(out, int(value & 0xFFFF));
}

QByteArray hex4(int value) { return QByteArray::number(value, 16).toUpper().rightJustified(4, '0'); }

// The Unicode font's metrics, in thousandths of an em. Every glyph advances
// half an em, the average the Helvetica layer assumes, so both fonts share
// one horizontal scaling. Ascent and descent are chosen so that a run's glyph
// boxes (size 0.8 of the run's height, baseline 0.82 of it below the top)
// fill exactly the run's box.
constexpr int unicodeAdvance = 500;
constexpr int unicodeAscent = 1025;
constexpr int unicodeDescent = -225;

// A TrueType program of two empty glyphs (.notdef and the one every code
// shows). A PDF reader needs only the outline and metric tables; the naming,
// character map and OS/2 tables are there for font loaders that refuse a
// program without them.
QByteArray glyphlessTrueType()
{
    const auto u16s = [](std::initializer_list<int> values) {
        QByteArray out;
        for (const int v : values) {
            appendU16(out, v);
        }
        return out;
    };
    const QByteArray fontName = "OrvelTextLayer";

    QByteArray os2 = u16s({4, unicodeAdvance, 400, 5, 0}); // version, average width, weight, width, installable
    os2.append(32, '\0');                                 // sub- and superscripts, strikeout, family class, panose
    os2.append(16, '\0');                                 // Unicode ranges
    os2.append("    ", 4);                                // vendor
    os2.append(u16s({0x0040, 0xFFFF, 0xFFFF, unicodeAscent, unicodeDescent, 0, unicodeAscent, -unicodeDescent}));
    os2.append(8, '\0'); // code page ranges
    os2.append(u16s({0, 0, 0, 32, 0}));

    // One format-4 subtable whose only segment is the closing 0xFFFF one.
    const QByteArray cmap = u16s({0, 1, 3, 1, 0, 12, 4, 24, 0, 2, 2, 0, 0, 0xFFFF, 0, 0xFFFF, 1, 0});

    QByteArray head = u16s({1, 0, 1, 0, 0, 0, 0x5F0F, 0x3CF5}); // versions, checksum adjustment (set below), magic
    head.append(u16s({0x000B, 1000}));                           // baseline and side bearing at 0, units per em
    head.append(16, '\0');                                       // created, modified
    head.append(u16s({0, unicodeDescent, unicodeAdvance, unicodeAscent, 0, 8, 2, 0, 0})); // box, ..., short loca

    const QByteArray hhea = u16s({1, 0, unicodeAscent, unicodeDescent, 0, unicodeAdvance, 0, 0, 0, 1, 0, 0, 0, 0,
                                  0, 0, 0, 2}); // ..., caret slope rise and run, two horizontal metrics
    const QByteArray hmtx = u16s({unicodeAdvance, 0, unicodeAdvance, 0});
    const QByteArray loca(6, '\0'); // both glyphs empty
    const QByteArray maxp = u16s({1, 0, 2, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0}); // two glyphs, one zone

    QByteArray name;
    QByteArray strings;
    const std::pair<int, QByteArray> names[] = {{1, fontName}, {2, "Regular"}, {4, fontName}, {6, fontName}};
    name.append(u16s({0, int(std::size(names)), 6 + 12 * int(std::size(names))}));
    for (const auto& [id, text] : names) {
        name.append(u16s({3, 1, 0x0409, id, 2 * int(text.size()), int(strings.size())}));
        for (const char c : text) {
            appendU16(strings, c);
        }
    }
    name.append(strings);

    QByteArray post = u16s({3, 0, 0, 0, -100, 50, 0, 1}); // format 3: no glyph names; fixed pitch
    post.append(16, '\0');

    // Both glyphs take no bytes, but readers take an empty glyf table for a
    // missing one; a few bytes of padding keep it there.
    const std::pair<const char*, QByteArray> tables[] = {
        {"OS/2", os2},  {"cmap", cmap}, {"glyf", QByteArray(4, '\0')}, {"head", head}, {"hhea", hhea},
        {"hmtx", hmtx}, {"loca", loca}, {"maxp", maxp},                {"name", name}, {"post", post},
    };
    const auto checksum = [](const QByteArray& data) {
        quint32 sum = 0;
        for (qsizetype i = 0; i < data.size(); i += 4) {
            quint32 word = 0;
            for (qsizetype j = i; j < i + 4; ++j) {
                word = (word << 8) | (j < data.size() ? static_cast<unsigned char>(data.at(j)) : 0u);
            }
            sum += word;
        }
        return sum;
    };
    const int count = int(std::size(tables));
    int power = 0; // of the largest power of two up to count
    while ((2 << power) <= count) {
        ++power;
    }
    QByteArray directory = u16s({1, 0, count, 16 << power, power, 16 * count - (16 << power)});
    QByteArray body;
    qsizetype headOffset = 0;
    for (const auto& [tag, data] : tables) {
        const qsizetype offset = 12 + 16 * count + body.size();
        if (qstrcmp(tag, "head") == 0) {
            headOffset = offset;
        }
        directory.append(tag, 4);
        appendU32(directory, checksum(data));
        appendU32(directory, quint32(offset));
        appendU32(directory, quint32(data.size()));
        body.append(data).append((4 - data.size() % 4) % 4, '\0');
    }
    QByteArray font = directory + body;
    const quint32 adjustment = 0xB1B0AFBAu - checksum(font);
    for (int i = 0; i < 4; ++i) {
        font[headOffset + 8 + i] = static_cast<char>((adjustment >> (24 - 8 * i)) & 0xFF);
    }
    return font;
}

// The codes of the Unicode font, two bytes each, handed out to code points
// in the order the file first meets them; code 0 stays the .notdef glyph.
// One set serves the whole file, so pages written before the font share it.
class UnicodeCodes {
public:
    // The codes of text as a hex string; a control is shown as a space.
    QByteArray hexString(const QList<char32_t>& text)
    {
        QByteArray out("<");
        for (char32_t c : text) {
            if (isControl(c)) {
                c = U' ';
            }
            auto [it, added] = _codes.try_emplace(c, 0);
            if (added) {
                if (_order.size() < 0xFFFF) {
                    _order.append(c);
                    it->second = int(_order.size());
                } else {
                    _overflow = true; // more distinct characters than codes: the rest read as U+FFFD
                }
            }
            out.append(hex4(it->second));
        }
        return out.append('>');
    }

    bool isEmpty() const { return _order.isEmpty() && !_overflow; }

    // Maps every code back to its code point; characters beyond the BMP as
    // UTF-16 surrogate pairs.
    QByteArray toUnicode() const
    {
        QList<std::pair<int, char32_t>> entries;
        if (_overflow) {
            entries.append({0, U'\uFFFD'});
        }
        for (qsizetype i = 0; i < _order.size(); ++i) {
            entries.append({int(i + 1), _order.at(i)});
        }
        QByteArray out = "/CIDInit/ProcSet findresource begin\n12 dict begin\nbegincmap\n"
                         "/CIDSystemInfo<</Registry(Adobe)/Ordering(UCS)/Supplement 0>>def\n"
                         "/CMapName/Adobe-Identity-UCS def\n/CMapType 2 def\n"
                         "1 begincodespacerange\n<0000><FFFF>\nendcodespacerange\n";
        for (qsizetype i = 0; i < entries.size(); i += 100) {
            const qsizetype n = std::min<qsizetype>(100, entries.size() - i);
            out.append(integer(n) + " beginbfchar\n");
            for (qsizetype j = i; j < i + n; ++j) {
                const char32_t c = entries.at(j).second;
                out.append('<' + hex4(entries.at(j).first) + "><");
                if (QChar::requiresSurrogates(c)) {
                    out.append(hex4(QChar::highSurrogate(c)) + hex4(QChar::lowSurrogate(c)));
                } else {
                    out.append(hex4(int(c)));
                }
                out.append(">\n");
            }
            out.append("endbfchar\n");
        }
        out.append("endcmap\nCMapName currentdict/CMap defineresource pop\nend\nend\n");
        return out;
    }

    // Every code but 0 shows glyph 1, the empty one.
    QByteArray cidToGidMap() const
    {
        QByteArray out(2, '\0');
        out.reserve(2 * (_order.size() + 1));
        for (qsizetype i = 0; i < _order.size(); ++i) {
            out.append('\0').append('\1');
        }
        return out;
    }

private:
    std::unordered_map<char32_t, int> _codes;
    QList<char32_t> _order; // the code point of code i + 1
    bool _overflow = false;
};

// The page's content stream; runs that WinAnsi cannot hold use the Unicode
// font F2, and usesUnicode tells whether one did.
QByteArray contentStream(const PdfImagePage& page, UnicodeCodes& codes, bool* usesUnicode)
{
    const auto number = &PdfImageWriter::number;
    const PdfImageBox box = page.imageBox.value_or(PdfImageBox{0, 0, page.width, page.height});
    QByteArray out = "q " + number(box.width) + " 0 0 " + number(box.height) + " " + number(box.x) + " "
                     + number(page.height - box.y - box.height) + " cm\n/Im0 Do Q\n";
    QByteArray text;
    *usesUnicode = false;
    for (const PdfTextRun& run : page.textRuns) {
        // NaN fails both comparisons, so it is skipped too.
        if (!(run.width > 0) || !(run.height > 0)) {
            continue;
        }
        const QList<char32_t> characters = codePoints(run.text);
        QByteArray font;
        QByteArray shown;
        qsizetype glyphs = 0;
        bool rightToLeft = false;
        if (fitsWinAnsi(characters)) {
            const QByteArray mappedCodes = mapped(characters);
            if (stripped(mappedCodes).isEmpty()) {
                continue;
            }
            font = "/F1 ";
            shown = escaped(mappedCodes);
            glyphs = mappedCodes.size();
        } else {
            if (std::all_of(characters.begin(), characters.end(),
                            [](char32_t c) { return isControl(c) || QChar::isSpace(c); })) {
                continue;
            }
            font = "/F2 ";
            shown = codes.hexString(characters);
            glyphs = characters.size();
            rightToLeft = isRightToLeft(characters);
            *usesUnicode = true;
        }
        const double size = std::clamp(0.8 * run.height, 1.0, 200.0);
        const double scale = std::clamp(run.width / (double(glyphs) * size * 0.5) * 100.0, 5.0, 1000.0);
        const QByteArray baseline = number(page.height - run.top - 0.82 * run.height);
        text.append(font + number(size) + " Tf " + number(scale) + " Tz\n");
        if (rightToLeft) {
            // Mirrored, the characters go in logical order from the box's
            // right edge to its left, as readers that order text by its
            // position on the page expect of right-to-left text.
            text.append("-1 0 0 1 " + number(run.left + run.width) + " " + baseline + " Tm\n");
        } else {
            text.append("1 0 0 1 " + number(run.left) + " " + baseline + " Tm\n");
        }
        text.append(shown + " Tj\n");
    }
    if (!text.isEmpty()) {
        out.append("BT 3 Tr\n").append(text).append("ET\n");
    }
    return out;
}

// The file's layout, written through a sink; offsets are recorded per object.
// The Unicode font's objects follow the pages and the information; their
// numbers are fixed up front, and they are written at the end only when a
// page used the font.
class Assembly {
public:
    Assembly(std::function<void(QByteArray)> sink, int pageCount, std::optional<QString> title)
        : _sink(std::move(sink)), _count(pageCount), _title(std::move(title)),
          _unicodeFont(3 * _count + 4 + (_title ? 1 : 0))
    {
        put(QByteArray("%PDF-1.4\n%\xE2\xE3\xCF\xD3\n", 15));
        dictionary(1, "<</Type/Catalog/Pages 2 0 R>>");
        QByteArray kids;
        for (int i = 0; i < _count; ++i) {
            if (i > 0) {
                kids.append(' ');
            }
            kids.append(integer(3 * i + 4)).append(" 0 R");
        }
        dictionary(2, "<</Type/Pages/Kids[" + kids + "]/Count " + integer(_count) + ">>");
        dictionary(3, "<</Type/Font/Subtype/Type1/BaseFont/Helvetica/Encoding/WinAnsiEncoding>>");
    }

    void page(int i, const PdfImagePage& page)
    {
        const int pageObject = 3 * i + 4;
        bool usesUnicode = false;
        const QByteArray content = contentStream(page, _codes, &usesUnicode);
        QByteArray fonts = "/F1 3 0 R";
        if (usesUnicode) {
            fonts.append("/F2 " + integer(_unicodeFont) + " 0 R");
        }
        dictionary(pageObject, "<</Type/Page/Parent 2 0 R/MediaBox[0 0 " + PdfImageWriter::number(page.width) + " "
                                   + PdfImageWriter::number(page.height) + "]/Resources<</XObject<</Im0 "
                                   + integer(pageObject + 2) + " 0 R>>/Font<<" + fonts + ">>>>/Contents "
                                   + integer(pageObject + 1) + " 0 R>>");
        stream(pageObject + 1, QByteArray(), content);
        const PdfRaster& r = page.raster;
        stream(pageObject + 2,
               "/Type/XObject/Subtype/Image/Width " + integer(r.pixelWidth) + "/Height " + integer(r.pixelHeight)
                   + "/ColorSpace/" + (r.gray ? "DeviceGray" : "DeviceRGB") + "/BitsPerComponent 8/Filter/"
                   + r.filter.toLatin1(),
               r.bytes);
    }

    void finish()
    {
        const int info = 3 * _count + 4;
        if (_title) {
            dictionary(info, "<</Title " + PdfImageWriter::infoString(*_title) + ">>");
        }
        int size = _unicodeFont;
        if (!_codes.isEmpty()) {
            unicodeFont();
            size += 6;
        }
        const qint64 xref = _position;
        QByteArray table = "xref\n0 " + integer(size) + "\n0000000000 65535 f \n";
        for (int n = 1; n < size; ++n) {
            table.append(integer(_offsets.at(n)).rightJustified(10, '0')).append(" 00000 n \n");
        }
        table.append("trailer\n<</Size " + integer(size) + "/Root 1 0 R");
        if (_title) {
            table.append("/Info " + integer(info) + " 0 R");
        }
        table.append(">>\nstartxref\n" + integer(xref) + "\n%%EOF\n");
        put(table);
    }

private:
    // A Type 0 font over a CID font whose glyphs are all empty: the ToUnicode
    // map alone carries the text, as in the text layers of OCR tools.
    void unicodeFont()
    {
        const int n = _unicodeFont;
        const QByteArray name = "/OrvelTextLayer";
        dictionary(n, "<</Type/Font/Subtype/Type0/BaseFont" + name + "/Encoding/Identity-H/DescendantFonts["
                          + integer(n + 1) + " 0 R]/ToUnicode " + integer(n + 4) + " 0 R>>");
        dictionary(n + 1, "<</Type/Font/Subtype/CIDFontType2/BaseFont" + name
                              + "/CIDSystemInfo<</Registry(Adobe)/Ordering(Identity)/Supplement 0>>/FontDescriptor "
                              + integer(n + 2) + " 0 R/DW " + integer(unicodeAdvance) + "/CIDToGIDMap "
                              + integer(n + 5) + " 0 R>>");
        dictionary(n + 2, "<</Type/FontDescriptor/FontName" + name + "/Flags 5/FontBBox[0 " + integer(unicodeDescent)
                              + " " + integer(unicodeAdvance) + " " + integer(unicodeAscent) + "]/ItalicAngle 0/Ascent "
                              + integer(unicodeAscent) + "/Descent " + integer(unicodeDescent) + "/CapHeight "
                              + integer(unicodeAscent) + "/StemV 0/FontFile2 " + integer(n + 3) + " 0 R>>");
        const QByteArray program = glyphlessTrueType();
        stream(n + 3, "/Length1 " + integer(program.size()) + "/Filter/FlateDecode", flated(program));
        stream(n + 4, "/Filter/FlateDecode", flated(_codes.toUnicode()));
        stream(n + 5, "/Filter/FlateDecode", flated(_codes.cidToGidMap()));
    }

    void put(QByteArray bytes)
    {
        _position += bytes.size();
        _sink(std::move(bytes));
    }
    void open(int number)
    {
        _offsets[number] = _position;
        put(integer(number) + " 0 obj\n");
    }
    void dictionary(int number, const QByteArray& body)
    {
        open(number);
        put(body + "\nendobj\n");
    }
    void stream(int number, const QByteArray& prefix, const QByteArray& data)
    {
        open(number);
        put("<<" + prefix + "/Length " + integer(data.size()) + ">>\nstream\n");
        put(data); // shared, not copied
        put("\nendstream\nendobj\n");
    }

    std::function<void(QByteArray)> _sink;
    int _count;
    std::optional<QString> _title;
    int _unicodeFont; // the first object number of the Unicode font
    UnicodeCodes _codes;
    qint64 _position = 0;
    std::map<int, qint64> _offsets;
};

} // namespace

QByteArray PdfImageWriter::number(double value)
{
    if (!std::isfinite(value)) {
        value = 0;
    }
    const double rounded = std::round(value * 1000.0) / 1000.0;
    QByteArray s = QByteArray::number(rounded, 'f', 3);
    if (s.contains('.')) {
        while (s.endsWith('0')) {
            s.chop(1);
        }
        if (s.endsWith('.')) {
            s.chop(1);
        }
    }
    // A value that rounds to minus zero keeps its sign.
    if (s == "0" && std::signbit(rounded)) {
        return QByteArrayLiteral("-0");
    }
    return s;
}

QByteArray PdfImageWriter::pdfString(const QString& text) { return escaped(mapped(text)); }

QByteArray PdfImageWriter::infoString(const QString& given)
{
    // Line breaks and other controls become spaces, as in the text layer;
    // a half of a surrogate pair on its own becomes U+FFFD.
    QString text = given;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.unicode() < 0x20 || c.unicode() == 0x7F) {
            text[i] = QLatin1Char(' ');
        } else if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            ++i;
        } else if (c.isSurrogate()) {
            text[i] = QChar(0xFFFD);
        }
    }
    // Readers decode information strings as PDFDocEncoding, which agrees with
    // WinAnsi on printable ASCII and Latin-1 letters but not on 128-160 (WinAnsi's
    // euro is PDFDoc's bullet).
    const bool plain = std::all_of(text.cbegin(), text.cend(), [](QChar c) {
        const char16_t u = c.unicode();
        return (u >= 0x20 && u < 0x7F) || (u > 0xA0 && u <= 0xFF && u != 0xAD);
    });
    if (plain) {
        return escaped(mapped(text));
    }
    QByteArray hex = "<FEFF";
    for (const QChar c : text) {
        hex += QByteArray::number(c.unicode() | 0x10000, 16).mid(1).toUpper();
    }
    return hex + '>';
}

QByteArray PdfImageWriter::contentStream(const PdfImagePage& page)
{
    UnicodeCodes codes;
    bool usesUnicode = false;
    return orvel::contentStream(page, codes, &usesUnicode);
}

QByteArray PdfImageWriter::build(const QList<PdfImagePage>& pages, std::optional<QString> title)
{
    if (pages.isEmpty()) {
        throw InvalidInputError(QString::fromUtf8(noPages));
    }
    QList<QByteArray> chunks;
    qint64 total = 0;
    Assembly assembly(
        [&](QByteArray chunk) {
            total += chunk.size();
            chunks.append(std::move(chunk));
        },
        int(pages.size()), std::move(title));
    for (int i = 0; i < pages.size(); ++i) {
        assembly.page(i, pages.at(i));
    }
    assembly.finish();
    QByteArray out;
    out.reserve(total);
    for (const QByteArray& c : chunks) {
        out.append(c);
    }
    return out;
}

QCoro::Task<void> PdfImageWriter::writeFile(QString file, int count, std::function<QCoro::Task<PdfImagePage>(int)> pageAt)
{
    if (count < 1) {
        throw InvalidInputError(QString::fromUtf8(noPages));
    }
    auto out = std::make_shared<QFile>(file);
    if (!out->open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        throw OperationError(QStringLiteral("Cannot write %1: %2").arg(file, out->errorString()));
    }
    auto sink = [out](QByteArray chunk) {
        if (out->write(chunk) != chunk.size()) {
            throw OperationError(out->errorString());
        }
    };
    auto flush = [out] {
        if (!out->flush()) {
            throw OperationError(out->errorString());
        }
    };
    const auto closeOnFailure = onFailure([out] { out->close(); });
    Assembly assembly(sink, count, std::nullopt);
    for (int i = 0; i < count; ++i) {
        const PdfImagePage page = co_await pageAt(i);
        assembly.page(i, page);
        flush();
    }
    assembly.finish();
    flush();
    out->close();
}

} // namespace orvel
