#pragma once
// The read and write channel blocks shared with the engine (layouts in
// engine_abi.h, native byte order). The application touches a channel only
// while the engine waits for it (on the main thread, or on the engine's own
// thread inside the callback when the source holds the bytes), except the
// flags word, which both sides change at any time and so only with atomic
// operations. Each class owns its zero-filled block and frees it on free() or
// destruction.
#include "orvel_abi/engine_abi.h"

#include <QByteArray>

#include <cstdint>

namespace sheaf {

// Header field access on a native byte address.
namespace ptr_ops {
uint32_t readU32At(const void* base, int offset);
void writeU32At(void* base, int offset, uint32_t value);
int64_t readI64At(const void* base, int offset);
void writeI64At(void* base, int offset, int64_t value);
} // namespace ptr_ops

class ReadChannelBuffer {
public:
    ReadChannelBuffer(); // allocates the zero-filled block; throws std::bad_alloc
    ~ReadChannelBuffer();
    ReadChannelBuffer(const ReadChannelBuffer&) = delete;
    ReadChannelBuffer& operator=(const ReadChannelBuffer&) = delete;

    void* ptr() const { return _ptr; }
    int64_t requestOffset() const;
    int64_t requestCount() const;
    int64_t responseLength() const;
    void setResponseLength(int64_t length);
    // Copies at most the data area's size; returns how many bytes were copied.
    int64_t writeResponseData(const QByteArray& bytes);
    // The data area itself (ORVEL_READ_DATA_SIZE bytes), for a source that
    // copies its answer in place.
    char* responseData() const;
    uint32_t flags() const;
    void setFlags(uint32_t bits); // OR
    void clearFlags(uint32_t bits);
    void free();

private:
    void* _ptr;
};

class WriteChannelBuffer {
public:
    WriteChannelBuffer();
    ~WriteChannelBuffer();
    WriteChannelBuffer(const WriteChannelBuffer&) = delete;
    WriteChannelBuffer& operator=(const WriteChannelBuffer&) = delete;

    void* ptr() const { return _ptr; }
    int64_t chunkLength() const;
    // A copy of the first length bytes of the data area (clamped to its size).
    QByteArray readChunkData(int64_t length) const;
    // The same bytes in place, valid until the engine is signalled.
    QByteArray chunkView(int64_t length) const;
    uint32_t flags() const;
    void setFlags(uint32_t bits); // OR
    void free();

private:
    void* _ptr;
};

} // namespace sheaf
