#pragma once
// A ZIP archive opened read-only through libzip, from bytes in memory or from
// a file. Everything libzip refuses raises ZipError with libzip's text; each
// caller maps that to its own error. Plain C++ (no Qt): the PDF engine uses it
// too. One archive is used by one thread at a time. libzip itself is behind
// zipBackend() (zip_backend.h).
#include <cstdint>
#include <ctime>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace orvel {

class ZipArchiveBackend;

// Compression methods and the creating system as the ZIP format numbers them.
namespace zipFormat {
inline constexpr std::int32_t methodStore = 0;
inline constexpr std::int32_t methodDeflate = 8;
inline constexpr std::uint8_t systemUnix = 3;
} // namespace zipFormat

// An entry as the archive declares it; a field is none where libzip does not
// know it.
struct ZipEntryInfo {
    std::uint64_t index = 0;
    std::string name;
    std::optional<std::uint64_t> size; // inflated
    std::optional<std::uint64_t> compressedSize;
    std::optional<std::int32_t> method;
    std::optional<std::uint32_t> crc;
    std::optional<std::time_t> modified;
    bool encrypted = false; // an encryption method other than none is declared
};

class ZipArchive {
public:
    // The bytes are not copied: they must outlive the archive.
    static ZipArchive fromBytes(std::span<const char> bytes);
    static ZipArchive fromFile(const std::string& path);

    ZipArchive(ZipArchive&& other) noexcept;
    ZipArchive& operator=(ZipArchive&& other) noexcept;
    ZipArchive(const ZipArchive&) = delete;
    ZipArchive& operator=(const ZipArchive&) = delete;
    ~ZipArchive();

    // Entries in archive order, directories included.
    std::uint64_t entryCount() const;
    // None when libzip cannot describe the entry or it has no name.
    std::optional<ZipEntryInfo> entry(std::uint64_t index) const;
    std::optional<std::string> name(std::uint64_t index) const;
    // The entry of exactly this name.
    std::optional<std::uint64_t> find(std::string_view name) const;
    // The creating system and its attributes for the entry (Unix mode in the
    // high 16 bits), none when libzip cannot read them.
    std::optional<std::pair<std::uint8_t, std::uint32_t>> externalAttributes(std::uint64_t index) const;

    // The entry inflated whole; ZipError overLimit as soon as it grows past
    // limit bytes (nothing more is inflated then).
    std::string read(std::uint64_t index, std::uint64_t limit) const;
    // The first count inflated bytes (fewer when the entry ends sooner),
    // without reading on to the entry's end.
    std::string readFirst(std::uint64_t index, std::uint64_t count) const;

    // libzip's text for the archive's last failure.
    std::string lastError() const;

private:
    friend class ZipWriter; // copies entries out of a source archive
    explicit ZipArchive(std::unique_ptr<ZipArchiveBackend> archive);

    std::unique_ptr<ZipArchiveBackend> _archive;
};

} // namespace orvel
