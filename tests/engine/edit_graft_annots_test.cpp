// Extracted and merged pages keep their annotations: links follow the pages
// they point at (or go with a page left out), comments keep their popups and
// replies, and widgets come with fields of their own.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <map>

#include "damaged_pdfs.h"
#include "edit_session.h"
#include "engine_harness.h"
#include "support/pdf_file.h"

using namespace engine_test;

namespace {

// Three pages. Page 0: a link to page 2, a GoTo link to page 1, a URI link, a
// note with its popup and a reply, a highlight, the widget of "name" and one
// widget of "both". Page 1: a link to page 0, the widget of "other", a
// highlight sharing page 0's appearance. Page 2: a link to the named
// destination "there" (page 0) and the other widget of "both". The URI link's
// next action goes to page 1 and the widget of "name" submits "other" (page
// 1): neither may bring page 1 along.
QByteArray annotatedPdf()
{
    return makePdfObjects({
        "<< /Type /Catalog /Pages 2 0 R /Dests << /there [3 0 R /Fit] >>"
        " /AcroForm << /Fields [13 0 R 22 0 R 16 0 R] /DA (/Helv 0 Tf 0 g) /NeedAppearances true >> >>",
        "<< /Type /Pages /Count 3 /Kids [3 0 R 4 0 R 5 0 R] /MediaBox [0 0 612 792] >>",
        "<< /Type /Page /Parent 2 0 R /Contents 6 0 R /Annots [8 0 R 9 0 R 10 0 R 11 0 R 12 0 R 19 0 R 20 0 R"
        " 13 0 R 14 0 R] >>",
        "<< /Type /Page /Parent 2 0 R /Contents 6 0 R /Annots [15 0 R 16 0 R 21 0 R] >>",
        "<< /Type /Page /Parent 2 0 R /Contents 6 0 R /Annots [17 0 R 18 0 R] >>",
        streamObject("", "BT ET"),
        streamObject("/Type /XObject /Subtype /Form /BBox [0 0 10 10]", "1 1 0 rg 0 0 10 10 re f"),
        "<< /Type /Annot /Subtype /Link /Rect [10 10 50 50] /Dest [5 0 R /Fit] /P 3 0 R >>",
        "<< /Type /Annot /Subtype /Link /Rect [60 10 100 50] /A << /S /GoTo /D [4 0 R /XYZ 0 0 0] >> /P 3 0 R >>",
        "<< /Type /Annot /Subtype /Link /Rect [110 10 150 50] /P 3 0 R"
        " /A << /S /URI /URI (https://example.org/) /Next << /S /GoTo /D [4 0 R /Fit] >> >> >>",
        "<< /Type /Annot /Subtype /Text /Rect [10 100 30 120] /Contents (note) /Popup 12 0 R /P 3 0 R >>",
        "<< /Type /Annot /Subtype /Popup /Rect [40 100 200 200] /Parent 11 0 R /P 3 0 R >>",
        "<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /V (Ada) /Rect [50 700 250 720] /P 3 0 R"
        " /AA << /K << /S /SubmitForm /F (https://example.org/) /Fields [16 0 R 22 0 R] >> >> >>",
        "<< /Type /Annot /Subtype /Widget /Parent 22 0 R /Rect [50 650 250 670] /P 3 0 R >>",
        "<< /Type /Annot /Subtype /Link /Rect [10 10 50 50] /Dest [3 0 R /Fit] /P 4 0 R >>",
        "<< /Type /Annot /Subtype /Widget /FT /Tx /T (other) /V (Bo) /Rect [50 700 250 720] /P 4 0 R >>",
        "<< /Type /Annot /Subtype /Link /Rect [10 10 50 50] /Dest /there /P 5 0 R >>",
        "<< /Type /Annot /Subtype /Widget /Parent 22 0 R /Rect [50 650 250 670] /P 5 0 R >>",
        "<< /Type /Annot /Subtype /Text /Rect [10 130 30 150] /Contents (reply) /IRT 11 0 R /P 3 0 R >>",
        "<< /Type /Annot /Subtype /Highlight /Rect [10 300 100 320] /QuadPoints [10 320 100 320 10 300 100 300]"
        " /AP << /N 7 0 R >> /P 3 0 R >>",
        "<< /Type /Annot /Subtype /Highlight /Rect [10 300 100 320] /QuadPoints [10 320 100 320 10 300 100 300]"
        " /AP << /N 7 0 R >> /P 4 0 R >>",
        "<< /FT /Tx /T (both) /V (shared) /Kids [14 0 R 18 0 R] >>",
    });
}

// What a saved file holds: per page its annotations, the form's fields with
// their values and the pages of their widgets, and its page objects.
struct Saved {
    std::vector<QStringList> pages;
    QStringList fields;
    int pageObjects = 0;
    QSet<int> appearances; // object numbers of the highlights' appearance streams
};

int pageOf(fz_context* ctx, pdf_document* doc, pdf_obj* annot)
{
    for (int i = 0; i < pdf_count_pages(ctx, doc); ++i)
        if (pdf_array_contains(ctx, pdf_dict_get(ctx, pdf_lookup_page_obj(ctx, doc, i), PDF_NAME(Annots)), annot))
            return i;
    return -1;
}

QString describe(fz_context* ctx, pdf_document* doc, pdf_obj* annots, int k, Saved& saved)
{
    pdf_obj* annot = pdf_array_get(ctx, annots, k);
    QString kind = pdf_to_name(ctx, pdf_dict_get(ctx, annot, PDF_NAME(Subtype)));
    pdf_obj* dest = pdf_dict_get(ctx, annot, PDF_NAME(Dest));
    pdf_obj* action = pdf_dict_get(ctx, annot, PDF_NAME(A));
    if (!dest && pdf_name_eq(ctx, pdf_dict_get(ctx, action, PDF_NAME(S)), PDF_NAME(GoTo)))
        dest = pdf_dict_get(ctx, action, PDF_NAME(D));
    if (dest) {
        pdf_obj* target = pdf_array_get(ctx, dest, 0);
        kind += "->" + (pdf_is_indirect(ctx, target) ? QString::number(pdf_lookup_page_number(ctx, doc, target)) : "?");
    }
    if (pdf_name_eq(ctx, pdf_dict_get(ctx, action, PDF_NAME(S)), PDF_NAME(URI)))
        kind += ":" + QString(pdf_dict_get_text_string(ctx, action, PDF_NAME(URI)));
    pdf_obj* popup = pdf_dict_get(ctx, annot, PDF_NAME(Popup));
    if (popup)
        kind += pdf_array_contains(ctx, annots, popup) && !pdf_objcmp(ctx, pdf_dict_get(ctx, popup, PDF_NAME(Parent)), annot)
            ? "+popup" : "+stray popup";
    if (pdf_name_eq(ctx, pdf_dict_get(ctx, annot, PDF_NAME(Subtype)), PDF_NAME(Popup)))
        kind += pdf_array_contains(ctx, annots, pdf_dict_get(ctx, annot, PDF_NAME(Parent))) ? "" : " without parent";
    pdf_obj* irt = pdf_dict_get(ctx, annot, PDF_NAME(IRT));
    if (irt) kind += QString(" re ") + pdf_dict_get_text_string(ctx, irt, PDF_NAME(Contents));
    if (pdf_name_eq(ctx, pdf_dict_get(ctx, annot, PDF_NAME(Subtype)), PDF_NAME(Widget))) {
        char* name = pdf_field_name(ctx, annot);
        kind += QString(":") + name;
        fz_free(ctx, name);
    }
    pdf_obj* appearance = pdf_dict_getp(ctx, annot, "AP/N");
    if (pdf_is_stream(ctx, appearance)) saved.appearances.insert(pdf_to_num(ctx, appearance));
    return kind;
}

void listFields(fz_context* ctx, pdf_document* doc, pdf_obj* node, const QString& prefix, Saved& saved)
{
    QString name = prefix + pdf_dict_get_text_string(ctx, node, PDF_NAME(T));
    pdf_obj* kids = pdf_dict_get(ctx, node, PDF_NAME(Kids));
    if (pdf_array_len(ctx, kids) > 0 && pdf_dict_get(ctx, pdf_array_get(ctx, kids, 0), PDF_NAME(T))) {
        for (int k = 0; k < pdf_array_len(ctx, kids); ++k) listFields(ctx, doc, pdf_array_get(ctx, kids, k), name + ".", saved);
        return;
    }
    pdf_obj* value = pdf_dict_get(ctx, node, PDF_NAME(V));
    QString text = pdf_is_name(ctx, value) ? pdf_to_name(ctx, value) : pdf_to_text_string(ctx, value);
    QList<int> pages;
    for (int k = 0; k < std::max(1, pdf_array_len(ctx, kids)); ++k) {
        pdf_obj* widget = kids ? pdf_array_get(ctx, kids, k) : node;
        int page = pageOf(ctx, doc, widget);
        // The widget names the page that lists it.
        EXPECT_EQ(page, pdf_lookup_page_number(ctx, doc, pdf_dict_get(ctx, widget, PDF_NAME(P)))) << name.toStdString();
        pages << page;
    }
    std::sort(pages.begin(), pages.end());
    QStringList where;
    for (int page : pages) where << QString::number(page);
    saved.fields << name + "=" + text + "@" + where.join(",");
}

Saved readSaved(const QByteArray& pdf)
{
    Saved saved;
    inspectPdf(pdf, [&](fz_context* ctx, pdf_document* doc) {
        for (int i = 0; i < pdf_count_pages(ctx, doc); ++i) {
            pdf_obj* page = pdf_lookup_page_obj(ctx, doc, i);
            pdf_obj* annots = pdf_dict_get(ctx, page, PDF_NAME(Annots));
            QStringList kinds;
            for (int k = 0; k < pdf_array_len(ctx, annots); ++k) {
                kinds << describe(ctx, doc, annots, k, saved);
                // Every annotation names the page it is on.
                EXPECT_EQ(pdf_lookup_page_number(ctx, doc, pdf_dict_get(ctx, pdf_array_get(ctx, annots, k), PDF_NAME(P))), i);
            }
            saved.pages.push_back(kinds);
        }
        pdf_obj* fields = pdf_dict_getp(ctx, pdf_trailer(ctx, doc), "Root/AcroForm/Fields");
        for (int k = 0; k < pdf_array_len(ctx, fields); ++k) listFields(ctx, doc, pdf_array_get(ctx, fields, k), "", saved);
        for (int num = 1; num < pdf_xref_len(ctx, doc); ++num) {
            pdf_obj* obj = pdf_load_object(ctx, doc, num);
            saved.pageObjects += pdf_name_eq(ctx, pdf_dict_get(ctx, obj, PDF_NAME(Type)), PDF_NAME(Page));
            pdf_drop_obj(ctx, obj);
        }
    });
    return saved;
}

// The pages' annotations as one readable text, for comparing.
std::string rows(const std::vector<QStringList>& pages)
{
    QStringList lines;
    for (const QStringList& page : pages) lines << page.join(", ");
    return lines.join(" | ").toStdString();
}

const QStringList firstPage = { "Link->2", "Link->1", "Link:https://example.org/", "Text+popup", "Popup",
    "Text re note", "Highlight", "Widget:name", "Widget:both" };

} // namespace

