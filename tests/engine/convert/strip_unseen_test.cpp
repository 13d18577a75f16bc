// What a compressing save leaves out, judged on the engine's real save path
// (open, reduce images, save) and on the pages: output intents, XFA beside
// AcroForm fields, resources no content draws and duplicate objects go,
// while every page renders pixel for pixel the same and keeps its text;
// PDF/A files keep their intent, XFA-only forms their XFA, and resources
// that widgets, Type 3 glyphs or forms without resources of their own need
// stay.
#include "engine_harness.h"
#include "pdf_fixture.h"

#include <gtest/gtest.h>

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

#include <map>
#include <set>
#include <string>

using namespace convert_test;

namespace {

// A PDF of the numbered object bodies (1 is the catalog); gaps become null.
QByteArray pdfOf(const std::map<int, QByteArray>& objects)
{
    std::vector<QByteArray> bodies;
    for (int num = 1; num <= objects.rbegin()->first; ++num) {
        auto it = objects.find(num);
        bodies.push_back(it == objects.end() ? QByteArray("null") : it->second);
    }
    return engine_test::makePdfObjects(bodies);
}

QByteArray stream(const QByteArray& dict, const QByteArray& data)
{
    return engine_test::streamObject(dict, data);
}

// Bytes that do not compress away, so the profile weighs what a real one does.
QByteArray noise(int size, uint32_t seed)
{
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i) {
        seed = seed * 1664525u + 1013904223u;
        bytes[i] = char(seed >> 24);
    }
    return bytes;
}

// Compressed the way the compress tool does it.
QByteArray compressed(const QByteArray& pdf)
{
    using namespace engine_test;
    Engine engine;
    int64_t lane = engine.spawn();
    Source src{pdf};
    QVariantMap opened = engine.run(lane, Request("editorOpen").i("sourceLength", pdf.size()).bytes(), {&src}, {}, {0});
    const int64_t editor = opened.value("handleId").toLongLong();
    QVariantMap reduced = engine.run(lane,
        Request("editorMutate").i("handleId", editor).s("editOp", "reduceImages").d("colorPpi", 120)
            .d("grayPpi", 120).d("monoPpi", 480).d("downsampleThreshold", 1.5).i("jpegQuality", 55)
            .b("allowLossy", true).b("convertCmykToRgb", false).i("minPixels", 16).d("minSavings", 0)
            .s("chroma", "full").b("recompressJpeg", true).bytes());
    EXPECT_FALSE(reduced.contains("error")) << reduced.value("error").toString().toStdString();
    Sink out;
    QVariantMap saved = engine.run(lane, saveRequest(editor, 0).bytes(), {}, {&out});
    EXPECT_FALSE(saved.contains("error")) << saved.value("error").toString().toStdString();
    engine.run(lane, Request("editorDispose").i("handleId", editor).bytes());
    return out.data;
}

// A document opened from bytes, for looking inside.
class Opened {
public:
    Opened(fz_context* ctx, const QByteArray& pdf)
        : ctx_(ctx)
        , bytes_(pdf)
    {
        stm_ = fz_open_memory(ctx, reinterpret_cast<const unsigned char*>(bytes_.constData()), size_t(bytes_.size()));
        doc_ = pdf_open_document_with_stream(ctx, stm_);
    }
    ~Opened()
    {
        pdf_drop_document(ctx_, doc_);
        fz_drop_stream(ctx_, stm_);
    }
    Opened(const Opened&) = delete;
    Opened& operator=(const Opened&) = delete;
    pdf_obj* root() const { return pdf_dict_get(ctx_, pdf_trailer(ctx_, doc_), PDF_NAME(Root)); }
    pdf_obj* page(int i) const { return pdf_lookup_page_obj(ctx_, doc_, i); }
    // The names of one kind of resources at path from obj.
    std::set<std::string> names(pdf_obj* obj, const char* path) const
    {
        std::set<std::string> out;
        pdf_obj* dict = pdf_dict_getp(ctx_, obj, path);
        for (int i = 0; i < pdf_dict_len(ctx_, dict); ++i)
            out.insert(pdf_to_name(ctx_, pdf_dict_get_key(ctx_, dict, i)));
        return out;
    }
    pdf_document* doc() const { return doc_; }

private:
    fz_context* ctx_;
    QByteArray bytes_;
    fz_stream* stm_ = nullptr;
    pdf_document* doc_ = nullptr;
};

