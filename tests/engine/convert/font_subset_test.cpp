// Font subsetting judged by the pages: fixtures embed whole fonts (a Latin
// TrueType and a CJK collection shipped by Debian) with MuPDF's
// pdf_add_cid_font; after subsetting every page renders pixel for pixel the
// same at 100 and 150 dpi and extracts the same text, form fonts stay whole,
// and font programs that do not read are left byte for byte as they were;
// a compressing save through the engine keeps its packed, subset output.
#include "engine_harness.h"
#include "pdf_fixture.h"

#include "convert/font_subset.h"

#include <gtest/gtest.h>

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

#include <QFile>
#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

using namespace convert_test;

namespace {

const char* kLatinFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const char* kCjkFont = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc";
// A CJK TrueType program on its own (not a collection), with vertical metrics.
const char* kCjkTrueType = "/usr/share/fonts/truetype/droid/DroidSansFallbackFull.ttf";
// An OpenType font with CFF outlines; its CFF table alone is a bare CFF program.
const char* kCffFont = "/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf";
// An OpenType collection whose CFF outlines are CID-keyed (FDArray, FDSelect).
const char* kCidCffFont = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";
const char* kTypeOneFont = "/usr/share/fonts/type1/urw-base35/NimbusRoman-Regular.t1";

QByteArray toBytes(fz_context* ctx, fz_buffer* buf)
{
    unsigned char* data = nullptr;
    size_t n = fz_buffer_storage(ctx, buf, &data);
    return QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(n));
}

QByteArray write(fz_context* ctx, pdf_document* doc)
{
    fz_buffer* out = fz_new_buffer(ctx, 1 << 16);
    fz_output* o = fz_new_output_with_buffer(ctx, out);
    pdf_write_options opts = pdf_default_write_options;
    opts.do_compress = opts.do_compress_fonts = 1;
    opts.do_garbage = 1;
    pdf_write_document(ctx, doc, o, &opts);
    fz_close_output(ctx, o);
    fz_drop_output(ctx, o);
    QByteArray bytes = toBytes(ctx, out);
    fz_drop_buffer(ctx, out);
    return bytes;
}

// Hex codes of the glyphs of an Identity-H font for text (UTF-32 input).
std::string glyphCodes(fz_context* ctx, fz_font* font, const std::u32string& text)
{
    std::string hex = "<";
    char b[8];
    for (char32_t c : text) {
        std::snprintf(b, sizeof b, "%04X", fz_encode_character(ctx, font, static_cast<int>(c)));
        hex += b;
    }
    return hex + ">";
}

struct Fixture {
    std::string fontPath;
    std::u32string text;
    bool formFont = false;     // the font is also the AcroForm's default font
    bool breakProgram = false; // the embedded program is cut short
    bool bareCff = false;      // embed the OpenType font's CFF table alone
    bool simple = false;       // a simple (Latin-encoded) font, not a CID font
    bool strayGlyph = false;   // the text also draws a glyph id the program does not have
};

// The "CFF " table of an OpenType file (the first font of a collection),
// found through its table directory.
QByteArray cffTable(const std::string& path)
{
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray otf = file.readAll();
    auto u16 = [&](qsizetype at) { return (uchar(otf[at]) << 8) | uchar(otf[at + 1]); };
    auto u32 = [&](qsizetype at) { return quint32(u16(at)) << 16 | quint32(u16(at + 2)); };
    const qsizetype start = otf.startsWith("ttcf") && otf.size() >= 16 ? qsizetype(u32(12)) : 0;
    const int tables = otf.size() >= start + 12 ? u16(start + 4) : 0;
    for (int i = 0; i < tables && start + 12 + 16 * (i + 1) <= otf.size(); ++i) {
        const qsizetype entry = start + 12 + 16 * i;
        if (otf.mid(entry, 4) == "CFF ")
            return otf.mid(u32(entry + 8), u32(entry + 12));
    }
    return {};
}

