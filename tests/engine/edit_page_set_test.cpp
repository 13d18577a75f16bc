// What leaves with the pages that deletePage and selectPages remove: form
// fields whose widgets were only on removed pages, and the structure tree's
// content of removed pages. Kept pages keep their fields and structure, and
// the saved file holds no object of a removed page.
#include <gtest/gtest.h>

#define POINTERHOLDER_TRANSITION 4
#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <map>
#include <set>

#include "edit_session.h"

using namespace engine_test;

// Readable failures: the lines themselves.
void PrintTo(const QStringList& lines, std::ostream* out)
{
    *out << '"' << lines.join("\", \"").toStdString() << '"';
}

namespace {

QByteArray marked(const char* tag, int mcid, const char* word)
{
    return QByteArray("/") + tag + " <</MCID " + QByteArray::number(mcid) + ">> BDC BT /F1 12 Tf 20 "
        + QByteArray::number(150 - 20 * mcid) + " Td (" + word + ") Tj ET EMC\n";
}

// Four tagged pages "zero" .. "three" with a form spread over them:
//   solo0 (page 0) and solo2 (page 2), each its own widget;
//   both, one widget on page 1 and one on page 2;
//   radio, a group with a button on page 0 and one on page 2;
//   group.inner, a field under a parent, its widget on page 2;
//   hidden, a field without a widget.
// The structure tree: paragraphs per page (page 2's inside a section), a
// span running from page 2 onto page 3, the form element of solo2 and the
// link element of a link on page 0 that points at page 2; a two-leaf parent
// tree and an ID tree.
QByteArray taggedFormPdf()
{
    return makePdfObjects({
        /* 1 */ "<< /Type /Catalog /Pages 2 0 R /MarkInfo << /Marked true >> /StructTreeRoot 23 0 R"
                " /AcroForm << /Fields [10 0 R 11 0 R 13 0 R 16 0 R 19 0 R 21 0 R]"
                " /CO [11 0 R 13 0 R 10 0 R 20 0 R] /DA (/Helv 0 Tf 0 g) >> >>",
        /* 2 */ "<< /Type /Pages /Count 4 /Kids [3 0 R 4 0 R 5 0 R 6 0 R] /MediaBox [0 0 300 300]"
                " /Resources << /Font << /F1 7 0 R >> >> >>",
        /* 3 */ "<< /Type /Page /Parent 2 0 R /Contents 8 0 R /StructParents 0 /Annots [10 0 R 17 0 R 29 0 R] >>",
        /* 4 */ "<< /Type /Page /Parent 2 0 R /Contents 9 0 R /StructParents 1 /Annots [14 0 R] >>",
        /* 5 */ "<< /Type /Page /Parent 2 0 R /Contents 12 0 R /StructParents 2"
                " /Annots [11 0 R 15 0 R 18 0 R 20 0 R] >>",
        /* 6 */ "<< /Type /Page /Parent 2 0 R /Contents 22 0 R /StructParents 3 >>",
        /* 7 */ "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
        /* 8 */ streamObject("", marked("P", 0, "zero")),
        /* 9 */ streamObject("", marked("P", 0, "one")),
        /* 10 */ "<< /Type /Annot /Subtype /Widget /FT /Tx /T (solo0) /V (a) /Rect [10 200 100 220] /P 3 0 R >>",
        /* 11 */ "<< /Type /Annot /Subtype /Widget /FT /Tx /T (solo2) /V (b) /Rect [10 200 100 220] /P 5 0 R"
                 " /StructParent 4 >>",
        /* 12 */ streamObject("", marked("P", 0, "two") + marked("P", 1, "deux") + marked("Span", 2, "span")),
        /* 13 */ "<< /FT /Tx /T (both) /V (shared) /Kids [14 0 R 15 0 R] >>",
        /* 14 */ "<< /Type /Annot /Subtype /Widget /Parent 13 0 R /Rect [10 230 100 250] /P 4 0 R >>",
        /* 15 */ "<< /Type /Annot /Subtype /Widget /Parent 13 0 R /Rect [10 230 100 250] /P 5 0 R >>",
        /* 16 */ "<< /FT /Btn /Ff 49152 /T (radio) /V /r0 /Kids [17 0 R 18 0 R] >>",
        /* 17 */ "<< /Type /Annot /Subtype /Widget /Parent 16 0 R /Rect [10 260 30 280] /P 3 0 R /AS /r0 >>",
        /* 18 */ "<< /Type /Annot /Subtype /Widget /Parent 16 0 R /Rect [10 260 30 280] /P 5 0 R /AS /Off >>",
        /* 19 */ "<< /T (group) /Kids [20 0 R] >>",
        /* 20 */ "<< /Type /Annot /Subtype /Widget /FT /Tx /T (inner) /Parent 19 0 R /Rect [110 260 200 280]"
                 " /P 5 0 R >>",
        /* 21 */ "<< /FT /Tx /T (hidden) /V (kept) >>",
        /* 22 */ streamObject("", marked("Span", 0, "three")),
        /* 23 */ "<< /Type /StructTreeRoot /K 24 0 R /ParentTree 30 0 R /ParentTreeNextKey 6"
                 " /IDTree << /Names [(p0) 25 0 R (p2) 27 0 R] >> >>",
        /* 24 */ "<< /Type /StructElem /S /Document /P 23 0 R /K [25 0 R 26 0 R 35 0 R 28 0 R 33 0 R 34 0 R] >>",
        /* 25 */ "<< /Type /StructElem /S /P /P 24 0 R /Pg 3 0 R /K 0 /ID (p0) >>",
        /* 26 */ "<< /Type /StructElem /S /P /P 24 0 R /Pg 4 0 R /K [0] >>",
        /* 27 */ "<< /Type /StructElem /S /P /P 35 0 R /Pg 5 0 R /K [0 1] /ID (p2) >>",
        /* 28 */ "<< /Type /StructElem /S /Span /P 24 0 R /Pg 5 0 R /K [2 << /Type /MCR /Pg 6 0 R /MCID 0 >>] >>",
        /* 29 */ "<< /Type /Annot /Subtype /Link /Rect [200 200 250 250] /Dest [5 0 R /Fit] /StructParent 5"
                 " /P 3 0 R >>",
        /* 30 */ "<< /Kids [31 0 R 32 0 R] >>",
        /* 31 */ "<< /Limits [0 1] /Nums [0 [25 0 R] 1 [26 0 R]] >>",
        /* 32 */ "<< /Limits [2 5] /Nums [2 [27 0 R 27 0 R 28 0 R] 3 [28 0 R] 4 33 0 R 5 34 0 R] >>",
        /* 33 */ "<< /Type /StructElem /S /Form /P 24 0 R /Pg 5 0 R /K << /Type /OBJR /Obj 11 0 R >> >>",
        /* 34 */ "<< /Type /StructElem /S /Link /P 24 0 R /K [<< /Type /OBJR /Obj 29 0 R /Pg 3 0 R >>] >>",
        /* 35 */ "<< /Type /StructElem /S /Sect /P 24 0 R /K [27 0 R] >>",
    });
}

// The page index an object names, "?" when it is no page of the document.
QString pageIndex(fz_context* ctx, pdf_document* doc, pdf_obj* page)
{
    int index = -1;
    fz_var(index);
    fz_try(ctx) index = page ? pdf_lookup_page_number(ctx, doc, page) : -1;
    fz_catch(ctx) index = -1;
    return index < 0 ? "?" : QString::number(index);
}

// "name=p,q": each terminal field with the pages of its widgets, by which
// page lists each widget.
void fieldLines(fz_context* ctx, pdf_document* doc, const std::map<int, int>& listedOn, pdf_obj* fields,
    const QString& prefix, QStringList& lines, int depth = 0)
{
    for (int k = 0; k < pdf_array_len(ctx, fields) && depth < 8; ++k) {
        pdf_obj* field = pdf_array_get(ctx, fields, k);
        const char* own = pdf_dict_get_text_string(ctx, field, PDF_NAME(T));
        QString name = prefix.isEmpty() ? own : prefix + "." + own;
        pdf_obj* kids = pdf_dict_get(ctx, field, PDF_NAME(Kids));
        bool terminal = !pdf_array_len(ctx, kids)
            || !pdf_dict_get(ctx, pdf_array_get(ctx, kids, 0), PDF_NAME(T));
        if (!terminal) {
            fieldLines(ctx, doc, listedOn, kids, name, lines, depth + 1);
            continue;
        }
        QStringList pages;
        auto pageOf = [&](pdf_obj* widget) {
            auto found = listedOn.find(pdf_to_num(ctx, widget));
            pages << (found == listedOn.end() ? QString("?") : QString::number(found->second));
        };
        if (pdf_array_len(ctx, kids) == 0 && pdf_name_eq(ctx, pdf_dict_get(ctx, field, PDF_NAME(Subtype)), PDF_NAME(Widget)))
            pageOf(field);
        for (int i = 0; i < pdf_array_len(ctx, kids); ++i) pageOf(pdf_array_get(ctx, kids, i));
        lines << name + "=" + pages.join(',');
    }
}

// The structure tree as lines: an element's type, "@page" for its /Pg, its
// content items (m<mcid>, mcr<page>:<mcid>, obj:<field name or subtype>).
void structureLines(fz_context* ctx, pdf_document* doc, pdf_obj* element, int depth, QStringList& lines)
{
    if (depth > 16) return;
    QString line = QString(depth * 2, ' ') + pdf_to_name(ctx, pdf_dict_get(ctx, element, PDF_NAME(S)));
    if (pdf_obj* pg = pdf_dict_gets(ctx, element, "Pg")) line += "@" + pageIndex(ctx, doc, pg);
    pdf_obj* k = pdf_dict_get(ctx, element, PDF_NAME(K));
    std::vector<pdf_obj*> items;
    if (pdf_is_array(ctx, k))
        for (int i = 0; i < pdf_array_len(ctx, k); ++i) items.push_back(pdf_array_get(ctx, k, i));
    else if (k)
        items.push_back(k);
    QStringList content;
    std::vector<pdf_obj*> kids;
    for (pdf_obj* item : items) {
        if (pdf_is_int(ctx, item)) {
            content << "m" + QString::number(pdf_to_int(ctx, item));
        } else if (!strcmp(pdf_to_name(ctx, pdf_dict_get(ctx, item, PDF_NAME(Type))), "MCR")) {
            content << "mcr" + pageIndex(ctx, doc, pdf_dict_gets(ctx, item, "Pg")) + ":"
                    + QString::number(pdf_dict_get_int(ctx, item, PDF_NAME(MCID)));
        } else if (!strcmp(pdf_to_name(ctx, pdf_dict_get(ctx, item, PDF_NAME(Type))), "OBJR")) {
            pdf_obj* obj = pdf_dict_gets(ctx, item, "Obj");
            const char* name = pdf_dict_get_text_string(ctx, obj, PDF_NAME(T));
            content << QString("obj:") + (*name ? name : pdf_to_name(ctx, pdf_dict_get(ctx, obj, PDF_NAME(Subtype))));
        } else {
            kids.push_back(item);
        }
    }
    if (!content.isEmpty()) line += " " + content.join(',');
    lines << line;
    for (pdf_obj* kid : kids) structureLines(ctx, doc, kid, depth + 1, lines);
}

// The keys of a number tree, with each leaf's limits as "[low high]".
void numberTreeKeys(fz_context* ctx, pdf_obj* node, QStringList& keys, int depth = 0)
{
    if (depth > 8) return;
    if (pdf_obj* limits = pdf_dict_get(ctx, node, PDF_NAME(Limits)))
        keys << QString("[%1 %2]").arg(pdf_array_get_int(ctx, limits, 0)).arg(pdf_array_get_int(ctx, limits, 1));
    pdf_obj* nums = pdf_dict_get(ctx, node, PDF_NAME(Nums));
    for (int i = 0; i + 1 < pdf_array_len(ctx, nums); i += 2) keys << QString::number(pdf_array_get_int(ctx, nums, i));
    pdf_obj* kids = pdf_dict_get(ctx, node, PDF_NAME(Kids));
    for (int i = 0; i < pdf_array_len(ctx, kids); ++i) numberTreeKeys(ctx, pdf_array_get(ctx, kids, i), keys, depth + 1);
}

// qpdf's reading of the file: its warnings, plus the page count it found.
QStringList qpdfProblems(const QByteArray& pdf, int pages)
{
    QStringList problems;
    try {
        QPDF q;
        q.setSuppressWarnings(true);
        q.processMemoryFile("saved", pdf.constData(), size_t(pdf.size()));
        if (int(QPDFPageDocumentHelper(q).getAllPages().size()) != pages) problems << "page count";
        // Writing decodes every stream, as qpdf --check does.
        QPDFWriter w(q);
        w.setOutputMemory();
        w.setStreamDataMode(qpdf_s_uncompress);
        w.write();
        for (const QPDFExc& warning : q.getWarnings()) problems << QString::fromStdString(warning.what());
    } catch (const std::exception& e) {
        problems << e.what();
    }
    return problems;
}

struct Expected {
    QStringList fields; // by fieldLines
    QStringList engineFields; // names the engine reports after reopening
    QStringList calculationOrder;
    QStringList structure;
    QStringList parentTree;
    QStringList ids;
    QStringList words; // the words the kept pages show
};

void checkSaved(const QByteArray& saved, const Expected& expected)
{
    int pages = 0;
    inspectPdf(saved, [&](fz_context* ctx, pdf_document* doc) {
        pages = pdf_count_pages(ctx, doc);
        std::map<int, int> listedOn; // annotation object -> the page listing it
        for (int i = 0; i < pages; ++i) {
            pdf_obj* annots = pdf_dict_get(ctx, pdf_lookup_page_obj(ctx, doc, i), PDF_NAME(Annots));
            for (int k = 0; k < pdf_array_len(ctx, annots); ++k) {
                pdf_obj* annot = pdf_array_get(ctx, annots, k);
                listedOn.emplace(pdf_to_num(ctx, annot), i);
                // Every annotation names the page that lists it.
                pdf_obj* p = pdf_dict_get(ctx, annot, PDF_NAME(P));
                EXPECT_EQ(pageIndex(ctx, doc, p), QString::number(i)) << pdf_to_num(ctx, annot);
            }
        }
        pdf_obj* root = pdf_dict_get(ctx, pdf_trailer(ctx, doc), PDF_NAME(Root));
        pdf_obj* form = pdf_dict_get(ctx, root, PDF_NAME(AcroForm));
        QStringList fields;
        fieldLines(ctx, doc, listedOn, pdf_dict_get(ctx, form, PDF_NAME(Fields)), {}, fields);
        EXPECT_EQ(fields, expected.fields);
        QStringList order;
        pdf_obj* co = pdf_dict_gets(ctx, form, "CO");
        for (int k = 0; k < pdf_array_len(ctx, co); ++k)
            order << pdf_dict_get_text_string(ctx, pdf_array_get(ctx, co, k), PDF_NAME(T));
        EXPECT_EQ(order, expected.calculationOrder);

        pdf_obj* tree = pdf_dict_gets(ctx, root, "StructTreeRoot");
        QStringList structure;
        structureLines(ctx, doc, pdf_dict_get(ctx, tree, PDF_NAME(K)), 0, structure);
        EXPECT_EQ(structure, expected.structure);
        QStringList parentTree;
        numberTreeKeys(ctx, pdf_dict_gets(ctx, tree, "ParentTree"), parentTree);
        EXPECT_EQ(parentTree, expected.parentTree);
        QStringList ids;
        pdf_obj* names = pdf_dict_get(ctx, pdf_dict_gets(ctx, tree, "IDTree"), PDF_NAME(Names));
        for (int i = 0; i + 1 < pdf_array_len(ctx, names); i += 2) ids << pdf_array_get_text_string(ctx, names, i);
        EXPECT_EQ(ids, expected.ids);

        // Nothing of a removed page is written: no page object beyond the
        // tree's, no widget no page lists, no content of a removed page.
        std::set<QString> kept(expected.words.begin(), expected.words.end());
        int pageObjects = 0;
        for (int num = 1; num < pdf_xref_len(ctx, doc); ++num) {
            pdf_obj* obj = pdf_load_object(ctx, doc, num);
            pageObjects += pdf_name_eq(ctx, pdf_dict_get(ctx, obj, PDF_NAME(Type)), PDF_NAME(Page));
            if (pdf_name_eq(ctx, pdf_dict_get(ctx, obj, PDF_NAME(Subtype)), PDF_NAME(Widget))) {
                EXPECT_TRUE(listedOn.count(num)) << "widget " << num << " is on no page";
            }
            if (pdf_is_stream(ctx, obj)) {
                fz_buffer* data = pdf_load_stream_number(ctx, doc, num);
                QByteArray text(reinterpret_cast<const char*>(data->data), qsizetype(data->len));
                fz_drop_buffer(ctx, data);
                for (const char* word : { "zero", "one", "two", "deux", "span", "three" })
                    if (text.contains(QByteArray("(") + word + ")") && !kept.count(word))
                        ADD_FAILURE() << "object " << num << " keeps " << word;
            }
            pdf_drop_obj(ctx, obj);
        }
        EXPECT_EQ(pageObjects, pages);
    });
    EXPECT_EQ(qpdfProblems(saved, pages), QStringList());

    // Reopened by the engine, the form lists the same fields.
    QStringList names;
    for (const QVariant& field : askDocument(saved, Request("formFields")).value("fields").toList())
        names << field.toMap().value("name").toString();
    EXPECT_EQ(names, expected.engineFields);
}

} // namespace

