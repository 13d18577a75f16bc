/*
 * Opens an office package for editing, reads single parts from it and builds a new package with
 * some parts replaced, added or dropped. Reader and ZIP failures are translated into
 * DocEditException on the way out. Encoding first matches the replacements to source entries, then
 * lays out a plan of all entries in write order, and only then writes that plan. Entries without
 * new content are copied from the source archive, so the edit leaves their content alone.
 */
#include "services/office/edit_package.h"

#include "services/office/doc_edit_exception.h"
#include "zip/zip_archive.h"
#include "zip/zip_error.h"
#include "zip/zip_writer.h"

#include <QDateTime>
#include <QHash>

#include <ctime>
#include <span>

namespace orvel {

namespace {

[[noreturn]] void fail(const QString& detail)
{
    throw DocEditException(DocEditCode::corrupt, detail);
}

ZipArchive openForCopy(const QByteArray& bytes)
{
    try {
        return ZipArchive::fromBytes(std::span(bytes.constData(), size_t(bytes.size())));
    } catch (const ZipError& error) {
        fail(QString::fromUtf8(error.what()));
    }
}

std::span<const char> spanOf(const QByteArray& bytes)
{
    return std::span(bytes.constData(), size_t(bytes.size()));
}

// One entry of the new package, in write order.
struct Planned {
    // The plan holds bare pointers to new content, so the replacements must stay alive and
    // unchanged until writing is done.
    QString name;
    bool directory = false;
    qint64 sourceIndex = -1;             // copied from the source (stored bytes) when no bytes are given
    const QByteArray* bytes = nullptr;   // new content
    std::optional<std::int32_t> method;  // none: deflate
    bool forceStore = false;
    std::time_t mtime = 0;
    std::optional<std::pair<std::uint8_t, std::uint32_t>> attributes; // none: unix 0644
};

} // namespace

EditPackage openEditZip(QByteArray bytes)
{
    try {
        OfficeZipEntries entries = openOfficeZip(bytes);
        // This exception is no OfficePreviewException, so it passes the handler below and keeps
        // its code.
        if (const auto& twice = entries.duplicateName()) {
            // Written back, one of the two would be lost; which one the user
            // saw depends on the program, so the package is refused at once.
            throw DocEditException(DocEditCode::unsupported, QStringLiteral("two entries are named %1").arg(*twice));
        }
        return EditPackage(std::move(bytes), std::move(entries));
    } catch (const OfficePreviewException& error) {
        // Prefers the error's own cause text. Only when there is none is the nested exception
        // rethrown to get at its what().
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
        // While a part is being read, "failed" is reported as tooLarge, unlike in openEditZip,
        // where the same problem ends as corrupt.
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
        // A missing part is an empty optional, not an error, so callers can tell it from a part
        // that exists but is empty.
        if (!found) {
            return std::nullopt;
        }
        return package.entries().boundedBytes(*found, officeLimits::xmlPartBytes);
    });
}

QByteArray encodeZip(const EditPackage& package, const ZipReplacements& replacements, bool mimetypeFirst, int deflateLevel)
{
    const ZipArchive source = openForCopy(package.entries().archiveBytes());

    // Which source entry each replacement names (the one reading finds).
    QHash<qint64, const std::optional<QByteArray>*> byIndex;
    // Four cases follow. A name found in the source replaces that entry, or drops it when it comes
    // without bytes. A name not found is added at the end, or ignored when it comes without bytes.
    // If two replacements lead to the same entry, the first one wins.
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
    const std::uint64_t count = source.entryCount();
    for (std::uint64_t i = 0; i < count; ++i) {
        const auto info = source.entry(i);
        if (!info) {
            // An entry that cannot be described ends the whole encoding; skipping it would
            // silently lose a part of the user's file.
            fail(QString::fromStdString(source.lastError()));
        }
        Planned entry;
        entry.name = QString::fromStdString(info->name);
        entry.directory = entry.name.endsWith(QLatin1Char('/'));
        entry.sourceIndex = qint64(i);
        // A replaced entry keeps the method, time and attributes of the entry it stands in for;
        // only its content changes.
        entry.method = info->method;
        entry.mtime = info->modified.value_or(time(nullptr));
        entry.attributes = source.externalAttributes(i);
        // Directories are never matched against replacements, so those of the source are always
        // carried over.
        if (!entry.directory) {
            if (const auto it = byIndex.constFind(qint64(i)); it != byIndex.cend()) {
                // The iterator holds a pointer to an optional: **it is the optional, empty for a
                // dropped part, and ***it its bytes.
                if (!**it) {
                    continue; // dropped
                }
                entry.bytes = &***it;
            }
            // ODF wants the mimetype entry first and uncompressed, so that a file's type can be
            // read at a fixed place. It is held back here, with any new bytes already set, and put
            // in front after the loop. Only the first entry of that name is treated so, and one
            // dropped above never gets here.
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
    // Prepended last, so neither source order nor added parts can come before it.
    if (mimetype) {
        plan.prepend(*mimetype);
    }

    try {
        ZipWriter out = ZipWriter::toBytes();
        for (const Planned& entry : plan) {
            const std::string name = entry.name.toStdString();
            std::uint64_t index = 0;
            if (entry.directory) {
                index = out.addDirectory(name);
            } else {
                if (entry.bytes) {
                    index = out.addBytes(name, spanOf(*entry.bytes));
                } else {
                    // Stored bytes as they are: no inflating and deflating again.
                    index = out.addCopy(name, source, std::uint64_t(entry.sourceIndex), !entry.forceStore);
                }
                const std::int32_t method = entry.forceStore ? zipFormat::methodStore
                                                             : entry.method.value_or(zipFormat::methodDeflate);
                // Copied entries keep their stored bytes; the level only
                // matters for new ones.
                out.setCompression(index, method, std::uint32_t(entry.bytes ? deflateLevel : 0));
            }
            out.setModified(index, entry.mtime);
            // The Unix mode sits in the upper 16 bits of the attributes: 0100644 is 0x81A4, which
            // shifted gives 0x81A40000, a regular file with mode 0644. Added parts and the
            // mimetype entry get this default.
            const auto [system, attributes] = entry.attributes.value_or(std::pair<std::uint8_t, std::uint32_t>{
                zipFormat::systemUnix, (entry.directory ? 0040755u : 0100644u) << 16});
            out.setExternalAttributes(index, system, attributes);
        }
        // The archive's central directory comes after all entries, so the bytes are complete only
        // once the writer is closed.
        out.close();
        const std::string written = out.writtenBytes();
        return QByteArray(written.data(), qsizetype(written.size()));
    } catch (const ZipError& error) {
        fail(QString::fromUtf8(error.what()));
    }
}

} // namespace orvel
