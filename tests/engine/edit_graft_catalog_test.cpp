// Pages taken into another document (extract, merge) or put into a new order
// keep what they need from the catalogue: hidden layers stay hidden, the
// language, page labels, and the named destinations and outline entries
// that point at pages which came along.
#include <gtest/gtest.h>

#include "edit_session.h"
#include "engine_harness.h"
#include "support/pdf_file.h"

#include <algorithm>
#include <map>

using namespace engine_test;

namespace edit_graft_catalog_test {
namespace {

// Four pages. Page 2 draws text in the layer "Hidden", which is off; the
// page labels read i, ii, A-5, A-6; named destinations "first" (page 0,
// name tree), "mid" (page 2, old dictionary) and "last" (page 3); the
// outline is One (page 0) > One.a (page 1), Three (page 2) > Four (page 3),
// and Web (a URI, then a jump to page 0).
std::vector<QByteArray> catalogBodies()
{
    return {
        "<< /Type /Catalog /Pages 2 0 R /Lang (de-DE)"
        " /OCProperties << /OCGs [9 0 R 10 0 R] /D << /OFF [10 0 R] /Order [9 0 R 10 0 R] >> >>"
        " /PageLabels << /Nums [0 << /S /r >> 2 << /S /D /P (A-) /St 5 >>] >>"
        " /Names << /Dests << /Names [(first) [3 0 R /Fit] (last) [6 0 R /XYZ 0 792 null]] >> >>"
        " /Dests << /mid [5 0 R /Fit] >> /Outlines 11 0 R >>",
        "<< /Type /Pages /Count 4 /Kids [3 0 R 4 0 R 5 0 R 6 0 R] /MediaBox [0 0 300 300] >>",
        "<< /Type /Page /Parent 2 0 R /Contents 7 0 R >>",
        "<< /Type /Page /Parent 2 0 R /Contents 7 0 R >>",
        "<< /Type /Page /Parent 2 0 R /Contents 8 0 R /Resources << /Properties << /MC0 10 0 R >>"
        " /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >> >>",
        "<< /Type /Page /Parent 2 0 R /Contents 7 0 R >>",
        streamObject("", "0 0 1 rg 10 10 50 50 re f"),
        streamObject("", "/OC /MC0 BDC BT /F1 20 Tf 20 100 Td (secret) Tj ET EMC"),
        "<< /Type /OCG /Name (Shown) >>",
        "<< /Type /OCG /Name (Hidden) >>",
        "<< /Type /Outlines /First 12 0 R /Last 15 0 R /Count 5 >>",
        "<< /Title (One) /Parent 11 0 R /Next 14 0 R /Dest [3 0 R /Fit] /First 13 0 R /Last 13 0 R /Count 1 >>",
        "<< /Title (One.a) /Parent 12 0 R /A << /S /GoTo /D [4 0 R /Fit] >> >>",
        "<< /Title (Three) /Parent 11 0 R /Prev 12 0 R /Next 15 0 R /Dest /mid /First 16 0 R /Last 16 0 R"
        " /Count -1 >>",
        "<< /Title (Web) /Parent 11 0 R /Prev 14 0 R /A << /S /URI /URI (https://example.org/) /Next << /S /GoTo"
        " /D [3 0 R /Fit] >> >> >>",
        "<< /Title (Four) /Parent 14 0 R /Dest (last) >>",
    };
}

QByteArray catalogPdf()
{
    return makePdfObjects(catalogBodies());
}

// How a file lays its objects (all but the streams) into object streams.
struct Packing {
    const char* what;
    int perStream; // objects one stream holds
    bool lengthsPacked; // each stream's /Length but the first's is an object in the first
    int twice; // an object the stream's table lists again after itself, with another body (0: none)
    QByteArray neighbour; // an object nothing uses, among the others, that does not parse (empty: none)
};

// bodies (object i + 1 is bodies[i]) with their objects in object streams
// as packing lays them, under a cross-reference stream.
QByteArray packedPdf(const std::vector<QByteArray>& bodies, const Packing& packing)
{
    std::map<int, QByteArray> body;
    std::vector<int> packed;
    int next = 1;
    for (const QByteArray& b : bodies) {
        body[next] = b;
        if (!b.contains("endstream"))
            packed.push_back(next);
        ++next;
    }
    if (!packing.neighbour.isEmpty()) {
        body[next] = packing.neighbour;
        packed.insert(packed.begin() + qsizetype(packed.size() / 2), next++);
    }
    std::vector<std::vector<int>> groups;
    for (size_t i = 0; i < packed.size(); i += size_t(packing.perStream))
        groups.emplace_back(packed.begin() + qsizetype(i),
                            packed.begin() + qsizetype(std::min(packed.size(), i + size_t(packing.perStream))));
    std::vector<int> streams, lengths(groups.size(), 0);
    for (size_t g = 0; g < groups.size(); ++g)
        streams.push_back(next++);
    if (packing.lengthsPacked) {
        for (size_t g = 1; g < groups.size(); ++g) {
            lengths[g] = next++;
            groups[0].push_back(lengths[g]);
        }
    }
    std::map<int, std::pair<int, int>> where; // object -> its stream and index
    std::vector<QByteArray> texts(groups.size());
    const auto pack = [&](size_t g) {
        QByteArray head, data;
        int index = 0;
        for (int num : groups[g]) {
            where[num] = {streams[g], index++};
            head += QByteArray::number(num) + " " + QByteArray::number(data.size()) + " ";
            data += body[num] + "\n";
            if (num == packing.twice) {
                head += QByteArray::number(num) + " " + QByteArray::number(data.size()) + " ";
                data += "<< /Title (listed again) >>\n";
            }
        }
        const int entries = index + (std::count(groups[g].begin(), groups[g].end(), packing.twice) ? 1 : 0);
        texts[g] = "/Type /ObjStm /N " + QByteArray::number(entries) + " /First " + QByteArray::number(head.size());
        return head + data;
    };
    std::vector<QByteArray> datas(groups.size());
    for (size_t g = groups.size(); g-- > 0;) {
        datas[g] = pack(g);
        if (lengths[g])
            body[lengths[g]] = QByteArray::number(datas[g].size());
    }
    QByteArray out = "%PDF-1.7\n";
    std::map<int, qsizetype> offsets;
    const auto object = [&](int num, const QByteArray& text) {
        offsets[num] = out.size();
        out += QByteArray::number(num) + " 0 obj\n" + text + "\nendobj\n";
    };
    for (const auto& [num, text] : body)
        if (!where.count(num))
            object(num, text);
    for (size_t g = 0; g < groups.size(); ++g) {
        const QByteArray length =
            lengths[g] ? QByteArray::number(lengths[g]) + " 0 R" : QByteArray::number(datas[g].size());
        object(streams[g], "<< " + texts[g] + " /Length " + length + " >>\nstream\n" + datas[g] + "\nendstream");
    }
    const int xref = next;
    QByteArray rows;
    offsets[xref] = out.size();
    for (int num = 0; num <= xref; ++num) {
        if (num == 0)
            orvel::testing::appendXrefRow(rows, 0, 0, 0xffff);
        else if (where.count(num))
            orvel::testing::appendXrefRow(rows, 2, quint32(where[num].first), quint16(where[num].second));
        else
            orvel::testing::appendXrefRow(rows, 1, quint32(offsets[num]), 0);
    }
    object(xref, streamObject("/Type /XRef /Size " + QByteArray::number(xref + 1) + " /W [1 4 2] /Root 1 0 R", rows));
    return out + "startxref\n" + QByteArray::number(offsets[xref]) + "\n%%EOF\n";
}

// The layouts the catalogue's objects are read from: whatever the streams,
// each object reads as it reads from the plain file.
const Packing kPackings[] = {
    {"one stream", 100, false, 0, {}},
    // A stream's length is read from another stream while it is read.
    {"streams of three, their lengths in the first", 3, true, 0, {}},
    // The first of two entries of one object stands.
    {"an outline entry listed twice", 100, false, 12, {}},
    // A stream holding an object that does not parse: the outline beside it reads.
    {"beside an object that does not parse", 4, false, 0, "<< (key) 1 >>"},
};

// What a saved file's catalogue says, one line each.
struct Catalog {
    QString lang;
    QString hidden; // the names of the layers that are off
    bool hiddenOnPage = false; // a page's resources name a layer that is off
    QString labels; // "start:style,prefix,first; ..."
    QString names; // "name->page ..."
    QString outline; // "Title->page [ children ] ..."
    int pageObjects = 0; // page objects in the file, in the tree or not
};

int destinationPage(fz_context* ctx, pdf_document* doc, pdf_obj* dest)
{
    if (pdf_is_name(ctx, dest) || pdf_is_string(ctx, dest))
        dest = pdf_lookup_dest(ctx, doc, dest);
    if (pdf_is_dict(ctx, dest))
        dest = pdf_dict_get(ctx, dest, PDF_NAME(D));
    pdf_obj* target = pdf_array_get(ctx, dest, 0);
    return pdf_is_indirect(ctx, target) ? pdf_lookup_page_number(ctx, doc, target) : -1;
}

QString outlineOf(fz_context* ctx, pdf_document* doc, pdf_obj* item, int depth)
{
    QStringList items;
    for (int guard = 0; pdf_is_dict(ctx, item) && guard < 50; item = pdf_dict_get(ctx, item, PDF_NAME(Next)), ++guard) {
        QString text = pdf_dict_get_text_string(ctx, item, PDF_NAME(Title));
        pdf_obj* dest = pdf_dict_get(ctx, item, PDF_NAME(Dest));
        pdf_obj* action = pdf_dict_get(ctx, item, PDF_NAME(A));
        if (!dest && pdf_name_eq(ctx, pdf_dict_get(ctx, action, PDF_NAME(S)), PDF_NAME(GoTo)))
            dest = pdf_dict_get(ctx, action, PDF_NAME(D));
        if (dest)
            text += "->" + QString::number(destinationPage(ctx, doc, dest));
        pdf_obj* first = pdf_dict_get(ctx, item, PDF_NAME(First));
        if (first && depth < 5)
            text += " [ " + outlineOf(ctx, doc, first, depth + 1) + " ]";
        items << text;
    }
    return items.join(" ");
}

Catalog readCatalog(const QByteArray& pdf)
{
    Catalog c;
    inspectPdf(pdf, [&](fz_context* ctx, pdf_document* doc) {
        pdf_obj* root = pdf_dict_get(ctx, pdf_trailer(ctx, doc), PDF_NAME(Root));
        c.lang = pdf_dict_get_text_string(ctx, root, PDF_NAME(Lang));
        pdf_obj* off = pdf_dict_getp(ctx, root, "OCProperties/D/OFF");
        QStringList hidden;
        for (int i = 0; i < pdf_array_len(ctx, off); ++i) {
            pdf_obj* group = pdf_array_get(ctx, off, i);
            hidden << pdf_dict_get_text_string(ctx, group, PDF_NAME(Name));
            // The layer the page's content names is the one listed as off.
            pdf_obj* groups = pdf_dict_getp(ctx, root, "OCProperties/OCGs");
            EXPECT_TRUE(pdf_array_contains(ctx, groups, group));
            for (int p = 0; p < pdf_count_pages(ctx, doc); ++p)
                if (!pdf_objcmp(
                        ctx, pdf_dict_getp(ctx, pdf_lookup_page_obj(ctx, doc, p), "Resources/Properties/MC0"), group))
                    c.hiddenOnPage = true;
        }
        c.hidden = hidden.join(" ");
        pdf_obj* nums = pdf_dict_getp(ctx, root, "PageLabels/Nums");
        QStringList labels;
        for (int k = 0; k + 1 < pdf_array_len(ctx, nums); k += 2) {
            pdf_obj* range = pdf_array_get(ctx, nums, k + 1);
            labels << QString("%1:%2,%3,%4")
                          .arg(pdf_array_get_int(ctx, nums, k))
                          .arg(pdf_to_name(ctx, pdf_dict_get(ctx, range, PDF_NAME(S))))
                          .arg(pdf_dict_get_text_string(ctx, range, PDF_NAME(P)))
                          .arg(pdf_dict_gets(ctx, range, "St") ? pdf_to_int(ctx, pdf_dict_gets(ctx, range, "St")) : 1);
        }
        c.labels = labels.join("; ");
        QStringList names;
        pdf_obj* tree = pdf_dict_getp(ctx, root, "Names/Dests/Names");
        for (int k = 0; k + 1 < pdf_array_len(ctx, tree); k += 2)
            names << QString("%1->%2")
                         .arg(pdf_to_text_string(ctx, pdf_array_get(ctx, tree, k)))
                         .arg(destinationPage(ctx, doc, pdf_array_get(ctx, tree, k + 1)));
        pdf_obj* old = pdf_dict_get(ctx, root, PDF_NAME(Dests));
        for (int k = 0; k < pdf_dict_len(ctx, old); ++k)
            names << QString("%1->%2")
                         .arg(pdf_to_name(ctx, pdf_dict_get_key(ctx, old, k)))
                         .arg(destinationPage(ctx, doc, pdf_dict_get_val(ctx, old, k)));
        c.names = names.join(" ");
        c.outline = outlineOf(ctx, doc, pdf_dict_getp(ctx, root, "Outlines/First"), 0);
        for (int num = 1; num < pdf_xref_len(ctx, doc); ++num) {
            pdf_obj* obj = pdf_load_object(ctx, doc, num);
            c.pageObjects += pdf_name_eq(ctx, pdf_dict_get(ctx, obj, PDF_NAME(Type)), PDF_NAME(Page));
            pdf_drop_obj(ctx, obj);
        }
    });
    return c;
}

void expectCatalog(const Catalog& got, const Catalog& want, const std::string& what)
{
    EXPECT_EQ(got.lang.toStdString(), want.lang.toStdString()) << what;
    EXPECT_EQ(got.hidden.toStdString(), want.hidden.toStdString()) << what;
    EXPECT_EQ(got.hiddenOnPage, want.hiddenOnPage) << what;
    EXPECT_EQ(got.labels.toStdString(), want.labels.toStdString()) << what;
    EXPECT_EQ(got.names.toStdString(), want.names.toStdString()) << what;
    EXPECT_EQ(got.outline.toStdString(), want.outline.toStdString()) << what;
}

// Pages extracted from catalogPdf() and the catalogue each copy gets.
struct ExtractCase {
    std::vector<int> pages;
    Catalog want;
};

const ExtractCase kExtractCases[] = {
    // The layer stays hidden; the labels go on from A-5; the outline
    // entry of page 0 goes and its child moves up.
    {{2, 3}, {"de-DE", "Hidden", true, "0:D,A-,5", "last->1 mid->0", "Three->0 [ Four->1 ] Web"}},
    {{1}, {"de-DE", "Hidden", false, "0:r,,2", "", "One.a->0 Web"}},
    // A repeat: names and entries point at the first copy; an entry
    // whose page stays behind goes, with its children in its place.
    {{3, 0, 3}, {"de-DE", "Hidden", false, "0:D,A-,6; 1:r,,1; 2:D,A-,6", "first->1 last->0", "One->1 Four->0 Web"}},
};

// catalogPdf() merged after a page of its own.
const Catalog kMerged = {"de-DE",
                         "Hidden",
                         true,
                         "0:D,,1; 1:r,,1; 3:D,A-,5",
                         "first->1 last->4 mid->3",
                         "One->1 [ One.a->2 ] Three->3 [ Four->4 ] Web"};

// Each case's pages extracted from pdf, one editor each: the catalogue
// they keep, and nothing of it pulls a page left behind into the file.
void expectExtractsKeepTheirCatalogue(const QByteArray& pdf)
{
    for (const ExtractCase& c : kExtractCases) {
        EditSession session(pdf);
        Sink sink;
        QVariantMap answer = session.call(
            Request("editorExtractPages").i("handleId", session.handle()).ints("pages", c.pages), {}, {&sink});
        ASSERT_TRUE(answer.isEmpty()) << answer.value("error").toString().toStdString();
        const Catalog got = readCatalog(sink.data);
        expectCatalog(got, c.want, "pages " + std::to_string(c.pages.front()));
        EXPECT_EQ(got.pageObjects, int(c.pages.size())) << "pages " << c.pages.front();
    }
}

} // namespace
} // namespace edit_graft_catalog_test

