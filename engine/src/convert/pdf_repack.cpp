#include "convert/pdf_repack.h"

// qpdf 11 without its deprecated PointerHolder.
#define POINTERHOLDER_TRANSITION 4

#include <qpdf/Buffer.hh>
#include <qpdf/Pl_Flate.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFWriter.hh>

#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>

unsigned char *orvel_repack_pdf(const unsigned char *data, size_t length, const char *password, int recompress,
    size_t *out_length)
{
    *out_length = 0;
    try {
        static std::once_flag level;
        // A process-wide setting of qpdf: every save wants the best level.
        std::call_once(level, [] { Pl_Flate::setCompressionLevel(9); });
        QPDF pdf;
        pdf.setSuppressWarnings(true);
        // A file qpdf has to repair is left as MuPDF wrote it.
        pdf.setAttemptRecovery(false);
        pdf.processMemoryFile("saved document", reinterpret_cast<const char *>(data), length,
            password ? password : "");
        QPDFWriter writer(pdf);
        writer.setOutputMemory();
        writer.setObjectStreamMode(qpdf_o_generate);
        // Streams stay compressed and general filters become Flate by
        // default; naming the decode level would make qpdf drop encryption.
        writer.setRecompressFlate(recompress != 0);
        writer.setPreserveEncryption(true);
        writer.setLinearization(false);
        writer.write();
        std::shared_ptr<Buffer> out = writer.getBufferSharedPointer();
        auto *bytes = static_cast<unsigned char *>(std::malloc(out->getSize()));
        if (!bytes)
            return nullptr;
        std::memcpy(bytes, out->getBuffer(), out->getSize());
        *out_length = out->getSize();
        return bytes;
    } catch (const std::exception &) {
        return nullptr;
    }
}
