/*
 * Implements the archive and writer backends on libzip's C handles and turns its failures into
 * ZipError. The open functions of Libzip create a zip_t and hand it to a LibzipArchive or
 * LibzipWriter, which then owns it. Reading inflates entries on request, whereas a writer queues
 * entries and settings, and libzip produces the output in close(). An in-memory writer also holds
 * a reference to its sink, so the order there is add, close, then writtenBytes().
 */
#include "zip/zip_backend.h"
#include "zip/zip_error.h"

#include <zip.h>

#include <algorithm>
#include <utility>

namespace orvel {

// The header repeats these numbers so that its users need no zip.h. A mismatch stops the build
// here, since method values pass to and from libzip without conversion.
static_assert(zipFormat::methodStore == ZIP_CM_STORE && zipFormat::methodDeflate == ZIP_CM_DEFLATE
              && zipFormat::systemUnix == ZIP_OPSYS_UNIX);

namespace {

// Finishes error itself, so callers must not do so again. The text is copied first because
// zip_error_strerror returns memory that zip_error_fini releases.
[[noreturn]] void failWith(zip_error_t& error)
{
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    throw ZipError(ZipError::Reason::libzip, text);
}

class LibzipArchive final : public ZipArchiveBackend {
public:
    explicit LibzipArchive(zip_t* archive) : _archive(archive) {}
    // zip_discard closes without writing and reports no failure, which suits a destructor.
    ~LibzipArchive() override { zip_discard(_archive); }

    std::uint64_t entryCount() const override
    {
        const zip_int64_t count = zip_get_num_entries(_archive, 0);
        // A negative result must not reach the cast: -1 would become 18446744073709551615 and send
        // index loops far past the end.
        return count > 0 ? std::uint64_t(count) : 0;
    }

    std::optional<ZipEntryInfo> entry(std::uint64_t index) const override
    {
        zip_stat_t stat;
        zip_stat_init(&stat);
        // libzip sets a bit in valid for what it filled in, so a field is tested before it is
        // copied. A missing name rejects the whole entry, while other missing fields just stay
        // empty.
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
        // Without the valid bit this stays false, so false also covers an entry whose encryption
        // is unknown.
        info.encrypted = (stat.valid & ZIP_STAT_ENCRYPTION_METHOD) && stat.encryption_method != ZIP_EM_NONE;
        return info;
    }

    std::optional<std::string> name(std::uint64_t index) const override
    {
        if (const char* name = zip_get_name(_archive, index, 0)) {
            return std::string(name);
        }
        return std::nullopt;
    }

    std::optional<std::uint64_t> find(std::string_view name) const override
    {
        // The string copy supplies the terminating null that a string_view may lack. Flags 0 ask
        // for a case-sensitive match of the full path.
        const zip_int64_t index = zip_name_locate(_archive, std::string(name).c_str(), 0);
        if (index < 0) {
            return std::nullopt;
        }
        return std::uint64_t(index);
    }

    std::optional<std::pair<std::uint8_t, std::uint32_t>> externalAttributes(std::uint64_t index) const override
    {
        zip_uint8_t system = 0;
        zip_uint32_t attributes = 0;
        if (zip_file_get_external_attributes(_archive, index, 0, &system, &attributes) != 0) {
            return std::nullopt;
        }
        return std::pair{system, attributes};
    }

    std::string read(std::uint64_t index, std::uint64_t limit) const override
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
        // The declared size comes from the archive and may be false, so it is only a hint and
        // limit caps it: 4 GB declared with a limit of 1 MB reserves 1 MB. Without a declared size
        // the string grows as data arrives.
        out.reserve(std::size_t(std::min(declared.value_or(0), limit)));
        char buffer[65536];
        for (;;) {
            const zip_int64_t n = zip_fread(file, buffer, sizeof buffer);
            if (n < 0) {
                // The text belongs to file, so it is copied before zip_fclose frees it.
                std::string text = zip_file_strerror(file);
                zip_fclose(file);
                throw ZipError(ZipError::Reason::libzip, text);
            }
            if (n == 0) {
                break;
            }
            // Checked before appending, so out never exceeds limit. With a limit of 100000, a
            // first chunk of 65536 fits and a second one would make 131072 and throws; exactly
            // 100000 bytes pass.
            if (out.size() + std::uint64_t(n) > limit) {
                zip_fclose(file);
                throw ZipError(ZipError::Reason::overLimit, "the entry is larger than allowed");
            }
            out.append(buffer, std::size_t(n));
        }
        zip_fclose(file);
        return out;
    }

