#pragma once
// The one writer of hand-made PDF files in the tests and benchmarks: object
// bodies serialised with a correct cross-reference table and trailer. For
// fixtures that write PDF syntax by hand (the engine's builders make the
// rest); object streams and cross-reference streams are the syntax reader
// tests' own (pdf_syntax_fixture.h).
#include <QByteArray>
#include <QList>

#include <map>

namespace orvel::testing {

// Objects by number (the text between "obj" and "endobj"); numbers left out
// are free in the table. root names the catalog; extraTrailer goes into the
// trailer dictionary.
inline QByteArray pdfFromNumberedObjects(const std::map<int, QByteArray>& objects, int root = 1,
    const QByteArray& extraTrailer = {}, const QByteArray& header = QByteArrayLiteral("%PDF-1.7\n"))
{
    QByteArray out = header;
    std::map<int, qsizetype> offsets;
    for (const auto& [number, body] : objects) {
        offsets[number] = out.size();
        out += QByteArray::number(number) + " 0 obj\n" + body + "\nendobj\n";
    }
    const int size = objects.empty() ? 1 : objects.rbegin()->first + 1;
    const qsizetype xref = out.size();
    out += "xref\n0 " + QByteArray::number(size) + "\n0000000000 65535 f \n";
    for (int number = 1; number < size; ++number) {
        const auto it = offsets.find(number);
        out += it != offsets.end() ? QByteArray::number(it->second).rightJustified(10, '0') + " 00000 n \n"
                                   : QByteArray("0000000000 00001 f \n");
    }
    out += "trailer\n<< /Size " + QByteArray::number(size) + " /Root " + QByteArray::number(root) + " 0 R" +
        extraTrailer + " >>\nstartxref\n" + QByteArray::number(xref) + "\n%%EOF\n";
    return out;
}

// Objects numbered 1, 2, ... in order; object 1 is the catalog.
inline QByteArray pdfFromObjects(const QList<QByteArray>& bodies, const QByteArray& extraTrailer = {},
    const QByteArray& header = QByteArrayLiteral("%PDF-1.7\n"))
{
    std::map<int, QByteArray> objects;
    for (qsizetype i = 0; i < bodies.size(); ++i) {
        objects.emplace(int(i + 1), bodies[i]);
    }
    return pdfFromNumberedObjects(objects, 1, extraTrailer, header);
}

// One row of a cross-reference stream with /W [1 4 2], unpredicted: the
// type, then the offset or object stream, then the generation or index,
// each big-endian, for fixtures that write such a stream by hand.
inline void appendXrefRow(QByteArray& rows, int type, quint32 second, quint16 third)
{
    rows += char(type);
    for (int shift = 24; shift >= 0; shift -= 8) {
        rows += char((second >> shift) & 0xff);
    }
    rows += char(third >> 8);
    rows += char(third & 0xff);
}

} // namespace orvel::testing