TEST(EditGraftAnnots, ExtractedPagesKeepTheirAnnotationsAndFields)
{
    struct Case {
        std::vector<int> pages;
        std::vector<QStringList> annots;
        QStringList fields;
    } cases[] = {
        // The link to page 0 goes with it; the shared appearance comes along.
        { { 1 }, { { "Widget:other", "Highlight" } }, { "other=Bo@0" } },
        // A field keeps only the widgets that come along; links to pages left
        // out go, a named destination's too.
        { { 0 },
            { { "Link:https://example.org/", "Text+popup", "Popup", "Text re note", "Highlight", "Widget:name",
                "Widget:both" } },
            { "name=Ada@0", "both=shared@0" } },
        { { 2 }, { { "Widget:both" } }, { "both=shared@0" } },
        // Page 1 is left out, so is the link to it; the repeat of page 2 keeps
        // its link and its widget joins "both".
        { { 2, 0, 2 },
            { { "Link->1", "Widget:both" },
                { "Link->0", "Link:https://example.org/", "Text+popup", "Popup", "Text re note", "Highlight",
                    "Widget:name", "Widget:both" },
                { "Link->1", "Widget:both" } },
            { "name=Ada@1", "both=shared@0,1,2" } },
        // Every page: every annotation, its links on their pages.
        { { 0, 1, 2 },
            { firstPage, { "Link->0", "Widget:other", "Highlight" }, { "Link->0", "Widget:both" } },
            { "name=Ada@0", "both=shared@0,2", "other=Bo@1" } },
    };
    for (const Case& c : cases) {
        EditSession session(annotatedPdf());
        Sink sink;
        QVariantMap answer = session.call(
            Request("editorExtractPages").i("handleId", session.handle()).ints("pages", c.pages), {}, { &sink });
        ASSERT_TRUE(answer.isEmpty()) << answer.value("error").toString().toStdString();
        Saved saved = readSaved(sink.data);
        EXPECT_EQ(rows(saved.pages), rows(c.annots));
        EXPECT_EQ(saved.fields.join(" ").toStdString(), c.fields.join(" ").toStdString());
        // No page object of a page left out is dragged in.
        EXPECT_EQ(saved.pageObjects, int(c.pages.size()));
        EXPECT_EQ(saved.appearances.size(), c.pages == std::vector<int> { 2 } ? 0 : 1);
    }
}

