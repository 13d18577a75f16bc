/*
 * Drives the screen that gets a PDF for a Word or PowerPoint file and hands it to a viewer, from
 * loading to shown or failed. The tests push a screen on the navigator, wait with waitUntil for
 * its view state to change, then look at the state view, the title bar or the inner viewer. Some
 * use the screen's own loading, while others pass in a loader that answers at once or stays held
 * on a latch, so the test decides when an answer comes. Files are written through the fixture, and
 * the saved copies are counted on disk.
 */
#include "viewer_fixture.h"

#include "app/services/office/office_fixture.h"

#include "core/latch.h"
#include "screens/pdf/pdf_viewer_screen.h"
#include "screens/viewers/office_error.h"
#include "screens/viewers/office_loading.h"
#include "screens/viewers/office_viewer_screen.h"
#include "screens/viewers/slide_viewer_screen.h"
#include "screens/viewers/viewer_title_bar.h"
#include "services/library/storage_service.h"
#include "services/office/office_preview_service.h"

#include "support/catalogue_in.h"
#include "support/numbered_pdf.h"
#include "ui/kit/kit_label.h"

#include <QDirIterator>
#include <QLabel>
#include <QPushButton>
#include <QStandardPaths>

using namespace orvel;
using namespace orvel::testing;

namespace office_viewer_screen_test {
namespace {

class OfficeViewerTest : public ViewerTest {
protected:
    // Gives the object names in the order of the widgets, so a comparison with a list checks which
    // actions a bar has and how they are ordered, whatever the language of their labels.
    static QStringList names(const QList<QWidget*>& widgets)
    {
        QStringList out;
        for (QWidget* w : widgets) {
            out << w->objectName();
        }
        return out;
    }
    // Walks the temporary directory afresh on each call, so it can be polled while a save is still
    // running. Only names starting with "letter" count, which ties it to tests whose source file
    // is named that way.
    QStringList libraryPdfs() const
    {
        QStringList found;
        QDirIterator it(tempDir.path(), {QStringLiteral("*.pdf")}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString file = it.next();
            // The copies are named after the source; the preview cache's entries are not.
            if (QFileInfo(file).fileName().startsWith(QStringLiteral("letter"))) {
                found << QFileInfo(file).fileName();
            }
        }
        // QDirIterator promises no order, so sorting keeps first() the same from run to run.
        found.sort();
        return found;
    }
};

} // namespace

TEST_F(OfficeViewerTest, ADocxIsConvertedAndShownInThePdfViewerWhoseSaveAsPdfMakesUniqueCopies)
{
    auto* screen = open<OfficeViewerScreen>(writeFile(QStringLiteral("letter.docx"), docx("Dear reader")));
    ASSERT_NE(screen, nullptr);
    // Holds only because loading is asynchronous: no event loop turn may finish it before open
    // returns.
    EXPECT_EQ(screen->viewState(), OfficeViewerScreen::ViewState::loading);
    EXPECT_TRUE(screen->titleBar()->actions().isEmpty());
    auto* loading = qobject_cast<OfficeLoading*>(screen->stateView());
    ASSERT_NE(loading, nullptr);
    // Waits for the end of loading rather than for shown, so a failed conversion ends the wait at
    // once and the next assertion reports it, instead of using up the three minutes.
    ASSERT_TRUE(waitUntil([&] { return screen->viewState() != OfficeViewerScreen::ViewState::loading; }, 180000));
    ASSERT_EQ(screen->viewState(), OfficeViewerScreen::ViewState::shown);
    auto* viewer = qobject_cast<PdfViewerScreen*>(screen->viewer());
    ASSERT_NE(viewer, nullptr);
    // Shown only means that the inner viewer exists. It opens the PDF in its own time, so its
    // pages need a second wait.
    ASSERT_TRUE(waitUntil([&] { return viewer->viewState() == PdfViewerScreen::ViewState::pages; }, 30000));
    EXPECT_EQ(viewer->appBarTitle(), QStringLiteral("letter.docx"));
    EXPECT_EQ(names(viewer->appBarActions()),
              (QStringList{"ViewerSaveAsPdf", "ViewerShare", "ViewerMore"}));
    ASSERT_NE(viewer->bottomBar(), nullptr);
    renderShots(QStringLiteral("viewer_office_docx"));

    // Saves twice and expects one more file each time: 1 after the first click, 2 after the
    // second. If the second copy replaced the first, the count would stay at 1 and the wait would
    // run out.
    for (int i = 0; i < 2; ++i) {
        // Relies on the order checked above, where ViewerSaveAsPdf comes first. The cast is
        // unchecked, so that action has to stay a button.
        static_cast<QAbstractButton*>(viewer->appBarActions().first())->click();
        const bool saved = waitUntil([&] { return libraryPdfs().size() == i + 1; }, 10000);
        // Lists the files on disk and the snack text before the fatal assertion below ends the
        // test, to tell a save under another name from one that wrote nothing.
        if (!saved) {
            QDirIterator all(tempDir.path(), QDir::Files, QDirIterator::Subdirectories);
            while (all.hasNext()) {
                ADD_FAILURE() << all.next().toStdString();
            }
            ADD_FAILURE() << "snack: " << snackText().toStdString();
        }
        ASSERT_TRUE(saved);
    }
    EXPECT_EQ(libraryPdfs().size(), 2);
    EXPECT_TRUE(libraryPdfs().first().startsWith(QStringLiteral("letter")));
    // The note comes after the file is in place.
    EXPECT_TRUE(waitUntil([&] { return snackText().startsWith(QStringLiteral("Saved “letter")); }, 3000))
        << snackText().toStdString();
}

TEST_F(OfficeViewerTest, BadFilesEndInTheErrorViewWithTheirMessage)
{
    // Each case pairs the bytes of a file with the exact message expected. The messages are UTF-8,
    // with a curly apostrophe in the second, so they are read with fromUtf8, while fromLatin1 is
    // enough for the plain names.
    const struct {
        const char* name;
        QByteArray bytes;
        const char* message;
    } cases[] = {
        {"locked.docx", QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + QByteArray(600, '\0'),
         "This file is password protected. Open it in another app that can unlock it."},
        {"junk.pptx", "this is no office file at all", "This file looks damaged or isn’t a valid Office file."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto* screen = open<OfficeViewerScreen>(writeFile(QString::fromLatin1(c.name), c.bytes));
        ASSERT_NE(screen, nullptr);
        ASSERT_TRUE(waitUntil([&] { return screen->viewState() == OfficeViewerScreen::ViewState::failed; }, 30000));
        auto* error = qobject_cast<OfficeError*>(screen->stateView());
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(error->message(), QString::fromUtf8(c.message));
        // Sharing stays possible after a failure, but there is no save action as there is no PDF
        // to save.
        EXPECT_EQ(names(screen->titleBar()->actions()), (QStringList{"ViewerShare", "ViewerMore"}));
        // Retrying shows it again.
        error->findChild<QPushButton*>(QStringLiteral("OfficeErrorRetry"))->click();
        ASSERT_TRUE(waitUntil([&] { return screen->viewState() == OfficeViewerScreen::ViewState::failed; }, 30000));
        // Asks the screen for its state view again, because a retry may have put another widget in
        // place of the one held in error.
        EXPECT_EQ(qobject_cast<OfficeError*>(screen->stateView())->message(), QString::fromUtf8(c.message));
        if (QByteArray(c.name) == "locked.docx") {
            renderShots(QStringLiteral("viewer_office_error"));
        }
        // Takes the failed screen off before the next case, so the screens don't pile up on the
        // navigator.
        navigator()->pop();
        settleWindow();
    }
}

// A document past the preview's bounds (tables nested a hundred deep) says
// it is too large to preview and offers only to open it elsewhere: trying
// again would meet the same bound.
TEST_F(OfficeViewerTest, ADocumentTooLargeToPreviewOffersToOpenItElsewhere)
{
    QByteArray body;
    for (int i = 0; i < 100; ++i) {
        body += "<w:tbl><w:tr><w:tc>";
    }
    body += "<w:p/>";
    // Closes as many levels as were opened. The markup must stay well formed, or the file could be
    // refused as damaged instead of as too large.
    for (int i = 0; i < 100; ++i) {
        body += "</w:tc></w:tr></w:tbl>";
    }
    auto* screen = open<OfficeViewerScreen>(writeFile(QStringLiteral("nested.docx"), docxOfBody(body)));
    ASSERT_NE(screen, nullptr);
    ASSERT_TRUE(waitUntil([&] { return screen->viewState() == OfficeViewerScreen::ViewState::failed; }, 30000));
    auto* error = qobject_cast<OfficeError*>(screen->stateView());
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->message(), QStringLiteral("This file is too large to preview. Open it in another app to see all of it."));
    // The retry button still exists and is merely hidden. isHidden reads the widget's own state,
    // so the result doesn't depend on its ancestors being on screen.
    EXPECT_TRUE(error->findChild<QPushButton*>(QStringLiteral("OfficeErrorRetry"))->isHidden());
    auto* elsewhere = error->findChild<QPushButton*>(QStringLiteral("OfficeErrorOpenElsewhere"));
    ASSERT_NE(elsewhere, nullptr);
    EXPECT_FALSE(elsewhere->isHidden());
}

// The error page of an open viewer reads in the new language after a change,
// and its retry still works.
TEST_F(OfficeViewerTest, TheErrorPageFollowsALanguageChange)
{
    auto* screen = open<OfficeViewerScreen>(writeFile(QStringLiteral("junk.docx"), "no office file"));
    ASSERT_NE(screen, nullptr);
    ASSERT_TRUE(waitUntil([&] { return screen->viewState() == OfficeViewerScreen::ViewState::failed; }, 30000));
    setLanguage(QStringLiteral("de"));
    // The expected texts come from the German catalogue itself, so rewording a translation doesn't
    // break the test.
    const auto de = catalogueIn("de");
    // Fetched after the language change, so the checks hold whether the page was rebuilt or only
    // relabelled.
    auto* error = qobject_cast<OfficeError*>(screen->stateView());
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->message(), de->viewerOfficeCorrupt());
    QStringList labels;
    for (const KitLabel* label : error->findChildren<KitLabel*>()) {
        labels << label->text();
    }
    // Compares the whole list: the heading, then the message, and no further KitLabel on the page.
    EXPECT_EQ(labels, (QStringList{de->viewerOfficeCantOpen(), de->viewerOfficeCorrupt()}));
    auto* retry = error->findChild<QPushButton*>(QStringLiteral("OfficeErrorRetry"));
    ASSERT_NE(retry, nullptr);
    EXPECT_EQ(retry->text(), de->smRetry());
    EXPECT_EQ(error->findChild<QPushButton*>(QStringLiteral("OfficeErrorOpenElsewhere"))->text(),
              de->uiActionOpenInAnotherApp());
    retry->click();
    ASSERT_TRUE(waitUntil([&] { return screen->viewState() == OfficeViewerScreen::ViewState::failed; }, 30000));
    EXPECT_EQ(qobject_cast<OfficeError*>(screen->stateView())->message(), de->viewerOfficeCorrupt());
}

