#include "damaged_pdfs.h"

#include "engine_harness.h"
#include "support/damaged_pdf_shapes.h"
#include "support/pdf_file.h"

#include <QRegularExpression>

#include <zlib.h>

#include <functional>
#include <stdexcept>
#include <utility>

namespace engine_test {

namespace {

QByteArray page(const QByteArray& extra = "/MediaBox [0 0 612 792]")
{
    return "<< /Type /Page /Parent 2 0 R " + extra + " /Resources << /Font << /F1 3 0 R >> >> /Contents 4 0 R >>";
}

const QByteArray kFont = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";

QByteArray textContent(const QByteArray& text)
{
    return streamObject("", "BT /F1 24 Tf 72 700 Td (" + text + ") Tj ET 0 0 1 rg 72 72 200 100 re f");
}

// prefix, unit repeated until about megabytes of it, and suffix, deflated in
// pieces so the whole never sits in memory.
// prefix, megabytes MiB of unit repeated, then suffix, as one zlib stream.
// The repeated MiB is compressed once: each piece is raw deflate ended by a
// full flush (byte-aligned, no reference back into the piece before), so the
// same bytes serve for every MiB and a gigabyte takes milliseconds, not
// seconds at level 9.
QByteArray deflateRepeated(const QByteArray& prefix, const QByteArray& unit, qint64 megabytes,
    const QByteArray& suffix = {})
{
    const auto rawPiece = [](const QByteArray& in, int flush) {
        z_stream z {};
        if (deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) != Z_OK)
            throw std::runtime_error("deflateInit2 failed");
        QByteArray out;
        QByteArray chunk(1 << 16, 0);
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.constData()));
        z.avail_in = uInt(in.size());
        do {
            z.next_out = reinterpret_cast<Bytef*>(chunk.data());
            z.avail_out = uInt(chunk.size());
            deflate(&z, flush);
            out.append(chunk.constData(), chunk.size() - qsizetype(z.avail_out));
        } while (z.avail_out == 0 || z.avail_in > 0);
        deflateEnd(&z);
        return out;
    };
    QByteArray block;
    while (block.size() < (1 << 20)) block += unit;
    const QByteArray packedBlock = rawPiece(block, Z_FULL_FLUSH);
    uLong adler = adler32(0L, Z_NULL, 0);
    adler = adler32(adler, reinterpret_cast<const Bytef*>(prefix.constData()), uInt(prefix.size()));
    const uLong blockAdler = adler32(adler32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(block.constData()),
        uInt(block.size()));
    QByteArray out("\x78\xda", 2);
    out += rawPiece(prefix, Z_FULL_FLUSH);
    out.reserve(out.size() + packedBlock.size() * megabytes + 64);
    for (qint64 i = 0; i < megabytes; ++i) {
        out += packedBlock;
        adler = adler32_combine(adler, blockAdler, z_off_t(block.size()));
    }
    out += rawPiece(suffix, Z_FINISH);
    adler = adler32(adler, reinterpret_cast<const Bytef*>(suffix.constData()), uInt(suffix.size()));
    for (int shift = 24; shift >= 0; shift -= 8) out += char((adler >> shift) & 0xff);
    return out;
}

QByteArray onePage(const QByteArray& resources, const QByteArray& content)
{
    return orvel::testing::pdfFromObjects({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Count 1 /Kids [3 0 R] >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << " + resources
            + " >> /Contents 4 0 R >>",
        content,
        kFont,
    });
}

QByteArray fourPages()
{
    return makePdf({ "first page", "second page", "third page", "fourth page" });
}

} // namespace

QByteArray deeplyNestedPdf(int depth)
{
    QList<QByteArray> bodies {
        "<< /Type /Catalog /Pages 2 0 R /Chain 5 0 R >>",
        "<< /Type /Pages /Count 1 /Kids [6 0 R] >>",
        kFont,
        textContent("deep"),
    };
    // Object 5 starts the chain; the page sits at 6 so the chain runs on from 7.
    bodies << "[7 0 R]" << page();
    for (int i = 0; i < depth; ++i) bodies << "[" + QByteArray::number(8 + i) + " 0 R]";
    bodies << "null";
    return orvel::testing::pdfFromObjects(bodies);
}

