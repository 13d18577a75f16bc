#pragma once
// Helpers of the package-editing tests: the code of the DocEditException a
// body throws, package entries read back with libzip, and files of the test's
// temporary folder.
#include "services/office/doc_edit_exception.h"
#include "support/temp_dir.h"

#include <QFile>

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

#include <gtest/gtest.h>

#include <zip.h>

namespace orvel::testing {

inline std::optional<DocEditCode> editCodeOf(const std::function<void()>& body, QString* detail = nullptr)
{
    try {
        body();
    } catch (const DocEditException& error) {
        if (detail) {
            *detail = error.detail().value_or(QString());
        }
        return error.code();
    }
    return std::nullopt;
}

struct ZipEntryFacts {
    QString name;
    QByteArray content; // inflated
    zip_int32_t method = 0;
    zip_uint64_t compressedSize = 0;
    zip_uint32_t crc = 0;
};

inline QList<ZipEntryFacts> zipEntries(const QByteArray& bytes)
{
    QList<ZipEntryFacts> entries;
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(bytes.constData(), zip_uint64_t(bytes.size()), 0, &error);
    zip_t* archive = zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error);
    if (!archive) {
        ADD_FAILURE() << "not a ZIP: " << zip_error_strerror(&error);
        zip_source_free(source);
        return entries;
    }
    for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
        zip_stat_t stat;
        zip_stat_index(archive, zip_uint64_t(i), 0, &stat);
        ZipEntryFacts facts{QString::fromUtf8(stat.name), {}, stat.comp_method, stat.comp_size, stat.crc};
        if (zip_file_t* file = zip_fopen_index(archive, zip_uint64_t(i), 0)) {
            facts.content.resize(qsizetype(stat.size));
            zip_fread(file, facts.content.data(), stat.size);
            zip_fclose(file);
        }
        entries.append(facts);
    }
    zip_discard(archive);
    return entries;
}

// The inflated content of the package's entry, empty when there is none.
inline QByteArray zipPart(const QByteArray& package, const QString& name)
{
    for (const auto& entry : zipEntries(package)) {
        if (entry.name == name) {
            return entry.content;
        }
    }
    return {};
}

// A file of the test's temporary folder, written and read whole.
class EditFilesTest : public TempDirTest {
protected:
    QString write(const QString& name, const QByteArray& bytes)
    {
        QFile file(path(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path(name);
    }
    static QByteArray readFile(const QString& file)
    {
        QFile f(file);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        return f.readAll();
    }
};

} // namespace orvel::testing