using namespace edit_graft_catalog_test;

TEST(EditGraftCatalog, ExtractedPagesKeepLayersLabelsNamesAndOutline)
{
    using Case = ExtractCase;
    const auto& cases = kExtractCases;
    expectExtractsKeepTheirCatalogue(catalogPdf());
    // The parts of a split come one after another from one editor, which
    // indexes its names and outline once: each part gets what it got alone,
    // also after a change to the editor between parts.
    EditSession session(catalogPdf());
    for (int round = 0; round < 2; ++round) {
        for (const Case& c : cases) {
            Sink sink;
            QVariantMap answer = session.call(
                Request("editorExtractPages").i("handleId", session.handle()).ints("pages", c.pages), {}, {&sink});
            ASSERT_TRUE(answer.isEmpty()) << answer.value("error").toString().toStdString();
            expectCatalog(readCatalog(sink.data), c.want, "one editor, pages " + std::to_string(c.pages.front()));
        }
        ASSERT_EQ(session.run(session.step("rotatePage").i("page", 0).i("degrees", 90)), "");
    }
}

TEST(EditGraftCatalog, MergedPagesJoinTheFirstFilesCatalogue)
{
    EditSession session(makePdf({"first"}));
    Source source{catalogPdf()};
    QVariantMap merged = session.call(
        Request("editorMergeFrom").i("handleId", session.handle()).i("sourceLength", source.data.size()), {&source});
    ASSERT_TRUE(merged.isEmpty()) << merged.value("error").toString().toStdString();
    // The first file's page reads 1; the merged pages keep their labels.
    expectCatalog(readCatalog(session.save()), kMerged, "merge");
}

