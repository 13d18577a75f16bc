/*
 * Runs PDF editing, building and merging through the engine and checks both the requests sent to
 * it and the files that come out. The usual path is to write a small PDF, open an editor on it,
 * apply steps, save into a sink, then open the result and read its pages, text or images. A
 * RequestLog on the bridge's router records operations from its construction on, so it has to
 * exist before the calls it should see. File sinks are closed before their files are read back.
 * The tests of large merges also count the resources the router holds, which shows when a merged
 * source is let go.
 */
#include "bridge/shared_bridge.h"
#include "sheaf/io/file_sink.h"
#include "sheaf/io/file_source.h"
#include "sheaf/ops/pdf.h"
#include "sheaf/ops/pdf_sugar.h"

#include "support/pdf_file.h"
#include "support/pdf_file_test.h"
#include "support/run_task.h"
#include "support/sheaf_fixture.h"
#include "support/temp_dir.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

using namespace sheaf;
using namespace sheaf_test;
using orvel::testing::runTask;

namespace {

class PdfEditing : public PdfFileTest {
protected:
    // Opens a fresh editor on source, saves with options into name.
    DataSourcePtr resave(DataSourcePtr source, std::optional<QString> password, const QString& name,
        PdfSaveOptions options = defaultSaveOptions)
    {
        auto editor = runTask(pdf->edit(source, password).toTask());
        auto sink = FileSink::createNow(path(name));
        runTask(editor->save(sink, options).toTask());
        // The sink is closed before a FileSource is made on the same path, so the caller reads a
        // finished file.
        sink->closeNow();
        runTask(editor->dispose().toTask());
        return std::make_shared<FileSource>(path(name));
    }
};

QString encryptMode(const RequestLog& log)
{
    // Reads the newest save in the log, so at least one save must have been recorded; last() has
    // nothing to return from an empty list. In these tests "0" keeps the encryption and "1"
    // removes it.
    return QString::number(*log.of("editorSave").last().fields.find("encryptMode")->get<qint64>());
}

} // namespace

TEST_F(PdfEditing, EditorReadsBoxesSavesAndDisposesOnce)
{
    RequestLog log(pdf->bridge()->router());
    auto editor = runTask(pdf->edit(file("a.pdf", makePdf({"a", "b", "c"}, 300, 400))).toTask());
    EXPECT_EQ(log.ops(), (QStringList{"open", "editorOpen"}));
    EXPECT_EQ(runTask(editor->pageCount().toTask()), 3);
    EXPECT_EQ(runTask(editor->pageMediaBox(0).toTask()), (PdfRect{0, 0, 300, 400}));
    EXPECT_EQ(runTask(editor->pageCropBox(0).toTask()), std::nullopt);
    EXPECT_EQ(editor->document()->pageCount(), 3);

    auto sink = FileSink::createNow(path("out.pdf"));
    runTask(editor->save(sink).toTask());
    sink->closeNow();
    EXPECT_EQ(encryptMode(log), "0");
    runTask(editor->dispose().toTask());
    // A repeated dispose has to succeed without sending anything: the log below still holds one
    // dispose for the editor and one for the document.
    runTask(editor->dispose().toTask());
    EXPECT_EQ(log.of("editorDispose").size(), 1);
    EXPECT_EQ(log.of("docDispose").size(), 1);
    EXPECT_EQ(pdf->bridge()->router()->heldResourceCount(), 0);
    // The error comes out of the call itself, so no task has to be run to see it.
    EXPECT_THROW(editor->pageCount(), StateError);

    auto out = runTask(pdf->open(std::make_shared<FileSource>(path("out.pdf"))).toTask());
    EXPECT_EQ(out->pageCount(), 3);
    // Page numbers count from 0 here, so 2 is the third page, "c".
    EXPECT_TRUE(runTask(out->extract(PdfPagesSingle{2}).toTask()).contains("c"));
}

TEST_F(PdfEditing, MergeAndExtractPages)
{
    auto first = file("a.pdf", makePdf({"a1", "a2"}));
    auto second = file("b.pdf", makePdf({"b1"}));
    auto sink = FileSink::createNow(path("merged.pdf"));
    runTask(PdfSugar::merge(pdf, {first, second}, sink).toTask());
    sink->closeNow();
    auto merged = runTask(pdf->open(std::make_shared<FileSource>(path("merged.pdf"))).toTask());
    EXPECT_EQ(merged->pageCount(), 3);
    EXPECT_TRUE(runTask(merged->extract(PdfPagesSingle{2}).toTask()).contains("b1"));
    // An empty list of sources is refused by the call itself, before any task runs.
    EXPECT_THROW(PdfSugar::merge(pdf, {}, sink), std::invalid_argument);

    RequestLog log(pdf->bridge()->router());
    auto parts = FileSink::createNow(path("parts.pdf"));
    // The numbers index the merged file a1, a2, b1, so {2, 0, 2} gives b1, a1, b1: the order is
    // the caller's and a repeated number repeats the page. The log, made after the earlier opens,
    // shows that only an editor is opened for this and no document beside it.
    runTask(PdfStandalone::extractPages(pdf, std::make_shared<FileSource>(path("merged.pdf")), parts, {2, 0, 2})
                .toTask());
    parts->closeNow();
    EXPECT_EQ(log.ops(), (QStringList{"editorOpen", "editorExtractPages", "editorDispose"}));
    auto extracted = runTask(pdf->open(std::make_shared<FileSource>(path("parts.pdf"))).toTask());
    EXPECT_EQ(extracted->pageCount(), 3);
    EXPECT_TRUE(runTask(extracted->extract(PdfPagesSingle{0}).toTask()).contains("b1"));
}

