// Page geometry and page sets: rotation, deletion, selection with repeats
// and crop margins, their errors (which change nothing), and protection
// kept on save.
#include <gtest/gtest.h>

#include "damaged_pdfs.h"
#include "edit_session.h"

using namespace engine_test;

namespace {

// Per page: rotation, crop box (or "-"), the first line of its text.
QStringList pageFacts(const QByteArray& pdf)
{
    // The facts are read back from the saved bytes, not from the editing session, so they show
    // what a reader of the file would find.
    QStringList facts;
    inspectPdf(pdf, [&](fz_context* ctx, pdf_document* doc) {
        for (int i = 0; i < pdf_count_pages(ctx, doc); ++i) {
            pdf_obj* page = pdf_lookup_page_obj(ctx, doc, i);
            // Crop box and rotation may sit on a parent node of the page tree, so both are looked
            // up with inheritance. With no crop box anywhere up the tree the box stays "-".
            pdf_obj* crop = pdf_dict_get_inheritable(ctx, page, PDF_NAME(CropBox));
            QString box = "-";
            if (pdf_is_array(ctx, crop)) {
                fz_rect r = pdf_to_rect(ctx, crop);
                box = QString("%1 %2 %3 %4").arg(r.x0).arg(r.y0).arg(r.x1).arg(r.y1);
            }
            // Text comes through MuPDF's own page loading and text extraction, so the word also
            // proves that the page's contents and fonts still resolve after the edit.
            fz_page* loaded = fz_load_page(ctx, &doc->super, i);
            fz_stext_page* text = fz_new_stext_page_from_page(ctx, loaded, nullptr);
            fz_buffer* buffer = fz_new_buffer_from_stext_page(ctx, text);
            // The string belongs to the buffer and has to be copied into the QString before the
            // buffer is dropped. A page without text gives an empty last part, as in "0|-|".
            QString first = QString::fromUtf8(fz_string_from_buffer(ctx, buffer)).section('\n', 0, 0);
            fz_drop_buffer(ctx, buffer);
            fz_drop_stext_page(ctx, text);
            fz_drop_page(ctx, loaded);
            // A missing rotation reads as 0, because pdf_to_int gives 0 for null. A page turned by
            // 90 degrees without a crop box that shows beta comes out as "90|-|beta".
            facts << QString("%1|%2|%3")
                         .arg(pdf_to_int(ctx, pdf_dict_get_inheritable(ctx, page, PDF_NAME(Rotate))))
                         .arg(box, first);
        }
    });
    return facts;
}

// Three pages whose rotation and media box come from the tree nodes, one
// level down, so a new tree must carry them onto the pages.
QByteArray inheritingPdf()
{
    // Object numbers follow the order of the list, starting at 1. Node 3 gives pages 4 and 5
    // (alpha, beta) their rotation of 90 and font, and the root gives them the 400 by 300 media
    // box. Page 7 (gamma) hangs directly on the root with its own 200 by 100 box and no rotation,
    // so a value carried to the wrong page shows.
    return makePdfObjects({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Count 3 /Kids [3 0 R 7 0 R] /MediaBox [0 0 400 300] >>",
        "<< /Type /Pages /Parent 2 0 R /Count 2 /Kids [4 0 R 5 0 R] /Rotate 90"
        " /Resources << /Font << /F1 6 0 R >> >> >>",
        "<< /Type /Page /Parent 3 0 R /Contents 8 0 R >>",
        "<< /Type /Page /Parent 3 0 R /Contents 9 0 R >>",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Resources << /Font << /F1 6 0 R >> >>"
        " /Contents 10 0 R >>",
        streamObject("", "BT /F1 12 Tf 20 50 Td (alpha) Tj ET"),
        streamObject("", "BT /F1 12 Tf 20 50 Td (beta) Tj ET"),
        streamObject("", "BT /F1 12 Tf 20 50 Td (gamma) Tj ET"),
    });
}

// Four pages "zero" .. "three" with an outline, links, named destinations
// and an open action, several of them pointing at page two.
QByteArray linkedPdf()
{
    auto text = [](const char* word) { return streamObject("", QByteArray("BT /F1 12 Tf 20 150 Td (") + word + ") Tj ET"); };
    // Page two is object 5. It is reached directly by the open action, the first link, the outline
    // entry "parent" and the old-style destination "old", and by name through "chap", which the
    // entry "gone" uses. The other targets lead to pages that both removal cases keep. The outline
    // count of 4 is three top entries plus the one open child.
    return makePdfObjects({
        "<< /Type /Catalog /Pages 2 0 R /Outlines 7 0 R /OpenAction [5 0 R /Fit] /Dests 13 0 R"
        " /Names << /Dests 14 0 R >> >>",
        "<< /Type /Pages /Count 4 /Kids [3 0 R 4 0 R 5 0 R 6 0 R] /MediaBox [0 0 300 300]"
        " /Resources << /Font << /F1 15 0 R >> >> >>",
        "<< /Type /Page /Parent 2 0 R /Contents 16 0 R /Annots [11 0 R 12 0 R 17 0 R] >>",
        "<< /Type /Page /Parent 2 0 R /Contents 18 0 R >>",
        "<< /Type /Page /Parent 2 0 R /Contents 19 0 R >>",
        "<< /Type /Page /Parent 2 0 R /Contents 20 0 R >>",
        "<< /Type /Outlines /First 8 0 R /Last 10 0 R /Count 4 >>",
        "<< /Title (keep) /Parent 7 0 R /Next 9 0 R /Dest [3 0 R /Fit] >>",
        "<< /Title (gone) /Parent 7 0 R /Prev 8 0 R /Next 10 0 R /A << /S /GoTo /D (chap) >> >>",
        "<< /Title (parent) /Parent 7 0 R /Prev 9 0 R /First 21 0 R /Last 21 0 R /Count 1 /Dest [5 0 R /XYZ 0 0 0] >>",
        "<< /Type /Annot /Subtype /Link /Rect [0 0 50 50] /Dest [5 0 R /Fit] >>",
        "<< /Type /Annot /Subtype /Link /Rect [60 0 110 50] /A << /S /GoTo /D [4 0 R /Fit] >> >>",
        "<< /old [5 0 R /Fit] /fine [4 0 R /Fit] >>",
        "<< /Names [(chap) [5 0 R /Fit] (other) [6 0 R /Fit]] >>",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
        text("zero"),
        "<< /Type /Annot /Subtype /Link /Rect [120 0 170 50] /A << /S /URI /URI (https://example.org/) >> >>",
        text("one"),
        text("two"),
        text("three"),
        "<< /Title (child) /Parent 10 0 R /Dest [4 0 R /Fit] >>",
    });
}

// The outline as "title" lines, "*" after an entry with a destination,
// indented by level; the count at the top.
void outlineLines(fz_context* ctx, pdf_obj* parent, int depth, QStringList& lines)
{
    // Siblings are followed through Next until it is missing, and the depth limit ends the descent
    // into nested levels.
    for (pdf_obj* item = pdf_dict_get(ctx, parent, PDF_NAME(First)); item && depth < 8;
         item = pdf_dict_get(ctx, item, PDF_NAME(Next))) {
        // An entry can name its target directly or through an action, so either one earns the
        // star.
        bool target = pdf_dict_get(ctx, item, PDF_NAME(Dest)) || pdf_dict_get(ctx, item, PDF_NAME(A));
        lines << QString(depth * 2, ' ') + pdf_dict_get_text_string(ctx, item, PDF_NAME(Title)) + (target ? "*" : "");
        // An entry without children has no First, so this call then adds nothing.
        outlineLines(ctx, item, depth + 1, lines);
    }
}

} // namespace

