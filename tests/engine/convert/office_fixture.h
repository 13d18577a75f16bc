// Office packages made of a few XML parts, as the word processor, the
// spreadsheet and the presentation program write their minimum.
#pragma once
#include <map>
#include <string>
#include <zlib.h>

namespace convert_test {

// s, times over: the bulk of a deeply nested part.
inline std::string repeated(const std::string& s, int times)
{
    // Zero times gives an empty string. A negative count must not be passed: the cast to size_t
    // below would turn -1 into a huge size before the loop is ever reached.
    std::string out;
    // Reserving the exact final size means the loop appends without reallocating, which matters
    // when the count is large: a 5-character tag repeated 100000 times asks for 500000 bytes once.
    out.reserve(s.size() * static_cast<size_t>(times));
    for (int i = 0; i < times; i++)
        out += s;
    return out;
}

// bytes as a gzip stream (an svgz picture).
inline std::string gzipped(const std::string& bytes)
{
    // Zeroing the struct leaves zalloc, zfree and opaque null, which tells zlib to use its own
    // allocator; deflateInit2 reads these fields, so they must be set before it runs.
    z_stream z{};
    // MAX_WBITS is 15, the largest window, and adding 16 makes zlib write a gzip header and
    // trailer instead of its own wrapper. Without the 16 the result would be a zlib stream, which
    // a reader looking for the gzip magic bytes would not recognise.
    deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    // deflateBound depends on the window, memory level and wrapper just chosen, so it has to come
    // after deflateInit2. It gives an upper limit for the compressed size, so the whole result
    // fits in this one buffer.
    std::string out(deflateBound(&z, static_cast<uLong>(bytes.size())), '\0');
    // The const_cast is there because next_in is declared as a pointer to non-const unless
    // ZLIB_CONST is defined; deflate only reads through it.
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    // avail_in is an unsigned int, so the input length has to fit in that type; the stream is fed
    // in one piece, not in a loop.
    z.avail_in = static_cast<uInt>(bytes.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    // All input is present and the output buffer has the size deflateBound asked for, so a single
    // call with Z_FINISH compresses everything and writes the gzip trailer.
    deflate(&z, Z_FINISH);
    // The buffer was sized for the worst case; total_out is the number of bytes really written,
    // and cutting to it keeps padding zeros from following the gzip stream.
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// Returns part path to content for a presentation with one slide; nothing is zipped here. A reader
// gets from the package relationships to the presentation, then to the slide, its layout, the
// master and the theme, so a part renamed here must also be changed in the relationship targets
// and in the content types. slideText is pasted in as it is and must already be valid XML text: "A
// & B" has to be passed as "A &amp;amp; B".
inline std::map<std::string, std::string> pptxParts(const std::string& slideText)
{
    std::map<std::string, std::string> parts;
    // The map sorts its keys by byte value, and '[' comes before '_' and lower-case letters, so
    // iterating yields this part first. Relationship parts are typed by their extension, while the
    // five other parts each need an Override, or they would count as plain application/xml.
    // Override names start with a slash; the map keys do not. The XML declaration must be the very
    // first characters of a part, so each literal starts right after its opening parenthesis.
    parts["[Content_Types].xml"] = R"x(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"><Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/><Default Extension="xml" ContentType="application/xml"/><Override PartName="/ppt/presentation.xml" ContentType="application/vnd.openxmlformats-officedocument.presentationml.presentation.main+xml"/><Override PartName="/ppt/slides/slide1.xml" ContentType="application/vnd.openxmlformats-officedocument.presentationml.slide+xml"/><Override PartName="/ppt/slideLayouts/slideLayout1.xml" ContentType="application/vnd.openxmlformats-officedocument.presentationml.slideLayout+xml"/><Override PartName="/ppt/slideMasters/slideMaster1.xml" ContentType="application/vnd.openxmlformats-officedocument.presentationml.slideMaster+xml"/><Override PartName="/ppt/theme/theme1.xml" ContentType="application/vnd.openxmlformats-officedocument.theme+xml"/></Types>)x";
    parts["_rels/.rels"] = R"x(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="ppt/presentation.xml"/></Relationships>)x";
    // Targets are relative to the folder of the source part, here ppt/, so "slides/slide1.xml"
    // means ppt/slides/slide1.xml. The parts in subfolders therefore start their targets with
    // "../".
    parts["ppt/_rels/presentation.xml.rels"] = R"x(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/slideMaster" Target="slideMasters/slideMaster1.xml"/><Relationship Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/slide" Target="slides/slide1.xml"/><Relationship Id="rId3" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/theme" Target="theme/theme1.xml"/></Relationships>)x";
    // The r:id values are looked up in the relationships of this part only: rId1 is the master and
    // rId2 the slide. Sizes are in EMU, 914400 to the inch, so 9144000 by 6858000 is a slide of 10
    // by 7.5 inches.
    parts["ppt/presentation.xml"] = R"x(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<p:presentation xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships" xmlns:p="http://schemas.openxmlformats.org/presentationml/2006/main"><p:sldMasterIdLst><p:sldMasterId id="2147483648" r:id="rId1"/></p:sldMasterIdLst><p:sldIdLst><p:sldId id="256" r:id="rId2"/></p:sldIdLst><p:sldSz cx="9144000" cy="6858000"/><p:notesSz cx="6858000" cy="9144000"/></p:presentation>)x";
    parts["ppt/slideLayouts/_rels/slideLayout1.xml.rels"] = R"x(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/slideMaster" Target="../slideMasters/slideMaster1.xml"/></Relationships>)x";
    parts["ppt/slideLayouts/slideLayout1.xml"] = R"x(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<p:sldLayout xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships" xmlns:p="http://schemas.openxmlformats.org/presentationml/2006/main" type="blank"><p:cSld name="Blank"><p:spTree><p:nvGrpSpPr><p:cNvPr id="1" name=""/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr><p:grpSpPr/></p:spTree></p:cSld></p:sldLayout>)x";
    // The master points to the layout and the layout points back to the master, so code that
    // follows relationships through these parts meets a cycle.
    parts["ppt/slideMasters/_rels/slideMaster1.xml.rels"] = R"x(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/slideLayout" Target="../slideLayouts/slideLayout1.xml"/><Relationship Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/theme" Target="../theme/theme1.xml"/></Relationships>)x";
    // clrMap ties the logical colours to theme slots: bg1 goes to lt1, which the theme sets to
    // FFFFFF, and tx1 to dk1, which is 000000. The layout id 2147483649 is one above the master id
    // in the presentation part, since master and layout ids must not collide.
    parts["ppt/slideMasters/slideMaster1.xml"] = R"x(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<p:sldMaster xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships" xmlns:p="http://schemas.openxmlformats.org/presentationml/2006/main"><p:cSld><p:spTree><p:nvGrpSpPr><p:cNvPr id="1" name=""/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr><p:grpSpPr/></p:spTree></p:cSld><p:clrMap bg1="lt1" tx1="dk1" bg2="lt2" tx2="dk2" accent1="accent1" accent2="accent2" accent3="accent3" accent4="accent4" accent5="accent5" accent6="accent6" hlink="hlink" folHlink="folHlink"/><p:sldLayoutIdLst><p:sldLayoutId id="2147483649" r:id="rId1"/></p:sldLayoutIdLst></p:sldMaster>)x";
    parts["ppt/slides/_rels/slide1.xml.rels"] = R"x(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/slideLayout" Target="../slideLayouts/slideLayout1.xml"/></Relationships>)x";
    // One text box holds slideText as a single run in a single paragraph. Its offset of 914400 is
    // one inch from the left and the top, and its right edge at 914400 + 6000000 = 6914400 stays
    // inside the slide width of 9144000. The sz value counts hundredths of a point, so 2800 is 28
    // pt.
    parts["ppt/slides/slide1.xml"] = R"x(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<p:sld xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships" xmlns:p="http://schemas.openxmlformats.org/presentationml/2006/main"><p:cSld><p:spTree><p:nvGrpSpPr><p:cNvPr id="1" name=""/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr><p:grpSpPr/><p:sp><p:nvSpPr><p:cNvPr id="2" name="Text"/><p:cNvSpPr txBox="1"/><p:nvPr/></p:nvSpPr><p:spPr><a:xfrm><a:off x="914400" y="914400"/><a:ext cx="6000000" cy="1000000"/></a:xfrm><a:prstGeom prst="rect"><a:avLst/></a:prstGeom></p:spPr><p:txBody><a:bodyPr/><a:lstStyle/><a:p><a:r><a:rPr lang="en-US" sz="2800"/><a:t>)x" + slideText + R"x(</a:t></a:r></a:p></p:txBody></p:sp></p:spTree></p:cSld></p:sld>)x";
    // The format scheme lists three fills, three lines, three effects and three background fills
    // because the schema requires at least three of each, even though they are identical here.
    // phClr stands for whatever colour the shape using the style supplies.
    parts["ppt/theme/theme1.xml"] = R"x(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<a:theme xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" name="T"><a:themeElements><a:clrScheme name="C"><a:dk1><a:srgbClr val="000000"/></a:dk1><a:lt1><a:srgbClr val="FFFFFF"/></a:lt1><a:dk2><a:srgbClr val="1F497D"/></a:dk2><a:lt2><a:srgbClr val="EEECE1"/></a:lt2><a:accent1><a:srgbClr val="4F81BD"/></a:accent1><a:accent2><a:srgbClr val="C0504D"/></a:accent2><a:accent3><a:srgbClr val="9BBB59"/></a:accent3><a:accent4><a:srgbClr val="8064A2"/></a:accent4><a:accent5><a:srgbClr val="4BACC6"/></a:accent5><a:accent6><a:srgbClr val="F79646"/></a:accent6><a:hlink><a:srgbClr val="0000FF"/></a:hlink><a:folHlink><a:srgbClr val="800080"/></a:folHlink></a:clrScheme><a:fontScheme name="F"><a:majorFont><a:latin typeface="Calibri Light"/><a:ea typeface=""/><a:cs typeface=""/></a:majorFont><a:minorFont><a:latin typeface="Calibri"/><a:ea typeface=""/><a:cs typeface=""/></a:minorFont></a:fontScheme><a:fmtScheme name="M"><a:fillStyleLst><a:solidFill><a:schemeClr val="phClr"/></a:solidFill><a:solidFill><a:schemeClr val="phClr"/></a:solidFill><a:solidFill><a:schemeClr val="phClr"/></a:solidFill></a:fillStyleLst><a:lnStyleLst><a:ln w="9525"><a:solidFill><a:schemeClr val="phClr"/></a:solidFill></a:ln><a:ln w="9525"><a:solidFill><a:schemeClr val="phClr"/></a:solidFill></a:ln><a:ln w="9525"><a:solidFill><a:schemeClr val="phClr"/></a:solidFill></a:ln></a:lnStyleLst><a:effectStyleLst><a:effectStyle><a:effectLst/></a:effectStyle><a:effectStyle><a:effectLst/></a:effectStyle><a:effectStyle><a:effectLst/></a:effectStyle></a:effectStyleLst><a:bgFillStyleLst><a:solidFill><a:schemeClr val="phClr"/></a:solidFill><a:solidFill><a:schemeClr val="phClr"/></a:solidFill><a:solidFill><a:schemeClr val="phClr"/></a:solidFill></a:bgFillStyleLst></a:fmtScheme></a:themeElements></a:theme>)x";
    return parts;
}

