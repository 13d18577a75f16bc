/*
 * Calls the codec libraries directly (OpenEXR, stb, libexif, libwebp, giflib, TurboJPEG) and turns
 * their results into Qt types. The helpers in the unnamed namespace serve the orvel_ functions,
 * which have C linkage and so keep unmangled names. Decoders go from bytes in memory to a 32-bit
 * QImage; encoders take a WorkingImage, bring its frames to the library's pixel layout and collect
 * the output in a QByteArray. No state outlives a call. A codec that fails usually gives an empty,
 * null or nullopt result, and library objects are released by hand or by a unique_ptr on the way
 * out.
 */
#include "services/image/image_codec_calls.h"

#include "services/image/neu_quant.h"

#include <QColorSpace>

#include <ImfArray.h>
#include <ImfHeader.h>
#include <ImfIO.h>
#include <ImfRgbaFile.h>
#include <gif_lib.h>
#include <libexif/exif-data.h>
#include <stb_image.h>
#include <stb_image_write.h>
#include <turbojpeg.h>
#include <webp/encode.h>
#include <webp/mux.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace orvel {

namespace {

// OpenEXR reads through a stream; this one reads from memory and fails with
// the library's own exception type past the end.
class MemoryStream : public Imf::IStream {
public:
    // Keeps a reference and no copy, so the byte array must outlive the stream and the OpenEXR
    // file that reads from it.
    explicit MemoryStream(const QByteArray& bytes) : Imf::IStream("memory"), _bytes(bytes) {}
    bool read(char c[], int n) override
    {
        // The sign is tested first because the cast to uint64_t would turn -1 into a huge count. A
        // request that runs past the end copies nothing and leaves the position where it was.
        if (n < 0 || _pos + uint64_t(n) > uint64_t(_bytes.size())) {
            throw Iex::InputExc("Unexpected end of data.");
        }
        std::memcpy(c, _bytes.constData() + _pos, size_t(n));
        _pos += uint64_t(n);
        // False means that this read took the last byte; it is not an error, which is reported by
        // the exception above.
        return _pos < uint64_t(_bytes.size());
    }
    uint64_t tellg() override { return _pos; }
    void seekg(uint64_t pos) override { _pos = pos; }

private:
    const QByteArray& _bytes;
    uint64_t _pos = 0;
};

// Applies the sRGB transfer curve to one linear sample: a straight line near black, a power curve
// above it. For example 0.5 gives about 0.7354 on the curve, times 255 is 187.5, stored as 188.
quint8 linearToSrgbByte(float v)
{
    // Written as a negated comparison so that NaN, for which every comparison is false, ends up as
    // 0 together with zero and the negative values.
    if (!(v > 0.0f)) {
        return 0;
    }
    // HDR samples above 1 are cut to white here; there is no tone mapping.
    if (v >= 1.0f) {
        return 255;
    }
    const float s = v <= 0.0031308f ? v * 12.92f : 1.055f * std::pow(v, 1.0f / 2.4f) - 0.055f;
    return quint8(std::lround(std::clamp(s, 0.0f, 1.0f) * 255.0f));
}

// Gives a libexif object the caller must release with exif_data_unref, or null for an empty
// payload or a failed allocation. A payload that cannot be parsed still gives an object, with no
// entries in it, so callers go by the entry counts.
ExifData* loadExif(const QByteArray& exif)
{
    if (exif.isEmpty()) {
        return nullptr;
    }
    ExifData* data = exif_data_new();
    if (!data) {
        return nullptr;
    }
    // Read what is there; libexif would otherwise add the tags the standard
    // makes mandatory and count them as the file's own.
    exif_data_unset_option(data, EXIF_DATA_OPTION_FOLLOW_SPECIFICATION);
    // Tags libexif has no name for are kept too, so that they are counted by orvel_exif_facts and
    // survive the rewrite in orvel_exif_without_orientation.
    exif_data_unset_option(data, EXIF_DATA_OPTION_IGNORE_UNKNOWN_TAGS);
    exif_data_load_data(data, reinterpret_cast<const unsigned char*>(exif.constData()), unsigned(exif.size()));
    return data;
}

// One frame into a WebP picture in ARGB, the layout both encoders take.
bool importWebpPicture(const QImage& frame, bool alpha, WebPPicture* picture)
{
    // The conversion fixes the byte layout the import calls below rely on, whatever format the
    // frame came in. The import copies the pixels into memory the picture owns, so src may go when
    // this returns.
    const QImage src = frame.convertToFormat(alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    picture->use_argb = 1;
    picture->width = src.width();
    picture->height = src.height();
    // ARGB32 lies in memory as B, G, R, A on little-endian machines.
    return alpha ? WebPPictureImportBGRA(picture, src.constBits(), int(src.bytesPerLine())) != 0
                 : WebPPictureImportBGRX(picture, src.constBits(), int(src.bytesPerLine())) != 0;
}

// An opaque picture for the lossy encoder: the encoder reads the frame's own
// pixels (RGB32 is the ARGB it takes) and converts them to the YUV planes it
// codes, so no whole ARGB copy is made. It writes into ARGB pixels only where
// they are transparent, and these are all opaque. src keeps the pixels alive.
// False when a pixel's alpha byte is not 255 (RGB32 written around Qt),
// which the import sets as an opaque picture needs.
bool viewWebpPicture(const QImage& src, WebPPicture* picture)
{
    for (int y = 0; y < src.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(src.constScanLine(y));
        for (int x = 0; x < src.width(); ++x) {
            if (qAlpha(line[x]) != 255) {
                return false;
            }
        }
    }
    // Set only after the whole scan has passed: on false the picture is still as WebPPictureInit
    // left it, and the caller can go on to import into it.
    picture->use_argb = 1;
    picture->width = src.width();
    picture->height = src.height();
    // Not owned by the picture: WebPPictureFree leaves it alone.
    picture->argb = reinterpret_cast<uint32_t*>(const_cast<uchar*>(src.constBits()));
    // libwebp counts this stride in pixels, not bytes: a line of 4000 bytes is a stride of 1000.
    picture->argb_stride = int(src.bytesPerLine() / 4);
    return true;
}

// Encodes one frame to a complete WebP file in memory, empty on failure. Lossy opaque frames are
// viewed in place; frames with alpha and lossless ones are imported as a copy.
QByteArray encodeWebpStill(const QImage& frame, bool alpha, const WebPConfig& config)
{
    WebPPicture picture;
    if (!WebPPictureInit(&picture)) {
        return {};
    }
    // Must stay alive until WebPEncode has returned, because the picture may point straight into
    // its pixels. It is left null where the view does not apply, which sends the next line to the
    // import.
    const QImage opaque = !alpha && !config.lossless ? frame.convertToFormat(QImage::Format_RGB32) : QImage();
    // The import runs when there is no opaque image or when the view refused it; only a failed
    // import ends the call.
    if (!(!opaque.isNull() && viewWebpPicture(opaque, &picture)) && !importWebpPicture(frame, alpha, &picture)) {
        WebPPictureFree(&picture);
        return {};
    }
    WebPMemoryWriter writer;
    WebPMemoryWriterInit(&writer);
    picture.writer = WebPMemoryWrite;
    picture.custom_ptr = &writer;
    const bool ok = WebPEncode(&config, &picture) != 0;
    WebPPictureFree(&picture);
    // The bytes are copied out before WebPMemoryWriterClear frees the writer's buffer, which has
    // to happen after a failed encode as well, since part of the output may already be in it.
    QByteArray out = ok ? QByteArray(reinterpret_cast<const char*>(writer.mem), qsizetype(writer.size)) : QByteArray();
    WebPMemoryWriterClear(&writer);
    return out;
}

// Every frame at its delay (100 ms where none is known), looping forever as
// GIF output does; a frame of another size is scaled to the canvas.
QByteArray encodeWebpAnimation(const WorkingImage& image, const WebPConfig& config, void (*checkCancelled)())
{
    WebPAnimEncoderOptions options;
    if (!WebPAnimEncoderOptionsInit(&options)) {
        return {};
    }
    options.anim_params.loop_count = 0;
    // Owned by a unique_ptr so that every early return below, and an exception from
    // checkCancelled, still deletes the encoder.
    const std::unique_ptr<WebPAnimEncoder, void (*)(WebPAnimEncoder*)> encoder(
        WebPAnimEncoderNew(image.width(), image.height(), &options), &WebPAnimEncoderDelete);
    if (!encoder) {
        return {};
    }
    QList<QImage> frames{image.image};
    frames.append(image.moreFrames);
    int timestamp = 0;
    for (qsizetype f = 0; f < frames.size(); ++f) {
        // Called before the frame's picture exists, so leaving the loop here by an exception
        // strands no picture memory.
        checkCancelled();
        // QImage::scaled ignores the aspect ratio by default, so the frame fills the canvas
        // exactly; the encoder takes only frames of the canvas size.
        const QImage& frame = frames[f].size() == image.image.size() ? frames[f] : frames[f].scaled(image.image.size());
        WebPPicture picture;
        if (!WebPPictureInit(&picture)) {
            return {};
        }
        const bool added = importWebpPicture(frame, image.hasAlpha(), &picture)
            && WebPAnimEncoderAdd(encoder.get(), &picture, timestamp, &config) != 0;
        WebPPictureFree(&picture);
        if (!added) {
            return {};
        }
        // The encoder wants start times, not durations, so the delays are summed. Delays of 50, 0
        // and 80 ms start the frames at 0, 50 and 150 and end the animation at 230, the 0 counting
        // as 100.
        const int delay = f < image.frameDelays.size() ? image.frameDelays[f] : 100;
        timestamp += delay > 0 ? delay : 100;
    }
    WebPData data;
    WebPDataInit(&data);
    QByteArray out;
    // The call with a null frame marks the end and gives the last frame its duration; it has to
    // come after all frames and before the assembly.
    if (WebPAnimEncoderAdd(encoder.get(), nullptr, timestamp, nullptr)
        && WebPAnimEncoderAssemble(encoder.get(), &data)) {
        out = QByteArray(reinterpret_cast<const char*>(data.bytes), qsizetype(data.size));
    }
    WebPDataClear(&data);
    return out;
}

// Output callback for giflib: UserData is the QByteArray given to EGifOpen. Returning the full
// length tells giflib that everything was written.
int gifWrite(GifFileType* gif, const GifByteType* data, int length)
{
    static_cast<QByteArray*>(gif->UserData)->append(reinterpret_cast<const char*>(data), length);
    return length;
}

// Floyd-Steinberg error diffusion of one frame onto the palette.
std::vector<GifByteType> ditherFrame(const QImage& frame, NeuQuant& quant, int transparentIndex)
{
    const int width = frame.width();
    const int height = frame.height();
    std::vector<GifByteType> indices(size_t(width) * size_t(height));
    // Three floats per pixel with one spare column on each side: pixel x keeps its error at x + 1,
    // so the left neighbour of the first pixel and the right neighbour of the last fall into the
    // spare columns and need no test.
    std::vector<float> errCur(size_t(width + 2) * 3, 0.0f);
    std::vector<float> errNext(size_t(width + 2) * 3, 0.0f);
    for (int y = 0; y < height; ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(frame.constScanLine(y));
        std::fill(errNext.begin(), errNext.end(), 0.0f);
        for (int x = 0; x < width; ++x) {
            const QRgb px = line[x];
            // A transparent pixel takes the reserved index and passes no error on, so colours do
            // not bleed across a hole. An index of -1 turns this off, and alpha is then ignored.
            if (transparentIndex >= 0 && qAlpha(px) < 128) {
                indices[size_t(y) * size_t(width) + size_t(x)] = GifByteType(transparentIndex);
                continue;
            }
            float* e = &errCur[size_t(x + 1) * 3];
            const int r = std::clamp(int(std::lround(qRed(px) + e[0])), 0, 255);
            const int g = std::clamp(int(std::lround(qGreen(px) + e[1])), 0, 255);
            const int b = std::clamp(int(std::lround(qBlue(px) + e[2])), 0, 255);
            const int index = quant.lookup(r, g, b);
            indices[size_t(y) * size_t(width) + size_t(x)] = GifByteType(index);
            const auto colour = quant.colour(index);
            // The error is measured from the clamped colour, which keeps it from building up
            // without limit where the palette cannot reach the wanted value.
            const float dr = float(r - colour[0]);
            const float dg = float(g - colour[1]);
            const float db = float(b - colour[2]);
            const float d[3] = {dr, dg, db};
            for (int c = 0; c < 3; ++c) {
                // A wanted red of 100 matched by a palette red of 92 leaves 8: 3.5 goes to the
                // right, 1.5 below left, 2.5 below and 0.5 below right, together the whole 8.
                errCur[size_t(x + 2) * 3 + size_t(c)] += d[c] * 7.0f / 16.0f;
                errNext[size_t(x) * 3 + size_t(c)] += d[c] * 3.0f / 16.0f;
                errNext[size_t(x + 1) * 3 + size_t(c)] += d[c] * 5.0f / 16.0f;
                errNext[size_t(x + 2) * 3 + size_t(c)] += d[c] * 1.0f / 16.0f;
            }
        }
        // The errors gathered for the row below become the current ones; the other buffer holds
        // used values and is zeroed at the top of the loop.
        std::swap(errCur, errNext);
    }
    return indices;
}

} // namespace

extern "C" {

// Opens the file for its header and reads no pixels. Anything thrown on the way, by the stream or
// by OpenEXR, becomes nullopt.
std::optional<QSize> orvel_exr_size(const QByteArray& bytes)
{
    try {
        MemoryStream stream(bytes);
        Imf::RgbaInputFile file(stream, 1);
        const Imath::Box2i window = file.dataWindow();
        // The data window includes both corners, hence the + 1: from 10 to 109 is 100 pixels.
        return QSize(window.max.x - window.min.x + 1, window.max.y - window.min.y + 1);
    } catch (...) {
        return std::nullopt;
    }
}

QImage orvel_exr_decode(const QByteArray& bytes)
{
    try {
        MemoryStream stream(bytes);
        Imf::RgbaInputFile file(stream, 1);
        const Imath::Box2i window = file.dataWindow();
        const int width = window.max.x - window.min.x + 1;
        const int height = window.max.y - window.min.y + 1;
        // Checked before the pixel array is allocated. The product is taken in 64 bits, as two int
        // sides can overflow an int.
        if (width < 1 || height < 1 || qint64(width) * height > 40'000'000) {
            return {};
        }
        Imf::Array2D<Imf::Rgba> pixels(height, width);
        // OpenEXR finds pixel (x, y) at base + x + y * width in the file's own coordinates, so the
        // base is moved back by the window's origin. With an origin of (10, 5) and a width of 100
        // it lies 510 pixels before the array, and pixel (10, 5) lands on its first element.
        file.setFrameBuffer(&pixels[0][0] - window.min.x - qint64(window.min.y) * width, 1, size_t(width));
        file.readPixels(window.min.y, window.max.y);
        const bool alpha = (file.channels() & Imf::WRITE_A) != 0;
        QImage out(width, height, alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
        for (int y = 0; y < height; ++y) {
            auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
            for (int x = 0; x < width; ++x) {
                const Imf::Rgba& p = pixels[y][x];
                // Alpha is scaled linearly, without the sRGB curve the colours go through. A file
                // with no alpha channel gives opaque pixels.
                const float a = alpha ? std::clamp(float(p.a), 0.0f, 1.0f) : 1.0f;
                line[x] = qRgba(linearToSrgbByte(p.r), linearToSrgbByte(p.g), linearToSrgbByte(p.b),
                                int(std::lround(a * 255.0f)));
            }
        }
        return out;
    } catch (...) {
        return {};
    }
}

// Reads the size from the header through stb without decoding; nullopt where stb does not
// recognise the data.
std::optional<QSize> orvel_stb_size(const QByteArray& bytes)
{
    int width = 0;
    int height = 0;
    int channels = 0;
    if (!stbi_info_from_memory(reinterpret_cast<const stbi_uc*>(bytes.constData()), int(bytes.size()), &width, &height,
                               &channels)) {
        return std::nullopt;
    }
    return QSize(width, height);
}

QImage orvel_stb_decode(const QByteArray& bytes)
{
    int width = 0;
    int height = 0;
    int channels = 0;
    // The 4 asks for RGBA whatever the file holds, while channels still reports the file's own
    // count. That count decides below whether the alpha means anything.
    stbi_uc* data = stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(bytes.constData()), int(bytes.size()),
                                          &width, &height, &channels, 4);
    if (!data) {
        return {};
    }
    // This image only wraps stb's buffer. The conversion to another format makes a copy with its
    // own memory, so the buffer can be freed right after it and not before.
    QImage rgba(data, width, height, width * 4, QImage::Format_RGBA8888);
    // Two channels are grey with alpha, four are RGBA; with one or three, stb filled in the alpha
    // itself.
    const bool alpha = channels == 2 || channels == 4;
    QImage out = rgba.convertToFormat(alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    stbi_image_free(data);
    return out;
}

// Counts the entries of all IFDs together, the GPS ones included, and also gives the GPS count by
// itself. An empty payload leaves the defaults.
ExifFacts orvel_exif_facts(const QByteArray& exif)
{
    ExifFacts facts;
    ExifData* data = loadExif(exif);
    if (!data) {
        return facts;
    }
    for (int i = 0; i < EXIF_IFD_COUNT; ++i) {
        if (data->ifd[i]) {
            facts.entries += int(data->ifd[i]->count);
        }
    }
    if (data->ifd[EXIF_IFD_GPS]) {
        facts.gpsEntries = int(data->ifd[EXIF_IFD_GPS]->count);
    }
    // Only IFD 0 is asked, as it describes the main picture; IFD 1 belongs to the thumbnail. Type
    // and size are checked before the two bytes are read, in the byte order the payload declares.
    if (ExifEntry* entry = exif_content_get_entry(data->ifd[EXIF_IFD_0], EXIF_TAG_ORIENTATION)) {
        if (entry->format == EXIF_FORMAT_SHORT && entry->size >= 2 && entry->data) {
            facts.orientation = int(exif_get_short(entry->data, exif_data_get_byte_order(data)));
        }
    }
    exif_data_unref(data);
    return facts;
}

// Parses the payload, drops the tag from IFD 0 and has libexif write the rest anew, so the result
// can differ in layout from the input even when there was no such tag.
QByteArray orvel_exif_without_orientation(const QByteArray& exif)
{
    ExifData* data = loadExif(exif);
    if (!data) {
        return {};
    }
    if (ExifEntry* entry = exif_content_get_entry(data->ifd[EXIF_IFD_0], EXIF_TAG_ORIENTATION)) {
        exif_content_remove_entry(data->ifd[EXIF_IFD_0], entry);
    }
    // Counted after the removal: a payload that held nothing but the orientation comes to 0 and
    // gives an empty result instead of a bare EXIF frame.
    int entries = 0;
    for (int i = 0; i < EXIF_IFD_COUNT; ++i) {
        if (data->ifd[i]) {
            entries += int(data->ifd[i]->count);
        }
    }
    QByteArray out;
    if (entries > 0) {
        unsigned char* saved = nullptr;
        unsigned int size = 0;
        exif_data_save_data(data, &saved, &size);
        if (saved) {
            out = QByteArray(reinterpret_cast<const char*>(saved), qsizetype(size));
            // libexif allocates this buffer with malloc and hands it over, so it is released with
            // free.
            free(saved);
        }
    }
    exif_data_unref(data);
    return out;
}

// Encodes the pixels first, as a still or an animation, and then wraps the finished file in a mux
// to add the ICC profile and EXIF. If that second step fails, the picture is returned without
// them.
QByteArray orvel_webp_encode(const WorkingImage& image, int quality, void (*checkCancelled)())
{
    WebPConfig config;
    if (quality >= 100) {
        // Lossless effort 1 of 0..9: files a few per cent above the slowest
        // setting's at a fraction of its time (batches convert many photos).
        if (!WebPConfigInit(&config) || !WebPConfigLosslessPreset(&config, 1)) {
            return {};
        }
    } else if (!WebPConfigPreset(&config, WEBP_PRESET_PHOTO, float(std::clamp(quality, 1, 99)))) {
        return {};
    }
    if (!WebPValidateConfig(&config)) {
        return {};
    }
    QByteArray out = image.frameCount() > 1 ? encodeWebpAnimation(image, config, checkCancelled)
                                            : encodeWebpStill(image.image, image.hasAlpha(), config);
    const QByteArray icc = image.image.colorSpace().isValid() ? image.image.colorSpace().iccProfile() : QByteArray();
    QByteArray exif = image.exif;
    if (exif.startsWith(QByteArrayLiteral("Exif\0\0"))) {
        exif = exif.mid(6); // WebP's EXIF chunk holds the TIFF structure itself
    }
    if (out.isEmpty() || (icc.isEmpty() && exif.isEmpty())) {
        return out;
    }
    const WebPData bitstream{reinterpret_cast<const uint8_t*>(out.constData()), size_t(out.size())};
    // The 1 makes the mux copy the bitstream, so out can be replaced further down while the mux
    // still exists.
    WebPMux* mux = WebPMuxCreate(&bitstream, 1);
    if (!mux) {
        return out;
    }
    bool muxed = true;
    if (!icc.isEmpty()) {
        const WebPData chunk{reinterpret_cast<const uint8_t*>(icc.constData()), size_t(icc.size())};
        muxed = muxed && WebPMuxSetChunk(mux, "ICCP", &chunk, 1) == WEBP_MUX_OK;
    }
    if (!exif.isEmpty()) {
        const WebPData chunk{reinterpret_cast<const uint8_t*>(exif.constData()), size_t(exif.size())};
        muxed = muxed && WebPMuxSetChunk(mux, "EXIF", &chunk, 1) == WEBP_MUX_OK;
    }
    WebPData assembled;
    WebPDataInit(&assembled);
    // out is replaced only when each chunk was set and the assembly worked; otherwise it keeps the
    // plain encoder output.
    if (muxed && WebPMuxAssemble(mux, &assembled) == WEBP_MUX_OK) {
        out = QByteArray(reinterpret_cast<const char*>(assembled.bytes), qsizetype(assembled.size));
    }
    WebPDataClear(&assembled);
    WebPMuxDelete(mux);
    return out;
}

QByteArray orvel_tga_encode(const WorkingImage& image)
{
    const bool alpha = image.hasAlpha();
    const int comp = alpha ? 4 : 3;
    const QImage src = image.image.convertToFormat(alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
    const int width = src.width();
    const int height = src.height();
    // QImage pads each line to a multiple of 4 bytes, while stb expects lines with no gap. Five
    // RGB pixels take 15 bytes but 16 in the QImage, so the lines are copied one by one.
    std::vector<unsigned char> tight(size_t(width) * size_t(height) * size_t(comp));
    for (int y = 0; y < height; ++y) {
        std::memcpy(tight.data() + size_t(y) * size_t(width) * size_t(comp), src.constScanLine(y),
                    size_t(width) * size_t(comp));
    }
    QByteArray out;
    auto sink = [](void* context, void* data, int size) {
        static_cast<QByteArray*>(context)->append(static_cast<const char*>(data), size);
    };
    if (!stbi_write_tga_to_func(sink, &out, width, height, comp, tight.data())) {
        return {};
    }
    return out;
}

// Passes over the frames twice: first to collect colour samples and find out whether transparency
// is needed, then to dither each frame onto the shared palette and write it. The pixels are read
// as QRgb, so the frames must be in a 32-bit format.
QByteArray orvel_gif_encode(const WorkingImage& image)
{
    QList<QImage> frames{image.image};
    frames.append(image.moreFrames);
    const int width = image.width();
    const int height = image.height();

    // One global palette learnt from (a sample of) all frames.
    bool transparent = false;
    std::vector<unsigned char> samples;
    const qint64 totalPixels = qint64(width) * height * frames.size();
    // Keeps the sample near 4 million pixels: 20 frames of 1000 x 1000 give a stride of 5. The
    // division rounds down, so 7.9 million pixels still give 1 and are all used.
    const qint64 stride = std::max<qint64>(1, totalPixels / 4'000'000);
    qint64 counter = 0;
    for (const QImage& frame : frames) {
        for (int y = 0; y < frame.height(); ++y) {
            const auto* line = reinterpret_cast<const QRgb*>(frame.constScanLine(y));
            // The counter moves on for transparent pixels too and is not reset between frames, so
            // the samples stay evenly spread over the whole sequence.
            for (int x = 0; x < frame.width(); ++x, ++counter) {
                if (image.hasAlpha() && qAlpha(line[x]) < 128) {
                    transparent = true;
                    continue;
                }
                if (counter % stride == 0) {
                    samples.push_back(static_cast<unsigned char>(qRed(line[x])));
                    samples.push_back(static_cast<unsigned char>(qGreen(line[x])));
                    samples.push_back(static_cast<unsigned char>(qBlue(line[x])));
                }
            }
        }
    }
    // A picture with no opaque pixel sampled gives a single black sample, so the palette has
    // something to learn from.
    if (samples.empty()) {
        samples = {0, 0, 0};
    }
    // With transparency the last index, 255, is kept out of the learnt palette, so no opaque
    // colour shares it. The table still has 256 entries, and that one is filled with black.
    const int colours = transparent ? 255 : 256;
    NeuQuant quant(colours, 10);
    quant.learn(samples.data(), int(samples.size() / 3));
    const int transparentIndex = transparent ? 255 : -1;

    GifColorType palette[256];
    for (int i = 0; i < 256; ++i) {
        if (i < colours) {
            const auto c = quant.colour(i);
            palette[i] = {GifByteType(c[0]), GifByteType(c[1]), GifByteType(c[2])};
        } else {
            palette[i] = {0, 0, 0};
        }
    }

    QByteArray out;
    int error = 0;
    GifFileType* gif = EGifOpen(&out, gifWrite, &error);
    if (!gif) {
        return {};
    }
    ColorMapObject* map = GifMakeMapObject(256, palette);
    // Graphics control and application extensions belong to GIF89a. The version is set before
    // EGifPutScreenDesc, which writes the file's signature.
    EGifSetGifVersion(gif, true);
    bool ok = map && EGifPutScreenDesc(gif, width, height, 8, 0, map) == GIF_OK;
    const bool animated = frames.size() > 1;
    if (ok && animated) {
        const GifByteType netscape[] = {'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0'};
        // Sub-block 1 of the NETSCAPE extension holds the loop count as two bytes, low one first;
        // 0 means to repeat forever.
        const GifByteType loop[] = {1, 0, 0};
        ok = EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE) == GIF_OK
            && EGifPutExtensionBlock(gif, sizeof(netscape), netscape) == GIF_OK
            && EGifPutExtensionBlock(gif, sizeof(loop), loop) == GIF_OK && EGifPutExtensionTrailer(gif) == GIF_OK;
    }
    for (qsizetype f = 0; ok && f < frames.size(); ++f) {
        const QImage frame =
            frames[f].width() == width && frames[f].height() == height ? frames[f] : frames[f].scaled(width, height);
        if (animated || transparent) {
            GraphicsControlBlock gcb{};
            // Clearing each frame before the next keeps the old one from showing through the new
            // one's transparent pixels.
            gcb.DisposalMode = animated ? DISPOSE_BACKGROUND : DISPOSAL_UNSPECIFIED;
            gcb.UserInputFlag = false;
            const int delayMs = f < image.frameDelays.size() ? image.frameDelays[f] : 100;
            // GIF counts delays in hundredths of a second, rounded down here: 100 ms becomes 10
            // and 45 ms becomes 4.
            gcb.DelayTime = std::max(0, delayMs) / 10;
            gcb.TransparentColor = transparent ? transparentIndex : NO_TRANSPARENT_COLOR;
            GifByteType ext[4];
            EGifGCBToExtension(&gcb, ext);
            ok = EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, ext) == GIF_OK;
        }
        std::vector<GifByteType> indices = ditherFrame(frame, quant, transparentIndex);
        // The null colour map makes the frame use the global palette.
        ok = ok && EGifPutImageDesc(gif, 0, 0, width, height, false, nullptr) == GIF_OK;
        for (int y = 0; ok && y < height; ++y) {
            ok = EGifPutLine(gif, indices.data() + size_t(y) * size_t(width), width) == GIF_OK;
        }
    }
    // Closing writes the trailer and frees gif, so it is done after a failure too, and its own
    // result counts: without the trailer the file is incomplete.
    const bool closed = EGifCloseFile(gif, &error) == GIF_OK;
    // EGifPutScreenDesc made its own copy of the map, so this one still has to be freed here.
    GifFreeMapObject(map);
    if (!ok || !closed) {
        return {};
    }
    return out;
}

// Turns a JPEG by rearranging its DCT coefficients, with no decode and no new quality loss. Gives
// nullopt for orientation 1, which needs no turn, for values outside the EXIF range and for a turn
// TurboJPEG refuses.
std::optional<QByteArray> orvel_jpeg_turn_upright(const QByteArray& jpeg, int orientation)
{
    if (orientation < 2 || orientation > 8) {
        return std::nullopt;
    }
    // The turn that makes each orientation upright, as the decoder applies it.
    static constexpr std::array<int, 9> turns = {TJXOP_NONE,   TJXOP_NONE,       TJXOP_HFLIP,
                                                 TJXOP_ROT180, TJXOP_VFLIP,      TJXOP_TRANSPOSE,
                                                 TJXOP_ROT90,  TJXOP_TRANSVERSE, TJXOP_ROT270};
    const std::unique_ptr<void, int (*)(tjhandle)> handle(tjInitTransform(), &tjDestroy);
    if (!handle) {
        return std::nullopt;
    }
    tjtransform transform;
    std::memset(&transform, 0, sizeof transform);
    transform.op = turns[size_t(orientation)];
    // PERFECT refuses a turn that would leave edge blocks where they were;
    // COPYNONE writes none of the source's extra segments; a progressive
    // copy has Huffman tables made for its data, so the turn does not grow
    // a file whose tables were.
    transform.options = TJXOPT_PERFECT | TJXOPT_COPYNONE | TJXOPT_PROGRESSIVE;
    // Left null so that TurboJPEG allocates the output itself; it must then be released with
    // tjFree, on failure as well.
    unsigned char* out = nullptr;
    unsigned long outSize = 0;
    const int rc = tjTransform(handle.get(), reinterpret_cast<const unsigned char*>(jpeg.constData()),
                               static_cast<unsigned long>(jpeg.size()), 1, &out, &outSize, &transform, 0);
    std::optional<QByteArray> clean;
    if (rc == 0 && out && outSize > 0) {
        clean = QByteArray(reinterpret_cast<const char*>(out), qsizetype(outSize));
    }
    tjFree(out);
    return clean;
}

// Removes the chunks from the container and reassembles it, leaving the coded image data as it is,
// so nothing is encoded again.
std::optional<QByteArray> orvel_webp_without_metadata(const QByteArray& webp)
{
    const WebPData source{reinterpret_cast<const uint8_t*>(webp.constData()), size_t(webp.size())};
    const std::unique_ptr<WebPMux, void (*)(WebPMux*)> mux(WebPMuxCreate(&source, 1), &WebPMuxDelete);
    if (!mux) {
        return std::nullopt;
    }
    // Chunk names are exactly four characters, which is why XMP carries a trailing space.
    for (const char* chunk : {"EXIF", "XMP ", "ICCP"}) {
        const WebPMuxError error = WebPMuxDeleteChunk(mux.get(), chunk);
        // A chunk that is not there is no failure; any other error gives up, so a file that may
        // still hold one of the chunks is not returned.
        if (error != WEBP_MUX_OK && error != WEBP_MUX_NOT_FOUND) {
            return std::nullopt;
        }
    }
    WebPData assembled;
    WebPDataInit(&assembled);
    std::optional<QByteArray> clean;
    if (WebPMuxAssemble(mux.get(), &assembled) == WEBP_MUX_OK) {
        clean = QByteArray(reinterpret_cast<const char*>(assembled.bytes), qsizetype(assembled.size));
    }
    WebPDataClear(&assembled);
    return clean;
}

} // extern "C"

} // namespace orvel
