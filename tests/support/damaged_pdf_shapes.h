#pragma once
// Damaged PDFs that both the engine's tests (and the corpus they
// write) and the PDF service's tests run through the real engine.
#include "support/pdf_file.h"

#include <QByteArray>

#include <utility>

namespace orvel::testing {

// One page showing text in Helvetica: the catalog (1), the page tree (2),
// the font (3), the content (4, uncompressed, with padding empty groups
// after the text), the page (5), then extra objects from 6.
inline QByteArray onePageWithExtras(const QByteArray& text, const QByteArray& pagesExtra,
    const QList<QByteArray>& extras = {}, int padding = 0)
{
    const QByteArray content = "BT /F1 24 Tf 72 700 Td (" + text + ") Tj ET" + QByteArray("\nq Q").repeated(padding);
    QList<QByteArray> bodies {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [5 0 R] " + pagesExtra + " >>",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
        "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >>"
        " /Contents 4 0 R >>",
    };
    bodies << extras;
    return pdfFromObjects(bodies);
}

// A stream whose /Length names the stream itself (object 6), reached from
// the page tree: as its /Count (asCount) or beside a count of 1.
inline QByteArray selfLengthPdf(bool asCount, int padding = 0)
{
    return onePageWithExtras("self length", asCount ? "/Count 6 0 R" : "/Count 1 /Extra 6 0 R",
        { "<< /Length 6 0 R >>\nstream\nq Q\nendstream" }, padding);
}

// The cross-reference entries of the font and the content point at the
// catalog: opening and finding the page read only objects 1, 2 and 5, so
// MuPDF rebuilds the table when the font or the content is first read.
inline QByteArray lazilyRepairedPdf()
{
    QByteArray pdf = onePageWithExtras("lazy", "/Count 1");
    const qsizetype table = pdf.indexOf("xref\n0 ");
    const qsizetype entries = pdf.indexOf('\n', pdf.indexOf('\n', table) + 1) + 1;
    for (int number : { 3, 4 }) pdf.replace(entries + 20 * number, 10, "0000000009");
    return pdf;
}

// Two pages whose tree keeps its /Kids array in an object of its own (6):
// the readable copy of this file is a repaired one, with the array inline.
inline QByteArray indirectKidsPdf()
{
    const QByteArray content = "0.2 g 0 0 612 792 re f";
    return pdfFromObjects({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids 6 0 R /Count 2 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 5 0 R >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 5 0 R >>",
        "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream",
        "[3 0 R 4 0 R]",
    });
}

namespace damaged_shapes {

inline const QByteArray helvetica = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";

// A stream object body with its /Length.
inline QByteArray streamBody(const QByteArray& dict, const QByteArray& data)
{
    return "<< " + dict + " /Length " + QByteArray::number(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

} // namespace damaged_shapes

// Two pages; the last shows its text beside a JPEG 2000 image whose data is
// not JPEG 2000 at all. MuPDF fails that page's drawing where it loads the
// image (a broken JPEG or Flate image only warns); other readers show the
// page without the image.
inline QByteArray undecodableImageLastPagePdf()
{
    return pdfFromObjects({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Count 2 /Kids [3 0 R 4 0 R] /MediaBox [0 0 300 300] >>",
        "<< /Type /Page /Parent 2 0 R /Resources << /Font << /F1 5 0 R >> >> /Contents 6 0 R >>",
        "<< /Type /Page /Parent 2 0 R /Resources << /Font << /F1 5 0 R >> /XObject << /Im1 8 0 R >> >>"
        " /Contents 7 0 R >>",
        damaged_shapes::helvetica,
        damaged_shapes::streamBody("", "BT /F1 12 Tf 20 200 Td (first page) Tj ET"),
        damaged_shapes::streamBody("", "BT /F1 12 Tf 20 250 Td (last page) Tj ET q 100 0 0 100 20 20 cm /Im1 Do Q"),
        damaged_shapes::streamBody("/Type /XObject /Subtype /Image /Width 64 /Height 64 /ColorSpace /DeviceRGB"
                                   " /BitsPerComponent 8 /Filter /JPXDecode",
            QByteArray(256, char(0x5a))),
    });
}

// One page of text in Helvetica and in the first of five Type 3 fonts whose
// glyph shows a hundred glyphs of the next font, each as large as itself, and
// the last font's glyph a hundred of its own. MuPDF loads no Type 3 font
// while it loads another's glyphs, so the page selects the fonts deepest
// first: each then nests the next, and drawing the glyphs would take a
// hundred to the fourth times one glyph's time (other readers draw the page
// at once; MuPDF refuses the last font's glyphs inside itself).
inline QByteArray nestedType3Pdf()
{
    constexpr int fonts = 5;
    const auto fontNumber = [](int i) { return 6 + 2 * i; };
    QByteArray names;
    QByteArray select;
    for (int i = fonts - 1; i >= 0; --i) {
        names += " /T" + QByteArray::number(i) + " " + QByteArray::number(fontNumber(i)) + " 0 R";
        select += "/T" + QByteArray::number(i) + " 1 Tf ";
    }
    QList<QByteArray> bodies {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Count 1 /Kids [3 0 R] >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Resources << /Font << /F1 4 0 R" + names
            + " >> >> /Contents 5 0 R >>",
        damaged_shapes::helvetica,
        damaged_shapes::streamBody(
            "", "BT /F1 12 Tf 20 250 Td (nested glyphs) Tj ET BT " + select + "/T0 100 Tf 20 50 Td (aaa) Tj ET"),
    };
    for (int i = 0; i < fonts; ++i) {
        const QByteArray inner = QByteArray::number(fontNumber(i + 1 < fonts ? i + 1 : i));
        bodies << "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] /FontMatrix [0.001 0 0 0.001 0 0]"
                  " /FirstChar 97 /LastChar 97 /Widths [1000] /Encoding << /Type /Encoding /Differences [97 /a] >>"
                  " /CharProcs << /a " + QByteArray::number(fontNumber(i) + 1) + " 0 R >> /Resources << /Font << /N "
                + inner + " 0 R >> >> >>"
               << damaged_shapes::streamBody("",
                      "1000 0 0 0 1000 1000 d1 0 0 500 500 re f BT /N 1000 Tf (" + QByteArray(100, 'a') + ") Tj ET");
    }
    return pdfFromObjects(bodies);
}

// One page of text in Helvetica and in a Type 3 font (6) whose coloured
// glyph (d0) shows three glyphs of a second Type 3 font (8), whose glyph
// shows three of the first: MuPDF draws coloured glyphs and those inside
// them directly, and these nest without end. With glyphStart "d1" spelled
// out (shape glyphs, drawn through the glyph cache) MuPDF stops the first
// font inside itself. Without cycle the first font has no resources of its
// own and its glyph draws only a square: it takes the page's, which list
// it, and nests nothing.
inline QByteArray type3CyclePdf(bool cycle = true, const QByteArray& glyphStart = "1000 0 d0")
{
    const auto font = [](int proc, const QByteArray& resources) {
        return "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] /FontMatrix [0.001 0 0 0.001 0 0]"
               " /FirstChar 97 /LastChar 97 /Widths [1000] /Encoding << /Type /Encoding /Differences [97 /a] >>"
               " /CharProcs << /a "
            + QByteArray::number(proc) + " 0 R >>" + resources + " >>";
    };
    const QByteArray square = glyphStart + " 0 0 500 500 re f";
    const QByteArray glyph = square + " BT /N 1000 Tf (aaa) Tj ET";
    return pdfFromObjects({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Count 1 /Kids [3 0 R] >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Resources << /Font << /F1 4 0 R /T1 6 0 R >> >>"
        " /Contents 5 0 R >>",
        damaged_shapes::helvetica,
        damaged_shapes::streamBody("",
                                   "BT /F1 12 Tf 20 250 Td (glyphs in glyphs) Tj ET BT /T1 50 Tf 20 50 Td (a) Tj ET"),
        cycle ? font(7, " /Resources << /Font << /N 8 0 R >> >>") : font(7, ""),
        damaged_shapes::streamBody("", cycle ? glyph : square),
        font(9, " /Resources << /Font << /N 6 0 R >> >>"),
        damaged_shapes::streamBody("", glyph),
    });
}

// Two pages of text; the first also shows an image that declares 100,000
// by 100,000 pixels, more than MuPDF decodes.
inline QByteArray oversizedImagePdf()
{
    return pdfFromObjects({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Count 2 /Kids [3 0 R 4 0 R] /MediaBox [0 0 300 300] >>",
        "<< /Type /Page /Parent 2 0 R /Resources << /Font << /F1 5 0 R >> /XObject << /Im1 8 0 R >> >>"
        " /Contents 6 0 R >>",
        "<< /Type /Page /Parent 2 0 R /Resources << /Font << /F1 5 0 R >> >> /Contents 7 0 R >>",
        damaged_shapes::helvetica,
        damaged_shapes::streamBody("", "BT /F1 12 Tf 20 250 Td (first page) Tj ET q 200 0 0 200 20 20 cm /Im1 Do Q"),
        damaged_shapes::streamBody("", "BT /F1 12 Tf 20 250 Td (last page) Tj ET"),
        damaged_shapes::streamBody("/Type /XObject /Subtype /Image /Width 100000 /Height 100000 /ColorSpace /DeviceRGB"
                                   " /BitsPerComponent 8",
                                   QByteArray(1000, char(0x5a))),
    });
}

} // namespace orvel::testing

namespace orvel::testing {

// One page whose dictionaries sit in an object stream (8) found through a
// cross-reference stream (9), which also places the catalog's outlines (7)
// in that stream at index 4; the stream holds four objects and no 7, so 7
// reads as null (as MuPDF and qpdf read it) but a write that loads every
// packed object stops at it. The content (4) is padded with empty groups
// so that a compression has something to gain.
inline QByteArray packedObjectMissingPdf(const QByteArray& text, int padding = 400)
{
    const QByteArray content = "BT /F1 24 Tf 72 700 Td (" + text + ") Tj ET" + QByteArray("\nq Q").repeated(padding);
    const QList<std::pair<int, QByteArray>> packed {
        { 1, "<< /Type /Catalog /Pages 2 0 R /Outlines 7 0 R >>" },
        { 2, "<< /Type /Pages /Count 1 /Kids [6 0 R] >>" },
        { 3, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>" },
        { 6, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >>"
             " /Contents 4 0 R >>" },
    };
    QByteArray head, bodies;
    for (const auto& [number, body] : packed) {
        head += QByteArray::number(number) + " " + QByteArray::number(bodies.size()) + " ";
        bodies += body + "\n";
    }
    QByteArray out = "%PDF-1.7\n";
    std::map<int, qsizetype> offsets;
    const auto object = [&](int number, const QByteArray& dict, const QByteArray& data) {
        offsets[number] = out.size();
        out += QByteArray::number(number) + " 0 obj\n<< " + dict + " /Length " + QByteArray::number(data.size())
            + " >>\nstream\n" + data + "\nendstream\nendobj\n";
    };
    object(4, "", content);
    object(8, "/Type /ObjStm /N 4 /First " + QByteArray::number(head.size()), head + bodies);
    QByteArray rows;
    const auto row = [&](int type, quint32 second, quint16 third) { appendXrefRow(rows, type, second, third); };
    offsets[9] = out.size();
    const int index[] = { -1, 0, 1, 2, -1, -1, 3, 4, -1, -1 };
    for (int number = 0; number < 10; ++number) {
        if (number == 0 || number == 5) row(0, 0, number == 0 ? 0xffff : 1);
        else if (index[number] >= 0) row(2, 8, quint16(index[number]));
        else row(1, quint32(offsets[number]), 0);
    }
    object(9, "/Type /XRef /Size 10 /W [1 4 2] /Root 1 0 R", rows);
    return out + "startxref\n" + QByteArray::number(offsets[9]) + "\n%%EOF\n";
}

} // namespace orvel::testing

namespace orvel::testing {

// Page trees with a loop, which MuPDF's lookup of a page past the loop
// fails on. Shallow: the root (2) lists page 6 and node 7, which lists the
// root and page 6 again, so other readers show page 6 twice ("tree"). Deep:
// the root lists page 6 and node 7, which lists page 8 and node 9, which
// lists its parent 7 and page 11, so they show "tree", "deeper", "deepest".
inline QByteArray loopedPageTreePdf(bool deep)
{
    const auto page = [](int parent, int content) {
        return "<< /Type /Page /Parent " + QByteArray::number(parent)
            + " 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >> /Contents "
            + QByteArray::number(content) + " 0 R >>";
    };
    const auto text = [](const QByteArray& words) {
        const QByteArray content = "BT /F1 24 Tf 72 700 Td (" + words + ") Tj ET 0 0 1 rg 72 72 200 100 re f";
        return "<<  /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream";
    };
    QList<QByteArray> bodies {
        "<< /Type /Catalog /Pages 2 0 R >>",
        deep ? "<< /Type /Pages /Count 3 /Kids [6 0 R 7 0 R] >>" : "<< /Type /Pages /Count 2 /Kids [6 0 R 7 0 R] >>",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
        text("tree"),
        "<< /Title (Info) >>",
        page(2, 4),
    };
    if (!deep) {
        bodies << "<< /Type /Pages /Parent 2 0 R /Count 1 /Kids [2 0 R 6 0 R] >>";
    } else {
        bodies << "<< /Type /Pages /Parent 2 0 R /Count 2 /Kids [8 0 R 9 0 R] >>" << page(7, 10)
               << "<< /Type /Pages /Parent 7 0 R /Count 1 /Kids [7 0 R 11 0 R] >>" << text("deeper") << page(9, 12)
               << text("deepest");
    }
    return pdfFromObjects(bodies, " /Info 5 0 R");
}

} // namespace orvel::testing