TEST_F(PdfEditing, BuilderMakesImagePages)
{
    auto builder = runTask(pdf->build().toTask());
    auto page = runTask(builder->addPage(595, 842).toTask());
    runTask(page->image(std::make_shared<MemorySource>(makeJpeg(64, 48)), PdfRect{50, 50, 320, 240}).toTask());
    runTask(page->done().toTask());
    auto second = runTask(builder->addPage(300, 300).toTask());
    runTask(second->image(std::make_shared<MemorySource>(makePng(20, 20)), PdfRect{0, 0, 300, 300}).toTask());
    runTask(second->done().toTask());
    auto sink = FileSink::createNow(path("built.pdf"));
    runTask(builder->save(sink).toTask());
    sink->closeNow();
    runTask(builder->dispose().toTask());
    runTask(builder->dispose().toTask());
    // As with the editor, the second dispose passes quietly, while adding a page afterwards throws
    // straight from the call.
    EXPECT_THROW(builder->addPage(1, 1), StateError);

    auto doc = runTask(pdf->open(std::make_shared<FileSource>(path("built.pdf"))).toTask());
    ASSERT_EQ(doc->pageCount(), 2);
    EXPECT_EQ(doc->pages()[0], (PdfPageInfo{595, 842, 0}));
    const auto images = runTask(collect(doc->extractImages()));
    ASSERT_EQ(images.size(), 2);
    EXPECT_EQ(images[0].format, QString("jpeg"));
    EXPECT_EQ(images[0].width, 64);
    // FF D8 are the two bytes that begin every JPEG stream, so the picture is handed back as a
    // JPEG file and not as raw pixels.
    EXPECT_TRUE(images[0].data.startsWith("\xff\xd8"));
}

TEST_F(PdfEditing, SavingKeepsEncryptionExactly)
{
    PdfPermissions noEdit = PdfPermissions::all();
    noEdit.modify = false;
    noEdit.assemble = false;
    auto plain = file("plain.pdf", makePdf({"secret page"}));
    // One protected input and the password the editor is given for it. An empty user password
    // means the file opens with none, so the first case passes nullopt; the other two edit the
    // same kind of file once as owner and once as user.
    struct Case {
        QString user;
        QString owner;
        std::optional<QString> openWith;
    } cases[] = {{"", "owner", std::nullopt}, {"user", "owner", QString("owner")}, {"user", "owner", QString("user")}};
    int n = 0;
    for (const auto& c : cases) {
        const QString name = QString("case%1").arg(n++);
        auto protectedSource =
            encrypt(name + "-in.pdf", plain, PdfEncryptionConfig{c.owner, c.user, PdfEncryptionAlgorithm::aes256, noEdit});
        // A new log for each case, so that the mode read below can only come from this case's
        // save.
        RequestLog log(pdf->bridge()->router());
        auto output = resave(protectedSource, c.openWith, name + "-out.pdf");
        EXPECT_EQ(encryptMode(log), "0") << "keep goes to the engine as keep";

        if (c.user.isEmpty()) {
            auto doc = runTask(pdf->open(output).toTask());
            EXPECT_TRUE(doc->isEncrypted());
            // The permissions must come back with modify and assemble still off; falling back to a
            // default set would show here.
            EXPECT_EQ(doc->permissions(), noEdit);
        } else {
            EXPECT_THROW(runTask(pdf->open(output).toTask()), PdfEngineError) << "still needs the user password";
            auto doc = runTask(pdf->open(output, c.user).toTask());
            EXPECT_EQ(doc->encryptionAlgorithm(), PdfEncryptionAlgorithm::aes256);
            EXPECT_EQ(doc->permissions(), noEdit);
        }
        // The owner password must still work in the last case too, where the editor was opened
        // with the user password alone, so a save may not depend on having been given both.
        auto asOwner = runTask(pdf->open(output, c.owner).toTask());
        EXPECT_TRUE(asOwner->isEncrypted());
    }
}

TEST_F(PdfEditing, RemovingAndSettingEncryption)
{
    auto plain = file("plain.pdf", makePdf({"page"}));
    // The owner password comes first in the config: "o" is the owner's and "u" the user's. The
    // decrypt below is given the user's.
    auto locked = encrypt("locked.pdf", plain,
        PdfEncryptionConfig{"o", "u", PdfEncryptionAlgorithm::rc4_128, PdfPermissions::all()});
    RequestLog log(pdf->bridge()->router());
    auto sink = FileSink::createNow(path("open.pdf"));
    runTask(PdfSugar::decrypt(pdf, locked, sink, "u").toTask());
    sink->closeNow();
    EXPECT_EQ(encryptMode(log), "1");
    EXPECT_EQ(*log.of("editorSave").last().fields.find("encryptPermissions")->get<qint64>(), -1);
    auto doc = runTask(pdf->open(std::make_shared<FileSource>(path("open.pdf"))).toTask());
    EXPECT_FALSE(doc->isEncrypted());

    auto wrong = FileSink::createNow(path("wrong.pdf"));
    // A try block in place of EXPECT_THROW, because the message is checked as well. FAIL() ends
    // the test if nothing was thrown.
    try {
        runTask(PdfSugar::decrypt(pdf, locked, wrong, "nope").toTask());
        FAIL();
    } catch (const PdfEngineError& e) {
        EXPECT_TRUE(e.message().contains("password", Qt::CaseInsensitive));
    }
}