// Builds a document with one paragraph holding one run of text set in the given font. Both strings
// are pasted into the XML unchanged, so the caller must escape them first; font lands inside a
// quoted attribute, so a double quote in it has to be escaped as well.
inline std::map<std::string, std::string> docxParts(const std::string& text, const std::string& font)
{
    std::map<std::string, std::string> parts;
    parts["[Content_Types].xml"] = R"x(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"><Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/><Default Extension="xml" ContentType="application/xml"/><Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/></Types>)x";
    parts["_rels/.rels"] = R"x(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="word/document.xml"/></Relationships>)x";
    // The font is named twice because ascii covers the basic Latin characters and hAnsi the other
    // Latin ones; with only one set, a word such as "café" could mix two fonts. East Asian and
    // complex script fonts are not set. The page size is in twentieths of a point: 11906 by 16838
    // is 595.3 by 841.9 pt, which is A4. The part uses no r:id, so it needs no relationships part
    // of its own.
    parts["word/document.xml"] = R"x(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"><w:body><w:p><w:r><w:rPr><w:rFonts w:ascii=")x" + font + R"x(" w:hAnsi=")x" + font + R"x("/></w:rPr><w:t>)x" + text + R"x(</w:t></w:r></w:p><w:sectPr><w:pgSz w:w="11906" w:h="16838"/></w:sectPr></w:body></w:document>)x";
    return parts;
}

