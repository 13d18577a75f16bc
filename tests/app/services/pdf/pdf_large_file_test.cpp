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
#include <QImage>
#include <QRandomGenerator>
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
        {"rotate",
         [&] { return QStringList{runTask(service->rotate(input, 90, std::nullopt, JobContext()), 600000)}; },
         {made.pages},
         {made.pages - 1},
         false,
         false},
        {"rotate with object streams",
         [&] { return QStringList{runTask(service->rotate(packedInput, 90, std::nullopt, JobContext()), 600000)}; },
         {made.pages},
         {made.pages - 1},
         true,
         true},
        {"split in two",
         [&] {
             halves = runTask(service->split(
                                  input, [](JobProgress) {}, half, JobContext()),
                              600000);
             return halves;
         },
         {half, made.pages - half},
         {half - 1, made.pages - 1},
         true,
         false},
        {"extract odd pages",
         [&] {
             return QStringList{
                 runTask(service->extractPages(input, odd, QStringLiteral("odd"), JobContext()), 600000)};
         },
         {int(odd.size())},
         {odd.last()},
         true,
         false},
        {"merge the halves",
         [&] { return QStringList{runTask(service->merge(halves, JobContext()), 600000)}; },
         {made.pages},
         {half},
         true,
         false},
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
    // What a compression holds beside the file is mostly fixed (the check's
    // renders and text, the fonts); a cost that grows with the file's images
    // ends far above this (190 MiB when every image stayed cached).
    const qint64 ceiling = qint64(64) << 20;
    restartPeakMemory();
    const qint64 before = testing::processStatusBytes("VmRSS");
    const SizeChange change = runTask(service->compress(input, 60, JobContext()), 600000);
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

// Three pages, each an image of noise drawn at 200 pt through a soft mask
// that fades it in from the left, the last two sharing one mask; after them
// an unused stream of padding makes the file large.
qint64 writeLargeMaskedPdf(const QString& path, qint64 padding)
{
    const int side = 800;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        return -1;
    }
    std::vector<qint64> offsets(16, 0);
    qint64 at = 0;
    const auto put = [&](const QByteArray& text) {
        file.write(text);
        at += text.size();
    };
    const auto object = [&](int number, const QByteArray& body) {
        offsets[size_t(number)] = at;
        put(QByteArray::number(number) + " 0 obj\n" + body + "\nendobj\n");
    };
    const auto stream = [&](int number, const QByteArray& dict, const QByteArray& data) {
        object(number, "<< " + dict + " /Length " + QByteArray::number(data.size()) + " >>\nstream\n" + data +
                           "\nendstream");
    };
    QRandomGenerator random(7);
    const auto noise = [&](int channels, bool ramp) {
        QByteArray data(side * side * channels, Qt::Uninitialized);
        for (int y = 0; y < side; ++y) {
            for (int x = 0; x < side; ++x) {
                for (int c = 0; c < channels; ++c) {
                    const int value = ramp ? x * 255 / side + int(random.bounded(24)) - 12 : int(random.bounded(256));
                    data[(y * side + x) * channels + c] = char(std::clamp(value, 0, 255));
                }
            }
        }
        return data;
    };
    put("%PDF-1.7\n%\xe2\xe3\xcf\xd3\n");
    object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    object(2, "<< /Type /Pages /Count 3 /Kids [3 0 R 6 0 R 9 0 R] >>");
    const QByteArray size = "/Width " + QByteArray::number(side) + " /Height " + QByteArray::number(side);
    // Pages 3, 6, 9 with contents 4, 7, 10 and images 5, 8, 11; masks 12 and 13.
    const int masks[3] = {12, 13, 13};
    for (int i = 0; i < 3; ++i) {
        const int page = 3 + 3 * i;
        object(page, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /XObject << /Im1 " +
                         QByteArray::number(page + 2) + " 0 R >> >> /Contents " + QByteArray::number(page + 1) +
                         " 0 R >>");
        stream(page + 1, "", "q 200 0 0 200 56 300 cm /Im1 Do Q");
        stream(page + 2,
               "/Type /XObject /Subtype /Image " + size + " /ColorSpace /DeviceRGB /BitsPerComponent 8 /SMask " +
                   QByteArray::number(masks[i]) + " 0 R",
               noise(3, false));
    }
    for (int mask : {12, 13}) {
        stream(mask, "/Type /XObject /Subtype /Image " + size + " /ColorSpace /DeviceGray /BitsPerComponent 8",
               noise(1, true));
    }
    offsets[14] = at;
    put("14 0 obj\n<< /Length " + QByteArray::number(padding) + " >>\nstream\n");
    const QByteArray zeros(1 << 20, '\0');
    for (qint64 left = padding; left > 0; left -= zeros.size()) {
        file.write(zeros.constData(), std::min<qint64>(left, zeros.size()));
    }
    at += padding;
    put("\nendstream\nendobj\n");
    const qint64 xref = at;
    QByteArray table = "xref\n0 15\n0000000000 65535 f \n";
    for (int number = 1; number < 15; ++number) {
        table += QByteArray::number(offsets[size_t(number)]).rightJustified(10, '0') + " 00000 n \n";
    }
    put(table);
    put("trailer\n<< /Size 15 /Root 1 0 R >>\nstartxref\n" + QByteArray::number(xref) + "\n%%EOF\n");
    return file.flush() ? at : -1;
}

// The mean difference of two renders of a page, per channel (0 to 255).
double renderDifference(const QByteArray& a, const QByteArray& b)
{
    const QImage x = QImage::fromData(a).convertToFormat(QImage::Format_RGB888);
    const QImage y = QImage::fromData(b).convertToFormat(QImage::Format_RGB888);
    if (x.isNull() || x.size() != y.size()) {
        return 255;
    }
    double sum = 0;
    for (int row = 0; row < x.height(); ++row) {
        for (int i = 0; i < x.width() * 3; ++i) {
            sum += std::abs(int(x.constScanLine(row)[i]) - int(y.constScanLine(row)[i]));
        }
    }
    return sum / (double(x.width()) * x.height() * 3);
}

TEST_F(PdfLargeFileTest, CompressOfALargeFileKeepsTheSoftMasksOfItsReducedImagesSharedOrNot)
{
    const QString input = path(QStringLiteral("masked.pdf"));
    ASSERT_GT(writeLargeMaskedPdf(input, qint64(66) << 20), qint64(66) << 20);
    const SizeChange change = runTask(service->compress(input, 60, JobContext()), 600000);
    EXPECT_EQ(runTask(service->inspect(change.file)).pageCount, 3);
    EXPECT_FALSE(fileContains(change.file, "OrvelSpill"));
    // Downsampled as JPEG: a lossless fallback would keep megabytes of noise.
    EXPECT_LT(change.after, qint64(1) << 20);
    for (int page = 0; page < 3; ++page) {
        SCOPED_TRACE(page);
        const std::optional<QByteArray> before = runTask(service->renderPage(input, page, 120));
        const std::optional<QByteArray> after = runTask(service->renderPage(change.file, page, 120));
        ASSERT_TRUE(before && after);
        EXPECT_LT(renderDifference(*before, *after), 6.0);
    }
}

} // namespace
} // namespace orvel