TEST_F(OfficeViewerTest, LeavingOrRetryingCancelsTheLoadAndALateAnswerIsIgnored)
{
    auto gate = std::make_shared<Latch>();
    // Collects the token of each load in call order: 0 for the first load, 1 for the reload, 2 for
    // the second screen. It is shared because the loaders keep their own copies of the pointer.
    auto tokens = std::make_shared<QList<std::shared_ptr<CancelToken>>>();
    const QString pdf = writeFile(QStringLiteral("made.pdf"), numberedPdf(2));
    OfficeViewerScreen::PdfLoader loader
        = [gate, tokens, pdf](QPointer<QWidget>, QString, std::shared_ptr<CancelToken> token) {
              tokens->append(token);
              // The latch and the path are passed as parameters, not captured. The lambda object
              // is gone once the return statement ends, while the coroutine is still suspended;
              // parameters are copied into its frame and captures are not.
              return [](std::shared_ptr<Latch> g, QString out) -> QCoro::Task<QString> {
                  co_await g->wait();
                  co_return out;
              }(gate, pdf);
          };
    auto* screen = new OfficeViewerScreen(writeFile(QStringLiteral("slow.docx"), docx("x")), DocumentType::docx, loader);
    navigator()->push(new Route(QString::fromLatin1(documentRouteName), screen));
    waitUntil([&] { return tokens->size() == 1; }, 3000);
    ASSERT_EQ(tokens->size(), 1);
    // Loads again while the first load is held by the gate. The count is checked without waiting,
    // so load() has to call the loader before it returns.
    screen->load();
    ASSERT_EQ(tokens->size(), 2);
    EXPECT_TRUE(tokens->at(0)->isCancelled());
    EXPECT_FALSE(tokens->at(1)->isCancelled());
    // Lets both held loads answer, including the one already cancelled.
    gate->release();
    ASSERT_TRUE(waitUntil([&] { return screen->viewState() == OfficeViewerScreen::ViewState::shown; }, 5000));
    settleWindow();
    EXPECT_EQ(screen->pdf(), pdf);
    // Leaving cancels the token of the screen's load.
    auto* second = new OfficeViewerScreen(path(QStringLiteral("slow.docx")), DocumentType::docx,
                                          [tokens](QPointer<QWidget>, QString, std::shared_ptr<CancelToken> token) {
                                              tokens->append(token);
                                              // Takes the token as a parameter for the same reason
                                              // as above: the coroutine outlives the lambda.
                                              return [](std::shared_ptr<CancelToken> t) -> QCoro::Task<QString> {
                                                  auto held = std::make_shared<Latch>();
                                                  // Cancelling opens the latch, which wakes the
                                                  // coroutine so that it can end with JobCancelled.
                                                  // Without this it would stay suspended for good.
                                                  t->onCancel([held] { held->release(); });
                                                  co_await held->wait();
                                                  throw JobCancelled();
                                              }(token);
                                          });
    navigator()->push(new Route(QString::fromLatin1(documentRouteName), second));
    waitUntil([&] { return tokens->size() == 3; }, 3000);
    ASSERT_EQ(tokens->size(), 3);
    qobject_cast<OfficeLoading*>(second->stateView())->findChild<QPushButton*>(QStringLiteral("OfficeLoadingCancel"))->click();
    ASSERT_TRUE(waitUntil([&] { return tokens->at(2)->isCancelled(); }, 3000));
}