// The pages of a file whose objects lie in object streams, extracted and
// merged, keep what they keep from the plain file, however the streams lay
// the objects out.
TEST(EditGraftCatalog, PagesFromObjectStreamsKeepTheirCatalogue)
{
    for (const Packing& packing : kPackings) {
        SCOPED_TRACE(packing.what);
        const QByteArray pdf = packedPdf(catalogBodies(), packing);
        ASSERT_TRUE(pdf.contains("/ObjStm"));
        expectExtractsKeepTheirCatalogue(pdf);
        EditSession session(makePdf({"first"}));
        Source source{pdf};
        QVariantMap merged = session.call(
            Request("editorMergeFrom").i("handleId", session.handle()).i("sourceLength", pdf.size()), {&source});
        ASSERT_TRUE(merged.isEmpty()) << merged.value("error").toString().toStdString();
        expectCatalog(readCatalog(session.save()), kMerged, "merge");
    }
}

TEST(EditGraftCatalog, ANewPageOrderKeepsEachPagesLabel)
{
    EditSession session(catalogPdf());
    ASSERT_EQ(session.run(session.step("selectPages").ints("pages", {3, 0, 2})), "");
    Catalog got = readCatalog(session.save());
    EXPECT_EQ(got.labels.toStdString(), "0:D,A-,6; 1:r,,1; 2:D,A-,5");
    EXPECT_EQ(got.hidden.toStdString(), "Hidden");
    EXPECT_EQ(got.lang.toStdString(), "de-DE");
}
