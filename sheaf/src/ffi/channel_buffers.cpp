#include "ffi/channel_buffers.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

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
void* allocateZeroed(size_t size)
{
    // 16-byte alignment at least, for the engine's state area.
    void* p = std::calloc(1, size);
    if (!p) {
        throw std::bad_alloc();
    }
    return p;
}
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

uint32_t ReadChannelBuffer::flags() const
{
    return ptr_ops::readU32At(_ptr, ORVEL_READ_FLAGS);
}

void ReadChannelBuffer::setFlags(uint32_t bits)
{
    ptr_ops::writeU32At(_ptr, ORVEL_READ_FLAGS, flags() | bits);
}

void ReadChannelBuffer::clearFlags(uint32_t bits)
{
    ptr_ops::writeU32At(_ptr, ORVEL_READ_FLAGS, flags() & ~bits);
}

void ReadChannelBuffer::free()
{
    std::free(_ptr);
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
    if (length < 0) {
        length = 0;
    }
    if (length > ORVEL_WRITE_DATA_SIZE) {
        length = ORVEL_WRITE_DATA_SIZE;
    }
    return QByteArray(static_cast<const char*>(_ptr) + ORVEL_WRITE_DATA, qsizetype(length));
}

uint32_t WriteChannelBuffer::flags() const
{
    return ptr_ops::readU32At(_ptr, ORVEL_WRITE_FLAGS);
}

void WriteChannelBuffer::setFlags(uint32_t bits)
{
    ptr_ops::writeU32At(_ptr, ORVEL_WRITE_FLAGS, flags() | bits);
}

void WriteChannelBuffer::free()
{
    std::free(_ptr);
    _ptr = nullptr;
}

} // namespace sheaf