TEST_F(PdfEditing, MutationsSendTheirKeysAndReportTheEngine)
{
    RequestLog log(pdf->bridge()->router());
    auto editor = runTask(pdf->edit(file("a.pdf", makePdf({"a", "b", "c", "d", "e"}))).toTask());
    // The document has pages 0 to 4, so page 9 makes the engine refuse the step. The request is
    // logged all the same, which lets its fields be checked, and the editor stays usable for the
    // steps that follow.
    EXPECT_THROW(runTask(editor->addWatermark(9, "DRAFT", PdfWatermarkCorner{PdfCorner::bottomRight, 10, 20},
                                    PdfWatermarkStyle{})
                             .toTask()),
        PdfEngineError);
    const auto watermark = log.of("watermark").at(0).fields;
    // Key order is part of the check. Only the first four are compared here; the corner is looked
    // up by name after them.
    EXPECT_EQ(watermark.keys().mid(0, 4), (QStringList{"handleId", "editOp", "page", "text"}));
    EXPECT_EQ(*watermark.find("corner")->get<qint64>(), 3);
    runTask(editor->rotateAllPages(90).toTask());
    EXPECT_EQ(log.of("rotateAll").at(0).fields.keys(), (QStringList{"handleId", "editOp", "degrees"}));
    try {
        runTask(editor->rotatePage(7, 90).toTask());
        FAIL();
    } catch (const PdfEngineError& e) {
        EXPECT_TRUE(e.message().contains("out of range")) << e.message().toStdString();
    }
    runTask(editor->dispose().toTask());

    auto sink = std::make_shared<MemorySink>();
    // The pages {1, 9, 2} are sent from the highest down, so the invalid 9 goes first and fails
    // before 2 or 1 is deleted.
    EXPECT_THROW(runTask(PdfSugar::deletePages(pdf, file("b.pdf", makePdf({"a", "b", "c", "d", "e"})), sink, {1, 9, 2})
                             .toTask()),
        PdfEngineError);
    EXPECT_EQ(*log.of("deletePage").at(0).fields.find("page")->get<qint64>(), 9) << "highest page first";
    EXPECT_TRUE(log.of("editorSave").isEmpty()) << "no later step after a failure";
}

namespace {

// Gives the first line of text of each page, in page order, so that an order of pages can be
// compared as a plain list. A page without text adds an empty string, which keeps the list as long
// as the document.
QStringList pageTexts(const std::shared_ptr<Pdf>& pdf, DataSourcePtr source)
{
    auto doc = runTask(pdf->open(source).toTask());
    QStringList texts;
    for (int i = 0; i < doc->pageCount(); ++i)
        texts << runTask(doc->extract(PdfPagesSingle{i}).toTask()).trimmed().section('\n', 0, 0);
    runTask(doc->dispose().toTask());
    return texts;
}

QByteArray formPdf()
{
    // The objects refer to one another by their place in this list, counted from 1: the text field
    // is 4 and the checkbox 5. Each is both a form field and a page annotation, so it is named in
    // /Fields and in /Annots; adding an object in between means renumbering both. The title in
    // /Info is there for the metadata step to remove.
    return orvel::testing::pdfFromObjects({
        "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R 5 0 R] >> >>",
        "<< /Type /Pages /Count 1 /Kids [3 0 R] >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [4 0 R 5 0 R] >>",
        "<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /V (Ada) /Rect [50 700 250 720] /P 3 0 R >>",
        "<< /Type /Annot /Subtype /Widget /FT /Btn /T (agree) /V /Yes /AS /Yes /Rect [50 650 70 670] /P 3 0 R >>",
    }, " /Info << /Title (Form) >>");
}

} // namespace

