#pragma once
// OpenDocument readers: text (ODT) into a FlowDocument, presentation (ODP)
// into a SlideDeck, spreadsheet (ODS) into a SpreadsheetDocument, and the
// loaders that run them (and the RTF reader) in one background worker per
// load. ODT and ODP parts are parsed as trees with pugixml (which expands no
// DTD entities and parses without recursion; the builder's own descent is
// bounded in depth); ODS content is streamed with QXmlStreamReader, which
// would expand them. So a part whose document type declaration opens an
// internal subset is refused (failed) by every reader, and an ODS cell's and
// sheet's text is held to sheetLimits (tooLarge past them).
#include "services/office/flow_document.h"
#include "services/office/office_zip.h"
#include "services/office/spreadsheet_document.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace orvel {

namespace odfLimits {
inline constexpr int blocks = 20000;
inline constexpr int images = 60;
inline constexpr qint64 imageBytes = 12582912;
inline constexpr qint64 allImageBytes = 41943040;
inline constexpr int styleChain = 10;
inline constexpr int spacesPerElement = 200;
inline constexpr int repeatedCells = 30;
inline constexpr int slides = 500;
inline constexpr int slideBodyBlocks = 200;
// Nesting the builder follows (sections, lists, tables in cells, spans); a
// deeper document is cut there and marked truncated.
inline constexpr int depth = 64;
} // namespace odfLimits

// Pixels at 96 per inch of "2.54cm", "1in", "12pt", "3pc", "10", "1.5 mm".
std::optional<double> odfLengthToPx(QStringView text);

// openOfficeZip, then encrypted when META-INF/manifest.xml mentions
// "encryption-data".
OfficeZipEntries openOdfPackage(const QByteArray& bytes);

// A numbered list counts from its own start (an item's or the list's
// text:start-value, else its style level's, else 1), also when it continues
// an earlier list (text:continue-numbering, text:continue-list).
FlowDocument parseOdt(const QByteArray& bytes);
SlideDeck parseOdp(const QByteArray& bytes);
SpreadsheetDocument parseOds(const QByteArray& bytes);

// parseRtf for paths ending in ".rtf" (any case), else parseOdt.
FlowDocument loadFlowDocument(const QString& path);
SlideDeck loadSlideDeck(const QString& path);

} // namespace orvel