TEST(EditPages, RotationAddsQuarterTurns)
{
    // The last argument starts the pages at a rotation of 90, so the steps must add to an existing
    // rotation instead of replacing it.
    EditSession editor(makePdf({ "a", "b", "c" }, 612, 792, 90));
    EXPECT_EQ(editor.run(editor.step("rotatePage").i("page", 0).i("degrees", 90)), "");
    // A negative turn of more than a full circle is accepted: 90 - 450 is -360, which is 0 again.
    EXPECT_EQ(editor.run(editor.step("rotatePage").i("page", 1).i("degrees", -450)), "");
    EXPECT_EQ(editor.run(editor.step("rotatePage").i("page", 2).i("degrees", 720)), "");
    // This adds to what the three single steps left behind. The saved value is reduced to the
    // range 0 to 270: the first page's 450 becomes 90 and the last one's 1080 becomes 0.
    EXPECT_EQ(editor.run(editor.step("rotateAll").i("degrees", 270)), "");
    QStringList facts = pageFacts(editor.save());
    ASSERT_EQ(facts.size(), 3);
    EXPECT_TRUE(facts[0].startsWith("90|")) << facts[0].toStdString(); // 90 + 90 + 270
    EXPECT_TRUE(facts[1].startsWith("270|")) << facts[1].toStdString(); // 90 - 450 + 270
    EXPECT_TRUE(facts[2].startsWith("0|")) << facts[2].toStdString(); // 90 + 720 + 270
}

