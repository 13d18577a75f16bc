// Embedded font programs read in several documents of one process: each
// document draws with its own program, whether another document inflated
// the same stored bytes before or not.
#include <gtest/gtest.h>

#include <QFile>
#include <QImage>

#include <cstdlib>

#include "engine_harness.h"
#include "support/pdf_file.h"

using namespace engine_test;

namespace font_programs_test {

// A page of large text in a whole TrueType program, stored deflated or
// plain; deflated, cut to its first half when truncated.
QByteArray textPdf(const QByteArray& program, bool deflated, bool truncated = false)
{
    QByteArray stored = program;
    QByteArray filter;
    if (deflated) {
        stored = qCompress(program, 9).mid(4); // without Qt's length in front: a zlib stream
        filter = " /Filter /FlateDecode";
        if (truncated) {
            stored.truncate(stored.size() / 2);
        }
    }
    const QByteArray content = "BT /F1 60 Tf 40 500 Td (Hamburgefonstiv) Tj ET";
    return orvel::testing::pdfFromObjects({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Count 1 /Kids [3 0 R] >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 4 0 R >> >>"
        " /Contents 5 0 R >>",
        "<< /Type /Font /Subtype /TrueType /BaseFont /Embedded /Encoding /WinAnsiEncoding /FontDescriptor 6 0 R >>",
        "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream",
        "<< /Type /FontDescriptor /FontName /Embedded /Flags 32 /FontBBox [-1000 -500 2000 1300] /ItalicAngle 0"
        " /Ascent 900 /Descent -200 /CapHeight 700 /StemV 80 /FontFile2 7 0 R >>",
        "<< /Length " + QByteArray::number(stored.size()) + " /Length1 " + QByteArray::number(program.size()) + filter
            + " >>\nstream\n" + stored + "\nendstream",
    });
}

// The page drawn by a document of its own.
QImage drawn(const QByteArray& pdf)
{
    Engine engine;
    const int64_t lane = engine.spawn();
    Source source{pdf};
    const QVariantMap facts = engine.run(lane, openRequest(pdf.size()), {&source}, {}, {0});
    Sink sink;
    Request r("render");
    r.i("handleId", facts.value("handleId").toLongLong())
        .ints("pageIndices", {0})
        .i("maxWidth", 400)
        .i("maxHeight", 400)
        .b("hasSink", true);
    engine.run(lane, r.bytes(), {}, {&sink});
    const std::vector<QByteArray> frames = splitFrames(sink.data);
    if (frames.empty()) {
        return {};
    }
    return QImage::fromData(decodeAnswer(frames[0]).value("data").toByteArray()).convertToFormat(QImage::Format_RGB32);
}

// Share of pixels whose grey level differs by more than 64.
double difference(const QImage& a, const QImage& b)
{
    if (a.isNull() || a.size() != b.size()) {
        return 1;
    }
    int differ = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            differ += std::abs(qGray(a.pixel(x, y)) - qGray(b.pixel(x, y))) > 64;
        }
    }
    return double(differ) / (a.width() * a.height());
}

QByteArray fontProgram(const char* path)
{
    QFile file(QString::fromLatin1(path));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST(EngineFontPrograms, EachDocumentDrawsWithItsOwnProgram)
{
    const QByteArray sans = fontProgram("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
    const QByteArray serif = fontProgram("/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf");
    if (sans.isEmpty() || serif.isEmpty()) {
        GTEST_SKIP() << "DejaVu Sans and Serif are not installed (tools/setup)";
    }
    // Stored plain, each program is read as it stands: the pictures to match.
    const QImage sansPlain = drawn(textPdf(sans, false));
    const QImage serifPlain = drawn(textPdf(serif, false));
    ASSERT_GT(difference(sansPlain, serifPlain), 0.001) << "the two fonts draw alike";
    // Deflated, the same stored bytes again and again in other documents,
    // another program between them; last, one that inflates to many times
    // its stored size (a long run of zeros after the tables, which no reader
    // looks at), beyond the first buffer its inflation takes.
    const QByteArray padded = sans + QByteArray(3 << 20, '\0');
    const struct {
        const char* name;
        const QByteArray& program;
        const QImage& expected;
    } reads[] = {
        {"sans, first", sans, sansPlain},        {"serif, first", serif, serifPlain},
        {"sans, again", sans, sansPlain},        {"serif, again", serif, serifPlain},
        {"sans, a third time", sans, sansPlain}, {"sans with a long tail of zeros", padded, sansPlain},
    };
    for (const auto& read : reads) {
        SCOPED_TRACE(read.name);
        EXPECT_EQ(difference(drawn(textPdf(read.program, true)), read.expected), 0);
    }
}

// A program whose stored bytes end before its end draws as MuPDF reads it,
// in every document that holds it.
TEST(EngineFontPrograms, ATruncatedProgramDrawsInEveryDocument)
{
    const QByteArray sans = fontProgram("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
    if (sans.isEmpty()) {
        GTEST_SKIP() << "DejaVu Sans is not installed (tools/setup)";
    }
    const QImage first = drawn(textPdf(sans, true, true));
    ASSERT_FALSE(first.isNull());
    EXPECT_EQ(difference(drawn(textPdf(sans, true, true)), first), 0);
}

} // namespace font_programs_test
