/*
 * Runs the page operations of a PDF service (split, merge, extract, delete, rotate, rebuild, blank
 * removal and flatten) on small generated documents and checks the files they write. The inputs
 * carry a readable mark on their pages, such as p1 or p2, so an output's text tells which input
 * pages it holds and in what order; inspections add the rotation and the encryption. Refused calls
 * are compared by their localized message. Two helpers, one listing finished PDFs and one listing
 * staging files, then show whether a run left anything behind. The cancellation test needs a real
 * job manager and so uses the shared job fixture, whose helpers of the same names search
 * differently.
 */
#include "services/pdf/pdf_service.h"

#include "core/app_exception.h"
#include "core/current_l10n.h"
#include "l10n/app_localizations.h"
#include "services/image/image_service.h"
#include "pdf_job_fixture.h"
#include "support/image_pdf_fixture.h"
#include "support/app_error_text.h"
#include "support/large_pdf.h"
#include "support/numbered_pdf.h"
#include "support/storage_fixture.h"

#include "sheaf/io/file_sink.h"
#include "sheaf/io/file_source.h"
#include "sheaf/ops/pdf_sugar.h"

#include <QDir>
#include <QDirIterator>
#include <QPainter>
#include <gtest/gtest.h>

namespace orvel {
namespace {

using testing::runTask;
using testing::writeFileBytes;

using testing::messageOf;
using testing::numberedPdf;
using testing::pagesOf;

// Writes a copy of source to target with a fixed owner password and the given user password. An
// empty user password gives a file that opens without asking but still counts as encrypted, which
// is how the owner-locked inputs are made. The strings are taken by value because a coroutine may
// suspend, and a reference to a caller's temporary could dangle by the time it resumes.
QCoro::Task<void> encryptWithPasswords(QString source, QString target, QString user)
{
    auto pdf = sheaf::Pdf::create();
    auto sink = co_await sheaf::FileSink::create(target);
    sheaf::PdfEncryptionConfig config;
    config.ownerPassword = QStringLiteral("owner-secret");
    config.userPassword = user;
    // The source gets its length up front, so the input must be completely written before the task
    // starts.
    const auto input = std::make_shared<sheaf::FileSource>(source, QFileInfo(source).size());
    co_await sheaf::PdfSugar::encrypt(pdf, input, sink, config);
    // The sink is closed before the task ends, so the test can open target as soon as the task has
    // run.
    co_await sink->close();
    co_await pdf->dispose();
}

// Fixture for calls made directly on the service with an empty JobContext, without a job manager.
class PdfPagesTest : public testing::StorageTest {
protected:
    void SetUp() override
    {
        StorageTest::SetUp();
        // The image service has to exist first, as the PDF service is given a plain pointer to it.
        // The member order below matters too: members are destroyed in reverse, so the PDF service
        // goes before the image service it points to.
        images = std::make_unique<ImageService>(storage.get());
        service = std::make_unique<PdfService>(storage.get(), images.get());
    }

    // Writes a PDF of the given number of pages under the test folder. The indices in blank count
    // from zero, while the page marks count from one: with 6 pages and {1, 4}, the marks p2 and p5
    // are missing.
    QString numbered(const QString& name, int pages, const QSet<int>& blank = {})
    {
        const QString file = path(name);
        writeFileBytes(file, numberedPdf(pages, blank));
        return file;
    }

    // Gives bare file names, not paths, from the PDFs folder itself without its subfolders. A
    // folder that was never created lists as empty, so the "nothing was made" checks work before
    // the first output too.
    QStringList libraryPdfs() const
    {
        return QDir(lib(QStringLiteral("PDFs"))).entryList(QStringList{QStringLiteral("*.pdf")}, QDir::Files);
    }

    // Staging files and temporary pages left anywhere under the test folder.
    QStringList leftovers() const
    {
        QStringList out;
        // Hidden files are asked for explicitly, because the iterator leaves them out otherwise
        // and a staging file with a leading dot would go unnoticed.
        QDirIterator it(tempDir.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString name = QFileInfo(it.next()).fileName();
            // Matching is by name alone, so a test's own inputs must not start with "page" or
            // "organized". Outputs are named after their input first, as in five-selection.pdf,
            // and so do not match by prefix.
            if (name.endsWith(QLatin1String(".part")) || name.startsWith(QLatin1String("page"))
                || name.startsWith(QLatin1String("organized"))) {
                out.append(name);
            }
        }
        return out;
    }

