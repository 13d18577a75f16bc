/*
 * Turns field maps into the little-endian request bytes and answer bytes back into maps, and cuts
 * a byte stream into whole frames. Encoding starts at encodeRequest and recurses between
 * writeFields and writeValue, with each nested map built in its own buffer. Decoding starts at
 * decodeResponse, which looks at the status byte and then lets readFields and readValue pull typed
 * values from a bounds-checked Reader. A Reader only refers to the answer's buffer, so that buffer
 * must outlive it. FrameSplitter knows only length prefixes and keeps unfinished bytes between
 * calls; it does not look inside a frame.
 */
#include "bridge/protocol/wire_codec.h"

#include "orvel_abi/wire_tags.h"

#include <QStringDecoder>

#include <cstring>
#include <limits>
#include <stdexcept>

namespace sheaf {

namespace {

// The bound is symmetric, so -2147483648 travels as a 64-bit integer although it would fit in 32
// bits. The reader widens both forms to qint64, so the value comes back the same.
constexpr qint64 kInt32Magnitude = 2147483647;

void putU8(QByteArray& out, uint8_t v)
{
    out.append(char(v));
}

// Low byte first, whatever the host's byte order: 0x0102 is written as 02 01.
void putU16(QByteArray& out, uint16_t v)
{
    const char b[2] = {char(v & 0xff), char(v >> 8)};
    out.append(b, 2);
}

void putU32(QByteArray& out, uint32_t v)
{
    const char b[4] = {char(v & 0xff), char((v >> 8) & 0xff), char((v >> 16) & 0xff), char(v >> 24)};
    out.append(b, 4);
}

// The cast to unsigned keeps the two's complement bits, so negative numbers need no special case.
// The low word goes first: 2147483648 becomes 00 00 00 80 00 00 00 00.
void putI64(QByteArray& out, qint64 v)
{
    const auto u = uint64_t(v);
    putU32(out, uint32_t(u & 0xffffffffu));
    putU32(out, uint32_t(u >> 32));
}

// Copies the bit pattern instead of converting the number, so fractions, infinities and negative
// zero survive unchanged.
void putF64(QByteArray& out, double v)
{
    uint64_t bits;
    std::memcpy(&bits, &v, 8);
    putU32(out, uint32_t(bits & 0xffffffffu));
    putU32(out, uint32_t(bits >> 32));
}

// Guards byte lengths and element counts alike, because both travel as uint32. Without it a larger
// size would wrap and the reader would lose its place in the fields that follow.
uint32_t checkedLength(qsizetype n)
{
    if (n < 0 || quint64(n) > std::numeric_limits<uint32_t>::max()) {
        throw std::invalid_argument("value too long for the wire format");
    }
    return uint32_t(n);
}

void putBlob(QByteArray& out, const QByteArray& bytes)
{
    putU32(out, checkedLength(bytes.size()));
    out.append(bytes);
}

// The limit counts UTF-8 bytes, not characters, since the length prefix is one byte: 127 two-byte
// letters (254 bytes) fit, 128 (256 bytes) throw.
void putShortName(QByteArray& out, const QString& name, const char* what)
{
    const QByteArray utf8 = name.toUtf8();
    if (utf8.size() > 255) {
        throw std::invalid_argument(std::string(what) + " longer than 255 bytes");
    }
    putU8(out, uint8_t(utf8.size()));
    out.append(utf8);
}

void writeFields(QByteArray& out, const WireMap& map);

// A nested map is preceded by its byte length, which is known only once it is encoded, hence the
// separate buffer.
QByteArray encodeNestedMap(const WireMap& map)
{
    QByteArray out;
    writeFields(out, map);
    return out;
}

void writeValue(QByteArray& out, const WireValue& value)
{
    const auto& v = value.storage();
    if (auto i = std::get_if<qint64>(&v)) {
        if (*i >= -kInt32Magnitude && *i <= kInt32Magnitude) {
            putU8(out, ORVEL_WIRE_INT32);
            putU32(out, uint32_t(int32_t(*i)));
        } else {
            putU8(out, ORVEL_WIRE_INT64);
            putI64(out, *i);
        }
    } else if (auto d = std::get_if<double>(&v)) {
        putU8(out, ORVEL_WIRE_F64);
        putF64(out, *d);
    } else if (auto b = std::get_if<bool>(&v)) {
        putU8(out, ORVEL_WIRE_BOOL);
        putU8(out, *b ? 1 : 0);
    } else if (auto s = std::get_if<QString>(&v)) {
        putU8(out, ORVEL_WIRE_STRING);
        putBlob(out, s->toUtf8());
    } else if (auto bytes = std::get_if<QByteArray>(&v)) {
        putU8(out, ORVEL_WIRE_BYTES);
        putBlob(out, *bytes);
    } else if (auto ints = std::get_if<WireIntList>(&v)) {
        putU8(out, ORVEL_WIRE_INT_LIST);
        putU32(out, checkedLength(ints->size()));
        for (qint64 e : *ints) {
            putU32(out, uint32_t(uint64_t(e) & 0xffffffffu));
        }
    } else if (auto doubles = std::get_if<WireDoubleList>(&v)) {
        putU8(out, ORVEL_WIRE_F64_LIST);
        putU32(out, checkedLength(doubles->size()));
        for (double e : *doubles) {
            putF64(out, e);
        }
    } else if (auto strings = std::get_if<QStringList>(&v)) {
        putU8(out, ORVEL_WIRE_STRING_LIST);
        putU32(out, checkedLength(strings->size()));
        for (const QString& e : *strings) {
            putBlob(out, e.toUtf8());
        }
    } else if (auto blobs = std::get_if<WireBytesList>(&v)) {
        // Byte array lists and map lists share one layout: tag, count, then length-prefixed items.
        // readValue parses each item as a field map, so a blob has to hold encoded fields to be
        // read back here.
        putU8(out, ORVEL_WIRE_MAP_LIST);
        putU32(out, checkedLength(blobs->size()));
        for (const QByteArray& e : *blobs) {
            putBlob(out, e);
        }
    } else if (auto maps = std::get_if<WireMapList>(&v)) {
        putU8(out, ORVEL_WIRE_MAP_LIST);
        putU32(out, checkedLength(maps->size()));
        for (const WireMap& e : *maps) {
            putBlob(out, encodeNestedMap(e));
        }
    } else if (auto map = std::get_if<WireMap>(&v)) {
        // There is no tag for a single map, so it goes out as plain bytes. readValue would return
        // it as a QByteArray, not as a WireMap.
        putU8(out, ORVEL_WIRE_BYTES);
        putBlob(out, encodeNestedMap(*map));
    } else {
        putU8(out, ORVEL_WIRE_NULL);
    }
}

void writeFields(QByteArray& out, const WireMap& map)
{
    // The count precedes the fields, so nulls must be left out of it first; three fields with one
    // null give a count of 2. The writing loop below has to skip exactly the same fields, or the
    // reader would expect more or fewer than follow.
    qsizetype count = 0;
    for (const auto& field : map.fields()) {
        if (!field.value.isNull()) {
            ++count;
        }
    }
    if (count > 65535) {
        throw std::invalid_argument("more than 65535 fields");
    }
    putU16(out, uint16_t(count));
    for (const auto& field : map.fields()) {
        if (field.value.isNull()) {
            continue;
        }
        putShortName(out, field.key, "field key");
        writeValue(out, field.value);
    }
}

// Bounds-checked little-endian reader over one answer (or a nested map of it).
class Reader {
public:
    // Start and end are absolute offsets into bytes, with end exclusive. When owned is given it
    // must point to the same array as bytes, because bytes() may move that array out.
    Reader(const QByteArray& bytes, qsizetype start, qsizetype end, QByteArray* owned = nullptr)
        : _bytes(bytes), _pos(start), _end(end), _owned(owned)
    {
    }