// The FontFile3 subtype of the first font of page 1, or "" for none.
std::string fontFile3Kind(fz_context* ctx, const QByteArray& pdf)
{
    fz_stream* stm = fz_open_memory(ctx, reinterpret_cast<const unsigned char*>(pdf.constData()), pdf.size());
    pdf_document* doc = pdf_open_document_with_stream(ctx, stm);
    pdf_obj* font = pdf_dict_gets(ctx, pdf_dict_getp(ctx, pdf_lookup_page_obj(ctx, doc, 0), "Resources/Font"), "F1");
    if (pdf_name_eq(ctx, pdf_dict_get(ctx, font, PDF_NAME(Subtype)), PDF_NAME(Type0)))
        font = pdf_array_get(ctx, pdf_dict_get(ctx, font, PDF_NAME(DescendantFonts)), 0);
    std::string kind = pdf_to_name(ctx, pdf_dict_getp(ctx, font, "FontDescriptor/FontFile3/Subtype"));
    pdf_drop_document(ctx, doc);
    fz_drop_stream(ctx, stm);
    return kind;
}

QByteArray buildFontPdf(fz_context* ctx, const Fixture& f)
{
    pdf_document* doc = pdf_create_document(ctx);
    fz_font* font = nullptr;
    if (f.bareCff) {
        const QByteArray cff = cffTable(f.fontPath);
        fz_buffer* program = fz_new_buffer_from_copied_data(ctx, reinterpret_cast<const unsigned char*>(cff.constData()),
            size_t(cff.size()));
        font = fz_new_font_from_buffer(ctx, nullptr, program, 0, 0);
        fz_drop_buffer(ctx, program);
    } else {
        font = fz_new_font_from_file(ctx, nullptr, f.fontPath.c_str(), 0, 0);
    }
    pdf_obj* fontRef = f.simple ? pdf_add_simple_font(ctx, doc, font, PDF_SIMPLE_ENCODING_LATIN)
                                : pdf_add_cid_font(ctx, doc, font);
    std::string codes = "(";
    if (f.simple) {
        for (char32_t c : f.text)
            codes += char(c); // Latin-1 only: the Latin encoding maps it as is
        codes += ")";
    } else {
        codes = glyphCodes(ctx, font, f.text);
        if (f.strayGlyph)
            codes.insert(codes.size() - 1, "FFF0");
    }
    for (int p = 0; p < 2; ++p) {
        std::string content = "BT /F1 " + std::to_string(p ? 18 : 30) + " Tf 40 700 Td " + codes + " Tj 0 -60 Td "
            + codes + " Tj ET\n";
        appendFontPage(ctx, doc, fontRef, content);
    }
    if (f.formFont) {
        pdf_obj* form = pdf_dict_put_dict(ctx, pdf_dict_get(ctx, pdf_trailer(ctx, doc), PDF_NAME(Root)),
            PDF_NAME(AcroForm), 2);
        pdf_obj* dr = pdf_dict_put_dict(ctx, form, PDF_NAME(DR), 1);
        pdf_dict_puts(ctx, pdf_dict_put_dict(ctx, dr, PDF_NAME(Font), 1), "F1", fontRef);
        pdf_dict_put_array(ctx, form, PDF_NAME(Fields), 0);
    }
    if (f.breakProgram) {
        pdf_obj* file = f.simple
            ? pdf_dict_getp(ctx, fontRef, "FontDescriptor/FontFile")
            : pdf_dict_getp(ctx, pdf_array_get(ctx, pdf_dict_get(ctx, fontRef, PDF_NAME(DescendantFonts)), 0),
                "FontDescriptor/FontFile2");
        fz_buffer* whole = pdf_load_stream(ctx, file);
        fz_buffer* cut = fz_new_buffer_from_copied_data(ctx, whole->data, whole->len / 3);
        pdf_update_stream(ctx, doc, file, cut, 0);
        fz_drop_buffer(ctx, cut);
        fz_drop_buffer(ctx, whole);
    }
    pdf_drop_obj(ctx, fontRef);
    fz_drop_font(ctx, font);
    QByteArray bytes = write(ctx, doc);
    pdf_drop_document(ctx, doc);
    return bytes;
}

struct Subset {
    QByteArray pdf;
    int changed = -1;
    int formKept = -1; // a program stayed whole for the form
};

