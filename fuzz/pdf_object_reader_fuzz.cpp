// Feeds arbitrary bytes to the link writer's PDF reader: open, walk the first
// pages, work out their geometry and fetch a few objects. Any error the
// reader raises is an answer; only crashes, hangs and leaks are findings.
#include "services/pdf_writers/pdf_object_reader.h"

#include <QBuffer>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    try {
        orvel::pdfobj::PdfObjectReader pdf = orvel::pdfobj::PdfObjectReader::open(&buffer);
        const auto walk = pdf.pages({0, 1, 2});
        for (const auto& [index, page] : walk.pages) {
            try {
                pdf.geometry(page);
            } catch (const std::exception&) {
            }
        }
        for (qint64 num = 1; num < 8; ++num) {
            try {
                pdf.deref(orvel::pdfobj::Ref{num, 0});
            } catch (const std::exception&) {
            }
        }
        pdf.size();
    } catch (const std::exception&) {
    }
    return 0;
}
