#include "convert/pdf_repack.h"

// qpdf 11 without its deprecated PointerHolder.
#define POINTERHOLDER_TRANSITION 4

#include <qpdf/Pl_Flate.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFWriter.hh>

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

int orvel_repack_pdf(const char *input, FILE *output, const char *password, int recompress)
{
    try {
        static std::once_flag level;
        // A process-wide setting of qpdf: every save wants the best level.
        std::call_once(level, [] { Pl_Flate::setCompressionLevel(9); });
        QPDF pdf;
        pdf.setSuppressWarnings(true);
        // A file qpdf has to repair is left as MuPDF wrote it.
        pdf.setAttemptRecovery(false);
        pdf.processFile(input, password ? password : "");
        QPDFWriter writer(pdf);
        writer.setOutputFile("saved document", output, false);
        writer.setObjectStreamMode(qpdf_o_generate);
        // Streams stay compressed and general filters become Flate by
        // default; naming the decode level would make qpdf drop encryption.
        writer.setRecompressFlate(recompress != 0);
        writer.setPreserveEncryption(true);
        writer.setLinearization(false);
        writer.write();
        return fflush(output) == 0 && !ferror(output);
    } catch (const std::exception &) {
        return 0;
    }
}

namespace {

// The raw data of each marked stream, read from the spill file a block at a
// time when the writer asks for it.
class SpilledStreams : public QPDFObjectHandle::StreamDataProvider {
public:
    explicit SpilledStreams(FILE *file)
        : _file(file)
    {
    }
    void add(QPDFObjGen og, long long offset, long long length) { _parts[og] = {offset, length}; }
    void provideStreamData(QPDFObjGen const &og, Pipeline *pipeline) override
    {
        const auto [offset, length] = _parts.at(og);
        if (fseeko(_file, offset, SEEK_SET) != 0)
            throw std::runtime_error("the spill file cannot be read");
        std::vector<unsigned char> block(1 << 20);
        long long left = length;
        while (left > 0) {
            const size_t want = size_t(std::min<long long>(left, (long long)block.size()));
            if (std::fread(block.data(), 1, want, _file) != want)
                throw std::runtime_error("the spill file ends early");
            pipeline->write(block.data(), want);
            left -= (long long)want;
        }
        pipeline->finish();
    }

private:
    FILE *_file;
    std::map<QPDFObjGen, std::pair<long long, long long>> _parts;
};

} // namespace

int orvel_fill_spilled_pdf(const char *input, const char *spill, FILE *output, const char *password)
{
    FILE *file = std::fopen(spill, "rb");
    if (!file)
        return -1;
    int filled = 0;
    try {
        QPDF pdf;
        pdf.setSuppressWarnings(true);
        pdf.setAttemptRecovery(false);
        pdf.processFile(input, password ? password : "");
        auto streams = std::make_shared<SpilledStreams>(file);
        for (QPDFObjectHandle object : pdf.getAllObjects()) {
            if (!object.isStream())
                continue;
            QPDFObjectHandle dict = object.getDict();
            if (!dict.hasKey("/OrvelSpill"))
                continue;
            QPDFObjectHandle mark = dict.getKey("/OrvelSpill");
            if (!mark.isArray() || mark.getArrayNItems() != 4 || !mark.getArrayItem(0).isInteger()
                || !mark.getArrayItem(1).isInteger())
                throw std::runtime_error("a stream's mark is damaged");
            streams->add(object.getObjGen(), mark.getArrayItem(0).getIntValue(), mark.getArrayItem(1).getIntValue());
            QPDFObjectHandle filter = mark.getArrayItem(2);
            QPDFObjectHandle parms = mark.getArrayItem(3);
            dict.removeKey("/OrvelSpill");
            object.replaceStreamData(streams, filter, parms);
            ++filled;
        }
        QPDFWriter writer(pdf);
        writer.setOutputFile("saved document", output, false);
        // Everything else stays as MuPDF wrote it, the filled data included.
        writer.setCompressStreams(false);
        if (!pdf.isEncrypted())
            writer.setDecodeLevel(qpdf_dl_none);
        writer.setPreserveEncryption(true);
        writer.setObjectStreamMode(qpdf_o_preserve);
        writer.setLinearization(false);
        writer.write();
        std::fclose(file);
        return std::fflush(output) == 0 && !std::ferror(output) ? filled : -1;
    } catch (const std::exception &) {
        std::fclose(file);
        return -1;
    }
}
