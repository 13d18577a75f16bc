#include "services/office/edit_package.h"

#include "services/office/doc_edit_exception.h"

#include <QDateTime>
#include <QHash>

#include <zip.h>

#include <memory>

namespace orvel {

namespace {

[[noreturn]] void fail(const QString& detail)
{
    throw DocEditException(DocEditCode::corrupt, detail);
}

struct ArchiveCloser {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
using Archive = std::unique_ptr<zip_t, ArchiveCloser>;

Archive openForCopy(const QByteArray& bytes)
{
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(bytes.constData(), zip_uint64_t(bytes.size()), 0, &error);
    zip_t* archive = source ? zip_open_from_source(source, ZIP_RDONLY, &error) : nullptr;
    if (!archive) {
        const QString text = QString::fromUtf8(zip_error_strerror(&error));
        if (source) {
            zip_source_free(source);
        }
        zip_error_fini(&error);
        fail(text);
    }
    zip_error_fini(&error);
    return Archive(archive);
}

// One entry of the new package, in write order.
struct Planned {
    QString name;
    bool directory = false;
    zip_int64_t sourceIndex = -1;       // copied from the source (stored bytes) when no bytes are given
    const QByteArray* bytes = nullptr;  // new content
    std::optional<zip_int32_t> method;  // none: deflate
    bool forceStore = false;
    time_t mtime = 0;
    std::optional<std::pair<zip_uint8_t, zip_uint32_t>> attributes; // none: unix 0644
};

void check(bool ok, zip_t* archive)
{
    if (!ok) {
        fail(QString::fromUtf8(zip_strerror(archive)));
    }
}

} // namespace

EditPackage openEditZip(QByteArray bytes)
{
    try {
        OfficeZipEntries entries = openOfficeZip(bytes);
        return EditPackage(std::move(bytes), std::move(entries));
    } catch (const OfficePreviewException& error) {
        std::optional<QString> detail = error.causeText();
        if (!detail && error.cause()) {
            try {
                std::rethrow_exception(error.cause());
            } catch (const std::exception& cause) {
                detail = QString::fromUtf8(cause.what());
            } catch (...) {
                // a cause without a text leaves detail empty
            }
        }
        throw DocEditException(error.problem() == OfficePreviewProblem::encrypted ? DocEditCode::encrypted
                                                                                  : DocEditCode::corrupt,
                               detail);
    }
}

namespace {

// The reader's failures of one part as edit failures.
template <typename Read>
auto readPart(Read read)
{
    try {
        return read();
    } catch (const OfficePreviewException& error) {
        if (error.problem() == OfficePreviewProblem::failed) {
            throw DocEditException(DocEditCode::tooLarge);
        }
        throw DocEditException(error.problem() == OfficePreviewProblem::encrypted ? DocEditCode::encrypted
                                                                                  : DocEditCode::corrupt,
                               error.causeText());
    }
}

} // namespace

std::optional<QString> zipText(const EditPackage& package, const QString& name)
{
    return readPart([&] { return package.entries().textOf(name); });
}

std::optional<QByteArray> zipBytes(const EditPackage& package, const QString& name)
{
    return readPart([&]() -> std::optional<QByteArray> {
        const auto found = package.entries().entry(name);
        if (!found) {
            return std::nullopt;
        }
        return package.entries().boundedBytes(*found, officeLimits::xmlPartBytes);
    });
}

QByteArray encodeZip(const EditPackage& package, const ZipReplacements& replacements, bool mimetypeFirst, int deflateLevel)
{
    Archive source = openForCopy(package.bytes());

    // Which source entry each replacement names (the first of a name, as
    // reading finds it).
    QHash<zip_int64_t, const std::optional<QByteArray>*> byIndex;
    QList<const std::pair<QString, std::optional<QByteArray>>*> added;
    for (const auto& replacement : replacements) {
        const auto found = package.entries().entry(replacement.first);
        if (found && !byIndex.contains(found->index)) {
            byIndex.insert(found->index, &replacement.second);
        } else if (!found && replacement.second) {
            added.append(&replacement);
        }
    }

    QList<Planned> plan;
    std::optional<Planned> mimetype;
    const zip_int64_t count = zip_get_num_entries(source.get(), 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t stat;
        zip_stat_init(&stat);
        if (zip_stat_index(source.get(), zip_uint64_t(i), 0, &stat) != 0 || !(stat.valid & ZIP_STAT_NAME)) {
            fail(QString::fromUtf8(zip_strerror(source.get())));
        }
        Planned entry;
        entry.name = QString::fromUtf8(stat.name);
        entry.directory = entry.name.endsWith(QLatin1Char('/'));
        entry.sourceIndex = i;
        entry.method = (stat.valid & ZIP_STAT_COMP_METHOD) ? std::optional<zip_int32_t>(stat.comp_method) : std::nullopt;
        entry.mtime = (stat.valid & ZIP_STAT_MTIME) ? stat.mtime : time(nullptr);
        zip_uint8_t system = 0;
        zip_uint32_t attributes = 0;
        if (zip_file_get_external_attributes(source.get(), zip_uint64_t(i), 0, &system, &attributes) == 0) {
            entry.attributes = std::pair{system, attributes};
        }
        if (!entry.directory) {
            if (const auto it = byIndex.constFind(i); it != byIndex.cend()) {
                if (!**it) {
                    continue; // dropped
                }
                entry.bytes = &***it;
            }
            if (mimetypeFirst && entry.name == QLatin1String("mimetype") && !mimetype) {
                entry.forceStore = true;
                entry.attributes.reset(); // 0644
                mimetype = entry;
                continue;
            }
        }
        plan.append(entry);
    }
    for (const auto* replacement : added) {
        Planned entry;
        entry.name = replacement->first;
        entry.bytes = &*replacement->second;
        entry.mtime = time(nullptr);
        plan.append(entry);
    }
    if (mimetype) {
        plan.prepend(*mimetype);
    }

    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* sink = zip_source_buffer_create(nullptr, 0, 0, &error);
    if (!sink) {
        fail(QString::fromUtf8(zip_error_strerror(&error)));
    }
    zip_source_keep(sink);
    zip_t* out = zip_open_from_source(sink, ZIP_TRUNCATE, &error);
    if (!out) {
        const QString text = QString::fromUtf8(zip_error_strerror(&error));
        zip_source_free(sink);
        zip_error_fini(&error);
        fail(text);
    }
    zip_error_fini(&error);
    std::unique_ptr<zip_source_t, decltype(&zip_source_free)> sinkGuard(sink, &zip_source_free);
    Archive outGuard(out);

    for (const Planned& entry : plan) {
        const QByteArray name = entry.name.toUtf8();
        zip_int64_t index = -1;
        if (entry.directory) {
            index = zip_dir_add(out, name.constData(), ZIP_FL_ENC_UTF_8);
            check(index >= 0, out);
        } else {
            zip_source_t* content = nullptr;
            const bool raw = !entry.bytes && !entry.forceStore;
            if (entry.bytes) {
                content = zip_source_buffer(out, entry.bytes->constData(), zip_uint64_t(entry.bytes->size()), 0);
            } else {
                // Stored bytes as they are: no inflating and deflating again.
                content = zip_source_zip(out, source.get(), zip_uint64_t(entry.sourceIndex),
                                         raw ? ZIP_FL_COMPRESSED : 0, 0, 0);
            }
            check(content != nullptr, out);
            index = zip_file_add(out, name.constData(), content, ZIP_FL_ENC_UTF_8);
            if (index < 0) {
                zip_source_free(content);
                check(false, out);
            }
            const zip_int32_t method = entry.forceStore ? ZIP_CM_STORE : entry.method.value_or(ZIP_CM_DEFLATE);
            // Copied entries keep their stored bytes; the level only
            // matters for new ones.
            check(zip_set_file_compression(out, zip_uint64_t(index), method, zip_uint32_t(entry.bytes ? deflateLevel : 0)) == 0,
                  out);
        }
        check(zip_file_set_mtime(out, zip_uint64_t(index), entry.mtime, 0) == 0, out);
        const auto [system, attributes] = entry.attributes.value_or(
            std::pair<zip_uint8_t, zip_uint32_t>{ZIP_OPSYS_UNIX, (entry.directory ? 0040755u : 0100644u) << 16});
        check(zip_file_set_external_attributes(out, zip_uint64_t(index), 0, system, attributes) == 0, out);
    }
    if (zip_close(out) != 0) {
        fail(QString::fromUtf8(zip_strerror(out)));
    }
    (void)outGuard.release(); // closed

    QByteArray result;
    if (zip_source_open(sink) != 0) {
        fail(QStringLiteral("cannot read the written package"));
    }
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_source_stat(sink, &stat) == 0 && (stat.valid & ZIP_STAT_SIZE)) {
        result.resize(qsizetype(stat.size));
        const zip_int64_t n = zip_source_read(sink, result.data(), stat.size);
        if (n < 0 || zip_uint64_t(n) != stat.size) {
            zip_source_close(sink);
            fail(QStringLiteral("cannot read the written package"));
        }
    }
    zip_source_close(sink);
    return result;
}

} // namespace orvel