    std::unique_ptr<ImageService> images;
    std::unique_ptr<PdfService> service;
};

TEST_F(PdfPagesTest, SplitMakesPartsInOrderAndCountsFiles)
{
    const QString input = numbered("ten.pdf", 10);
    QList<JobProgress> progress;
    const QStringList parts = runTask(service->split(
                                          input, [&](JobProgress p) { progress.append(p); }, 3, JobContext()),
                                      120000);
    // Ten pages in parts of three make three full parts and a last one holding the single page
    // left over.
    ASSERT_EQ(parts.size(), 4);
    const QStringList expectedPages = {"p1 p2 p3", "p4 p5 p6", "p7 p8 p9", "p10"};
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(QFileInfo(parts.at(k)).fileName(), QStringLiteral("ten-part%1.pdf").arg(k + 1));
        EXPECT_EQ(pagesOf(parts.at(k)), expectedPages.at(k));
    }
    // Five reports for four parts: one of 0 out of 4 before any part is done, then one more as
    // parts finish, up to 4 out of 4.
    ASSERT_EQ(progress.size(), 5);
    EXPECT_EQ(progress.front(), (JobProgress{0, 4, std::nullopt, JobStep::file}));
    EXPECT_EQ(progress.back(), (JobProgress{4, 4, std::nullopt, JobStep::file}));

    // More pages per part than the document has: one part with every page.
    const QStringList whole = runTask(service->split(
        numbered("two.pdf", 2), [](JobProgress) {}, 50, JobContext()));
    ASSERT_EQ(whole.size(), 1);
    EXPECT_EQ(pagesOf(whole.front()), QStringLiteral("p1 p2"));
    // Zero pages per part could never use up the document, so it is refused with a message.
    EXPECT_EQ(messageOf([&] {
                  runTask(service->split(
                      input, [](JobProgress) {}, 0, JobContext()));
              }),
              currentL10n()->coreErrPagesPerFile());
    EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(' ').toStdString();
}

// Saves of a file with object streams pack their output again and check it
// by what each page is made of: every page must still say what it said.
TEST_F(PdfPagesTest, PagesOfAnObjectStreamFileKeepTheirTextInSplitExtractAndRotate)
{
    const QString input = path(QStringLiteral("packed.pdf"));
    // Asks for 6 * 768 bytes of image data at 768 bytes an image, which gives six pages; the
    // assertion below holds the generator to that, since the expected texts depend on it.
    const testing::LargePdf made = testing::writeLargePdf(input, 6 * 768, 768, testing::LargePdfXref::ObjectStreams);
    ASSERT_EQ(made.pages, 6);
    const QString all = QStringLiteral("Page 1 Page 2 Page 3 Page 4 Page 5 Page 6");
    ASSERT_EQ(pagesOf(input), all);
    // Looks for the type name of an object stream in the raw bytes. That works on a compressed
    // file as well, because a stream's dictionary stays readable even when its data is not.
    auto packedFile = [](const QString& file) {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) && f.readAll().contains("/ObjStm");
    };

    const QStringList parts = runTask(service->split(
                                          input, [](JobProgress) {}, 1, JobContext()),
                                      120000);
    ASSERT_EQ(parts.size(), 6);
    for (int k = 0; k < 6; ++k) {
        EXPECT_EQ(pagesOf(parts.at(k)), QStringLiteral("Page %1").arg(k + 1));
    }

    const QString odd = runTask(service->extractPages(input, {0, 2, 4}, QStringLiteral("odd"), JobContext()), 120000);
    EXPECT_EQ(pagesOf(odd), QStringLiteral("Page 1 Page 3 Page 5"));
    EXPECT_TRUE(packedFile(odd));
    // Leaving out three of the six pages must also shrink the file, not merely shorten its page
    // list.
    EXPECT_LT(QFileInfo(odd).size(), QFileInfo(input).size());

    const QString turned = runTask(service->rotate(input, 90, std::nullopt, JobContext()), 120000);
    EXPECT_EQ(pagesOf(turned), all);
    EXPECT_TRUE(packedFile(turned));
    const PdfInspection info = runTask(service->inspect(turned));
    ASSERT_EQ(info.pages.size(), 6);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(info.pages.at(i).rotation, 90) << i;
    }
}

