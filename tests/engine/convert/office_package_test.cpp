// What the engine reads out of office packages before and after the office
// suite converts them, on packages the tests write.
#include "office_fixture.h"

#include "convert/docx_pages.h"
#include "convert/office_package.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <map>
#include <string>
#include <vector>

using namespace convert_test;
using namespace orvel::engine;

namespace {

const char* const kDocumentHead = R"x(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships" xmlns:wp="http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing"><w:body>)x";

std::string runIn(const std::string& font, const std::string& text)
{
    return "<w:p><w:r><w:rPr><w:rFonts w:ascii=\"" + font + "\" w:hAnsi=\"" + font + "\"/></w:rPr><w:t>" + text
        + "</w:t></w:r></w:p>";
}

// Content controls nested this deep take a package of a few dozen KB and
// more stack than a thread has, were each level a call.
constexpr int kDepth = 200000;

std::string deepBody(const std::string& inside)
{
    return repeated("<w:sdt><w:sdtContent>", kDepth) + inside + repeated("</w:sdtContent></w:sdt>", kDepth);
}

} // namespace

TEST(OfficePackageTest, FontsOfDeeplyNestedContentAreListedInDocumentOrder)
{
    QTemporaryDir dir;
    const std::string path = dir.filePath("deep.docx").toStdString();
    std::map<std::string, std::string> parts = docxParts("unused", "DejaVu Sans");
    parts["word/document.xml"] = kDocumentHead + runIn("First Font", "first") + deepBody(runIn("Deep Font", "deep"))
        + runIn("After Font", "after") + "</w:body></w:document>";
    writePackage(path, parts);
    EXPECT_EQ(requestedFonts(path, "docx"), (std::vector<std::string>{"First Font", "Deep Font", "After Font"}));
}

TEST(OfficePackageTest, DeeplyNestedPagesAreJoined)
{
    QTemporaryDir dir;
    const std::string rels = R"x(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles" Target="styles.xml"/></Relationships>)x";
    std::vector<DocxPage> pages;
    for (int i = 0; i < 2; i++) {
        const std::string path = dir.filePath(QStringLiteral("page%1.docx").arg(i + 1)).toStdString();
        std::map<std::string, std::string> parts = docxParts("unused", "DejaVu Sans");
        parts["word/_rels/document.xml.rels"] = rels;
        // The first page's body is replaced by the pages, the second one's
        // copied: both walked and pruned deep down.
        parts["word/document.xml"] = kDocumentHead
            + deepBody("<w:p><w:r><w:drawing><wp:anchor><wp:positionH relativeFrom=\"column\"/>"
                       "<wp:docPr id=\"7\"/></wp:anchor></w:drawing><w:t>page "
                + std::to_string(i + 1) + "</w:t></w:r></w:p>")
            + "<w:sectPr/></w:body></w:document>";
        writePackage(path, parts);
        pages.push_back(DocxPage{path, 612, 792, {}});
    }
    const std::string joined = dir.filePath("joined.docx").toStdString();
    joinDocxPages(pages, joined);
    const std::string document = readPackagePart(joined, "word/document.xml").value_or("");
    EXPECT_NE(document.find("page 1"), std::string::npos);
    EXPECT_NE(document.find("page 2"), std::string::npos);
    EXPECT_EQ(document.find("relativeFrom=\"column\""), std::string::npos);
    EXPECT_NE(document.find("<wp:docPr id=\"2\""), std::string::npos);
}
