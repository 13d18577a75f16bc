/*
 * Reads the object structure of a PDF from a QIODevice: cross-reference sections, objects,
 * streams, the page tree and page boxes. open comes first, following the sections from the newest
 * backwards to fill xref and trailer, on which the lookups depend. getObject finds a number in
 * xref and parses the object either from the file through lexAt or out of an inflated object
 * stream held by objStm; deref follows references on top of it, and pages and geometry build on
 * both. Failures are exceptions: FormatError for broken data, Unsupported for forms not handled,
 * Encrypted for encrypted files.
 */
#include "services/pdf_writers/pdf_object_reader.h"

#include "services/pdf_writers/pdf_object_lexer.h"

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <functional>

namespace orvel::pdfobj {

namespace {

constexpr qint64 kFirstWindow = 4096;
// Windows grow by a factor of four from 4096 bytes, and eight steps reach this limit exactly: 4096
// * 4^8 = 268435456.
constexpr qint64 kLargestWindow = 256LL * 1024 * 1024;
constexpr qint64 kTableChunk = 65536;
constexpr qint64 kLargestTable = 64LL * 1024 * 1024;
// Raw and inflated stream data the reader will hold at once; a larger stream
// is refused rather than allowed to exhaust memory.
constexpr qint64 kLargestStream = 256LL * 1024 * 1024;
constexpr int kMaxSections = 2000;
constexpr int kMaxDerefs = 16;
constexpr int kMaxTreeDepth = 64;
constexpr qint64 kMaxTreeVisits = 400000;

// Keeps a double read from a file inside a range where integer arithmetic on
// it cannot overflow.
qint64 truncated(double value)
{
    constexpr double limit = 4611686018427387904.0; // 2^62
    // Two values limited this way can be combined as start + i with i below the count, since 2^62
    // + 2^62 - 1 is still the largest qint64. The argument must not be NaN, which clamp would pass
    // through; numbers has already refused non-finite values.
    return qint64(std::clamp(std::trunc(value), -limit, limit));
}

// Inflates a complete zlib stream in steps of 64 KiB. The output limit is tested after each step,
// so a small input that expands enormously is stopped at most one chunk past the limit. Input that
// ends early or is damaged throws instead of returning the part already inflated; bytes after the
// end of the stream are ignored.
QByteArray inflate(const QByteArray& input)
{
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK) {
        throw FormatError("Bad compressed stream");
    }
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.constData()));
    // zlib counts input in a uInt. The caller's limit of kLargestStream on the raw data keeps the
    // size well inside it.
    stream.avail_in = uInt(input.size());
    QByteArray output;
    int status = Z_OK;
    char chunk[65536];
    while (status == Z_OK) {
        stream.next_out = reinterpret_cast<Bytef*>(chunk);
        stream.avail_out = sizeof chunk;
        // The leading :: selects zlib's function; without it the name would find the function
        // being defined here.
        status = ::inflate(&stream, Z_NO_FLUSH);
        if (status != Z_OK && status != Z_STREAM_END) {
            break;
        }
        output.append(chunk, qsizetype(sizeof chunk - stream.avail_out));
        if (output.size() > kLargestStream) {
            inflateEnd(&stream);
            throw FormatError("Compressed stream too large");
        }
        if (status == Z_OK && stream.avail_in == 0 && stream.avail_out != 0) {
            status = Z_BUF_ERROR; // input ended before the stream did
        }
    }
    inflateEnd(&stream);
    if (status != Z_STREAM_END) {
        throw FormatError("Bad compressed stream");
    }
    return output;
}

// Picks whichever of left, above and upper left lies closest to a + b - c, with ties going to a,
// then b. For a = 10, b = 20, c = 12 the estimate is 18 and the distances are 8, 2 and 6, so b is
// returned. The order of the ties is part of the PNG format and must stay.
int paeth(int a, int b, int c)
{
    const int p = a + b - c;
    const int pa = std::abs(p - a);
    const int pb = std::abs(p - b);
    const int pc = std::abs(p - c);
    if (pa <= pb && pa <= pc) {
        return a;
    }
    return pb <= pc ? b : c;
}

