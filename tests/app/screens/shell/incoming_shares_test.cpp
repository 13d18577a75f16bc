/*
 * Hands file lists to the running app through a fake host plugin and checks where they lead: one
 * file opens as a document, several raise a sheet whose buttons depend on their kinds, and saving
 * copies them into the library. The fixture registers the plugin, starts the app and waits until
 * the app has given it a receiver; the app tests then call that receiver as the host would.
 * Results arrive through the event loop, so the tests poll for a route, sheet or snack before
 * checking details. A table test covers the suggestion rule without the app.
 */
#include "app/ui/flow/flow_fixture.h"

#include "core/plugin_registry.h"
#include "screens/pdf/pdf_viewer_screen.h"
#include "screens/shell/incoming_shares.h"
#include "services/platform/incoming_share_service.h"
#include "services/plugins/incoming_files_plugin.h"
#include "support/numbered_pdf.h"
#include "ui/workspace/open_documents.h"
#include "ui/workspace/open_file.h"

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QTest>

using namespace orvel;
using orvel::testing::waitUntil;

namespace {

// The platform side: what the host hands over from the command line and later starts.
class HandedFiles : public QObject, public IncomingFilesPlugin {
    Q_OBJECT
    Q_INTERFACES(orvel::IncomingFilesPlugin)
public:
    // Only stores the callback, so each test decides when files arrive. An empty `receiver` means
    // the app has not registered yet, which SetUp polls for.
    void setReceiver(std::function<void(QStringList)> receiver) override { this->receiver = std::move(receiver); }
    std::function<void(QStringList)> receiver;
};

class IncomingSharesTest : public orvel::testing::FlowAppTest {
protected:
    void SetUp() override
    {
        registry.registerPlugin(QString::fromLatin1(IncomingFilesPlugin::channel), &handed);
        plugins = &registry;
        FlowAppTest::SetUp();
        // Calling an empty std::function throws, so a timeout here has to fail SetUp, which makes
        // the test body be skipped.
        ASSERT_TRUE(waitUntil([&] { return bool(handed.receiver); }, 4000));
    }
    void TearDown() override
    {
        // The open documents and the current file are reached through free functions, not fixture
        // members, so they are emptied here; a leftover entry would break the exact list
        // comparison in the one-file test.
        for (const QString& file : openDocuments().files()) {
            openDocuments().remove(file);
        }
        desktopCurrentFile().set(std::nullopt);
        FlowAppTest::TearDown();
        // Members of this class are destroyed before inherited ones, so without the reset
        // `services` would outlive `handed` and `registry`.
        services.reset(); // before the plugin below goes
    }
    // The QFile closes as the function returns, so the PDF is fully on disk before a caller hands
    // its path over.
    QString pdf(const QString& name)
    {
        const QString file = path(name);
        QFile out(file);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(orvel::testing::numberedPdf(2));
        return file;
    }
    // Looked up afresh on each call because the sheet comes and goes; null means that none is up.
    QWidget* sheet() const { return app->findChild<QWidget*>(QStringLiteral("share-in-sheet")); }

    PluginRegistry registry;
    HandedFiles handed;
};

} // namespace

TEST(ShareInSuggestions, OnlyFilesOfOneKindGetATool)
{
    using S = ShareInSuggestion;
    // None of these files is created, so the names have to decide. Case is ignored (`b.PDF` counts
    // as a PDF), and order matters: three images must give imagesToPdf first, then compressImages.
    const struct {
        QStringList files;
        QList<S> suggestions;
    } cases[] = {
        {{"a.pdf"}, {}},
        {{"a.pdf", "b.PDF"}, {S::mergePdfs}},
        {{"a.jpg", "b.png", "c.TIFF"}, {S::imagesToPdf, S::compressImages}},
        {{"a.pdf", "b.jpg"}, {}},
        {{"a.docx", "b.docx"}, {}},
        {{"a.zip", "b.zip"}, {}},
        {{"a.txt", "b"}, {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IncomingShareService::shareInSuggestionsFor(c.files), c.suggestions) << c.files.join(u' ').toStdString();
    }
}

TEST_F(IncomingSharesTest, OneFileOpensAsADocumentWithItsTab)
{
    const QString file = pdf(QStringLiteral("handed.pdf"));
    handed.receiver({file});
    ASSERT_TRUE(waitUntil([&] { return topName() == QString::fromLatin1(documentRouteName); }, 4000))
        << topName().toStdString();
    EXPECT_EQ(sheet(), nullptr);
    EXPECT_EQ(openDocuments().files(), QStringList{file});
    EXPECT_EQ(desktopCurrentFile().value(), file);
    // The screen's own loads end before the services go.
    auto* viewer = qobject_cast<PdfViewerScreen*>(navigator()->top()->content());
    ASSERT_NE(viewer, nullptr);
    EXPECT_TRUE(waitUntil([&] { return viewer->info().has_value(); }, 20000)) << "the viewer never read the PDF";
    navigator()->pop();
    settleWindow();
}

TEST_F(IncomingSharesTest, SeveralFilesGetTheSheetAndWhatCouldNotBeTakenIsCountedOnce)
{
    const QStringList files{pdf(QStringLiteral("a.pdf")), pdf(QStringLiteral("b.pdf"))};
    // Four paths go in: two real PDFs, one that doesn't exist and one directory. The heading must
    // therefore count 2 added and the snack 2 not added, and the two PDFs left still earn the
    // merge button.
    handed.receiver(files + QStringList{path(QStringLiteral("gone.pdf")), tempDir.path()});
    ASSERT_TRUE(waitUntil([&] { return sheet() != nullptr; }, 4000));
    EXPECT_EQ(sheet()->findChild<QLabel*>(QStringLiteral("share-in-heading"))->text(), app->catalogue()->uiFilesAdded(2));
    auto* merge = sheet()->findChild<QPushButton*>(QStringLiteral("share-in-merge"));
    ASSERT_NE(merge, nullptr);
    EXPECT_EQ(merge->property("orvelButton").toString(), QStringLiteral("filled"));
    EXPECT_NE(sheet()->findChild<QLabel*>(QStringLiteral("share-in-hint")), nullptr);
    // Read without waiting, so the message has to be showing by the time the sheet is found.
    EXPECT_EQ(snackText(), app->catalogue()->uiFilesNotAdded(2));
    QTest::mouseClick(merge, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return topName() == QStringLiteral("/tool/mergePdf"); }, 4000)) << topName().toStdString();
}

