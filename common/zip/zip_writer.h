#pragma once
// A new ZIP archive written through libzip, into memory or into a file. libzip
// writes (and compresses) everything at close(), so bytes and files handed to
// it must stay as they are until then. Failures raise ZipError; a writer that
// is not closed is discarded. Plain C++ (no Qt), like ZipArchive, and like it
// on zipBackend() (zip_backend.h).
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace orvel {

class ZipArchive;
class ZipWriterBackend;

class ZipWriter {
public:
    // In memory; the archive's bytes are writtenBytes() after close().
    static ZipWriter toBytes();
    // The file is created, or emptied when it exists.
    static ZipWriter toFile(const std::string& path);

    ZipWriter(ZipWriter&& other) noexcept;
    ZipWriter& operator=(ZipWriter&& other) noexcept;
    ZipWriter(const ZipWriter&) = delete;
    ZipWriter& operator=(const ZipWriter&) = delete;
    ~ZipWriter();

    // Each add returns the new entry's index; names are UTF-8 and new
    // entries are deflated at libzip's default level unless setCompression
    // says otherwise.
    std::uint64_t addDirectory(std::string_view name);
    // The bytes are not copied.
    std::uint64_t addBytes(std::string_view name, std::span<const char> bytes);
    // The file is opened and read at close() (a missing file fails there);
    // ZipError unreadableSource when libzip refuses the path at once.
    std::uint64_t addFile(std::string_view name, const std::string& path);
    // An entry of source, which must stay open until close(). raw keeps its
    // stored (compressed) bytes as they are, without inflating and deflating
    // again; otherwise they are inflated and compressed anew.
    std::uint64_t addCopy(std::string_view name, const ZipArchive& source, std::uint64_t index, bool raw);

    // method is a zipFormat method; level 1 to 9, 0 for libzip's default.
    void setCompression(std::uint64_t index, std::int32_t method, std::uint32_t level);
    void setModified(std::uint64_t index, std::time_t when);
    void setExternalAttributes(std::uint64_t index, std::uint8_t system, std::uint32_t attributes);
    // Asked (from the thread that closes) while close() writes; true stops
    // the writing and close() fails.
    void setCancelCheck(std::function<bool()> cancelled);

    // Writes the archive. On failure the archive is discarded and ZipError
    // carries libzip's text.
    void close();
    // Drops everything added; nothing is written.
    void discard();
    // What a writer from toBytes() wrote, after close().
    std::string writtenBytes();

private:
    explicit ZipWriter(std::unique_ptr<ZipWriterBackend> writer);

    std::unique_ptr<ZipWriterBackend> _writer;
};

} // namespace orvel