// Undoes PNG row prediction. Each input row is one type byte followed by rowLength bytes, so with
// 1 colour, 8 bits and 5 columns 18 input bytes give 3 rows and 15 output bytes. The type is read
// anew for each row, and an incomplete last row is dropped.
QByteArray unpredictPng(const QByteArray& input, qint64 colors, qint64 bits, qint64 columns)
{
    // Computed in double first: absurd parameters give a row longer than the
    // data, so no row is decoded, instead of an overflow.
    const double rowBits = double(colors) * double(bits) * double(columns);
    if (rowBits + 7 > double(input.size()) * 8) {
        return {};
    }
    const qint64 rowLength = (colors * bits * columns + 7) / 8;
    // Prediction works on whole bytes, so the left neighbour is at least one byte away even when
    // several pixels share a byte: 1 colour at 1 bit gives 1, 3 colours at 8 bits give 3.
    const qint64 pixelBytes = std::max<qint64>(1, (colors * bits + 7) / 8);
    const qint64 rows = input.size() / (rowLength + 1);
    QByteArray output(rows * rowLength, '\0');
    auto* out = reinterpret_cast<unsigned char*>(output.data());
    const auto* in = reinterpret_cast<const unsigned char*>(input.constData());
    for (qint64 r = 0; r < rows; ++r) {
        const unsigned char* src = in + r * (rowLength + 1);
        const int type = src[0];
        ++src;
        unsigned char* row = out + r * rowLength;
        const unsigned char* up = r > 0 ? row - rowLength : nullptr;
        for (qint64 i = 0; i < rowLength; ++i) {
            // The neighbours come from the output, already decoded, and not from the input; this
            // is why rows and bytes must be processed in ascending order. Neighbours outside the
            // image count as 0.
            const int a = i >= pixelBytes ? row[i - pixelBytes] : 0;
            const int b = up ? up[i] : 0;
            const int c = (up && i >= pixelBytes) ? up[i - pixelBytes] : 0;
            int prediction = 0;
            switch (type) {
            case 0: prediction = 0; break;
            case 1: prediction = a; break;
            case 2: prediction = b; break;
            case 3: prediction = (a + b) / 2; break;
            case 4: prediction = paeth(a, b, c); break;
            default: throw FormatError("Bad PNG predictor row");
            }
            row[i] = static_cast<unsigned char>((src[i] + prediction) & 0xFF);
        }
    }
    return output;
}

} // namespace

// Returns at most count bytes, cut at the end of the file, and an empty array for an offset
// outside it. The result can be shorter than asked for, so callers go by its size.
QByteArray PdfObjectReader::read(qint64 offset, qint64 count)
{
    if (offset < 0 || offset >= length || count <= 0) {
        return {};
    }
    count = std::min(count, length - offset);
    if (!_file->seek(offset)) {
        throw FormatError("Cannot read the file");
    }
    QByteArray bytes = _file->read(count);
    if (bytes.isNull() && count > 0) {
        throw FormatError("Cannot read the file");
    }
    return bytes;
}

// emplace leaves an existing entry alone. Sections are read from newest to oldest, so the newest
// entry for a number wins, and a free entry recorded first hides an older one in use.
void PdfObjectReader::record(qint64 num, Entry entry) { xref.emplace(num, entry); }

// Runs parse on a window at offset and starts it over on a window four times larger each time it
// throws NeedMore. parse must therefore build its result afresh on each run, and the result must
// not point into the window, whose bytes are gone after the return.
template <typename Parse>
auto PdfObjectReader::lexAt(qint64 offset, Parse parse)
{
    if (offset < 0 || offset >= length) {
        throw FormatError("Offset outside the file");
    }
    for (qint64 window = kFirstWindow;; window *= 4) {
        const QByteArray bytes = read(offset, window);
        // Final is judged by the bytes actually received, so a short read from the device is not
        // mistaken for the end of the file.
        Lexer lexer(bytes.constData(), bytes.size(), offset + bytes.size() >= length);
        try {
            return parse(lexer);
        } catch (const NeedMore&) {
            if (window >= kLargestWindow) {
                throw FormatError("Object too large");
            }
        }
    }
}

