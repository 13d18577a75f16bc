// Joining one-page DOCX packages, as the office suite writes them from
// one-page PDFs, into one DOCX that keeps every page a page of its own.
#pragma once

#include <string>
#include <vector>

namespace orvel::engine {

// A character the PDF page draws left to right (no space): its code point,
// its box in points from the page's top left and the text line it is read in.
struct PageGlyph {
    int c = 0;
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    int line = 0;
};

// One page: its DOCX package, the PDF page's size in points and the
// characters it draws.
struct DocxPage {
    std::string package;
    double width = 0;
    double height = 0;
    std::vector<PageGlyph> glyphs;
};

// Writes the pages, in order, to one DOCX at zipPath. Each page becomes a
// section of its own size that starts on a new page; its positioned boxes
// stay anchored in that section's paragraph and are placed relative to the
// page, so they land where the PDF page had them. A text box whose text the
// office suite measured wider than the page's glyphs draw it (a substitute
// for a font this machine lacks) gets room to spare, so no word wraps onto a
// line the box cannot show, and narrower characters where its text would
// otherwise leave the page or run into the next box on its line. Shapes the
// suite writes in VML alone get the stacking order they were painted in, so
// a page's background stays behind the page's text and pictures. The suite's
// box per line (or per piece of a justified line) is joined into one box per
// column or block of lines, each line a paragraph kept in its place, shapes
// painted one after another with the same look become one shape, and
// the VML copies of boxes and shapes that have a DrawingML form are left
// out, so other suites lay a paper out in seconds.
// Styles, fonts and pictures of every page are carried over. Throws ToolError
// when a package cannot be read.
void joinDocxPages(const std::vector<DocxPage>& pages, const std::string& zipPath);

} // namespace orvel::engine