TEST(EditPages, DeleteAndSelectKeepTheRightPagesInOrder)
{
    EditSession editor(makePdf({ "zero", "one", "two", "three" }));
    // The higher index is deleted first, so index 1 still means "one" in the next step. What
    // remains is "zero" at 0 and "two" at 1.
    EXPECT_EQ(editor.run(editor.step("deletePage").i("page", 3)), "");
    EXPECT_EQ(editor.run(editor.step("deletePage").i("page", 1)), "");
    EXPECT_EQ(editor.pageCount(), 2);
    // Indices refer to the pages as they are now, after the deletions, so 1, 0, 1, 1 gives two,
    // zero, two, two.
    EXPECT_EQ(editor.run(editor.step("selectPages").ints("pages", { 1, 0, 1, 1 })), "");
    EXPECT_EQ(editor.pageCount(), 4);
    // Index 2 is the middle one of the three appearances of "two", so a rotation leaking to either
    // of the others would show in the facts.
    EXPECT_EQ(editor.run(editor.step("rotatePage").i("page", 2).i("degrees", 180)), "");
    QStringList facts = pageFacts(editor.save());
    // A repeated page is a page of its own: rotating one leaves the others.
    EXPECT_EQ(facts, QStringList({ "0|-|two", "0|-|zero", "180|-|two", "0|-|two" }));
}

TEST(EditPages, SelectionKeepsWhatPagesInherited)
{
    EditSession editor(inheritingPdf());
    // The order mixes pages from both levels of the old tree and repeats beta, so neither the old
    // nodes nor their order can be reused as they are.
    EXPECT_EQ(editor.run(editor.step("selectPages").ints("pages", { 2, 1, 0, 1 })), "");
    QByteArray saved = editor.save();
    EXPECT_EQ(pageFacts(saved), QStringList({ "0|-|gamma", "90|-|beta", "90|-|alpha", "90|-|beta" }));
    inspectPdf(saved, [](fz_context* ctx, pdf_document* doc) {
        // A proper tree: every kid is a page object of its own, its parent the root.
        pdf_obj* tree = pdf_dict_get(ctx, pdf_dict_get(ctx, pdf_trailer(ctx, doc), PDF_NAME(Root)), PDF_NAME(Pages));
        pdf_obj* kids = pdf_dict_get(ctx, tree, PDF_NAME(Kids));
        // Four kids directly under the root mean that the old middle node, which held the rotation
        // and the font, is out of the tree. The inherited values must therefore be on the pages
        // themselves.
        ASSERT_EQ(pdf_array_len(ctx, kids), 4);
        for (int i = 0; i < 4; ++i) {
            pdf_obj* kid = pdf_array_get(ctx, kids, i);
            EXPECT_TRUE(pdf_is_indirect(ctx, kid));
            pdf_obj* parent = pdf_dict_get(ctx, kid, PDF_NAME(Parent));
            EXPECT_TRUE(pdf_is_indirect(ctx, parent));
            EXPECT_EQ(pdf_to_num(ctx, parent), pdf_to_num(ctx, tree));
        }
        // Page 0 is gamma, which has a media box of its own, so the check starts at 1. The other
        // three must still measure 400 by 300, the box they used to inherit.
        for (int i = 1; i < 4; ++i) {
            fz_rect media = pdf_to_rect(ctx,
                pdf_dict_get_inheritable(ctx, pdf_lookup_page_obj(ctx, doc, i), PDF_NAME(MediaBox)));
            EXPECT_EQ(media.x1, 400);
            EXPECT_EQ(media.y1, 300);
        }
    });
}