void expectSamePages(fz_context* ctx, const QByteArray& before, const QByteArray& after)
{
    ASSERT_EQ(pageCount(ctx, before), pageCount(ctx, after));
    for (int page = 0; page < pageCount(ctx, before); ++page) {
        const Raster a = renderPage(ctx, before, page, 72), b = renderPage(ctx, after, page, 72);
        EXPECT_TRUE(a.width == b.width && a.height == b.height && a.rgb == b.rgb) << "page " << page + 1;
        EXPECT_EQ(engine_test::pageText(before, page), engine_test::pageText(after, page)) << "page " << page + 1;
    }
}

using Names = std::set<std::string>;

const QByteArray kForm = "/Type /XObject /Subtype /Form /BBox [0 0 300 300] /Resources << /Font << /F1 5 0 R >> >>";
const QByteArray kFormReordered = "/Resources << /Font << /F1 5 0 R >> >> /BBox [0 0 300 300] /Subtype /Form /Type /XObject";
const QByteArray kFormText = "BT /F1 12 Tf 20 100 Td (Shared form text) Tj ET";

// Three pages with an output intent, XFA beside a filled field, resources
// inherited and of their own, forms with and without resources, a widget, a
// stamp, a Type 3 font and two copies of one form in different key order.
QByteArray unseenPdf()
{
    std::map<int, QByteArray> o;
    o[1] = "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [20 0 R] /XFA 21 0 R /DR << /Font << /Helv 5 0 R >> >>"
           " /DA (/Helv 10 Tf 0 g) >> /OutputIntents [<< /Type /OutputIntent /S /GTS_PDFA1 /OutputConditionIdentifier"
           " (sRGB) /DestOutputProfile 22 0 R >>] >>";
    o[2] = "<< /Type /Pages /Kids [3 0 R 4 0 R 12 0 R] /Count 3 /MediaBox [0 0 300 300] /Resources << /Font << /F1 5 0 R"
           " /F2 6 0 R /F3 7 0 R >> /ExtGState << /G0 8 0 R /G1 9 0 R >> >> >>";
    o[3] = "<< /Type /Page /Parent 2 0 R /Contents 10 0 R /Annots [20 0 R 23 0 R] >>";
    o[4] = "<< /Type /Page /Parent 2 0 R /Contents 11 0 R /Resources << /Font << /F1 5 0 R /F4 7 0 R /F5 6 0 R >>"
           " /XObject << /X1 13 0 R /X2 14 0 R /X3 18 0 R /Im9 15 0 R >> >> >>";
    o[5] = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>";
    o[6] = "<< /Type /Font /Subtype /Type1 /BaseFont /Courier /Encoding /WinAnsiEncoding >>";
    o[7] = "<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman /Encoding /WinAnsiEncoding >>";
    o[8] = "<< /Type /ExtGState /CA 0.5 /ca 0.5 >>";
    o[9] = "<< /Type /ExtGState /LW 3 >>";
    o[10] = stream("", "q /G0 gs 1 0 0 rg 20 20 100 100 re f Q BT /F1 14 Tf 20 200 Td (Page one) Tj /F2 14 Tf"
                       " 0 20 Td (Courier) Tj ET");
    o[11] = stream("", "/X1 Do /X3 Do BT /F1 14 Tf 20 250 Td (Page two) Tj ET");
    o[12] = "<< /Type /Page /Parent 2 0 R /Contents 16 0 R /Resources << /XObject << /X1 17 0 R >> /Font << /T 30 0 R"
            " >> >> >>";
    o[13] = stream(kForm, kFormText);
    o[14] = stream("/Type /XObject /Subtype /Form /BBox [0 0 300 300]", "0 0 1 rg 0 0 300 300 re f");
    o[15] = stream("/Type /XObject /Subtype /Image /Width 8 /Height 8 /ColorSpace /DeviceGray /BitsPerComponent 8",
        QByteArray(64, '\x40'));
    o[16] = stream("", "/X1 Do BT /T 50 Tf 150 150 Td (A) Tj ET");
    o[17] = stream(kFormReordered, kFormText);
    // Draws with the page's /F4: no resources of its own.
    o[18] = stream("/Type /XObject /Subtype /Form /BBox [0 0 300 300]", "BT /F4 12 Tf 20 60 Td (Times from the page) Tj ET");
    o[20] = "<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /V (Ada) /Rect [20 150 200 170] /P 3 0 R"
            " /DA (/Helv 10 Tf 0 g) /AP << /N 24 0 R >> >>";
    o[21] = stream("", "<xdp:xdp xmlns:xdp=\"http://ns.adobe.com/xdp/\"><template><subform name=\"form1\">"
                       "<field name=\"name\"/></subform></template></xdp:xdp>" + QByteArray(4000, ' '));
    o[22] = stream("/N 3", noise(20000, 7));
    o[23] = "<< /Type /Annot /Subtype /Stamp /Rect [150 20 280 60] /AP << /N 25 0 R >> >>";
    o[24] = stream("/Type /XObject /Subtype /Form /BBox [0 0 180 20] /Resources << /Font << /Helv 5 0 R /Spare 6 0 R"
                   " >> >>", "/Tx BMC BT /Helv 10 Tf 2 6 Td (Ada) Tj ET EMC");
    o[25] = stream("/Type /XObject /Subtype /Form /BBox [0 0 130 40] /Resources << /Font << /F1 5 0 R /F9 7 0 R >> >>",
        "0 0 1 RG 2 2 126 36 re S BT /F1 12 Tf 5 15 Td (Stamp) Tj ET");
    o[30] = "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] /FontMatrix [0.001 0 0 0.001 0 0] /CharProcs"
            " << /sq 31 0 R >> /Encoding << /Type /Encoding /Differences [65 /sq] >> /FirstChar 65 /LastChar 65"
            " /Widths [1000] /Resources << /ExtGState << /H 8 0 R /Spare 9 0 R >> >> >>";
    o[31] = stream("", "1000 0 0 0 1000 1000 d1 /H gs 0 0 1000 1000 re f");
    return pdfOf(o);
}

} // namespace

