#pragma once
// The requests of the one-PDF tools: plain values, built once when a run is
// submitted from what its screen shows, and handed to the tool's runner
// (single_pdf_runners.h), which knows no window. Each holds its input, the
// password the user gave for it, and the tool's options; the outputs are
// named after the input with the tool's suffix ("compressed", "cropped", ...)
// by the PDF service. Where a tool has a rule of its own (the compression's
// size floor and quality range), its request is the rule's one home.
#include "services/pdf/page_number_style.h"

#include <QMap>
#include <QSizeF>
#include <QString>

#include <algorithm>

#include "sheaf/types/pdf_values.h"

namespace orvel {

// Input file -> the password the user gave to open it.
using InputPasswords = QMap<QString, QString>;

struct CompressPdfRequest {
    // The qualities a run may ask for; anything else is taken to the nearest.
    static constexpr int minQuality = 30;
    static constexpr int maxQuality = 95;
    // The smallest size target, in bytes.
    static constexpr qint64 minimumTargetBytes = 20 * 1024;

    QString input;
    InputPasswords passwords;
    // To a size (targetBytes) rather than at a quality.
    bool toTarget = false;
    int quality = 60;
    qint64 targetBytes = 0;
    // The size ladder may go below its normal floor of quality 40.
    bool allowBelowFloor = false;

    static int clampedQuality(int quality) { return std::clamp(quality, minQuality, maxQuality); }
    // A size target the compression refuses.
    bool targetTooSmall() const { return toTarget && targetBytes < minimumTargetBytes; }
};

struct CropPdfRequest {
    QString input;
    InputPasswords passwords;
    // Points trimmed from every edge.
    double margin = 0;
};

struct LogoWatermarkRequest {
    QString input;
    InputPasswords passwords;
    QString logo;
    sheaf::PdfCorner corner = sheaf::PdfCorner::bottomRight;
    double margin = 24;
    double opacity = 0.5;
    // A share of the page's width.
    double width = 0.22;
};

struct PageNumbersRequest {
    QString input;
    InputPasswords passwords;
    sheaf::PdfCorner corner = sheaf::PdfCorner::bottomRight;
    // The first numbered page (0-based) and the number it gets.
    int firstIndex = 0;
    int firstNumber = 1;
    QString prefix;
    double fontSize = 12;
    PageNumberStyle style = PageNumberStyle::plain;
};

struct PasswordPdfRequest {
    QString input;
    InputPasswords passwords;
    // Protect with password, else take the protection off with it.
    bool protect = true;
    QString password;
};

struct RepairPdfRequest {
    QString input;
    InputPasswords passwords;
};

struct ResizePdfRequest {
    QString input;
    InputPasswords passwords;
    // Points.
    QSizeF size;
    bool keepOrientation = true;
    // The size's name as the summary says it, in the catalogue of the
    // submission ("A4").
    QString sizeName;
};

struct SplitPdfRequest {
    QString input;
    InputPasswords passwords;
    int pagesPerPart = 1;
};

struct TextWatermarkRequest {
    QString input;
    InputPasswords passwords;
    QString text;
    sheaf::PdfCorner corner = sheaf::PdfCorner::bottomRight;
    bool tiled = false;
    double fontSize = 44;
    double opacity = 0.25;
    double rotation = -30;
};

} // namespace orvel