// Builds a workbook with one sheet, "Budget", holding text in A1 and a number in B1. The text in
// a1 must already be escaped for XML, and b1 must be finite, since a cell value cannot hold "inf"
// or "nan".
inline std::map<std::string, std::string> xlsxParts(const std::string& a1, double b1)
{
    std::map<std::string, std::string> parts;
    parts["[Content_Types].xml"] = R"x(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"><Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/><Default Extension="xml" ContentType="application/xml"/><Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/><Override PartName="/xl/worksheets/sheet1.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/></Types>)x";
    parts["_rels/.rels"] = R"x(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/></Relationships>)x";
    parts["xl/workbook.xml"] = R"x(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><sheets><sheet name="Budget" sheetId="1" r:id="rId1"/></sheets></workbook>)x";
    // The rId1 used by the sheet entry in the workbook part resolves here; the rId1 in the package
    // relationships is a separate one, as ids are unique only within their own relationships part.
    parts["xl/_rels/workbook.xml.rels"] = R"x(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/></Relationships>)x";
    // inlineStr keeps the text of A1 inside the cell, so no shared strings part is needed. B1 has
    // no type attribute and is therefore read as a number. std::to_string writes six decimals:
    // 12.5 becomes "12.500000", and 0.0000001 becomes "0.000000", so a test should pick values
    // that survive this rounding.
    parts["xl/worksheets/sheet1.xml"] = R"x(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData><row r="1"><c r="A1" t="inlineStr"><is><t>)x" + a1 + R"x(</t></is></c><c r="B1"><v>)x" + std::to_string(b1) + R"x(</v></c></row></sheetData></worksheet>)x";
    return parts;
}

} // namespace convert_test