QByteArray imageBombPdf(int side)
{
    QByteArray data = deflateRepeated({}, QByteArray(1, '\0'), qint64(side) * side >> 20);
    return orvel::testing::pdfFromObjects({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Count 1 /Kids [3 0 R] >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /XObject << /Im1 5 0 R >> >>"
        " /Contents 4 0 R >>",
        streamObject("", "q 612 0 0 792 0 0 cm /Im1 Do Q"),
        streamObject("/Type /XObject /Subtype /Image /Width " + QByteArray::number(side) + " /Height "
                + QByteArray::number(side) + " /ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /FlateDecode",
            data),
    });
}

QByteArray contentBombPdf(int megabytes)
{
    return onePage("", streamObject("/Filter /FlateDecode", deflateRepeated({}, " ", megabytes)));
}

QByteArray textBombPdf(int megabytes)
{
    const QByteArray line = "(" + QByteArray(120, 'A') + ") Tj\n";
    return onePage("/Font << /F1 5 0 R >>",
        streamObject("/Filter /FlateDecode", deflateRepeated("BT /F1 1 Tf 10 10 Td\n", line, megabytes, "ET\n")));
}

QByteArray pathBombPdf(int megabytes)
{
    return onePage("", streamObject("/Filter /FlateDecode",
        deflateRepeated("0 0 m\n", "10 20 l 30 40 l 50 60 l 70 80 l\n", megabytes, "S\n")));
}

namespace {

// One 200 x 200 pt page covered by one image stream.
QByteArray imagePagePdf(const QByteArray& imageDict, const QByteArray& data)
{
    return orvel::testing::pdfFromObjects({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Count 1 /Kids [3 0 R] >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Resources << /XObject << /Im1 5 0 R >> >>"
        " /Contents 4 0 R >>",
        streamObject("", "q 200 0 0 200 0 0 cm /Im1 Do Q"),
        streamObject("/Type /XObject /Subtype /Image " + imageDict, data),
    });
}

} // namespace

QByteArray uncompressedBitmapPdf(int side)
{
    const QByteArray n = QByteArray::number(side);
    return imagePagePdf("/Width " + n + " /Height " + n + " /ColorSpace /DeviceGray /BitsPerComponent 1",
        QByteArray(qsizetype((side + 7) / 8) * side, char(0xaa)));
}

QByteArray hexImageWithShortParmsPdf(int side)
{
    const QByteArray n = QByteArray::number(side);
    return imagePagePdf("/Width " + n + " /Height " + n
            + " /ColorSpace /DeviceGray /BitsPerComponent 8 /Filter [/ASCIIHexDecode] /DecodeParms []",
        QByteArray(qsizetype(side) * side, char(0x40)).toHex() + ">");
}

QByteArray encryptPastSizePdf()
{
    QByteArray pdf = encryptPdf(fourPages(), 3, "", "owner", -1);
    // The writer puts the encryption dictionary directly into the trailer;
    // it moves into an object numbered /Size, appended after the end of the
    // file where no cross-reference table lists it.
    const qsizetype at = pdf.indexOf("/Encrypt<<");
    const QRegularExpressionMatch size = QRegularExpression("/Size (\\d+)").match(QString::fromLatin1(pdf));
    if (at < 0 || !size.hasMatch()) throw std::runtime_error("the encrypted fixture has no /Encrypt dictionary");
    qsizetype end = at + 8, depth = 0;
    do {
        if (pdf.mid(end, 2) == "<<") depth++, end += 2;
        else if (pdf.mid(end, 2) == ">>") depth--, end += 2;
        else end++;
    } while (depth > 0 && end < pdf.size());
    const QByteArray number = size.captured(1).toLatin1();
    const QByteArray dictionary = pdf.mid(at + 8, end - at - 8);
    pdf.replace(at, end - at, "/Encrypt " + number + " 0 R");
    return pdf + number + " 0 obj\n" + dictionary + "\nendobj\n";
}