Subset subset(fz_context* ctx, const QByteArray& input)
{
    Subset s;
    fz_stream* stm = fz_open_memory(ctx, reinterpret_cast<const unsigned char*>(input.constData()), input.size());
    pdf_document* doc = pdf_open_document_with_stream(ctx, stm);
    s.changed = orvel_subset_fonts(ctx, doc, nullptr, &s.formKept);
    s.pdf = write(ctx, doc);
    pdf_drop_document(ctx, doc);
    fz_drop_stream(ctx, stm);
    return s;
}

std::string pageText(fz_context* ctx, const QByteArray& pdf, int page)
{
    fz_stream* stm = fz_open_memory(ctx, reinterpret_cast<const unsigned char*>(pdf.constData()), pdf.size());
    pdf_document* doc = pdf_open_document_with_stream(ctx, stm);
    fz_page* p = fz_load_page(ctx, &doc->super, page);
    fz_stext_page* text = fz_new_stext_page_from_page(ctx, p, nullptr);
    fz_buffer* buf = fz_new_buffer_from_stext_page(ctx, text);
    std::string s = toBytes(ctx, buf).toStdString();
    fz_drop_buffer(ctx, buf);
    fz_drop_stext_page(ctx, text);
    fz_drop_page(ctx, p);
    pdf_drop_document(ctx, doc);
    fz_drop_stream(ctx, stm);
    return s;
}

// The table tags of page 1's first font's OpenType or TrueType program
// (FontFile2 or FontFile3 /OpenType), read from its table directory.
std::vector<std::string> programTables(fz_context* ctx, const QByteArray& pdf)
{
    fz_stream* stm = fz_open_memory(ctx, reinterpret_cast<const unsigned char*>(pdf.constData()), pdf.size());
    pdf_document* doc = pdf_open_document_with_stream(ctx, stm);
    pdf_obj* font = pdf_dict_gets(ctx, pdf_dict_getp(ctx, pdf_lookup_page_obj(ctx, doc, 0), "Resources/Font"), "F1");
    if (pdf_name_eq(ctx, pdf_dict_get(ctx, font, PDF_NAME(Subtype)), PDF_NAME(Type0)))
        font = pdf_array_get(ctx, pdf_dict_get(ctx, font, PDF_NAME(DescendantFonts)), 0);
    pdf_obj* descriptor = pdf_dict_get(ctx, font, PDF_NAME(FontDescriptor));
    pdf_obj* file = pdf_dict_get(ctx, descriptor, PDF_NAME(FontFile2));
    if (!file)
        file = pdf_dict_get(ctx, descriptor, PDF_NAME(FontFile3));
    std::vector<std::string> tags;
    if (pdf_is_stream(ctx, file)) {
        fz_buffer* buf = pdf_load_stream(ctx, file);
        const QByteArray program = toBytes(ctx, buf);
        fz_drop_buffer(ctx, buf);
        const int count = program.size() >= 12 ? (uchar(program[4]) << 8) | uchar(program[5]) : 0;
        for (int i = 0; i < count && 12 + 16 * (i + 1) <= program.size(); ++i)
            tags.push_back(program.mid(12 + 16 * i, 4).toStdString());
    }
    pdf_drop_document(ctx, doc);
    fz_drop_stream(ctx, stm);
    return tags;
}

// The decoded length of page 1's first font's ToUnicode map; -1 for none.
qsizetype toUnicodeLength(fz_context* ctx, const QByteArray& pdf)
{
    fz_stream* stm = fz_open_memory(ctx, reinterpret_cast<const unsigned char*>(pdf.constData()), pdf.size());
    pdf_document* doc = pdf_open_document_with_stream(ctx, stm);
    pdf_obj* font = pdf_dict_gets(ctx, pdf_dict_getp(ctx, pdf_lookup_page_obj(ctx, doc, 0), "Resources/Font"), "F1");
    pdf_obj* map = pdf_dict_get(ctx, font, PDF_NAME(ToUnicode));
    qsizetype length = -1;
    if (pdf_is_stream(ctx, map)) {
        fz_buffer* buf = pdf_load_stream(ctx, map);
        length = qsizetype(buf->len);
        fz_drop_buffer(ctx, buf);
    }
    pdf_drop_document(ctx, doc);
    fz_drop_stream(ctx, stm);
    return length;
}