// Parses "num gen obj" and the value after it; the generation is read past and not kept.
// streamStart is set only when a dictionary is followed by "stream", so callers use it to tell
// streams from plain objects.
Parsed PdfObjectReader::parseObjectAt(qint64 offset)
{
    return lexAt(offset, [offset](Lexer& lexer) {
        Parsed parsed;
        parsed.num = lexer.readInt();
        lexer.readInt();
        if (lexer.readWord() != "obj") {
            throw FormatError("Expected obj");
        }
        parsed.value = lexer.readValue();
        if (parsed.value.dict() && lexer.peekStream()) {
            lexer.skipWhite();
            lexer.pos += 6;
            // The data begins after the line end that follows the keyword: CR LF, a lone LF or a
            // lone CR are each taken as one. A CR as the last byte of a window that is not final
            // needs more data, or the LF after it would be counted as stream data.
            while (lexer.pos < lexer.size() && lexer.at(lexer.pos) == ' ') {
                ++lexer.pos;
            }
            if (lexer.pos >= lexer.size()) {
                if (!lexer.final()) {
                    throw NeedMore{};
                }
            } else if (lexer.at(lexer.pos) == '\r') {
                ++lexer.pos;
                if (lexer.pos >= lexer.size() && !lexer.final()) {
                    throw NeedMore{};
                }
                if (lexer.pos < lexer.size() && lexer.at(lexer.pos) == '\n') {
                    ++lexer.pos;
                }
            } else if (lexer.at(lexer.pos) == '\n') {
                ++lexer.pos;
            }
            parsed.streamStart = offset + lexer.pos;
        }
        return parsed;
    });
}

// Finds the last "startxref" in the final 2048 bytes and follows the chain of Prev offsets from
// there. The reader goes on using file for later lookups, so the device has to outlive it.
PdfObjectReader PdfObjectReader::open(QIODevice* file)
{
    PdfObjectReader pdf(file);
    pdf.length = file->size();
    if (pdf.length < 20) {
        throw FormatError("Too small for a PDF");
    }
    const qint64 tailSize = std::min<qint64>(2048, pdf.length);
    const QByteArray tail = pdf.read(pdf.length - tailSize, tailSize);
    const qsizetype keyword = tail.lastIndexOf("startxref");
    if (keyword < 0) {
        throw FormatError("No startxref");
    }
    qsizetype i = keyword + 9;
    while (i < tail.size() && !(tail[i] >= '0' && tail[i] <= '9')) {
        ++i;
    }
    qsizetype end = i;
    while (end < tail.size() && tail[end] >= '0' && tail[end] <= '9') {
        ++end;
    }
    const auto start = Tok{tail.mid(i, end - i)}.asInt();
    if (end == i || !start) {
        throw FormatError("Bad startxref");
    }
    pdf.startXref = *start;

    std::set<qint64> seen;
    qint64 offset = pdf.startXref;
    bool newest = true;
    for (;;) {
        // An offset seen before means the chain loops; it then ends quietly with what has been
        // gathered. The same happens at the section limit.
        if (!seen.insert(offset).second || int(seen.size()) >= kMaxSections) {
            break;
        }
        if (offset < 0 || offset >= pdf.length) {
            throw FormatError("Cross-reference offset past the end");
        }
        auto [dict, isStream] = pdf.section(offset);
        if (newest) {
            pdf.usesXrefStreams = isStream;
            newest = false;
        }
        // Newer sections come first, so a key is taken from an older trailer only when no newer
        // one had it.
        for (const auto& [key, value] : dict.entries()) {
            if (!pdf.trailer.contains(key)) {
                pdf.trailer.set(key, value);
            }
        }
        const Value* prev = dict.find("Prev");
        const auto next = prev ? prev->tokInt() : std::nullopt;
        if (!next) {
            break;
        }
        offset = *next;
    }
    if (pdf.trailer.contains("Encrypt")) {
        throw Encrypted();
    }
    const Value* root = pdf.trailer.find("Root");
    if (!root || !root->ref()) {
        throw FormatError("No /Root");
    }
    return pdf;
}

