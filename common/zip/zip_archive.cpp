/*
 * Opens an archive through whichever backend zipBackend() supplies and forwards queries and reads
 * to it unchanged. The two factories hand the backend's object to the private constructor, which
 * takes sole ownership. A ZipError thrown by the backend passes straight through, as nothing is
 * caught or translated here.
 */
#include "zip/zip_archive.h"

#include "zip/zip_backend.h"

namespace orvel {

ZipArchiveBackend::~ZipArchiveBackend() = default;

ZipArchive::ZipArchive(std::unique_ptr<ZipArchiveBackend> archive) : _archive(std::move(archive)) {}

ZipArchive ZipArchive::fromBytes(std::span<const char> bytes)
{
    return ZipArchive(zipBackend().openBytes(bytes));
}

ZipArchive ZipArchive::fromFile(const std::string& path)
{
    return ZipArchive(zipBackend().openFile(path));
}

// Defaulted here and not in the header, where ZipArchiveBackend is incomplete and unique_ptr could
// not delete it. A moved-from archive holds null, so it may only be destroyed or assigned to.
ZipArchive::ZipArchive(ZipArchive&& other) noexcept = default;
ZipArchive& ZipArchive::operator=(ZipArchive&& other) noexcept = default;
ZipArchive::~ZipArchive() = default;

std::uint64_t ZipArchive::entryCount() const
{
    return _archive->entryCount();
}

std::optional<ZipEntryInfo> ZipArchive::entry(std::uint64_t index) const
{
    return _archive->entry(index);
}

std::optional<std::string> ZipArchive::name(std::uint64_t index) const
{
    return _archive->name(index);
}

std::optional<std::uint64_t> ZipArchive::find(std::string_view name) const
{
    return _archive->find(name);
}

std::optional<std::pair<std::uint8_t, std::uint32_t>> ZipArchive::externalAttributes(std::uint64_t index) const
{
    return _archive->externalAttributes(index);
}

std::string ZipArchive::read(std::uint64_t index, std::uint64_t limit) const
{
    return _archive->read(index, limit);
}

std::string ZipArchive::readFirst(std::uint64_t index, std::uint64_t count) const
{
    return _archive->readFirst(index, count);
}

std::string ZipArchive::lastError() const
{
    return _archive->lastError();
}

} // namespace orvel