// Merging appends the documents in list order, and the output takes its name from the first one.
TEST_F(PdfPagesTest, MergeKeepsEveryPageInOrder)
{
    const QString a = numbered("a.pdf", 2);
    const QString b = numbered("b.pdf", 3);
    const QString c = numbered("c.pdf", 4);
    const QString merged = runTask(service->merge({a, b, c}, JobContext()), 120000);
    EXPECT_EQ(QFileInfo(merged).fileName(), QStringLiteral("a-merged.pdf"));
    EXPECT_EQ(pagesOf(merged), QStringLiteral("p1 p2 p1 p2 p3 p1 p2 p3 p4"));

    // The same file twice is two copies of it, first or later in the list;
    // each copy's pages turn on their own.
    EXPECT_EQ(pagesOf(runTask(service->merge({a, a}, JobContext()))), QStringLiteral("p1 p2 p1 p2"));
    // Page counts are 2 + 2 + 3 + 3 + 3 + 2 = 15. Index 2 is therefore the first page of the
    // second copy of a, and index 7 the first page of the second copy of b. If copies shared page
    // objects, turning these two would also turn indices 0 and 4, which the loop below would
    // catch.
    const QString repeated = runTask(service->merge({a, a, b, b, b, a}, JobContext()));
    EXPECT_EQ(pagesOf(repeated), QStringLiteral("p1 p2 p1 p2 p1 p2 p3 p1 p2 p3 p1 p2 p3 p1 p2"));
    const auto turned =
        runTask(service->inspect(runTask(service->rotate(repeated, 90, QList<int>{2, 7}, JobContext()))));
    ASSERT_EQ(turned.pages.size(), 15);
    for (int i = 0; i < 15; ++i) {
        EXPECT_EQ(turned.pages.at(i).rotation, i == 2 || i == 7 ? 90 : 0) << i;
    }

    // Fifty files.
    QStringList many;
    // Even positions take b and odd ones a: 25 * 3 + 25 * 2 = 125 pages.
    for (int i = 0; i < 50; ++i) {
        many.append(i % 2 ? a : b);
    }
    EXPECT_EQ(testing::engineView(runTask(service->merge(many, JobContext()), 180000)).pageCount, 125);

    EXPECT_EQ(messageOf([&] { runTask(service->merge({a}, JobContext())); }), currentL10n()->coreErrMergeNeedTwo());
    EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(' ').toStdString();
}

// With several inputs, a bare "needs a password" would not say which file is meant, so the message
// must begin with the file's name.
TEST_F(PdfPagesTest, MergingALockedPdfNamesTheFileAndAnOwnerLockedOneStaysLocked)
{
    const QString a = numbered("a.pdf", 2);
    const QString locked = path("Locked report.pdf");
    runTask(encryptWithPasswords(numbered("plain.pdf", 1), locked, QStringLiteral("user-secret")));
    const QString message = messageOf([&] { runTask(service->merge({a, locked}, JobContext())); });
    EXPECT_TRUE(message.startsWith(QLatin1String("Locked report.pdf: "))) << message.toStdString();
    // Later files are looked at while a file is inspected; the first file
    // that fails is still the one told.
    EXPECT_EQ(messageOf([&] { runTask(service->merge({a, locked, path("gone.pdf")}, JobContext())); }), message);
    // Both failed merges must have left no output, so this is read before the successful merge
    // further down writes one.
    const QStringList before = libraryPdfs();
    EXPECT_TRUE(before.isEmpty()) << before.join(' ').toStdString();

    // Only an owner password: it opens, and the merged copy keeps the protection.
    const QString ownerOnly = path("owner.pdf");
    // The null string stands for no user password, leaving the owner password as the sole
    // protection.
    runTask(encryptWithPasswords(a, ownerOnly, QString()));
    const QString merged = runTask(service->merge({ownerOnly, a}, JobContext()));
    EXPECT_EQ(pagesOf(merged), QStringLiteral("p1 p2 p1 p2"));
    EXPECT_TRUE(runTask(service->inspect(merged)).isEncrypted);
}