// Reads one cross-reference section into xref and returns its dictionary, with true when it was a
// stream. Anything that does not begin with "xref" after white space is handed to streamSection,
// which rejects what is not an xref stream.
std::pair<Dict, bool> PdfObjectReader::section(qint64 offset)
{
    const QByteArray head = read(offset, 32);
    qsizetype lead = 0;
    while (lead < head.size() && isWhite(head[lead])) {
        ++lead;
    }
    if (head.mid(lead, 4) != "xref") {
        return {streamSection(offset), true};
    }

    QByteArray text;
    qsizetype keyword = -1;
    for (qint64 at = offset; keyword < 0;) {
        const QByteArray chunk = read(at, kTableChunk);
        if (chunk.isEmpty()) {
            throw FormatError("Cross-reference table has no trailer");
        }
        // Steps back over the end of the previous chunk so that a "trailer" split between two
        // chunks is still found, without searching the whole text again.
        const qsizetype from = std::max<qsizetype>(0, text.size() - 7);
        text += chunk;
        at += chunk.size();
        keyword = text.indexOf("trailer", from);
        if (keyword < 0 && text.size() > kLargestTable) {
            throw Unsupported("cross-reference table too large");
        }
    }

    std::vector<QByteArray> words;
    for (qsizetype i = 0; i < keyword;) {
        while (i < keyword && isWhite(text[i])) {
            ++i;
        }
        const qsizetype start = i;
        while (i < keyword && !isWhite(text[i])) {
            ++i;
        }
        if (i > start) {
            words.push_back(text.mid(start, i - start));
        }
    }
    auto integer = [](const QByteArray& word) {
        const auto value = Tok{word}.asInt();
        if (!value) {
            throw FormatError("Bad cross-reference table");
        }
        return *value;
    };
    // Word 0 is "xref" itself. A subsection is two words, first number and count, then three words
    // per entry: "5 2" is followed by six words for objects 5 and 6. The checks below keep w from
    // passing words.size(), so the unsigned subtraction cannot wrap.
    size_t w = 1;
    while (words.size() - w >= 2) {
        const qint64 first = integer(words[w]);
        const qint64 count = integer(words[w + 1]);
        if (first < 0 || first > (qint64(1) << 62)) {
            throw FormatError("Bad cross-reference table");
        }
        w += 2;
        // count comes from the file and may be absurd; the loop still ends, since each round uses
        // up three words and running out of them throws. This also keeps first + e within range.
        for (qint64 e = 0; e < count; ++e) {
            if (w + 2 >= words.size()) {
                throw FormatError("Cross-reference table is cut short");
            }
            const QByteArray& kind = words[w + 2];
            if (kind != "n" && kind != "f") {
                throw FormatError("Bad cross-reference entry");
            }
            const qint64 entryOffset = integer(words[w]);
            const qint64 gen = integer(words[w + 1]);
            record(first + e, kind == "n" ? Entry{1, entryOffset, gen} : Entry{});
            w += 3;
        }
    }

    // text began at offset, so keyword is relative to it; 7 is the length of "trailer".
    const Value value = lexAt(offset + keyword + 7, [](Lexer& lexer) { return lexer.readValue(); });
    const Dict* dict = value.dict();
    if (!dict) {
        throw FormatError("Bad trailer");
    }
    if (dict->contains("Encrypt")) {
        throw Encrypted();
    }
    const Value* hybrid = dict->find("XRefStm");
    if (hybrid && hybrid->tokInt()) {
        streamSection(*hybrid->tokInt());
    }
    return {*dict, false};
}