TEST(EditGraftAnnots, MergedCopiesKeepTheirOwnAnnotationsAndFields)
{
    EditSession session(makeFormPdf());
    Source source { annotatedPdf() };
    QVariantMap merged = session.call(Request("editorMergeFrom")
                                          .i("handleId", session.handle())
                                          .i("sourceLength", source.data.size())
                                          .i("copies", 2),
        { &source });
    ASSERT_TRUE(merged.isEmpty()) << merged.value("error").toString().toStdString();
    Saved saved = readSaved(session.save());
    ASSERT_EQ(saved.pages.size(), 7u);
    // Each copy's links point at that copy's pages.
    for (int copy = 0; copy < 2; ++copy) {
        int first = 1 + 3 * copy;
        QStringList page0 = firstPage;
        page0[0] = "Link->" + QString::number(first + 2);
        page0[1] = "Link->" + QString::number(first + 1);
        page0[7] = copy ? "Widget:name_3" : "Widget:name_2";
        page0[8] = copy ? "Widget:both_2" : "Widget:both";
        EXPECT_EQ(rows({ saved.pages[first] }), rows({ page0 }));
        EXPECT_EQ(rows({ saved.pages[first + 1] }),
            rows({ { "Link->" + QString::number(first), copy ? "Widget:other_2" : "Widget:other", "Highlight" } }));
        EXPECT_EQ(rows({ saved.pages[first + 2] }),
            rows({ { "Link->" + QString::number(first), copy ? "Widget:both_2" : "Widget:both" } }));
    }
    EXPECT_EQ(saved.fields.join(" ").toStdString(),
        "name=Ada@0 agree=Yes@0 colors=@0 address.street=Main@0 name_2=Ada@1 both=shared@1,3 other=Bo@2"
        " name_3=Ada@4 both_2=shared@4,6 other_2=Bo@5");
    EXPECT_EQ(saved.pageObjects, 7);
}