TEST(EditPageSet, RemovedPagesTakeTheirFieldsAndStructure)
{
    struct Case {
        const char* name;
        std::function<void(EditSession&)> remove;
        Expected expected;
    };
    const Case cases[] = {
        { "delete page 2",
            [](EditSession& e) { EXPECT_EQ(e.run(e.step("deletePage").i("page", 2)), ""); },
            {
                { "solo0=0", "both=1", "radio=0", "hidden=" },
                { "solo0", "both", "radio", "hidden" },
                { "both", "solo0" },
                // The section and its paragraph, the form element and the
                // link element (its link pointed at page 2) go; the span
                // keeps its part on page 3.
                { "Document", "  P@0 m0", "  P@1 m0", "  Span mcr2:0" },
                { "[0 1]", "0", "1", "[3 3]", "3" },
                { "p0" },
                { "zero", "one", "three" },
            } },
        { "delete page 1",
            [](EditSession& e) { EXPECT_EQ(e.run(e.step("deletePage").i("page", 1)), ""); },
            {
                { "solo0=0", "solo2=1", "both=1", "radio=0,1", "group.inner=1", "hidden=" },
                { "solo0", "solo2", "both", "radio", "group.inner", "hidden" },
                { "solo2", "both", "solo0", "inner" },
                { "Document", "  P@0 m0", "  Sect", "    P@1 m0,m1", "  Span@1 m2,mcr2:0", "  Form@1 obj:solo2",
                    "  Link obj:Link" },
                { "[0 0]", "0", "[2 5]", "2", "3", "4", "5" },
                { "p0", "p2" },
                { "zero", "two", "deux", "span", "three" },
            } },
        // Nothing goes: the repeated page's widgets join their fields.
        { "select 0, 1, 2, 3, 0",
            [](EditSession& e) { EXPECT_EQ(e.run(e.step("selectPages").ints("pages", { 0, 1, 2, 3, 0 })), ""); },
            {
                { "solo0=0", "solo2=2", "both=1,2", "radio=0,2,4", "group.inner=2", "hidden=" },
                { "solo0", "solo2", "both", "radio", "group.inner", "hidden" },
                { "solo2", "both", "solo0", "inner" },
                { "Document", "  P@0 m0", "  P@1 m0", "  Sect", "    P@2 m0,m1", "  Span@2 m2,mcr3:0",
                    "  Form@2 obj:solo2", "  Link obj:Link" },
                { "[0 1]", "0", "1", "[2 5]", "2", "3", "4", "5" },
                { "p0", "p2" },
                { "zero", "one", "two", "deux", "span", "three" },
            } },
        // Pages 1 and 2 go; page 0 comes twice. Its second appearance has
        // copies of the radio button and the link: the button joins its
        // group, the link (to page 2) goes like the first.
        { "select 3, 0, 0",
            [](EditSession& e) { EXPECT_EQ(e.run(e.step("selectPages").ints("pages", { 3, 0, 0 })), ""); },
            {
                { "solo0=1", "radio=1,2", "hidden=" },
                { "solo0", "radio", "hidden" },
                { "solo0" },
                { "Document", "  P@1 m0", "  Span mcr0:0" },
                { "[0 0]", "0", "[3 3]", "3" },
                { "p0" },
                { "three", "zero" },
            } },
        // The original of a repeated page goes, its copy stays: the copy's
        // radio button keeps the group; solo0, whose widget is its own
        // field and was not copied, goes with the original.
        { "select 0, 1, 0, then delete 0",
            [](EditSession& e) {
                EXPECT_EQ(e.run(e.step("selectPages").ints("pages", { 0, 1, 0 })), "");
                EXPECT_EQ(e.run(e.step("deletePage").i("page", 0)), "");
            },
            {
                { "both=0", "radio=1", "hidden=" },
                { "both", "radio", "hidden" },
                { "both" },
                { "Document", "  P@0 m0" },
                { "[1 1]", "1" },
                {},
                { "one", "zero" },
            } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EditSession editor(taggedFormPdf());
        c.remove(editor);
        checkSaved(editor.save(), c.expected);
    }
}

TEST(EditPageSet, LoopsAndSharedNodesEndAndKeepWhatStays)
{
    // A field that lists itself among its kids, a structure element that
    // contains itself and is listed twice, a marked-content reference
    // without its type on an element without a page of its own (its
    // parent's page is the removed one), and a figure of a form XObject
    // drawn on the removed page; an element that was empty from the start.
    QByteArray pdf = makePdfObjects({
        "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [6 0 R 8 0 R] >> /StructTreeRoot 10 0 R >>",
        "<< /Type /Pages /Count 2 /Kids [3 0 R 4 0 R] /MediaBox [0 0 200 200] >>",
        "<< /Type /Page /Parent 2 0 R /StructParents 0 /Annots [7 0 R] >>",
        "<< /Type /Page /Parent 2 0 R /StructParents 1 /Annots [9 0 R] >>",
        streamObject("/Type /XObject /Subtype /Form /BBox [0 0 10 10]", ""),
        "<< /FT /Tx /T (loop) /Kids [7 0 R 6 0 R] >>",
        "<< /Type /Annot /Subtype /Widget /Parent 6 0 R /Rect [0 0 10 10] /P 3 0 R >>",
        "<< /FT /Tx /T (gone) /Kids [9 0 R] >>",
        "<< /Type /Annot /Subtype /Widget /Parent 8 0 R /Rect [0 0 10 10] /P 4 0 R >>",
        "<< /Type /StructTreeRoot /K [11 0 R 11 0 R] /ParentTree << /Nums [0 [12 0 R] 1 [13 0 R 14 0 R]] >> >>",
        "<< /S /Part /P 10 0 R /Pg 4 0 R /K [12 0 R 13 0 R 11 0 R 14 0 R 15 0 R] >>",
        "<< /S /P /P 11 0 R /Pg 3 0 R /K [0] >>",
        "<< /S /P /P 11 0 R /K [0 << /MCID 1 >>] >>",
        "<< /S /Figure /P 11 0 R /K << /Type /OBJR /Obj 5 0 R /Pg 4 0 R >> >>",
        "<< /S /Div /P 11 0 R /K [] >>",
    });
    EditSession editor(pdf);
    ASSERT_EQ(editor.run(editor.step("deletePage").i("page", 1)), "");
    QByteArray saved = editor.save();
    inspectPdf(saved, [](fz_context* ctx, pdf_document* doc) {
        pdf_obj* root = pdf_dict_get(ctx, pdf_trailer(ctx, doc), PDF_NAME(Root));
        pdf_obj* fields = pdf_dict_getp(ctx, root, "AcroForm/Fields");
        ASSERT_EQ(pdf_array_len(ctx, fields), 1);
        pdf_obj* loop = pdf_array_get(ctx, fields, 0);
        EXPECT_STREQ(pdf_dict_get_text_string(ctx, loop, PDF_NAME(T)), "loop");
        EXPECT_EQ(pdf_array_len(ctx, pdf_dict_get(ctx, loop, PDF_NAME(Kids))), 2);

        pdf_obj* tree = pdf_dict_gets(ctx, root, "StructTreeRoot");
        pdf_obj* top = pdf_dict_get(ctx, tree, PDF_NAME(K));
        ASSERT_EQ(pdf_array_len(ctx, top), 2);
        pdf_obj* part = pdf_array_get(ctx, top, 0);
        // The part had its own page removed but keeps the paragraph of page
        // 0, itself and the empty element; the page-less paragraph and the
        // figure go.
        EXPECT_EQ(pdf_dict_gets(ctx, part, "Pg"), nullptr);
        pdf_obj* kids = pdf_dict_get(ctx, part, PDF_NAME(K));
        ASSERT_EQ(pdf_array_len(ctx, kids), 3);
        EXPECT_EQ(pageIndex(ctx, doc, pdf_dict_gets(ctx, pdf_array_get(ctx, kids, 0), "Pg")), "0");
        EXPECT_EQ(pdf_to_num(ctx, pdf_array_get(ctx, kids, 1)), pdf_to_num(ctx, part));
        EXPECT_STREQ(pdf_to_name(ctx, pdf_dict_get(ctx, pdf_array_get(ctx, kids, 2), PDF_NAME(S))), "Div");
        QStringList keys;
        numberTreeKeys(ctx, pdf_dict_gets(ctx, tree, "ParentTree"), keys);
        EXPECT_EQ(keys, QStringList({ "0" }));

        int pageObjects = 0;
        for (int num = 1; num < pdf_xref_len(ctx, doc); ++num) {
            pdf_obj* obj = pdf_load_object(ctx, doc, num);
            pageObjects += pdf_name_eq(ctx, pdf_dict_get(ctx, obj, PDF_NAME(Type)), PDF_NAME(Page));
            pdf_drop_obj(ctx, obj);
        }
        EXPECT_EQ(pageObjects, 1);
    });
    EXPECT_EQ(qpdfProblems(saved, 1), QStringList());
}
