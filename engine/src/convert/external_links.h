// Taking out of an office package what would make the office suite read
// beyond it while it lays the document out.
#pragma once

#include <string>

namespace orvel::engine {

// Rewrites the package at zipPath without: relationships to targets outside
// it (linked pictures, OLE objects, templates, frames, other workbooks;
// hyperlinks stay, in a PDF they are only links), linked fields (INCLUDEPICTURE,
// INCLUDETEXT, LINK, DDE and the like keep their last result), the sources of
// external data connections and ODF links to outside files. Every XML part is
// searched, whatever its name, folder or case, as the suite reaches parts by
// relationships. Packages embedded in it are cleaned the same way. A package
// that needs nothing removed is left as it is. Returns how many links were
// removed. ToolError when a part that may hold links cannot be read: the
// suite would then read what was not checked.
int removeExternalLinks(const std::string& zipPath);

// What only the converters' sandbox keeps the suite from reaching, taken out
// where it runs without one, besides everything removeExternalLinks takes:
// links of SVG pictures to anything but a place inside the picture or a
// data: URL of a raster picture, pictures an ODF part carries inline that
// are no raster picture, and formulas that reach other files (any
// naming INDIRECT, DDE, WEBSERVICE or RTD, references to other workbooks,
// file: URLs), which keep their cached value. SVG parts are known by name,
// by the package's content types and manifest, and by content (svgz
// inflated); each is written again as UTF-8 without its document type
// declaration, so no entity builds what was not checked, and one that cannot
// be parsed becomes an empty picture. Such a package is rewritten even when
// nothing was removed. Returns how many were removed; ToolError as
// removeExternalLinks.
int removeLocalReferences(const std::string& zipPath);

} // namespace orvel::engine
