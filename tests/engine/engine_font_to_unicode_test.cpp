// The text of a composite font read through its ToUnicode map: the same
// characters whether the font's encoding is an identity (each code its own
// CID) or an embedded map that moves every code to another CID.
#include <gtest/gtest.h>

#include "engine_harness.h"
#include "support/pdf_file.h"

using namespace engine_test;

namespace font_to_unicode_test {

// Codes 0001-0003 one by one (H, i and the two characters of a ligature),
// 0010-0019 as a range (the digits), 0005 nowhere.
const QByteArray toUnicode = "/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
                             "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
                             "/CMapName /Test-UCS def /CMapType 2 def\n"
                             "1 begincodespacerange <0000> <FFFF> endcodespacerange\n"
                             "3 beginbfchar <0001> <0048> <0002> <0069> <0003> <00660069> endbfchar\n"
                             "1 beginbfrange <0010> <0019> <0030> endbfrange\n"
                             "endcmap CMapName currentdict /CMap defineresource pop end end";

// Every two-byte code to the CID one above it.
const QByteArray shiftedEncoding = "/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
                                   "/CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> def\n"
                                   "/CMapName /Test-Shifted-H def /CMapType 1 def\n"
                                   "1 begincodespacerange <0000> <FFFF> endcodespacerange\n"
                                   "1 begincidrange <0000> <FFFE> 1 endcidrange\n"
                                   "endcmap CMapName currentdict /CMap defineresource pop end end";

QByteArray stream(const QByteArray& dictionary, const QByteArray& data)
{
    return "<< " + dictionary + " /Length " + QByteArray::number(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

// One line of text in a Type 0 font with the given encoding (a name, or
// object 8 for the embedded one).
QByteArray compositeFontPdf(const QByteArray& encoding)
{
    const QByteArray content = "BT /F1 24 Tf 50 700 Td <00010002000300100019000500010011> Tj ET";
    return orvel::testing::pdfFromObjects({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Count 1 /Kids [3 0 R] >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 4 0 R >> >>"
        " /Contents 5 0 R >>",
        "<< /Type /Font /Subtype /Type0 /BaseFont /Test /Encoding " + encoding
            + " /DescendantFonts [6 0 R] /ToUnicode 7 0 R >>",
        stream("", content),
        "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /Test"
        " /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> /DW 600 /FontDescriptor 9 0 R >>",
        stream("", toUnicode),
        stream("/Type /CMap /CMapName /Test-Shifted-H"
               " /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >>",
               shiftedEncoding),
        "<< /Type /FontDescriptor /FontName /Test /Flags 32 /FontBBox [0 -200 1000 900] /ItalicAngle 0"
        " /Ascent 900 /Descent -200 /CapHeight 700 /StemV 80 >>",
    });
}

QString firstPageText(const QByteArray& pdf)
{
    Engine engine;
    const int64_t lane = engine.spawn();
    Source source{pdf};
    const QVariantMap facts = engine.run(lane, openRequest(pdf.size()), {&source}, {}, {0});
    const QVariantMap text = engine.run(lane,
                                        Request("extract")
                                            .i("handleId", facts.value("handleId").toLongLong())
                                            .s("format", "text")
                                            .i("page", 0)
                                            .bytes());
    return text.value("text").toString();
}

TEST(EngineFontToUnicode, TextReadsTheSameUnderAnIdentityAndAShiftedEncoding)
{
    // Under the shifted encoding MuPDF rebuilds the map by CID: the text to
    // match, the unmapped code included.
    const QString shifted = firstPageText(compositeFontPdf("8 0 R"));
    ASSERT_TRUE(shifted.contains(QStringLiteral("Hifi09"))) << shifted.toStdString();
    ASSERT_TRUE(shifted.contains(QStringLiteral("H1"))) << shifted.toStdString();
    EXPECT_EQ(firstPageText(compositeFontPdf("/Identity-H")), shifted);
}

} // namespace font_to_unicode_test