// A long conversion by the real suite: the loading view's Cancel stands in
// view on a window of the usual height, leaves the page, and withdraws it
// from the conversion, which stops, so opening the file again starts a new
// conversion instead of joining the old one.
TEST_F(OfficeViewerTest, TheLoadingViewsCancelStandsInViewStopsTheConversionAndGoesBack)
{
    if (QStandardPaths::findExecutable(QStringLiteral("soffice")).isEmpty()) {
        GTEST_SKIP() << "the office suite is not installed";
    }
    QByteArray body;
    // Makes 600 paragraphs, "Page 1" to "Page 600", each followed by a page break, so the
    // conversion lasts long enough to be cancelled midway.
    for (int i = 0; i < 600; ++i) {
        body +=
            "<w:p><w:r><w:t>Page " + QByteArray::number(i + 1) + "</w:t></w:r><w:r><w:br w:type=\"page\"/></w:r></w:p>";
    }
    const QString file = writeFile(QStringLiteral("long.docx"), docxOfBody(body));
    OfficePreviewService* preview = services->officePreview();
    // Later counts are compared with this one, so conversions started earlier don't matter.
    const int before = preview->conversionsStarted();
    const int depth = navigator()->depth();
    // A QPointer turns null when the screen is deleted, which is how the test sees below that the
    // page has really gone.
    QPointer<OfficeViewerScreen> screen = open<OfficeViewerScreen>(file);
    ASSERT_NE(screen, nullptr);
    // Cancel must not be pressed before the conversion has started, or there would be nothing
    // running to stop.
    ASSERT_TRUE(waitUntil([&] { return preview->conversionsStarted() == before + 1; }, 10000));
    ASSERT_EQ(screen->viewState(), OfficeViewerScreen::ViewState::loading);
    auto* loading = qobject_cast<OfficeLoading*>(screen->stateView());
    ASSERT_NE(loading, nullptr);
    auto* cancel = loading->findChild<QPushButton*>(QStringLiteral("OfficeLoadingCancel"));
    ASSERT_NE(cancel, nullptr);
    waitUntil([&] { return cancel->isVisible() && cancel->height() > 0; }, 2000);
    expectWhollyInView(cancel, "Cancel");
    expectWhollyInView(loading->findChild<QLabel*>(QStringLiteral("OfficeLoadingText")), "the preparing text");

    cancel->click();
    ASSERT_TRUE(waitUntil([&] { return screen.isNull(); }, 3000));
    EXPECT_EQ(navigator()->depth(), depth);
    // No PDF may be left in the cache for this file, otherwise opening it again could be served
    // without a conversion.
    EXPECT_FALSE(runTask(preview->cached(file)).has_value());
    QPointer<OfficeViewerScreen> again = open<OfficeViewerScreen>(file);
    ASSERT_NE(again, nullptr);
    // Joining the old conversion would leave the counter at before + 1; a new one brings it to
    // before + 2.
    EXPECT_TRUE(waitUntil([&] { return preview->conversionsStarted() == before + 2; }, 10000));
    navigator()->pop();
}