// Links to named destinations of a name tree: each name is found in its own
// leaf (also one that another name begins with), the first of a name given
// twice stands, and a link to a name the tree lacks or to a page left out
// goes. A copy looks its first names up in the tree itself and the rest in
// an index of the tree: a page of four links, and one of 48, go the same way.
TEST(EditGraftAnnots, LinksToNamesOfANameTreeFollowTheirPages)
{
    for (int copies : { 1, 12 }) {
        SCOPED_TRACE(copies);
        // Objects 1 to 9: the catalog, the tree and its two leaves, the pages;
        // then the page's four links, copies times.
        std::vector<QByteArray> bodies = {
            "<< /Type /Catalog /Pages 2 0 R /Names << /Dests 3 0 R >> >>",
            "<< /Type /Pages /Count 3 /Kids [6 0 R 7 0 R 8 0 R] /MediaBox [0 0 612 792] >>",
            "<< /Kids [4 0 R 5 0 R] >>",
            "<< /Limits [(a) (ab)] /Names [(a) [7 0 R /Fit] (ab) [8 0 R /Fit]] >>",
            "<< /Limits [(dup) (dup)] /Names [(dup) [7 0 R /Fit] (dup) [8 0 R /Fit]] >>",
            "",
            "<< /Type /Page /Parent 2 0 R >>",
            "<< /Type /Page /Parent 2 0 R >>",
        };
        QByteArray annots;
        for (int i = 0; i < copies; ++i) {
            const int first = 9 + 4 * i;
            for (int k = 0; k < 4; ++k) annots += QByteArray::number(first + k) + " 0 R ";
            const auto rect = [i](int k) {
                return "/Rect [" + QByteArray::number(20 * i) + " " + QByteArray::number(20 * k) + " "
                    + QByteArray::number(20 * i + 10) + " " + QByteArray::number(20 * k + 10) + "]";
            };
            bodies.push_back("<< /Type /Annot /Subtype /Link " + rect(0) + " /Dest (a) >>");
            bodies.push_back("<< /Type /Annot /Subtype /Link " + rect(1) + " /Dest (ab) >>");
            bodies.push_back("<< /Type /Annot /Subtype /Link " + rect(2) + " /A << /S /GoTo /D (dup) >> >>");
            bodies.push_back("<< /Type /Annot /Subtype /Link " + rect(3) + " /Dest (missing) >>");
        }
        bodies[5] = "<< /Type /Page /Parent 2 0 R /Annots [" + annots + "] >>";
        const QByteArray pdf = makePdfObjects(bodies);
        struct Case {
            std::vector<int> pages;
            QStringList links;
        } cases[] = {
            { { 0, 1, 2 }, { "Link->1", "Link->2", "Link->1" } },
            { { 0, 1 }, { "Link->1", "Link->1" } },
            { { 0 }, {} },
        };
        for (const Case& c : cases) {
            EditSession session(pdf);
            Sink sink;
            QVariantMap answer = session.call(
                Request("editorExtractPages").i("handleId", session.handle()).ints("pages", c.pages), {}, { &sink });
            ASSERT_TRUE(answer.isEmpty()) << answer.value("error").toString().toStdString();
            Saved saved = readSaved(sink.data);
            ASSERT_EQ(saved.pages.size(), c.pages.size());
            QStringList links;
            for (int i = 0; i < copies; ++i) links += c.links;
            EXPECT_EQ(saved.pages[0].join(", ").toStdString(), links.join(", ").toStdString());
        }
    }
}

