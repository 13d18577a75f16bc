#include "damaged_pdfs.h"

#include "engine_harness.h"
#include "support/damaged_pdf_shapes.h"
#include "support/pdf_file.h"

#include <QRegularExpression>

#include <zlib.h>

#include <algorithm>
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
// Raw deflate of in, ended by flush.
QByteArray rawPiece(const QByteArray& in, int flush)
{
    z_stream z{};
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
}

uLong adlerOf(uLong adler, const QByteArray& bytes)
{
    return adler32(adler, reinterpret_cast<const Bytef*>(bytes.constData()), uInt(bytes.size()));
}

// The zlib stream's head and tail around count copies of a repeated piece.
const QByteArray kZlibHead("\x78\xda", 2);

QByteArray zlibTail(const QByteArray& suffix, uLong adler)
{
    QByteArray out = rawPiece(suffix, Z_FINISH);
    adler = adlerOf(adler, suffix);
    for (int shift = 24; shift >= 0; shift -= 8)
        out += char((adler >> shift) & 0xff);
    return out;
}

// The adler-32 of block repeated count times after what adler covers.
uLong adlerRepeated(uLong adler, const QByteArray& block, qint64 count)
{
    const uLong blockAdler = adlerOf(adler32(0L, Z_NULL, 0), block);
    for (qint64 i = 0; i < count; ++i)
        adler = adler32_combine(adler, blockAdler, z_off_t(block.size()));
    return adler;
}

QByteArray mebibyteOf(const QByteArray& unit)
{
    QByteArray block;
    while (block.size() < (1 << 20)) block += unit;
    return block;
}

