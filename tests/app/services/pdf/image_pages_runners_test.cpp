/*
 * Checks that a list of image files becomes a PDF with the right number of pages, name and
 * location. The fixture paints pictures into files, submits the runner as a job with the image and
 * PDF services, and waits for the result. The tests then open the written file through the engine
 * to count its pages. An image that cannot be decoded has to be reported in the result while the
 * others are still written.
 */
#include "pdf_job_fixture.h"

#include "services/pdf/image_pages_runners.h"

#include <QImage>
#include <gtest/gtest.h>

namespace orvel {
namespace {

using testing::engineView;
using testing::runTask;

// A PDF of image pages made by its runner as a job of a real job manager on
// the real services, with no window.
class ImagePagesRunnersTest : public testing::PdfJobTest {
protected:
    // Both services are handed over as plain pointers owned by the fixture, while the request is
    // copied into the work.
    ImagePagesPdfResult write(ImagePagesPdfRequest request)
    {
        ImageService* pictures = images.get();
        PdfService* pdf = service.get();
        auto work = [pictures, pdf, request](JobContext job) {
            return runImagePagesPdf(pictures, pdf, request, std::move(job));
        };
        return runTask(jobs->submit<ImagePagesPdfResult>(QStringLiteral("Images"), work), 180000);
    }

    QString picture(const QString& name, QColor colour)
    {
        QImage image(160, 120, QImage::Format_RGB32);
        // A QImage made from a size alone has uninitialized pixels, so it is filled before it is
        // saved.
        image.fill(colour);
        const QString file = path(name);
        image.save(file);
        return file;
    }
};

TEST_F(ImagePagesRunnersTest, TheImagesBecomePagesOfANamedPdf)
{
    const QStringList pictures = {
        picture(QStringLiteral("a.png"), Qt::red), picture(QStringLiteral("b.png"), Qt::green),
        picture(QStringLiteral("c.png"), Qt::blue), picture(QStringLiteral("d.png"), Qt::gray),
        picture(QStringLiteral("e.png"), Qt::yellow)};
    // The page count is the number of images divided by the images per page, rounded up: five
    // images at 2 per page need 3 pages, and at 6 per page they share one.
    const struct {
        int perPage;
        int pages;
    } cases[] = {{1, 5}, {2, 3}, {4, 2}, {6, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.perPage);
        ImagePagesPdfRequest request;
        request.images = pictures;
        request.perPage = c.perPage;
        // The name differs in each round, so the expected file name does not depend on what an
        // earlier round wrote.
        request.name = QStringLiteral("Holiday %1").arg(c.perPage);
        request.folder = QStringLiteral("PDFs");
        const ImagePagesPdfResult result = write(request);
        EXPECT_EQ(QFileInfo(result.file).fileName(), request.name + QStringLiteral(".pdf"));
        EXPECT_TRUE(result.file.startsWith(storage->libraryRoot())) << result.file.toStdString();
        EXPECT_EQ(engineView(result.file).pageCount, c.pages);
        EXPECT_TRUE(result.leftOut.isEmpty());
    }
}

TEST_F(ImagePagesRunnersTest, AnImageThatDoesNotDecodeIsNamedAndLeftOut)
{
    const QString good = picture(QStringLiteral("good.png"), Qt::red);
    const QString broken = path(QStringLiteral("broken.png"));
    testing::writeFileBytes(broken, QByteArray("not a picture"));
    ImagePagesPdfRequest request;
    request.images = {good, broken};
    request.name = QStringLiteral("Mixed");
    request.folder = QStringLiteral("PDFs");
    const ImagePagesPdfResult result = write(request);
    EXPECT_EQ(engineView(result.file).pageCount, 1);
    // The result gives the bare file name of the image, not its full path.
    EXPECT_EQ(result.leftOut, QStringList{QStringLiteral("broken.png")});
    EXPECT_FALSE(result.reason.trimmed().isEmpty()) << "the notice names why the image was left out";
}

} // namespace
} // namespace orvel
