/*
 * Checks that a file is read whole up to a byte cap and refused beyond it, and that a missing file
 * gives an error of its own kind.
 */
#include "core/json_file.h"

#include "core/file_system_error.h"
#include "core/invalid_input_error.h"

#include "support/temp_dir.h"

#include <QFile>
#include <gtest/gtest.h>

using orvel::FileSystemError;
using orvel::FileSystemErrorKind;
using orvel::InvalidInputError;
using orvel::readJsonFile;

class JsonFileTest : public orvel::testing::TempDirTest {};

TEST_F(JsonFileTest, FilesUpToTheCapAreReadWholeAndLargerOnesRefused)
{
    // The cap itself is still allowed: 10 bytes with a cap of 10 are read, 11 are refused.
    const struct {
        qsizetype size;
        qint64 cap;
        bool read;
    } cases[] = {
        {0, 10, true},
        {10, 10, true},
        {11, 10, false},
        {200'000, 200'000, true}, // more than one chunk of reading
        {200'001, 200'000, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.size) + " bytes, cap " + std::to_string(c.cap));
        QByteArray bytes(c.size, 'a');
        for (qsizetype i = 0; i < bytes.size(); ++i) {
            // A repeating alphabet instead of one letter lets the comparison notice pieces joined
            // in the wrong order.
            bytes[i] = char('a' + i % 26);
        }
        QFile file(path("f.json"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(file.write(bytes), c.size);
        // Closing flushes Qt's write buffer, so the reader finds the whole content in the file.
        file.close();
        if (c.read) {
            EXPECT_EQ(readJsonFile(path("f.json"), c.cap), bytes);
        } else {
            EXPECT_THROW(readJsonFile(path("f.json"), c.cap), InvalidInputError);
        }
    }
}

TEST_F(JsonFileTest, AMissingFileIsAFileError)
{
    // EXPECT_THROW alone would check only the type, so the error is caught by hand to look at its
    // kind and path.
    try {
        readJsonFile(path("missing.json"), 10);
        FAIL() << "read a missing file";
    } catch (const FileSystemError& e) {
        EXPECT_EQ(e.kind(), FileSystemErrorKind::pathNotFound);
        EXPECT_EQ(e.path(), path("missing.json"));
    }
}

TEST_F(JsonFileTest, AFileThatDeclaresNoSizeIsMeasuredWhileReading)
{
    // The kernel's status files declare a size of 0 and hold far more than 10 bytes.
    ASSERT_EQ(QFile("/proc/self/status").size(), 0);
    EXPECT_THROW(readJsonFile("/proc/self/status", 10), InvalidInputError);
    EXPECT_FALSE(readJsonFile("/proc/self/status", 1'000'000).isEmpty());
}