TEST_F(PdfEditing, PageStepsChangeTheSavedDocument)
{
    // Traced through: deleting page 3 leaves zero, one, two; selecting {2, 0, 2, 1} then gives
    // two, zero, two, one. Each step numbers the pages as the step before left them.
    auto editor = runTask(pdf->edit(file("a.pdf", makePdf({"zero", "one", "two", "three"}))).toTask());
    runTask(editor->deletePage(3).toTask());
    runTask(editor->selectPages({2, 0, 2, 1}).toTask());
    EXPECT_EQ(runTask(editor->pageCount().toTask()), 4);
    runTask(editor->rotatePage(1, -90).toTask());
    // Turns add up and wrap at 360. Page 0 gets 450, which is 90; page 1 has -90 already and ends
    // at 360, which is 0.
    runTask(editor->rotateAllPages(450).toTask());
    // Margins of 36 on each side take 72 off both directions: 612 by 792 becomes 540 by 720, with
    // its corner at (36, 36).
    runTask(editor->cropMargins(36, 36, 36, 36).toTask());
    auto crop = runTask(editor->pageCropBox(0).toTask());
    ASSERT_TRUE(crop.has_value());
    EXPECT_EQ(*crop, (PdfRect{36, 36, 540, 720}));
    // Three steps the engine must refuse: margins too large for the page, an empty selection, and
    // a turn that is no multiple of 90. They must also change nothing, since the file saved next
    // is checked for the pages, turns and sizes made before them.
    EXPECT_THROW(runTask(editor->cropMargins(400, 400, 1, 1).toTask()), PdfEngineError);
    EXPECT_THROW(runTask(editor->selectPages({}).toTask()), PdfEngineError);
    EXPECT_THROW(runTask(editor->rotateAllPages(30).toTask()), PdfEngineError);
    auto sink = FileSink::createNow(path("out.pdf"));
    runTask(editor->save(sink).toTask());
    sink->closeNow();
    runTask(editor->dispose().toTask());

    auto saved = std::make_shared<FileSource>(path("out.pdf"));
    EXPECT_EQ(pageTexts(pdf, saved), (QStringList{"two", "zero", "two", "one"}));
    auto doc = runTask(pdf->open(saved).toTask());
    ASSERT_EQ(doc->pages().size(), 4);
    EXPECT_EQ(doc->pages()[0].rotation, 90);
    EXPECT_EQ(doc->pages()[1].rotation, 0);
    // The size is that of the crop box before turning: page 0 has a rotation of 90, yet its width
    // is still 540 and not 720.
    EXPECT_DOUBLE_EQ(doc->pages()[0].width, 540);
    EXPECT_DOUBLE_EQ(doc->pages()[0].height, 720);
    runTask(doc->dispose().toTask());

    auto reordered = std::make_shared<MemorySink>();
    // The list need not name each page once: {2, 2, 0} repeats c and drops b.
    runTask(PdfSugar::reorderPages(pdf, file("b.pdf", makePdf({"a", "b", "c"})), reordered, {2, 2, 0}).toTask());
    EXPECT_EQ(pageTexts(pdf, std::make_shared<MemorySource>(reordered->data)), (QStringList{"c", "c", "a"}));
    auto deleted = std::make_shared<MemorySink>();
    // Both numbers mean pages of the original file. Deleting 2 first leaves a, b, d, and deleting
    // 0 then leaves b, d. In the other order, 2 would hit d after a was gone and leave b, c.
    runTask(PdfSugar::deletePages(pdf, file("c.pdf", makePdf({"a", "b", "c", "d"})), deleted, {0, 2}).toTask());
    EXPECT_EQ(pageTexts(pdf, std::make_shared<MemorySource>(deleted->data)), (QStringList{"b", "d"}));
}

TEST_F(PdfEditing, FormAndCleaningSteps)
{
    auto editor = runTask(pdf->edit(file("form.pdf", formPdf())).toTask());
    runTask(editor->setFormFieldValue("name", "Grace").toTask());
    runTask(editor->setCheckboxFieldValue("agree", false).toTask());
    // A name the form lacks is an error that carries the name, and it must not spoil the two
    // values set before it, which are read from the saved file below.
    try {
        runTask(editor->setFormFieldValue("missing", "x").toTask());
        FAIL();
    } catch (const PdfEngineError& e) {
        EXPECT_EQ(e.message(), "the document has no form field named \"missing\"");
    }
    // Both cleaning steps run after the fields are filled in, so the checks below show that the
    // title goes while the fields and their new values stay.
    runTask(editor->scrubMetadata().toTask());
    runTask(editor->sanitize().toTask());
    auto sink = std::make_shared<MemorySink>();
    runTask(editor->save(sink).toTask());
    runTask(editor->dispose().toTask());

    auto doc = runTask(pdf->open(std::make_shared<MemorySource>(sink->data)).toTask());
    EXPECT_FALSE(doc->title().has_value());
    auto fields = runTask(doc->formFields().toTask());
    ASSERT_EQ(fields.size(), 2);
    EXPECT_EQ(fields[0].value, PdfFormFieldValue(PdfTextValue{"Grace"}));
    EXPECT_EQ(fields[1].value, PdfFormFieldValue(PdfCheckedValue{false}));
    runTask(doc->dispose().toTask());
}

TEST_F(PdfEditing, CancellingASugarOperationStopsBeforeTheNextStep)
{
    auto gated = std::make_shared<MemorySource>(makePdf({"a"}));
    // With the gate closed, reads on the source wait, which holds the operation inside its opening
    // step until the test has cancelled it.
    gated->close();
    RequestLog log(pdf->bridge()->router());
    auto sink = std::make_shared<MemorySink>();
    auto task = PdfSugar::watermark(pdf, gated, sink, PdfWatermarkTiled{2, 3}, PdfWatermarkStyle{}, "DRAFT");
    // Cancelling only once a read is waiting makes sure that the opening has begun; an earlier
    // cancel could stop the operation before any request was sent.
    ASSERT_TRUE(orvel::testing::waitUntil([&] { return gated->waiting > 0; }));
    task.cancel();
    // The gate is opened again so that the held reads can finish and the task can end with its
    // cancellation.
    gated->open();
    EXPECT_THROW(runTask(task.toTask()), PdfCancelled);
    // The document and the editor open together; nothing follows them.
    EXPECT_EQ(log.ops(), (QStringList{"open", "editorOpen"}));
    EXPECT_TRUE(sink->data.isEmpty());
}