    std::string readFirst(std::uint64_t index, std::uint64_t count) const override
    {
        zip_file_t* file = zip_fopen_index(_archive, index, 0);
        if (!file) {
            throw ZipError(ZipError::Reason::libzip, lastError());
        }
        // Allocates all of count up front and trims to what arrived: count 4 on a 2-byte entry
        // gives n = 2 and a 2-byte string. Nothing caps count here, so it should be small.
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

    std::string lastError() const override { return zip_strerror(_archive); }

    zip_t* archive() const { return _archive; }

private:
    zip_t* _archive;
};

// libzip calls this during zip_close with the function held in _cancelled as state. A non-zero
// result aborts the write, and close() then throws.
int cancelRequested(zip_t*, void* state)
{
    return (*static_cast<std::function<bool()>*>(state))() ? 1 : 0;
}

class LibzipWriter final : public ZipWriterBackend {
public:
    LibzipWriter(zip_t* archive, zip_source_t* sink) : _archive(archive), _sink(sink) {}
    ~LibzipWriter() override
    {
        // Comes first because an archive that is still open uses the sink; after close() it does
        // nothing. The free below then drops the reference taken by zip_source_keep in
        // writeBytes().
        discard();
        if (_sink) {
            zip_source_free(_sink);
        }
    }

    std::uint64_t addDirectory(std::string_view name) override
    {
        const zip_int64_t index = zip_dir_add(_archive, std::string(name).c_str(), ZIP_FL_ENC_UTF_8);
        if (index < 0) {
            fail();
        }
        return std::uint64_t(index);
    }

    std::uint64_t addBytes(std::string_view name, std::span<const char> bytes) override
    {
        // The final 0 leaves ownership with the caller. libzip keeps the pointer and reads it in
        // zip_close, so bytes must stay valid until close() or discard().
        return add(name, zip_source_buffer(_archive, bytes.data(), zip_uint64_t(bytes.size()), 0));
    }

    std::uint64_t addFile(std::string_view name, const std::string& path) override
    {
        // Start 0 and length -1 take the whole file. Its content is read in zip_close, so the file
        // must stay in place until then.
        zip_source_t* content = zip_source_file_create(path.c_str(), 0, -1, nullptr);
        if (!content) {
            throw ZipError(ZipError::Reason::unreadableSource, "cannot read " + path);
        }
        return add(name, content);
    }

    std::uint64_t addCopy(std::string_view name, const ZipArchiveBackend& source, std::uint64_t index,
                          bool raw) override
    {
        // The cast is unchecked, hence the rule that source comes from the same backend. With raw
        // the compressed data is copied as it is, without inflating and deflating again. source
        // must stay open until close(), which reads from it.
        zip_t* from = static_cast<const LibzipArchive&>(source).archive();
        return add(name, zip_source_zip(_archive, from, index, raw ? ZIP_FL_COMPRESSED : 0, 0, 0));
    }

    // index is what an add call returned. The setting is recorded now and takes effect when
    // close() writes the entry.
    void setCompression(std::uint64_t index, std::int32_t method, std::uint32_t level) override
    {
        if (zip_set_file_compression(_archive, index, method, level) != 0) {
            fail();
        }
    }

    void setModified(std::uint64_t index, std::time_t when) override
    {
        if (zip_file_set_mtime(_archive, index, when, 0) != 0) {
            fail();
        }
    }

    void setExternalAttributes(std::uint64_t index, std::uint8_t system, std::uint32_t attributes) override
    {
        if (zip_file_set_external_attributes(_archive, index, 0, system, attributes) != 0) {
            fail();
        }
    }

    void setCancelCheck(std::function<bool()> cancelled) override
    {
        // Held on the heap so that its address stays fixed for as long as libzip keeps it as
        // state.
        _cancelled = std::make_unique<std::function<bool()>>(std::move(cancelled));
        zip_register_cancel_callback_with_state(_archive, cancelRequested, nullptr, _cancelled.get());
    }

    void close() override
    {
        // zip_close frees the handle only on success. On failure the text is copied before
        // discard() frees the archive it belongs to, and the queued entries are gone, so a retry
        // needs a new writer.
        if (zip_close(_archive) != 0) {
            std::string text = zip_strerror(_archive);
            discard();
            throw ZipError(ZipError::Reason::libzip, text);
        }
        // zip_close has freed it; clearing the pointer keeps discard() and the destructor from
        // freeing it again.
        _archive = nullptr;
    }