// A repeated page of more annotations than MuPDF can count keeps of one
// object (32,767): the copy lists each annotation but the popups, and each
// names the copy as its page.
TEST(EditPages, ARepeatedPageOfManyAnnotationsNamesItsCopy)
{
    // Of the 44000 annotations 22000 are links, 11000 notes and 11000 popups. Links and notes
    // together with the one link listed twice make the 33001 expected below, which is above the
    // 32,767 limit.
    EditSession editor(manyAnnotationsPdf(44000));
    ASSERT_EQ(editor.run(editor.step("selectPages").ints("pages", {0, 0})), "");
    inspectPdf(editor.save(), [](fz_context* ctx, pdf_document* doc) {
        ASSERT_EQ(pdf_count_pages(ctx, doc), 2);
        QList<int> listed, astray;
        for (int i = 0; i < 2; ++i) {
            pdf_obj* page = pdf_lookup_page_obj(ctx, doc, i);
            pdf_obj* annots = pdf_dict_get(ctx, page, PDF_NAME(Annots));
            int popups = 0, elsewhere = 0;
            for (int k = 0; k < pdf_array_len(ctx, annots); ++k) {
                pdf_obj* annot = pdf_array_get(ctx, annots, k);
                popups += pdf_name_eq(ctx, pdf_dict_get(ctx, annot, PDF_NAME(Subtype)), PDF_NAME(Popup));
                pdf_obj* named = pdf_dict_get(ctx, annot, PDF_NAME(P));
                // Pages are compared by object number. An annotation without a page entry is not
                // counted as astray here, which is why the copy's first annotation is checked on
                // its own at the end.
                elsewhere += named && pdf_to_num(ctx, named) != pdf_to_num(ctx, page);
            }
            // Popups are taken off on both pages, so the original, which may list them, and the
            // copy, which leaves them out, come to the same number.
            listed << pdf_array_len(ctx, annots) - popups;
            astray << elsewhere;
        }
        // Half links, a quarter notes, a quarter popups; one link listed twice.
        EXPECT_EQ(listed, QList<int>({33001, 33001}));
        EXPECT_EQ(astray, QList<int>({0, 0}));
        pdf_obj* copy = pdf_array_get(ctx, pdf_dict_get(ctx, pdf_lookup_page_obj(ctx, doc, 1), PDF_NAME(Annots)), 0);
        EXPECT_EQ(pdf_to_num(ctx, pdf_dict_get(ctx, copy, PDF_NAME(P))),
                  pdf_to_num(ctx, pdf_lookup_page_obj(ctx, doc, 1)));
    });
}

TEST(EditPages, CropMarginsFollowTheDisplayedPage)
{
    // Displayed margins left 10, right 20, top 30, bottom 40 on every rotation:
    // mapped back through the page's own transform they must come out the same.
    for (int rotation : { 0, 90, 180, 270 }) {
        EditSession editor(makePdf({ "cropped", "second" }, 612, 792, rotation));
        ASSERT_EQ(editor.run(editor.step("cropMargins").d("left", 10).d("right", 20).d("top", 30).d("bottom", 40)),
            "");
        EXPECT_EQ(editor.pageCount(), 2);
        inspectPdf(editor.save(), [&](fz_context* ctx, pdf_document* doc) {
            for (int i = 0; i < 2; ++i) {
                pdf_obj* page = pdf_lookup_page_obj(ctx, doc, i);
                fz_rect crop;
                fz_matrix ctm;
                // The matrix maps page space to the page as displayed, rotation included, with y
                // running downwards. In that space the top margin lies at y0 and the bottom margin
                // at y1, whatever the rotation.
                pdf_page_obj_transform(ctx, page, &crop, &ctm);
                fz_rect shown = fz_transform_rect(crop, ctm);
                // The media box goes through the same matrix as the crop box, so the differences
                // between their edges are the margins as a reader sees them.
                fz_rect media = fz_transform_rect(pdf_dict_get_rect(ctx, page, PDF_NAME(MediaBox)), ctm);
                EXPECT_NEAR(shown.x0 - media.x0, 10, 0.01) << rotation;
                EXPECT_NEAR(media.x1 - shown.x1, 20, 0.01) << rotation;
                EXPECT_NEAR(shown.y0 - media.y0, 30, 0.01) << rotation;
                EXPECT_NEAR(media.y1 - shown.y1, 40, 0.01) << rotation;
            }
        });
    }

    // A second crop works within the first.
    EditSession twice(makePdf({ "x" }, 200, 100));
    // On the 200 by 100 page this leaves 10 10 190 90. The next step takes 5 more from each side
    // of that box, giving 15 15 185 85, where measuring from the media box would give 5 5 195 95.
    EXPECT_EQ(twice.run(twice.step("cropMargins").d("left", 10).d("right", 10).d("top", 10).d("bottom", 10)), "");
    EXPECT_EQ(twice.run(twice.step("cropMargins").d("left", 5).d("right", 5).d("top", 5).d("bottom", 5)), "");
    EXPECT_EQ(pageFacts(twice.save()).value(0).section('|', 1, 1), "15 15 185 85");
}