// The widths page 1's first font's CIDFont gives in its W array, by CID
// (both forms of entry: a list from a CID on, one width for a range); empty
// for a font without one.
std::map<int, double> cidWidths(fz_context* ctx, const QByteArray& pdf)
{
    fz_stream* stm = fz_open_memory(ctx, reinterpret_cast<const unsigned char*>(pdf.constData()), pdf.size());
    pdf_document* doc = pdf_open_document_with_stream(ctx, stm);
    pdf_obj* font = pdf_dict_gets(ctx, pdf_dict_getp(ctx, pdf_lookup_page_obj(ctx, doc, 0), "Resources/Font"), "F1");
    pdf_obj* widths =
        pdf_dict_get(ctx, pdf_array_get(ctx, pdf_dict_get(ctx, font, PDF_NAME(DescendantFonts)), 0), PDF_NAME(W));
    std::map<int, double> byCid;
    for (int i = 0; i + 1 < pdf_array_len(ctx, widths);) {
        const int first = pdf_array_get_int(ctx, widths, i);
        pdf_obj* next = pdf_array_get(ctx, widths, i + 1);
        if (pdf_is_array(ctx, next)) {
            for (int k = 0; k < pdf_array_len(ctx, next); ++k)
                byCid[first + k] = pdf_array_get_real(ctx, next, k);
            i += 2;
        } else {
            for (int cid = first; cid <= pdf_to_int(ctx, next); ++cid)
                byCid[cid] = pdf_array_get_real(ctx, widths, i + 2);
            i += 3;
        }
    }
    pdf_drop_document(ctx, doc);
    fz_drop_stream(ctx, stm);
    return byCid;
}

// The CIDs (glyph ids, under Identity-H) an Identity-H font of fontPath
// draws text with.
std::set<int> drawnCids(fz_context* ctx, const std::string& fontPath, const std::u32string& text)
{
    fz_font* font = fz_new_font_from_file(ctx, nullptr, fontPath.c_str(), 0, 0);
    std::set<int> cids;
    for (char32_t c : text)
        cids.insert(fz_encode_character(ctx, font, static_cast<int>(c)));
    fz_drop_font(ctx, font);
    return cids;
}

void expectSameLookAndText(fz_context* ctx, const QByteArray& before, const QByteArray& after)
{
    ASSERT_EQ(pageCount(ctx, before), pageCount(ctx, after));
    for (int page = 0; page < pageCount(ctx, before); ++page) {
        for (double dpi : {100.0, 150.0}) {
            Raster a = renderPage(ctx, before, page, dpi), b = renderPage(ctx, after, page, dpi);
            EXPECT_TRUE(a.width == b.width && a.height == b.height && a.rgb == b.rgb)
                << "page " << page << " at " << dpi << " dpi";
        }
        EXPECT_EQ(pageText(ctx, before, page), pageText(ctx, after, page)) << "page " << page;
    }
}

} // namespace

