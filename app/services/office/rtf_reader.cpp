/*
 * Reads RTF in one forward pass and turns it into a flow document of paragraphs, tables and
 * images. parseRtf checks the signature, then drives one parser: run() consumes the tokens and
 * finish() must follow it to emit whatever is still open. Control words change the current style
 * or end a paragraph, cell, row or picture, while characters gather into runs under that style;
 * braces save and restore it on a stack. Text inside a table climbs from runs to cell, row and
 * table before it becomes one block. When the caller passes a source list, the byte ranges of each
 * paragraph climb beside it, so both must be moved at the same steps.
 */
#include "services/office/rtf_reader.h"

#include "services/office/office_preview_exception.h"

#include <QHash>
#include <QStringDecoder>

#include <array>
#include <mutex>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace orvel {

namespace {

// Characters 128..255 of a Windows code page; bytes the page leaves undefined
// map to the character with the same number.
using HighTable = std::array<char16_t, 128>;

// Builds all six tables on the first call and keeps them for the life of the process, so the
// returned pointer stays valid. call_once keeps parsers on several threads from seeing half-filled
// tables. A page outside the list gives nullptr, which decode() answers with the character of the
// same number.
const HighTable* tableFor(int codePage)
{
    static const std::array<int, 6> pages = {1250, 1251, 1252, 1253, 1255, 1256};
    static std::array<HighTable, 6> tables;
    static std::once_flag once;
    std::call_once(once, [] {
        for (size_t p = 0; p < pages.size(); ++p) {
            const QByteArray name = "windows-" + QByteArray::number(pages[p]);
            for (int b = 0; b < 128; ++b) {
                char16_t result = char16_t(128 + b);
                // A fresh decoder for each byte, so that an error or a half-read sequence from one
                // byte cannot affect the next.
                QStringDecoder decoder(name.constData());
                if (decoder.isValid()) {
                    const char byte = char(128 + b);
                    const QString text = decoder.decode(QByteArrayView(&byte, 1));
                    // A converter may report an undefined byte as an error, as U+FFFD or as the
                    // substitute control U+001A; in each case the byte keeps its own number.
                    if (!decoder.hasError() && text.size() == 1 && text[0] != QChar(0xFFFD) && text[0] != QChar(0x1A)) {
                        result = text[0].unicode();
                    }
                }
                tables[p][size_t(b)] = result;
            }
        }
    });
    for (size_t p = 0; p < pages.size(); ++p) {
        if (pages[p] == codePage) {
            return &tables[p];
        }
    }
    return nullptr;
}

// Control words whose group yields no visible text. The match is exact and case sensitive, and the
// views point at string literals, so lookups need no allocation.
const std::unordered_set<std::string_view>& ignoredDestinations()
{
    static const std::unordered_set<std::string_view> words = {
        "colortbl", "stylesheet", "info", "listtable", "listoverridetable", "rsidtbl", "generator", "latentstyles",
        "themedata", "colorschememapping", "datastore", "xmlnstbl", "pgdsctbl", "revtbl", "filetbl", "userprops",
        "mmathPr", "header", "headerl", "headerr", "headerf", "footer", "footerl", "footerr", "footerf", "footnote",
        "annotation", "object", "objdata", "nonshppict", "fldinst", "ftnsep", "ftnsepc", "aftnsep", "aftnsepc",
        "private", "xe", "tc", "wgrffmtfilter", "pnseclvl"};
    return words;
}

// The formatting and reading state in force at one point of the input. A group starts with its
// parent's values and the parent's come back when it closes, except for the paragraph properties.
struct Style {
    bool bold = false, italic = false, underline = false;
    std::optional<double> size;
    // The number given by \f; -1 until a font is selected, which has no entry in the code page map
    // and so uses the document's page.
    int font = -1;
    int fallback = 1;
    // Nothing clears this inside a group, and nested groups inherit it, so the text stays
    // suppressed until the group that set it closes.
    bool skipped = false;
    bool fontTable = false;
    bool picture = false;
    // Set just on the group holding \pict itself, whereas picture is inherited by nested groups.
    // This way the picture is finished when its own group closes and not at an inner brace.
    bool pictureGroup = false;
    // Paragraph properties outlive the group that sets them, as the office
    // suite reads them, unless the group reset them with \pard: that reset
    // ends with the group, as in {\listtext\pard ...} inside a cell.
    bool rightToLeft = false, centered = false, inTable = false;
    qsizetype pardAt = -1;     // the \pard in force
    qsizetype alignStart = -1; // the \ql, \qc, \qr or \qj in force: its backslash
    qsizetype alignEnd = -1;   // and the end of its letters
    bool pardInGroup = false;

