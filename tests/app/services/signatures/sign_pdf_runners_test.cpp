// Sign PDF's save run by its runner as a job of a real job manager, with no
// window: the marks drawn where they were placed, read back by rendering the
// signed copy through the engine, the copy filed under the shared documents
// as signed, a protected input's copy still protected, and the saves refused.
#include "../pdf/pdf_job_fixture.h"

#include "core/current_l10n.h"
#include "l10n/app_localizations.h"
#include "services/library/shared_documents_service.h"
#include "services/signatures/sign_pdf_runners.h"

#include "support/app_error_text.h"

#include <QImage>
#include <gtest/gtest.h>

namespace orvel {
namespace {

using testing::messageOf;
using testing::runTask;

class SignPdfRunnersTest : public testing::PdfJobTest {
protected:
    void SetUp() override
    {
        PdfJobTest::SetUp();
        shared = std::make_unique<SharedDocumentsService>(storage.get(), prefs.get());
    }
    void TearDown() override
    {
        shared.reset();
        PdfJobTest::TearDown();
    }

    SignPdfResult run(SignPdfRequest request)
    {
        PdfService* pdf = service.get();
        SharedDocumentsService* documents = shared.get();
        auto work = [pdf, documents, request](JobContext context) {
            return runSignPdf(pdf, documents, request, std::move(context));
        };
        return runTask(jobs->submit<SignPdfResult>(QStringLiteral("Sign"), work), 180000);
    }

    QString failureOf(SignPdfRequest request)
    {
        return messageOf([&] { run(std::move(request)); });
    }

    // Two white pages of 600 x 800 points.
    QString blankPages(const QString& name)
    {
        const QString file = path(name);
        testing::writeFileBytes(file, testing::whitePagePdf(0, std::nullopt, 2));
        return file;
    }

    // A red picture twice as wide as it is high, as a signature's PNG.
    QString redMark()
    {
        QImage image(200, 100, QImage::Format_RGB32);
        image.fill(Qt::red);
        const QString file = path(QStringLiteral("mark.png"));
        image.save(file);
        return file;
    }

    QImage page(const QString& file, int index, InputPasswords passwords = {})
    {
        const std::optional<QByteArray> png =
            runTask(service->renderPage(file, index, 300, JobContext().withPasswords(passwords)));
        return png ? QImage::fromData(*png, "PNG") : QImage();
    }

