#pragma once
// Damaged one-page PDFs that both the engine's tests (and the corpus they
// write) and the PDF service's tests run through the real engine.
#include "support/pdf_file.h"

#include <QByteArray>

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

} // namespace orvel::testing
