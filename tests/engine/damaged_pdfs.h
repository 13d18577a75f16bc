// Damaged and hostile PDFs for the engine's robustness tests and the corpus
// driver: broken files, trees, tables, objects and streams, bombs, odd
// encryption and content other readers read apart from MuPDF. Each file's
// recipe in damagedPdfMakers() says what it holds.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <vector>

namespace engine_test {

struct DamagedPdf {
    QString name; // a file name, "<kind>.pdf"
    QByteArray bytes;
};

// The whole set, in a fixed order.
std::vector<DamagedPdf> damagedPdfs();
// One file of the set by its name, made alone; throws for an unknown name.
QByteArray damagedPdf(const QString& name);

// Single fixtures the tests use by themselves.
// A catalogue that reaches a chain of depth nested objects.
QByteArray deeplyNestedPdf(int depth);
// One page whose only image XObject inflates to side x side grey bytes,
// its Flate data spelled out in ASCII85 with inAscii85.
QByteArray imageBombPdf(int side, bool inAscii85 = false);
// One page whose content stream inflates to megabytes of spaces.
QByteArray contentBombPdf(int megabytes);
// A page of spaces deflated twice: megabytes of the outer stream, about a
// thousand times as many of spaces.
QByteArray nestedContentBombPdf(int megabytes);
// One page whose content stream inflates to megabytes of shown text.
QByteArray textBombPdf(int megabytes);
// One page whose content stream inflates to megabytes of one long path.
QByteArray pathBombPdf(int megabytes);
// One page with an uncompressed 1-bit image of side x side pixels.
QByteArray uncompressedBitmapPdf(int side);
// One page with a hex-encoded image whose /DecodeParms array is shorter
// than its /Filter array.
QByteArray hexImageWithShortParmsPdf(int side);
// Two pages of text in a font object MuPDF cannot parse but other readers can.
QByteArray unparsableFontPdf();
// Two pages of text whose resources begin with a real too long for
// MuPDF's lexer.
QByteArray longNumberResourcesPdf();
// Two pages of text in a Type 0 font that MuPDF cannot parse, nor its
// descendant.
QByteArray unparsableType0FontPdf();
// Two pages packed into an object stream through a cross-reference stream;
// the first page's annotation is an object the stream holds as null.
QByteArray packedNullObjectPdf();
// Two pages of text in a font whose resource name is length bytes long.
QByteArray longResourceNamePdf(int length);
// data spelled out in ASCII85, with its end marker.
QByteArray ascii85(const QByteArray& data);
// One 612 x 792 page in Helvetica (/F1) whose /Contents is an array of
// these streams.
QByteArray unbalancedContentPdf(const QList<QByteArray>& streams);
// Two pages, the first listing count annotations: links to itself (one of
// them twice) and notes with their popups.
QByteArray manyAnnotationsPdf(int count);
// Encrypted with an owner password only (opens without one), with the
// trailer's /Size cut below the /Encrypt object's number.
QByteArray encryptPastSizePdf();

} // namespace engine_test
