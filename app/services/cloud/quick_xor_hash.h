#pragma once
// Microsoft's QuickXorHash, the checksum OneDrive reports as "quickXorHash":
// 160 bits into which every byte is XORed 11 bits further on than the one
// before (wrapping round), with the length XORed into the last 64 bits at
// the end. A running hash; plain value, any thread.
#include <QByteArray>
#include <QString>

#include <array>
#include <cstdint>

namespace orvel {

class QuickXorHash {
public:
    static constexpr int widthBits = 160;
    static constexpr int shiftBits = 11;

    void add(const QByteArray& bytes);
    void add(const char* data, qint64 size);
    // Standard Base64 (28 characters) of what was added so far; the running
    // state stays as it is.
    QString close() const;

    // The hash of a whole local file, read in blocks of 64 KiB; throws
    // FileSystemError when it cannot be read. Blocks the calling thread.
    static QString ofFileSync(const QString& file);

private:
    std::array<std::uint8_t, widthBits / 8> _cells{};
    int _shift = 0;
    std::uint64_t _length = 0;
};

} // namespace orvel
