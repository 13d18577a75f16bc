#pragma once
// What an office package claims that a conversion to pages would have to lay
// out, read from the package itself (not through the readers, which refuse
// files the suite still converts): for a workbook (XLSX, ODS) the block from
// A1 to the furthest cell holding a value, a formula or text, or merge,
// summed over its sheets (a declared dimension is no content); for a text
// document (DOCX, ODT) how deeply tables nest in tables. An OOXML package's
// parts are those its relationships reach from _rels/.rels, targets resolved
// against their part's folder and ZIP names matched without case, as the
// suite opens them (every XML part when it has no _rels/.rels). Tags are
// found leniently, so broken XML is measured as far as it goes. Synchronous,
// for a background worker.
#include <QString>

#include <optional>

namespace orvel {

namespace conversionBounds {
// Deeper nesting than any document written by hand, far below the thousands
// that keep the suite busy for minutes.
inline constexpr int tableNesting = 64;
// A part inflating past this is too large to measure, and so to convert.
inline constexpr qint64 partBytes = 134217728; // 128 MiB
} // namespace conversionBounds

struct PackageClaims {
    qint64 area = 0;      // cells from A1 to each sheet's furthest claim, summed
    int tableNesting = 0; // tables inside tables, the deepest; 1 for a plain table
    std::optional<QString> unreadablePart; // a part past conversionBounds::partBytes
};

// The claims of the package at path, by its parts (the parts its
// relationships reach, ODF content.xml and styles.xml); nothing when it is no
// ZIP the archive reader opens.
std::optional<PackageClaims> packageClaims(const QString& path);

// Why converting the package at path for viewing lays out too much (its
// area over sheetLimits::convertedArea, its nesting over
// conversionBounds::tableNesting, a part too large to measure); nothing when
// it is within the bounds or cannot be read as a package.
std::optional<QString> overConversionBounds(const QString& path);

} // namespace orvel