// Reads a cross-reference stream: the dictionary gives the field widths and number ranges, the
// decoded data gives one fixed-size entry per object. While the sections are still being read,
// indirect values in this dictionary resolve only through entries recorded so far.
Dict PdfObjectReader::streamSection(qint64 offset)
{
    const Parsed parsed = parseObjectAt(offset);
    const Dict* found = parsed.value.dict();
    if (!found || !parsed.streamStart) {
        throw FormatError("Bad xref stream");
    }
    const Dict dict = *found;
    if (dict.contains("Encrypt")) {
        throw Encrypted();
    }
    const Value* type = dict.find("Type");
    if (!type || !type->tok() || type->tok()->text != "/XRef") {
        throw FormatError("Not an xref stream");
    }
    const Value* wValue = dict.find("W");
    const auto widthsRead = numbers(wValue ? *wValue : Value(), 3);
    std::array<int, 3> widths{};
    for (int i = 0; i < 3; ++i) {
        const qint64 width = truncated(widthsRead[size_t(i)]);
        // field packs the bytes into a quint64, which holds at most 8.
        if (width < 0 || width > 8) {
            throw FormatError("Bad /W");
        }
        widths[size_t(i)] = int(width);
    }
    // Entries of no bytes at all would let /Index alone decide how many are
    // recorded; such a stream is refused.
    const int entryBytes = widths[0] + widths[1] + widths[2];
    if (entryBytes == 0) {
        throw FormatError("Bad /W");
    }
    const Value* sizeValue = dict.find("Size");
    const auto size = sizeValue ? sizeValue->tokInt() : std::nullopt;
    if (!size) {
        throw FormatError("No /Size");
    }
    std::vector<double> index;
    if (const Value* indexValue = dict.find("Index")) {
        // Without Index the entries cover one range, from 0 up to Size.
        index = numbers(*indexValue);
    } else {
        index = {0.0, double(*size)};
    }
    const QByteArray data = streamBytes(dict, *parsed.streamStart);
    const auto* bytes = reinterpret_cast<const unsigned char*>(data.constData());
    qsizetype at = 0;
    // Reads a big-endian number and moves on: the bytes 01 2C give 1 * 256 + 44 = 300. A width of
    // 0 reads nothing and gives 0. It does not check the end of the data, so the caller tests for
    // a whole entry first.
    auto field = [&](int width) {
        quint64 value = 0;
        for (int i = 0; i < width; ++i) {
            value = (value << 8) | bytes[at++];
        }
        return value;
    };
    for (size_t p = 0; p + 1 < index.size(); p += 2) {
        const qint64 start = truncated(index[p]);
        const qint64 count = truncated(index[p + 1]);
        for (qint64 i = 0; i < count; ++i) {
            if (data.size() - at < entryBytes) {
                throw FormatError("Xref stream is cut short");
            }
            // A type field of width 0 means that every entry is of type 1. The three calls stay
            // separate statements because each one advances at.
            const quint64 type = widths[0] == 0 ? 1 : field(widths[0]);
            const quint64 second = field(widths[1]);
            const quint64 third = field(widths[2]);
            if (type == 1 || type == 2) {
                // For type 1 the second field is a file offset. For type 2 it is the number of the
                // object stream, kept in offset, and the third is the position inside that stream,
                // kept in gen. Clearing the top bit keeps both from turning negative.
                record(start + i, Entry{int(type), qint64(second & 0x7FFFFFFFFFFFFFFFULL),
                                        qint64(third & 0x7FFFFFFFFFFFFFFFULL)});
            } else {
                record(start + i, Entry{});
            }
        }
    }
    return dict;
}

// Returns an empty value for a number that is unknown or free. An object in the file must carry
// the number it was looked up by, which catches stale or shifted offsets.
Value PdfObjectReader::getObject(qint64 num)
{
    const auto it = xref.find(num);
    if (it == xref.end() || it->second.type == 0) {
        return {};
    }
    const Entry entry = it->second;
    if (entry.type == 1) {
        Parsed parsed = parseObjectAt(entry.offset);
        if (parsed.num != num) {
            throw FormatError("Cross-reference points at the wrong object");
        }
        return parsed.value;
    }
    const ObjStm& stream = objStm(entry.offset);
    qsizetype slot = -1;
    // The position from the cross-reference entry is only a hint, used when the number stored
    // there agrees; otherwise the stream's own list is searched.
    if (entry.gen >= 0 && entry.gen < qint64(stream.numbers.size()) && stream.numbers[size_t(entry.gen)] == num) {
        slot = qsizetype(entry.gen);
    } else {
        const auto found = std::find(stream.numbers.begin(), stream.numbers.end(), num);
        if (found == stream.numbers.end()) {
            throw FormatError("Object is not in its object stream");
        }
        slot = found - stream.numbers.begin();
    }
    const qint64 start = stream.first + stream.offsets[size_t(slot)];
    if (start < 0 || start >= stream.data.size()) {
        throw FormatError("Object stream is cut short");
    }
    // The stream is held complete in memory, so the lexer is final and cannot ask for more.
    Lexer lexer(stream.data.constData(), stream.data.size(), true, start);
    return lexer.readValue();
}