TEST_F(PdfEditing, FailedEditorOpenDisposesTheDocument)
{
    // A source that answers one open's reads and fails the other's.
    const QByteArray bytes = makePdf({"a"});
    // An undisturbed open, done only to learn how many reads one open takes. That count becomes
    // the allowance of the failing source.
    auto probe = std::make_shared<MemorySource>(bytes);
    auto doc = runTask(pdf->open(probe).toTask());
    runTask(doc->dispose().toTask());
    struct Failing : MemorySource {
        using MemorySource::MemorySource;
        // Starts at 0, which fails the very first read, so it has to be set before the source is
        // used.
        int allowed = 0;
        QCoro::Task<QByteArray> readAt(qint64 offset, qint64 count) override
        {
            // Decided anew before each read, from the number already made: with 3 allowed, reads
            // 0, 1 and 2 are answered and those after them fail.
            fail = reads >= allowed;
            return MemorySource::readAt(offset, count);
        }
    };
    // The document and the editor open at once, so either may be the one that
    // got the answered reads, and under load their reads can split so that
    // both fail with nothing to dispose. The open that succeeded is disposed
    // again; a few tries see one succeed.
    bool sawDisposal = false;
    for (int attempt = 0; attempt < 20 && !sawDisposal; ++attempt) {
        auto source = std::make_shared<Failing>(bytes);
        source->allowed = probe->reads;
        // A new log for each try, so that the first two entries are this try's opens and whatever
        // follows is its cleaning up.
        RequestLog log(pdf->bridge()->router());
        EXPECT_THROW(runTask(pdf->edit(source).toTask()), PdfEngineError);
        const QStringList ops = log.ops();
        ASSERT_EQ(ops.mid(0, 2), (QStringList{"open", "editorOpen"}));
        const QStringList disposed = ops.mid(2);
        // Three endings are valid: both opens failed and nothing is disposed, the document alone
        // opened and is disposed, or the editor alone did. Disposing both, or one twice, is a
        // failure.
        ASSERT_TRUE(disposed.isEmpty() || disposed == QStringList{"docDispose"}
                    || disposed == QStringList{"editorDispose"})
            << ops.join(' ').toStdString();
        sawDisposal = !disposed.isEmpty();
    }
    EXPECT_TRUE(sawDisposal);
}

TEST_F(PdfEditing, DrawingStepsReachTheEngine)
{
    auto editor = runTask(pdf->edit(file("a.pdf", makePdf({"first", "second"}, 612, 792, 90))).toTask());
    runTask(editor->addWatermark(0, "Page 1 of 2", PdfWatermarkCorner{PdfCorner::bottomRight, 28, 22},
                      PdfWatermarkStyle{12, 0.9, 0, PdfColor{}})
                .toTask());
    runTask(editor->addImageStamp(1, std::make_shared<MemorySource>(makePng(16, 16)), PdfRect{50, 50, 100, 100}, 1)
                .toTask());
    // Displayed page of a page rotated by 90: 792 wide, 612 high.
    runTask(editor->addHiddenText(1, {"recognised words"}, {PdfRect{100, 100, 200, 20}}, 792, 612).toTask());
    runTask(editor->flattenAnnotations().toTask());
    runTask(editor->flattenForms().toTask());
    try {
        // Bytes that begin like a GIF. The refusal must leave the editor able to save, and the
        // image count further down shows that only the PNG stamp got into the file.
        runTask(editor->addImageStamp(0, std::make_shared<MemorySource>(QByteArray("GIF89a......")),
                          PdfRect{0, 0, 10, 10}, 1)
                    .toTask());
        FAIL() << "a GIF stamp is refused";
    } catch (const PdfEngineError& e) {
        EXPECT_TRUE(e.message().contains("PNG or JPEG"));
    }
    auto sink = FileSink::createNow(path("drawn.pdf"));
    runTask(editor->save(sink).toTask());
    sink->closeNow();
    runTask(editor->dispose().toTask());

    auto doc = runTask(pdf->open(std::make_shared<FileSource>(path("drawn.pdf"))).toTask());
    EXPECT_TRUE(runTask(doc->extract(PdfPagesSingle{0}).toTask()).contains("Page 1 of 2"));
    const auto hits = runTask(doc->search("recognised words").toTask());
    ASSERT_EQ(hits.size(), 1);
    EXPECT_EQ(hits[0].page, 1);
    // Displayed (100, 100) from the top left of a page turned by 90 is user x 100, y 100.
    EXPECT_NEAR(hits[0].rect.x, 100, 6);
    EXPECT_NEAR(hits[0].rect.y, 100, 6);
    const auto images = runTask(collect(doc->extractImages()));
    EXPECT_EQ(images.size(), 1);

    auto tiled = FileSink::createNow(path("tiled.pdf"));
    runTask(PdfSugar::watermark(pdf, file("b.pdf", makePdf({"x", "y", "z"})), tiled, PdfWatermarkTiled{3, 4},
                PdfWatermarkStyle{}, "DRAFT")
                .toTask());
    tiled->closeNow();
    auto marked = runTask(pdf->open(std::make_shared<FileSource>(path("tiled.pdf"))).toTask());
    // A grid of 3 by 4 puts 12 marks on a page, so three pages give 36 hits.
    EXPECT_EQ(runTask(marked->search("DRAFT").toTask()).size(), 3 * 12);
}

