// Joining one-page DOCX packages, as the office suite writes them from
// one-page PDFs, into one DOCX that keeps every page a page of its own.
#pragma once

#include <string>
#include <vector>

namespace orvel::engine {

// One page: its DOCX package and the PDF page's size in points.
struct DocxPage {
    std::string package;
    double width = 0;
    double height = 0;
};

// Writes the pages, in order, to one DOCX at zipPath. Each page becomes a
// section of its own size that starts on a new page; its positioned boxes
// stay anchored in that section's paragraph and are placed relative to the
// page, so they land where the PDF page had them. Styles, fonts and pictures
// of every page are carried over. Throws ToolError when a package cannot be
// read.
void joinDocxPages(const std::vector<DocxPage>& pages, const std::string& zipPath);

} // namespace orvel::engine