// Follows references until a value that is not one, which may be the empty value of a missing
// object. Sixteen lookups are allowed; if the result is still a reference after them, it is
// treated as a loop.
Value PdfObjectReader::deref(Value value)
{
    for (int step = 0; value.ref(); ++step) {
        if (step == kMaxDerefs) {
            throw FormatError("Reference loop");
        }
        value = getObject(value.ref()->num);
    }
    return value;
}

// Returns the decoded object stream num, loading it when it is not among the last four loaded. The
// reference points into that cache and ends when later loads push the entry out, so it should not
// be kept across calls that fetch other objects.
const ObjStm& PdfObjectReader::objStm(qint64 num)
{
    for (const auto& [cached, stream] : _objStms) {
        if (cached == num) {
            return stream;
        }
    }
    const auto it = xref.find(num);
    // Only a stream lying directly in the file is accepted, not one stored inside another object
    // stream.
    if (it == xref.end() || it->second.type != 1) {
        throw FormatError("Object stream not found");
    }
    // An object stream whose /Length is stored inside itself would recurse.
    if (!_loadingObjStms.insert(num).second) {
        throw FormatError("Object stream refers to itself");
    }
    // Takes the number out of the set on every way out, exceptions included; otherwise one failed
    // load would make later attempts look like self-reference.
    struct Loading {
        std::set<qint64>& set;
        qint64 num;
        ~Loading() { set.erase(num); }
    } loading{_loadingObjStms, num};

    const Parsed parsed = parseObjectAt(it->second.offset);
    const Dict* dict = parsed.value.dict();
    if (!dict || !parsed.streamStart) {
        throw FormatError("Bad object stream");
    }
    const Value* nValue = dict->find("N");
    const Value* firstValue = dict->find("First");
    const std::optional<qint64> nRead = nValue ? nValue->tokInt() : std::nullopt;
    const std::optional<qint64> firstRead = firstValue ? firstValue->tokInt() : std::nullopt;
    // value_or, not the checked optional's value: at -O2 GCC 12 reports the
    // checked read as maybe uninitialised.
    const qint64 n = nRead.value_or(-1);
    if (!firstRead || n < 0) {
        throw FormatError("Bad object stream header");
    }
    ObjStm stream;
    stream.first = firstRead.value_or(0);
    stream.data = streamBytes(*dict, *parsed.streamStart);
    Lexer lexer(stream.data.constData(), stream.data.size(), true);
    // The data starts with n pairs of object number and offset relative to first: "11 0 12 25"
    // puts object 11 at first and object 12 at first + 25. An n larger than the data holds ends in
    // a FormatError from readInt.
    for (qint64 i = 0; i < n; ++i) {
        stream.numbers.push_back(lexer.readInt());
        stream.offsets.push_back(lexer.readInt());
    }
    // Drops the stream loaded longest ago, regardless of how recently it was used.
    if (_objStms.size() == 4) {
        _objStms.pop_front();
    }
    _objStms.emplace_back(num, std::move(stream));
    return _objStms.back().second;
}

// Length may be a reference, so this can call getObject and, through it, objStm again. A missing,
// negative or overlong value is an error; no attempt is made to find the end of the data by
// searching.
QByteArray PdfObjectReader::streamBytes(const Dict& dict, qint64 start)
{
    const Value* lengthValue = dict.find("Length");
    const Value resolved = lengthValue ? deref(*lengthValue) : Value();
    const auto size = resolved.tokInt();
    if (!size || *size < 0 || start + *size > length || start < 0) {
        throw FormatError("Bad stream length");
    }
    if (*size > kLargestStream) {
        throw FormatError("Stream too large");
    }
    return decode(dict, read(start, *size));
}