TEST_F(PdfPagesTest, PagesPickedOddEvenAndReversed)
{
    const QString input = numbered("five.pdf", 5);
    // Indices count from zero and their order is kept, not sorted: {4, 0, 2} gives p5 p1 p3.
    const QString picked = runTask(service->extractPages(input, {4, 0, 2}, QStringLiteral("selection"), JobContext()));
    EXPECT_EQ(QFileInfo(picked).fileName(), QStringLiteral("five-selection.pdf"));
    EXPECT_EQ(pagesOf(picked), QStringLiteral("p5 p1 p3"));
    // Odd and even refer to page numbers as a reader counts them, from one. The odd pages are thus
    // indices 0, 2 and 4.
    EXPECT_EQ(pagesOf(runTask(service->oddOrEvenPages(input, true, JobContext()))), QStringLiteral("p1 p3 p5"));
    const QString even = runTask(service->oddOrEvenPages(input, false, JobContext()));
    EXPECT_EQ(QFileInfo(even).fileName(), QStringLiteral("five-even-pages.pdf"));
    EXPECT_EQ(pagesOf(even), QStringLiteral("p2 p4"));

    // A single page is the smallest document with odd pages and no even ones, so one call succeeds
    // and the other has to be refused.
    const QString one = numbered("one.pdf", 1);
    EXPECT_EQ(QFileInfo(runTask(service->oddOrEvenPages(one, true, JobContext()))).fileName(),
              QStringLiteral("one-odd-pages.pdf"));
    EXPECT_EQ(messageOf([&] { runTask(service->oddOrEvenPages(one, false, JobContext())); }),
              currentL10n()->coreErrNoEvenPages());
    // An empty selection is an error; it is not taken to mean the whole document.
    EXPECT_EQ(messageOf([&] { runTask(service->extractPages(input, {}, QStringLiteral("x"), JobContext())); }),
              currentL10n()->coreErrSelectPage());

    EXPECT_EQ(pagesOf(runTask(service->reversePages(input, JobContext()))), QStringLiteral("p5 p4 p3 p2 p1"));
}

TEST_F(PdfPagesTest, ArgumentsAreRefusedBeforeAnythingIsMade)
{
    const QString input = numbered("three.pdf", 3);
    const auto l10n = currentL10n();
    // Pairs a call with the message it must fail with. For rotate, no list at all means every
    // page, whereas an empty list is a missing selection. An amount of 360 is refused here,
    // although rebuild accepts it as a turn that changes nothing.
    const std::pair<std::function<void()>, QString> cases[] = {
        {[&] { runTask(service->rotate(input, 360, std::nullopt, JobContext())); }, l10n->coreErrRotateAmount()},
        {[&] { runTask(service->rotate(input, 45, std::nullopt, JobContext())); }, l10n->coreErrRotateAmount()},
        {[&] { runTask(service->rotate(input, 90, QList<int>{}, JobContext())); }, l10n->coreErrSelectPage()},
        {[&] { runTask(service->rebuild(input, {}, {}, QStringLiteral("organized"), JobContext())); },
         l10n->coreErrNeedOnePage()},
        {[&] { runTask(service->deletePages(input, {}, JobContext())); }, l10n->coreErrSelectPage()},
        // Deleting every page is refused.
        {[&] {
             runTask(service->deletePages(input, {2, 0, 1}, JobContext()));
         },
         l10n->coreErrNeedOnePage()},
    };
    for (const auto& [run, message] : cases) {
        EXPECT_EQ(messageOf(run), message);
    }
    // Checked once after all the calls, since an output left by any of them would still be in the
    // folder.
    EXPECT_TRUE(libraryPdfs().isEmpty()) << libraryPdfs().join(' ').toStdString();
}