TEST_F(IncomingSharesTest, MixedFilesOfferOnlyJustSaveWhichCopiesThemIntoTheLibrary)
{
    const QString image = path(QStringLiteral("photo.png"));
    // The pixels are never filled in; the later check compares the copy's bytes with the
    // original's, so their content doesn't matter.
    QImage(8, 8, QImage::Format_RGB32).save(image);
    const QString notes = path(QStringLiteral("notes.txt"));
    {
        QFile out(notes);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write("shared notes");
    }
    const QString document = pdf(QStringLiteral("a.pdf"));
    handed.receiver({document, image, notes});
    ASSERT_TRUE(waitUntil([&] { return sheet() != nullptr; }, 4000));
    // A PDF, an image and a text file share no kind, so the only button left is the save one
    // clicked below.
    EXPECT_EQ(sheet()->findChildren<QPushButton*>().size(), 1);
    EXPECT_EQ(sheet()->findChild<QLabel*>(QStringLiteral("share-in-hint")), nullptr);
    QTest::mouseClick(sheet()->findChild<QPushButton*>(QStringLiteral("share-in-save")), Qt::LeftButton);
    EXPECT_TRUE(waitUntil([&] { return sheet() == nullptr; }, 4000)) << topName().toStdString();
    EXPECT_TRUE(waitUntil([&] { return snackText() == app->catalogue()->uiFilesAdded(3); }, 4000))
        << snackText().toStdString();

    // Each is in the library's folder for its kind, the originals where they were.
    const QDir library(services->storage()->libraryRoot());
    const struct {
        QString original;
        QString kept;
    } kept[] = {
        {document, library.filePath(QStringLiteral("PDFs/a.pdf"))},
        {image, library.filePath(QStringLiteral("Images/photo.png"))},
        {notes, library.filePath(QStringLiteral("notes.txt"))},
    };
    for (const auto& k : kept) {
        QFile original(k.original);
        QFile copy(k.kept);
        // Both opens are asserted because two unreadable files would each yield empty bytes and
        // compare as equal.
        ASSERT_TRUE(original.open(QIODevice::ReadOnly)) << k.original.toStdString();
        ASSERT_TRUE(copy.open(QIODevice::ReadOnly)) << k.kept.toStdString();
        EXPECT_EQ(copy.readAll(), original.readAll()) << k.kept.toStdString();
    }

    // A file gone before "Just save" is not added, and the snack says so.
    const QString second = pdf(QStringLiteral("b.pdf"));
    handed.receiver({second, image});
    ASSERT_TRUE(waitUntil([&] { return sheet() != nullptr; }, 4000));
    // Removed only once the sheet is up; a path already missing at handover is dropped earlier, as
    // `gone.pdf` is above, and would not exercise the save step.
    ASSERT_TRUE(QFile::remove(second));
    QTest::mouseClick(sheet()->findChild<QPushButton*>(QStringLiteral("share-in-save")), Qt::LeftButton);
    EXPECT_TRUE(waitUntil([&] { return snackText() == app->catalogue()->uiFilesNotAdded(1); }, 4000))
        << snackText().toStdString();
    // The first save already took `photo.png`, so this copy gets a numbered name instead of
    // replacing it. It also shows that one missing file does not stop the others from being saved.
    EXPECT_TRUE(QFileInfo::exists(library.filePath(QStringLiteral("Images/photo (2).png"))));
    EXPECT_FALSE(QFileInfo::exists(library.filePath(QStringLiteral("PDFs/b.pdf"))));
}

#include "incoming_shares_test.moc"