TEST(FontSubsetTest, WholeFontsShrinkAndPagesStayTheSame)
{
    MuContext mu;
    fz_context* ctx = mu.get();
    struct Case {
        const char* name;
        Fixture fixture;
        double maxRatio;
    };
    const Case cases[] = {
        {"latin", {kLatinFont, U"Subsetting keeps every glyph 0123 \u00e9\u00e8", false, false}, 0.25},
        {"cjk", {kCjkFont, U"\u4e2d\u6587\u5b57\u4f53\u5b50\u96c6 ABC", false, false}, 0.1},
        {"cjk-truetype", {kCjkTrueType, U"\u4e2d\u6587\u5b57\u4f53\u5b50\u96c6\u3002\u65e5\u672c\u8a9e ABC", false, false}, 0.1},
        // A glyph beyond the program's last one (it draws nothing) does not
        // keep the whole font.
        {"cjk-stray-glyph", {kCjkTrueType, U"\u4e2d\u6587 ABC", false, false, false, false, true}, 0.1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!QFile::exists(QString::fromUtf8(c.fixture.fontPath.c_str())))
            GTEST_SKIP() << c.fixture.fontPath << " is not installed (tools/setup)";
        QByteArray input = buildFontPdf(ctx, c.fixture);
        Subset s = subset(ctx, input);
        EXPECT_EQ(s.changed, 1);
        EXPECT_EQ(s.formKept, 0);
        EXPECT_LT(s.pdf.size(), input.size() * c.maxRatio) << input.size() << " -> " << s.pdf.size();
        // The ToUnicode map pdf_add_cid_font writes for every glyph keeps
        // only the codes drawn, and the text read back stays the same.
        const qsizetype mapBefore = toUnicodeLength(ctx, input), mapAfter = toUnicodeLength(ctx, s.pdf);
        EXPECT_GT(mapAfter, 0);
        EXPECT_LT(mapAfter, mapBefore / 4) << mapBefore << " -> " << mapAfter;
        // So do the widths pdf_add_cid_font lists for every glyph: a drawn
        // CID keeps the very width it had, and no other stays listed.
        const std::map<int, double> widthsBefore = cidWidths(ctx, input), widthsAfter = cidWidths(ctx, s.pdf);
        const std::set<int> drawn = drawnCids(ctx, c.fixture.fontPath, c.fixture.text);
        EXPECT_GT(widthsBefore.size(), 10 * drawn.size());
        for (int cid : drawn) {
            ASSERT_EQ(widthsBefore.count(cid), 1u) << cid;
            EXPECT_EQ(widthsAfter.count(cid), 1u) << cid;
            EXPECT_EQ(widthsAfter.at(cid), widthsBefore.at(cid)) << cid;
        }
        std::vector<int> undrawn;
        for (const auto& [cid, width] : widthsAfter)
            if (!drawn.count(cid))
                undrawn.push_back(cid);
        EXPECT_TRUE(undrawn.empty()) << undrawn.size() << " CIDs not drawn keep a width, the first " << undrawn.front();
        // The layout tables, which no reader of a PDF shapes with, go.
        const std::vector<std::string> tables = programTables(ctx, s.pdf);
        EXPECT_NE(std::find(tables.begin(), tables.end(), "glyf"), tables.end());
        for (const char* layout : {"GSUB", "GPOS", "GDEF"})
            EXPECT_EQ(std::find(tables.begin(), tables.end(), layout), tables.end()) << layout;
        expectSameLookAndText(ctx, input, s.pdf);
    }
}