// A page of 32,000 annotations, links (one listed twice) and notes with
// their popups, keeps each once wherever it goes: extracted (also twice) and
// merged. Each copy's list was searched for every annotation it took, and the
// page's for every popup, which made such a page take seconds per operation.
TEST(EditGraftAnnots, APageOfManyAnnotationsListsEachOnce)
{
    const QByteArray pdf = manyAnnotationsPdf(32000);
    // Per copied page (from first on): its annotations and the notes that
    // kept their popup, as "annotations/notes". Each is listed once and names
    // its page, and the links of the first lead to it.
    const auto annotated = [](const QByteArray& saved, int first) {
        QStringList counts;
        inspectPdf(saved, [&](fz_context* ctx, pdf_document* doc) {
            for (int i = first; i < pdf_count_pages(ctx, doc); ++i) {
                pdf_obj* page = pdf_lookup_page_obj(ctx, doc, i);
                pdf_obj* annots = pdf_dict_get(ctx, page, PDF_NAME(Annots));
                QSet<int> listed;
                for (int k = 0; k < pdf_array_len(ctx, annots); ++k)
                    listed.insert(pdf_to_num(ctx, pdf_array_get(ctx, annots, k)));
                EXPECT_EQ(listed.size(), pdf_array_len(ctx, annots)) << i;
                int elsewhere = 0, astray = 0, notes = 0;
                for (int k = 0; k < pdf_array_len(ctx, annots); ++k) {
                    pdf_obj* annot = pdf_array_get(ctx, annots, k);
                    elsewhere += pdf_to_num(ctx, pdf_dict_get(ctx, annot, PDF_NAME(P))) != pdf_to_num(ctx, page);
                    pdf_obj* dest = pdf_dict_get(ctx, annot, PDF_NAME(Dest));
                    if (i == first && dest)
                        astray += pdf_to_num(ctx, pdf_array_get(ctx, dest, 0)) != pdf_to_num(ctx, page);
                    pdf_obj* popup = pdf_dict_get(ctx, annot, PDF_NAME(Popup));
                    notes += popup && listed.contains(pdf_to_num(ctx, popup))
                        && pdf_to_num(ctx, pdf_dict_get(ctx, popup, PDF_NAME(Parent))) == pdf_to_num(ctx, annot);
                }
                EXPECT_EQ(elsewhere, 0) << i;
                EXPECT_EQ(astray, 0) << i;
                counts << QString("%1/%2").arg(pdf_array_len(ctx, annots)).arg(notes);
            }
        });
        return counts.join(' ').toStdString();
    };
    {
        EditSession session(pdf);
        Sink sink;
        QVariantMap answer = session.call(
            Request("editorExtractPages").i("handleId", session.handle()).ints("pages", { 0, 1, 0 }), {}, { &sink });
        ASSERT_TRUE(answer.isEmpty()) << answer.value("error").toString().toStdString();
        EXPECT_EQ(annotated(sink.data, 0), "32000/8000 0/0 32000/8000");
    }
    EditSession session(pdf);
    Source again { pdf };
    QVariantMap merged = session.call(
        Request("editorMergeFrom").i("handleId", session.handle()).i("sourceLength", pdf.size()), { &again });
    ASSERT_TRUE(merged.isEmpty()) << merged.value("error").toString().toStdString();
    // The editor's own pages stay as they are; the merged copy's come after.
    EXPECT_EQ(annotated(session.save(), 2), "32000/8000 0/0");
}