namespace {

// A PDF of pages that each show an image of noise (side by side pixels,
// Flate-compressed, seeded so that no two files share an image) under the
// text "<tag> <n>"; page 1 links to page 2. images holds each image's
// stored data, in page order.
struct ImagePdf {
    QByteArray bytes;
    QList<QByteArray> images;
};

// Object numbers are worked out ahead, because pages refer to objects written later. Catalog, page
// tree and font are 1 to 3; page i then takes 4 + 3i for itself, 5 + 3i for its content and 6 + 3i
// for its image, and the link comes last. With 4 pages the pages are 4, 7, 10 and 13 and the link
// is 16. The link points at object 7, the second page, so at least two pages are needed.
ImagePdf makeImagePdf(const QByteArray& tag, int pages, int side, quint32 seed)
{
    ImagePdf made;
    QByteArray& out = made.bytes;
    QList<qint64> offsets;
    // Numbers an object by the order of the calls, starting at 1, and notes where it begins before
    // writing it. A call added or moved shifts the numbers after it and breaks the references
    // computed below.
    const auto object = [&](const QByteArray& body) {
        offsets.append(out.size());
        out += QByteArray::number(offsets.size()) + " 0 obj\n" + body + "\nendobj\n";
    };
    const int link = 4 + 3 * pages;
    // Written before the first object, since offsets count from the start of the file. The four
    // bytes above 127 in the comment mark the file as binary.
    out = "%PDF-1.7\n%\xe2\xe3\xcf\xd3\n";
    object("<< /Type /Catalog /Pages 2 0 R >>");
    QByteArray kids;
    for (int i = 0; i < pages; ++i) {
        kids += QByteArray::number(4 + 3 * i) + " 0 R ";
    }
    object("<< /Type /Pages /Count " + QByteArray::number(pages) + " /Kids [" + kids + "] >>");
    object("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    // One generator serves all the pages, so the images within a file differ from one another too,
    // while the same seed gives the same file again.
    QRandomGenerator noise(seed);
    for (int i = 0; i < pages; ++i) {
        const QByteArray page = QByteArray::number(4 + 3 * i);
        const QByteArray annots = i == 0 ? " /Annots [" + QByteArray::number(link) + " 0 R]" : QByteArray();
        object("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 400] /Resources << /Font << /F1 3 0 R >> /XObject "
               "<< /Im1 "
               + QByteArray::number(6 + 3 * i) + " 0 R >> >> /Contents " + QByteArray::number(5 + 3 * i) + " 0 R"
               + annots + " >>");
        const QByteArray content = "q 300 0 0 300 50 80 cm /Im1 Do Q BT /F1 24 Tf 50 30 Td (" + tag + " "
            + QByteArray::number(i + 1) + ") Tj ET";
        object("<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream");
        QByteArray pixels(qsizetype(side) * side * 3, Qt::Uninitialized);
        // Fills whole 32-bit words. A side of 310 gives 288300 bytes, exactly 72075 words; keep
        // the side even, or the last bytes stay uninitialised.
        noise.fillRange(reinterpret_cast<quint32*>(pixels.data()), pixels.size() / 4);
        // qCompress's zlib stream, without the length it puts first.
        const QByteArray stored = qCompress(pixels, 1).mid(4);
        made.images.append(stored);
        object("<< /Type /XObject /Subtype /Image /Width " + QByteArray::number(side) + " /Height "
               + QByteArray::number(side) + " /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /FlateDecode /Length "
               + QByteArray::number(stored.size()) + " >>\nstream\n" + stored + "\nendstream");
    }
    object("<< /Type /Annot /Subtype /Link /Rect [0 0 100 100] /Border [0 0 0] /Dest [7 0 R /Fit] >>");
    // Taken before the table is appended, because startxref must give the position of the word
    // xref itself.
    const qint64 xref = out.size();
    out += "xref\n0 " + QByteArray::number(offsets.size() + 1) + "\n0000000000 65535 f \n";
    for (qint64 at : offsets) {
        // An entry in the table is exactly 20 bytes, as readers find entries by multiplying: ten
        // digits padded with zeros, then ten more characters, in which the space before the line
        // end counts.
        out += QByteArray::number(at).rightJustified(10, '0') + " 00000 n \n";
    }
    out += "trailer\n<< /Size " + QByteArray::number(offsets.size() + 1) + " /Root 1 0 R >>\nstartxref\n"
        + QByteArray::number(xref) + "\n%%EOF\n";
    return made;
}

// Page (from 1) of file as poppler's pdftoppm draws it; empty when it fails.
QByteArray popplerPage(const QString& file, int page)
{
    QProcess draw;
    // The same number as first and last page picks a single page, and without an output name the
    // picture goes to standard output. At 12 dots per inch it stays small enough to compare whole.
    draw.start("pdftoppm", {"-r", "12", "-f", QString::number(page), "-l", QString::number(page), file});
    // A tool that is absent or runs past a minute gives an empty result as well, so callers must
    // check for that before comparing: two empty pictures would be equal.
    if (!draw.waitForFinished(60000) || draw.exitCode() != 0) {
        return {};
    }
    return draw.readAllStandardOutput();
}

// The internal links of file, as poppler reads them: one "page -> target"
// for each (pages from 1).
QStringList popplerLinks(const QString& file)
{
    QProcess read;
    read.start("pdftohtml", {"-xml", "-i", "-stdout", "-q", file});
    if (!read.waitForFinished(60000) || read.exitCode() != 0) {
        return {};
    }
    const QString xml = QString::fromUtf8(read.readAllStandardOutput());
    QStringList links;
    int page = 0;
    // Matches either the start of a page or a link with a target after #, in the order they stand
    // in the XML. A page sets the number that the links after it belong to: page 1 followed by an
    // href ending in #2 gives "1 -> 2".
    const QRegularExpression tag(R"re(<page number="(\d+)"|<a href="[^"#]*#(\d+)")re");
    for (auto it = tag.globalMatch(xml); it.hasNext();) {
        const auto match = it.next();
        if (!match.captured(1).isEmpty()) {
            page = match.captured(1).toInt();
        } else {
            links.append(QStringLiteral("%1 -> %2").arg(page).arg(match.captured(2)));
        }
    }
    return links;
}

// Large merge sources are those of at least a megabyte here (64 MiB in use).
class LargeMerge : public PdfFileTest {
protected:
    void SetUp() override
    {
        // Set before the base class sets up, so that whatever is started there already finds the
        // lower limit.
        qputenv("ORVEL_ENGINE_SPILL_SOURCE_MB", "1");
        PdfFileTest::SetUp();
    }
    void TearDown() override
    {
        PdfFileTest::TearDown();
        // Removed after the base class is done, so that tests run later in this process do not
        // inherit the limit.
        qunsetenv("ORVEL_ENGINE_SPILL_SOURCE_MB");
    }
    // Tests compare this with a count taken right after the editor opened, because the editor
    // holds resources of its own.
    int held() const { return pdf->bridge()->router()->heldResourceCount(); }
};

} // namespace

// The editor keeps each large unencrypted source it merged until its save,
// which writes the sources' images from their files: each image lies in the
// output byte for byte, once, the pages keep their order, text and links
// and draw as in their sources. An encrypted source goes through the side
// file and is let go at once; the kept ones go when the save ends.
TEST_F(LargeMerge, MergedLargeFilesKeepEveryImageByteForByte)
{
    // Sides and seeds differ so that no image can be mistaken for another. Noise barely
    // compresses: four pages of 320 x 320 x 3 bytes come to 1228800, above the limit of 1048576
    // that the assertions check.
    const ImagePdf a = makeImagePdf("A", 4, 320, 1);
    const ImagePdf b = makeImagePdf("B", 4, 330, 2);
    const ImagePdf c = makeImagePdf("C", 3, 310, 3);
    ASSERT_GT(a.bytes.size(), 1 << 20);
    ASSERT_GT(b.bytes.size(), 1 << 20);
    ASSERT_GT(a.images.first().size(), 256 << 10);
    auto first = file("a.pdf", a.bytes);
    auto second = file("b.pdf", b.bytes);
    // The user password is empty, so the merge can open this file without being given one.
    auto locked = encrypt("c.pdf", file("c-plain.pdf", c.bytes),
                          PdfEncryptionConfig{"owner", "", PdfEncryptionAlgorithm::aes256, PdfPermissions::all()});

    auto editor = runTask(pdf->edit(first).toTask());
    const int own = held();
    runTask(editor->mergeFrom(second).toTask());
    EXPECT_EQ(held(), own + 1) << "the large source stays open for the save";
    runTask(editor->mergeFrom(locked).toTask());
    EXPECT_EQ(held(), own + 1) << "the encrypted source went through the side file";
    auto sink = FileSink::createNow(path("merged.pdf"));
    PdfSaveOptions options;
    options.disposeAfter = true;
    runTask(editor->save(sink, options).toTask());
    sink->closeNow();
    // Back to the editor's own count and not to 0: even with disposeAfter set, what the editor
    // itself holds stays until dispose.
    EXPECT_EQ(held(), own) << "the save let the merged source go";
    runTask(editor->dispose().toTask());
    EXPECT_EQ(held(), 0);

    const QByteArray merged = readFile(path("merged.pdf"));
    EXPECT_FALSE(merged.contains("OrvelSpill"));
    // The third source is compared with its plain copy, which poppler can draw directly and whose
    // image bytes are the ones expected in the unencrypted output.
    const QList<std::pair<const ImagePdf*, QString>> sources{
        {&a, path("a.pdf")}, {&b, path("b.pdf")}, {&c, path("c-plain.pdf")}};
    int page = 0;
    auto out = runTask(pdf->open(std::make_shared<FileSource>(path("merged.pdf"))).toTask());
    ASSERT_EQ(out->pageCount(), 11);
    QStringList expectedLinks;
    for (const auto& [made, name] : sources) {
        const QByteArray tag = made == &a ? "A" : made == &b ? "B" : "C";
        // Added before the inner loop moves page on, so page is the first page of this source: 0,
        // 4 and 8, which gives "1 -> 2", "5 -> 6" and "9 -> 10".
        expectedLinks.append(QStringLiteral("%1 -> %2").arg(page + 1).arg(page + 2));
        for (qsizetype i = 0; i < made->images.size(); ++i, ++page) {
            SCOPED_TRACE(QStringLiteral("%1 page %2").arg(QString(tag)).arg(i + 1).toStdString());
            const QByteArray& image = made->images[i];
            const qsizetype at = merged.indexOf(image);
            ASSERT_GE(at, 0);
            EXPECT_EQ(merged.indexOf(image, at + 1), -1);
            // The stream must end right after the image; finding endstream within the next 16
            // bytes rules out a longer stream that merely contains it.
            EXPECT_TRUE(merged.mid(at + image.size(), 16).contains("endstream"));
            EXPECT_TRUE(runTask(out->extract(PdfPagesSingle{page}).toTask())
                            .contains(QStringLiteral("%1 %2").arg(QString(tag)).arg(i + 1)));
            const QByteArray drawn = popplerPage(path("merged.pdf"), page + 1);
            EXPECT_FALSE(drawn.isEmpty());
            EXPECT_EQ(drawn, popplerPage(name, int(i) + 1));
        }
    }
    EXPECT_EQ(popplerLinks(path("merged.pdf")), expectedLinks);
}

// A merged source that is cut short or replaced before the save fails the
// save: its images are read from the file then, and never written wrong.
TEST_F(LargeMerge, ASourceChangedBeforeTheSaveFailsIt)
{
    const ImagePdf a = makeImagePdf("A", 4, 320, 1);
    const ImagePdf b = makeImagePdf("B", 4, 330, 2);
    const ImagePdf other = makeImagePdf("X", 4, 330, 9);
    // With equal sizes, a look at the file's length cannot tell the replacement from the original.
    ASSERT_EQ(other.bytes.size(), b.bytes.size());
    // Each change gets the path of the merged file and runs between the merge and the save. A
    // failed ASSERT_TRUE in here leaves only the lambda, not the test.
    const std::function<void(const QString&)> changes[] = {
        [&](const QString& name) { ASSERT_TRUE(QFile::resize(name, b.bytes.size() / 3)); },
        [&](const QString& name) {
            // Writing beside the file and renaming over it puts a different file under the old
            // name, whereas writing in place would alter the file that may still be open.
            writeFile(name + ".new", other.bytes);
            ASSERT_TRUE(std::rename(QFile::encodeName(name + ".new").constData(), QFile::encodeName(name).constData())
                        == 0);
        },
    };
    int n = 0;
    for (const auto& change : changes) {
        SCOPED_TRACE(n == 0 ? "cut short" : "replaced");
        // n is raised here, after the trace above has read it, so the first round pairs b0.pdf
        // with a1.pdf.
        const QString name = path(QStringLiteral("b%1.pdf").arg(n++));
        auto editor = runTask(pdf->edit(file(QStringLiteral("a%1.pdf").arg(n), a.bytes)).toTask());
        auto merging = file(QFileInfo(name).fileName(), b.bytes);
        runTask(editor->mergeFrom(merging).toTask());
        change(name);
        auto sink = std::make_shared<MemorySink>();
        PdfSaveOptions options;
        options.disposeAfter = true;
        // Stays empty if the save succeeds, and the check on the message then fails.
        QString failure;
        try {
            runTask(editor->save(sink, options).toTask());
        } catch (const PdfError& error) {
            failure = QString::fromUtf8(error.what());
        }
        // A short read names what could not be written; a file with no name, the source.
        EXPECT_TRUE(failure.contains("could not be written") || failure.contains("cannot read the source"))
            << failure.toStdString();
        // Part of the output may have been written before the failure, so the sink is not expected
        // to be empty, only free of the replacement's image data.
        EXPECT_FALSE(sink->data.contains(other.images.first().left(4096)));
        runTask(editor->dispose().toTask());
        EXPECT_EQ(held(), 0);
    }
}

// A save cancelled while it reads a merged source lets the source go.
TEST_F(LargeMerge, ACancelledSaveLetsTheMergedSourcesGo)
{
    const ImagePdf a = makeImagePdf("A", 4, 320, 1);
    // The gate is open during the merge and closed only afterwards, so the read that gets stuck
    // belongs to the save.
    auto gated = std::make_shared<MemorySource>(makeImagePdf("B", 4, 330, 2).bytes);
    auto editor = runTask(pdf->edit(file("a.pdf", a.bytes)).toTask());
    const int own = held();
    runTask(editor->mergeFrom(gated).toTask());
    ASSERT_EQ(held(), own + 1);
    gated->close();
    const int waitingBefore = gated->waiting;
    auto sink = std::make_shared<MemorySink>();
    PdfSaveOptions options;
    options.disposeAfter = true;
    auto saving = editor->save(sink, options);
    // Compared with the count from before the save, so that the wait ends on a read the save
    // itself has started.
    ASSERT_TRUE(orvel::testing::waitUntil([&] { return gated->waiting > waitingBefore; }));
    saving.cancel();
    gated->open();
    EXPECT_THROW(runTask(saving.toTask()), PdfCancelled);
    // The cancelled save lets go of the merged source alone. The editor keeps its own resources
    // until the dispose below brings the count to 0.
    EXPECT_EQ(held(), own);
    EXPECT_TRUE(sink->data.isEmpty());
    runTask(editor->dispose().toTask());
    EXPECT_EQ(held(), 0);
}
