#include "zip/zip_archive.h"

#include "zip/zip_error.h"

#include <zip.h>

#include <algorithm>

namespace orvel {

static_assert(zipFormat::methodStore == ZIP_CM_STORE && zipFormat::methodDeflate == ZIP_CM_DEFLATE
    && zipFormat::systemUnix == ZIP_OPSYS_UNIX);

namespace {

[[noreturn]] void failWith(zip_error_t& error)
{
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    throw ZipError(ZipError::Reason::libzip, text);
}

} // namespace

ZipArchive ZipArchive::fromBytes(std::span<const char> bytes)
{
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(bytes.data(), zip_uint64_t(bytes.size()), 0, &error);
    if (!source) {
        failWith(error);
    }
    zip_t* archive = zip_open_from_source(source, ZIP_RDONLY, &error);
    if (!archive) {
        zip_source_free(source);
        failWith(error);
    }
    zip_error_fini(&error);
    return ZipArchive(archive);
}

ZipArchive ZipArchive::fromFile(const std::string& path)
{
    int code = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY, &code);
    if (!archive) {
        zip_error_t error;
        zip_error_init_with_code(&error, code);
        failWith(error);
    }
    return ZipArchive(archive);
}

ZipArchive::ZipArchive(ZipArchive&& other) noexcept
    : _archive(std::exchange(other._archive, nullptr))
{
}

ZipArchive& ZipArchive::operator=(ZipArchive&& other) noexcept
{
    if (this != &other) {
        if (_archive) {
            zip_discard(_archive);
        }
        _archive = std::exchange(other._archive, nullptr);
    }
    return *this;
}

ZipArchive::~ZipArchive()
{
    if (_archive) {
        zip_discard(_archive);
    }
}

std::uint64_t ZipArchive::entryCount() const
{
    const zip_int64_t count = zip_get_num_entries(_archive, 0);
    return count > 0 ? std::uint64_t(count) : 0;
}

std::optional<ZipEntryInfo> ZipArchive::entry(std::uint64_t index) const
{
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(_archive, index, 0, &stat) != 0 || !(stat.valid & ZIP_STAT_NAME)) {
        return std::nullopt;
    }
    ZipEntryInfo info;
    info.index = index;
    info.name = stat.name;
    if (stat.valid & ZIP_STAT_SIZE) {
        info.size = stat.size;
    }
    if (stat.valid & ZIP_STAT_COMP_SIZE) {
        info.compressedSize = stat.comp_size;
    }
    if (stat.valid & ZIP_STAT_COMP_METHOD) {
        info.method = stat.comp_method;
    }
    if (stat.valid & ZIP_STAT_CRC) {
        info.crc = stat.crc;
    }
    if (stat.valid & ZIP_STAT_MTIME) {
        info.modified = stat.mtime;
    }
    info.encrypted = (stat.valid & ZIP_STAT_ENCRYPTION_METHOD) && stat.encryption_method != ZIP_EM_NONE;
    return info;
}

std::optional<std::string> ZipArchive::name(std::uint64_t index) const
{
    if (const char* name = zip_get_name(_archive, index, 0)) {
        return std::string(name);
    }
    return std::nullopt;
}

std::optional<std::uint64_t> ZipArchive::find(std::string_view name) const
{
    const zip_int64_t index = zip_name_locate(_archive, std::string(name).c_str(), 0);
    if (index < 0) {
        return std::nullopt;
    }
    return std::uint64_t(index);
}

std::optional<std::pair<std::uint8_t, std::uint32_t>> ZipArchive::externalAttributes(std::uint64_t index) const
{
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(_archive, index, 0, &system, &attributes) != 0) {
        return std::nullopt;
    }
    return std::pair{system, attributes};
}

std::string ZipArchive::read(std::uint64_t index, std::uint64_t limit) const
{
    std::optional<std::uint64_t> declared;
    if (const auto info = entry(index)) {
        declared = info->size;
    }
    zip_file_t* file = zip_fopen_index(_archive, index, 0);
    if (!file) {
        throw ZipError(ZipError::Reason::libzip, lastError());
    }
    std::string out;
    out.reserve(std::size_t(std::min(declared.value_or(0), limit)));
    char buffer[65536];
    for (;;) {
        const zip_int64_t n = zip_fread(file, buffer, sizeof buffer);
        if (n < 0) {
            std::string text = zip_file_strerror(file);
            zip_fclose(file);
            throw ZipError(ZipError::Reason::libzip, text);
        }
        if (n == 0) {
            break;
        }
        if (out.size() + std::uint64_t(n) > limit) {
            zip_fclose(file);
            throw ZipError(ZipError::Reason::overLimit, "the entry is larger than allowed");
        }
        out.append(buffer, std::size_t(n));
    }
    zip_fclose(file);
    return out;
}

std::string ZipArchive::readFirst(std::uint64_t index, std::uint64_t count) const
{
    zip_file_t* file = zip_fopen_index(_archive, index, 0);
    if (!file) {
        throw ZipError(ZipError::Reason::libzip, lastError());
    }
    std::string out(std::size_t(count), '\0');
    const zip_int64_t n = zip_fread(file, out.data(), count);
    if (n < 0) {
        std::string text = zip_file_strerror(file);
        zip_fclose(file);
        throw ZipError(ZipError::Reason::libzip, text);
    }
    zip_fclose(file);
    out.resize(std::size_t(n));
    return out;
}

std::string ZipArchive::lastError() const
{
    return zip_strerror(_archive);
}

} // namespace orvel