namespace {

// Two pages. Page 0: a link to page 1 (object 5) and one MuPDF cannot parse
// but qpdf reads (6, a number where a key goes). Page 1: a note (8) that
// lists both links and names each again through a dictionary of its own (9
// and 10). With packed, every object but the broken link and the content is
// in an object stream.
QByteArray linkedNotePdf(bool packed)
{
    const std::vector<QByteArray> bodies{
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Count 2 /Kids [3 0 R 4 0 R] /MediaBox [0 0 300 300] >>",
        "<< /Type /Page /Parent 2 0 R /Contents 7 0 R /Annots [5 0 R 6 0 R] >>",
        "<< /Type /Page /Parent 2 0 R /Contents 7 0 R /Annots [8 0 R] >>",
        "<< /Type /Annot /Subtype /Link /Rect [10 10 50 50] /Dest [4 0 R /Fit] >>",
        "<< /Type /Annot /Subtype /Link 0 /Rect [60 10 100 50] /Dest [4 0 R /Fit] >>",
        streamObject("", "BT ET"),
        "<< /Type /Annot /Subtype /Text /Rect [10 100 30 120] /Contents (note) /Links [5 0 R 6 0 R]"
        " /Data [9 0 R 10 0 R] >>",
        "<< /Link 5 0 R >>",
        "<< /Link 6 0 R >>",
    };
    if (!packed)
        return makePdfObjects(bodies);
    const std::vector<int> inStream{1, 2, 3, 4, 5, 8, 9, 10};
    const int objects = int(bodies.size()) + 1, xref = objects + 1;
    QByteArray head, packedBodies;
    for (int num : inStream) {
        head += QByteArray::number(num) + " " + QByteArray::number(packedBodies.size()) + " ";
        packedBodies += bodies[size_t(num - 1)] + "\n";
    }
    QByteArray out = "%PDF-1.7\n";
    std::map<int, qsizetype> offsets;
    const auto object = [&](int num, const QByteArray& body) {
        offsets[num] = out.size();
        out += QByteArray::number(num) + " 0 obj\n" + body + "\nendobj\n";
    };
    object(6, bodies[5]);
    object(7, bodies[6]);
    object(objects,
           streamObject("/Type /ObjStm /N " + QByteArray::number(inStream.size()) + " /First "
                            + QByteArray::number(head.size()),
                        head + packedBodies));
    QByteArray rows;
    const auto row = [&](int type, quint32 second, quint16 third) {
        orvel::testing::appendXrefRow(rows, type, second, third);
    };
    offsets[xref] = out.size();
    row(0, 0, 0xffff);
    for (int num = 1; num <= xref; ++num) {
        const auto at = std::find(inStream.begin(), inStream.end(), num);
        if (at != inStream.end())
            row(2, quint32(objects), quint16(at - inStream.begin()));
        else
            row(1, quint32(offsets[num]), 0);
    }
    object(xref, streamObject("/Type /XRef /Size " + QByteArray::number(xref + 1) + " /W [1 4 2] /Root 1 0 R", rows));
    return out + "startxref\n" + QByteArray::number(offsets[xref]) + "\n%%EOF\n";
}

} // namespace