TEST_F(OfficeViewerTest, APptxHandsOverToTheSlideViewerWithTheSaveAction)
{
    const QString pdf = writeFile(QStringLiteral("deck.pdf"), numberedPdf(3));
    // The loader ignores the path it is given and returns the ready three-page PDF, so four bytes
    // will do for the presentation and no conversion runs.
    auto* screen = new OfficeViewerScreen(
        writeFile(QStringLiteral("talk.pptx"), "PK\x03\x04"), DocumentType::pptx,
        [pdf](QPointer<QWidget>, QString, std::shared_ptr<CancelToken>) {
            return [](QString out) -> QCoro::Task<QString> { co_return out; }(pdf);
        });
    navigator()->push(new Route(QString::fromLatin1(documentRouteName), screen));
    ASSERT_TRUE(waitUntil([&] { return screen->viewState() == OfficeViewerScreen::ViewState::shown; }, 5000));
    auto* slides = qobject_cast<SlideViewerScreen*>(screen->viewer());
    ASSERT_NE(slides, nullptr);
    // As with the PDF viewer, the slide viewer is in place before its document is open.
    ASSERT_TRUE(waitUntil([&] { return slides->isOpen(); }, 20000));
    EXPECT_EQ(slides->titleBar()->title(), QStringLiteral("talk.pptx"));
    // The slide viewer's own two buttons come first, followed by the same three actions a
    // converted Word file gets.
    EXPECT_EQ(names(slides->titleBar()->actions()),
              (QStringList{"SlideGridButton", "SlidePresentButton", "ViewerSaveAsPdf", "ViewerShare", "ViewerMore"}));
}

} // namespace office_viewer_screen_test