TEST(EditPages, FailedStepsChangeNothing)
{
    QByteArray pdf = makePdf({ "small", "large" });
    EditSession editor(pdf);
    // The baseline is itself a saved file, so the later comparison is between two saves and
    // differences made by saving alone do not matter.
    QStringList before = pageFacts(editor.save());
    struct Case {
        Request request;
        const char* error;
    } cases[] = {
        { editor.step("rotatePage").i("page", 0).i("degrees", 45), "multiple of 90" },
        { editor.step("rotatePage").i("page", 2).i("degrees", 90), "out of range" },
        { editor.step("rotatePage").i("page", -1).i("degrees", 90), "out of range" },
        { editor.step("rotatePage").i("page", 0), "no degrees" },
        { editor.step("rotateAll").i("degrees", 100), "multiple of 90" },
        { editor.step("deletePage").i("page", 2), "out of range" },
        { editor.step("selectPages").ints("pages", {}), "empty" },
        { editor.step("selectPages").ints("pages", { 0, 2 }), "out of range" },
        { editor.step("selectPages"), "no pages" },
        { editor.step("cropMargins").d("left", 300).d("right", 312).d("top", 1).d("bottom", 1), "larger than page 0" },
        { editor.step("cropMargins").d("left", 1).d("right", 1).d("top", 400).d("bottom", 392), "larger than page" },
        { editor.step("cropMargins").d("left", -1).d("right", 1).d("top", 1).d("bottom", 1), "negative" },
        { editor.step("cropMargins").d("left", 1).d("right", 1).d("top", 1), "no bottom margin" },
    };
    // The expected text is only a fragment of the message. The requests run one after another on
    // the same session, so a change left by any of them would still be there in the comparison
    // that follows.
    for (const Case& c : cases) EXPECT_TRUE(editor.run(c.request).contains(c.error)) << c.error;
    EXPECT_EQ(pageFacts(editor.save()), before);

    // Index 0 is in range here, so the refusal comes from the page count: a document must keep at
    // least one page.
    EditSession single(makePdf({ "only" }));
    EXPECT_TRUE(single.run(single.step("deletePage").i("page", 0)).contains("only page"));
    EXPECT_EQ(single.pageCount(), 1);
}

TEST(EditPages, MixedPageSizesAreCheckedBeforeAnyCrop)
{
    QByteArray pdf = makePdfObjects({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Count 2 /Kids [3 0 R 4 0 R] >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 600 800] >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] >>",
    });
    // Margins of 60 on each side fit page 0, leaving 480 of its 600 width, but the 120 they take
    // together exceed the 100 of page 1.
    EditSession editor(pdf);
    EXPECT_TRUE(editor.run(editor.step("cropMargins").d("left", 60).d("right", 60).d("top", 60).d("bottom", 60))
                    .contains("larger than page 1"));
    // Page 0 would have fitted, so its missing crop box shows that the sizes were checked before
    // anything was written. The last part is empty because these pages have no contents.
    EXPECT_EQ(pageFacts(editor.save()), QStringList({ "0|-|", "0|-|" }));
}

