#pragma once
// The passport photo rasters: the crop window that gives a preset's head
// proportions (framePassportPhoto, pure and cheap, run on the caller's
// thread), the composed photo at the output size with its colour changes and
// background replacement, the preview and export jobs, and the print sheets
// that repeat a finished photo with cut guides.
#include "services/image/portrait_analysis.h"

#include <QByteArray>
#include <QImage>
#include <QString>

#include <optional>

namespace orvel {

// The crop window in pixels of the analysed portrait, with the head measures behind it.
struct PassportFraming {
    double left = 0;
    double top = 0;
    double width = 0;
    double height = 0;
    bool fromFace = false;
    std::optional<double> headHeight;
    std::optional<double> crownY;
    std::optional<double> chinY;
    std::optional<double> eyeY;
    std::optional<double> faceCentreX;

    PassportFraming scaled(double factor) const;
};

// The head as the person mask shows it.
struct HeadExtent {
    double crownY = 0;
    bool touchesTop = false;
    std::optional<double> headLeft;
    std::optional<double> headRight;
};

PassportFraming framePassportPhoto(const PortraitAnalysis& analysis, double aspect, double headTarget, double headMax,
                                   double headMin, double zoom, double nudgeX = 0, double nudgeY = 0);
double estimatedCrownY(const PortraitFace& face);
std::optional<HeadExtent> headExtent(const PortraitAnalysis& analysis, const PortraitFace& face);
bool hairReachesTop(const PortraitAnalysis& analysis);

struct PassportComposeMessage {
    std::optional<quint32> background; // 0xRRGGBB; none keeps the photo's own
    double brightness = 1.0;
    double contrast = 1.0;
    double saturation = 1.0;
    double edgeSoftness = 1.0;
    double haloTrim = 0.2;
    PassportFraming framing;
    QString input;
    std::optional<PersonMask> mask;
    int outWidth = 0;
    int outHeight = 0;
};
// The framing cut out at outWidth x outHeight (RGB32).
QImage composePassport(const PassportComposeMessage& message);
// JPEG at quality 88.
QByteArray passportPreviewJob(const PassportComposeMessage& message);

struct PassportExportMessage {
    PassportComposeMessage compose;
    std::optional<qint64> maxBytes;
    QString output;
    int quality = 96;
};
// dpi as the dots per metre an image records.
int passportDotsPerMeter(int dpi);
// Writes the JPEG (lowering the quality to stay under maxBytes) and returns its length.
qint64 passportExportJob(const PassportExportMessage& message);

// Replaces the background of a composed passport photo with colour, by a
// soft matte from the mask refined on the photo (passport_background.cpp).
QImage swapPassportBackground(quint32 background, const PassportFraming& framing, const PersonMask& mask,
                              const QImage& photo, int portraitHeight, int portraitWidth, double edgeSoftness,
                              double haloTrim, double scale);

// The paper sizes of the print sheets, in the order the screen offers them.
enum class PrintSheet { photo4x6, photo5x7, a4, letter };
struct PrintSheetPaper {
    const char* label;
    const char* fileId;
    double widthMm;
    double heightMm;
};
PrintSheetPaper printSheetPaper(PrintSheet sheet);

struct PrintSheetMessage {
    int dpi = 300;
    QString input;
    QString output;
    PrintSheet sheet = PrintSheet::photo4x6;
};
// How the copies lie on a sheet of sw x sh for a photo of pw x ph.
struct PrintSheetLayout {
    int sheetWidth = 0;
    int sheetHeight = 0;
    int gap = 0;
    int columns = 1;
    int rows = 1;
    int x0 = 0;
    int y0 = 0;
};
PrintSheetLayout printSheetLayout(PrintSheet sheet, int dpi, int photoWidth, int photoHeight);
// Writes the sheet as JPEG at quality 95.
void printSheetJob(const PrintSheetMessage& message);

} // namespace orvel