// A merge lets go of its source's parsed links as it copies them. A note
// that lists them names their copies, and one that names them through
// objects of its own has the source read them again: from the file, also
// from an object stream, where the source has them as parsed, and from
// memory where it mended one that MuPDF cannot parse. Either way the note
// and its objects name the very links its page had, on their page.
TEST(EditGraftAnnots, AMergedNoteNamesTheLinksCopiedBeforeIt)
{
    for (bool packed : {false, true}) {
        SCOPED_TRACE(packed ? "packed" : "plain");
        EditSession session(makePdf({"first"}));
        const QByteArray pdf = linkedNotePdf(packed);
        Source source{pdf};
        QVariantMap merged = session.call(
            Request("editorMergeFrom").i("handleId", session.handle()).i("sourceLength", pdf.size()), {&source});
        ASSERT_TRUE(merged.isEmpty()) << merged.value("error").toString().toStdString();
        const QByteArray out = session.save();
        Saved saved = readSaved(out);
        EXPECT_EQ(rows(saved.pages), rows({{}, {"Link->2", "Link->2"}, {"Text"}}));
        inspectPdf(out, [](fz_context* ctx, pdf_document* doc) {
            pdf_obj* links = pdf_dict_get(ctx, pdf_lookup_page_obj(ctx, doc, 1), PDF_NAME(Annots));
            pdf_obj* note =
                pdf_array_get(ctx, pdf_dict_get(ctx, pdf_lookup_page_obj(ctx, doc, 2), PDF_NAME(Annots)), 0);
            pdf_obj* listed = pdf_dict_gets(ctx, note, "Links");
            pdf_obj* data = pdf_dict_gets(ctx, note, "Data");
            ASSERT_EQ(pdf_array_len(ctx, links), 2);
            ASSERT_EQ(pdf_array_len(ctx, listed), 2);
            ASSERT_EQ(pdf_array_len(ctx, data), 2);
            for (int k = 0; k < 2; ++k) {
                SCOPED_TRACE(k);
                const int link = pdf_to_num(ctx, pdf_array_get(ctx, links, k));
                EXPECT_EQ(pdf_to_num(ctx, pdf_array_get(ctx, listed, k)), link);
                EXPECT_EQ(pdf_to_num(ctx, pdf_dict_gets(ctx, pdf_array_get(ctx, data, k), "Link")), link);
            }
        });
    }
}

