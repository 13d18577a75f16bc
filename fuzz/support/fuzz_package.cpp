/*
 * Turns a marked input into a stored zip in two steps: it cuts the input into name and body pairs,
 * then adds them in order to an in-memory archive. An unmarked input, or one whose parts the zip
 * writer refuses, comes back unchanged.
 */
#include "fuzz_package.h"

#include "zip/zip_archive.h"
#include "zip/zip_error.h"
#include "zip/zip_writer.h"

#include <QList>

#include <span>
#include <string_view>
#include <utility>

namespace orvel::fuzz {

QByteArray packageFromInput(const QByteArray& input)
{
    const QByteArray marker("@@ ");
    if (!input.startsWith(marker)) {
        return input;
    }
    QList<std::pair<QByteArray, QByteArray>> parts;
    qsizetype at = 0;
    // Here at stands on a marker at each turn. For "@@ a\nXY\n@@ b\nZ" nameEnd is 4 and next is 7,
    // which gives "a" and "XY", and at moves to 8, past the newline.
    while (at < input.size()) {
        const qsizetype nameEnd = input.indexOf('\n', at);
        if (nameEnd < 0) {
            break;
        }
        const qsizetype next = input.indexOf("\n" + marker, nameEnd);
        const qsizetype bodyEnd = next < 0 ? input.size() : next;
        parts.append({input.mid(at + marker.size(), nameEnd - at - marker.size()),
                      input.mid(nameEnd + 1, bodyEnd - nameEnd - 1)});
        at = next < 0 ? input.size() : next + 1;
    }
    try {
        ZipWriter writer = ZipWriter::toBytes();
        for (const auto& [name, body] : parts) {
            // The writer gets views into parts, which outlives it.
            const std::uint64_t index = writer.addBytes(std::string_view(name.constData(), size_t(name.size())),
                                                        std::span<const char>(body.constData(), size_t(body.size())));
            writer.setCompression(index, zipFormat::methodStore, 0);
        }
        writer.close();
        const std::string bytes = writer.writtenBytes();
        return QByteArray(bytes.data(), qsizetype(bytes.size()));
    } catch (const ZipError&) {
        // libzip refuses some names (empty, duplicated): the parts as they
        // came, which the readers refuse as a package.
        return input;
    }
}

} // namespace orvel::fuzz
