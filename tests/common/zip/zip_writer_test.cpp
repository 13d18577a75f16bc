// ZipWriter's archives read back through ZipArchive: methods, levels, raw
// copies, times and attributes as set, files added from disk, cancelling.
#include "zip/zip_archive.h"
#include "zip/zip_error.h"
#include "zip/zip_writer.h"

#include "support/temp_dir.h"

#include <QFile>

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

namespace orvel {
namespace {

// The number cycles through 0 to 36, so the text repeats enough for deflate to shrink it well, yet
// varies enough for levels 1 and 9 to give different sizes.
std::string text(int repeats)
{
    std::string out;
    for (int i = 0; i < repeats; ++i) {
        out += "<p>paragraph " + std::to_string(i % 37) + "</p>";
    }
    return out;
}

TEST(ZipWriterTest, WritesEntriesAsSet)
{
    const std::string content = text(2000);
    struct Case {
        std::string name;
        std::optional<std::int32_t> method; // none: libzip's default
        std::uint32_t level;
        std::int32_t expectedMethod;
    };
    // The last row has no method, so setCompression is skipped for it and the entry must still
    // come out deflated.
    const Case cases[] = {
        {"mimetype", zipFormat::methodStore, 0, zipFormat::methodStore},
        {"fast.xml", zipFormat::methodDeflate, 1, zipFormat::methodDeflate},
        {"best.xml", zipFormat::methodDeflate, 9, zipFormat::methodDeflate},
        {"default.xml", std::nullopt, 0, zipFormat::methodDeflate},
    };
    ZipWriter writer = ZipWriter::toBytes();
    // Added first, so the folder takes index 0 and the cases follow from index 1.
    const std::uint64_t folder = writer.addDirectory("folder/");
    // The Unix mode sits in the upper 16 bits of the external attributes: 040755 is a directory
    // with rwxr-xr-x, and 0100644 below is a regular file with rw-r--r--.
    writer.setExternalAttributes(folder, zipFormat::systemUnix, 0040755u << 16);
    for (const Case& c : cases) {
        const std::uint64_t index = writer.addBytes(c.name, content);
        if (c.method) {
            writer.setCompression(index, *c.method, c.level);
        }
        writer.setModified(index, 1700000000);
        writer.setExternalAttributes(index, zipFormat::systemUnix, 0100644u << 16);
    }
    // The archive is produced by close, so writtenBytes is asked for only afterwards.
    writer.close();
    const std::string bytes = writer.writtenBytes();

    const ZipArchive archive = ZipArchive::fromBytes(bytes);
    ASSERT_EQ(archive.entryCount(), 1u + std::size(cases));
    EXPECT_EQ(archive.entry(0)->name, "folder/");
    EXPECT_EQ(
        archive.externalAttributes(0), (std::pair<std::uint8_t, std::uint32_t>{zipFormat::systemUnix, 0040755u << 16}));
    std::map<std::string, std::uint64_t> compressed;
    for (std::uint64_t i = 1; i < archive.entryCount(); ++i) {
        // Shifted by one for the folder: entry 1 is cases[0], the mimetype row.
        const Case& c = cases[i - 1];
        SCOPED_TRACE(c.name);
        const auto entry = archive.entry(i);
        ASSERT_TRUE(entry);
        EXPECT_EQ(entry->name, c.name);
        EXPECT_EQ(entry->method, c.expectedMethod);
        EXPECT_EQ(entry->size, content.size());
        EXPECT_TRUE(entry->crc);
        EXPECT_FALSE(entry->encrypted);
        EXPECT_EQ(entry->modified.value_or(0) / 2, 1700000000 / 2); // DOS times count in two seconds
        EXPECT_EQ(archive.externalAttributes(i),
            (std::pair<std::uint8_t, std::uint32_t>{zipFormat::systemUnix, 0100644u << 16}));
        EXPECT_EQ(archive.read(i, content.size()), content);
        if (c.expectedMethod == zipFormat::methodStore) {
            EXPECT_EQ(entry->compressedSize, content.size());
        } else {
            // A missing size falls back to the full content size, which is not less than itself,
            // so it fails here instead of passing unnoticed.
            EXPECT_LT(entry->compressedSize.value_or(content.size()), content.size());
        }
        compressed[c.name] = entry->compressedSize.value_or(0);
    }
    EXPECT_LT(compressed["best.xml"], compressed["fast.xml"]); // the level is applied
}

TEST(ZipWriterTest, CopiesEntriesRawOrAnew)
{
    const std::string content = text(3000);
    ZipWriter first = ZipWriter::toBytes();
    // Level 1 gives a compressed size that compressing again at another level need not reproduce,
    // which is what makes the size comparison of the raw copy below telling.
    first.setCompression(first.addBytes("part.xml", content), zipFormat::methodDeflate, 1);
    first.close();
    const std::string firstBytes = first.writtenBytes();
    const ZipArchive source = ZipArchive::fromBytes(firstBytes);
    const auto original = source.entry(0);
    ASSERT_TRUE(original);

    ZipWriter copy = ZipWriter::toBytes();
    // With true the deflated bytes are carried over as they are; the method set next is the
    // source's own, so nothing calls for compressing again. The source archive stays alive past
    // copy.close(), since libzip reads copied data while it writes.
    const std::uint64_t raw = copy.addCopy("raw.xml", source, 0, true);
    copy.setCompression(raw, *original->method, 0);
    // With false the entry is taken as its inflated content, which can then be stored under
    // another method.
    const std::uint64_t stored = copy.addCopy("stored.xml", source, 0, false);
    copy.setCompression(stored, zipFormat::methodStore, 0);
    copy.close();
    const std::string copyBytes = copy.writtenBytes();

    const ZipArchive copied = ZipArchive::fromBytes(copyBytes);
    const auto rawEntry = copied.entry(0);
    const auto storedEntry = copied.entry(1);
    ASSERT_TRUE(rawEntry && storedEntry);
    EXPECT_EQ(rawEntry->method, original->method);
    EXPECT_EQ(rawEntry->compressedSize, original->compressedSize);
    EXPECT_EQ(rawEntry->crc, original->crc);
    EXPECT_EQ(storedEntry->method, zipFormat::methodStore);
    EXPECT_EQ(storedEntry->compressedSize, content.size());
    // The crc covers the uncompressed content, so it stays the same although the method and the
    // compressed size changed.
    EXPECT_EQ(storedEntry->crc, original->crc);
    EXPECT_EQ(copied.read(0, content.size()), content);
    EXPECT_EQ(copied.read(1, content.size()), content);
}

// Gives each test a temporary folder for archives and input files on disk.
class ZipWriterFileTest : public testing::TempDirTest {
protected:
    // Turns a name in the temporary folder into the byte string in the file system's encoding, the
    // form the zip classes take paths in.
    std::string local(const QString& name) const { return QFile::encodeName(path(name)).toStdString(); }
};

TEST_F(ZipWriterFileTest, AddsFilesFromDisk)
{
    {
        // The inner scope closes the file and so flushes it before the writer reads it.
        QFile file(path("input.txt"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("from disk");
    }
    ZipWriter writer = ZipWriter::toFile(local("out.zip"));
    writer.addFile("input.txt", local("input.txt"));
    writer.close();
    const ZipArchive archive = ZipArchive::fromFile(local("out.zip"));
    ASSERT_EQ(archive.entryCount(), 1u);
    EXPECT_EQ(archive.name(0), "input.txt");
    // The limit of 100 is only an upper bound; the nine bytes written come back whole.
    EXPECT_EQ(archive.read(0, 100), "from disk");

    // libzip opens added files only when it writes.
    ZipWriter missing = ZipWriter::toFile(local("missing.zip"));
    // Stands outside the try block: adding a path that does not exist has to succeed, and the
    // error is expected from close alone.
    missing.addFile("missing.txt", local("missing.txt"));
    try {
        missing.close();
        ADD_FAILURE() << "wrote a missing file";
    } catch (const ZipError& error) {
        EXPECT_EQ(error.reason(), ZipError::Reason::libzip);
        EXPECT_STRNE(error.what(), "");
    }
}

TEST_F(ZipWriterFileTest, CancelledCloseFails)
{
    const std::string content = text(1000);
    ZipWriter writer = ZipWriter::toFile(local("out.zip"));
    writer.addBytes("part.xml", content);
    // Set before close, which is the call that consults it; answering true every time cancels at
    // the first question.
    writer.setCancelCheck([] { return true; });
    EXPECT_THROW(writer.close(), ZipError);
    // The target did not exist before, so a cancelled close must leave nothing there that opens as
    // an archive.
    EXPECT_THROW(ZipArchive::fromFile(local("out.zip")), ZipError);
}

TEST_F(ZipWriterFileTest, UnwritableTargetFails)
{
    // libzip writes nothing for an empty archive, so one entry is added.
    const std::string content = "x";
    // The whole sequence is wrapped, so the test holds whichever of the three calls reports the
    // missing folder.
    EXPECT_THROW(
        {
            ZipWriter writer = ZipWriter::toFile(local("no/such/folder/out.zip"));
            writer.addBytes("part.xml", content);
            writer.close();
        },
        ZipError);
}

} // namespace
} // namespace orvel
