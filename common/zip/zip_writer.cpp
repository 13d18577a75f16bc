#include "zip/zip_writer.h"

#include "zip/zip_archive.h"
#include "zip/zip_error.h"

#include <zip.h>

#include <utility>

namespace orvel {

namespace {

[[noreturn]] void failWriting(zip_error_t& error)
{
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    throw ZipError(ZipError::Reason::libzip, text);
}

int cancelRequested(zip_t*, void* state)
{
    return (*static_cast<std::function<bool()>*>(state))() ? 1 : 0;
}

} // namespace

ZipWriter ZipWriter::toBytes()
{
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* sink = zip_source_buffer_create(nullptr, 0, 0, &error);
    if (!sink) {
        failWriting(error);
    }
    // Kept past zip_close, which would free it, to read the bytes back.
    zip_source_keep(sink);
    zip_t* archive = zip_open_from_source(sink, ZIP_TRUNCATE, &error);
    if (!archive) {
        zip_source_free(sink);
        failWriting(error);
    }
    zip_error_fini(&error);
    return ZipWriter(archive, sink);
}

ZipWriter ZipWriter::toFile(const std::string& path)
{
    int code = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (!archive) {
        zip_error_t error;
        zip_error_init_with_code(&error, code);
        failWriting(error);
    }
    return ZipWriter(archive, nullptr);
}

ZipWriter::ZipWriter(ZipWriter&& other) noexcept
    : _archive(std::exchange(other._archive, nullptr))
    , _sink(std::exchange(other._sink, nullptr))
    , _cancelled(std::move(other._cancelled))
{
}

ZipWriter& ZipWriter::operator=(ZipWriter&& other) noexcept
{
    if (this != &other) {
        discard();
        if (_sink) {
            zip_source_free(_sink);
        }
        _archive = std::exchange(other._archive, nullptr);
        _sink = std::exchange(other._sink, nullptr);
        _cancelled = std::move(other._cancelled);
    }
    return *this;
}

ZipWriter::~ZipWriter()
{
    discard();
    if (_sink) {
        zip_source_free(_sink);
    }
}

void ZipWriter::fail() const
{
    throw ZipError(ZipError::Reason::libzip, zip_strerror(_archive));
}

std::uint64_t ZipWriter::add(std::string_view name, zip_source_t* content)
{
    if (!content) {
        fail();
    }
    const zip_int64_t index = zip_file_add(_archive, std::string(name).c_str(), content, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
        zip_source_free(content);
        fail();
    }
    return std::uint64_t(index);
}

std::uint64_t ZipWriter::addDirectory(std::string_view name)
{
    const zip_int64_t index = zip_dir_add(_archive, std::string(name).c_str(), ZIP_FL_ENC_UTF_8);
    if (index < 0) {
        fail();
    }
    return std::uint64_t(index);
}

std::uint64_t ZipWriter::addBytes(std::string_view name, std::span<const char> bytes)
{
    return add(name, zip_source_buffer(_archive, bytes.data(), zip_uint64_t(bytes.size()), 0));
}

std::uint64_t ZipWriter::addFile(std::string_view name, const std::string& path)
{
    zip_source_t* content = zip_source_file_create(path.c_str(), 0, -1, nullptr);
    if (!content) {
        throw ZipError(ZipError::Reason::unreadableSource, "cannot read " + path);
    }
    return add(name, content);
}

std::uint64_t ZipWriter::addCopy(std::string_view name, const ZipArchive& source, std::uint64_t index, bool raw)
{
    return add(name, zip_source_zip(_archive, source._archive, index, raw ? ZIP_FL_COMPRESSED : 0, 0, 0));
}

void ZipWriter::setCompression(std::uint64_t index, std::int32_t method, std::uint32_t level)
{
    if (zip_set_file_compression(_archive, index, method, level) != 0) {
        fail();
    }
}

void ZipWriter::setModified(std::uint64_t index, std::time_t when)
{
    if (zip_file_set_mtime(_archive, index, when, 0) != 0) {
        fail();
    }
}

void ZipWriter::setExternalAttributes(std::uint64_t index, std::uint8_t system, std::uint32_t attributes)
{
    if (zip_file_set_external_attributes(_archive, index, 0, system, attributes) != 0) {
        fail();
    }
}

void ZipWriter::setCancelCheck(std::function<bool()> cancelled)
{
    _cancelled = std::make_unique<std::function<bool()>>(std::move(cancelled));
    zip_register_cancel_callback_with_state(_archive, cancelRequested, nullptr, _cancelled.get());
}

void ZipWriter::close()
{
    if (zip_close(_archive) != 0) {
        std::string text = zip_strerror(_archive);
        discard();
        throw ZipError(ZipError::Reason::libzip, text);
    }
    _archive = nullptr;
}

void ZipWriter::discard()
{
    if (_archive) {
        zip_discard(std::exchange(_archive, nullptr));
    }
}

std::string ZipWriter::writtenBytes()
{
    static const std::string unreadable = "cannot read the written package";
    std::string out;
    if (!_sink || zip_source_open(_sink) != 0) {
        throw ZipError(ZipError::Reason::libzip, unreadable);
    }
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_source_stat(_sink, &stat) == 0 && (stat.valid & ZIP_STAT_SIZE)) {
        out.resize(std::size_t(stat.size));
        const zip_int64_t n = zip_source_read(_sink, out.data(), stat.size);
        if (n < 0 || zip_uint64_t(n) != stat.size) {
            zip_source_close(_sink);
            throw ZipError(ZipError::Reason::libzip, unreadable);
        }
    }
    zip_source_close(_sink);
    return out;
}

} // namespace orvel
