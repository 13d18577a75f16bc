#pragma once
// A PDF of a given size written straight to a file, for the memory tests and
// benchmarks of page operations on very large documents: pages that each
// show their number as text and one photo-sized image of noise (raw RGB, so
// nothing compresses it and every byte has to be copied). Written a page at
// a time; the file is never held in memory.
#include <QByteArray>
#include <QFile>
#include <QString>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace orvel::testing {

struct LargePdf {
    qint64 bytes = 0;
    int pages = 0;
    // Where each page's image data starts in the file, and its length.
    std::vector<qint64> imageOffsets;
    qint64 imageBytes = 0;
};

// How the objects are found: a cross-reference table, or (as most PDFs
// written today) the dictionaries packed into an object stream with a
// cross-reference stream, which makes a save pack its output too.
enum class LargePdfXref { Table, ObjectStreams };

// About totalBytes of PDF with pages of imageBytes of image each; empty
// (pages 0) when the file cannot be written.
inline LargePdf writeLargePdf(const QString& path, qint64 totalBytes, qint64 imageBytes = 2 << 20,
                              LargePdfXref xref = LargePdfXref::Table)
{
    const bool packed = xref == LargePdfXref::ObjectStreams;
    const int side = int(std::max<qint64>(16, qint64(std::sqrt(double(imageBytes) / 3))));
    const qint64 pixelBytes = qint64(side) * side * 3;
    const int pages = int(std::max<qint64>(1, totalBytes / pixelBytes));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        return {};
    }
    // Objects 1 to size - 1; with object streams, size is the object stream
    // and size + 1 the cross-reference stream.
    const int size = 4 + 3 * pages;
    std::vector<qint64> offsets(size_t(size) + 2, 0);
    std::vector<int> packedIndex(size_t(size) + 2, -1);
    QByteArray packedHeader, packedBody;
    int packedCount = 0;
    std::vector<qint64> imageOffsets;
    qint64 at = 0;
    const auto put = [&](const QByteArray& text) {
        file.write(text);
        at += text.size();
    };
    const auto object = [&](int number, const QByteArray& body) {
        offsets[size_t(number)] = at;
        put(QByteArray::number(number) + " 0 obj\n" + body + "\nendobj\n");
    };
    // A dictionary goes into the object stream when there is one.
    const auto dictionary = [&](int number, const QByteArray& body) {
        if (!packed) {
            object(number, body);
            return;
        }
        packedHeader += QByteArray::number(number) + " " + QByteArray::number(packedBody.size()) + " ";
        packedBody += body + "\n";
        packedIndex[size_t(number)] = packedCount++;
    };
    put("%PDF-1.7\n%\xe2\xe3\xcf\xd3\n");
    dictionary(1, "<< /Type /Catalog /Pages 2 0 R >>");
    QByteArray kids;
    for (int i = 0; i < pages; ++i) {
        kids += QByteArray::number(4 + 3 * i) + " 0 R ";
    }
    dictionary(2, "<< /Type /Pages /Count " + QByteArray::number(pages) + " /Kids [" + kids + "] >>");
    dictionary(3, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    std::vector<uint64_t> noise(size_t((pixelBytes + 7) / 8));
    uint64_t state = 0x9e3779b97f4a7c15ull;
    for (int i = 0; i < pages; ++i) {
        const int page = 4 + 3 * i;
        dictionary(page, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> "
                     "/XObject << /Im1 " + QByteArray::number(page + 2) + " 0 R >> >> /Contents " +
                         QByteArray::number(page + 1) + " 0 R >>");
        const QByteArray content = "q 500 0 0 500 56 200 cm /Im1 Do Q BT /F1 36 Tf 72 100 Td (Page " +
                                   QByteArray::number(i + 1) + ") Tj ET";
        object(page + 1, "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content +
                             "\nendstream");
        for (uint64_t& word : noise) {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            word = state;
        }
        offsets[size_t(page + 2)] = at;
        imageOffsets.push_back(0);
        put(QByteArray::number(page + 2) + " 0 obj\n<< /Type /XObject /Subtype /Image /Width " +
            QByteArray::number(side) + " /Height " + QByteArray::number(side) +
            " /ColorSpace /DeviceRGB /BitsPerComponent 8 /Length " + QByteArray::number(pixelBytes) +
            " >>\nstream\n");
        imageOffsets.back() = at;
        file.write(reinterpret_cast<const char*>(noise.data()), pixelBytes);
        at += pixelBytes;
        put("\nendstream\nendobj\n");
    }
    if (packed) {
        const QByteArray data = packedHeader + packedBody;
        object(size, "<< /Type /ObjStm /N " + QByteArray::number(packedCount) + " /First " +
                         QByteArray::number(packedHeader.size()) + " /Length " + QByteArray::number(data.size()) +
                         " >>\nstream\n" + data + "\nendstream");
        const qint64 xref = at;
        offsets[size_t(size) + 1] = xref;
        // Rows of /W [1 8 2]: type, offset or object stream, generation or index.
        QByteArray rows;
        const auto row = [&](int type, quint64 second, quint16 third) {
            rows += char(type);
            for (int shift = 56; shift >= 0; shift -= 8) {
                rows += char((second >> shift) & 0xff);
            }
            rows += char(third >> 8);
            rows += char(third & 0xff);
        };
        row(0, 0, 0xffff);
        for (int number = 1; number < size + 2; ++number) {
            const int index = packedIndex[size_t(number)];
            if (index >= 0) {
                row(2, quint64(size), quint16(index));
            } else {
                row(1, quint64(offsets[size_t(number)]), 0);
            }
        }
        object(size + 1, "<< /Type /XRef /Size " + QByteArray::number(size + 2) + " /W [1 8 2] /Root 1 0 R /Length " +
                             QByteArray::number(rows.size()) + " >>\nstream\n" + rows + "\nendstream");
        put("startxref\n" + QByteArray::number(xref) + "\n%%EOF\n");
    } else {
        const qint64 xref = at;
        QByteArray table = "xref\n0 " + QByteArray::number(size) + "\n0000000000 65535 f \n";
        for (int number = 1; number < size; ++number) {
            table += QByteArray::number(offsets[size_t(number)]).rightJustified(10, '0') + " 00000 n \n";
        }
        put(table);
        put("trailer\n<< /Size " + QByteArray::number(size) + " /Root 1 0 R >>\nstartxref\n" +
            QByteArray::number(xref) + "\n%%EOF\n");
    }
    if (!file.flush() || file.error() != QFileDevice::NoError) {
        return {};
    }
    return {at, pages, imageOffsets, pixelBytes};
}

} // namespace orvel::testing

namespace orvel::testing {

// Whether the file holds needle anywhere, read a block at a time.
inline bool fileContains(const QString& path, const QByteArray& needle)
{
    QFile file(path);
    if (needle.isEmpty() || !file.open(QIODevice::ReadOnly)) {
        return false;
    }
    QByteArray carry;
    while (!file.atEnd()) {
        const QByteArray block = carry + file.read(8 << 20);
        if (block.contains(needle)) {
            return true;
        }
        carry = block.right(needle.size() - 1);
    }
    return false;
}

// length bytes of the file from offset.
inline QByteArray fileBytes(const QString& path, qint64 offset, qint64 length)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || !file.seek(offset)) {
        return {};
    }
    return file.read(length);
}

} // namespace orvel::testing
