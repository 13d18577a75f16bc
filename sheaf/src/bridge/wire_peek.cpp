/*
 * Reads the operation name and handle id straight from message bytes, and swaps the id in a copy
 * that is otherwise identical. Requests and answers carry the same kind of field list, so the two
 * offset functions work out where it starts and how many fields it has, and scanFieldsForHandleId
 * walks it. The offset it returns has four readable bytes behind it, which readI32 and
 * rewriteHandleIdAt rely on, as they check no bounds. Without such an offset the peeks give an
 * empty optional and the rewriters return their input.
 */
#include "bridge/wire_peek.h"

#include "orvel_abi/wire_tags.h"

#include <QStringDecoder>

#include <cstring>

namespace sheaf {

namespace {

// Assembled lowest byte first, so neither host byte order nor alignment matters: 2c 01 00 00 gives
// 300.
uint32_t u32At(const QByteArray& b, qsizetype at)
{
    auto p = reinterpret_cast<const uint8_t*>(b.constData() + at);
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

uint16_t u16At(const QByteArray& b, qsizetype at)
{
    auto p = reinterpret_cast<const uint8_t*>(b.constData() + at);
    return uint16_t(p[0] | (p[1] << 8));
}

std::optional<QString> strictUtf8(const QByteArray& b, qsizetype from, qsizetype length)
{
    // Stateless makes a sequence cut off at the end an error instead of input held back for a next
    // call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(QByteArrayView(b.constData() + from, length));
    if (decoder.hasError()) {
        return std::nullopt;
    }
    return text;
}

// The byte length of the value with this tag at v, or nothing when it
// cannot be measured.
std::optional<qint64> valueLength(const QByteArray& b, uint8_t tag, qsizetype v)
{
    const qsizetype n = b.size();
    switch (tag) {
    case ORVEL_WIRE_NULL:
        return 0;
    case ORVEL_WIRE_INT32:
        return 4;
    case ORVEL_WIRE_INT64:
    case ORVEL_WIRE_F64:
        return 8;
    case ORVEL_WIRE_BOOL:
        return 1;
    case ORVEL_WIRE_STRING:
    case ORVEL_WIRE_BYTES:
    case ORVEL_WIRE_INT_LIST:
    case ORVEL_WIRE_F64_LIST: {
        if (v + 4 > n) {
            return std::nullopt;
        }
        // Held in 64 bits so that 8 * count cannot overflow. The result may reach past the buffer;
        // the scan checks that.
        const qint64 count = u32At(b, v);
        if (tag == ORVEL_WIRE_INT_LIST) {
            return 4 + 4 * count;
        }
        if (tag == ORVEL_WIRE_F64_LIST) {
            return 4 + 8 * count;
        }
        return 4 + count;
    }
    default:
        return std::nullopt;
    }
}

// Returns the offset of the first matching value. For "handleId" at p = 7, k is 8, so the tag is
// at 16, the value at 17 and the next field at 21.
std::optional<qsizetype> scanFieldsForHandleId(const QByteArray& b, qsizetype p, int count)
{
    const qsizetype n = b.size();
    for (int i = 0; i < count; ++i) {
        if (p + 1 > n) {
            return std::nullopt;
        }
        const qsizetype k = uint8_t(b[p]);
        const qsizetype t = p + 1 + k;
        const qsizetype v = t + 1;
        // v may equal n, because a null value takes no bytes and can end the buffer.
        if (v > n) {
            return std::nullopt;
        }
        const auto key = strictUtf8(b, p + 1, k);
        const uint8_t tag = uint8_t(b[t]);
        // A key that is invalid UTF-8, or a handleId with another tag, is no match, but its value
        // is still measured to reach the next field.
        const bool isHandle = key && *key == QLatin1String("handleId") && tag == ORVEL_WIRE_INT32;
        const auto length = valueLength(b, tag, v);
        if (!length) {
            return std::nullopt;
        }
        const qint64 next = qint64(v) + *length;
        // Tested before a match is returned, so a handle id cut short is not reported.
        if (next > n) {
            return std::nullopt;
        }
        if (isHandle) {
            return v;
        }
        p = qsizetype(next);
    }
    return std::nullopt;
}

std::optional<qsizetype> requestHandleIdOffset(const QByteArray& b)
{
    if (b.size() < 1) {
        return std::nullopt;
    }
    const qsizetype name = uint8_t(b[0]);
    // The 3 is the length byte plus the two-byte field count: after a four-byte name the count is
    // at 5 and the fields start at 7.
    if (b.size() < name + 3) {
        return std::nullopt;
    }
    return scanFieldsForHandleId(b, name + 3, u16At(b, name + 1));
}

std::optional<qsizetype> responseHandleIdOffset(const QByteArray& b)
{
    if (b.size() < 3 || uint8_t(b[0]) != ORVEL_ANSWER_SUCCESS) {
        return std::nullopt;
    }
    return scanFieldsForHandleId(b, 3, u16At(b, 1));
}

qint32 readI32(const QByteArray& b, qsizetype at)
{
    return qint32(u32At(b, at));
}

QByteArray rewriteHandleIdAt(const QByteArray& b, qsizetype at, qint32 id)
{
    QByteArray copy(b.constData(), b.size());
    const uint32_t u = uint32_t(id);
    // Taken from the unsigned value, so negative ids work too: -2 is stored as fe ff ff ff.
    const char le[4] = {char(u & 0xff), char((u >> 8) & 0xff), char((u >> 16) & 0xff), char(u >> 24)};
    std::memcpy(copy.data() + at, le, 4);
    return copy;
}

} // namespace

std::optional<QString> peekRequestOp(const QByteArray& bytes)
{
    if (bytes.isEmpty()) {
        return std::nullopt;
    }
    const qsizetype n = uint8_t(bytes[0]);
    // Only the name must be complete: a request cut off before its field count still gives its
    // operation.
    if (bytes.size() < n + 1) {
        return std::nullopt;
    }
    return strictUtf8(bytes, 1, n);
}

std::optional<qint32> peekRequestHandleId(const QByteArray& bytes)
{
    if (auto at = requestHandleIdOffset(bytes)) {
        return readI32(bytes, *at);
    }
    return std::nullopt;
}

QByteArray rewriteRequestHandleId(const QByteArray& bytes, qint32 id)
{
    if (auto at = requestHandleIdOffset(bytes)) {
        return rewriteHandleIdAt(bytes, *at, id);
    }
    return bytes;
}

std::optional<qint32> peekResponseHandleId(const QByteArray& bytes)
{
    if (auto at = responseHandleIdOffset(bytes)) {
        return readI32(bytes, *at);
    }
    return std::nullopt;
}

QByteArray rewriteResponseHandleId(const QByteArray& bytes, qint32 id)
{
    if (auto at = responseHandleIdOffset(bytes)) {
        return rewriteHandleIdAt(bytes, *at, id);
    }
    return bytes;
}

QByteArray buildCancelledResponse()
{
    // A lone status byte without a field list, so peekResponseHandleId finds nothing in it.
    return QByteArray(1, char(ORVEL_ANSWER_CANCELLED));
}

} // namespace sheaf
