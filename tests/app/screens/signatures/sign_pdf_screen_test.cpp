/*
 * Drives the PDF signing screen inside a running app window and checks the marks it places, the
 * signed copy it writes and the drawings it cleans up. A case writes a small PDF, shows the app
 * and opens the screen through the tool launcher, then waits for the inspection or the page image
 * before it works with marks. Mark positions are fractions of the page and page indexes start at
 * 0, so a rectangle read from a mark can be laid over a rendered page of the output. The screen
 * works asynchronously, so outcomes are polled with a time limit.
 */
#include "signature_screens_fixture.h"

#include "core/async_tasks.h"
#include "screens/shell/desktop_shell.h"
#include "screens/signatures/placed_signature_box.h"
#include "screens/signatures/sign_pdf_screen.h"
#include "services/library/shared_documents_service.h"
#include "services/pdf/pdf_service.h"
#include "ui/flow/tool_launcher.h"
#include "ui/kit/primary_button.h"
#include "ui/workspace/workspace_controller.h"

#include "support/numbered_pdf.h"

#include "sheaf/io/file_sink.h"
#include "sheaf/io/file_source.h"
#include "sheaf/ops/pdf_sugar.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QPushButton>

using namespace orvel;
using orvel::testing::drainEvents;
using orvel::testing::runTask;
using orvel::testing::waitUntil;

