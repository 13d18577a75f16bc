// Reading and writing the ZIP packages of office documents, and the checks
// the conversions make on them.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace orvel::engine {

// One part of a package, read whole; nothing when it is missing.
std::optional<std::string> readPackagePart(const std::string& zipPath, const std::string& part);

// The names of the package's parts.
std::vector<std::string> packagePartNames(const std::string& zipPath);

// Writes a package of the given parts (name -> bytes), deflated.
void writePackage(const std::string& zipPath, const std::map<std::string, std::string>& parts);

// The font families an office package asks for in its text (theme fonts
// resolved), in first-seen order. format is "docx", "xlsx" or "pptx".
std::vector<std::string> requestedFonts(const std::string& zipPath, const std::string& format);

// "font_substituted|Calibri -> Carlito" for every requested family that the
// PDF does not use while the family the system substitutes for it is used.
std::vector<std::string> fontWarnings(const std::vector<std::string>& requested,
    const std::vector<std::string>& pdfFonts);

// Text of one page for the spreadsheet writer: x and right are the cell's
// left and right edges, y its middle, in points from the page's top left.
struct TextCell {
    double x = 0;
    double y = 0;
    std::string text;
    double right = 0;
};

// A rule the page draws across it (y0 == y1) or down it (x0 == x1), in
// points from the page's top left.
struct Ruling {
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

struct TextPage {
    double width = 0;
    double height = 0;
    std::vector<TextCell> cells;
    int chars = 0;
    int droppedRotated = 0;
    std::vector<Ruling> rulings;
};

// An XLSX of the pages' text: cells clustered into rows by their height on
// the page and into the page's text columns, one sheet per page, or every
// page on one sheet when onePerPage is false. A table the page draws with
// rules across and down is laid out by them: a row and a column for each
// stretch between two rules, each text in the cell whose rules hold it, and
// a ruled cell spanning several of them merged.
void writeXlsx(const std::string& zipPath, const std::vector<TextPage>& pages, bool onePerPage);

} // namespace orvel::engine