TEST(StripUnseenTest, CompressionDropsWhatNoReaderSeesAndPagesStayTheSame)
{
    MuContext mu;
    fz_context* ctx = mu.get();
    const QByteArray input = unseenPdf();
    const QByteArray output = compressed(input);
    ASSERT_FALSE(output.isEmpty());
    EXPECT_LT(output.size(), input.size() / 2) << input.size() << " -> " << output.size();
    expectSamePages(ctx, input, output);

    Opened out(ctx, output);
    EXPECT_EQ(pdf_dict_get(ctx, out.root(), PDF_NAME(OutputIntents)), nullptr);
    pdf_obj* form = pdf_dict_get(ctx, out.root(), PDF_NAME(AcroForm));
    EXPECT_EQ(pdf_dict_get(ctx, form, PDF_NAME(XFA)), nullptr);
    EXPECT_EQ(pdf_array_len(ctx, pdf_dict_get(ctx, form, PDF_NAME(Fields))), 1);
    EXPECT_EQ(out.names(form, "DR/Font"), Names({"Helv"}));

    // Inherited resources keep what any page drew with them.
    EXPECT_EQ(out.names(out.page(0), "Parent/Resources/Font"), Names({"F1", "F2"}));
    EXPECT_EQ(out.names(out.page(0), "Parent/Resources/ExtGState"), Names({"G0"}));
    // /F4 is drawn only by a form without resources of its own.
    EXPECT_EQ(out.names(out.page(1), "Resources/Font"), Names({"F1", "F4"}));
    EXPECT_EQ(out.names(out.page(1), "Resources/XObject"), Names({"X1", "X3"}));
    // A widget's appearance keeps its fonts for new values; a stamp's loses
    // what it never drew; Type 3 glyphs keep their resources.
    pdf_obj* widget = pdf_array_get(ctx, pdf_dict_get(ctx, out.page(0), PDF_NAME(Annots)), 0);
    pdf_obj* stamp = pdf_array_get(ctx, pdf_dict_get(ctx, out.page(0), PDF_NAME(Annots)), 1);
    EXPECT_EQ(out.names(widget, "AP/N/Resources/Font"), Names({"Helv", "Spare"}));
    EXPECT_EQ(out.names(stamp, "AP/N/Resources/Font"), Names({"F1"}));
    EXPECT_EQ(out.names(out.page(2), "Resources/Font/T/Resources/ExtGState"), Names({"H", "Spare"}));

    // The two copies of the shared form are one object now.
    const int first = pdf_to_num(ctx, pdf_dict_getp(ctx, out.page(1), "Resources/XObject/X1"));
    const int second = pdf_to_num(ctx, pdf_dict_getp(ctx, out.page(2), "Resources/XObject/X1"));
    EXPECT_GT(first, 0);
    EXPECT_EQ(first, second);
}

