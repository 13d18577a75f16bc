// Page operations on a PDF of about 200 MB of images keep the process's peak
// memory within 128 MiB above what it held before (the engine's own caches,
// not the file: holding the file would take four times its size), and every
// image reaches the output whole. Compress, slower per byte, runs on a file
// of 80 MB with the ceiling scaled to it.
#include "services/pdf/pdf_service.h"

#include "services/image/image_service.h"
#include "support/large_pdf.h"
#include "support/numbered_pdf.h"
#include "support/process_status.h"
#include "support/storage_fixture.h"

#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

namespace orvel {
namespace {

using testing::fileBytes;
using testing::fileContains;
using testing::runTask;

class PdfLargeFileTest : public testing::StorageTest {
protected:
    void SetUp() override
    {
        StorageTest::SetUp();
        images = std::make_unique<ImageService>(storage.get());
        service = std::make_unique<PdfService>(storage.get(), images.get());
    }

    std::unique_ptr<ImageService> images;
    std::unique_ptr<PdfService> service;
};

// A sanitizer's allocator keeps freed memory on purpose, so under one only
// the outputs are checked.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool memoryIsMeasured = false;
#else
constexpr bool memoryIsMeasured = true;
#endif

// Starts the peak resident set again from what the process holds now.
void restartPeakMemory()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    ASSERT_TRUE(clear.open(QIODevice::WriteOnly));
    clear.write("5");
}

TEST_F(PdfLargeFileTest, PageOperationsOnALargeFileStayWithinTheMemoryCeilingAndKeepEveryImage)
{
    const QString input = path(QStringLiteral("large.pdf"));
    const testing::LargePdf made = testing::writeLargePdf(input, qint64(200) << 20);
    ASSERT_GE(made.pages, 20);
    // The same pages with their dictionaries in an object stream: a save of it
    // packs its output too and compares the text of every page once more.
    const QString packedInput = path(QStringLiteral("large-packed.pdf"));
    const testing::LargePdf packed =
        testing::writeLargePdf(packedInput, qint64(200) << 20, 2 << 20, testing::LargePdfXref::ObjectStreams);
    ASSERT_EQ(packed.pages, made.pages);
    const qint64 ceiling = qint64(128) << 20;
    const int half = made.pages / 2;
    QList<int> odd;
    for (int i = 0; i < made.pages; i += 2) {
        odd.append(i);
    }
    // A slice of an image of the given input page, to find in an output.
    const auto imageOf = [&](int page) {
        return fileBytes(input, made.imageOffsets.at(size_t(page)) + made.imageBytes / 2, 4096);
    };

    struct Case {
        const char* name;
        std::function<QStringList()> run;
        QList<int> pages;     // pages of the outputs, in order
        QList<int> inputPage; // per output: one input page whose image it must hold
        bool copied;          // images copied byte for byte (a rewrite may compress them)
        bool objectStreams;   // the outputs keep objects in object streams
    };
    QStringList halves;
    const std::vector<Case> cases = {
        {"rotate", [&] { return QStringList{runTask(service->rotate(input, 90, std::nullopt), 600000)}; },
         {made.pages}, {made.pages - 1}, false, false},
        {"rotate with object streams",
         [&] { return QStringList{runTask(service->rotate(packedInput, 90, std::nullopt), 600000)}; },
         {made.pages}, {made.pages - 1}, false, true},
        {"split in two",
         [&] {
             halves = runTask(service->split(input, [](JobProgress) {}, half), 600000);
             return halves;
         },
         {half, made.pages - half}, {half - 1, made.pages - 1}, true, false},
        {"extract odd pages",
         [&] { return QStringList{runTask(service->extractPages(input, odd, QStringLiteral("odd")), 600000)}; },
         {int(odd.size())}, {odd.last()}, true, false},
        {"merge the halves", [&] { return QStringList{runTask(service->merge(halves), 600000)}; }, {made.pages},
         {half}, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        restartPeakMemory();
        const qint64 before = testing::processStatusBytes("VmRSS");
        const QStringList outputs = c.run();
        const qint64 peak = testing::processStatusBytes("VmHWM");
        ASSERT_GT(before, 0);
        if (memoryIsMeasured) {
            EXPECT_LT(peak - before, ceiling) << "peak " << (peak >> 20) << " MiB, before " << (before >> 20) << " MiB";
        }
        std::printf("%s of %lld MB: peak %lld MiB above the %lld MiB held before\n", c.name,
                    (long long)(made.bytes / 1000000), (long long)((peak - before) >> 20), (long long)(before >> 20));
        ASSERT_EQ(outputs.size(), c.pages.size());
        for (qsizetype k = 0; k < outputs.size(); ++k) {
            const PdfInspection info = runTask(service->inspect(outputs.at(k)));
            EXPECT_EQ(info.pageCount, c.pages.at(k));
            if (std::string(c.name).starts_with("rotate")) {
                EXPECT_EQ(info.pages.value(0).rotation, 90);
            }
            EXPECT_EQ(fileContains(outputs.at(k), "/ObjStm"), c.objectStreams) << k;
            EXPECT_GE(QFileInfo(outputs.at(k)).size(), qint64(c.pages.at(k)) * made.imageBytes);
            if (c.copied) {
                EXPECT_TRUE(fileContains(outputs.at(k), imageOf(c.inputPage.at(k)))) << k;
            }
        }
        for (const QString& output : outputs) {
            if (!halves.contains(output)) {
                QFile::remove(output);
            }
        }
    }
}

TEST_F(PdfLargeFileTest, CompressOfALargeFileStaysWithinTheMemoryCeilingAndKeepsEveryReducedImage)
{
    // Above the size from which an editor sets large streams aside.
    const QString input = path(QStringLiteral("large.pdf"));
    const testing::LargePdf made = testing::writeLargePdf(input, qint64(80) << 20);
    ASSERT_GE(made.pages, 30);
    const qint64 ceiling = qint64(48) << 20;
    restartPeakMemory();
    const qint64 before = testing::processStatusBytes("VmRSS");
    const SizeChange change = runTask(service->compress(input, 60), 600000);
    const qint64 peak = testing::processStatusBytes("VmHWM");
    ASSERT_GT(before, 0);
    if (memoryIsMeasured) {
        EXPECT_LT(peak - before, ceiling) << "peak " << (peak >> 20) << " MiB, before " << (before >> 20) << " MiB";
    }
    std::printf("compress of %lld MB: peak %lld MiB above the %lld MiB held before\n",
                (long long)(made.bytes / 1000000), (long long)((peak - before) >> 20), (long long)(before >> 20));
    EXPECT_EQ(runTask(service->inspect(change.file)).pageCount, made.pages);
    EXPECT_LT(change.after, made.bytes);
    EXPECT_EQ(change.after, QFileInfo(change.file).size());
    // Every image was re-encoded, and its data was written back from where
    // it waited: a page of noise keeps well over 64 KiB as JPEG.
    EXPECT_FALSE(fileContains(change.file, fileBytes(input, made.imageOffsets.front() + made.imageBytes / 2, 4096)));
    EXPECT_TRUE(fileContains(change.file, "/DCTDecode"));
    EXPECT_FALSE(fileContains(change.file, "OrvelSpill"));
    EXPECT_GT(change.after, qint64(made.pages) * (64 << 10));
}

} // namespace
} // namespace orvel