TEST(FontSubsetTest, BareCffProgramsShrinkAndPagesStayTheSame)
{
    MuContext mu;
    fz_context* ctx = mu.get();
    if (!QFile::exists(QString::fromUtf8(kCffFont)))
        GTEST_SKIP() << kCffFont << " is not installed (tools/setup)";
    const struct {
        const char* name;
        bool simple;
    } cases[] = {{"simple", true}, {"cid", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture fixture{kCffFont, U"Bare CFF keeps its glyphs 0123", false, false, true, c.simple};
        QByteArray input = buildFontPdf(ctx, fixture);
        const std::string kind = fontFile3Kind(ctx, input);
        EXPECT_TRUE(kind == "Type1C" || kind == "CIDFontType0C") << kind;
        Subset s = subset(ctx, input);
        EXPECT_EQ(s.changed, 1);
        EXPECT_LT(s.pdf.size(), input.size() * 0.5) << input.size() << " -> " << s.pdf.size();
        EXPECT_EQ(fontFile3Kind(ctx, s.pdf), kind);
        expectSameLookAndText(ctx, input, s.pdf);
    }
}

// Every kind of CFF program is subset: a whole OpenType font with CFF
// outlines (FontFile3 /OpenType), name-keyed and CID-keyed, and a bare
// CID-keyed CFF program (FontFile3 /CIDFontType0C with FDArray and
// FDSelect); each keeps its kind, and its pages look and read the same.
TEST(FontSubsetTest, CffProgramsOfEveryKindShrink)
{
    MuContext mu;
    fz_context* ctx = mu.get();
    const struct {
        const char* name;
        const char* font;
        std::u32string text;
        bool bareCff;
        bool simple;
        const char* kind;
        double maxRatio;
    } cases[] = {
        {"opentype, name-keyed", kCffFont, U"OpenType CFF keeps its glyphs 0123", false, false, "OpenType", 0.5},
        {"opentype, simple", kCffFont, U"OpenType CFF keeps its glyphs 0123", false, true, "OpenType", 0.5},
        {"opentype, cid-keyed", kCidCffFont, U"\u4e2d\u6587\u5b57\u4f53 \u3072\u3089\u304c\u306a ABC", false, false,
         "OpenType", 0.05},
        {"bare, cid-keyed", kCidCffFont, U"\u4e2d\u6587\u5b57\u4f53 \u3072\u3089\u304c\u306a ABC", true, false,
         "CIDFontType0C", 0.05},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (!QFile::exists(QString::fromUtf8(c.font)))
            GTEST_SKIP() << c.font << " is not installed (tools/setup)";
        Fixture fixture{c.font, c.text, false, false, c.bareCff, c.simple};
        QByteArray input = buildFontPdf(ctx, fixture);
        ASSERT_EQ(fontFile3Kind(ctx, input), c.kind);
        Subset s = subset(ctx, input);
        EXPECT_EQ(s.changed, 1);
        EXPECT_LT(s.pdf.size(), input.size() * c.maxRatio) << input.size() << " -> " << s.pdf.size();
        EXPECT_EQ(fontFile3Kind(ctx, s.pdf), c.kind);
        expectSameLookAndText(ctx, input, s.pdf);
    }
}

// Type 1 programs are rewritten as CFF: glyph ids, outlines, hints and the
// built-in encoding carry over, so pages look the same pixel for pixel.
TEST(FontSubsetTest, TypeOneProgramsBecomeSmallerCff)
{
    MuContext mu;
    fz_context* ctx = mu.get();
    const char* fonts[] = {"NimbusRoman-Regular", "NimbusSans-Bold", "NimbusMonoPS-Italic", "C059-BdIta",
        "Z003-MediumItalic", "StandardSymbolsPS"};
    for (const char* name : fonts) {
        SCOPED_TRACE(name);
        const std::string path = std::string("/usr/share/fonts/type1/urw-base35/") + name + ".t1";
        if (!QFile::exists(QString::fromStdString(path)))
            GTEST_SKIP() << path << " is not installed (tools/setup)";
        Fixture fixture{path, U"Type One glyphs: fiflQ&@ 0123 \u00e9\u00e8\u00fc\u00c5\u00f1", false, false, false,
            true};
        QByteArray input = buildFontPdf(ctx, fixture);
        ASSERT_EQ(fontFile3Kind(ctx, input), "");
        Subset s = subset(ctx, input);
        EXPECT_EQ(s.changed, 1);
        EXPECT_EQ(fontFile3Kind(ctx, s.pdf), "Type1C");
        EXPECT_LT(s.pdf.size(), input.size() * 0.5) << input.size() << " -> " << s.pdf.size();
        expectSameLookAndText(ctx, input, s.pdf);
    }
}

// One page drawing with F1 and one text field whose appearance uses F1 from
// the form's default resources; with standardFieldFont the field's font is
// Helvetica instead, which no file embeds.
QByteArray buildFormPdf(fz_context* ctx, bool standardFieldFont = false)
{
    pdf_document* doc = pdf_create_document(ctx);
    fz_font* font = fz_new_font_from_file(ctx, nullptr, kLatinFont, 0, 0);
    pdf_obj* fontRef = pdf_add_simple_font(ctx, doc, font, PDF_SIMPLE_ENCODING_LATIN);
    const std::string content = "BT /F1 24 Tf 40 700 Td (Only a few glyphs) Tj ET\n";
    appendFontPage(ctx, doc, fontRef, content);
    pdf_obj* pageRef = pdf_lookup_page_obj(ctx, doc, 0);
    pdf_obj* widget = pdf_add_new_dict(ctx, doc, 8);
    pdf_dict_put(ctx, widget, PDF_NAME(Type), PDF_NAME(Annot));
    pdf_dict_put(ctx, widget, PDF_NAME(Subtype), PDF_NAME(Widget));
    pdf_dict_put(ctx, widget, PDF_NAME(FT), PDF_NAME(Tx));
    pdf_dict_put_text_string(ctx, widget, PDF_NAME(T), "name");
    const char* da = standardFieldFont ? "/Helv 14 Tf 0 g" : "/F1 14 Tf 0 g";
    pdf_dict_put_string(ctx, widget, PDF_NAME(DA), da, strlen(da));
    pdf_dict_put_rect(ctx, widget, PDF_NAME(Rect), fz_make_rect(40, 500, 560, 530));
    pdf_dict_put(ctx, widget, PDF_NAME(P), pageRef);
    pdf_array_push(ctx, pdf_dict_put_array(ctx, pageRef, PDF_NAME(Annots), 1), widget);
    pdf_obj* form = pdf_dict_put_dict(ctx, pdf_dict_get(ctx, pdf_trailer(ctx, doc), PDF_NAME(Root)), PDF_NAME(AcroForm), 3);
    pdf_array_push(ctx, pdf_dict_put_array(ctx, form, PDF_NAME(Fields), 1), widget);
    pdf_obj* fieldFonts = pdf_dict_put_dict(ctx, pdf_dict_put_dict(ctx, form, PDF_NAME(DR), 1), PDF_NAME(Font), 1);
    if (standardFieldFont) {
        pdf_obj* helv = pdf_dict_puts_dict(ctx, fieldFonts, "Helv", 3);
        pdf_dict_put(ctx, helv, PDF_NAME(Type), PDF_NAME(Font));
        pdf_dict_put(ctx, helv, PDF_NAME(Subtype), PDF_NAME(Type1));
        pdf_dict_put_name(ctx, helv, PDF_NAME(BaseFont), "Helvetica");
    } else {
        pdf_dict_puts(ctx, fieldFonts, "F1", fontRef);
    }
    pdf_drop_obj(ctx, widget);
    pdf_drop_obj(ctx, fontRef);
    fz_drop_font(ctx, font);
    QByteArray bytes = write(ctx, doc);
    pdf_drop_document(ctx, doc);
    return bytes;
}

// The document with its one text field set to value, appearance made.
QByteArray filled(fz_context* ctx, const QByteArray& pdf, const char* value)
{
    fz_stream* stm = fz_open_memory(ctx, reinterpret_cast<const unsigned char*>(pdf.constData()), pdf.size());
    pdf_document* doc = pdf_open_document_with_stream(ctx, stm);
    pdf_page* page = pdf_load_page(ctx, doc, 0);
    pdf_annot* widget = pdf_first_widget(ctx, page);
    EXPECT_NE(widget, nullptr);
    if (widget) {
        pdf_set_text_field_value(ctx, widget, value);
        pdf_update_page(ctx, page);
    }
    fz_drop_page(ctx, &page->super);
    QByteArray bytes = write(ctx, doc);
    pdf_drop_document(ctx, doc);
    fz_drop_stream(ctx, stm);
    return bytes;
}

// Pages of text in one whole embedded font, each its own line.
QByteArray fontPages(fz_context* ctx, const char* fontPath, int pages)
{
    pdf_document* doc = pdf_create_document(ctx);
    fz_font* font = fz_new_font_from_file(ctx, nullptr, fontPath, 0, 0);
    pdf_obj* fontRef = pdf_add_cid_font(ctx, doc, font);
    for (int p = 0; p < pages; ++p) {
        const std::string line = "Page " + std::to_string(p + 1) + " keeps its words";
        const std::string codes = glyphCodes(ctx, font, std::u32string(line.begin(), line.end()));
        appendFontPage(ctx, doc, fontRef, "BT /F1 20 Tf 40 700 Td " + codes + " Tj ET\n");
    }
    pdf_drop_obj(ctx, fontRef);
    fz_drop_font(ctx, font);
    QByteArray bytes = write(ctx, doc);
    pdf_drop_document(ctx, doc);
    return bytes;
}

// A compressing save reads the text of its cleaned file beside qpdf's pass
// over it (on one helper for one page, on two for more, with the lane
// taking its share) and keeps the packed file by its pages' fingerprints:
// whatever the count, the output is packed into object streams with the
// font subset, and every page keeps its text, whether the save lets go of
// the editor's document or keeps it.
TEST(FontSubsetTest, ACompressingSaveKeepsThePackedSubsetFileWithEveryPagesText)
{
    using namespace engine_test;
    MuContext mu;
    fz_context* ctx = mu.get();
    if (!QFile::exists(QString::fromUtf8(kLatinFont)))
        GTEST_SKIP() << kLatinFont << " is not installed (tools/setup)";
    for (int pages : {1, 3, 4, 9}) {
        const QByteArray input = fontPages(ctx, kLatinFont, pages);
        for (bool disposeAfter : {false, true}) {
            SCOPED_TRACE(std::to_string(pages) + (disposeAfter ? " pages, letting go" : " pages"));
            Engine engine;
            int64_t lane = engine.spawn();
            Source src{input};
            const int64_t editor =
                engine.run(lane, Request("editorOpen").i("sourceLength", input.size()).bytes(), {&src}, {}, {0})
                    .value("handleId")
                    .toLongLong();
            engine.run(lane,
                       Request("editorMutate")
                           .i("handleId", editor)
                           .s("editOp", "reduceImages")
                           .d("colorPpi", 120)
                           .d("grayPpi", 120)
                           .d("monoPpi", 480)
                           .i("jpegQuality", 55)
                           .b("allowLossy", true)
                           .bytes());
            Sink out;
            const QVariantMap saved =
                engine.run(lane, saveRequest(editor, 0).b("disposeAfter", disposeAfter).bytes(), {}, {&out});
            engine.run(lane, Request("editorDispose").i("handleId", editor).bytes());
            ASSERT_FALSE(saved.contains("error")) << saved.value("error").toString().toStdString();
            EXPECT_TRUE(out.data.contains("/ObjStm"));
            EXPECT_LT(out.data.size(), input.size() / 4) << input.size() << " -> " << out.data.size();
            ASSERT_EQ(pageCount(ctx, out.data), pages);
            for (int p = 0; p < pages; ++p)
                EXPECT_EQ(pageText(ctx, out.data, p), pageText(ctx, input, p)) << "page " << p + 1;
        }
    }
}

TEST(FontSubsetTest, FormFieldsTypeNewValuesAfterSubsetting)
{
    MuContext mu;
    fz_context* ctx = mu.get();
    const QByteArray input = buildFormPdf(ctx);
    const Subset s = subset(ctx, input);
    // The field's font (named by its /DA from the form's /DR) is the page's.
    EXPECT_EQ(s.changed, 0);
    EXPECT_EQ(s.formKept, 1);
    // Letters the page never drew, typed into the field afterwards.
    const char* typed = "Zebra quickly jumps 98765 XYZ";
    const QByteArray before = filled(ctx, input, typed), after = filled(ctx, s.pdf, typed);
    const Raster expected = renderPage(ctx, before, 0, 100), seen = renderPage(ctx, after, 0, 100);
    EXPECT_TRUE(expected.rgb == seen.rgb);
    EXPECT_FALSE(renderPage(ctx, input, 0, 100).rgb == seen.rgb); // the value was drawn
}

// A form whose fields type in a standard font keeps nothing whole for them:
// the page's own font shrinks as in a file without a form.
TEST(FontSubsetTest, AFormOfAStandardFontKeepsNoProgramWhole)
{
    MuContext mu;
    fz_context* ctx = mu.get();
    const QByteArray input = buildFormPdf(ctx, true);
    const Subset s = subset(ctx, input);
    EXPECT_EQ(s.changed, 1);
    EXPECT_EQ(s.formKept, 0);
    EXPECT_LT(s.pdf.size(), input.size() / 2) << input.size() << " -> " << s.pdf.size();
}

TEST(FontSubsetTest, FormFontsAndBrokenProgramsStayWhole)
{
    MuContext mu;
    fz_context* ctx = mu.get();
    const Fixture cases[] = {
        {kLatinFont, U"Form default font", true, false},
        {kLatinFont, U"Truncated program", false, true},
        {kTypeOneFont, U"Truncated Type 1 program", false, true, false, true},
    };
    for (const Fixture& f : cases) {
        QByteArray input = buildFontPdf(ctx, f);
        Subset s = subset(ctx, input);
        EXPECT_EQ(s.changed, 0);
        // Only the form's font says it was kept for the form.
        EXPECT_EQ(s.formKept, f.formFont ? 1 : 0);
        EXPECT_GT(s.pdf.size(), input.size() * 0.95);
        // A value typed later may need any of the map and of the widths.
        EXPECT_EQ(toUnicodeLength(ctx, s.pdf), toUnicodeLength(ctx, input));
        EXPECT_EQ(cidWidths(ctx, s.pdf), cidWidths(ctx, input));
        if (!f.breakProgram)
            expectSameLookAndText(ctx, input, s.pdf);
    }
}
