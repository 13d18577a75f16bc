#pragma once
// The plain records that pass between callers and the bridge. Every record is
// an immutable value once built and holds no native resource. Each has a
// one-line text form for diagnostics (toString).
#include "sheaf/types/pdf_enums.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <variant>

namespace sheaf {

// --- Geometry and page selection -------------------------------------------

struct PdfRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    bool operator==(const PdfRect&) const = default;
};

struct PdfPageInfo {
    double width = 0;
    double height = 0;
    int rotation = 0;
    bool operator==(const PdfPageInfo&) const = default;
};

struct PdfPagesAll {
    bool operator==(const PdfPagesAll&) const = default;
};
struct PdfPagesSingle {
    int index = 0;
    bool operator==(const PdfPagesSingle&) const = default;
};
// The pages from start up to, not including, end.
struct PdfPagesRange {
    int start = 0;
    int end = 0;
    bool operator==(const PdfPagesRange&) const = default;
};
using PdfPages = std::variant<PdfPagesAll, PdfPagesSingle, PdfPagesRange>;

// The zero-based page indexes a selection names for a document of pageCount
// pages. A single index is not checked against the count.
QList<int> resolvePages(const PdfPages& pages, int pageCount);

// A page an open draws as it opens (Pdf::openDeferred), as bare RGB rows
// within maxWidth by maxHeight.
struct PdfFirstPage {
    int pageIndex = 0;
    int maxWidth = 0;
    int maxHeight = 0;
};

struct PdfRenderSize {
    int maxWidth = 0;
    int maxHeight = 0;
    // Bare RGB rows instead of PNG, for pictures decoded at once.
    bool rgb = false;
    // Above 0: a JPEG of this quality instead, with every box of burn
    // (fractions of the page as displayed, top-left origin) filled black first.
    int jpegQuality = 0;
    QList<PdfRect> burn = {};
    // False: the engine keeps nothing it decoded for these pages (their
    // pictures, fonts) once each is drawn, for a caller that draws every page
    // once; it empties the cache of the document's whole lane, so it suits a
    // document with a lane of its own. Renders that may come back to a page
    // leave it true.
    bool keepDecoded = true;
    bool operator==(const PdfRenderSize&) const = default;
};

// --- Security and saving ------------------------------------------------------

struct PdfPermissions {
    bool print = true;
    bool printHighQuality = true;
    bool modify = true;
    bool copy = true;
    bool annotate = true;
    bool fillForms = true;
    bool extractForAccessibility = true;
    bool assemble = true;

    // Everything allowed.
    static PdfPermissions all() { return {}; }
    static PdfPermissions none() { return {false, false, false, false, false, false, false, false}; }
    // From the engine's compact mask: bit n sets the n-th flag.
    static PdfPermissions fromCompactBits(qint64 bits);
    // The PDF permission value sent on save, as a signed 32-bit integer.
    int toBits() const;
    bool operator==(const PdfPermissions&) const = default;
};

struct PdfEncryptionKeep {
    bool operator==(const PdfEncryptionKeep&) const = default;
};
struct PdfEncryptionRemove {
    bool operator==(const PdfEncryptionRemove&) const = default;
};
struct PdfEncryptionConfig {
    QString ownerPassword;
    QString userPassword;
    PdfEncryptionAlgorithm algorithm = PdfEncryptionAlgorithm::aes256;
    PdfPermissions permissions;
    bool operator==(const PdfEncryptionConfig&) const = default;
};
using PdfEncryption = std::variant<PdfEncryptionKeep, PdfEncryptionRemove, PdfEncryptionConfig>;

// The one kind of save: a full rewrite of the document.
struct PdfSaveFullRewrite {
    bool compress = true;
    bool garbageCollect = true;
    PdfEncryption encryption = PdfEncryptionKeep{};
    // The collection must run: a save that cannot drop unused objects fails.
    bool garbageRequired = false;
    // The editor is disposed after this save and gets no other request: the
    // engine may let go of its document during the save.
    bool disposeAfter = false;
    bool operator==(const PdfSaveFullRewrite&) const = default;
};
using PdfSaveOptions = PdfSaveFullRewrite;
// Full rewrite, compress and garbage collection on, encryption kept.
inline const PdfSaveOptions defaultSaveOptions{};

// --- Image reduction ----------------------------------------------------------

struct PdfImagePolicy {
    std::optional<double> colorPpi;
    std::optional<double> grayPpi;
    std::optional<double> monoPpi;
    double downsampleThreshold = 1.5;
    int jpegQuality = 75;
    bool allowLossy = true;
    bool convertCmykToRgb = false;
    int minPixels = 0;
    double minSavings = 0;
    PdfChromaSubsampling chroma = PdfChromaSubsampling::automatic;
    bool recompressJpeg = false;
    bool operator==(const PdfImagePolicy&) const = default;
};

