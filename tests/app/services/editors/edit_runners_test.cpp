// The editors' runs without a window: real edit sessions on real files in a
// temporary library, the real PDF engine, text-to-PDF writer and office
// suite, and a real job manager for the runs the program makes jobs of.
#include "app/services/office/office_fixture.h"
#include "core/app_exception.h"
#include "core/current_l10n.h"
#include "core/invalid_input_error.h"
#include "l10n/app_localizations.h"
#include "services/doc_edit/flow_edit_session_impl.h"
#include "services/editors/edit_runners.h"
#include "services/image/image_service.h"
#include "services/jobs/job_manager.h"
#include "services/office/doc_edit_exception.h"
#include "services/office/office_preview_service.h"
#include "services/pdf/pdf_service.h"
#include "services/pdf_writers/text_pdf_service.h"
#include "services/platform/incoming_view_service.h"
#include "services/platform/share_service.h"
#include "services/sheets/sheet_edit_session.h"

#include "support/image_pdf_fixture.h"
#include "support/numbered_pdf.h"
#include "support/storage_fixture.h"

#include <QDir>
#include <QDirIterator>
#include <QThread>
#include <QUrl>

#include <gtest/gtest.h>

namespace orvel {
namespace {

using testing::readFileBytes;
using testing::runTask;
using testing::writeFileBytes;

// What a run failed with, as text: the edit code, the message, or a note.
QString failureOf(const std::function<void()>& run)
{
    try {
        run();
    } catch (const DocEditException& error) {
        return QStringLiteral("edit: ") + toString(error.code());
    } catch (const JobCancelled&) {
        return QStringLiteral("cancelled");
    } catch (const InvalidInputError&) {
        return QStringLiteral("invalid input");
    } catch (const AppException& error) {
        return error.message();
    } catch (...) {
        return QStringLiteral("other");
    }
    return QStringLiteral("no error");
}

// The host's save dialog with its place already picked (none: the user
// closed it): it writes the bytes there, as the dialog does.
QCoro::Task<std::optional<QString>> pickedPlace(QString folder, QString name, QByteArray bytes)
{
    if (folder.isEmpty()) {
        co_return std::nullopt;
    }
    const QString file = QDir(folder).filePath(name);
    QFile out(file);
    const bool written = out.open(QIODevice::WriteOnly) && out.write(bytes) == bytes.size();
    if (!written) {
        throw AppException(QStringLiteral("That folder cannot be written."));
    }
    co_return QUrl::fromLocalFile(file).toString();
}

class EditRunnersTest : public testing::StorageTest {
protected:
    void SetUp() override
    {
        StorageTest::SetUp();
        images = std::make_unique<ImageService>(storage.get());
        pdf = std::make_unique<PdfService>(storage.get(), images.get());
        textPdf = std::make_unique<TextPdfService>(storage.get());
        preview = OfficePreviewService::forStorage(pdf.get(), storage.get());
        incoming =
            std::make_unique<IncomingViewService>(QStringLiteral("orvel/viewer"), path(QStringLiteral("opened")));
        share = std::make_unique<ShareService>(nullptr, prefs.get());
        jobs = std::make_unique<JobManager>(prefs.get());
        jobs->setStorage(storage.get());
    }
    void TearDown() override
    {
        jobs.reset();
        StorageTest::TearDown();
    }

    EditSaveServices saveServices() const
    {
        return EditSaveServices{storage.get(), preview.get(), incoming.get(), pdf.get(), textPdf.get()};
    }

    // The request run as a job of the job manager, as the save flow runs a
    // save as PDF.
    SaveEditResult save(SaveEditRequest request)
    {
        const EditSaveServices services = saveServices();
        auto work = [services, request](JobContext job) { return runSaveEdit(services, request, std::move(job)); };
        return runTask(jobs->submit<SaveEditResult>(QStringLiteral("Save"), work), 180000);
    }