// Applies the stream's filter: none at all, or a single Flate filter given as a name or as an
// array of one. Other filters and chains of several are refused with Unsupported.
QByteArray PdfObjectReader::decode(const Dict& dict, QByteArray bytes)
{
    const Value* filterValue = dict.find("Filter");
    if (!filterValue) {
        return bytes;
    }
    const Value filter = deref(*filterValue);
    std::vector<Value> filters;
    if (const Array* list = filter.array()) {
        filters = *list;
    } else {
        filters = {filter};
    }
    if (filters.empty()) {
        return bytes;
    }
    if (filters.size() != 1) {
        throw Unsupported("stream filter");
    }
    const Value name = deref(filters.front());
    if (!name.tok() || (name.tok()->text != "/FlateDecode" && name.tok()->text != "/Fl")) {
        throw Unsupported("stream filter");
    }
    QByteArray inflated = inflate(bytes);

    const Value* paramsValue = dict.find("DecodeParms");
    if (!paramsValue) {
        paramsValue = dict.find("DP");
    }
    Value params = paramsValue ? deref(*paramsValue) : Value();
    if (const Array* list = params.array()) {
        // Only one filter is accepted, so the first element of a parameter array is the one that
        // belongs to it.
        params = list->empty() ? Value() : deref(list->front());
    }
    // A token here, such as null, carries no parameters and counts as none.
    if (params.isNone() || params.tok()) {
        return inflated;
    }
    const Dict* parms = params.dict();
    if (!parms) {
        throw Unsupported("decode parameters");
    }
    auto directInt = [parms](const char* key, qint64 fallback) {
        const Value* v = parms->find(key);
        const auto n = v ? v->tokInt() : std::nullopt;
        return n ? *n : fallback;
    };
    const qint64 predictor = directInt("Predictor", 1);
    if (predictor == 1) {
        return inflated;
    }
    // From 10 upwards the predictor only says that PNG prediction is used; the type byte of each
    // row decides which kind, so the exact value is not passed on.
    if (predictor < 10) {
        throw Unsupported("predictor");
    }
    // Values below 1 make no sense for these; they count as their defaults.
    auto positive = [](qint64 value, qint64 fallback) { return value >= 1 ? value : fallback; };
    return unpredictPng(inflated, positive(directInt("Colors", 1), 1), positive(directInt("BitsPerComponent", 8), 8),
                        positive(directInt("Columns", 1), 1));
}

// Resolves the array and each of its elements, and fails on anything that is not a finite number.
// Callers can therefore index the result up to count without further checks.
std::vector<double> PdfObjectReader::numbers(const Value& value, std::optional<size_t> count)
{
    const Value resolved = deref(value);
    const Array* array = resolved.array();
    if (!array || (count && array->size() != *count)) {
        throw Unsupported("number array");
    }
    std::vector<double> out;
    out.reserve(array->size());
    for (const Value& element : *array) {
        const Value item = deref(element);
        const auto number = item.tok() ? item.tok()->asDouble() : std::nullopt;
        if (!number || !std::isfinite(*number)) {
            throw Unsupported("number");
        }
        out.push_back(*number);
    }
    return out;
}

