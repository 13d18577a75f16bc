#include "ffi/channel_buffers.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

namespace sheaf {

namespace ptr_ops {
uint32_t readU32At(const void* base, int offset)
{
    uint32_t v;
    std::memcpy(&v, static_cast<const char*>(base) + offset, 4);
    return v;
}
void writeU32At(void* base, int offset, uint32_t value)
{
    std::memcpy(static_cast<char*>(base) + offset, &value, 4);
}
int64_t readI64At(const void* base, int offset)
{
    int64_t v;
    std::memcpy(&v, static_cast<const char*>(base) + offset, 8);
    return v;
}
void writeI64At(void* base, int offset, int64_t value)
{
    std::memcpy(static_cast<char*>(base) + offset, &value, 8);
}
} // namespace ptr_ops

namespace {
// The flags word is changed by the engine thread too, so every access to it
// is atomic (the engine uses the same operations on its side).
std::atomic_ref<uint32_t> flagsWord(void* base, int offset)
{
    return std::atomic_ref<uint32_t>(*reinterpret_cast<uint32_t*>(static_cast<char*>(base) + offset));
}

// Blocks of ended channels, kept for the next ones: every engine request
// with a sink or a source takes a new channel, and a fresh block (a
// megabyte for a write channel) had its pages faulted in and zeroed each
// time (a split writes hundreds of parts, each through a channel of its own).
class BlockCache {
public:
    void* take(size_t size)
    {
        void* p = nullptr;
        {
            std::lock_guard<std::mutex> lock(_mutex);
            std::vector<void*>& kept = keptOf(size);
            if (!kept.empty()) {
                p = kept.back();
                kept.pop_back();
            }
        }
        if (p) {
            std::memset(p, 0, size);
            return p;
        }
        // 16-byte alignment at least, for the engine's state area.
        p = std::calloc(1, size);
        if (!p) {
            throw std::bad_alloc();
        }
        return p;
    }

    void give(void* p, size_t size)
    {
        if (!p) {
            return;
        }
        {
            std::lock_guard<std::mutex> lock(_mutex);
            std::vector<void*>& kept = keptOf(size);
            if ((kept.size() + 1) * size <= maxKeptBytes) {
                kept.push_back(p);
                return;
            }
        }
        std::free(p);
    }

private:
    // A few megabytes at most stay with the process.
    static constexpr size_t maxKeptBytes = 4 << 20;

    std::vector<void*>& keptOf(size_t size) { return size == ORVEL_WRITE_CHANNEL_SIZE ? _write : _read; }

    std::mutex _mutex;
    std::vector<void*> _read;
    std::vector<void*> _write;
};

BlockCache& blockCache()
{
    // Never destroyed: channels may still be freed while the process exits.
    static BlockCache* cache = new BlockCache;
    return *cache;
}

void* allocateZeroed(size_t size) { return blockCache().take(size); }

qsizetype clampedChunk(int64_t length) { return qsizetype(std::clamp<int64_t>(length, 0, ORVEL_WRITE_DATA_SIZE)); }
} // namespace

ReadChannelBuffer::ReadChannelBuffer()
    : _ptr(allocateZeroed(ORVEL_READ_CHANNEL_SIZE))
{
}

ReadChannelBuffer::~ReadChannelBuffer()
{
    free();
}

int64_t ReadChannelBuffer::requestOffset() const
{
    return ptr_ops::readI64At(_ptr, ORVEL_READ_REQUEST_OFFSET);
}

int64_t ReadChannelBuffer::requestCount() const
{
    return ptr_ops::readI64At(_ptr, ORVEL_READ_REQUEST_COUNT);
}

int64_t ReadChannelBuffer::responseLength() const
{
    return ptr_ops::readI64At(_ptr, ORVEL_READ_RESPONSE_LENGTH);
}

void ReadChannelBuffer::setResponseLength(int64_t length)
{
    ptr_ops::writeI64At(_ptr, ORVEL_READ_RESPONSE_LENGTH, length);
}

int64_t ReadChannelBuffer::writeResponseData(const QByteArray& bytes)
{
    const int64_t n = std::min<int64_t>(bytes.size(), int64_t(ORVEL_READ_DATA_SIZE));
    std::memcpy(static_cast<char*>(_ptr) + ORVEL_READ_DATA, bytes.constData(), size_t(n));
    return n;
}

char* ReadChannelBuffer::responseData() const
{
    return static_cast<char*>(_ptr) + ORVEL_READ_DATA;
}

uint32_t ReadChannelBuffer::flags() const
{
    return flagsWord(_ptr, ORVEL_READ_FLAGS).load(std::memory_order_acquire);
}

void ReadChannelBuffer::setFlags(uint32_t bits)
{
    flagsWord(_ptr, ORVEL_READ_FLAGS).fetch_or(bits, std::memory_order_acq_rel);
}

void ReadChannelBuffer::clearFlags(uint32_t bits)
{
    flagsWord(_ptr, ORVEL_READ_FLAGS).fetch_and(~bits, std::memory_order_acq_rel);
}

void ReadChannelBuffer::free()
{
    blockCache().give(_ptr, ORVEL_READ_CHANNEL_SIZE);
    _ptr = nullptr;
}

WriteChannelBuffer::WriteChannelBuffer()
    : _ptr(allocateZeroed(ORVEL_WRITE_CHANNEL_SIZE))
{
}

WriteChannelBuffer::~WriteChannelBuffer()
{
    free();
}

int64_t WriteChannelBuffer::chunkLength() const
{
    return ptr_ops::readI64At(_ptr, ORVEL_WRITE_CHUNK_LENGTH);
}

QByteArray WriteChannelBuffer::readChunkData(int64_t length) const
{
    return QByteArray(static_cast<const char*>(_ptr) + ORVEL_WRITE_DATA, clampedChunk(length));
}

QByteArray WriteChannelBuffer::chunkView(int64_t length) const
{
    return QByteArray::fromRawData(static_cast<const char*>(_ptr) + ORVEL_WRITE_DATA, clampedChunk(length));
}

uint32_t WriteChannelBuffer::flags() const
{
    return flagsWord(_ptr, ORVEL_WRITE_FLAGS).load(std::memory_order_acquire);
}

void WriteChannelBuffer::setFlags(uint32_t bits)
{
    flagsWord(_ptr, ORVEL_WRITE_FLAGS).fetch_or(bits, std::memory_order_acq_rel);
}

void WriteChannelBuffer::free()
{
    blockCache().give(_ptr, ORVEL_WRITE_CHANNEL_SIZE);
    _ptr = nullptr;
}

} // namespace sheaf
