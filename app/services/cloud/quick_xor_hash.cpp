/*
 * Computes the hash incrementally. add keeps the bit position and the byte count between calls, so
 * cutting the input into blocks differently gives the same result; ofFileSync relies on this, and
 * close mixes in the length.
 */
#include "services/cloud/quick_xor_hash.h"

#include "core/file_system_error.h"

#include <QFile>

namespace orvel {

void QuickXorHash::add(const QByteArray& bytes)
{
    add(bytes.constData(), bytes.size());
}

void QuickXorHash::add(const char* data, qint64 size)
{
    constexpr int cellCount = widthBits / 8;
    for (qint64 k = 0; k < size; ++k) {
        // A byte rarely starts on a cell border, so it is split over two cells. At _shift 154,
        // 0xFF becomes 0x3FC: 0xFC goes into cell 19 and 0x03 wraps into cell 0.
        const unsigned value = unsigned(std::uint8_t(data[k])) << (_shift % 8);
        const int cell = _shift / 8;
        _cells[size_t(cell)] ^= std::uint8_t(value & 0xFFu);
        _cells[size_t((cell + 1) % cellCount)] ^= std::uint8_t(value >> 8);
        _shift += shiftBits;
        if (_shift >= widthBits) {
            _shift -= widthBits;
        }
    }
    _length += std::uint64_t(size);
}

QString QuickXorHash::close() const
{
    std::array<std::uint8_t, widthBits / 8> out = _cells;
    for (int i = 0; i < 8; ++i) {
        // The length goes in lowest byte first, over cells 12 to 19.
        out[size_t(12 + i)] ^= std::uint8_t(_length >> (8 * i));
    }
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(out.data()), qsizetype(out.size())).toBase64());
}

QString QuickXorHash::ofFileSync(const QString& file)
{
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly)) {
        throw FileSystemError(FileSystemErrorKind::general, file, in.errorString());
    }
    QuickXorHash hash;
    QByteArray block(64 * 1024, Qt::Uninitialized);
    for (;;) {
        const qint64 got = in.read(block.data(), block.size());
        if (got < 0) {
            throw FileSystemError(FileSystemErrorKind::general, file, in.errorString());
        }
        if (got == 0) {
            break;
        }
        hash.add(block.constData(), got);
    }
    return hash.close();
}

} // namespace orvel