TEST(EditPages, DestinationsOfRemovedPagesGo)
{
    struct Case {
        const char* name;
        std::function<void(EditSession&)> remove;
        int zeroAt; // where page "zero" ends up
    };
    // Both ways of removing page two have to meet the same expectations. The selection leaves out
    // index 2, moves "zero" to position 2 and repeats page one.
    const Case cases[] = {
        { "delete", [](EditSession& e) { EXPECT_EQ(e.run(e.step("deletePage").i("page", 2)), ""); }, 0 },
        { "select", [](EditSession& e) { EXPECT_EQ(e.run(e.step("selectPages").ints("pages", { 3, 1, 0, 1 })), ""); }, 2 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EditSession editor(linkedPdf());
        c.remove(editor);
        inspectPdf(editor.save(), [&](fz_context* ctx, pdf_document* doc) {
            // The removed page is not written at all: nothing refers to it.
            int pageObjects = 0;
            // Object 0 is the head of the free list, so the walk starts at 1. It covers objects
            // whether or not the page tree reaches them, which is how a leftover page would be
            // found.
            for (int num = 1; num < pdf_xref_len(ctx, doc); ++num) {
                pdf_obj* obj = pdf_load_object(ctx, doc, num);
                pageObjects += pdf_name_eq(ctx, pdf_dict_get(ctx, obj, PDF_NAME(Type)), PDF_NAME(Page));
                pdf_drop_obj(ctx, obj);
            }
            EXPECT_EQ(pageObjects, pdf_count_pages(ctx, doc));

            pdf_obj* root = pdf_dict_get(ctx, pdf_trailer(ctx, doc), PDF_NAME(Root));
            pdf_obj* outlines = pdf_dict_get(ctx, root, PDF_NAME(Outlines));
            QStringList lines;
            outlineLines(ctx, outlines, 0, lines);
            // An entry with entries under it stays, without its destination.
            EXPECT_EQ(lines, QStringList({ "keep*", "parent", "  child*" }));
            // The count drops from 4 to 3, since "keep", "parent" and its open child are still
            // there.
            EXPECT_EQ(pdf_dict_get_int(ctx, outlines, PDF_NAME(Count)), 3);
            EXPECT_EQ(pdf_dict_gets(ctx, root, "OpenAction"), nullptr);

            // The link to the removed page goes; the others stay.
            pdf_obj* zero = pdf_lookup_page_obj(ctx, doc, c.zeroAt);
            // Page "zero" had three annotations. The link to page one and the web link remain.
            EXPECT_EQ(pdf_array_len(ctx, pdf_dict_get(ctx, zero, PDF_NAME(Annots))), 2);
            fz_page* page = fz_load_page(ctx, &doc->super, c.zeroAt);
            // The links are counted a second time through MuPDF's link loader, which shows that
            // both remaining ones are still usable links and not just entries in the array.
            fz_link* links = fz_load_links(ctx, page);
            int count = 0;
            for (fz_link* link = links; link; link = link->next) ++count;
            EXPECT_EQ(count, 2);
            fz_drop_link(ctx, links);
            fz_drop_page(ctx, page);

            // The lookup takes its key as a PDF string object. Both keys are owned here and have
            // to be dropped after use.
            pdf_obj* chap = pdf_new_text_string(ctx, "chap");
            pdf_obj* other = pdf_new_text_string(ctx, "other");
            // This searches the name tree under Names. The older destination dictionary in the
            // catalog is a separate store, so it is checked on its own below, each with one target
            // that goes and one that stays.
            EXPECT_EQ(pdf_lookup_name(ctx, doc, PDF_NAME(Dests), chap), nullptr);
            EXPECT_NE(pdf_lookup_name(ctx, doc, PDF_NAME(Dests), other), nullptr);
            pdf_drop_obj(ctx, chap);
            pdf_drop_obj(ctx, other);
            pdf_obj* dests = pdf_dict_get(ctx, root, PDF_NAME(Dests));
            EXPECT_EQ(pdf_dict_gets(ctx, dests, "old"), nullptr);
            EXPECT_NE(pdf_dict_gets(ctx, dests, "fine"), nullptr);
        });
    }
}
