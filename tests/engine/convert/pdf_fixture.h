#pragma once
// PDFs made by the conversion tests with MuPDF directly, and the page
// measurements they are judged by.
#include <QByteArray>
#include <string>
#include <vector>

struct fz_context;
struct pdf_document;
struct pdf_obj;

namespace convert_test {

// A MuPDF context for one test (single thread).
class MuContext {
public:
    MuContext();
    ~MuContext();
    MuContext(const MuContext&) = delete;
    MuContext& operator=(const MuContext&) = delete;
    fz_context* get() const { return ctx_; }

private:
    fz_context* ctx_;
};

// One image XObject. samples are stored as the PDF expects them after
// decoding (packed rows for bits < 8); filter "DCTDecode" takes the bytes as
// JPEG data unchanged, "JPXDecode" as JPEG 2000 data unchanged, "FlateDecode" deflates them, "" stores them raw.
struct ImageXObject {
    std::string colorSpace = "DeviceRGB"; // DeviceGray, DeviceRGB, DeviceCMYK, Indexed, ICCGray
    int width = 0;
    int height = 0;
    int bits = 8;
    std::string filter = "FlateDecode";
    QByteArray data;
    QByteArray palette;   // Indexed: RGB triples over DeviceRGB
    QByteArray softMask;  // 8-bit grey, same size, optional
    bool matte = false;   // soft mask with /Matte [1 1 1]
    bool invertDecode = false;
    bool imageMask = false;
};

struct Placement {
    int page = 0;
    int image = 0;
    double x = 0, y = 0, width = 0, height = 0; // points
};

// Pages of 612 x 792 with a light background and the images placed on them.
QByteArray buildPdf(fz_context* ctx, const std::vector<ImageXObject>& images, const std::vector<Placement>& placements,
    int pages);

// Appends a 612 x 792 page that draws content with resources (the caller
// keeps its reference to resources).
void appendPage(fz_context* ctx, pdf_document* doc, pdf_obj* resources, const std::string& content);

// Appends a page that draws content with fontRef as /F1.
void appendFontPage(fz_context* ctx, pdf_document* doc, pdf_obj* fontRef, const std::string& content);

// A page of plain text lines in Helvetica, one PDF page per entry.
QByteArray buildTextPdf(fz_context* ctx, const std::vector<std::vector<std::string>>& pages);

// A run of text in 12 pt Helvetica; x and baseline in points from the
// page's top left.
struct PlacedText {
    double x = 0;
    double baseline = 0;
    std::string text;
};

// 612 x 792 pages with the runs drawn on them, one PDF page per entry.
QByteArray buildPlacedTextPdf(fz_context* ctx, const std::vector<std::vector<PlacedText>>& pages);

struct Raster {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> rgb;
};

int pageCount(fz_context* ctx, const QByteArray& pdf);
Raster renderPage(fz_context* ctx, const QByteArray& pdf, int page, double dpi);
// The page as poppler's pdftoppm draws it (RGB); empty when it draws nothing.
Raster popplerRender(const QByteArray& pdf, int page, double dpi);
// The pixel at x, y of a raster, as 0xRRGGBB; -1 outside it.
int pixelAt(const Raster& raster, int x, int y);
double psnr(const Raster& a, const Raster& b);
// Largest difference of the three channel means.
double meanShift(const Raster& a, const Raster& b);

// Sample generators: smooth photo-like content, deterministic.
QByteArray photo(int w, int h, int n, int seed);
QByteArray bilevel(int w, int h);

QByteArray jpeg(fz_context* ctx, const QByteArray& samples, int w, int h, int n, int quality);

} // namespace convert_test