    void discard() override
    {
        if (_archive) {
            zip_discard(std::exchange(_archive, nullptr));
        }
    }

    std::string writtenBytes() override
    {
        static const std::string unreadable = "cannot read the written package";
        std::string out;
        // Needs a successful close() first, as that is when the sink receives its data. A writer
        // from writeFile() has no sink and throws here.
        if (!_sink || zip_source_open(_sink) != 0) {
            throw ZipError(ZipError::Reason::libzip, unreadable);
        }
        zip_stat_t stat;
        zip_stat_init(&stat);
        if (zip_source_stat(_sink, &stat) == 0 && (stat.valid & ZIP_STAT_SIZE)) {
            out.resize(std::size_t(stat.size));
            const zip_int64_t n = zip_source_read(_sink, out.data(), stat.size);
            // A short read counts as a failure, so a truncated package is not returned: a size of
            // 1000 with n = 600 throws.
            if (n < 0 || zip_uint64_t(n) != stat.size) {
                zip_source_close(_sink);
                throw ZipError(ZipError::Reason::libzip, unreadable);
            }
        }
        zip_source_close(_sink);
        return out;
    }

private:
    [[noreturn]] void fail() const { throw ZipError(ZipError::Reason::libzip, zip_strerror(_archive)); }

    std::uint64_t add(std::string_view name, zip_source_t* content)
    {
        // Sources created with _archive leave their error there, where fail() finds it. addFile
        // creates its source without the archive and so checks for null itself.
        if (!content) {
            fail();
        }
        const zip_int64_t index = zip_file_add(_archive, std::string(name).c_str(), content, ZIP_FL_ENC_UTF_8);
        // zip_file_add takes ownership of content only when it succeeds, so a rejected source is
        // freed here.
        if (index < 0) {
            zip_source_free(content);
            fail();
        }
        return std::uint64_t(index);
    }

    zip_t* _archive;
    zip_source_t* _sink; // the memory a writer from writeBytes() writes into
    std::unique_ptr<std::function<bool()>> _cancelled; // stays where libzip was told it is
};

class Libzip final : public ZipBackend {
public:
    std::unique_ptr<ZipArchiveBackend> openBytes(std::span<const char> bytes) const override
    {
        zip_error_t error;
        zip_error_init(&error);
        zip_source_t* source = zip_source_buffer_create(bytes.data(), zip_uint64_t(bytes.size()), 0, &error);
        if (!source) {
            failWith(error);
        }
        zip_t* archive = zip_open_from_source(source, ZIP_RDONLY, &error);
        if (!archive) {
            // The archive owns source once opened, but after a failure it is still ours. It is
            // freed before failWith, which does not return.
            zip_source_free(source);
            failWith(error);
        }
        zip_error_fini(&error);
        return std::make_unique<LibzipArchive>(archive);
    }

    std::unique_ptr<ZipArchiveBackend> openFile(const std::string& path) const override
    {
        int code = 0;
        zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY, &code);
        if (!archive) {
            // zip_open reports a bare code, so an error object is built from it to let failWith
            // produce the text.
            zip_error_t error;
            zip_error_init_with_code(&error, code);
            failWith(error);
        }
        return std::make_unique<LibzipArchive>(archive);
    }

    std::unique_ptr<ZipWriterBackend> writeBytes() const override
    {
        zip_error_t error;
        zip_error_init(&error);
        zip_source_t* sink = zip_source_buffer_create(nullptr, 0, 0, &error);
        if (!sink) {
            failWith(error);
        }
        // Kept past zip_close, which would free it, to read the bytes back.
        zip_source_keep(sink);
        zip_t* archive = zip_open_from_source(sink, ZIP_TRUNCATE, &error);
        if (!archive) {
            zip_source_free(sink);
            failWith(error);
        }
        zip_error_fini(&error);
        return std::make_unique<LibzipWriter>(archive, sink);
    }

    std::unique_ptr<ZipWriterBackend> writeFile(const std::string& path) const override
    {
        int code = 0;
        // ZIP_TRUNCATE ignores entries of an archive already at path. The file is written in
        // close(), so discarding the writer leaves an existing one as it was.
        zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
        if (!archive) {
            zip_error_t error;
            zip_error_init_with_code(&error, code);
            failWith(error);
        }
        return std::make_unique<LibzipWriter>(archive, nullptr);
    }
};

} // namespace

const ZipBackend& libzipBackend()
{
    // Built once, on the first call, even when threads race for it. It has no members, so sharing
    // it needs no lock.
    static const Libzip backend;
    return backend;
}

} // namespace orvel
