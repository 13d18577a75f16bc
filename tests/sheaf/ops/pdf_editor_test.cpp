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

#include <gtest/gtest.h>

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
        sink->closeNow();
        runTask(editor->dispose().toTask());
        return std::make_shared<FileSource>(path(name));
    }
};

QString encryptMode(const RequestLog& log)
{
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
    runTask(editor->dispose().toTask());
    EXPECT_EQ(log.of("editorDispose").size(), 1);
    EXPECT_EQ(log.of("docDispose").size(), 1);
    EXPECT_EQ(pdf->bridge()->router()->heldResourceCount(), 0);
    EXPECT_THROW(editor->pageCount(), StateError);

    auto out = runTask(pdf->open(std::make_shared<FileSource>(path("out.pdf"))).toTask());
    EXPECT_EQ(out->pageCount(), 3);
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
    EXPECT_THROW(PdfSugar::merge(pdf, {}, sink), std::invalid_argument);

    RequestLog log(pdf->bridge()->router());
    auto parts = FileSink::createNow(path("parts.pdf"));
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
    EXPECT_THROW(builder->addPage(1, 1), StateError);

    auto doc = runTask(pdf->open(std::make_shared<FileSource>(path("built.pdf"))).toTask());
    ASSERT_EQ(doc->pageCount(), 2);
    EXPECT_EQ(doc->pages()[0], (PdfPageInfo{595, 842, 0}));
    const auto images = runTask(collect(doc->extractImages()));
    ASSERT_EQ(images.size(), 2);
    EXPECT_EQ(images[0].format, QString("jpeg"));
    EXPECT_EQ(images[0].width, 64);
    EXPECT_TRUE(images[0].data.startsWith("\xff\xd8"));
}

TEST_F(PdfEditing, SavingKeepsEncryptionExactly)
{
    PdfPermissions noEdit = PdfPermissions::all();
    noEdit.modify = false;
    noEdit.assemble = false;
    auto plain = file("plain.pdf", makePdf({"secret page"}));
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
        RequestLog log(pdf->bridge()->router());
        auto output = resave(protectedSource, c.openWith, name + "-out.pdf");
        EXPECT_EQ(encryptMode(log), "0") << "keep goes to the engine as keep";

        if (c.user.isEmpty()) {
            auto doc = runTask(pdf->open(output).toTask());
            EXPECT_TRUE(doc->isEncrypted());
            EXPECT_EQ(doc->permissions(), noEdit);
        } else {
            EXPECT_THROW(runTask(pdf->open(output).toTask()), PdfEngineError) << "still needs the user password";
            auto doc = runTask(pdf->open(output, c.user).toTask());
            EXPECT_EQ(doc->encryptionAlgorithm(), PdfEncryptionAlgorithm::aes256);
            EXPECT_EQ(doc->permissions(), noEdit);
        }
        auto asOwner = runTask(pdf->open(output, c.owner).toTask());
        EXPECT_TRUE(asOwner->isEncrypted());
    }
}

TEST_F(PdfEditing, RemovingAndSettingEncryption)
{
    auto plain = file("plain.pdf", makePdf({"page"}));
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
    EXPECT_THROW(runTask(editor->addWatermark(9, "DRAFT", PdfWatermarkCorner{PdfCorner::bottomRight, 10, 20},
                                    PdfWatermarkStyle{})
                             .toTask()),
        PdfEngineError);
    const auto watermark = log.of("watermark").at(0).fields;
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
    EXPECT_THROW(runTask(PdfSugar::deletePages(pdf, file("b.pdf", makePdf({"a", "b", "c", "d", "e"})), sink, {1, 9, 2})
                             .toTask()),
        PdfEngineError);
    EXPECT_EQ(*log.of("deletePage").at(0).fields.find("page")->get<qint64>(), 9) << "highest page first";
    EXPECT_TRUE(log.of("editorSave").isEmpty()) << "no later step after a failure";
}

namespace {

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
    auto editor = runTask(pdf->edit(file("a.pdf", makePdf({"zero", "one", "two", "three"}))).toTask());
    runTask(editor->deletePage(3).toTask());
    runTask(editor->selectPages({2, 0, 2, 1}).toTask());
    EXPECT_EQ(runTask(editor->pageCount().toTask()), 4);
    runTask(editor->rotatePage(1, -90).toTask());
    runTask(editor->rotateAllPages(450).toTask());
    runTask(editor->cropMargins(36, 36, 36, 36).toTask());
    auto crop = runTask(editor->pageCropBox(0).toTask());
    ASSERT_TRUE(crop.has_value());
    EXPECT_EQ(*crop, (PdfRect{36, 36, 540, 720}));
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
    EXPECT_DOUBLE_EQ(doc->pages()[0].width, 540);
    EXPECT_DOUBLE_EQ(doc->pages()[0].height, 720);
    runTask(doc->dispose().toTask());

    auto reordered = std::make_shared<MemorySink>();
    runTask(PdfSugar::reorderPages(pdf, file("b.pdf", makePdf({"a", "b", "c"})), reordered, {2, 2, 0}).toTask());
    EXPECT_EQ(pageTexts(pdf, std::make_shared<MemorySource>(reordered->data)), (QStringList{"c", "c", "a"}));
    auto deleted = std::make_shared<MemorySink>();
    runTask(PdfSugar::deletePages(pdf, file("c.pdf", makePdf({"a", "b", "c", "d"})), deleted, {0, 2}).toTask());
    EXPECT_EQ(pageTexts(pdf, std::make_shared<MemorySource>(deleted->data)), (QStringList{"b", "d"}));
}

TEST_F(PdfEditing, FormAndCleaningSteps)
{
    auto editor = runTask(pdf->edit(file("form.pdf", formPdf())).toTask());
    runTask(editor->setFormFieldValue("name", "Grace").toTask());
    runTask(editor->setCheckboxFieldValue("agree", false).toTask());
    try {
        runTask(editor->setFormFieldValue("missing", "x").toTask());
        FAIL();
    } catch (const PdfEngineError& e) {
        EXPECT_EQ(e.message(), "the document has no form field named \"missing\"");
    }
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
    gated->close();
    RequestLog log(pdf->bridge()->router());
    auto sink = std::make_shared<MemorySink>();
    auto task = PdfSugar::watermark(pdf, gated, sink, PdfWatermarkTiled{2, 3}, PdfWatermarkStyle{}, "DRAFT");
    ASSERT_TRUE(orvel::testing::waitUntil([&] { return gated->waiting > 0; }));
    task.cancel();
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
    auto probe = std::make_shared<MemorySource>(bytes);
    auto doc = runTask(pdf->open(probe).toTask());
    runTask(doc->dispose().toTask());
    struct Failing : MemorySource {
        using MemorySource::MemorySource;
        int allowed = 0;
        QCoro::Task<QByteArray> readAt(qint64 offset, qint64 count) override
        {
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
        RequestLog log(pdf->bridge()->router());
        EXPECT_THROW(runTask(pdf->edit(source).toTask()), PdfEngineError);
        const QStringList ops = log.ops();
        ASSERT_EQ(ops.mid(0, 2), (QStringList{"open", "editorOpen"}));
        const QStringList disposed = ops.mid(2);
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
    EXPECT_EQ(runTask(marked->search("DRAFT").toTask()).size(), 3 * 12);
}