    // The style a nested group starts with. The two flags describe the group that set them, so the
    // child must not inherit them.
    Style copy() const
    {
        Style s = *this;
        s.pictureGroup = false;
        s.pardInGroup = false;
        return s;
    }

    // Carries the paragraph state of a closing group into the outer style; bold, size, font and
    // the other character properties stay the outer ones.
    void takeParagraphProperties(const Style& from)
    {
        rightToLeft = from.rightToLeft;
        centered = from.centered;
        inTable = from.inTable;
        pardAt = from.pardAt;
        alignStart = from.alignStart;
        alignEnd = from.alignEnd;
    }
};

// A stretch of text with uniform formatting, which takeParagraph() turns into one span.
struct Run {
    bool bold = false, italic = false, underline = false;
    std::optional<double> size;
    QString text;
};

// Gives -1 for anything but a hex digit; callers test for that before combining two digits.
int hexValue(unsigned char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool isLetter(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }

// Works directly on the caller's buffer without copying it, so the data must outlive the parser.
// The source list may be null, and then no positions are recorded.
class RtfParser {
public:
    RtfParser(const unsigned char* data, qsizetype size, QList<RtfParagraphSource>* sources)
        : _src(data), _size(size), _sources(sources)
    {
    }

    void run();
    QList<FlowBlock> finish();
    bool truncated = false;

private:
    void control();
    void skipFallbackControl();
    void word(std::string_view word, std::optional<long long> parameter);
    void character(unsigned int code, bool literal);
    void hexByte(unsigned int value);
    QChar decode(unsigned int code) const;
    void text(QStringView text);
    void text(QChar c) { text(QStringView(&c, 1)); }
    FlowParagraph takeParagraph();
    void endParagraph(bool byPar = false);
    void endCell();
    void endRow();
    void flushTable();
    void finishPicture();
    void closeGroup();
    void append(FlowBlock block) { _blocks.append(std::move(block)); }

    const unsigned char* _src;
    qsizetype _size;
    qsizetype _pos = 0;
    QList<FlowBlock> _blocks;
    int _documentCodePage = 1252;
    // Font number to code page, filled from \fcharset in the font table. It has to be read before
    // the text that uses the font, as decoding happens on the spot.
    QHash<int, int> _fontCodePages;
    int _fontDefined = -1;
    std::vector<Style> _stack;
    Style _style;
    int _pendingFallback = 0;
    // Sources go with their paragraphs through cells and rows, and out in
    // the order the blocks are.
    QList<RtfParagraphSource>* _sources;
    RtfParagraphSource _current;  // of the paragraph being read
    RtfParagraphSource _taken;    // of the paragraph just taken
    QList<RtfParagraphSource> _cellSources, _rowSources, _tableSources;
    // Files the source that takeParagraph() left in _taken, so it must be called before the next
    // paragraph is taken. _taken is emptied even when no sources are wanted.
    void keepIn(QList<RtfParagraphSource>& list)
    {
        if (_sources) {
            list.append(std::move(_taken));
        }
        _taken = {};
    }
    void moveSources(QList<RtfParagraphSource>& from, QList<RtfParagraphSource>& to)
    {
        to.append(std::move(from));
        from.clear();
    }
    // Offset of the first byte of the token being read; together with _pos it gives the token's
    // range once the token is consumed.
    qsizetype _tokenStart = 0;
    bool _atEnd = false; // finishing: no token ends the last paragraph
    qsizetype _unicodeSource = -1; // the \uN whose fallback is being skipped
    void fallbackSkipped()
    {
        if (_unicodeSource >= 0 && _unicodeSource < _current.chars.size()) {
            _current.chars[_unicodeSource].end = _pos;
        }
    }
    QList<Run> _runs;
    QList<FlowParagraph> _cellParagraphs;
    QList<FlowTableCell> _cells;
    QList<QList<FlowTableCell>> _rows;
    std::optional<bool> _rowsRightToLeft; // a row's \rtlrow or \ltrrow
    QByteArray _pictureDigits; // hex digits only
    bool _pictureOverflow = false;
    std::optional<QByteArray> _pictureType;
    std::optional<double> _pictureWidth;
    qint64 _pictureTotal = 0;
    int _pictureCount = 0;
};

// Stops early once the block limit is reached, and then reports truncation even if the input
// happened to end there too.
void RtfParser::run()
{
    while (_pos < _size && _blocks.size() < rtfLimits::blocks) {
        _tokenStart = _pos;
        const unsigned char c = _src[_pos++];
        switch (c) {
        case '\r':
        // Bare line breaks only lay out the RTF file itself; paragraphs come from control words.
        case '\n': break;
        case '\\': control(); break;
        case '{':
            // Fallback characters never reach past a group boundary.
            _pendingFallback = 0;
            _stack.push_back(_style);
            _style = _style.copy();
            break;
        case '}':
            _pendingFallback = 0;
            closeGroup();
            break;
        default: character(c, false); break;
        }
    }
    if (_blocks.size() >= rtfLimits::blocks) {
        truncated = true;
    }
}

// The picture is finished before the style is popped, because it takes the pending text with the
// style still in force. "{\qc text}\par" stays centered after the brace, while "{\pard\qc
// text}\par" returns to the outer alignment. A surplus closing brace finds the stack empty and
// leaves the style alone.
void RtfParser::closeGroup()
{
    if (_style.pictureGroup) {
        finishPicture();
    }
    if (!_stack.empty()) {
        const Style closing = _style;
        _style = _stack.back();
        _stack.pop_back();
        if (!closing.pardInGroup) {
            _style.takeParagraphProperties(closing);
        }
    }
}

void RtfParser::control()
{
    if (_pos >= _size) {
        return;
    }
    const unsigned char c = _src[_pos];
    if (_pendingFallback >= 1 && !_style.picture) {
        skipFallbackControl();
        return;
    }
    if (isLetter(c)) {
        const qsizetype start = _pos;
        while (_pos < _size && isLetter(_src[_pos])) {
            ++_pos;
        }
        // Words longer than any real one are cut so that a hostile run of
        // letters costs nothing more than a scan.
        std::string_view name(reinterpret_cast<const char*>(_src + start), size_t(std::min<qsizetype>(_pos - start, 64)));
        std::optional<long long> parameter;
        if (_pos < _size && (_src[_pos] == '-' || isDigit(_src[_pos]))) {
            const bool negative = _src[_pos] == '-';
            qsizetype p = _pos + (negative ? 1 : 0);
            if (p < _size && isDigit(_src[p])) {
                long long value = 0;
                while (p < _size && isDigit(_src[p])) {
                    // Further digits are scanned but not added, so the value stays below 10^13 and
                    // cannot overflow.
                    if (value < 1000000000000LL) {
                        value = value * 10 + (_src[p] - '0');
                    }
                    ++p;
                }
                parameter = negative ? -value : value;
                _pos = p;
            } else {
                _pos = p; // a lone "-" gives no parameter
            }
        }
        // One space after a control word is its delimiter and belongs to it; a second space is
        // text.
        if (_pos < _size && _src[_pos] == ' ') {
            ++_pos;
        }
        word(name, parameter);
        return;
    }
    ++_pos;
    switch (c) {
    case '\'': {
        if (_pos + 1 < _size) {
            const int hi = hexValue(_src[_pos]);
            const int lo = hexValue(_src[_pos + 1]);
            // Without two valid hex digits only the backslash and quote are dropped, and what
            // follows is read as ordinary input.
            if (hi >= 0 && lo >= 0) {
                _pos += 2;
                hexByte(unsigned(hi * 16 + lo));
            }
        }
        break;
    }
    case '*': _style.skipped = true; break;
    case '~': text(QChar(0x00A0)); break;
    case '_': text(QChar(0x2011)); break;
    // An optional hyphen only marks where a word may break, so it adds no text.
    case '-': break;
    case '\\':
    case '{':
    case '}': character(c, true); break;
    // A backslash before a line break counts as \par. In a CR LF pair the LF that remains is then
    // ignored by run().
    case '\n':
    case '\r': endParagraph(true); break;
    default: break;
    }
}

// A control word or symbol standing for one fallback character of a \\uN:
// consumed whole and not acted on, as RTF counts it as a single character.
void RtfParser::skipFallbackControl()
{
    --_pendingFallback;
    const unsigned char c = _src[_pos];
    if (isLetter(c)) {
        while (_pos < _size && isLetter(_src[_pos])) {
            ++_pos;
        }
        if (_pos < _size && _src[_pos] == '-') {
            ++_pos;
        }
        while (_pos < _size && isDigit(_src[_pos])) {
            ++_pos;
        }
        if (_pos < _size && _src[_pos] == ' ') {
            ++_pos;
        }
        fallbackSkipped();
        return;
    }
    ++_pos;
    // A hex escape is one fallback character although it takes four bytes, so its two digits must
    // go with it or they would show up as text.
    if (c == '\'' && _pos + 1 < _size && hexValue(_src[_pos]) >= 0 && hexValue(_src[_pos + 1]) >= 0) {
        _pos += 2;
    }
    fallbackSkipped();
}

// The order of the tests decides what a word means: \f inside the font table names the font being
// defined, in a picture it is ignored, and in plain text it selects a font. Words that match
// nothing are ignored.
void RtfParser::word(std::string_view w, std::optional<long long> parameter)
{
    if (ignoredDestinations().count(w)) {
        _style.skipped = true;
        return;
    }
    if (w == "fonttbl") {
        _style.fontTable = true;
        return;
    }
    if (w == "pict") {
        if (_style.skipped) {
            return;
        }
        _style.picture = true;
        _style.pictureGroup = true;
        // A rejected picture leaves its digits and type behind, so each new one has to start from
        // a clean state.
        _pictureDigits.clear();
        _pictureOverflow = false;
        _pictureType.reset();
        _pictureWidth.reset();
        return;
    }
    if (_style.fontTable) {
        if (w == "f" && parameter) {
            _fontDefined = int(*parameter);
        } else if (w == "fcharset" && parameter && _fontDefined != -1) {
            // Each charset leads to the Windows code page of its script, for example 204 to 1251
            // for Cyrillic. Other charsets add no entry, which leaves the font on the document's
            // code page.
            switch (*parameter) {
            case 161: _fontCodePages[_fontDefined] = 1253; break;
            case 177: _fontCodePages[_fontDefined] = 1255; break;
            case 178: _fontCodePages[_fontDefined] = 1256; break;
            case 204: _fontCodePages[_fontDefined] = 1251; break;
            case 238: _fontCodePages[_fontDefined] = 1250; break;
            default: break;
            }
        }
        return;
    }
    if (_style.picture) {
        if (w == "pngblip") {
            _pictureType = "png";
        } else if (w == "jpegblip") {
            _pictureType = "jpg";
        } else if (w == "emfblip" || w == "wmetafile" || w == "dibitmap" || w == "wbitmap") {
            _pictureType = "unsupported";
        } else if (w == "picwgoal" && parameter) {
            // The goal width is in twips, 1440 to the inch; dividing by 15 gives units of 1/96
            // inch, so 1440 becomes 96.
            _pictureWidth = double(*parameter) / 15.0;
        }
        return;
    }
    if (_style.skipped) {
        return;
    }
    // A toggle word without a parameter switches on, and only a parameter of 0 switches off: \b
    // and \b1 are bold, \b0 is not.
    const bool on = !parameter || *parameter != 0;
    if (w == "ansicpg") {
        if (parameter) _documentCodePage = int(*parameter);
    } else if (w == "uc") {
        _style.fallback = parameter ? int(std::clamp<long long>(*parameter, 0, 1000000)) : 1;
    } else if (w == "u") {
        if (parameter) {
            long long n = *parameter;
            if (n < 0) n += 65536;
            const qsizetype recorded = _current.chars.size();
            text(QChar(char16_t(n & 0xFFFF)));
            _pendingFallback = _style.fallback;
            // text() records nothing when sources are off or the text is suppressed; the index is
            // then -1 so that fallbackSkipped() does not alter another character's range.
            _unicodeSource = _current.chars.size() > recorded ? recorded : -1;
        }
    } else if (w == "par" || w == "sect") {
        // \sect ends the paragraph too, but its source must not claim to end with \par.
        endParagraph(w == "par");
    } else if (w == "line") {
        text(QChar('\n'));
    } else if (w == "tab") {
        text(QChar('\t'));
    } else if (w == "b") {
        _style.bold = on;
    } else if (w == "i") {
        _style.italic = on;
    } else if (w == "ul" || w == "uld" || w == "uldb" || w == "ulw") {
        _style.underline = on;
    } else if (w == "ulnone") {
        _style.underline = false;
    } else if (w == "plain") {
        _style.bold = _style.italic = _style.underline = false;
        _style.size.reset();
    } else if (w == "fs") {
        // Font sizes come in half points, so \fs24 is 12 points; zero and negative sizes are
        // ignored.
        if (parameter && *parameter > 0) _style.size = double(*parameter) / 2.0;
    } else if (w == "f") {
        if (parameter) _style.font = int(*parameter);
    } else if (w == "pard") {
        // This also leaves the table: what follows is an ordinary paragraph until \intbl or
        // \trowd. The earlier alignment word no longer applies, so its recorded position is
        // dropped.
        _style.rightToLeft = _style.centered = _style.inTable = false;
        _style.pardAt = _tokenStart;
        _style.pardInGroup = true;
        _style.alignStart = _style.alignEnd = -1;
    } else if (w == "rtlpar") {
        _style.rightToLeft = true;
    } else if (w == "ltrpar") {
        _style.rightToLeft = false;
    } else if (w == "qc" || w == "ql" || w == "qr" || w == "qj") {
        _style.centered = w == "qc";
        _style.alignStart = _tokenStart;
        // The backslash and two letters, without any parameter or delimiting space.
        _style.alignEnd = _tokenStart + 3;
    } else if (w == "rtlrow" || w == "ltrrow") {
        // Kept for the table as a whole, so the last such word before the table is flushed wins.
        _rowsRightToLeft = w == "rtlrow";
    } else if (w == "intbl" || w == "trowd") {
        _style.inTable = true;
    } else if (w == "cell" || w == "nestcell") {
        // Nested cells and rows go into the same lists as outer ones, so a nested table is
        // flattened into the table around it.
        endCell();
    } else if (w == "row" || w == "nestrow") {
        endRow();
    } else if (w == "bullet") {
        text(QChar(0x2022));
    } else if (w == "endash") {
        text(QChar(0x2013));
    } else if (w == "emdash") {
        text(QChar(0x2014));
    } else if (w == "lquote") {
        text(QChar(0x2018));
    } else if (w == "rquote") {
        text(QChar(0x2019));
    } else if (w == "ldblquote") {
        text(QChar(0x201C));
    } else if (w == "rdblquote") {
        text(QChar(0x201D));
    } else if (w == "emspace" || w == "enspace" || w == "qmspace") {
        text(QChar(' '));
    } else if (w == "zwj") {
        text(QChar(0x200D));
    } else if (w == "zwnj") {
        text(QChar(0x200C));
    } else if (w == "ltrmark") {
        text(QChar(0x200E));
    } else if (w == "rtlmark") {
        text(QChar(0x200F));
    }
}

// Takes one raw byte or escaped symbol. Depending on the state it is dropped, collected as a
// picture digit, swallowed as fallback or added as text.
void RtfParser::character(unsigned int code, bool literal)
{
    if (_style.skipped || _style.fontTable) {
        return;
    }
    if (_style.picture) {
        if (!literal && hexValue((unsigned char)code) >= 0) {
            // More digits than the largest accepted picture are never needed.
            if (_pictureDigits.size() <= 2 * rtfLimits::pictureBytes + 1) {
                _pictureDigits.append(char(code));
            } else {
                // Makes finishPicture() drop the picture instead of decoding a cut one.
                _pictureOverflow = true;
            }
        }
        return;
    }
    if (_pendingFallback >= 1) {
        --_pendingFallback;
        fallbackSkipped();
        return;
    }
    text(code < 128 ? QChar(char16_t(code)) : decode(code));
}

// Same path as character() for a byte written as a hex escape, except that inside a picture such
// an escape is not picture data and is ignored.
void RtfParser::hexByte(unsigned int value)
{
    if (_style.skipped || _style.fontTable || _style.picture) {
        return;
    }
    if (_pendingFallback >= 1) {
        --_pendingFallback;
        fallbackSkipped();
        return;
    }
    text(value <= 127 ? QChar(char16_t(value)) : decode(value));
}

// The current font's code page wins over the document's. With a font of charset 204, byte C0 is
// looked up at index 64 of the 1251 table and gives U+0410; on a page without a table it would
// give U+00C0.
QChar RtfParser::decode(unsigned int code) const
{
    const auto mapped = _fontCodePages.constFind(_style.font);
    const int page = mapped != _fontCodePages.cend() ? *mapped : _documentCodePage;
    if (code >= 128 && code <= 255) {
        if (const HighTable* table = tableFor(page)) {
            return QChar((*table)[code - 128]);
        }
    }
    return QChar(char16_t(code));
}

void RtfParser::text(QStringView t)
{
    if (_style.skipped || _style.fontTable || _style.picture) {
        return;
    }
    if (_sources) {
        // One source entry per UTF-16 unit, all with the range of the current token, keeps chars
        // the same length as the recorded text, so an index into one fits the other.
        for (qsizetype k = 0; k < t.size(); ++k) {
            _current.chars.append(RtfCharSource{_tokenStart, _pos, _style.fallback});
        }
        if (!t.isEmpty()) {
            _current.font = _style.font;
        }
        _current.text += t;
    }
    // Extending the last run while the formatting is unchanged keeps a paragraph from ending up
    // with one span per character.
    if (!_runs.isEmpty()) {
        Run& last = _runs.last();
        if (last.bold == _style.bold && last.italic == _style.italic && last.underline == _style.underline
            && last.size == _style.size) {
            last.text += t;
            return;
        }
    }
    _runs.append(Run{_style.bold, _style.italic, _style.underline, _style.size, t.toString()});
}

// Empties the pending runs into a paragraph and moves its source to _taken, which the caller must
// file or drop. Paragraph properties are read here, at the end, so whatever is in force at the
// ending token applies to the whole paragraph.
FlowParagraph RtfParser::takeParagraph()
{
    FlowParagraph paragraph;
    for (auto& run : _runs) {
        if (!run.text.isEmpty()) {
            paragraph.spans.append(FlowSpan{std::move(run.text), run.bold, run.italic, run.underline, run.size});
        }
    }
    if (_style.rightToLeft) {
        paragraph.rightToLeft = true;
    }
    paragraph.centered = _style.centered;
    _runs.clear();
    _taken = std::move(_current);
    _current = {};
    if (_sources) {
        // Called at the token that ends the paragraph, if any.
        _taken.endStart = _atEnd ? -1 : _tokenStart;
        _taken.endEnd = _atEnd ? -1 : _pos;
        _taken.pardAt = _style.pardAt;
        _taken.alignStart = _style.alignStart;
        _taken.alignEnd = _style.alignEnd;
    }
    // The index pointed into the character list just moved away and would otherwise hit the next
    // paragraph's.
    _unicodeSource = -1;
    return paragraph;
}

// Inside a table the paragraph only joins the current cell, and an empty one is dropped. Outside,
// it first closes any table gathered so far, so that the table precedes it in the block order.
void RtfParser::endParagraph(bool byPar)
{
    FlowParagraph paragraph = takeParagraph();
    _taken.endsWithPar = byPar;
    if (_style.inTable) {
        if (!paragraph.isEmpty()) {
            _cellParagraphs.append(std::move(paragraph));
            keepIn(_cellSources);
        }
        return;
    }
    flushTable();
    // Empty paragraphs at the start are dropped and a row of them shrinks to one. The ending
    // tokens of the folded ones are noted on the last kept source, which counts as ending with
    // \par only if each of them did.
    if (paragraph.isEmpty() && (_blocks.isEmpty() || isEmptyParagraph(_blocks.last()))) {
        if (_sources && !_blocks.isEmpty() && !_sources->isEmpty() && _taken.endStart >= 0) {
            RtfParagraphSource& kept = _sources->last();
            kept.endsWithPar = kept.endsWithPar && byPar;
            kept.foldedEnds.append({_taken.endStart, _taken.endEnd});
        }
        _taken = {};
        return;
    }
    append(std::move(paragraph));
    if (_sources) {
        keepIn(*_sources);
    }
}

// A cell gets at least one paragraph, even an empty one, but a trailing empty paragraph is not
// added to a cell that already has content.
void RtfParser::endCell()
{
    FlowParagraph paragraph = takeParagraph();
    if (!paragraph.isEmpty() || _cellParagraphs.isEmpty()) {
        _cellParagraphs.append(std::move(paragraph));
        keepIn(_cellSources);
    }
    _cells.append(FlowTableCell{std::move(_cellParagraphs), 1});
    _cellParagraphs = {};
    moveSources(_cellSources, _rowSources);
}

void RtfParser::endRow()
{
    // Text after the last \cell still belongs to the row and becomes one more cell. A row word
    // with no cells at all adds nothing.
    if (!_runs.isEmpty() || !_cellParagraphs.isEmpty()) {
        endCell();
    }
    if (!_cells.isEmpty()) {
        _rows.append(std::move(_cells));
        _cells = {};
        moveSources(_rowSources, _tableSources);
    }
}

// Turns the finished rows into one block and clears the direction, so the next table does not
// inherit it. Without rows it does nothing, which lets callers use it freely before adding another
// block.
void RtfParser::flushTable()
{
    if (!_rows.isEmpty()) {
        append(FlowTable{std::move(_rows), _rowsRightToLeft});
        _rows = {};
        _rowsRightToLeft.reset();
        if (_sources) {
            moveSources(_tableSources, *_sources);
        }
    }
}

// Decodes the collected digits into an image block. A picture without a type, of an unsupported
// one or beyond any of the limits is left out, and the text around it then runs on as if it were
// not there.
void RtfParser::finishPicture()
{
    if (!_pictureType || *_pictureType == "unsupported" || _pictureCount >= rtfLimits::pictures || _pictureOverflow) {
        return;
    }
    // An odd last digit is ignored: 17 digits make 8 bytes, the shortest length accepted.
    const qint64 length = _pictureDigits.size() / 2;
    if (length <= 7 || length > rtfLimits::pictureBytes || _pictureTotal + length > rtfLimits::allPictureBytes) {
        return;
    }
    QByteArray bytes(qsizetype(length), Qt::Uninitialized);
    for (qint64 i = 0; i < length; ++i) {
        bytes[qsizetype(i)] = char(hexValue((unsigned char)_pictureDigits[qsizetype(2 * i)]) * 16
                                   + hexValue((unsigned char)_pictureDigits[qsizetype(2 * i + 1)]));
    }
    _pictureDigits.clear();
    ++_pictureCount;
    _pictureTotal += length;
    // An accepted picture splits its paragraph: outside a table, text before and after it gives a
    // paragraph, an image and another paragraph.
    FlowParagraph pending = takeParagraph();
    // No token of the input ended this paragraph, so it has no end range.
    _taken.endStart = _taken.endEnd = -1;
    if (!pending.isEmpty()) {
        append(std::move(pending));
        if (_sources) {
            keepIn(*_sources);
        }
    }
    _taken = {};
    flushTable();
    append(FlowImage{std::move(bytes), _pictureWidth});
}

// Closes what the input left open, such as a last paragraph without \par or a table without \row.
// It hands the blocks out by move, so it can be called only once.
QList<FlowBlock> RtfParser::finish()
{
    if (!_runs.isEmpty() || !_cellParagraphs.isEmpty() || !_cells.isEmpty()) {
        _atEnd = true;
        // The last group may have closed over a table's pending cells.
        if (_style.inTable || !_cells.isEmpty() || !_cellParagraphs.isEmpty()) {
            endRow();
        } else {
            endParagraph();
        }
    }
    flushTable();
    // Trailing empty paragraphs are removed together with their sources, or the list would hold
    // more sources than paragraphs.
    while (!_blocks.isEmpty() && isEmptyParagraph(_blocks.last())) {
        _blocks.removeLast();
        if (_sources && !_sources->isEmpty()) {
            _sources->removeLast();
        }
    }
    return std::move(_blocks);
}

} // namespace

FlowDocument parseRtf(const QByteArray& bytes)
{
    return parseRtf(bytes, nullptr);
}

// Parses at most the input limit and reports anything beyond it as truncated. Up to 64 leading
// spaces or line breaks are allowed before the signature; input that does not then begin with it
// raises corrupt.
FlowDocument parseRtf(const QByteArray& bytes, QList<RtfParagraphSource>* sources)
{
    const bool cut = bytes.size() > rtfLimits::inputBytes;
    const qsizetype size = std::min(bytes.size(), rtfLimits::inputBytes);
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.constData());
    qsizetype start = 0;
    while (start < size && start < 64 && (data[start] == ' ' || data[start] == '\r' || data[start] == '\n')) {
        ++start;
    }
    if (size - start < 5 || std::string_view(reinterpret_cast<const char*>(data + start), 5) != "{\\rtf") {
        throw OfficePreviewException(OfficePreviewProblem::corrupt);
    }
    // The parser gets the buffer from its first byte, not from the signature, so recorded
    // positions are offsets into the caller's bytes.
    RtfParser parser(data, size, sources);
    parser.run();
    FlowDocument document;
    document.blocks = parser.finish();
    document.truncated = cut || parser.truncated;
    return document;
}

} // namespace orvel