    ExportEditResult exportPdf(const QString& file)
    {
        PdfService* engine = pdf.get();
        TextPdfService* writer = textPdf.get();
        ExportEditRequest request{file};
        auto work = [engine, writer, request](JobContext job) {
            return runExportEdit(engine, writer, request, std::move(job));
        };
        return runTask(jobs->submit<ExportEditResult>(QStringLiteral("Convert"), work), 180000);
    }

    QString libraryFile(const QString& name, const QByteArray& bytes)
    {
        const QString file = lib(name);
        writeFileBytes(file, bytes);
        return file;
    }

    // The library's files by name, below its root (the temporary folder aside).
    QStringList libraryNames() const
    {
        QStringList names;
        QDirIterator it(storage->libraryRoot(), QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            names << QFileInfo(it.next()).fileName();
        }
        names.sort();
        return names;
    }

    QStringList tempNames() const { return QDir(storage->tempFolder()).entryList(QDir::Files); }

    // A text session on file with its first paragraph set to text.
    std::unique_ptr<FlowEditSessionImpl> editedText(const QString& file, const QString& text)
    {
        auto session = runTask(FlowEditSessionImpl::open(file));
        ParagraphChanges changes;
        changes.text = text;
        session->update(0, session->paragraphs().at(0).copyWith(changes));
        return session;
    }

