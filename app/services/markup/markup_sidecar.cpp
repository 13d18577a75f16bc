#include "services/markup/markup_sidecar.h"

#include "core/staging_file.h"

#include "core/app_exception.h"
#include "core/json_file.h"
#include "services/io/copy_as_new_file.h"
#include "services/io/file_write.h"
#include "services/markup/markup_format_error.h"
#include "services/markup/markup_image.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QtConcurrent>

#include <cerrno>
#include <utility>

namespace orvel {

namespace {

QString companion(const QString& output, const char* suffix)
{
    const QFileInfo info(output);
    return info.dir().filePath(QLatin1Char('.') + info.fileName() + QLatin1String(suffix));
}

// Copies from to to through a staging file of its own; an empty string on success.
QString copyThroughPart(const QString& from, const QString& to)
{
    const QString part = uniqueStagingPath(to);
    if (!copyAsNewFile(from, part)) { // removes what it made itself
        return QStringLiteral("Cannot copy the source PDF");
    }
    QString error;
    if (!commitDurably(part, to, &error)) {
        (void)QFile::remove(part); // best effort on an already failing path
        return error.isEmpty() ? QStringLiteral("Cannot rename the source copy") : error;
    }
    return {};
}

// Renames from to to, never following a link; false when there is nothing to
// move. What already stands at to belongs to no document (the new name is
// free) and goes, unless it is from itself under another spelling.
bool renameIfExists(const QString& from, const QString& to)
{
    const QFileInfo source(from);
    if (!source.exists() && !source.isSymLink()) {
        return false;
    }
    if (!moveNoFollow(from, to) && !(errno == EEXIST && removeTreeNow(to) && moveNoFollow(from, to))) {
        throw FileSystemError(FileSystemErrorKind::general, from, QStringLiteral("Cannot rename the markup companion"));
    }
    return true;
}

// Keeps a damaged markup file for inspection without letting it block the
// next save of its output; the PDF and the source copy stay as they are.
void setAsideDamaged(const QString& json)
{
    const QString aside = json + QStringLiteral(".damaged");
    (void)QFile::remove(aside); // an older damaged copy that stays keeps the rename from replacing it
    QFile::rename(json, aside);
}

} // namespace

QString MarkupSidecar::jsonFor(const QString& output) { return companion(output, ".markup.json"); }
QString MarkupSidecar::sourceFor(const QString& output) { return companion(output, ".markup-source.pdf"); }
QString MarkupSidecar::imagesFor(const QString& output) { return companion(output, ".markup-images"); }

std::optional<OrderedJson> MarkupSidecar::stampOf(const QString& output)
{
    const QFileInfo info(output);
    if (!info.isFile()) {
        return std::nullopt;
    }
    return OrderedJson::object({{QStringLiteral("size"), OrderedJson::integer(info.size())},
                                {QStringLiteral("modified"),
                                 OrderedJson::integer(info.lastModified().toMSecsSinceEpoch())}});
}

JobTask<std::optional<MarkupSidecarData>> MarkupSidecar::load(QString output)
{
    const QString json = jsonFor(output);
    const QString source = sourceFor(output);
    if (!QFileInfo(json).isFile() || !QFileInfo(source).isFile()) {
        co_return std::nullopt;
    }
    QByteArray bytes;
    try {
        bytes = readJsonFile(json, maxJsonBytes);
    } catch (const InvalidInputError&) {
        setAsideDamaged(json);
        co_return std::nullopt;
    }
    auto decoder = QStringDecoder(QStringDecoder::Utf8);
    const QString unused = decoder(bytes);
    if (decoder.hasError()) {
        throw FileSystemError(FileSystemErrorKind::general, json, QStringLiteral("The markup file is not UTF-8"));
    }
    std::unique_ptr<MarkupSession> session;
    try {
        const OrderedJson doc = OrderedJson::parse(bytes, maxJsonValues);
        if (const OrderedJson* stamp = doc.isObject() ? doc.find(QStringLiteral("output")) : nullptr;
            stamp && !stamp->isNull()) {
            if (!QFileInfo(output).isFile()) {
                throw FileSystemError(FileSystemErrorKind::pathNotFound, output, QStringLiteral("No such file"));
            }
            const OrderedJson now = *stampOf(output);
            auto member = [](const OrderedJson& map, const char* key) {
                const OrderedJson* v = map.find(QLatin1String(key));
                return v ? *v : OrderedJson();
            };
            if (!stamp->isObject() || !(member(*stamp, "size") == member(now, "size")) ||
                !(member(*stamp, "modified") == member(now, "modified"))) {
                co_return std::nullopt; // stale: the output changed since the save
            }
        }
        session = MarkupSession::fromJson(doc);
    } catch (const JsonSyntaxError&) {
        session.reset();
    } catch (const MarkupFormatError&) {
        session.reset();
    }
    if (!session) {
        setAsideDamaged(json);
        co_return std::nullopt;
    }
    const QString images = imagesFor(output);
    if (QFileInfo(images).isDir() && !QFileInfo(images).isSymLink()) {
        session->savedImageDir = images;
    }
    co_return MarkupSidecarData{source, std::shared_ptr<MarkupSession>(session.release())};
}

JobTask<void> MarkupSidecar::save(QString output, std::shared_ptr<MarkupSession> session, QString source)
{
    const QString copy = sourceFor(output);
    const QString error = co_await QtConcurrent::run(copyThroughPart, source, copy);
    if (!error.isEmpty()) {
        throw FileSystemError(FileSystemErrorKind::general, copy, error);
    }

    const QString folder = imagesFor(output);
    const QStringList names = session->imageNames();
    if (names.isEmpty()) {
        co_await deleteDirQuietly(folder);
    } else {
        // The pictures' folder is the sidecar's own: a link there (to a folder
        // elsewhere) goes, and a real folder takes its place.
        if (QFileInfo(folder).isSymLink()) {
            (void)removeTreeNow(folder);
        }
        if (!QDir().mkpath(folder)) {
            throw FileSystemError(FileSystemErrorKind::general, folder, QStringLiteral("Cannot create the folder"));
        }
        for (const QString& name : names) {
            const auto found = session->imageFile(name);
            const QString target = folder + QLatin1Char('/') + name;
            if (!found || QFileInfo(*found).absoluteFilePath() == QFileInfo(target).absoluteFilePath() ||
                QFileInfo::exists(target)) {
                continue;
            }
            co_await copyImageFile(*found, target);
        }
        const QDir dir(folder);
        if (!dir.exists()) {
            throw FileSystemError(FileSystemErrorKind::general, folder, QStringLiteral("Cannot list the folder"));
        }
        for (const QFileInfo& entry : dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::System)) {
            if (!names.contains(entry.fileName())) {
                deleteQuietlyNow(entry.absoluteFilePath());
            }
        }
    }

