#pragma once
// What ZipArchive and ZipWriter stand on: an archive and a writer on libzip
// (zip_libzip.cpp), reached through zipBackend(). The engine and the tests
// link libzip and get them directly (orvel_zip); the application's services
// get them from the ZIP library, zip.so beside them, loaded at the first
// archive opened or written, so that a start maps neither libzip nor the
// crypto and compression libraries it brings. Only these classes cross.
#include "zip/zip_archive.h"

#include <functional>
#include <memory>

namespace orvel {

class ZipArchiveBackend {
public:
    virtual ~ZipArchiveBackend();
    virtual std::uint64_t entryCount() const = 0;
    virtual std::optional<ZipEntryInfo> entry(std::uint64_t index) const = 0;
    virtual std::optional<std::string> name(std::uint64_t index) const = 0;
    virtual std::optional<std::uint64_t> find(std::string_view name) const = 0;
    virtual std::optional<std::pair<std::uint8_t, std::uint32_t>> externalAttributes(std::uint64_t index) const = 0;
    virtual std::string read(std::uint64_t index, std::uint64_t limit) const = 0;
    virtual std::string readFirst(std::uint64_t index, std::uint64_t count) const = 0;
    virtual std::string lastError() const = 0;
};

// Destroying one discards what was not closed.
class ZipWriterBackend {
public:
    virtual ~ZipWriterBackend();
    virtual std::uint64_t addDirectory(std::string_view name) = 0;
    virtual std::uint64_t addBytes(std::string_view name, std::span<const char> bytes) = 0;
    virtual std::uint64_t addFile(std::string_view name, const std::string& path) = 0;
    // source is a ZipArchiveBackend of the same ZipBackend.
    virtual std::uint64_t addCopy(std::string_view name, const ZipArchiveBackend& source, std::uint64_t index,
                                  bool raw) = 0;
    virtual void setCompression(std::uint64_t index, std::int32_t method, std::uint32_t level) = 0;
    virtual void setModified(std::uint64_t index, std::time_t when) = 0;
    virtual void setExternalAttributes(std::uint64_t index, std::uint8_t system, std::uint32_t attributes) = 0;
    virtual void setCancelCheck(std::function<bool()> cancelled) = 0;
    virtual void close() = 0;
    virtual void discard() = 0;
    virtual std::string writtenBytes() = 0;
};

class ZipBackend {
public:
    virtual std::unique_ptr<ZipArchiveBackend> openBytes(std::span<const char> bytes) const = 0;
    virtual std::unique_ptr<ZipArchiveBackend> openFile(const std::string& path) const = 0;
    virtual std::unique_ptr<ZipWriterBackend> writeBytes() const = 0;
    virtual std::unique_ptr<ZipWriterBackend> writeFile(const std::string& path) const = 0;

protected:
    ~ZipBackend() = default;
};

// The backend on libzip (zip_libzip.cpp), in what links libzip.
const ZipBackend& libzipBackend();

// The backend ZipArchive and ZipWriter use, defined by what links them:
// libzipBackend() in orvel_zip, the loaded ZIP library's in the services. It
// raises ZipError when there is none. Each library that holds the classes has
// its own.
__attribute__((visibility("hidden"))) const ZipBackend& zipBackend();

} // namespace orvel

// The ZIP library's one entry point: its libzipBackend().
extern "C" __attribute__((visibility("default"))) const orvel::ZipBackend* orvelZipBackend();
inline constexpr const char* orvelZipBackendName = "orvelZipBackend";
