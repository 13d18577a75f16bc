// Compression of a file whose weight is what no reader sees: an output
// intent's profile and an unused font beside a line of text. The compress
// tool's result passes its own look check, keeps the text and is a fraction
// of the input; a PDF/A file keeps its profile.
#include "services/pdf/pdf_service.h"

#include "services/image/image_service.h"
#include "support/image_pdf_fixture.h"
#include "support/pdf_file.h"
#include "support/storage_fixture.h"

#include <QFileInfo>
#include <gtest/gtest.h>

namespace orvel {
namespace {

using testing::runTask;
using testing::writeFileBytes;

// Bytes that do not compress away, as a real ICC profile's tables mostly do not.
QByteArray profileBytes(int size)
{
    QByteArray bytes(size, '\0');
    quint32 state = 99;
    for (int i = 0; i < size; ++i) {
        state = state * 1664525u + 1013904223u;
        bytes[i] = char(state >> 24);
    }
    return bytes;
}

QByteArray streamBody(const QByteArray& dict, const QByteArray& data)
{
    return "<< " + dict + " /Length " + QByteArray::number(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

QByteArray intentPdf(bool pdfa)
{
    const QByteArray xmp = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/"
                           "22-rdf-syntax-ns#\"><rdf:Description rdf:about=\"\" xmlns:pdfaid=\"http://www.aiim.org/"
                           "pdfa/ns/id/\"><pdfaid:part>1</pdfaid:part><pdfaid:conformance>B</pdfaid:conformance>"
                           "</rdf:Description></rdf:RDF></x:xmpmeta>";
    return testing::pdfFromObjects({
        "<< /Type /Catalog /Pages 2 0 R /OutputIntents [<< /Type /OutputIntent /S /GTS_PDFA1"
        " /OutputConditionIdentifier (sRGB IEC61966-2.1) /DestOutputProfile 5 0 R >>]"
            + QByteArray(pdfa ? " /Metadata 8 0 R" : "") + " >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 200] /Contents 4 0 R /Resources << /Font << /F1 6 0 R"
        " /F2 7 0 R >> >> >>",
        streamBody("", "BT /F1 18 Tf 30 100 Td (What a reader sees) Tj ET"),
        streamBody("/N 3", profileBytes(300000)),
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Courier /Encoding /WinAnsiEncoding >>",
        streamBody("/Type /Metadata /Subtype /XML", xmp),
    });
}

class PdfCompressUnseenTest : public testing::StorageTest {
protected:
    void SetUp() override
    {
        StorageTest::SetUp();
        images = std::make_unique<ImageService>(storage.get());
        service = std::make_unique<PdfService>(storage.get(), images.get());
    }
    void TearDown() override
    {
        service.reset();
        images.reset();
        StorageTest::TearDown();
    }
    std::unique_ptr<ImageService> images;
    std::unique_ptr<PdfService> service;
};

TEST_F(PdfCompressUnseenTest, AProfileNoStandardNeedsGoesAndAPdfAKeepsIt)
{
    const QString plain = path("intent.pdf"), archived = path("archive.pdf");
    writeFileBytes(plain, intentPdf(false));
    writeFileBytes(archived, intentPdf(true));

    const auto change = runTask(service->compress(plain, 55, JobContext()), 120000);
    EXPECT_LT(change.after * 20, change.before) << change.before << " -> " << change.after;
    const auto view = testing::engineView(change.file);
    EXPECT_EQ(view.pageCount, 1);
    EXPECT_TRUE(view.firstPageText.contains(QStringLiteral("What a reader sees"))) << view.firstPageText.toStdString();

    // The PDF/A file loses only the unused font; its profile stays.
    const auto kept = runTask(service->compress(archived, 55, JobContext()), 120000);
    EXPECT_GT(kept.after, 300000);
    EXPECT_EQ(testing::engineView(kept.file).pageCount, 1);
}

} // namespace
} // namespace orvel