    OrderedJson json = session->toJson();
    if (const auto stamp = stampOf(output)) {
        json.set(QStringLiteral("output"), *stamp);
    }
    co_await writeBytesAtomic(jsonFor(output), json.serialize());
}

void MarkupSidecar::relocateNow(const QString& oldOutput, const QString& newOutput)
{
    const std::pair<QString, QString> companions[] = {
        {jsonFor(oldOutput), jsonFor(newOutput)},
        {sourceFor(oldOutput), sourceFor(newOutput)},
        {imagesFor(oldOutput), imagesFor(newOutput)}, // a link moves as a link
    };
    // All or nothing: the companions that moved go back when one cannot, so
    // the markup never ends up split between two names.
    QList<std::pair<QString, QString>> moved;
    for (const auto& [from, to] : companions) {
        try {
            if (renameIfExists(from, to)) {
                moved.append({from, to});
            }
        } catch (const FileSystemError&) {
            for (auto it = moved.crbegin(); it != moved.crend(); ++it) {
                (void)moveNoFollow(it->second, it->first); // the old name was just freed
            }
            throw;
        }
    }
}

void MarkupSidecar::removeNow(const QString& output)
{
    deleteQuietlyNow(jsonFor(output));
    deleteQuietlyNow(sourceFor(output));
    (void)removeTreeNow(imagesFor(output)); // best effort, like the two files above
}

JobTask<void> MarkupSidecar::relocate(QString oldOutput, QString newOutput)
{
    relocateNow(oldOutput, newOutput);
    co_return;
}

JobTask<void> MarkupSidecar::remove(QString output)
{
    co_await deleteQuietly(jsonFor(output));
    co_await deleteQuietly(sourceFor(output));
    co_await deleteDirQuietly(imagesFor(output));
}

JobTask<void> deleteDirQuietly(QString folder)
{
    const auto removeTree = [](const QString& path) { (void)removeTreeNow(path); };
    co_await QtConcurrent::run(removeTree, folder);
}

} // namespace orvel