namespace {

// A number as the test wrote it: integers bare, others to two places.
QString numberText(fz_context* ctx, pdf_obj* number)
{
    return pdf_is_int(ctx, number) ? QString::number(pdf_to_int(ctx, number))
                                   : QString::number(pdf_to_real(ctx, number), 'f', 2);
}

QString arrayText(fz_context* ctx, pdf_obj* array)
{
    QStringList items;
    for (int k = 0; k < pdf_array_len(ctx, array); ++k) {
        pdf_obj* item = pdf_array_get(ctx, array, k);
        items << (pdf_is_array(ctx, item) ? "[" + arrayText(ctx, item) + "]" : numberText(ctx, item));
    }
    return items.join(" ");
}

} // namespace

// Links of a book mostly carry the same colour and border, which the merge
// copies once for them all: each merged link still reads its own, among
// more distinct ones than are shared, with a dash array in a border, and
// after an edit of one copy of the page.
TEST(EditGraftAnnots, MergedLinksKeepTheirOwnColoursAndBorders)
{
    QStringList want;
    QByteArray annots;
    std::vector<QByteArray> links;
    for (int i = 0; i < 24; ++i) {
        // Eighteen colours, then the first ones again; three borders.
        const QByteArray colour = i % 18 == 0 ? "1 0 0" : "0 0." + QByteArray::number(10 + i % 18) + " 1";
        const QByteArray border = i % 4 == 3 ? "0 0 1 [3 2]" : "0 0 " + QByteArray::number(i % 3);
        const QByteArray rect = QByteArray::number(10 + 20 * i) + " 10 " + QByteArray::number(25 + 20 * i) + " 30";
        links.push_back("<< /Type /Annot /Subtype /Link /Rect [" + rect + "] /Border [" + border + "] /C [" + colour
                        + "] /Dest [4 0 R /Fit] >>");
        annots += QByteArray::number(6 + i) + " 0 R ";
        want << QString(colour + " / " + border);
    }
    std::vector<QByteArray> bodies{
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Count 2 /Kids [3 0 R 4 0 R] /MediaBox [0 0 612 792] >>",
        "<< /Type /Page /Parent 2 0 R /Contents 5 0 R /Annots [" + annots + "] >>",
        "<< /Type /Page /Parent 2 0 R /Contents 5 0 R >>",
        streamObject("", "BT ET"),
    };
    bodies.insert(bodies.end(), links.begin(), links.end());
    const QByteArray pdf = makePdfObjects(bodies);
    EditSession session(makePdf({"first"}));
    Source source{pdf};
    QVariantMap merged = session.call(
        Request("editorMergeFrom").i("handleId", session.handle()).i("sourceLength", pdf.size()).i("copies", 2),
        {&source});
    ASSERT_TRUE(merged.isEmpty()) << merged.value("error").toString().toStdString();
    // A fit of one copy moves its links alone.
    ASSERT_EQ(session.run(session.step("fitPage").i("page", 1).d("width", 420).d("height", 595)), "");
    inspectPdf(session.save(), [&](fz_context* ctx, pdf_document* doc) {
        for (int page : {1, 3}) {
            SCOPED_TRACE(page);
            pdf_obj* list = pdf_dict_get(ctx, pdf_lookup_page_obj(ctx, doc, page), PDF_NAME(Annots));
            QStringList got;
            for (int k = 0; k < pdf_array_len(ctx, list); ++k) {
                pdf_obj* link = pdf_array_get(ctx, list, k);
                got << arrayText(ctx, pdf_dict_get(ctx, link, PDF_NAME(C))) + " / "
                        + arrayText(ctx, pdf_dict_get(ctx, link, PDF_NAME(Border)));
            }
            EXPECT_EQ(got.join(" | ").toStdString(), want.join(" | ").toStdString());
        }
    });
}