namespace {

// Writes an encrypted copy of input to output, with the passwords and permissions taken from
// config. Callers run it to the end with runTask before they open the copy.
QCoro::Task<void> encryptForTest(QString input, QString output, sheaf::PdfEncryptionConfig config)
{
    auto pdf = sheaf::Pdf::create();
    const auto source = std::make_shared<sheaf::FileSource>(input, QFileInfo(input).size());
    auto sink = co_await sheaf::FileSink::create(output);
    co_await sheaf::PdfSugar::encrypt(pdf, source, sink, config);
    // The sink is closed before the task ends, so the caller finds a complete file at output.
    co_await sink->close();
    co_await pdf->dispose();
}

// Adds what the signing cases share: a source PDF, a saved signature, opening the screen, and
// measuring ink on a rendered page.
class SignPdfScreenTest : public orvel::testing::SignatureWindowTest {
protected:
    // Pages carry the texts p1, p2 and so on, which lets a case prove after signing that the page
    // content and order survived.
    QString pdfOf(int pages, const QString& name)
    {
        const QString file = path(name);
        QFile out(file);
        out.open(QIODevice::WriteOnly);
        out.write(orvel::testing::numberedPdf(pages));
        out.close();
        return file;
    }
    // A solid dark signature, twice as wide as high.
    SignatureAsset savedSignature()
    {
        // The 200 by 100 size fixes the aspect at 2, and the flat fill means that a correctly
        // drawn signature covers its box completely. That is what allows the strict 0.9 share of
        // ink asked for later.
        QImage image(200, 100, QImage::Format_ARGB32);
        image.fill(QColor(0x11, 0x22, 0x88));
        const QString file = path(QStringLiteral("ink.png"));
        image.save(file);
        return runTask(vault()->add(file, QStringLiteral("Ada"), SignatureAssetType::signature));
    }
    // Starts the launcher without waiting for its task and polls until a signing screen is on top.
    // It returns null on a timeout, because ASSERT macros work only in functions returning void;
    // the caller has to check. A signing screen already on top would satisfy the wait at once, so
    // an earlier one must be popped first.
    SignPdfScreen* openSignPdf(std::optional<QString> file)
    {
        unawaited(openTool(navigator(), ToolId::signPdf, file),
                  QStringLiteral("test.openTool"));
        if (!waitUntil([&] { return top<SignPdfScreen>() != nullptr; }, 3000)) {
            return nullptr;
        }
        return top<SignPdfScreen>();
    }
    bool previewShown(SignPdfScreen* screen)
    {
        // The wait also ends on a failed render, so a broken page is reported at once and does not
        // use up the ten seconds. The second check then tells the two outcomes apart.
        return waitUntil([&] { return screen->hasPageImage() || screen->renderFailed(); }, 10000) && screen->hasPageImage();
    }
    // The share of pixels in rect (fractions) close to the signature's ink.
    static double inked(const QImage& image, QRectF rect)
    {
        // Turns the fractions into pixels, cutting off decimals: x 0.13 on an image 600 wide
        // starts at pixel 78.
        const QRect px(int(rect.x() * image.width()), int(rect.y() * image.height()), int(rect.width() * image.width()),
                       int(rect.height() * image.height()));
        int dark = 0, all = 0;
        for (int y = px.top(); y <= px.bottom(); ++y) {
            for (int x = px.left(); x <= px.right(); ++x) {
                // Clamping keeps a rectangle that reaches past the page readable. Its outside
                // pixels repeat the nearest edge pixel and still count in the total.
                const QColor c = image.pixelColor(std::clamp(x, 0, image.width() - 1), std::clamp(y, 0, image.height() - 1));
                ++all;
                // The ink is (17, 34, 136): 136 is above 17 + 60 and 17 is below 90, so it counts.
                // White fails since 255 is not above 315, and black text fails since 0 is not
                // above 60.
                if (c.blue() > c.red() + 60 && c.red() < 90) {
                    ++dark;
                }
            }
        }
        // A rectangle without pixels gives 0, which avoids a division by zero and fails a check
        // that expects ink.
        return all ? double(dark) / all : 0;
    }
};

// Follows one signing from start to end: open, change page, place and drag a signature, add a
// date, save, then compare the output with the source pixel by pixel.
TEST_F(SignPdfScreenTest, SignsPageTwoWithASavedSignatureAndADateAndFilesTheSignedCopy)
{
    savedSignature();
    const QString source = pdfOf(3, QStringLiteral("Contract.pdf"));
    showApp();
    SignPdfScreen* screen = openSignPdf(source);
    ASSERT_NE(screen, nullptr);
    // The page number and title are read only after the inspection is there, since the last page
    // is not known before the page count is.
    ASSERT_TRUE(waitUntil([&] { return screen->inspection().has_value(); }, 5000));
    EXPECT_EQ(screen->page(), 2) << "a file handed over opens on its last page";
    // The title counts from 1 while page() counts from 0, so index 2 reads as page 3 of 3.
    EXPECT_EQ(screen->title(), "Sign PDF · page 3 of 3");
    ASSERT_TRUE(previewShown(screen));
    EXPECT_FALSE(named(QStringLiteral("signPdfNextPage"))->isEnabled());
    // With no mark placed the main button says what is lacking; with marks it shows their count,
    // as checked after the date is added.
    EXPECT_EQ(screen->primaryButton()->shownText(), "Add a signature to continue");

    ASSERT_TRUE(clickNamed(QStringLiteral("signPdfPrevPage")));
    EXPECT_EQ(screen->page(), 1);
    ASSERT_TRUE(previewShown(screen));
    // "Add date" before any mark asks for a signature first.
    ASSERT_TRUE(clickNamed(QStringLiteral("signPdfChipAddDate")));
    drainEvents(); // what is queued has run: no wrong date
    EXPECT_TRUE(screen->placements().isEmpty());

    ASSERT_TRUE(clickNamed(QStringLiteral("signPdfChipSignature")));
    ASSERT_TRUE(waitUntil([&] { return screen->placements().size() == 1; }, 3000));
    // A mark is a shared handle and not a snapshot: after the drag below, signature->x already
    // gives the new position.
    const SignPdfScreen::Mark signature = screen->placements().first();
    EXPECT_EQ(signature->page, 1);
    EXPECT_DOUBLE_EQ(signature->w, 0.30);
    // A new signature is 0.30 wide, which leaves 0.7 of the page free. Its left edge sits at nine
    // tenths of that, 0.63, so its right edge is at 0.93.
    EXPECT_DOUBLE_EQ(signature->x, 0.7 * 0.9);
    EXPECT_EQ(screen->selection(), signature);
    ASSERT_EQ(screen->boxes().size(), 1);
    // Dragged to the upper left part of the page.
    PlacedSignatureBox* box = screen->boxes().first();
    const QSize page = screen->pageArea()->size();
    // moveBy takes pixels, so the wanted fractions are multiplied by the size of the page area.
    // Half a page to the left takes x from 0.63 to 0.13.
    box->moveBy(QPointF(-0.5 * page.width(), -0.4 * page.height()));
    EXPECT_NEAR(signature->x, 0.13, 0.01);
    // A mark stores its width only; the height follows from the image and the aspect of the page
    // it lies on. The rectangle is copied here because the mark is moved again at the end.
    const QRectF placed(signature->x, signature->y, signature->w, signature->heightOn(screen->pageAspect(1)));

    ASSERT_TRUE(clickNamed(QStringLiteral("signPdfChipAddDate")));
    ASSERT_TRUE(waitUntil([&] { return screen->placements().size() == 2; }, 3000));
    const SignPdfScreen::Mark date = screen->placements().last();
    EXPECT_EQ(date->page, 1);
    // y grows downwards, so the larger value is the lower place on the page.
    EXPECT_GT(date->y, signature->y) << "the date goes below the signature";
    EXPECT_EQ(screen->primaryButton()->shownText(), "Save signed PDF (2 marks)");

    ASSERT_TRUE(clickNamed(QStringLiteral("signPdfSave")));
    ASSERT_TRUE(waitUntil([&] { return screen->result().has_value(); }, 20000));
    const QString signedCopy = *screen->result();
    EXPECT_EQ(QFileInfo(signedCopy).fileName(), "Contract-signed.pdf");
    // The task list names the job after the tool.
    ASSERT_FALSE(services->jobs()->jobs().isEmpty());
    EXPECT_EQ(services->jobs()->jobs().first()->title, QStringLiteral("Sign PDF"));
    EXPECT_NE(named(QStringLiteral("signPdfResult")), nullptr);
    // The text of the three pages is unchanged and in order, so signing neither dropped nor
    // swapped a page.
    EXPECT_EQ(runTask(orvel::testing::pageTextsTask(signedCopy)), (QStringList{"p1", "p2", "p3"}));

    // The engine draws the signature where it was placed, on page 2 only.
    const QImage after = rendered(signedCopy, 1, 600);
    const QImage before = rendered(source, 1, 600);
    // A tenth is taken off each side, so softened edges and rounding to whole pixels do not count
    // against the 0.9 share.
    const QRectF inside = placed.adjusted(placed.width() * 0.1, placed.height() * 0.1, -placed.width() * 0.1,
                                          -placed.height() * 0.1);
    EXPECT_GT(inked(after, inside), 0.9);
    // The source has no ink at this spot, which proves that the ink found in the copy came from
    // signing.
    EXPECT_LT(inked(before, inside), 0.05);
    // The same area moved up by one box height has to stay empty. A signature drawn too high would
    // pass into it.
    EXPECT_LT(inked(after, inside.translated(0, -placed.height())), 0.05) << "nothing above the box";
    EXPECT_LT(inked(rendered(signedCopy, 0, 600), inside), 0.05);
    EXPECT_LT(inked(rendered(signedCopy, 2, 600), inside), 0.05);

    // Saving also files a record of the signed copy. Its sourceId is the source path behind the
    // prefix "sign:", and its file has to exist on disk.
    const QList<ShareRecord> shared = runTask(services->shared()->list());
    ASSERT_EQ(shared.size(), 1);
    EXPECT_EQ(shared.first().status, ShareStatus::signed_);
    EXPECT_EQ(shared.first().sourceId, QStringLiteral("sign:") + source);
    EXPECT_TRUE(QFileInfo(shared.first().filePath).isFile());

    // Moving a mark after saving hides the result.
    screen->boxes().first()->moveBy(QPointF(4, 4));
    waitUntil([&] { return !screen->result().has_value(); }, 2000);
    EXPECT_FALSE(screen->result().has_value());
    EXPECT_EQ(named(QStringLiteral("signPdfResult")), nullptr);
}

// Checks that signing keeps the encryption: the copy still asks for a password, and the one that
// opened the source opens it too.
TEST_F(SignPdfScreenTest, AProtectedPdfIsSignedWithItsPasswordAndStaysProtected)
{
    const SignatureAsset ink = savedSignature();
    const QString plain = pdfOf(2, QStringLiteral("Lease.pdf"));
    const QString locked = path(QStringLiteral("Locked.pdf"));
    sheaf::PdfEncryptionConfig config;
    // The user password is the one needed to open the file, so it is the one typed into the prompt
    // below. The owner password differs, so a mix-up of the two would show.
    config.userPassword = QStringLiteral("open-sesame");
    config.ownerPassword = QStringLiteral("owner-sesame");
    runTask(encryptForTest(plain, locked, config));
    showApp();
    SignPdfScreen* screen = openSignPdf(locked);
    ASSERT_NE(screen, nullptr);
    // The inspection can finish only after the prompt is answered, so the answer has to come
    // before the wait.
    ASSERT_TRUE(answerPrompt(QStringLiteral("open-sesame")));
    ASSERT_TRUE(waitUntil([&] { return screen->inspection().has_value(); }, 5000));
    ASSERT_TRUE(previewShown(screen));
    screen->place(ink.filePath, 2, false);
    ASSERT_EQ(screen->placements().size(), 1);
    runTask(screen->save());
    ASSERT_TRUE(waitUntil([&] { return screen->result().has_value(); }, 20000));
    const QString signedCopy = *screen->result();
    // Checked once without and once with the password: the first proves that the copy is still
    // locked, the second that the password did not change.
    EXPECT_EQ(runTask(PdfService::checkPassword(signedCopy)), PasswordCheck::needsPassword);
    EXPECT_EQ(runTask(PdfService::checkPassword(signedCopy, QStringLiteral("open-sesame"))), PasswordCheck::passes);
}

// Placed marks not yet saved go only after the leave question, on every way
// out of the window; keeping them leaves the screen as it was.
TEST_F(SignPdfScreenTest, PlacedMarksAreKeptUnlessTheUserDiscardsThemOnEveryWayOut)
{
    const SignatureAsset ink = savedSignature();
    const QString source = pdfOf(1, QStringLiteral("Offer.pdf"));
    showApp();
    // QPointer turns null when the screen is destroyed. The loop uses that to prove that the
    // screen survived, and the last step to see that it is gone.
    QPointer<SignPdfScreen> screen = openSignPdf(source);
    ASSERT_NE(screen, nullptr);
    ASSERT_TRUE(previewShown(screen));
    screen->place(ink.filePath, 2, false);
    ASSERT_TRUE(screen->hasUnsavedWork());
    WorkspaceController* workspace = app->workspace();
    auto* shell = app->findChild<DesktopShell*>();
    ASSERT_NE(shell, nullptr);
    // Finds a button in the open question: "Discard" when discard is true, otherwise the first
    // button with another text. It gives null while no dialog is open, so it also serves as the
    // condition to wait for.
    auto button = [&](bool discard) -> QPushButton* {
        if (!overlay() || !overlay()->dialog()) {
            return nullptr;
        }
        for (QPushButton* b : overlay()->dialog()->findChildren<QPushButton*>()) {
            // Comparing the two booleans covers both requests: for false, the first button whose
            // text is not "Discard" matches.
            if ((b->text() == QStringLiteral("Discard")) == discard) {
                return b;
            }
        }
        return nullptr;
    };

    // The entries only start the leaving. The question they raise is answered by the loop below,
    // so closeTab is not waited for here.
    const std::pair<const char*, std::function<void()>> ways[] = {
        {"tab close key", [&] { unawaited(workspace->closeTab(workspace->shownTab())); }},
        {"Ctrl+W", [&] { shell->trigger(ShellIntent::close); }},
        {"window close", [&] { scope->close(); }},
        {"File > Exit", [&] { shell->trigger(ShellIntent::quit); }},
        {"rail to home, then close",
         [&] {
             // Goes to the files page first, so the tab with the marks is closed while another
             // page is shown. The question must come up in that case too.
             runTask(workspace->open(WorkspaceDestination::files));
             unawaited(workspace->closeTab(0));
         }},
    };
    for (const auto& [name, leave] : ways) {
        SCOPED_TRACE(name);
        leave();
        ASSERT_TRUE(waitUntil([&] { return button(false) != nullptr; }, 3000));
        // The window has to stay visible while the question is open, also for the two ways that
        // would close the whole app.
        EXPECT_TRUE(scope->isVisible());
        button(false)->click();
        // The old dialog must be gone before the next way is tried, or button(false) would find it
        // and the new question would go unchecked.
        ASSERT_TRUE(waitUntil([&] { return overlay() == nullptr || !overlay()->dialog(); }, 3000));
        ASSERT_NE(screen, nullptr);
        EXPECT_EQ(screen->placements().size(), 1);
        // The signing screen is on top again, also after the way that had moved to the files page.
        EXPECT_EQ(navigator()->top()->content(), screen.data());
    }

    // Discarded: the tab goes with the marks.
    shell->trigger(ShellIntent::close);
    ASSERT_TRUE(waitUntil([&] { return button(true) != nullptr; }, 3000));
    button(true)->click();
    // Waits for the screen object itself to be destroyed, not just hidden; the tab list is checked
    // after that.
    ASSERT_TRUE(waitUntil([&] { return screen == nullptr; }, 3000));
    EXPECT_TRUE(workspace->tabs().isEmpty());
}

// A file that opens freely but forbids changes is turned down with an error, and the screen keeps
// no file.
TEST_F(SignPdfScreenTest, APdfThatForbidsChangesIsRefusedBeforeAnythingIsPlaced)
{
    const QString plain = pdfOf(1, QStringLiteral("Final.pdf"));
    const QString locked = path(QStringLiteral("Final-locked.pdf"));
    sheaf::PdfEncryptionConfig config;
    // With an owner password alone the file opens without a prompt, so the refusal can come only
    // from the two permissions switched off below.
    config.ownerPassword = QStringLiteral("owner-only");
    config.permissions.modify = false;
    config.permissions.annotate = false;
    runTask(encryptForTest(plain, locked, config));
    showApp();
    SignPdfScreen* screen = openSignPdf(locked);
    ASSERT_NE(screen, nullptr);
    // Either outcome ends the wait, so a file accepted by mistake fails on the next check and not
    // on a timeout.
    ASSERT_TRUE(waitUntil([&] { return dialogOf("error") != nullptr || screen->inspection().has_value(); }, 5000));
    EXPECT_FALSE(screen->inspection().has_value());
    EXPECT_FALSE(screen->file().has_value());
    ASSERT_NE(dialogOf("error"), nullptr);
    EXPECT_TRUE(dialogOf("error")->findChild<QLabel*>() != nullptr);
}

// Counts marks through the bulk actions: 5 initials, 1 signature, 4 copies and 3 dates make 13,
// and repeating a bulk action adds nothing.
TEST_F(SignPdfScreenTest, TheAutomaticMarksGoOnEveryPageOnceAndStampsStackBesideOneMark)
{
    const SignatureAsset ink = savedSignature();
    QImage initials(120, 60, QImage::Format_ARGB32);
    initials.fill(QColor(0x11, 0x22, 0x88));
    initials.save(path(QStringLiteral("initials.png")));
    // A second asset of type initials lies beside the signature, so the file checks below show
    // which of the two was placed.
    const SignatureAsset mine =
        runTask(vault()->add(path(QStringLiteral("initials.png")), QStringLiteral("AL"), SignatureAssetType::initials));
    const QString source = pdfOf(5, QStringLiteral("Five.pdf"));
    showApp();
    SignPdfScreen* screen = openSignPdf(source);
    ASSERT_NE(screen, nullptr);
    ASSERT_TRUE(waitUntil([&] { return screen->inspection().has_value(); }, 5000));
    EXPECT_EQ(named(QStringLiteral("signPdfChipAllPages")), nullptr) << "shown only with a selection";

    runTask(screen->initialEveryPage());
    ASSERT_EQ(screen->placements().size(), 5);
    // The marks are in page order, one for each page, and narrower than a signature: 0.12 of the
    // page against 0.30.
    for (int page = 0; page < 5; ++page) {
        EXPECT_EQ(screen->placements().at(page)->page, page);
        EXPECT_EQ(screen->placements().at(page)->file, mine.filePath);
        EXPECT_DOUBLE_EQ(screen->placements().at(page)->w, 0.12);
    }
    // Placing initials in bulk leaves nothing selected, while add() below selects its mark, which
    // brings up the chip for all pages.
    EXPECT_FALSE(screen->selection());
    runTask(screen->initialEveryPage());
    EXPECT_EQ(screen->placements().size(), 5) << "every page already has these initials";

    // The signature on page 5, copied to the four others once.
    runTask(screen->add(SignatureAssetType::signature));
    // The screen opened on the last page, so the one new signature lands at index 4: 5 + 1 = 6
    // marks.
    ASSERT_EQ(screen->placements().size(), 6);
    ASSERT_NE(named(QStringLiteral("signPdfChipAllPages")), nullptr);
    // The task is kept while it runs because it waits for the confirm dialog. Running it to its
    // end here would leave nobody to accept that dialog.
    auto copying = screen->copyToAllPages();
    ASSERT_TRUE(waitUntil([&] { return dialogOf("confirm") != nullptr; }, 3000));
    dialogOf("confirm")->accept();
    runTask(std::move(copying));
    // Page 5 already has the signature, so four copies are added: 6 + 4 = 10. The second round is
    // confirmed as well and adds none.
    EXPECT_EQ(screen->placements().size(), 10);
    auto again = screen->copyToAllPages();
    ASSERT_TRUE(waitUntil([&] { return dialogOf("confirm") != nullptr; }, 3000));
    dialogOf("confirm")->accept();
    runTask(std::move(again));
    EXPECT_EQ(screen->placements().size(), 10) << "pages with the same image are skipped";
    // The original on the last page stays selected, not one of its copies, so it can serve as the
    // anchor for the dates.
    EXPECT_EQ(screen->selection()->file, ink.filePath);
    EXPECT_EQ(screen->selection()->page, 4);

    // Three dates beside the selected signature do not overlap.
    const SignPdfScreen::Mark anchor = screen->selection();
    QList<QRectF> dates;
    for (int i = 0; i < 3; ++i) {
        // The signature is selected again before each stamp, so the dates compete for the space
        // beside one mark, whatever the stamp before left selected.
        screen->select(anchor);
        runTask(screen->stampBeside(true));
        const SignPdfScreen::Mark date = screen->placements().last();
        dates << QRectF(date->x, date->y, date->w, date->heightOn(screen->pageAspect(4)));
    }
    EXPECT_FALSE(dates[0].intersects(dates[1]));
    EXPECT_FALSE(dates[1].intersects(dates[2]));
    // 10 marks and 3 dates.
    EXPECT_EQ(screen->primaryButton()->shownText(), "Save signed PDF (13 marks)");

    // Removing a mark through its box is an edit that drops the selection.
    screen->goTo(4);
    ASSERT_FALSE(screen->boxes().isEmpty());
    // Selects the mark that is about to go, so the empty selection afterwards is the effect of
    // removing it.
    screen->select(anchor);
    const int before = int(screen->placements().size());
    screen->removeMark(anchor);
    EXPECT_EQ(screen->placements().size(), before - 1);
    EXPECT_FALSE(screen->selection());
}

// Drawings made on the pad for this screen are temporary files: they stay
// while their marks are on the page and go once the screen closed, while a
// drawing kept in the vault, even by the notice's "Save" pressed after the
// close, stays there.
TEST_F(SignPdfScreenTest, DrawingsLeaveNoTemporaryFileOnceTheScreenClosed)
{
    const QString source = pdfOf(1, QStringLiteral("Contract.pdf"));
    showApp();
    SignPdfScreen* screen = openSignPdf(source);
    ASSERT_NE(screen, nullptr);
    ASSERT_TRUE(waitUntil([&] { return screen->inspection().has_value(); }, 5000));
    const QDir temp(services->storage()->tempFolder());
    // Reads the folder anew on each call, so it can be used inside a wait.
    const auto pngs = [&] { return temp.entryList({QStringLiteral("*.png")}, QDir::Files); };
    // The first drawing is kept in the vault and the second is not, which gives both endings for a
    // temporary file.
    for (const bool keep : {true, false}) {
        const qsizetype before = screen->placements().size();
        ASSERT_TRUE(clickNamed(QStringLiteral("signPdfChipDrawNew")));
        ASSERT_TRUE(waitUntil([&] { return top<SignaturePadScreen>() != nullptr; }, 3000));
        auto* save = qobject_cast<QCheckBox*>(named(QStringLiteral("signPadSave")));
        ASSERT_NE(save, nullptr);
        save->setChecked(keep);
        drawOn(named(QStringLiteral("signPadCanvas")));
        ASSERT_TRUE(clickNamed(QStringLiteral("signPadUseThis")));
        // Compares with the count taken at the start of the round, since the mark of the first
        // drawing is still there in the second.
        ASSERT_TRUE(waitUntil([&] { return screen->placements().size() == before + 1; }, 10000));
    }
    // Polled, because storing in the vault may finish after the mark has appeared.
    ASSERT_TRUE(waitUntil([&] { return runTask(vault()->list()).size() == 1; }, 5000));
    // Both drawings still have their temporary file, the one kept in the vault too, as their marks
    // are on the page.
    EXPECT_EQ(pngs().size(), 2) << pngs().join(QLatin1Char(' ')).toStdString();

    navigator()->pop();
    ASSERT_TRUE(waitUntil([&] { return top<SignPdfScreen>() == nullptr; }, 3000));
    // The notice outlives the screen, so its action can still be pressed. The temporary file has
    // to last until that press is dealt with.
    QWidget* keepLater = named(QStringLiteral("orvelSnackAction"));
    ASSERT_NE(keepLater, nullptr) << "the unsaved drawing's notice";
    QTest::mouseClick(keepLater, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return runTask(vault()->list()).size() == 2; }, 5000));
    EXPECT_TRUE(waitUntil([&] { return pngs().isEmpty(); }, 5000)) << pngs().join(QLatin1Char(' ')).toStdString();
    // Loading the images proves that the vault entries have files of their own and do not point to
    // the temporary ones just removed.
    for (const SignatureAsset& asset : runTask(vault()->list())) {
        EXPECT_FALSE(QImage(asset.filePath).isNull()) << asset.filePath.toStdString();
    }
}

