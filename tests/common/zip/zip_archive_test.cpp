// ZipArchive over archives written by ZipWriter: what the readers rely on
// (exact names, the limit on inflated bytes, the prefix read) and how damaged
// input is refused.
#include "zip/zip_archive.h"
#include "zip/zip_error.h"
#include "zip/zip_writer.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace orvel {
namespace {

const std::string body(100000, 'x'); // deflates to far less

std::string sample()
{
    ZipWriter writer = ZipWriter::toBytes();
    writer.addBytes("word/Document.xml", body);
    writer.addBytes("empty", std::string());
    writer.close();
    return writer.writtenBytes();
}

TEST(ZipArchiveTest, FindsExactNamesOnly)
{
    const std::string bytes = sample();
    const ZipArchive archive = ZipArchive::fromBytes(bytes);
    ASSERT_EQ(archive.entryCount(), 2u);
    EXPECT_EQ(archive.find("word/Document.xml"), 0u);
    EXPECT_EQ(archive.find("empty"), 1u);
    EXPECT_EQ(archive.find("word/document.xml"), std::nullopt);
    EXPECT_EQ(archive.find("/word/Document.xml"), std::nullopt);
    EXPECT_EQ(archive.name(1), "empty");
    EXPECT_EQ(archive.name(2), std::nullopt);
    EXPECT_EQ(archive.entry(2), std::nullopt);
}

TEST(ZipArchiveTest, ReadStopsAtTheLimit)
{
    const std::string bytes = sample();
    const ZipArchive archive = ZipArchive::fromBytes(bytes);
    struct Case {
        std::uint64_t index;
        std::uint64_t limit;
        std::optional<std::string> expected; // none: over the limit
    };
    const Case cases[] = {
        {0, body.size(), body},
        {0, body.size() + 1, body},
        {0, body.size() - 1, std::nullopt},
        {0, 0, std::nullopt},
        {1, 0, std::string()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "entry " << c.index << " limit " << c.limit);
        if (c.expected) {
            EXPECT_EQ(archive.read(c.index, c.limit), *c.expected);
            continue;
        }
        try {
            archive.read(c.index, c.limit);
            ADD_FAILURE() << "read past the limit";
        } catch (const ZipError& error) {
            EXPECT_EQ(error.reason(), ZipError::Reason::overLimit);
        }
    }
}

TEST(ZipArchiveTest, ReadFirstGivesThePrefix)
{
    const std::string bytes = sample();
    const ZipArchive archive = ZipArchive::fromBytes(bytes);
    EXPECT_EQ(archive.readFirst(0, 10), body.substr(0, 10));
    EXPECT_EQ(archive.readFirst(0, body.size() + 50), body);
    EXPECT_EQ(archive.readFirst(1, 10), std::string());
}

TEST(ZipArchiveTest, RefusesWhatIsNotAZip)
{
    const std::string good = sample();
    const std::string cases[] = {
        "PK\x03\x04 not really",
        good.substr(0, good.size() / 2), // cut before the central directory
        std::string(1000, 'x'),
    };
    for (const std::string& bytes : cases) {
        SCOPED_TRACE(bytes.size());
        try {
            ZipArchive::fromBytes(bytes);
            ADD_FAILURE() << "opened";
        } catch (const ZipError& error) {
            EXPECT_EQ(error.reason(), ZipError::Reason::libzip);
            EXPECT_STRNE(error.what(), "");
        }
    }
    // No bytes at all are an empty archive to libzip: callers that want a
    // package check the signature themselves.
    EXPECT_EQ(ZipArchive::fromBytes(std::string()).entryCount(), 0u);
    EXPECT_THROW(ZipArchive::fromFile("/nonexistent/folder/package.zip"), ZipError);
}

TEST(ZipArchiveTest, DamagedEntryFailsOnRead)
{
    std::string bytes = sample();
    // The deflated body starts after the 30-byte local header and the name.
    const std::size_t data = 30 + std::string("word/Document.xml").size();
    for (std::size_t i = data; i < data + 20; ++i) {
        bytes[i] = char(~bytes[i]);
    }
    const ZipArchive archive = ZipArchive::fromBytes(bytes);
    try {
        archive.read(0, body.size());
        ADD_FAILURE() << "read a damaged entry";
    } catch (const ZipError& error) {
        EXPECT_EQ(error.reason(), ZipError::Reason::libzip);
        EXPECT_STRNE(error.what(), "");
    }
}

} // namespace
} // namespace orvel
