#pragma once
// Serialises numbered object bodies (1, 2, ...) into a PDF file with a
// correct cross-reference table; object 1 is the catalog. For fixtures that
// write PDF syntax by hand.
#include <QByteArray>
#include <QList>

namespace orvel::testing {

inline QByteArray pdfFromObjects(const QList<QByteArray>& bodies, const QByteArray& extraTrailer = {},
    const QByteArray& header = QByteArrayLiteral("%PDF-1.7\n"))
{
    QByteArray out = header;
    QList<qsizetype> offsets;
    for (qsizetype i = 0; i < bodies.size(); ++i) {
        offsets << out.size();
        out += QByteArray::number(i + 1) + " 0 obj\n" + bodies[i] + "\nendobj\n";
    }
    const qsizetype xref = out.size();
    const QByteArray size = QByteArray::number(bodies.size() + 1);
    out += "xref\n0 " + size + "\n0000000000 65535 f \n";
    for (qsizetype offset : offsets) {
        out += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    }
    out += "trailer\n<< /Size " + size + " /Root 1 0 R" + extraTrailer + " >>\nstartxref\n" + QByteArray::number(xref) +
        "\n%%EOF\n";
    return out;
}

} // namespace orvel::testing