// Takes the empty screen and a signed page in light, dark and Arabic, where the layout runs from
// right to left.
TEST_F(SignPdfScreenTest, RendersTheEmptySlotAndASignedPage)
{
    savedSignature();
    const QString source = pdfOf(3, QStringLiteral("Contract.pdf"));
    const struct {
        const char* name;
        ThemeMode mode;
        const char* language;
    } looks[] = {{"light", ThemeMode::light, "en"}, {"dark", ThemeMode::dark, "en"}, {"arabic", ThemeMode::light, "ar"}};
    showApp();
    for (const auto& look : looks) {
        lookLike(look.mode, look.language);
        const QString suffix = QStringLiteral("-") + QString::fromLatin1(look.name);
        // Without a file the screen shows its empty slot.
        SignPdfScreen* empty = openSignPdf(std::nullopt);
        ASSERT_NE(empty, nullptr);
        settleWindow();
        keep(QStringLiteral("sign-pdf-empty") + suffix);
        // Popped before the next opening, since openSignPdf would otherwise find this empty screen
        // on top and return it.
        navigator()->pop();
        settleWindow();
        SignPdfScreen* screen = openSignPdf(source);
        ASSERT_NE(screen, nullptr);
        ASSERT_TRUE(waitUntil([&] { return screen->inspection().has_value(); }, 5000));
        ASSERT_TRUE(previewShown(screen));
        runTask(screen->add(SignatureAssetType::signature));
        // The date is placed beside a mark, so the signature has to be added first.
        runTask(screen->stampBeside(true));
        settleWindow();
        keep(QStringLiteral("sign-pdf") + suffix);
        navigator()->pop();
        settleWindow();
    }
}

} // namespace