    uint8_t u8() { return uint8_t(*take(1)); }
    uint16_t u16()
    {
        // Going through uint8_t matters where char is signed: a byte such as 0x80 would otherwise
        // extend its sign into the higher bits.
        auto p = reinterpret_cast<const uint8_t*>(take(2));
        return uint16_t(p[0] | (p[1] << 8));
    }
    uint32_t u32()
    {
        auto p = reinterpret_cast<const uint8_t*>(take(4));
        return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
    }
    int32_t i32() { return int32_t(u32()); }
    qint64 i64()
    {
        // Two statements fix the order of the reads. Inside a single expression the compiler could
        // call u32() for the high word first and swap the halves.
        const uint64_t low = u32();
        const uint64_t high = u32();
        return qint64((high << 32) | low);
    }
    double f64()
    {
        const uint64_t low = u32();
        const uint64_t high = u32();
        const uint64_t bits = (high << 32) | low;
        double d;
        std::memcpy(&d, &bits, 8);
        return d;
    }
    QByteArray bytes(qsizetype n)
    {
        // take() comes first so that _pos already stands behind the field when the test below asks
        // whether it was the last one.
        const char* p = take(n);
        // A large last field of an answer the reader owns (a page's rows) is
        // the answer itself with its head cut off, which moves the start of
        // the array: megabytes are not copied. Nothing is read after it.
        if (_owned && n >= kOwnedBlobBytes && _pos == _end && _end == _owned->size()) {
            QByteArray tail = std::move(*_owned);
            _owned = nullptr;
            // _pos - n is where the field began: with _pos at 70010 and n of 70000, the 10 bytes
            // of head are dropped.
            tail.remove(0, _pos - n);
            return tail;
        }
        // A deep copy, so the value stays valid after the answer's buffer is gone.
        return QByteArray(p, n);
    }
    QString string(qsizetype n)
    {
        const char* p = take(n);
        return decodeUtf8Strict(p, n);
    }
    qsizetype position() const { return _pos; }
    const QByteArray& buffer() const { return _bytes; }

private:
    // The reads above all pass through here, so this one check keeps them inside the range. It
    // compares n with what is left rather than adding n to _pos, which could overflow for a huge
    // n. On failure _pos stays where it was.
    const char* take(qsizetype n)
    {
        if (n < 0 || n > _end - _pos) {
            throw WireFormatError(QStringLiteral("answer truncated: %1 bytes wanted at offset %2 of %3")
                                      .arg(n)
                                      .arg(_pos)
                                      .arg(_end));
        }
        const char* p = _bytes.constData() + _pos;
        _pos += n;
        return p;
    }