// Walks the page tree in order and collects the pages whose position, counted from 0, is in
// wanted. It stops once they are all found, and an empty set stops it at the first list of kids. A
// position past the last page is no error; it is just absent from the result, so the caller has to
// look.
Walk PdfObjectReader::pages(const std::set<qint64>& wanted)
{
    const Value* rootRef = trailer.find("Root");
    const Value root = rootRef ? deref(*rootRef) : Value();
    const Value* pagesRef = root.dict() ? root.dict()->find("Pages") : nullptr;
    if (!pagesRef || !pagesRef->ref()) {
        throw Unsupported("no page tree");
    }
    Walk walk;
    qint64 counter = 0;
    qint64 visits = 0;
    std::set<qint64> visited;
    const auto wantedFound = [&] {
        return std::all_of(wanted.begin(), wanted.end(), [&](qint64 i) { return walk.pages.count(i) > 0; });
    };
    // A std::function, because the lambda has to call itself by name.
    std::function<void(const Value&, const Dict&, int)> visit = [&](const Value& node, const Dict& inherited, int depth) {
        if (depth > kMaxTreeDepth || ++visits > kMaxTreeVisits) {
            throw Unsupported("page tree too deep");
        }
        const Ref* ref = node.ref();
        // Nodes must be references, since their numbers are what detects a loop; a node reached
        // twice is refused as well.
        if (!ref || !visited.insert(ref->num).second) {
            throw Unsupported("page tree");
        }
        const Value object = getObject(ref->num);
        const Dict* dict = object.dict();
        if (!dict) {
            throw Unsupported("page tree node");
        }
        // Each node works on its own copy, so a value set in one branch does not leak into its
        // siblings. The setting nearest to the page wins: a MediaBox in a page replaces the one
        // from its parent.
        Dict attrs = inherited;
        for (const char* key : {"Rotate", "MediaBox", "CropBox"}) {
            if (const Value* own = dict->find(key)) {
                attrs.set(key, *own);
            }
        }
        if (const Value* kidsValue = dict->find("Kids")) {
            const Value kids = deref(*kidsValue);
            const Array* list = kids.array();
            if (!list) {
                throw Unsupported("/Kids");
            }
            for (const Value& kid : *list) {
                if (wantedFound()) {
                    return;
                }
                visit(kid, attrs, depth + 1);
            }
            return;
        }
        // A node without Kids counts as a page, whatever its Type says. Pages not wanted still
        // advance the counter, or the later positions would shift.
        if (wanted.count(counter)) {
            walk.pages[counter] = Page{ref->num, *dict, attrs};
        }
        ++counter;
    };
    visit(*pagesRef, Dict(), 0);
    return walk;
}

// Returns the visible box as left, bottom, right, top, and the rotation as 0, 90, 180 or 270.
std::pair<Box, int> PdfObjectReader::geometry(const Page& page)
{
    auto normalised = [this](const Value& value) {
        const auto n = numbers(value, 4);
        // The corners may be given in either order: [612 792 0 0] becomes 0, 0, 612, 792.
        return Box{std::min(n[0], n[2]), std::min(n[1], n[3]), std::max(n[0], n[2]), std::max(n[1], n[3])};
    };
    const Value* media = page.attrs.find("MediaBox");
    if (!media) {
        throw Unsupported("no /MediaBox");
    }
    Box box = normalised(*media);
    if (const Value* crop = page.attrs.find("CropBox")) {
        const Box c = normalised(*crop);
        // The crop box counts only where it overlaps the media box: 0 0 612 792 cut by -10 10 600
        // 900 gives 0 10 600 792. Without an overlap the media box stays in force.
        const Box cut{std::max(box[0], c[0]), std::max(box[1], c[1]), std::min(box[2], c[2]), std::min(box[3], c[3])};
        if (cut[2] - cut[0] > 0 && cut[3] - cut[1] > 0) {
            box = cut;
        }
    }
    if (!(box[2] - box[0] > 0) || !(box[3] - box[1] > 0)) {
        throw Unsupported("empty page box");
    }
    double rotate = 0;
    if (const Value* rotateValue = page.attrs.find("Rotate")) {
        const Value resolved = deref(*rotateValue);
        if (const Tok* tok = resolved.tok()) {
            const auto number = tok->asDouble();
            if (!number) {
                throw Unsupported("odd /Rotate");
            }
            rotate = *number;
        }
    }
    if (!std::isfinite(rotate) || std::trunc(rotate) != rotate || std::fmod(rotate, 90.0) != 0 ||
        std::abs(rotate) > 1e15) {
        throw Unsupported("odd /Rotate");
    }
    int rotation = int(std::fmod(rotate, 360.0));
    // fmod keeps the sign of its first argument, so -90 stays -90 and becomes 270 here, while 450
    // has already become 90.
    if (rotation < 0) {
        rotation += 360;
    }
    return {box, rotation};
}

// Returns at least one more than the highest number in xref, free entries included, even when the
// trailer declares less: a Size of 10 with object 14 present gives 15.
qint64 PdfObjectReader::size() const
{
    const Value* sizeValue = trailer.find("Size");
    const auto declared = sizeValue ? sizeValue->tokInt() : std::nullopt;
    const qint64 highest = xref.empty() ? 1 : xref.rbegin()->first + 1;
    return std::max(declared.value_or(0), highest);
}

} // namespace orvel::pdfobj
