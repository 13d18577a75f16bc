#pragma once
// How the bridge's value types travel: writers that add a value's keys to a
// request's field map, and readers that turn a decoded answer map (or one
// list item of it) into a value. A reader fails with WireFormatError for a
// missing required key or a value of the wrong kind, and with PdfEngineError
// for an enumeration name it does not know; it never returns partial lists.
#include "bridge/protocol/wire_value.h"
#include "sheaf/types/pdf_values.h"

#include <optional>

namespace sheaf {

// --- Typed access to answer fields (absent and null are the same) ----------
namespace wire {
std::optional<qint64> optionalInt(const WireMap& map, const QString& key);
qint64 requiredInt(const WireMap& map, const QString& key);
// Numbers may be integers or reals.
std::optional<double> optionalNumber(const WireMap& map, const QString& key);
double requiredNumber(const WireMap& map, const QString& key);
std::optional<bool> optionalBool(const WireMap& map, const QString& key);
std::optional<QString> optionalString(const WireMap& map, const QString& key);
std::optional<QStringList> optionalStringList(const WireMap& map, const QString& key);
// A list of maps; absent gives an empty list.
WireMapList mapList(const WireMap& map, const QString& key);
// Bytes, or an empty array for anything else.
QByteArray bytes(const WireMap& map, const QString& key);
// The text of an enumeration field: absent or null reads as the empty text.
QString enumText(const WireMap& map, const QString& key);
} // namespace wire

// --- Writers --------------------------------------------------------------------
void encodeRectArgs(WireMap& fields, const PdfRect& rect);
WireDoubleList encodeRegions(const QList<PdfRect>& regions);
void encodeImagePolicy(WireMap& fields, const PdfImagePolicy& policy);
void encodePosition(WireMap& fields, const PdfWatermarkPosition& position);
void encodeWatermarkArgs(WireMap& fields, const QString& text, const PdfWatermarkStyle& style,
    const PdfWatermarkPosition& position);
void encodeSaveArgs(WireMap& fields, const PdfSaveOptions& options);

// --- Readers --------------------------------------------------------------------
QList<PdfPageInfo> decodePageList(const WireMap& map);
PdfPermissions decodePermissions(qint64 compactBits);
std::optional<PdfPermissions> decodePermissionsFromMap(const WireMap& map);
std::optional<PdfEncryptionAlgorithm> decodeEncryptionAlgorithmFromMap(const WireMap& map);
RenderedPage decodeRenderedPage(const WireMap& map);
PdfImage decodePdfImage(const WireMap& map);
std::optional<PdfRect> decodeCropBox(const WireMap& map);
PdfRect decodeMediaBox(const WireMap& map);
QString decodeExtractResult(const WireMap& map);
QList<SearchResult> decodeSearchResults(const WireMap& map);
QList<PdfFormField> decodeFormFields(const WireMap& map);
PdfImageReport decodeImageReport(const WireMap& map);
QList<PdfConversionWarning> decodeConversionWarnings(const WireValue* warnings);

struct PdfEditorMetadata {
    int pageCount = 0;
    QString version;
    QString title;
    QString author;
    QString subject;
    QString keywords;
    QString producer;
    QString creationDate;
};
PdfEditorMetadata decodeEditorMetadata(const WireMap& map);
// The "handleId" of an open answer (required).
int decodeEditorOpen(const WireMap& map);

} // namespace sheaf