// A PDF/A file keeps its output intent, and a form with XFA alone, or whose
// XFA defines more fields than its AcroForm has, its XFA; the unused font
// beside them still goes.
TEST(StripUnseenTest, PdfAKeepsItsIntentAndXfaFormsTheirXfaWhereTheAcroFormFallsShort)
{
    MuContext mu;
    fz_context* ctx = mu.get();
    const QByteArray xmp = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/"
                           "22-rdf-syntax-ns#\"><rdf:Description rdf:about=\"\" xmlns:pdfaid=\"http://www.aiim.org/pdfa/"
                           "ns/id/\" pdfaid:part=\"2\" pdfaid:conformance=\"B\"/></rdf:RDF></x:xmpmeta>";
    const struct {
        const char* name;
        bool pdfa;
        QByteArray fields;
    } cases[] = {
        {"PDF/A, XFA alone", true, "[]"},
        {"XFA alone", false, "[]"},
        {"XFA with a field the AcroForm lacks", false, "[10 0 R]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::map<int, QByteArray> o;
        o[1] = "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields " + c.fields + " /XFA [(template) 7 0 R] >>"
               " /OutputIntents [<< /Type /OutputIntent /S /GTS_PDFA1 /OutputConditionIdentifier (sRGB)"
               " /DestOutputProfile 6 0 R >>]" + QByteArray(c.pdfa ? " /Metadata 8 0 R" : "") + " >>";
        o[2] = "<< /Type /Pages /Kids [3 0 R] /Count 1 >>";
        o[3] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R /Resources << /Font << /F1 5 0 R"
               " /F2 9 0 R >> >> >>";
        o[4] = stream("", "BT /F1 12 Tf 20 100 Td (Kept) Tj ET");
        o[5] = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
        o[6] = stream("/N 3", noise(6000, 3));
        QByteArray labels;
        for (int i = 0; i < 300; ++i)
            labels += "<draw name=\"label" + QByteArray::number(i) + "\"><value><text>Label " + QByteArray::number(i)
                + " of the form</text></value></draw>\n";
        // Stored deflated at zlib's fastest level, as some form tools write it.
        const QByteArray xfa = "<template xmlns=\"http://www.xfa.org/schema/xfa-template/3.3/\"><subform name=\"f\">"
                               "<field name=\"a\"/><field name=\"b\"><ui><textEdit/></ui></field>" + labels
            + "</subform></template>";
        o[7] = stream("/Filter /FlateDecode", qCompress(xfa, 1).mid(4));
        o[8] = stream("/Type /Metadata /Subtype /XML", xmp);
        o[9] = "<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>";
        o[10] = "<< /FT /Tx /T (a) /V (x) >>";
        const QByteArray input = pdfOf(o);
        const QByteArray output = compressed(input);
        ASSERT_FALSE(output.isEmpty());
        expectSamePages(ctx, input, output);
        Opened out(ctx, output);
        EXPECT_EQ(out.names(out.page(0), "Resources/Font"), Names({"F1"}));
        EXPECT_NE(pdf_dict_getp(ctx, out.root(), "AcroForm/XFA"), nullptr);
        EXPECT_EQ(pdf_dict_get(ctx, out.root(), PDF_NAME(OutputIntents)) != nullptr, c.pdfa);
        // The XFA kept is deflated at zlib's best level.
        pdf_obj* packet = pdf_array_get(ctx, pdf_dict_getp(ctx, out.root(), "AcroForm/XFA"), 1);
        ASSERT_TRUE(pdf_is_stream(ctx, packet));
        EXPECT_TRUE(pdf_name_eq(ctx, pdf_dict_get(ctx, packet, PDF_NAME(Filter)), PDF_NAME(FlateDecode)));
        fz_buffer* stored = pdf_load_raw_stream(ctx, packet);
        fz_buffer* decoded = pdf_load_stream(ctx, packet);
        const QByteArray best = qCompress(decoded->data, qsizetype(decoded->len), 9); // 4 bytes of length first
        EXPECT_LE(qsizetype(stored->len), best.size() - 4);
        fz_drop_buffer(ctx, stored);
        fz_drop_buffer(ctx, decoded);
    }
}

// Per-page copies of one large dictionary (marked-content properties here)
// and of one stream become one object each, whatever their key order; large
// resources written out in each page are shared.
TEST(StripUnseenTest, DuplicateDictionariesAndStreamsMergeIntoOne)
{
    MuContext mu;
    fz_context* ctx = mu.get();
    constexpr int kPages = 6;
    QByteArray big = "[";
    for (int i = 0; i < 1200; ++i)
        big += QByteArray::number(i) + " ";
    big += "]";
    std::map<int, QByteArray> o;
    QByteArray kids;
    for (int p = 0; p < kPages; ++p) {
        const int page = 10 + 4 * p;
        kids += QByteArray::number(page) + " 0 R ";
        o[page] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents " + QByteArray::number(page + 1)
            + " 0 R /Resources << /Font << /F1 3 0 R >> /Properties << /MC0 " + QByteArray::number(page + 2)
            + " 0 R /MC1 " + (p % 2 ? "<< /Data " + big + " /Kind /Inline >>" : "<< /Kind /Inline /Data " + big + " >>")
            + " >> /XObject << /Logo " + QByteArray::number(page + 3) + " 0 R >> >> >>";
        o[page + 1] = stream("", "/Artifact /MC0 BDC /Span /MC1 BDC /Logo Do EMC EMC BT /F1 12 Tf 20 20 Td (Page "
            + QByteArray::number(p) + ") Tj ET");
        o[page + 2] = p % 2 ? "<< /Data " + big + " /Name (logo) >>" : "<< /Name (logo) /Data " + big + " >>";
        o[page + 3] = stream(p % 2 ? "/Subtype /Form /Type /XObject /BBox [0 0 200 200]"
                                   : "/Type /XObject /BBox [0 0 200 200] /Subtype /Form",
            "0 0.5 0 rg 50 50 100 100 re f");
    }
    o[1] = "<< /Type /Catalog /Pages 2 0 R >>";
    o[2] = "<< /Type /Pages /Kids [" + kids + "] /Count " + QByteArray::number(kPages) + " >>";
    o[3] = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
    const QByteArray input = pdfOf(o);
    const QByteArray output = compressed(input);
    ASSERT_FALSE(output.isEmpty());
    expectSamePages(ctx, input, output);
    Opened out(ctx, output);
    std::set<int> properties, logos, resources;
    for (int p = 0; p < kPages; ++p) {
        properties.insert(pdf_to_num(ctx, pdf_dict_getp(ctx, out.page(p), "Resources/Properties/MC0")));
        logos.insert(pdf_to_num(ctx, pdf_dict_getp(ctx, out.page(p), "Resources/XObject/Logo")));
        // Written out in each page, the resources are the same once their
        // parts are: the pages share one object of them.
        resources.insert(pdf_to_num(ctx, pdf_dict_get(ctx, out.page(p), PDF_NAME(Resources))));
    }
    EXPECT_EQ(properties.size(), 1u);
    EXPECT_EQ(logos.size(), 1u);
    EXPECT_EQ(resources.size(), 1u);
    EXPECT_NE(*resources.begin(), 0);
    EXPECT_LT(output.size() * 3, input.size()) << input.size() << " -> " << output.size();
}

namespace {

bool isRed(int rgb)
{
    return rgb >= 0 && (rgb >> 16 & 0xff) > 200 && (rgb >> 8 & 0xff) < 80 && (rgb & 0xff) < 100;
}

const QByteArray kCalRgb = "[/CalRGB << /WhitePoint [0.9505 1 1.089] >>]";

} // namespace

// What the content names stays, whichever reader looks it up: a pattern
// space without a base (MuPDF's interpreter hands on "Pattern", not the
// resource's name), an inline image naming its space under both keys (one
// reader reads each), and a name a form with resources of its own finds only
// in its page's (poppler looks there). poppler draws each page red after the
// compression as before it, and what nothing names still goes.
TEST(StripUnseenTest, EveryNameTheContentTakesStaysForEveryReader)
{
    MuContext mu;
    fz_context* ctx = mu.get();
    QByteArray inlineRed = "q 100 0 0 100 0 0 cm BI /W 2 /H 2 /BPC 8 /CS /CsA /ColorSpace /CsB ID\n";
    for (int i = 0; i < 4; ++i)
        inlineRed += QByteArray("\xff\x00\x00", 3);
    inlineRed += "\nEI Q";
    const struct {
        const char* name;
        QByteArray resources;
        QByteArray content;
        std::map<int, QByteArray> more;
        const char* kind;
        Names kept;
    } cases[] = {
        {"a pattern space without a base",
         "/ColorSpace << /Cs [/Pattern] /Spare " + kCalRgb + " >> /Pattern << /P1 5 0 R /P2 5 0 R >>",
         "/Cs cs /P1 scn 0 0 100 100 re f",
         {{5,
           stream("/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 10 10] /XStep 10 /YStep 10"
                  " /Resources << >>",
                  "1 0 0 rg 0 0 10 10 re f")}},
         "Resources/ColorSpace",
         {"Cs"}},
        {"an inline image with both keys",
         "/ColorSpace << /CsA " + kCalRgb + " /CsB " + kCalRgb + " /Spare " + kCalRgb + " >>",
         inlineRed,
         {},
         "Resources/ColorSpace",
         {"CsA", "CsB"}},
        {"a name only the page's resources hold",
         "/ColorSpace << /Red " + kCalRgb + " /Spare " + kCalRgb + " >> /XObject << /X1 5 0 R >>",
         "/X1 Do",
         {{5,
           stream("/Type /XObject /Subtype /Form /BBox [0 0 100 100] /Resources << /ColorSpace << /Own " + kCalRgb
                      + " >> >>",
                  "/Red cs 1 0 0 sc 0 0 100 100 re f")}},
         "Resources/ColorSpace",
         {"Red"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::map<int, QByteArray> o = c.more;
        o[1] = "<< /Type /Catalog /Pages 2 0 R >>";
        o[2] = "<< /Type /Pages /Kids [3 0 R] /Count 1 >>";
        o[3] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Contents 4 0 R /Resources << " + c.resources
            + " >> >>";
        o[4] = stream("", c.content);
        const QByteArray input = pdfOf(o);
        ASSERT_TRUE(isRed(pixelAt(popplerRender(input, 0, 72), 50, 50)));
        const QByteArray output = compressed(input);
        ASSERT_FALSE(output.isEmpty());
        Opened out(ctx, output);
        EXPECT_EQ(out.names(out.page(0), c.kind), c.kept);
        const Raster drawn = popplerRender(output, 0, 72);
        EXPECT_TRUE(isRed(pixelAt(drawn, 50, 50))) << std::hex << pixelAt(drawn, 50, 50);
    }
}

// One form with resources of its own, drawn from two pages, names a colour
// space that only the second page's resources hold: what it names depends
// on what draws it, so the second page keeps that space (poppler draws it
// red) and each page still loses what nothing names.
TEST(StripUnseenTest, AFormDrawnFromTwoPagesKeepsWhatEachPageLendsIt)
{
    MuContext mu;
    fz_context* ctx = mu.get();
    std::map<int, QByteArray> o;
    o[1] = "<< /Type /Catalog /Pages 2 0 R >>";
    o[2] = "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>";
    o[3] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Contents 5 0 R /Resources << /XObject << /X1 6 0 R"
           " >> /ColorSpace << /Spare "
        + kCalRgb + " >> >> >>";
    o[4] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Contents 5 0 R /Resources << /XObject << /X1 6 0 R"
           " >> /ColorSpace << /Red "
        + kCalRgb + " /Spare " + kCalRgb + " >> >> >>";
    o[5] = stream("", "/X1 Do");
    o[6] = stream("/Type /XObject /Subtype /Form /BBox [0 0 100 100] /Resources << /ColorSpace << /Own " + kCalRgb
                      + " >> >>",
                  "/Own cs 0 0 1 sc 0 50 100 50 re f /Red cs 1 0 0 sc 0 0 100 50 re f");
    const QByteArray input = pdfOf(o);
    ASSERT_TRUE(isRed(pixelAt(popplerRender(input, 1, 72), 50, 75)));
    const QByteArray output = compressed(input);
    ASSERT_FALSE(output.isEmpty());
    Opened out(ctx, output);
    EXPECT_EQ(out.names(out.page(0), "Resources/ColorSpace"), Names());
    EXPECT_EQ(out.names(out.page(1), "Resources/ColorSpace"), Names({"Red"}));
    EXPECT_EQ(out.names(out.page(1), "Resources/XObject/X1/Resources/ColorSpace"), Names({"Own"}));
    EXPECT_TRUE(isRed(pixelAt(popplerRender(output, 1, 72), 50, 75)));
}
