// The links the writer adds are found by MuPDF, the engine's library, at the
// places the user marked on rotated and cropped pages.
#include "services/pdf_writers/pdf_link_writer.h"

#include "pdf_syntax_fixture.h"
#include "support/run_task.h"
#include "support/temp_dir.h"

#include <QFile>
#include <gtest/gtest.h>

extern "C" {
#include <mupdf/fitz.h>
}

namespace orvel {
namespace {

// The address is copied into a std::string because MuPDF's own string goes away when the link list
// is dropped, before the caller looks at it.
struct FoundLink {
    fz_rect rect;
    std::string uri;
};

// Gives the links of page 0 in MuPDF's page space and writes the page's bounds through pageBounds.
// A MuPDF error comes back as an empty list, which the caller's size check then reports.
std::vector<FoundLink> linksOnFirstPage(const QString& path, fz_rect* pageBounds)
{
    std::vector<FoundLink> found;
    fz_context* ctx = fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT);
    // Without registered handlers fz_open_document has nothing that recognises a PDF.
    fz_register_document_handlers(ctx);
    // volatile: fz_try is setjmp-based and these change inside it.
    fz_document* volatile doc = nullptr;
    fz_page* volatile page = nullptr;
    fz_link* volatile links = nullptr;
    fz_try(ctx)
    {
        doc = fz_open_document(ctx, QFile::encodeName(path).constData());
        page = fz_load_page(ctx, doc, 0);
        *pageBounds = fz_bound_page(ctx, page);
        links = fz_load_links(ctx, page);
        for (fz_link* l = links; l; l = l->next) {
            found.push_back({l->rect, l->uri ? l->uri : ""});
        }
    }
    fz_always(ctx)
    {
        // This block runs after success and after an error alike. If opening fails, page and links
        // are still null, which the drop functions accept.
        fz_drop_link(ctx, links);
        fz_drop_page(ctx, page);
        fz_drop_document(ctx, doc);
    }
    fz_catch(ctx)
    {
        found.clear();
    }
    fz_drop_context(ctx);
    return found;
}

class PdfLinkWriterMuPdfTest : public testing::TempDirTest {};

TEST_F(PdfLinkWriterMuPdfTest, LinksLandWhereTheyWereMarkedOnRotatedAndCroppedPages)
{
    for (const int rotation : {0, 90, 180, 270}) {
        SCOPED_TRACE(rotation);
        testing::PdfSyntax pdf;
        pdf.add(1, "<</Type/Catalog/Pages 2 0 R>>");
        pdf.add(2, "<</Type/Pages/Kids[3 0 R]/Count 1>>");
        // The crop box starts at 50,50, so a rectangle measured from the media box's corner would
        // land in the wrong place.
        pdf.add(3, "<</Type/Page/Parent 2 0 R/MediaBox[0 0 612 792]/CropBox[50 50 562 742]/Rotate " +
                       QByteArray::number(rotation) + ">>");
        pdf.table("/Size 4/Root 1 0 R");
        const QString input = path(QStringLiteral("in.pdf"));
        QFile file(input);
        file.open(QIODevice::WriteOnly);
        file.write(pdf.out);
        file.close();
        const QString output = path(QStringLiteral("out.pdf"));
        const PdfLinkResult result = testing::runTask(PdfLinkWriter::addLinks(
            input, output, {PdfLink{0, 0.1, 0.2, 0.5, 0.6, PdfUriTarget{QStringLiteral("https://example.com/a b")}}}));
        ASSERT_FALSE(result.failure);

        fz_rect bounds{};
        const auto links = linksOnFirstPage(output, &bounds);
        ASSERT_EQ(links.size(), 1u);
        const double w = bounds.x1 - bounds.x0;
        const double h = bounds.y1 - bounds.y0;
        // The crop box is 562 - 50 = 512 wide and 742 - 50 = 692 high; at 90 and 270 degrees the
        // sides swap.
        EXPECT_NEAR(w, rotation % 180 ? 692 : 512, 0.01);
        // MuPDF's y runs downwards, so the marked top compares directly with y0. Unrotated, the
        // left edge is 0.1 * 512 = 51.2 and the top 0.2 * 692 = 138.4 from the page's corner.
        EXPECT_NEAR(links[0].rect.x0 - bounds.x0, 0.1 * w, 0.01);
        EXPECT_NEAR(links[0].rect.y0 - bounds.y0, 0.2 * h, 0.01);
        EXPECT_NEAR(links[0].rect.x1 - bounds.x0, 0.5 * w, 0.01);
        EXPECT_NEAR(links[0].rect.y1 - bounds.y0, 0.6 * h, 0.01);
        EXPECT_EQ(links[0].uri, "https://example.com/a%20b");
    }
}

} // namespace
} // namespace orvel