// Two pages; the second also draws "hidden layer" in a layer that is off,
// which a reader shows only when the catalogue's optional content is lost.
QByteArray optionalContentPdf()
{
    return orvel::testing::pdfFromObjects({
        "<< /Type /Catalog /Pages 2 0 R /OCProperties << /OCGs [7 0 R] /D << /OFF [7 0 R] >> >> >>",
        "<< /Type /Pages /Count 2 /Kids [4 0 R 5 0 R] /MediaBox [0 0 300 300] >>",
        kFont,
        "<< /Type /Page /Parent 2 0 R /Resources << /Font << /F1 3 0 R >> >> /Contents 6 0 R >>",
        "<< /Type /Page /Parent 2 0 R /Resources << /Font << /F1 3 0 R >> /Properties << /MC0 7 0 R >> >>"
        " /Contents 8 0 R >>",
        streamObject("", "BT /F1 12 Tf 20 200 Td (first page) Tj ET"),
        "<< /Type /OCG /Name (Draft) >>",
        streamObject("", "BT /F1 12 Tf 20 200 Td (second page) Tj ET"
                         " /OC /MC0 BDC BT /F1 12 Tf 20 100 Td (hidden layer) Tj ET EMC"),
    });
}

// A page smaller than any corner mark with its margins.
QByteArray tinyPagePdf()
{
    return orvel::testing::pdfFromObjects({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Count 1 /Kids [4 0 R] >>",
        kFont,
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 60 40] /Resources << /Font << /F1 3 0 R >> >> /Contents 5 0 R >>",
        streamObject("", "BT /F1 8 Tf 4 16 Td (tiny) Tj ET"),
    });
}