// prefix, megabytes MiB of unit repeated, then suffix, as one zlib stream.
// The repeated MiB is compressed once: each piece is raw deflate ended by a
// full flush (byte-aligned, no reference back into the piece before), so the
// same bytes serve for every MiB and a gigabyte takes milliseconds, not
// seconds at level 9.
QByteArray deflateRepeated(const QByteArray& prefix, const QByteArray& unit, qint64 megabytes,
                           const QByteArray& suffix = {})
{
    const QByteArray block = mebibyteOf(unit);
    const QByteArray packedBlock = rawPiece(block, Z_FULL_FLUSH);
    QByteArray out = kZlibHead + rawPiece(prefix, Z_FULL_FLUSH);
    out.reserve(out.size() + packedBlock.size() * megabytes + 64);
    for (qint64 i = 0; i < megabytes; ++i)
        out += packedBlock;
    return out + zlibTail(suffix, adlerRepeated(adlerOf(adler32(0L, Z_NULL, 0), prefix), block, megabytes));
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

QByteArray imageBombPdf(int side, bool inAscii85)
{
    QByteArray data = deflateRepeated({}, QByteArray(1, '\0'), qint64(side) * side >> 20);
    return orvel::testing::pdfFromObjects({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Count 1 /Kids [3 0 R] >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /XObject << /Im1 5 0 R >> >>"
        " /Contents 4 0 R >>",
        streamObject("", "q 612 0 0 792 0 0 cm /Im1 Do Q"),
        streamObject("/Type /XObject /Subtype /Image /Width " + QByteArray::number(side) + " /Height "
                         + QByteArray::number(side) + " /ColorSpace /DeviceGray /BitsPerComponent 8 /Filter "
                         + (inAscii85 ? "[/ASCII85Decode /FlateDecode]" : "/FlateDecode"),
                     inAscii85 ? ascii85(data) : data),
    });
}

QByteArray contentBombPdf(int megabytes)
{
    return onePage("", streamObject("/Filter /FlateDecode", deflateRepeated({}, " ", megabytes)));
}

// The inner stream of spaces is itself the MiB of repeated pieces, so each
// MiB of the outer stream holds about a thousand MiB of spaces.
QByteArray nestedContentBombPdf(int megabytes)
{
    const QByteArray spaces = mebibyteOf(" ");
    const QByteArray packedSpaces = rawPiece(spaces, Z_FULL_FLUSH);
    const qint64 copies = qint64(megabytes) * (mebibyteOf(packedSpaces).size() / packedSpaces.size());
    const QByteArray innerTail = zlibTail({}, adlerRepeated(adler32(0L, Z_NULL, 0), spaces, copies));
    return onePage(
        "",
        streamObject("/Filter [/FlateDecode /FlateDecode]",
                     deflateRepeated(kZlibHead + rawPiece({}, Z_FULL_FLUSH), packedSpaces, megabytes, innerTail)));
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

QByteArray ascii85(const QByteArray& data)
{
    QByteArray out;
    for (qsizetype at = 0; at < data.size(); at += 4) {
        const qsizetype n = std::min<qsizetype>(4, data.size() - at);
        quint32 value = 0;
        for (qsizetype i = 0; i < 4; ++i) value = value << 8 | (i < n ? quint8(data[at + i]) : 0);
        if (n == 4 && value == 0) {
            out += 'z';
            continue;
        }
        char digits[5];
        for (int i = 4; i >= 0; --i, value /= 85) digits[i] = char('!' + value % 85);
        out.append(digits, n + 1);
    }
    return out + "~>";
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
    // The dictionary ends at the ">>" that closes it, past its strings: the
    // ">" of a hex string and the brackets of a literal one do not count.
    qsizetype end = at + 8, depth = 0;
    do {
        if (pdf.mid(end, 2) == "<<") {
            depth++, end += 2;
        } else if (pdf.mid(end, 2) == ">>") {
            depth--, end += 2;
        } else if (pdf[end] == '<') {
            end = pdf.indexOf('>', end) + 1;
        } else if (pdf[end] == '(') {
            for (int open = 0; end < pdf.size(); ++end) {
                if (pdf[end] == '\\') ++end;
                else if (pdf[end] == '(') ++open;
                else if (pdf[end] == ')' && --open == 0) break;
            }
            ++end;
        } else {
            end++;
        }
    } while (depth > 0 && end > 0 && end < pdf.size());
    if (depth != 0) throw std::runtime_error("the encrypted fixture's /Encrypt dictionary does not end");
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

QByteArray manyAnnotationsPdf(int count)
{
    QList<QByteArray> bodies {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Count 2 /Kids [4 0 R 6 0 R] >>",
        kFont,
        "",
        textContent("annotated"),
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >>"
        " /Contents 7 0 R >>",
        textContent("plain"),
    };
    QByteArray annots = "[";
    const auto rect = [](int i, int side) {
        const int x = 10 + (i % 150) * 4, y = 10 + (i / 150) % 190 * 4;
        return "/Rect [" + QByteArray::number(x) + " " + QByteArray::number(y) + " " + QByteArray::number(x + side)
            + " " + QByteArray::number(y + side) + "]";
    };
    for (int i = 0; i < count; ++i) {
        const QByteArray number = QByteArray::number(int(bodies.size()) + 1);
        annots += number + " 0 R ";
        if (i < count / 2) {
            bodies << "<< /Type /Annot /Subtype /Link " + rect(i, 3) + " /Border [0 0 0] /Dest [4 0 R /XYZ 0 792 0] >>";
        } else if ((i - count / 2) % 2 == 0) {
            bodies << "<< /Type /Annot /Subtype /Text " + rect(i, 3) + " /Contents (note) /Popup "
                    + QByteArray::number(int(bodies.size()) + 2) + " 0 R >>";
        } else {
            bodies << "<< /Type /Annot /Subtype /Popup " + rect(i, 40) + " /Parent "
                    + QByteArray::number(int(bodies.size())) + " 0 R >>";
        }
    }
    annots += "8 0 R]";
    bodies[3] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >>"
                " /Contents 5 0 R /Annots " + annots + " >>";
    return orvel::testing::pdfFromObjects(bodies);
}

// Two pages in one font that MuPDF cannot parse (a dictionary key that is
// no name), which poppler and qpdf read past. The content is padded so that
// compressing makes the file smaller.
QByteArray unparsableFontPdf()
{
    const QByteArray padding(2000, ' ');
    return orvel::testing::pdfFromObjects({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Count 2 /Kids [4 0 R 5 0 R] /MediaBox [0 0 300 300] >>",
        "<< /Type /Font /Subtype /Type1 0 /BaseFont /Helvetica >>",
        "<< /Type /Page /Parent 2 0 R /Resources << /Font << /F1 3 0 R >> >> /Contents 6 0 R >>",
        "<< /Type /Page /Parent 2 0 R /Resources << /Font << /F1 3 0 R >> >> /Contents 7 0 R >>",
        streamObject("", "BT /F1 12 Tf 20 200 Td (first page) Tj ET" + padding),
        streamObject("", "BT /F1 12 Tf 20 200 Td (second page) Tj ET" + padding),
    });
}

// Two pages of text whose resources (object 8) begin with a real of
// 70,000 digits: longer than a token MuPDF's lexer holds, so MuPDF reads
// the dictionary as broken.
QByteArray longNumberResourcesPdf()
{
    return orvel::testing::pdfFromObjects({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Count 2 /Kids [4 0 R 5 0 R] /MediaBox [0 0 300 300] >>",
        kFont,
        "<< /Type /Page /Parent 2 0 R /Resources 8 0 R /Contents 6 0 R >>",
        "<< /Type /Page /Parent 2 0 R /Resources 8 0 R /Contents 7 0 R >>",
        streamObject("", "BT /F1 12 Tf 20 200 Td (first page) Tj ET"),
        streamObject("", "BT /F1 12 Tf 20 200 Td (second page) Tj ET"),
        "<< /Pi 3." + QByteArray(70000, '1') + " /Font << /F1 3 0 R >> >>",
    });
}

// Two pages of text in a Type 0 font that MuPDF cannot parse (a stray
// word in the name), whose descendant (8) it cannot parse either.
QByteArray unparsableType0FontPdf()
{
    return orvel::testing::pdfFromObjects({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Count 2 /Kids [4 0 R 5 0 R] /MediaBox [0 0 300 300] >>",
        "<< /Type /Font /Subtype /Type0 /BaseFont /Arial Unicode MS /Encoding /Identity-H /DescendantFonts [8 0 R] >>",
        "<< /Type /Page /Parent 2 0 R /Resources << /Font << /F1 3 0 R >> >> /Contents 6 0 R >>",
        "<< /Type /Page /Parent 2 0 R /Resources << /Font << /F1 3 0 R >> >> /Contents 7 0 R >>",
        streamObject("", "BT /F1 12 Tf 20 200 Td <00410042> Tj ET"),
        streamObject("", "BT /F1 12 Tf 20 200 Td <00430044> Tj ET"),
        "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /Arial Unicode MS"
        " /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> /DW 1000 >>",
    });
}

QByteArray packedNullObjectPdf()
{
    const QList<std::pair<int, QByteArray>> packed{
        {1, "<< /Type /Catalog /Pages 2 0 R >>"},
        {2, "<< /Type /Pages /Count 2 /Kids [6 0 R 8 0 R] /MediaBox [0 0 300 300] >>"},
        {3, kFont},
        {6,
         "<< /Type /Page /Parent 2 0 R /Resources << /Font << /F1 3 0 R >> >> /Contents 4 0 R"
         " /Annots [7 0 R] >>"},
        {7, "null"},
        {8, "<< /Type /Page /Parent 2 0 R /Resources << /Font << /F1 3 0 R >> >> /Contents 5 0 R >>"},
    };
    QByteArray head, bodies;
    for (const auto& [number, body] : packed) {
        head += QByteArray::number(number) + " " + QByteArray::number(bodies.size()) + " ";
        bodies += body + "\n";
    }
    QByteArray out = "%PDF-1.7\n";
    std::map<int, qsizetype> offsets;
    const auto object = [&](int number, const QByteArray& body) {
        offsets[number] = out.size();
        out += QByteArray::number(number) + " 0 obj\n" + body + "\nendobj\n";
    };
    object(4, streamObject("", "BT /F1 12 Tf 20 200 Td (first page) Tj ET"));
    object(5, streamObject("", "BT /F1 12 Tf 20 200 Td (second page) Tj ET"));
    object(9,
           streamObject("/Type /ObjStm /N " + QByteArray::number(packed.size()) + " /First "
                            + QByteArray::number(head.size()),
                        head + bodies));
    QByteArray rows;
    const auto row = [&](int type, quint32 second, quint16 third) {
        orvel::testing::appendXrefRow(rows, type, second, third);
    };
    offsets[10] = out.size();
    const int index[] = {-1, 0, 1, 2, -1, -1, 3, 4, 5, -1, -1};
    for (int number = 0; number < 11; ++number) {
        if (number == 0)
            row(0, 0, 0xffff);
        else if (index[number] >= 0)
            row(2, 9, quint16(index[number]));
        else
            row(1, quint32(offsets[number]), 0);
    }
    object(10, streamObject("/Type /XRef /Size 11 /W [1 4 2] /Root 1 0 R", rows));
    return out + "startxref\n" + QByteArray::number(offsets[10]) + "\n%%EOF\n";
}

QByteArray longResourceNamePdf(int length)
{
    const QByteArray name = "F" + QByteArray(length - 1, 'x');
    return orvel::testing::pdfFromObjects({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Count 2 /Kids [4 0 R 5 0 R] /MediaBox [0 0 300 300] >>",
        kFont,
        "<< /Type /Page /Parent 2 0 R /Resources << /Font << /" + name + " 3 0 R >> >> /Contents 6 0 R >>",
        "<< /Type /Page /Parent 2 0 R /Resources << /Font << /" + name + " 3 0 R >> >> /Contents 7 0 R >>",
        streamObject("", "BT /" + name + " 12 Tf 20 200 Td (first page) Tj ET"),
        streamObject("", "BT /" + name + " 12 Tf 20 200 Td (second page) Tj ET"),
    });
}

QByteArray unbalancedContentPdf(const QList<QByteArray>& streams)
{
    QList<QByteArray> bodies {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Count 1 /Kids [3 0 R] >>",
        "",
        kFont,
    };
    QByteArray contents = "[";
    for (const QByteArray& stream : streams) {
        contents += " " + QByteArray::number(bodies.size() + 1) + " 0 R";
        bodies << streamObject("", stream);
    }
    bodies[2] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 4 0 R >> >>"
                " /Contents "
        + contents + " ] >>";
    return orvel::testing::pdfFromObjects(bodies);
}

namespace {

// One page whose content stream has an ASCII layer that goes bad part-way:
// MuPDF draws the text spelled out before the bad bytes (its interpreter
// reads a byte at a time), a bulk decode gives none of it.
QByteArray badAsciiLayerPdf(const QByteArray& filter, const QByteArray& data)
{
    return onePage("/Font << /F1 5 0 R >>", streamObject("/Filter " + filter, data));
}

const QByteArray kBeforeBadBytes = "BT /F1 24 Tf 72 700 Td (before the bad bytes) Tj ET\n";
const QByteArray kAfterBadBytes = "BT /F1 24 Tf 72 600 Td (after the bad bytes) Tj ET\n";

// Hex, then two bytes no hex digit (poppler reads each as a zero digit and
// goes on), then more hex.
QByteArray badHexContentPdf()
{
    return badAsciiLayerPdf("/ASCIIHexDecode", kBeforeBadBytes.toHex() + "\nXX\n" + kAfterBadBytes.toHex() + ">");
}

// ASCII85 over Flate: a byte outside ASCII85 lands after the deflated first
// line, in the deflated second one; MuPDF's Flate gives the first line and
// ends there.
QByteArray badAscii85FlateContentPdf()
{
    QByteArray text = kBeforeBadBytes;
    // Enough for the first line's codes to come out before the bad byte.
    for (int i = 0; i < 40; ++i) text += "0 0 1 rg " + QByteArray::number(72 + i) + " 72 4 4 re f\n";
    QByteArray spelled = ascii85(qCompress(text + kAfterBadBytes).mid(4));
    spelled.insert(spelled.size() * 9 / 10, "{");
    return badAsciiLayerPdf("[/ASCII85Decode /FlateDecode]", spelled);
}

// Two columns, a title and a line set on its side; nothing is damaged, but
// poppler lists the lines in another order once the page is turned.
QByteArray twoColumnsPdf()
{
    QByteArray content = "BT /F1 18 Tf 200 750 Td (A Title) Tj ET\n";
    for (int i = 0; i < 20; ++i) {
        const QByteArray y = QByteArray::number(700 - i * 14), n = QByteArray::number(i);
        content += "BT /F1 10 Tf 72 " + y + " Td (left column line " + n + ") Tj ET\n";
        content += "BT /F1 10 Tf 320 " + y + " Td (right column line " + n + ") Tj ET\n";
    }
    content += "BT /F1 10 Tf 0 1 -1 0 560 300 Tm (a note on its side) Tj ET";
    return onePage("/Font << /F1 5 0 R >>", streamObject("", content));
}

using Maker = std::function<QByteArray()>;

// Each fixture with the recipe that makes it: a test that needs one file
// makes only that one (the bombs take seconds to compress).
std::vector<std::pair<QString, Maker>> damagedPdfMakers()
{
    std::vector<std::pair<QString, Maker>> set;
    const auto add = [&](const QString& name, Maker make) { set.emplace_back(name, std::move(make)); };
    const auto good = [] { return fourPages(); };
    add("valid.pdf", good);
    add("two-columns.pdf", [] { return twoColumnsPdf(); });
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
    add("tree-cycle.pdf", [] { return orvel::testing::loopedPageTreePdf(false); });
    add("tree-cycle-deep.pdf", [] { return orvel::testing::loopedPageTreePdf(true); });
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
    // The cross-reference stream places an object in an object stream that
    // does not hold it; readers take it as null.
    add("objstm-missing-object.pdf", [] { return orvel::testing::packedObjectMissingPdf("packed"); });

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
    // A page tree that declares ten billion pages over two: the count does
    // not fit an int, and a node below the root lies as well.
    add("tree-count-ten-billion.pdf", [] {
        return orvel::testing::pdfFromObjects({
            "<< /Type /Catalog /Pages 2 0 R >>",
            "<< /Type /Pages /Count 10000000000 /Kids [5 0 R 6 0 R] >>",
            kFont,
            textContent("first"),
            page(),
            "<< /Type /Pages /Parent 2 0 R /Count 9999999999 /Kids [7 0 R] >>",
            "<< /Type /Page /Parent 6 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >>"
            " /Contents 8 0 R >>",
            textContent("second"),
        });
    });
    // One page with 9,999 annotations: links to the page itself (one of
    // them listed twice) and notes with their popups; a second page without.
    // That is as many as poppler reads: it takes a page listing more than
    // 10,000 for a malformed one and shows none of the file.
    add("annotations-9999.pdf", [] { return manyAnnotationsPdf(9999); });
    add("tiny-page.pdf", [] { return tinyPagePdf(); });
    // MuPDF reads the font as null, and its saves wrote null in its place.
    add("font-unparsable.pdf", [] { return unparsableFontPdf(); });
    // MuPDF cuts the font's name in the resources at 127 bytes but not in
    // the content, which then names a font no other reader finds.
    add("resource-name-long.pdf", [] { return longResourceNamePdf(160); });
    // MuPDF reads the resources as broken, and qpdf reads the number.
    add("number-long-in-resources.pdf", [] { return longNumberResourcesPdf(); });
    // Once the font is mended, MuPDF finds its descendant broken too.
    add("font-type0-unparsable.pdf", [] { return unparsableType0FontPdf(); });
    // An annotation that is null in an object stream: MuPDF refuses to
    // read it, qpdf and poppler read null and MuPDF draws the page.
    add("objstm-null-object.pdf", [] { return packedNullObjectPdf(); });
    // Content whose ASCII layer goes bad part-way; the text before it shows.
    add("ascii-hex-bad-part-way.pdf", [] { return badHexContentPdf(); });
    add("ascii85-flate-bad-part-way.pdf", [] { return badAscii85FlateContentPdf(); });
    // Content that leaves its state open, so that what is drawn after it
    // is drawn inside that state: a clip to the top left quarter, then a
    // save never restored (past Q that only a string, a comment, a name and
    // an inline image's data hold); a restore of a save the content never
    // made (across two content streams), then the clip; a text object never
    // ended. A stamp at the bottom right is cut away by the clip, or drawn
    // inside the text object, where drawing may not go.
    add("unbalanced-open-save.pdf", [] {
        return unbalancedContentPdf({ "0 396 306 396 re W n q BT /F1 24 Tf 72 700 Td (kept \\) Q) Tj ET % Q\n"
                                      "/Q BMC q 40 0 0 10 72 600 cm BI /W 4 /H 1 /BPC 8 /CS /G ID QQQQ EI Q EMC" });
    });
    add("unbalanced-extra-restore.pdf", [] {
        return unbalancedContentPdf({ "q 2 0 0 2 0 0 cm Q",
            "Q 0 396 306 396 re W n BT /F1 24 Tf 72 700 Td (after the restore) Tj ET" });
    });
    add("unterminated-text.pdf", [] {
        return unbalancedContentPdf({ "BT /F1 24 Tf 72 700 Td (text never ended) Tj" });
    });
    add("image-undecodable-last-page.pdf", [] { return orvel::testing::undecodableImageLastPagePdf(); });
    add("type3-nested-glyphs.pdf", [] { return orvel::testing::nestedType3Pdf(); });
    add("image-oversized.pdf", [] { return orvel::testing::oversizedImagePdf(); });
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
