/*
 * Passes a ZIP writer's calls on to a backend object, which does the actual work. toBytes() and
 * toFile() get that object from zipBackend(), and the private constructor takes sole ownership of
 * it. Entries are added first, then adjusted through the index their add returned, then written by
 * close(); the wrapper checks none of this order and holds nothing but the pointer.
 */
#include "zip/zip_writer.h"

#include "zip/zip_backend.h"

namespace orvel {

ZipWriterBackend::~ZipWriterBackend() = default;

ZipWriter::ZipWriter(std::unique_ptr<ZipWriterBackend> writer) : _writer(std::move(writer)) {}

ZipWriter ZipWriter::toBytes()
{
    return ZipWriter(zipBackend().writeBytes());
}

ZipWriter ZipWriter::toFile(const std::string& path)
{
    return ZipWriter(zipBackend().writeFile(path));
}

// Defaulted here because the header only declares ZipWriterBackend, and unique_ptr needs the full
// type to delete it. A moved-from writer holds null, so it may only be assigned to or destroyed.
ZipWriter::ZipWriter(ZipWriter&& other) noexcept = default;
ZipWriter& ZipWriter::operator=(ZipWriter&& other) noexcept = default;
ZipWriter::~ZipWriter() = default;

std::uint64_t ZipWriter::addDirectory(std::string_view name)
{
    return _writer->addDirectory(name);
}

std::uint64_t ZipWriter::addBytes(std::string_view name, std::span<const char> bytes)
{
    return _writer->addBytes(name, bytes);
}

std::uint64_t ZipWriter::addFile(std::string_view name, const std::string& path)
{
    return _writer->addFile(name, path);
}

std::uint64_t ZipWriter::addCopy(std::string_view name, const ZipArchive& source, std::uint64_t index, bool raw)
{
    return _writer->addCopy(name, *source._archive, index, raw);
}

void ZipWriter::setCompression(std::uint64_t index, std::int32_t method, std::uint32_t level)
{
    _writer->setCompression(index, method, level);
}

void ZipWriter::setModified(std::uint64_t index, std::time_t when)
{
    _writer->setModified(index, when);
}

void ZipWriter::setExternalAttributes(std::uint64_t index, std::uint8_t system, std::uint32_t attributes)
{
    _writer->setExternalAttributes(index, system, attributes);
}

void ZipWriter::setCancelCheck(std::function<bool()> cancelled)
{
    _writer->setCancelCheck(std::move(cancelled));
}

void ZipWriter::close()
{
    _writer->close();
}

void ZipWriter::discard()
{
    _writer->discard();
}

std::string ZipWriter::writtenBytes()
{
    return _writer->writtenBytes();
}

} // namespace orvel