TEST_F(PdfPagesTest, BlankPagesFoundAndRefusals)
{
    const auto l10n = currentL10n();
    EXPECT_EQ(messageOf([&] {
                  runTask(service->removeBlankPages(
                      numbered("all.pdf", 3, {0, 1, 2}), [](JobProgress) {}, JobContext()));
              }),
              l10n->coreErrAllBlank());
    EXPECT_EQ(messageOf([&] {
                  runTask(service->removeBlankPages(
                      numbered("none.pdf", 2), [](JobProgress) {}, JobContext()));
              }),
              l10n->coreErrNoBlank());
    // Has to come before the successful run below, which puts a file in the same folder.
    EXPECT_TRUE(libraryPdfs().isEmpty());

    QList<JobProgress> progress;
    const QString input = numbered("six.pdf", 6, {1, 4});
    const auto result = runTask(service->removeBlankPages(
                                    input, [&](JobProgress p) { progress.append(p); }, JobContext()),
                                120000);
    EXPECT_EQ(result.removed, 2);
    EXPECT_EQ(QFileInfo(result.file).fileName(), QStringLiteral("six-no-blanks.pdf"));
    EXPECT_EQ(pagesOf(result.file), QStringLiteral("p1 p3 p4 p6"));
    // Seven reports for six pages, one more than the number of pages examined.
    EXPECT_EQ(progress.size(), 7);
}

TEST_F(PdfPagesTest, OrganizeWithRepeatsTurnsAndDeletes)
{
    const QString input = numbered("three.pdf", 3);
    const QString plain = runTask(service->rebuild(input, {1, 0}, {}, QStringLiteral("organized"), JobContext()));
    EXPECT_EQ(pagesOf(plain), QStringLiteral("p2 p1"));
    // The turns are keyed by position in the new document, not by input page. Positions 1 and 2
    // both hold p1, yet position 1 alone ends up turned, so a repeated page must be a separate
    // copy. The 360 at position 2 comes out as rotation 0.
    const QString repeated =
        runTask(service->rebuild(input, {2, 0, 0}, {{1, 90}, {2, 360}}, QStringLiteral("organized"), JobContext()));
    EXPECT_EQ(pagesOf(repeated), QStringLiteral("p3 p1 p1"));
    const auto info = runTask(service->inspect(repeated));
    EXPECT_EQ(info.pages.at(0).rotation, 0);
    EXPECT_EQ(info.pages.at(1).rotation, 90);
    EXPECT_EQ(info.pages.at(2).rotation, 0);
    // A turn to the left is stored as its positive equivalent: -90 becomes 270.
    const auto turned = runTask(service->inspect(runTask(service->rotate(input, -90, std::nullopt, JobContext()))));
    EXPECT_EQ(turned.pages.at(2).rotation, 270);
    EXPECT_EQ(pagesOf(runTask(service->deletePages(input, {0, 2}, JobContext()))), QStringLiteral("p2"));
    EXPECT_EQ(testing::engineView(runTask(service->flatten(input, JobContext()))).pageCount, 3);
    EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(' ').toStdString();
}

// An annotation without an appearance of its own stays visible, drawn into
// the page, and is gone as an annotation.
TEST_F(PdfPagesTest, FlattenDrawsAnAnnotationThatHasNoAppearance)
{
    const QString input = path("marked.pdf");
    writeFileBytes(input, testing::squareAnnotationPdf());
    const QString flat = runTask(service->flatten(input, JobContext()));
    // Saved again without compression first, because a search for /Square in the flattened file
    // itself could miss an annotation packed inside a compressed stream.
    const QByteArray plain = runTask(testing::plainBytesTask(flat, path("plain.pdf")));
    EXPECT_FALSE(plain.contains("/Square")) << plain.toStdString();
    // The page is 600 points wide and the lookups below use points directly as pixels, so the
    // render has to come out at one pixel per point.
    const auto png = runTask(service->renderPage(flat, 0, 600));
    ASSERT_TRUE(png);
    const QImage page = QImage::fromData(*png).convertToFormat(QImage::Format_RGB32);
    // PDF coordinates count upwards from the bottom edge and image rows downwards from the top,
    // hence the subtraction from the height.
    const auto at = [&](double x, double y) { return QColor(page.pixel(int(x), int(page.height() - y))); };
    const QColor edge = at(106, 400); // the middle of the left border, 100..112
    EXPECT_GT(edge.red(), 200);
    EXPECT_LT(edge.green(), 80);
    EXPECT_GT(at(200, 400).lightness(), 250); // no fill inside
    EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(' ').toStdString();
}

