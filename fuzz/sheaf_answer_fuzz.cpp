// libFuzzer target: the bridge's answer decoder, the frame splitter of
// streamed answers, and the readers that turn an answer map into values.
#include "bridge/protocol/value_codec.h"
#include "bridge/protocol/wire_codec.h"

#include <cstddef>
#include <cstdint>
#include <exception>

namespace {

// Each read gets its own try, so a reader that refuses the map does not keep the later ones from
// seeing it; anything not derived from std::exception still escapes and counts as a finding.
template <typename Read>
void tryRead(Read read)
{
    try {
        read();
    } catch (const std::exception&) {
    }
}

// The map goes to the readers whatever kind of answer it holds, so they can also meet maps that
// lack their keys or hold other types.
void readValues(const sheaf::WireMap& map)
{
    tryRead([&] { sheaf::decodePageList(map); });
    tryRead([&] { sheaf::decodePermissionsFromMap(map); });
    tryRead([&] { sheaf::decodeEncryptionAlgorithmFromMap(map); });
    tryRead([&] { sheaf::decodeRenderedPage(map); });
    tryRead([&] { sheaf::decodePdfImage(map); });
    tryRead([&] { sheaf::decodeCropBox(map); });
    tryRead([&] { sheaf::decodeMediaBox(map); });
    tryRead([&] { sheaf::decodeExtractResult(map); });
    tryRead([&] { sheaf::decodeSearchResults(map); });
    tryRead([&] { sheaf::decodeFormFields(map); });
    tryRead([&] { sheaf::decodeImageReport(map); });
    tryRead([&] { sheaf::decodeConversionWarnings(map.find(QStringLiteral("warnings"))); });
    tryRead([&] { sheaf::decodeEditorMetadata(map); });
    tryRead([&] { sheaf::decodeEditorOpen(map); });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    try {
        readValues(sheaf::decodeResponse(bytes));
    } catch (const std::exception&) {
    }
    // The same bytes as a stream of frames, in two pieces.
    sheaf::FrameSplitter splitter;
    // Declared outside the try: when the second push throws, the frames of the first are still
    // decoded below.
    QList<QByteArray> frames;
    try {
        // Seven bytes go in as three and then four, through the same splitter, so a frame can lie
        // across the cut.
        frames = splitter.push(bytes.left(bytes.size() / 2));
        frames += splitter.push(bytes.mid(bytes.size() / 2));
    } catch (const std::exception&) {
    }
    for (const QByteArray& frame : frames) {
        try {
            readValues(sheaf::decodeResponse(frame));
        } catch (const std::exception&) {
        }
    }
    return 0;
}
