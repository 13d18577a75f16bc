#include "ui/markup/annotate_save.h"

#include "app/services/pdf/pdf_job_fixture.h"
#include "core/current_l10n.h"
#include "l10n/app_localizations.h"
#include "services/markup/markup_sidecar.h"

#include <gtest/gtest.h>

#include <QDirIterator>
#include <QFile>
#include <QImage>

namespace orvel {
namespace {

using testing::runTask;
using testing::writeFileBytes;

std::shared_ptr<const ShapeMarkup> redBox(QString id, int page, MarkupRect r)
{
    return ShapeMarkup::drag({r.left, r.top}, {r.right, r.bottom}, std::move(id), ShapeKind::rectangle, page,
                             0xFFFF0000, 0.002, false, 0xFFFF0000u);
}

std::shared_ptr<const LinkMarkup> webLink(QString id, int page, LinkStyle style)
{
    return std::make_shared<const LinkMarkup>(std::move(id), page, MarkupRect{0.1, 0.1, 0.4, 0.2}, LinkKind::web,
                                              QStringLiteral("https://example.org/a"), style, 0xFF1D4ED8);
}

class AnnotateSaveTest : public testing::PdfJobTest {
protected:
    // One save as the editor runs it: its request built from the session
    // now, run as a job.
    AnnotateSaveResult saveAs(const QString& base, const QString& shownAs, const MarkupSession& session)
    {
        return run(AnnotateSaveRequest::of(session, base, runTask(service->inspect(base)), shownAs));
    }

    AnnotateSaveResult run(AnnotateSaveRequest request)
    {
        PdfService* pdf = service.get();
        StorageService* files = storage.get();
        return runTask(jobs->submit<AnnotateSaveResult>(QStringLiteral("Annotate"),
                                                        [pdf, files, request](JobContext c) {
                                                            return runAnnotateSave(pdf, files, request, std::move(c));
                                                        }),
                       180000);
    }

    // How many pixels of page are red.
    static int redPixels(const QImage& page)
    {
        int n = 0;
        for (int y = 0; y < page.height(); ++y) {
            for (int x = 0; x < page.width(); ++x) {
                const QColor c(page.pixel(x, y));
                n += c.red() > 200 && c.green() < 80 && c.blue() < 80 ? 1 : 0;
            }
        }
        return n;
    }

    QImage rendered(const QString& pdf, int page = 0)
    {
        const auto png = runTask(service->renderPage(pdf, page, 400));
        EXPECT_TRUE(png);
        return png ? QImage::fromData(*png).convertToFormat(QImage::Format_RGB32) : QImage();
    }