// A file protected by an owner password alone keeps that protection in every
// document made of some of its pages.
TEST_F(PdfPagesTest, PagesTakenFromAnOwnerLockedFileStayLocked)
{
    const QString input = path("owner.pdf");
    runTask(encryptWithPasswords(numbered("plain.pdf", 5), input, QString()));
    const auto locked = [&](const QString& file) { return runTask(service->inspect(file)).isEncrypted; };

    const QStringList parts = runTask(service->split(
                                          input, [](JobProgress) {}, 2, JobContext()),
                                      120000);
    ASSERT_EQ(parts.size(), 3);
    const QStringList expectedPages = {"p1 p2", "p3 p4", "p5"};
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(pagesOf(parts.at(k)), expectedPages.at(k));
        EXPECT_TRUE(locked(parts.at(k))) << k;
    }
    const QString picked = runTask(service->extractPages(input, {4, 0}, QStringLiteral("selection"), JobContext()));
    EXPECT_EQ(pagesOf(picked), QStringLiteral("p5 p1"));
    EXPECT_TRUE(locked(picked));
    const QString even = runTask(service->oddOrEvenPages(input, false, JobContext()));
    EXPECT_EQ(pagesOf(even), QStringLiteral("p2 p4"));
    EXPECT_TRUE(locked(even));
    const QString repeated = runTask(service->rebuild(input, {2, 0, 0}, {}, QStringLiteral("organized"), JobContext()));
    EXPECT_EQ(pagesOf(repeated), QStringLiteral("p3 p1 p1"));
    EXPECT_TRUE(locked(repeated));
    // Takes the second page twice and turns the first copy, so repeating, turning and keeping the
    // protection are tested together in one output.
    const QString turned = runTask(service->rebuild(input, {1, 1}, {{0, 90}}, QStringLiteral("turned"), JobContext()));
    EXPECT_EQ(pagesOf(turned), QStringLiteral("p2 p2"));
    const auto info = runTask(service->inspect(turned));
    EXPECT_TRUE(info.isEncrypted);
    EXPECT_EQ(info.pages.at(0).rotation, 90);
    EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(' ').toStdString();
}

// The expected text comes from inspecting the same file, so the test holds both calls to the same
// answer without fixing its wording.
TEST_F(PdfPagesTest, PagesOfAPasswordLockedFileAreRefusedAsItsInspectionIs)
{
    const QString input = path("user.pdf");
    runTask(encryptWithPasswords(numbered("plain.pdf", 3), input, QStringLiteral("user-secret")));
    const QString refused = messageOf([&] { runTask(service->inspect(input)); });
    EXPECT_FALSE(refused.isEmpty());
    EXPECT_EQ(messageOf([&] { runTask(service->extractPages(input, {0}, QStringLiteral("selection"), JobContext())); }),
              refused);
    EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(' ').toStdString();
}


// Uses the job fixture because a cancellation has to reach the split through a real job's context.
// Its libraryPdfs searches the whole library with subfolders, and its leftovers knows more kinds
// of temporary files than the fixture above.
class PdfSplitJobTest : public testing::PdfJobTest {};

// A split cancelled while its parts are written, or after the last one was
// written and before they are committed, takes back every part and every
// staging file.
TEST_F(PdfSplitJobTest, ACancelledSplitLeavesNothing)
{
    const QString input = path("forty.pdf");
    writeFileBytes(input, numberedPdf(40));
    // With one page per part there are 40 parts, so the cancellation falls after the first part,
    // halfway, and after the last.
    for (const int at : {1, 20, 40}) {
        SCOPED_TRACE(at);
        bool cancelled = false;
        const ProgressCallback cancelAt = [&, at](JobProgress p) {
            // The flag limits the round to one cancellation even if the same count is reported
            // again. The id is read from the front of the job list, so the job submitted last has
            // to stand there.
            if (p.done == at && !cancelled) {
                cancelled = true;
                jobs->cancel(jobs->jobs().front()->id);
            }
        };
        EXPECT_THROW(job<QStringList>([&](JobContext context) { return service->split(input, cancelAt, 1, context); }),
                     JobCancelled);
        // Polled instead of checked once, which allows for files that are still being removed when
        // the exception reaches the test. An earlier round's remains would also fail later rounds,
        // as the three share one folder.
        EXPECT_TRUE(testing::waitUntil([&] { return libraryPdfs().isEmpty(); })) << libraryPdfs().join(' ').toStdString();
        EXPECT_TRUE(testing::waitUntil([&] { return leftovers().isEmpty(); })) << leftovers().join(' ').toStdString();
    }
}

} // namespace
} // namespace orvel