    static constexpr qsizetype kOwnedBlobBytes = 64 * 1024;

    const QByteArray& _bytes;
    qsizetype _pos;
    qsizetype _end;
    QByteArray* _owned;
};

WireMap readFields(Reader& reader);

WireValue readValue(Reader& reader)
{
    const uint8_t tag = reader.u8();
    switch (tag) {
    case ORVEL_WIRE_NULL:
        return {};
    case ORVEL_WIRE_INT32:
        // Both integer tags yield qint64, so callers look for one integer kind only.
        return qint64(reader.i32());
    case ORVEL_WIRE_INT64:
        return reader.i64();
    case ORVEL_WIRE_F64:
        return reader.f64();
    case ORVEL_WIRE_BOOL:
        return reader.u8() != 0;
    case ORVEL_WIRE_STRING:
        return reader.string(reader.u32());
    case ORVEL_WIRE_BYTES:
        return reader.bytes(reader.u32());
    case ORVEL_WIRE_INT_LIST: {
        // The count is not used to reserve memory. If it promises more than the bytes hold, take()
        // throws: a count of 3 with 8 bytes left fails on the third element and no partial list
        // gets out.
        const uint32_t n = reader.u32();
        WireIntList list;
        for (uint32_t i = 0; i < n; ++i) {
            list.append(reader.i32());
        }
        return list;
    }
    case ORVEL_WIRE_F64_LIST: {
        const uint32_t n = reader.u32();
        WireDoubleList list;
        for (uint32_t i = 0; i < n; ++i) {
            list.append(reader.f64());
        }
        return list;
    }
    case ORVEL_WIRE_STRING_LIST: {
        const uint32_t n = reader.u32();
        QStringList list;
        for (uint32_t i = 0; i < n; ++i) {
            list.append(reader.string(reader.u32()));
        }
        return list;
    }
    case ORVEL_WIRE_MAP_LIST: {
        const uint32_t n = reader.u32();
        WireMapList list;
        for (uint32_t i = 0; i < n; ++i) {
            const uint32_t length = reader.u32();
            const qsizetype start = reader.position();
            reader.bytes(length); // bounds check and skip
            Reader nested(reader.buffer(), start, start + length);
            list.append(readFields(nested));
        }
        return list;
    }
    default:
        return {};
    }
}

// Storing through set() means a repeated key keeps its first position but takes the last value.
// Null values are stored too, so contains() can be true for a field whose value is null.
WireMap readFields(Reader& reader)
{
    WireMap map;
    const uint16_t count = reader.u16();
    for (uint16_t i = 0; i < count; ++i) {
        const uint8_t keyLength = reader.u8();
        // The key is read in its own statement because the order in which call arguments are
        // evaluated is not fixed, and the value's bytes follow the key's.
        const QString key = reader.string(keyLength);
        map.set(key, readValue(reader));
    }
    return map;
}

} // namespace

QString decodeUtf8Strict(const char* data, qsizetype length)
{
    // Stateless makes a sequence cut off at the end count as an error instead of being kept for a
    // later call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // Assigning to QString runs the conversion here. decode() only returns a lazy object, so with
    // auto the error check below would come before any decoding.
    QString text = decoder.decode(QByteArrayView(data, length));
    if (decoder.hasError()) {
        throw WireFormatError(QStringLiteral("invalid UTF-8 in answer"));
    }
    return text;
}

// For operation "x" with the field a = 5 the result is 11 bytes: 01 'x', count 01 00, 01 'a', the
// int32 tag, 05 00 00 00.
QByteArray encodeRequest(const QString& op, const WireMap& fields)
{
    QByteArray out;
    out.reserve(64);
    putShortName(out, op, "operation name");
    writeFields(out, fields);
    return out;
}

namespace {
WireMap decodeResponseOf(const QByteArray& bytes, QByteArray* owned)
{
    // Checked before a Reader exists, since reading the status byte of an empty answer would throw
    // WireFormatError instead of giving an error map.
    if (bytes.isEmpty()) {
        return WireMap{{QStringLiteral("error"), QStringLiteral("empty response")}};
    }
    Reader reader(bytes, 0, bytes.size(), owned);
    const uint8_t status = reader.u8();
    if (status == ORVEL_ANSWER_ERROR) {
        const uint32_t length = reader.u32();
        return WireMap{{QStringLiteral("error"), reader.string(length)}};
    }
    if (status == ORVEL_ANSWER_CANCELLED) {
        throw PdfCancelled();
    }
    return readFields(reader);
}
} // namespace

WireMap decodeResponse(const QByteArray& bytes)
{
    return decodeResponseOf(bytes, nullptr);
}

WireMap decodeResponse(QByteArray&& bytes)
{
    // The reader reads bytes until its last field may take them over.
    return decodeResponseOf(bytes, &bytes);
}

namespace {
// The caller must have 4 bytes at hand. The result is 64 bits wide so that length + 4 in push()
// cannot wrap, even for 0xffffffff.
quint64 frameLengthAt(const char* at)
{
    auto p = reinterpret_cast<const uint8_t*>(at);
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

// Frames from this size on are handed out as the buffer they were gathered
// in; below it a copy is cheaper than the bookkeeping.
constexpr quint64 kHandedOverFrame = 64 * 1024;
// What a frame's announced length may reserve ahead of its bytes.
constexpr quint64 kMaxReserved = 256 * 1024 * 1024;
} // namespace

QList<QByteArray> FrameSplitter::push(const QByteArray& chunk)
{
    QList<QByteArray> frames;
    if (_start == _pending.size()) {
        _pending.clear();
        _start = 0;
        // A large frame that goes on in later chunks (a page's rows) gets
        // its whole length at once instead of growing with each chunk.
        if (chunk.size() >= 4) {
            const quint64 length = frameLengthAt(chunk.constData());
            // Reserves only when the frame is large, unfinished in this chunk and within the cap.
            // A first chunk of 16384 bytes announcing 100000 reserves 100008, which covers the
            // prefix with 4 bytes to spare.
            if (length >= kHandedOverFrame && length + 4 > quint64(chunk.size()) && length <= kMaxReserved) {
                _pending.reserve(qsizetype(length) + 8);
            }
        }
    }
    _pending.append(chunk);
    for (;;) {
        const qsizetype available = _pending.size() - _start;
        if (available < 4) {
            break;
        }
        const quint64 length = frameLengthAt(_pending.constData() + _start);
        // The end marker is consumed but yields no frame. Bytes behind it stay pending.
        if (length == 0) {
            _start += 4;
            break;
        }
        // _start is left on the length prefix, so the next push() reads the same prefix again with
        // more bytes behind it.
        if (quint64(available) < length + 4) {
            break;
        }
        const qsizetype begin = _start + 4;
        const qsizetype end = begin + qsizetype(length);
        if (length >= kHandedOverFrame) {
            // The frame keeps the buffer; what follows it is copied out.
            QByteArray rest(_pending.constData() + end, _pending.size() - end);
            // The rest must be copied before this move, which takes the buffer away from _pending.
            QByteArray frame = std::move(_pending);
            // Cut the tail before the head: end is an offset into the whole buffer and would be
            // wrong once the first begin bytes are gone.
            frame.truncate(end);
            frame.remove(0, begin);
            frames.append(std::move(frame));
            _pending = std::move(rest);
            _start = 0;
            continue;
        }
        frames.append(_pending.mid(begin, qsizetype(length)));
        _start = end;
    }
    // Compact once the consumed prefix dominates, so long streams stay linear.
    if (_start > 0 && _start * 2 >= _pending.size()) {
        // No more bytes move than were consumed: with 60 of 100 consumed, 40 are shifted down.
        _pending.remove(0, _start);
        _start = 0;
    }
    return frames;
}

} // namespace sheaf
