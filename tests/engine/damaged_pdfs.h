// Damaged and hostile PDFs for the engine's robustness tests and the corpus
// driver: truncated files, broken cross-reference tables and page trees,
// deep nesting, cycles, encryption without a user password, pages without
// a MediaBox, decompression bombs, self-referencing stream lengths, broken
// objects no page reaches, tables repaired late, a file without pages, a
// page tree that declares ten billion pages and a page of 32,000 annotations.
#pragma once

#include <QByteArray>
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
// One page whose only image XObject inflates to side x side grey bytes.
QByteArray imageBombPdf(int side);
// One page whose content stream inflates to megabytes of spaces.
QByteArray contentBombPdf(int megabytes);
// One page whose content stream inflates to megabytes of shown text.
QByteArray textBombPdf(int megabytes);
// One page whose content stream inflates to megabytes of one long path.
QByteArray pathBombPdf(int megabytes);
// One page with an uncompressed 1-bit image of side x side pixels.
QByteArray uncompressedBitmapPdf(int side);
// One page with a hex-encoded image whose /DecodeParms array is shorter
// than its /Filter array.
QByteArray hexImageWithShortParmsPdf(int side);
// Encrypted with an owner password only (opens without one), with the
// trailer's /Size cut below the /Encrypt object's number.
QByteArray encryptPastSizePdf();

} // namespace engine_test