struct PdfImageOutcome {
    qint64 objectId = 0;
    PdfImageEncoding encoding = PdfImageEncoding::unknown;
    PdfImageColor color = PdfImageColor::other;
    int width = 0;
    int height = 0;
    PdfImageAction action = PdfImageAction::kept;
    std::optional<PdfImageKeepReason> keepReason;
    qint64 bytesBefore = 0;
    qint64 bytesAfter = 0;
    bool operator==(const PdfImageOutcome&) const = default;
};

struct PdfImageReport {
    QList<PdfImageOutcome> images;
    qint64 bytesBefore() const;
    qint64 bytesAfter() const;
    // How many images were changed (any action but kept).
    int changed() const;
    bool operator==(const PdfImageReport&) const = default;
};

// --- Form fields --------------------------------------------------------------

struct PdfNoValue {
    bool operator==(const PdfNoValue&) const = default;
};
struct PdfTextValue {
    QString text;
    bool operator==(const PdfTextValue&) const = default;
};
struct PdfCheckedValue {
    bool checked = false;
    bool operator==(const PdfCheckedValue&) const = default;
};
struct PdfChoiceValue {
    QString text;
    bool operator==(const PdfChoiceValue&) const = default;
};
struct PdfMultiChoiceValue {
    QStringList choices;
    bool operator==(const PdfMultiChoiceValue&) const = default;
};
using PdfFormFieldValue = std::variant<PdfNoValue, PdfTextValue, PdfCheckedValue, PdfChoiceValue, PdfMultiChoiceValue>;

struct PdfFormField {
    QString name;
    PdfFormFieldType type = PdfFormFieldType::unknown;
    PdfFormFieldValue value = PdfNoValue{};
    std::optional<QString> tooltip;
    std::optional<int> maxLength;
    bool readOnly = false;
    bool required = false;
    bool operator==(const PdfFormField&) const = default;
};

// --- Results of reading a document --------------------------------------------

struct RenderedPage {
    int width = 0;
    int height = 0;
    QByteArray data; // PNG, or RGB rows of width * 3 bytes when asked for rgb
    bool operator==(const RenderedPage&) const = default;
};

struct PdfImage {
    int width = 0;
    int height = 0;
    QString format;
    QString colorSpace;
    QByteArray data;
    bool operator==(const PdfImage&) const = default;
};

struct SearchResult {
    int page = 0;
    PdfRect rect;
    bool operator==(const SearchResult&) const = default;
};

struct PdfConversionWarning {
    QString code;
    QString detail;
    bool operator==(const PdfConversionWarning&) const = default;
};
size_t qHash(const PdfConversionWarning& warning, size_t seed = 0);
// Receives what a conversion could not carry over.
using WarningsCallback = std::function<void(const QList<PdfConversionWarning>&)>;

// --- Watermarks ---------------------------------------------------------------

struct PdfColor {
    double r = 0.5;
    double g = 0.5;
    double b = 0.5;
    bool operator==(const PdfColor&) const = default;
};

struct PdfWatermarkStyle {
    double fontSize = 48;
    double opacity = 0.3;
    double rotation = 45;
    PdfColor color;
    bool operator==(const PdfWatermarkStyle&) const = default;
};

struct PdfWatermarkCorner {
    PdfCorner corner = PdfCorner::bottomRight;
    double marginX = 0;
    double marginY = 0;
    bool operator==(const PdfWatermarkCorner&) const = default;
};
struct PdfWatermarkTiled {
    int columns = 1;
    int rows = 1;
    bool operator==(const PdfWatermarkTiled&) const = default;
};
using PdfWatermarkPosition = std::variant<PdfWatermarkCorner, PdfWatermarkTiled>;

// --- Text forms -----------------------------------------------------------------

QString toString(const PdfRect& value);
QString toString(const PdfPageInfo& value);
QString toString(const PdfPages& value);
QString toString(const PdfRenderSize& value);
QString toString(const PdfPermissions& value);
QString toString(const PdfEncryption& value);
QString toString(const PdfSaveFullRewrite& value);
QString toString(const PdfImagePolicy& value);
QString toString(const PdfImageOutcome& value);
QString toString(const PdfImageReport& value);
QString toString(const PdfFormFieldValue& value);
QString toString(const PdfFormField& value);
QString toString(const RenderedPage& value);
QString toString(const PdfImage& value);
QString toString(const SearchResult& value);
QString toString(const PdfConversionWarning& value);
QString toString(const PdfColor& value);
QString toString(const PdfWatermarkStyle& value);
QString toString(const PdfWatermarkPosition& value);

} // namespace sheaf