namespace {

using Maker = std::function<QByteArray()>;

// Each fixture with the recipe that makes it: a test that needs one file
// makes only that one (the bombs take seconds to compress).
std::vector<std::pair<QString, Maker>> damagedPdfMakers()
{
    std::vector<std::pair<QString, Maker>> set;
    const auto add = [&](const QString& name, Maker make) { set.emplace_back(name, std::move(make)); };
    const auto good = [] { return fourPages(); };
    add("valid.pdf", good);
    add("empty.pdf", [] { return QByteArray(); });
    add("not-a-pdf.pdf", [] { return QByteArray("this is plain text, not a PDF\n"); });
    for (int percent : { 20, 50, 80, 95 })
        add(QString("truncated-%1.pdf").arg(percent), [good, percent] {
            const QByteArray whole = good();
            return whole.left(whole.size() * percent / 100);
        });

    auto edited = [good](const char* pattern, const QString& replacement) -> Maker {
        return [good, pattern, replacement] {
            QString text = QString::fromLatin1(good());
            text.replace(QRegularExpression(pattern), replacement);
            return text.toLatin1();
        };
    };
    add("xref-bad-offsets.pdf", edited("\\d{10} 00000 n", "0000000003 00000 n"));
    add("xref-bad-startxref.pdf", edited("startxref\\n\\d+", "startxref\n999999"));
    add("xref-missing.pdf", [good] {
        QByteArray noXref = good();
        noXref.truncate(noXref.indexOf("xref\n0 "));
        return noXref;
    });

    auto pages = [&](const QByteArray& name, const QByteArray& pagesNode, QList<QByteArray> extra = {}) {
        QList<QByteArray> bodies { "<< /Type /Catalog /Pages 2 0 R >>", pagesNode, kFont, textContent("tree") };
        bodies << extra;
        add(QString::fromLatin1(name), [bodies] { return orvel::testing::pdfFromObjects(bodies, " /Info 5 0 R"); });
    };
    pages("tree-count-too-high.pdf", "<< /Type /Pages /Count 16 /Kids [6 0 R 7 0 R] >>",
        { "<< /Title (Info) /Producer (damaged) >>", page(), page() });
    pages("tree-kid-is-info.pdf", "<< /Type /Pages /Count 3 /Kids [6 0 R 5 0 R 7 0 R] >>",
        { "<< /Title (Info) /Producer (damaged) >>", page(), page() });
    pages("tree-missing-kids.pdf", "<< /Type /Pages /Count 3 /Kids [6 0 R 40 0 R 41 0 R] >>",
        { "<< /Title (Info) >>", page() });
    pages("tree-no-kids.pdf", "<< /Type /Pages /Count 2 >>", { "<< /Title (Info) >>", page() });
    pages("tree-cycle.pdf", "<< /Type /Pages /Count 2 /Kids [6 0 R 7 0 R] >>",
        { "<< /Title (Info) >>", page(), "<< /Type /Pages /Parent 2 0 R /Count 1 /Kids [2 0 R 6 0 R] >>" });
    pages("object-cycle.pdf", "<< /Type /Pages /Count 1 /Kids [6 0 R] /Loop 7 0 R >>",
        { "<< /Title (Info) /Self 5 0 R >>", page(), "<< /Next 8 0 R >>", "[7 0 R 8 0 R << /Back 7 0 R >>]" });
    pages("missing-mediabox.pdf", "<< /Type /Pages /Count 1 /Kids [6 0 R] >>",
        { "<< /Title (Info) >>", page("") });
    pages("degenerate-mediabox.pdf", "<< /Type /Pages /Count 1 /Kids [6 0 R] >>",
        { "<< /Title (Info) >>", page("/MediaBox [0 0 0 0]") });
    QByteArray nested = "<< /Type /Pages /Count 1 /Kids [6 0 R] /Deep ";
    for (int i = 0; i < 200; ++i) nested += "[";
    for (int i = 0; i < 200; ++i) nested += "]";
    pages("direct-nesting.pdf", nested + " >>", { "<< /Title (Info) >>", page() });

    // MuPDF's collector puts a stream's indirect /Length into the stream's
    // dictionary; one that names its own stream makes the dictionary hold
    // itself.
    add("self-length-count.pdf", [] { return orvel::testing::selfLengthPdf(true); });
    add("self-length-reached.pdf", [] { return orvel::testing::selfLengthPdf(false); });
    // Object 7 (named by the information dictionary only) and object 8
    // (named by nothing) do not parse.
    pages("broken-objects-no-page-reaches.pdf", "<< /Type /Pages /Count 1 /Kids [6 0 R] >>",
        { "<< /Title (Info) /Broken 7 0 R >>", page(), "<< 1 2 /Oops >>", "<< /A [1 2 >> >>" });
    pages("no-pages.pdf", "<< /Type /Pages /Count 0 /Kids [] >>", { "<< /Title (Info) >>" });
    add("xref-lazy-repair.pdf", [] { return orvel::testing::lazilyRepairedPdf(); });

    add("deep-reference-chain.pdf", [] { return deeplyNestedPdf(200000); });
    add("encrypted-owner-only.pdf", [good] { return encryptPdf(good(), 4, "", "owner", -1); });
    add("encrypted-rc4-owner-only.pdf", [good] { return encryptPdf(good(), 2, "", "owner", 0); });
    add("encrypt-past-size.pdf", [] { return encryptPastSizePdf(); });
    add("uncompressed-bitmap.pdf", [] { return uncompressedBitmapPdf(64); });
    add("image-filter-without-parms.pdf", [] { return hexImageWithShortParmsPdf(32); });
    add("bomb-image.pdf", [] { return imageBombPdf(24000); });
    add("bomb-content.pdf", [] { return contentBombPdf(1024); });
    add("bomb-text.pdf", [] { return textBombPdf(48); });
    add("bomb-path.pdf", [] { return pathBombPdf(256); });
    add("optional-content.pdf", [] { return optionalContentPdf(); });
    add("tiny-page.pdf", [] { return tinyPagePdf(); });
    add("image-undecodable-last-page.pdf", [] { return orvel::testing::undecodableImageLastPagePdf(); });
    add("type3-nested-glyphs.pdf", [] { return orvel::testing::nestedType3Pdf(); });
    return set;
}

} // namespace

std::vector<DamagedPdf> damagedPdfs()
{
    std::vector<DamagedPdf> set;
    for (const auto& [name, make] : damagedPdfMakers())
        set.push_back({ name, make() });
    return set;
}

QByteArray damagedPdf(const QString& name)
{
    for (const auto& [known, make] : damagedPdfMakers())
        if (known == name) return make();
    throw std::runtime_error("no such damaged PDF");
}

} // namespace engine_test