    std::unique_ptr<SharedDocumentsService> shared;
};

bool reddish(QRgb pixel)
{
    return qRed(pixel) > 200 && qGreen(pixel) < 60 && qBlue(pixel) < 60;
}

bool whitish(QRgb pixel)
{
    return qRed(pixel) > 240 && qGreen(pixel) > 240 && qBlue(pixel) > 240;
}

SignaturePlacement markOn(int page, const QString& file, double x, double y, double w)
{
    SignaturePlacement mark;
    mark.page = page;
    mark.file = file;
    mark.aspect = 2;
    mark.x = x;
    mark.y = y;
    mark.w = w;
    return mark;
}

TEST_F(SignPdfRunnersTest, TheMarksAreDrawnWhereTheyWerePlacedAndTheCopyIsFiledAsSigned)
{
    const QString input = blankPages(QStringLiteral("contract.pdf"));
    const QString mark = redMark();
    SignPdfRequest request;
    request.input = input;
    // On page 2, half way across and a quarter down, a quarter of the page
    // wide: on a 600 x 800 page a mark of aspect 2 is 0.09375 of its height.
    request.place(markOn(1, mark, 0.5, 0.25, 0.25), 600.0 / 800.0);
    ASSERT_EQ(request.stamps.size(), 1);
    EXPECT_DOUBLE_EQ(request.stamps.at(0).box.height, 0.09375);

    const SignPdfResult result = run(request);
    EXPECT_EQ(QFileInfo(result.file).fileName(), QStringLiteral("contract-signed.pdf"));
    EXPECT_TRUE(result.file.startsWith(storage->libraryRoot())) << result.file.toStdString();

    // Rendered 300 pixels wide, the mark covers 150..225 across and 100..137 down.
    const QImage signedPage = page(result.file, 1);
    ASSERT_EQ(signedPage.width(), 300);
    EXPECT_TRUE(reddish(signedPage.pixel(187, 118)));
    for (const QPoint outside : {QPoint(140, 118), QPoint(235, 118), QPoint(187, 92), QPoint(187, 146)}) {
        EXPECT_TRUE(whitish(signedPage.pixel(outside))) << outside.x() << "," << outside.y();
    }
    EXPECT_TRUE(whitish(page(result.file, 0).pixel(187, 118))) << "the other page has no mark";
    EXPECT_TRUE(whitish(page(input, 1).pixel(187, 118))) << "the source is left as it was";

    const QList<ShareRecord> records = runTask(shared->list());
    ASSERT_EQ(records.size(), 1);
    EXPECT_EQ(records.at(0).status, ShareStatus::signed_);
    EXPECT_EQ(records.at(0).sourceId, request.sharedSourceId());
    EXPECT_EQ(testing::readFileBytes(records.at(0).filePath), testing::readFileBytes(result.file));

    // Signed again, the file keeps one record, holding the newer copy.
    SignPdfRequest again = request;
    again.place(markOn(0, mark, 0.1, 0.1, 0.2), 600.0 / 800.0);
    const SignPdfResult second = run(again);
    const QList<ShareRecord> after = runTask(shared->list());
    ASSERT_EQ(after.size(), 1);
    EXPECT_EQ(testing::readFileBytes(after.at(0).filePath), testing::readFileBytes(second.file));
    EXPECT_TRUE(reddish(page(second.file, 0).pixel(45, 45)));
}

// A drawing placed from the pad is a temporary file that goes with its last
// holder: the screen's holder may go while the save runs, the request's stays
// until the save is done.
TEST_F(SignPdfRunnersTest, ADrawnPictureLastsAsLongAsTheSaveThatStampsIt)
{
    const QString input = blankPages(QStringLiteral("contract.pdf"));
    const QString drawing = path(QStringLiteral("drawn.png"));
    QFile::copy(redMark(), drawing);
    auto screenHolds = std::shared_ptr<const QString>(new QString(drawing), [](const QString* held) {
        QFile::remove(*held);
        delete held;
    });
    std::optional<SignPdfRequest> request(std::in_place);
    request->input = input;
    request->heldImages = {screenHolds};
    request->place(markOn(0, drawing, 0.5, 0.25, 0.25), 0.75);

    PdfService* pdf = service.get();
    SharedDocumentsService* documents = shared.get();
    QCoro::Task<SignPdfResult> saving =
        jobs->submit<SignPdfResult>(QStringLiteral("Sign"), [pdf, documents, request = *request](JobContext context) {
            return runSignPdf(pdf, documents, request, std::move(context));
        });
    // The screen closes as the save starts: its holder and its request go.
    screenHolds.reset();
    request.reset();
    EXPECT_TRUE(QFileInfo::exists(drawing));
    const SignPdfResult result = runTask(std::move(saving), 180000);
    EXPECT_TRUE(reddish(page(result.file, 0).pixel(187, 118)));
    EXPECT_TRUE(testing::waitUntil([&] { return !QFileInfo::exists(drawing); }, 5000))
        << "the drawing goes once the save is done with it";
}

TEST_F(SignPdfRunnersTest, ASaveWithoutAMarkOnAPageOfTheFileIsRefusedAndFilesNothing)
{
    const QString input = blankPages(QStringLiteral("contract.pdf"));
    const QString mark = redMark();
    const AppLocalizations& l10n = *currentL10n();
    const auto signing = [&](QString file, QList<SignaturePlacement> marks) {
        SignPdfRequest request;
        request.input = std::move(file);
        for (const SignaturePlacement& one : marks) {
            request.place(one, 0.75);
        }
        return request;
    };
    const struct {
        const char* name;
        SignPdfRequest request;
        QString message;
    } cases[] = {
        {"no mark", signing(input, {}), l10n.coreErrNothingToPlace()},
        {"no mark, on a file that is gone", signing(path(QStringLiteral("gone.pdf")), {}),
         l10n.coreErrNothingToPlace()},
        {"a mark past the last page", signing(input, {markOn(2, mark, 0.1, 0.1, 0.2)}), l10n.coreErrNothingToPlace()},
        {"a mark whose picture is gone", signing(input, {markOn(0, path(QStringLiteral("gone.png")), 0.1, 0.1, 0.2)}),
         l10n.coreErrNothingToPlace()},
        {"a file that is gone", signing(path(QStringLiteral("gone.pdf")), {markOn(0, mark, 0.1, 0.1, 0.2)}),
         l10n.coreErrSelectedFileGone()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(failureOf(c.request), c.message);
    }
    EXPECT_TRUE(libraryPdfs().isEmpty()) << libraryPdfs().join(' ').toStdString();
    EXPECT_TRUE(runTask(shared->list()).isEmpty());
}

TEST_F(SignPdfRunnersTest, AProtectedInputIsSignedWithThePasswordItsRequestCarriesAndStaysProtected)
{
    const QString input = path(QStringLiteral("locked.pdf"));
    runTask(testing::lockedCopyTask(blankPages(QStringLiteral("plain.pdf")), input));
    SignPdfRequest request;
    request.input = input;
    request.place(markOn(0, redMark(), 0.5, 0.25, 0.25), 0.75);

    EXPECT_NE(failureOf(request), QStringLiteral("no error"));
    request.passwords = {{input, QStringLiteral("guess")}};
    EXPECT_NE(failureOf(request), QStringLiteral("no error"));
    EXPECT_TRUE(runTask(shared->list()).isEmpty());

    request.passwords = {{input, QStringLiteral("user-secret")}};
    const SignPdfResult result = run(request);
    EXPECT_TRUE(reddish(page(result.file, 0, {{result.file, QStringLiteral("user-secret")}}).pixel(187, 118)));
    EXPECT_NE(messageOf([&] { page(result.file, 0); }), QStringLiteral("no error"))
        << "the signed copy opens only with the password";
}

} // namespace
} // namespace orvel