    // The overlays and link candidates of the saves.
    QStringList saveLeftovers() const
    {
        QStringList out;
        QDirIterator it(tempDir.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString name = QFileInfo(it.next()).fileName();
            if (name.startsWith(QLatin1String("annotation")) || name.startsWith(QLatin1String("linked")) ||
                name.endsWith(QLatin1String(".pdf.part"))) {
                out.append(name);
            }
        }
        return out;
    }
};

TEST(AnnotateSavePlanTest, PagesLinksAndOverlaySizes)
{
    const OrderedJson raw = OrderedJson::object({{QStringLiteral("type"), OrderedJson::string(QStringLiteral("x"))}});
    auto unknown = [&](QString id, int page) {
        return std::make_shared<const UnknownMarkup>(std::move(id), page, MarkupRect{0, 0, 1, 1}, raw);
    };
    // Pages in the order they first occur, unknown objects kept on a page
    // that has known ones, pages beyond the count and of unknown objects
    // only left out.
    const auto plan = AnnotateSave::plan({redBox("a", 2, {0.1, 0.1, 0.2, 0.2}), unknown("u", 0), unknown("v", 2),
                                          redBox("b", 1, {0.1, 0.1, 0.2, 0.2}), redBox("c", 5, {0.1, 0.1, 0.2, 0.2}),
                                          webLink("l", 9, LinkStyle::underline), webLink("m", 1, LinkStyle::none)},
                                         3);
    ASSERT_EQ(plan.pages.size(), 2);
    EXPECT_EQ(plan.pages[0].first, 2);
    EXPECT_EQ(plan.pages[0].second.size(), 2);
    EXPECT_EQ(plan.pages[1].first, 1);
    EXPECT_EQ(plan.pages[1].second.size(), 2);
    ASSERT_EQ(plan.links.size(), 1);
    EXPECT_EQ(plan.links[0].page, 1);

    // Only invisible links: the first of their pages gets an empty overlay.
    const auto invisible = AnnotateSave::plan({webLink("l", 1, LinkStyle::none), webLink("m", 0, LinkStyle::none)}, 2);
    ASSERT_EQ(invisible.pages.size(), 1);
    EXPECT_EQ(invisible.pages[0].first, 1);
    EXPECT_TRUE(invisible.pages[0].second.isEmpty());
    EXPECT_EQ(invisible.links.size(), 2);
    EXPECT_TRUE(AnnotateSave::plan({unknown("u", 0)}, 1).pages.isEmpty());

    // Link targets: page links 0-based, addresses with their scheme.
    const auto page = std::make_shared<const LinkMarkup>("p", 0, MarkupRect{0.1, 0.2, 0.3, 0.4}, LinkKind::page,
                                                         QStringLiteral("3"), LinkStyle::none, 0xFF000000);
    const PdfLink pageLink = AnnotateSave::pdfLink(*page);
    EXPECT_EQ(std::get<PdfPageTarget>(pageLink.target).page, 2);
    EXPECT_DOUBLE_EQ(pageLink.bottom, 0.4);
    const auto mail = std::make_shared<const LinkMarkup>("e", 0, MarkupRect{0.1, 0.2, 0.3, 0.4}, LinkKind::email,
                                                         QStringLiteral("a@b.org"), LinkStyle::none, 0xFF000000);
    EXPECT_EQ(std::get<PdfUriTarget>(AnnotateSave::pdfLink(*mail).target).uri, "mailto:a@b.org");

    // A portrait page turned a quarter gets a landscape overlay.
    const struct {
        int rotation;
        QSizeF size;
    } sizes[] = {{0, {1600, 1600 * 800.0 / 600}}, {90, {1600, 1200}}, {-90, {1600, 1200}}, {180, {1600, 1600 * 800.0 / 600}},
                 {450, {1600, 1200}}};
    for (const auto& c : sizes) {
        EXPECT_EQ(AnnotateSave::overlaySize(sheaf::PdfPageInfo{600, 800, c.rotation}), c.size) << c.rotation;
    }
}

// A box drawn at known fractions of the displayed page is found there in the
// saved PDF, for every turn of the page, with and without a crop box.
TEST_F(AnnotateSaveTest, MarksLandWhereTheEditorShowedThem)
{
    const MarkupRect box{0.2, 0.3, 0.6, 0.5};
    for (const std::optional<QByteArray>& crop : {std::optional<QByteArray>(), std::optional<QByteArray>("100 50 500 750")}) {
        for (const int rotation : {0, 90, 180, 270}) {
            SCOPED_TRACE(QStringLiteral("rotation %1, crop %2").arg(rotation).arg(crop ? 1 : 0).toStdString());
            const QString input = path(QStringLiteral("page-%1-%2.pdf").arg(rotation).arg(crop ? 1 : 0));
            writeFileBytes(input, testing::whitePagePdf(rotation, crop));
            MarkupSession session({redBox("o0", 0, box)});
            const QString out = saveAs(input, input, session).output;
            EXPECT_TRUE(QFileInfo(out).fileName().endsWith(QLatin1String("-annotated.pdf")));
            const QImage page = rendered(out);
            int left = page.width(), right = -1, top = page.height(), bottom = -1;
            for (int y = 0; y < page.height(); ++y) {
                for (int x = 0; x < page.width(); ++x) {
                    const QColor c(page.pixel(x, y));
                    if (c.red() > 200 && c.green() < 80 && c.blue() < 80) {
                        left = std::min(left, x);
                        right = std::max(right, x);
                        top = std::min(top, y);
                        bottom = std::max(bottom, y);
                    }
                }
            }
            ASSERT_GE(right, 0) << "no mark on the page";
            EXPECT_NEAR(double(left) / page.width(), box.left, 0.02);
            EXPECT_NEAR(double(top) / page.height(), box.top, 0.02);
            EXPECT_NEAR(double(right + 1) / page.width(), box.right, 0.02);
            EXPECT_NEAR(double(bottom + 1) / page.height(), box.bottom, 0.02);
            // The rest of the page stays white: the overlay is transparent.
            EXPECT_GT(QColor(page.pixel(page.width() / 10, page.height() * 9 / 10)).green(), 240);
        }
    }
    EXPECT_TRUE(saveLeftovers().isEmpty()) << saveLeftovers().join(' ').toStdString();
}

// A save's request holds the objects as they were when it was built: an
// edit made before its job runs (while it waits, or while it runs) does not
// enter the file, and the session keeps it.
TEST_F(AnnotateSaveTest, ARequestSavesTheObjectsAsTheyWereWhenItWasBuilt)
{
    const QString input = path("notes.pdf");
    writeFileBytes(input, testing::whitePagePdf(0, std::nullopt, 2));
    MarkupSession session({redBox("o0", 0, {0.1, 0.1, 0.3, 0.3})});
    const AnnotateSaveRequest request =
        AnnotateSaveRequest::of(session, input, runTask(service->inspect(input)), input);
    ASSERT_EQ(request.plan.pages.size(), 1);
    EXPECT_EQ(request.plan.pages.at(0).first, 0);

    session.add(redBox("o1", 1, {0.5, 0.5, 0.9, 0.9}));
    session.remove(QStringLiteral("o0"));
    const QString out = run(request).output;
    EXPECT_EQ(QFileInfo(out).fileName(), "notes-annotated.pdf");
    EXPECT_GT(redPixels(rendered(out, 0)), 100) << "the box of the request is drawn";
    EXPECT_EQ(redPixels(rendered(out, 1)), 0) << "the box added later is not";
    EXPECT_EQ(session.objects().size(), 1);
}

// Opening an annotated output edits its clean source copy; the next save is
// named after the output the user opened, with one suffix and the library's
// copy number, so the library shows both.
TEST_F(AnnotateSaveTest, ResavingAReopenedOutputIsNamedAfterIt)
{
    const QString input = path("report.pdf");
    writeFileBytes(input, testing::whitePagePdf(0));
    MarkupSession first({redBox("o0", 0, {0.1, 0.1, 0.3, 0.3})});
    const QString one = saveAs(input, input, first).output;
    EXPECT_EQ(QFileInfo(one).fileName(), "report-annotated.pdf");

    const auto reopened = runTask(MarkupSidecar::load(one));
    ASSERT_TRUE(reopened);
    EXPECT_TRUE(QFileInfo(reopened->source).fileName().startsWith(u'.'));
    reopened->session->add(redBox("o1", 0, {0.6, 0.6, 0.8, 0.8}));
    const QString two = saveAs(reopened->source, one, *reopened->session).output;
    EXPECT_EQ(QFileInfo(two).fileName(), "report-annotated (2).pdf");

    QStringList listed;
    for (const LibraryFile& f : runTask(storage->listLibrary())) {
        listed.append(QFileInfo(f.file).fileName());
    }
    EXPECT_TRUE(listed.contains("report-annotated.pdf")) << listed.join(' ').toStdString();
    EXPECT_TRUE(listed.contains("report-annotated (2).pdf")) << listed.join(' ').toStdString();

    // The second output holds both marks, and its sidecar both objects.
    const QImage page = rendered(two);
    EXPECT_GT(QColor(page.pixel(int(0.2 * page.width()), int(0.2 * page.height()))).red(), 200);
    EXPECT_LT(QColor(page.pixel(int(0.7 * page.width()), int(0.7 * page.height()))).green(), 80);
    const auto again = runTask(MarkupSidecar::load(two));
    ASSERT_TRUE(again);
    EXPECT_EQ(again->session->objects().size(), 2);
}

// Links of style none leave no pixels, yet the output carries them and its
// sidecar; a link beyond the page count is dropped without a message.
TEST_F(AnnotateSaveTest, InvisibleLinksStillMakeALinkedOutput)
{
    const QString input = path("links.pdf");
    writeFileBytes(input, testing::whitePagePdf(90, std::nullopt, 2));
    MarkupSession session({webLink("o0", 1, LinkStyle::none), webLink("o1", 7, LinkStyle::underline)});
    const AnnotateSaveResult result = saveAs(input, input, session);
    EXPECT_FALSE(result.linkMessage) << result.linkMessage.value_or(QString()).toStdString();
    QFile file(result.output);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    EXPECT_EQ(bytes.count("/Subtype /Link") + bytes.count("/Subtype/Link"), 1);
    EXPECT_TRUE(bytes.contains("https://example.org/a"));
    const QImage page = rendered(result.output, 1);
    EXPECT_GT(QColor(page.pixel(int(0.25 * page.width()), int(0.15 * page.height()))).blue(), 240);
    const auto sidecar = runTask(MarkupSidecar::load(result.output));
    ASSERT_TRUE(sidecar);
    EXPECT_EQ(sidecar->session->objects().size(), 2);
    EXPECT_TRUE(saveLeftovers().isEmpty()) << saveLeftovers().join(' ').toStdString();
}

TEST_F(AnnotateSaveTest, NothingToPlaceWritesNothing)
{
    const QString input = path("one.pdf");
    writeFileBytes(input, testing::whitePagePdf(0));
    MarkupSession session({redBox("o0", 3, {0.1, 0.1, 0.2, 0.2})});
    EXPECT_EQ(failureOf([&] { saveAs(input, input, session); }), currentL10n()->coreErrNothingToPlace());
    EXPECT_TRUE(libraryPdfs().isEmpty());
    EXPECT_TRUE(saveLeftovers().isEmpty()) << saveLeftovers().join(' ').toStdString();
}

} // namespace
} // namespace orvel