    std::unique_ptr<ImageService> images;
    std::unique_ptr<PdfService> pdf;
    std::unique_ptr<TextPdfService> textPdf;
    std::unique_ptr<OfficePreviewService> preview;
    std::unique_ptr<IncomingViewService> incoming;
    std::unique_ptr<ShareService> share;
    std::unique_ptr<JobManager> jobs;
};

// Each kind of edited file saved as a new library file in its own format, or
// as a PDF (the office document through the office suite): the library
// holds the edits under the new name, the opened file stays as it was, and
// no scratch file is left behind.
TEST_F(EditRunnersTest, ANewFileHoldsTheEditsInItsFormatOrAsAPdf)
{
    struct Case {
        const char* opened;
        QByteArray bytes;
        bool asPdf;
        const char* expectedName;
        QByteArray expectedBytes; // the file's own format
        const char* expectedText; // a PDF's words
    };
    const Case cases[] = {
        {"Memo.txt", "Hello\nthere\n", false, "Memo (edited).txt", "Changed\nthere\n", nullptr},
        {"Sums.csv", "a,b\n1,2\n", false, "Sums (edited).csv", "a,b\n1,42\n", nullptr},
        {"Notes.txt", "Hello\n", true, "Notes (edited).pdf", {}, "Changed"},
        {"Table.csv", "a,b\n1,2\n", true, "Table (edited).pdf", {}, "42"},
        {"Letter.docx", testing::docx("Dear reader"), true, "Letter (edited).pdf", {}, "Changed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.opened);
        const QString opened = libraryFile(QString::fromLatin1(c.opened), c.bytes);
        SaveEditRequest request;
        request.file = opened;
        request.name = QFileInfo(opened).completeBaseName() + QStringLiteral(" (edited)");
        request.asPdf = c.asPdf;
        std::unique_ptr<FlowEditSessionImpl> text;
        std::unique_ptr<SheetEditSession> sheet;
        if (QFileInfo(opened).suffix() == QLatin1String("csv")) {
            sheet = runTask(SheetEditSession::open(opened));
            sheet->setCell(0, 1, 1, QStringLiteral("42"));
            request.write = sheet->writer();
        } else {
            text = editedText(opened, QStringLiteral("Changed"));
            request.write = text->writer();
        }
        // The run needs nothing of the editor: its session is gone first.
        text.reset();
        sheet.reset();

        const SaveEditResult result = save(request);
        EXPECT_EQ(QFileInfo(result.file).fileName(), QString::fromLatin1(c.expectedName));
        EXPECT_FALSE(result.inPlace);
        EXPECT_TRUE(result.file.startsWith(storage->libraryRoot()));
        if (c.expectedText) {
            EXPECT_TRUE(testing::pagesOf(result.file).contains(QString::fromLatin1(c.expectedText)))
                << testing::pagesOf(result.file).toStdString();
        } else {
            EXPECT_EQ(readFileBytes(result.file), c.expectedBytes);
        }
        EXPECT_EQ(readFileBytes(opened), c.bytes);
        EXPECT_TRUE(tempNames().isEmpty()) << tempNames().join(' ').toStdString();
        EXPECT_EQ(request.copyName(), QString::fromLatin1(c.expectedName));
    }
}

// The request names a new file and the copy offered elsewhere: a blank name
// keeps the opened file's, and the extension is the file's own or ".pdf".
TEST_F(EditRunnersTest, TheRequestNamesTheNewFileAndItsCopy)
{
    struct Case {
        const char* file;
        const char* name;
        bool asPdf;
        const char* newFile;
        const char* copy;
    };
    const Case cases[] = {
        {"/lib/Report.docx", "Report (edited)", false, "Report (edited).docx", "Report (edited).docx"},
        {"/lib/Report.docx", "  Final  ", true, "Final.docx", "Final.pdf"},
        {"/lib/data.tar.csv", "   ", false, "data.tar.csv", "data.tar.csv"},
        {"/lib/README", "", false, "README", "README"},
        {"/lib/README", "", true, "README", "README.pdf"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        SaveEditRequest request;
        request.file = QString::fromLatin1(c.file);
        request.name = QString::fromLatin1(c.name);
        request.asPdf = c.asPdf;
        EXPECT_EQ(request.newFileName(), QString::fromLatin1(c.newFile));
        EXPECT_EQ(request.copyName(), QString::fromLatin1(c.copy));
    }
}

// Saving over the file: only inside the library, only while no other program
// changed it since it was opened, and never over a file the reader cut.
TEST_F(EditRunnersTest, SavingOverTheFileIsRefusedWhereItWouldLoseWork)
{
    const QString memo = libraryFile(QStringLiteral("Memo.txt"), "Hello\n");
    {
        SaveEditRequest request{
            memo, SaveTarget::overFile, {}, false, editedText(memo, QStringLiteral("Mine"))->writer()};
        const SaveEditResult result = save(request);
        EXPECT_EQ(result.file, memo);
        EXPECT_TRUE(result.inPlace);
        EXPECT_EQ(readFileBytes(memo), QByteArray("Mine\n"));
    }

    const QString outside = path(QStringLiteral("Outside.txt"));
    writeFileBytes(outside, "Theirs\n");
    const QString changed = libraryFile(QStringLiteral("Changed.txt"), "Before\n");
    auto session = editedText(changed, QStringLiteral("Mine"));
    QThread::msleep(20);
    writeFileBytes(changed, "Another program's\n");
    QByteArray longRtf = "{\\rtf1 ";
    for (int i = 0; i < 20500; ++i) {
        longRtf += "line\\par ";
    }
    longRtf += "}";
    const QString cut = libraryFile(QStringLiteral("Long.rtf"), longRtf);

    struct Case {
        const char* name;
        QString file;
        EditWriter write;
        QString failure;
        QByteArray keeps;
    };
    const Case cases[] = {
        {"outside the library", outside, editedText(outside, QStringLiteral("Mine"))->writer(),
         QStringLiteral("Refusing to overwrite a file outside the Orvel library: ") + outside, "Theirs\n"},
        {"changed on disk", changed, session->writer(), QStringLiteral("edit: ") + toString(DocEditCode::changedOnDisk),
         "Another program's\n"},
        {"cut by the reader", cut, editedText(cut, QStringLiteral("first"))->writer(),
         QStringLiteral("edit: ") + toString(DocEditCode::truncated), longRtf},
        {"no writer", memo, EditWriter(), QStringLiteral("invalid input"), "Mine\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SaveEditRequest request{c.file, SaveTarget::overFile, {}, false, c.write};
        EXPECT_EQ(failureOf([&] { save(request); }), c.failure);
        EXPECT_EQ(readFileBytes(c.file), c.keeps);
    }
}

// A file handed in from outside is edited in Orvel's copy: saving to the
// original writes the copy and then the original; a copy with no original
// to go back to keeps the edits and says why the original did not get them.
TEST_F(EditRunnersTest, SavingToTheOriginalWritesTheCopyThenTheOriginal)
{
    const QString original = path(QStringLiteral("Their Folder/Their Notes.txt"));
    QDir().mkpath(QFileInfo(original).absolutePath());
    writeFileBytes(original, "Hello\n");
    const std::optional<QString> copy = runTask(incoming->takeOpened(original));
    ASSERT_TRUE(copy.has_value());
    SaveEditRequest request{
        *copy, SaveTarget::original, {}, false, editedText(*copy, QStringLiteral("Hellox"))->writer()};
    SaveEditResult result = save(request);
    EXPECT_EQ(result.file, *copy);
    EXPECT_TRUE(result.inPlace);
    EXPECT_TRUE(result.wroteBack);
    EXPECT_FALSE(result.writeBackFailure.has_value());
    EXPECT_EQ(readFileBytes(original), QByteArray("Hellox\n"));
    EXPECT_EQ(readFileBytes(*copy), QByteArray("Hellox\n"));

    const QString alone = libraryFile(QStringLiteral("Alone.txt"), "Hello\n");
    request =
        SaveEditRequest{alone, SaveTarget::original, {}, false, editedText(alone, QStringLiteral("Mine"))->writer()};
    result = save(request);
    EXPECT_FALSE(result.wroteBack);
    EXPECT_EQ(result.writeBackFailure, WriteBackResult::notWritable);
    EXPECT_EQ(readFileBytes(alone), QByteArray("Mine\n"));
}

// A save cancelled while it writes leaves no file in the library, nor the
// name reserved: the next save gets the same name.
TEST_F(EditRunnersTest, ACancelledSaveLeavesNoFileBehind)
{
    for (const bool asPdf : {false, true}) {
        SCOPED_TRACE(asPdf ? "as PDF" : "own format");
        const QString opened = libraryFile(QStringLiteral("Memo.txt"), "Hello\n");
        const auto before = libraryNames();
        auto token = std::make_shared<CancelToken>();
        const EditWriter real = editedText(opened, QStringLiteral("Changed"))->writer();
        // The user cancels while the session's save writes.
        const EditWriter cancelling = [token, real](QString file) {
            token->cancel();
            return real(std::move(file));
        };
        SaveEditRequest request{opened, SaveTarget::newFile, QStringLiteral("Memo (edited)"), asPdf, cancelling};
        const JobContext job(std::make_shared<JobState>(token), {});
        EXPECT_EQ(failureOf([&] { runTask(runSaveEdit(saveServices(), request, job)); }), QStringLiteral("cancelled"));
        EXPECT_EQ(libraryNames(), before);
        EXPECT_TRUE(tempNames().isEmpty()) << tempNames().join(' ').toStdString();

        request.write = real;
        const SaveEditResult saved = save(request);
        EXPECT_EQ(QFileInfo(saved.file).fileName(),
                  asPdf ? QStringLiteral("Memo (edited).pdf") : QStringLiteral("Memo (edited).txt"));
        QFile::remove(saved.file);
    }
}

// The edit-as-PDF conversion: each format that becomes a PDF holds its
// words (an ODT its blocks' own text, without list markers or empty blocks;
// a DOCX through the office suite) and the result says its pages and size;
// a file that cannot become one is refused in the user's words, and a gone
// one is said to be gone.
TEST_F(EditRunnersTest, AConvertedFileHoldsItsWordsAndFacts)
{
    const QByteArray styles = "<text:list-style style:name=\"N\"><text:list-level-style-number text:level=\"1\"/>"
                              "</text:list-style>";
    QByteArray empty;
    // Enough empty paragraphs to fill two pages were they kept as lines.
    for (int i = 0; i < 60; ++i) {
        empty += "<text:p/><text:p>   </text:p>";
    }
    const QByteArray plan =
        testing::odt("<text:p>Plan</text:p>" + empty
                         + "<text:list text:style-name=\"N\"><text:list-item><text:p>first</text:p></text:list-item>"
                           "<text:list-item><text:p>second</text:p></text:list-item></text:list><text:p>end</text:p>",
                     styles);
    struct Case {
        const char* name;
        QByteArray bytes;
        const char* pdfName;
        const char* words;
    };
    const Case cases[] = {
        {"plan.odt", plan, "plan.pdf", "Plan first second end"},
        {"notes.txt", "Shopping list\n", "notes.pdf", "Shopping list"},
        {"table.csv", "a,b\n1,2\n", "table.pdf", "a,b 1,2"},
        {"Budget.docx", testing::docx("Quarterly figures"), "Budget.pdf", "Quarterly figures"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ExportEditResult made = exportPdf(libraryFile(QString::fromLatin1(c.name), c.bytes));
        EXPECT_EQ(QFileInfo(made.pdf).fileName(), QString::fromLatin1(c.pdfName));
        EXPECT_EQ(runTask(testing::pageTextsTask(made.pdf)), QStringList{QString::fromLatin1(c.words)});
        EXPECT_EQ(made.pageCount, 1);
        EXPECT_EQ(made.bytes, QFileInfo(made.pdf).size());
    }

    const auto l10n = currentL10n();
    for (const char* name : {"archive.zip", "photo.png", "notes.xyz"}) {
        SCOPED_TRACE(name);
        const QString file = libraryFile(QString::fromLatin1(name), "bytes");
        EXPECT_EQ(failureOf([&] { exportPdf(file); }), l10n->coreErrChooseOffice());
        EXPECT_FALSE(ExportEditRequest::canExport(documentTypeOf(file)));
    }
    EXPECT_EQ(failureOf([&] { exportPdf(lib(QStringLiteral("gone.txt"))); }), l10n->coreErrSelectedFileGone());
}

// The copy of a saved file to the place the user picks: the copy is written
// there under the request's name; a place that cannot be written is the
// result's failure and the saved file stays; a closed picker is no failure.
TEST_F(EditRunnersTest, ACopyThatFailsAtThePickedPlaceLeavesTheSavedFile)
{
    const QString saved = libraryFile(QStringLiteral("Memo (edited).txt"), "Hellox\n");
    struct Case {
        const char* name;
        QString folder; // empty: the picker is closed
        bool copied;
        bool fails;
    };
    const Case cases[] = {
        {"a writable folder", path(QStringLiteral("Picked")), true, false},
        {"a folder nothing can write to", QStringLiteral("/proc/orvel-picked"), false, true},
        {"a closed picker", QString(), false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDir().mkpath(path(QStringLiteral("Picked")));
        const QString folder = c.folder;
        share->saveFunction = [folder](QString, QString name, QByteArray bytes) {
            return pickedPlace(folder, name, bytes);
        };
        const CopySavedResult result =
            runTask(runCopySaved(share.get(), CopySavedRequest{saved, QStringLiteral("Memo (edited).txt")}, {}));
        EXPECT_EQ(result.place.has_value(), c.copied);
        EXPECT_EQ(bool(result.failure), c.fails);
        if (c.copied) {
            EXPECT_EQ(readFileBytes(QDir(folder).filePath(QStringLiteral("Memo (edited).txt"))),
                      QByteArray("Hellox\n"));
        }
        EXPECT_EQ(readFileBytes(saved), QByteArray("Hellox\n"));
    }
}

} // namespace
} // namespace orvel
