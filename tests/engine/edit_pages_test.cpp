// Page geometry and page sets: rotation, deletion, selection with repeats
// and crop margins, their errors (which change nothing), and protection
// kept on save.
#include <gtest/gtest.h>

#include "edit_session.h"

using namespace engine_test;

namespace {

// Per page: rotation, crop box (or "-"), the first line of its text.
QStringList pageFacts(const QByteArray& pdf)
{
    QStringList facts;
    inspectPdf(pdf, [&](fz_context* ctx, pdf_document* doc) {
        for (int i = 0; i < pdf_count_pages(ctx, doc); ++i) {
            pdf_obj* page = pdf_lookup_page_obj(ctx, doc, i);
            pdf_obj* crop = pdf_dict_get_inheritable(ctx, page, PDF_NAME(CropBox));
            QString box = "-";
            if (pdf_is_array(ctx, crop)) {
                fz_rect r = pdf_to_rect(ctx, crop);
                box = QString("%1 %2 %3 %4").arg(r.x0).arg(r.y0).arg(r.x1).arg(r.y1);
            }
            fz_page* loaded = fz_load_page(ctx, &doc->super, i);
            fz_stext_page* text = fz_new_stext_page_from_page(ctx, loaded, nullptr);
            fz_buffer* buffer = fz_new_buffer_from_stext_page(ctx, text);
            QString first = QString::fromUtf8(fz_string_from_buffer(ctx, buffer)).section('\n', 0, 0);
            fz_drop_buffer(ctx, buffer);
            fz_drop_stext_page(ctx, text);
            fz_drop_page(ctx, loaded);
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

} // namespace

TEST(EditPages, RotationAddsQuarterTurns)
{
    EditSession editor(makePdf({ "a", "b", "c" }, 612, 792, 90));
    EXPECT_EQ(editor.run(editor.step("rotatePage").i("page", 0).i("degrees", 90)), "");
    EXPECT_EQ(editor.run(editor.step("rotatePage").i("page", 1).i("degrees", -450)), "");
    EXPECT_EQ(editor.run(editor.step("rotatePage").i("page", 2).i("degrees", 720)), "");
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
    EXPECT_EQ(editor.run(editor.step("deletePage").i("page", 3)), "");
    EXPECT_EQ(editor.run(editor.step("deletePage").i("page", 1)), "");
    EXPECT_EQ(editor.pageCount(), 2);
    EXPECT_EQ(editor.run(editor.step("selectPages").ints("pages", { 1, 0, 1, 1 })), "");
    EXPECT_EQ(editor.pageCount(), 4);
    EXPECT_EQ(editor.run(editor.step("rotatePage").i("page", 2).i("degrees", 180)), "");
    QStringList facts = pageFacts(editor.save());
    // A repeated page is a page of its own: rotating one leaves the others.
    EXPECT_EQ(facts, QStringList({ "0|-|two", "0|-|zero", "180|-|two", "0|-|two" }));
}

TEST(EditPages, SelectionKeepsWhatPagesInherited)
{
    EditSession editor(inheritingPdf());
    EXPECT_EQ(editor.run(editor.step("selectPages").ints("pages", { 2, 1, 0, 1 })), "");
    QByteArray saved = editor.save();
    EXPECT_EQ(pageFacts(saved), QStringList({ "0|-|gamma", "90|-|beta", "90|-|alpha", "90|-|beta" }));
    inspectPdf(saved, [](fz_context* ctx, pdf_document* doc) {
        // A proper tree: every kid is a page object of its own, its parent the root.
        pdf_obj* tree = pdf_dict_get(ctx, pdf_dict_get(ctx, pdf_trailer(ctx, doc), PDF_NAME(Root)), PDF_NAME(Pages));
        pdf_obj* kids = pdf_dict_get(ctx, tree, PDF_NAME(Kids));
        ASSERT_EQ(pdf_array_len(ctx, kids), 4);
        for (int i = 0; i < 4; ++i) {
            pdf_obj* kid = pdf_array_get(ctx, kids, i);
            EXPECT_TRUE(pdf_is_indirect(ctx, kid));
            pdf_obj* parent = pdf_dict_get(ctx, kid, PDF_NAME(Parent));
            EXPECT_TRUE(pdf_is_indirect(ctx, parent));
            EXPECT_EQ(pdf_to_num(ctx, parent), pdf_to_num(ctx, tree));
        }
        for (int i = 1; i < 4; ++i) {
            fz_rect media = pdf_to_rect(ctx,
                pdf_dict_get_inheritable(ctx, pdf_lookup_page_obj(ctx, doc, i), PDF_NAME(MediaBox)));
            EXPECT_EQ(media.x1, 400);
            EXPECT_EQ(media.y1, 300);
        }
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
                pdf_page_obj_transform(ctx, page, &crop, &ctm);
                fz_rect shown = fz_transform_rect(crop, ctm);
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
    EXPECT_EQ(twice.run(twice.step("cropMargins").d("left", 10).d("right", 10).d("top", 10).d("bottom", 10)), "");
    EXPECT_EQ(twice.run(twice.step("cropMargins").d("left", 5).d("right", 5).d("top", 5).d("bottom", 5)), "");
    EXPECT_EQ(pageFacts(twice.save()).value(0).section('|', 1, 1), "15 15 185 85");
}

TEST(EditPages, FailedStepsChangeNothing)
{
    QByteArray pdf = makePdf({ "small", "large" });
    EditSession editor(pdf);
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
    for (const Case& c : cases) EXPECT_TRUE(editor.run(c.request).contains(c.error)) << c.error;
    EXPECT_EQ(pageFacts(editor.save()), before);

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
    EditSession editor(pdf);
    EXPECT_TRUE(editor.run(editor.step("cropMargins").d("left", 60).d("right", 60).d("top", 60).d("bottom", 60))
                    .contains("larger than page 1"));
    EXPECT_EQ(pageFacts(editor.save()), QStringList({ "0|-|", "0|-|" }));
}
